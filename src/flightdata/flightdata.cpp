#include "flightdata.h"

#include <QFile>

#include <cstring>
#include <algorithm>

namespace velmora {

FlightData::Chunk::Chunk() : m_slots(new double[kChunkRows * kSlots])
{
    // Row 0 of the first chunk is every row's without values of its own.
    std::fill(m_slots, m_slots + kSlots, 0.0);
}

FlightData::Chunk::Chunk(const Chunk &other) : Chunk()
{
    if (other.m_slots)
        std::memcpy(m_slots, other.m_slots, kChunkRows * kSlots * sizeof(double));
}

FlightData::Chunk::~Chunk()
{
    delete[] m_slots;
}

int FlightData::newValueRow(qint64 rawBegin, qint64 rawLength, bool clear)
{
    const int v = m_valueRows;
    if ((std::size_t(v) >> kChunkShift) >= m_chunks.size())
        m_chunks.emplace_back();
    ++m_valueRows;
    if (clear)
        std::fill(slotsOf(v), slotsOf(v) + kSlots, 0.0);
    m_rawBegin.push_back(rawBegin);
    m_rawLength.push_back(rawLength);
    return v;
}

int FlightData::appendRow(QByteArrayView rawLine)
{
    const int row = rowCount() + 1;
    m_valueRow.push_back(newValueRow(-(qint64(m_raw.size()) + 1), rawLine.size()));
    m_dropped.push_back(0);
    m_raw.append(rawLine);
    return row;
}

int FlightData::appendFileRow(qint64 offset, qint64 length, bool withValues)
{
    const int row = rowCount() + 1;
    if (withValues) {
        m_valueRow.push_back(newValueRow(offset, length));
    } else {
        m_valueRow.push_back(0);
        m_bareRow = row;
        m_bareBegin = offset;
        m_bareLength = length;
    }
    m_dropped.push_back(0);
    return row;
}

double *FlightData::appendFileRowToFill(qint64 offset, qint64 length)
{
    const int v = newValueRow(offset, length, false);
    m_valueRow.push_back(v);
    m_dropped.push_back(0);
    return slotsOf(v);
}

void FlightData::giveValues(int row)
{
    if (m_valueRow[std::size_t(row)] != 0 || row == 0)
        return;
    const bool bare = row == m_bareRow;
    m_valueRow[std::size_t(row)] = newValueRow(bare ? m_bareBegin : 0, bare ? m_bareLength : -1);
}

QByteArray FlightData::rawLine(int row) const
{
    const std::size_t v = std::size_t(m_valueRow[std::size_t(row)]);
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

void FlightData::clear()
{
    *this = FlightData();
}

void FlightData::reserveValueRows(int rows)
{
    const std::size_t chunks = (std::size_t(qMax(rows, 0)) >> kChunkShift) + 1;
    m_chunks.reserve(chunks);
    while (m_chunks.size() < chunks)
        m_chunks.emplace_back();
}

void FlightData::reserveRows(int rows, qint64 rawBytes)
{
    m_chunks.reserve((std::size_t(rows) >> kChunkShift) + 1);
    m_valueRow.reserve(std::size_t(rows) + 1);
    m_dropped.reserve(std::size_t(rows) + 1);
    m_rawBegin.reserve(std::size_t(rows) + 1);
    m_rawLength.reserve(std::size_t(rows) + 1);
    m_raw.reserve(rawBytes);
}

}  // namespace velmora
