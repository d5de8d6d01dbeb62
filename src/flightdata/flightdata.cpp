#include "flightdata.h"

#include <QFile>

#include <cstring>
#include <algorithm>

namespace velmora {

FlightData::Chunk::Chunk(int width)
{
    // Row k's slot 1 is double 1 + k * width. Narrow rows are read as slots 1..kMaxChannels at
    // once by the renderer: a narrow chunk has room behind its last row for that, and all of it
    // starts at 0.0, so such a read never leaves the chunk nor meets memory never written.
    if (width < kMaxChannels) {
        m_count = 1 + kChunkRows * std::size_t(width) + std::size_t(kMaxChannels - width);
        m_slots = new double[m_count]();
        return;
    }
    m_count = 1 + kChunkRows * std::size_t(width);
    m_slots = new double[m_count];
    // Row 0 of the first chunk is every row's without values of its own.
    std::fill(m_slots, m_slots + 1 + width, 0.0);
}

FlightData::Chunk::Chunk(const Chunk &other) : m_slots(new double[other.m_count]), m_count(other.m_count)
{
    std::memcpy(m_slots, other.m_slots, m_count * sizeof(double));
}

FlightData::Chunk::~Chunk()
{
    delete[] m_slots;
}

void FlightData::fitSlotsToChannels()
{
    if (m_rows > 0)
        return;
    m_width = std::clamp(channelCount(), 0, int(kMaxChannels));
    m_chunks.assign(1, Chunk(m_width));
}

void FlightData::pushRow(bool withValues)
{
    const int row = ++m_rows;
    if ((row & 63) == 0) {
        m_withValues.push_back(0);
        m_dropped.push_back(0);
        m_firstValueRow.push_back(m_valueRows);
    }
    if (withValues)
        m_withValues.back() |= std::uint64_t(1) << (row & 63);
}

int FlightData::newValueRow(qint64 rawBegin, qint64 rawLength, bool clear)
{
    const int v = m_valueRows;
    if ((std::size_t(v) >> kChunkShift) >= m_chunks.size())
        m_chunks.emplace_back(m_width);
    if (m_keepRaw) {
        m_rawBegin.push_back(rawBegin);
        m_rawLength.push_back(rawLength);
    }
    ++m_valueRows;
    if (clear)
        std::fill(slotsOf(v) + 1, slotsOf(v) + 1 + m_width, 0.0);
    return v;
}

int FlightData::appendRow(QByteArrayView rawLine)
{
    // The row first: a word's first value row is taken when its first row comes.
    pushRow(true);
    newValueRow(-(qint64(m_raw.size()) + 1), rawLine.size());
    if (m_keepRaw)
        m_raw.append(rawLine);
    return m_rows;
}

int FlightData::appendFileRow(qint64 offset, qint64 length, bool withValues)
{
    pushRow(withValues);
    if (withValues) {
        newValueRow(offset, length);
    } else {
        m_bareRow = m_rows;
        m_bareBegin = offset;
        m_bareLength = length;
    }
    return m_rows;
}

double *FlightData::appendFileRowToFill(qint64 offset, qint64 length)
{
    pushRow(true);
    return slotsOf(newValueRow(offset, length, false));
}

void FlightData::giveValues(int row)
{
    // Value rows follow the row order, so only the last row can be given values later.
    if (row != m_rows || row == 0 || valueRowOf(row) != 0)
        return;
    const bool bare = row == m_bareRow;
    newValueRow(bare ? m_bareBegin : 0, bare ? m_bareLength : -1);
    m_withValues.back() |= std::uint64_t(1) << (row & 63);
}

QByteArray FlightData::rawLine(int row) const
{
    const std::size_t v = std::size_t(valueRowOf(row));
    if (v >= m_rawBegin.size())
        return {};
    const qint64 begin = m_rawBegin[v];
    const qint64 length = m_rawLength[v];
    if (length < 0)
        return {};
    if (begin < 0)
        return m_raw.mid(-begin - 1, length);
    QFile file(m_rawSource);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(begin))
        return {};
    QByteArray line = file.read(length);
    // A file cut short since the read no longer holds the line: a part of it is no line.
    if (line.size() != length)
        return {};
    return line;
}

bool FlightData::rawPlace(int row, qint64 &offset, qint64 &length) const
{
    if (row < 1 || row > m_rows)
        return false;
    const std::size_t v = std::size_t(valueRowOf(row));
    if (v == 0 || v >= m_rawBegin.size() || m_rawLength[v] < 0 || m_rawBegin[v] < 0)
        return false;
    offset = m_rawBegin[v];
    length = m_rawLength[v];
    return true;
}

void FlightData::setRawLength(int row, qint64 length)
{
    if (row < 1 || row > m_rows)
        return;
    const std::size_t v = std::size_t(valueRowOf(row));
    if (v != 0 && v < m_rawLength.size() && m_rawBegin[v] >= 0)
        m_rawLength[v] = length;
}

void FlightData::clear()
{
    *this = FlightData();
}

void FlightData::reserveValueRows(int rows)
{
    const std::size_t chunks = (std::size_t(qMax(rows, 0)) >> kChunkShift) + 1;
    m_chunks.reserve(chunks);
    while (m_chunks.size() < chunks)
        m_chunks.emplace_back(m_width);
}

void FlightData::reserveRows(int rows, qint64 rawBytes)
{
    const std::size_t words = (std::size_t(qMax(rows, 0)) >> 6) + 1;
    m_chunks.reserve((std::size_t(qMax(rows, 0)) >> kChunkShift) + 1);
    m_withValues.reserve(words);
    m_dropped.reserve(words);
    m_firstValueRow.reserve(words);
    if (m_keepRaw) {
        m_rawBegin.reserve(std::size_t(rows) + 1);
        m_rawLength.reserve(std::size_t(rows) + 1);
        m_raw.reserve(rawBytes);
    }
}

}  // namespace velmora
