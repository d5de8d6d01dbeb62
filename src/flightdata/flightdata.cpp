#include "flightdata.h"

#include <QFile>

namespace velmora {

int FlightData::newValueRow()
{
    const int v = m_valueRows++;
    if ((std::size_t(v) >> kChunkShift) >= m_chunks.size())
        m_chunks.emplace_back(kChunkRows * kSlots, 0.0);
    return v;
}

int FlightData::appendRow(QByteArrayView rawLine)
{
    const int row = rowCount() + 1;
    m_valueRow.push_back(newValueRow());
    m_dropped.push_back(0);
    m_rawBegin.push_back(-(qint64(m_raw.size()) + 1));
    m_rawLength.push_back(rawLine.size());
    m_raw.append(rawLine);
    return row;
}

int FlightData::appendFileRow(qint64 offset, qint64 length, bool withValues)
{
    const int row = rowCount() + 1;
    m_valueRow.push_back(withValues ? newValueRow() : 0);
    m_dropped.push_back(0);
    m_rawBegin.push_back(offset);
    m_rawLength.push_back(length);
    return row;
}

QByteArray FlightData::rawLine(int row) const
{
    const qint64 begin = m_rawBegin[std::size_t(row)];
    const qint64 length = m_rawLength[std::size_t(row)];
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
