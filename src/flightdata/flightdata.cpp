#include "flightdata.h"

#include <QFile>

namespace velmora {

int FlightData::newValueRow(qint64 rawBegin, qint64 rawLength)
{
    const int v = m_valueRows++;
    if ((std::size_t(v) >> kChunkShift) >= m_chunks.size())
        m_chunks.emplace_back(kChunkRows * kSlots, 0.0);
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
