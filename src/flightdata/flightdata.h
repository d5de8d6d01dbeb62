#pragma once
// The flight data of one run: channel names and rows as read from the simulator's file.
// Index conventions: rows count from 1 (row 0 never holds data); channelNames counts from 0
// with one extra empty entry at index n; channel c (0-based) is slot c+1 of a row's values.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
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

    // Slots 0..20 of row 1..rowCount(). Rows are not contiguous with one another.
    const double *values(int row) const { return slotsOf(m_valueRow[std::size_t(row)]); }
    double *values(int row) { return slotsOf(m_valueRow[std::size_t(row)]); }
    double value(int row, int slot) const { return values(row)[slot]; }

    bool dropped(int row) const { return m_dropped[std::size_t(row)] != 0; }
    void setDropped(int row, bool d) { m_dropped[std::size_t(row)] = d ? 1 : 0; }

    // Appends a row with all slots 0.0, kept; returns its index. The line is kept in memory.
    int appendRow(QByteArrayView rawLine);
    // Appends a row whose raw line stays in the source file (see setRawSource), `length` bytes
    // from `offset`: a large file's lines are not held twice. A row without values of its own
    // (a row the reader knows will be dropped) reads as all 0.0 and must not be written; it
    // costs five bytes and keeps no raw line, unless it is the last row and is given values.
    int appendFileRow(qint64 offset, qint64 length, bool withValues = true);
    // Gives a row appended without values slots of its own, all 0.0 (and, if it is the last
    // row appended, its raw line).
    void giveValues(int row);
    // The file that appendFileRow offsets point into.
    void setRawSource(const QString &path) { m_rawSource = path; }
    QString rawSource() const { return m_rawSource; }

    // The data line exactly as read, without its line end. A line kept in the source file is
    // read again from there; if that file has vanished or has been cut short since, the result
    // is empty.
    QByteArray rawLine(int row) const;

    // Back to the empty state: no names, no rows.
    void clear();
    void reserveRows(int rows, qint64 rawBytes);

private:
    // Values live in fixed chunks of rows, so growing never copies (or doubles) them all.
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunkRows = std::size_t(1) << kChunkShift;
    static constexpr std::size_t kChunkMask = kChunkRows - 1;
    // A value row with its raw line: an offset >= 0 into the source file, or -(offset + 1)
    // into m_raw; length -1 for none.
    int newValueRow(qint64 rawBegin, qint64 rawLength);
    const double *slotsOf(int v) const
    {
        return m_chunks[std::size_t(v) >> kChunkShift].data() + (std::size_t(v) & kChunkMask) * kSlots;
    }
    double *slotsOf(int v)
    {
        return m_chunks[std::size_t(v) >> kChunkShift].data() + (std::size_t(v) & kChunkMask) * kSlots;
    }

    // Row r's slots are value row m_valueRow[r]; value row 0 is row 0's (and every row's
    // without values of its own), all 0.0.
    std::vector<int> m_valueRow = std::vector<int>(1, 0);
    int m_valueRows = 1;
    std::vector<std::vector<double>> m_chunks = std::vector<std::vector<double>>(
        1, std::vector<double>(kChunkRows * kSlots, 0.0));
    std::vector<unsigned char> m_dropped = std::vector<unsigned char>(1, 0);
    // Where each value row's raw line is, indexed like the value rows: rows without values keep
    // none, so a file of short rows read for one row in N costs little per dropped row.
    std::vector<qint64> m_rawBegin = std::vector<qint64>(1, 0);
    std::vector<qint64> m_rawLength = std::vector<qint64>(1, -1);
    // The raw line of the last row appended without values: the last row is kept whatever
    // the ratio, so it may still be given values.
    int m_bareRow = 0;
    qint64 m_bareBegin = 0;
    qint64 m_bareLength = -1;
    QByteArray m_raw;
    QString m_rawSource;
};

}  // namespace velmora
