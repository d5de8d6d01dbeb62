#pragma once
// Cuts a device into lines in large blocks. A line ends at CR, at LF, or at CR LF (also when
// the pair is split across two blocks); LF CR is two line ends with an empty line between.
// A last line without a line end is a line as well.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace velmora {

// First CR or LF in [p, end), or end.
const char *findLineEnd(const char *p, const char *end);

class LineReader {
public:
    // Large enough that the reads cost little beside the scan of what they bring, small enough
    // that a block is still in the core's cache when it is scanned (4 or 16 MiB cut slower).
    static constexpr qint64 kDefaultBlockSize = qint64(1) << 20;

    explicit LineReader(QIODevice &device, qint64 blockSize = kDefaultBlockSize);

    // The next line without its line end; false at the end or after a read error. The view
    // stays valid until the next call of next() or atEnd().
    bool next(QByteArrayView &line) { return cut<false>(line, m_unusedE); }
    // next(), and whether the line holds an "e" or "E" (found in the same scan).
    bool next(QByteArrayView &line, bool &sawE)
    {
        sawE = false;
        return cut<true>(line, sawE);
    }
    // True when no line is left (or reading failed).
    bool atEnd();
    // Byte offset in the device of the line last returned.
    qint64 lineOffset() const { return m_lineOffset; }

    // Keeps the line last returned at hand (heldLine()) until hold() is called again: it
    // stays in the buffer as long as it is there and is copied out when a read would
    // overwrite it, so it costs one copy per block at most.
    void hold()
    {
        m_holdOffset = m_lineOffset;
        m_holdLength = m_lineLength;
        m_holdCopied = false;
    }
    // The held line; null when nothing is held.
    QByteArrayView heldLine() const;

    // Bytes taken from the device so far (from where it stood at construction).
    qint64 bytesRead() const { return m_base + m_len - m_start; }

    bool failed() const { return m_failed; }
    QString errorString() const { return m_device.errorString(); }

private:
    template <bool kNoteE>
    bool cut(QByteArrayView &line, bool &sawE);
    // Keeps [m_pos, m_len) and reads one more block behind it; false when nothing came.
    bool refill();
    void skipPendingLineFeed();

    QIODevice &m_device;
    qint64 m_blockSize;
    QByteArray m_buf;
    qint64 m_pos = 0;         // start of the unread part in m_buf
    qint64 m_len = 0;         // valid bytes in m_buf
    qint64 m_base = 0;        // device offset of m_buf[0]
    qint64 m_start = 0;       // device offset at construction
    qint64 m_lineOffset = 0;
    qint64 m_lineLength = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_pendingCR = false;  // the last line ended at a CR; an LF right after belongs to it
    bool m_unusedE = false;
    qint64 m_holdOffset = -1;  // device offset of the held line, -1 for none
    qint64 m_holdLength = 0;
    bool m_holdCopied = false;
    QByteArray m_held;         // the held line once a read has overwritten it in m_buf
};

}  // namespace velmora
