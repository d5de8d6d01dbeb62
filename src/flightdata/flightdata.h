#pragma once
// The flight data of one run: channel names and rows as read from the simulator's file.
// Index conventions: rows count from 1 (row 0 never holds data); channelNames counts from 0
// with one extra empty entry at index n; channel c (0-based) is slot c+1 of a row's values.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <bit>
#include <cstdint>
#include <utility>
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
    // Every name of the file's header line, and the file column (0-based) of each channel:
    // the channels are a choice of the file's columns, in file order.
    QList<QByteArray> fileChannelNames;
    QList<int> sourceColumns;
    // Rows (ascending) whose latitude or longitude field was blank or not a number: their 0.0
    // is no position.
    std::vector<int> positionGaps;

    int channelCount() const { return int(channelNames.size()) - 1; }
    int rowCount() const { return m_rows; }

    // Slots 1..slotsPerRow()-1 of row 1..rowCount(): values(row)[c] for channel c. Slot 0 is 0.0
    // in every row but is not stored: read it through value(); values(row)[0] is another row's.
    // Rows are not contiguous with one another.
    const double *values(int row) const { return slotsOf(valueRowOf(row)); }
    double *values(int row) { return slotsOf(valueRowOf(row)); }
    double value(int row, int slot) const { return slot == 0 ? 0.0 : values(row)[slot]; }
    // kSlots, or channelCount() + 1 once fitSlotsToChannels() was called. A row may still be
    // read as slots 1..kMaxChannels at once: behind a narrow row lie 0.0 or the next rows'
    // values, never memory outside the store.
    int slotsPerRow() const { return m_width + 1; }
    // Every row from now on holds slots 1..channelCount() alone: a file of few channels then
    // costs far less per row. Only while there are no rows.
    void fitSlotsToChannels();

    bool dropped(int row) const { return (m_dropped[std::size_t(row) >> 6] >> (row & 63)) & 1; }
    void setDropped(int row, bool d)
    {
        const std::uint64_t bit = std::uint64_t(1) << (row & 63);
        std::uint64_t &word = m_dropped[std::size_t(row) >> 6];
        word = d ? word | bit : word & ~bit;
    }

    // Appends a row with all slots 0.0, kept; returns its index. The line is kept in memory.
    int appendRow(QByteArrayView rawLine);
    // Appends a row whose raw line stays in the source file (see setRawSource), `length` bytes
    // from `offset`: a large file's lines are not held twice. A row without values of its own
    // (a row the reader knows will be dropped) reads as all 0.0 and must not be written; it
    // costs a few bits and keeps no raw line, unless it is the last row and is given values.
    int appendFileRow(qint64 offset, qint64 length, bool withValues = true);
    // As appendFileRow with values, but the slots returned are not cleared: the caller writes
    // every one of them before any is read (a reader filling rows on other threads).
    double *appendFileRowToFill(qint64 offset, qint64 length);
    // Gives the last row appended, if it has no values of its own, slots of its own, all 0.0,
    // and its raw line.
    void giveValues(int row);
    // The file that appendFileRow offsets point into.
    void setRawSource(const QString &path) { m_rawSource = path; }
    QString rawSource() const { return m_rawSource; }
    // Whether rows keep where their raw line is (the default); only while there are no rows. A
    // caller that never asks for raw lines saves 16 bytes a row with values. The reader takes
    // this from the model it fills.
    void setKeepRawLines(bool keep)
    {
        if (m_rows == 0)
            m_keepRaw = keep;
    }
    bool keepsRawLines() const { return m_keepRaw; }

    // The data line exactly as read, without its line end. A line kept in the source file is
    // read again from there; if that file has vanished or has been cut short since, or the
    // row was appended while raw lines were not kept, the result is empty.
    QByteArray rawLine(int row) const;
    // Where the row's raw line lies in the source file; false when it is not kept there.
    bool rawPlace(int row, qint64 &offset, qint64 &length) const;
    // The row's line in the source file is now `length` bytes long (a followed file whose last
    // line was still being written when it was read).
    void setRawLength(int row, qint64 length);

    // Back to the empty state: no names, no rows.
    void clear();
    void reserveRows(int rows, qint64 rawBytes);
    // Allocates the slots of `rows` rows with values now, rather than as rows are appended.
    void reserveValueRows(int rows);

private:
    // Values live in fixed chunks of rows, so growing never copies (or doubles) them all.
    static constexpr std::size_t kChunkShift = 10;
    static constexpr std::size_t kChunkRows = std::size_t(1) << kChunkShift;
    static constexpr std::size_t kChunkMask = kChunkRows - 1;
    // A chunk's slots, left as the allocator gives them: each row is cleared or filled when it
    // is appended, so a large read's chunks are written only by the threads that fill their rows.
    class Chunk {
    public:
        explicit Chunk(int width);
        Chunk(const Chunk &other);
        Chunk(Chunk &&other) noexcept
            : m_slots(std::exchange(other.m_slots, nullptr)), m_count(std::exchange(other.m_count, 0))
        {
        }
        Chunk &operator=(Chunk other) noexcept
        {
            std::swap(m_slots, other.m_slots);
            std::swap(m_count, other.m_count);
            return *this;
        }
        ~Chunk();
        double *data() const { return m_slots; }

    private:
        double *m_slots = nullptr;
        std::size_t m_count = 0;
    };
    // A value row with its raw line: an offset >= 0 into the source file, or -(offset + 1)
    // into m_raw; length -1 for none.
    int newValueRow(qint64 rawBegin, qint64 rawLength, bool clear = true);
    // A new row: its word of bits starts with the row that is a multiple of 64.
    void pushRow(bool withValues);
    // Row r has values of its own when its bit in m_withValues is set; value rows are made in
    // row order, so its value row follows from the count of such rows before it.
    int valueRowOf(int row) const
    {
        // Every row with values of its own (a full read): row r is value row r.
        if (m_valueRows == m_rows + 1)
            return row;
        const std::size_t w = std::size_t(row) >> 6;
        const std::uint64_t bit = std::uint64_t(1) << (row & 63);
        const std::uint64_t word = m_withValues[w];
        if (!(word & bit))
            return 0;
        return m_firstValueRow[w] + std::popcount(word & (bit - 1));
    }
    const double *slotsOf(int v) const
    {
        return m_chunks[std::size_t(v) >> kChunkShift].data() + (std::size_t(v) & kChunkMask) * std::size_t(m_width);
    }
    double *slotsOf(int v)
    {
        return m_chunks[std::size_t(v) >> kChunkShift].data() + (std::size_t(v) & kChunkMask) * std::size_t(m_width);
    }

    // Slots stored a row (1..m_width); a chunk's first double stands before its first row.
    int m_width = kMaxChannels;
    int m_rows = 0;
    // One bit a row, 64 rows a word; row 0 is bit 0 of word 0 and never has values. Value row 0
    // is every row's without values of its own, all 0.0.
    std::vector<std::uint64_t> m_withValues = std::vector<std::uint64_t>(1, 0);
    std::vector<std::uint64_t> m_dropped = std::vector<std::uint64_t>(1, 0);
    // The value row of the first row with values in each word.
    std::vector<int> m_firstValueRow = std::vector<int>(1, 1);
    int m_valueRows = 1;
    std::vector<Chunk> m_chunks = std::vector<Chunk>(1, Chunk(kMaxChannels));
    // Where each value row's raw line is, indexed like the value rows (when kept): rows without
    // values keep none, so a file of short rows read for one row in N costs little per
    // dropped row.
    bool m_keepRaw = true;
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
