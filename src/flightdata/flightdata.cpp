#include "flightdata.h"

namespace velmora {

int FlightData::appendRow(QByteArrayView rawLine)
{
    m_values.resize(m_values.size() + kSlots, 0.0);
    m_dropped.push_back(0);
    m_raw.append(rawLine);
    m_rawEnd.push_back(m_raw.size());
    return rowCount();
}

QByteArray FlightData::rawLine(int row) const
{
    const qint64 begin = m_rawEnd[std::size_t(row) - 1];
    return m_raw.mid(begin, m_rawEnd[std::size_t(row)] - begin);
}

void FlightData::clear()
{
    *this = FlightData();
}

void FlightData::reserveRows(int rows, qint64 rawBytes)
{
    m_values.reserve(std::size_t(rows + 1) * kSlots);
    m_dropped.reserve(std::size_t(rows) + 1);
    m_rawEnd.reserve(std::size_t(rows) + 1);
    m_raw.reserve(rawBytes);
}

}  // namespace velmora
