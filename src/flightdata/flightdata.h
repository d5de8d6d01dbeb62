#pragma once
// The flight data of one run: channel names and rows as read from the simulator's file.
// Index conventions: rows count from 1 (row 0 never holds data); channelNames counts from 0
// with one extra empty entry at index n; channel c (0-based) is slot c+1 of a row's values.
#include <QByteArray>
#include <QList>
#include <vector>

namespace velmora {

class FlightData {
public:
    static constexpr int kMaxChannels = 20;
    static constexpr int kSlots = kMaxChannels + 1;

    FlightData() = default;

    // Names 0..n-1 plus the extra empty entry at n.
    QList<QByteArray> channelNames{QByteArray()};
    bool timeChannelPresent = false;

    int channelCount() const { return int(channelNames.size()) - 1; }
    int rowCount() const { return int(m_dropped.size()) - 1; }

    // Slots 0..20 of row 1..rowCount().
    const double *values(int row) const { return m_values.data() + std::size_t(row) * kSlots; }
    double *values(int row) { return m_values.data() + std::size_t(row) * kSlots; }
    double value(int row, int slot) const { return values(row)[slot]; }

    bool dropped(int row) const { return m_dropped[std::size_t(row)] != 0; }
    void setDropped(int row, bool d) { m_dropped[std::size_t(row)] = d ? 1 : 0; }

    // Appends a row with all slots 0.0, kept; returns its index.
    int appendRow(QByteArrayView rawLine);
    // The data line exactly as read, without its line end.
    QByteArray rawLine(int row) const;

    // Back to the empty state: no names, no rows.
    void clear();
    void reserveRows(int rows, qint64 rawBytes);

private:
    std::vector<double> m_values = std::vector<double>(kSlots, 0.0);
    std::vector<unsigned char> m_dropped = std::vector<unsigned char>(1, 0);
    // Raw lines back to back in one buffer, so a row costs no allocation of its own.
    QByteArray m_raw;
    std::vector<qint64> m_rawEnd = std::vector<qint64>(1, 0);
};

}  // namespace velmora
