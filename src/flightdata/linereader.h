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
// The same, and sets `sawE` when an "e" or "E" lies before the line end found.
const char *findLineEndNotingE(const char *p, const char *end, bool &sawE);

class LineReader {
public:
    static constexpr qint64 kDefaultBlockSize = qint64(4) << 20;

    explicit LineReader(QIODevice &device, qint64 blockSize = kDefaultBlockSize);

    // The next line without its line end; false at the end or after a read error. The view
    // stays valid until the next call of next() or atEnd().
    bool next(QByteArrayView &line);
    // True when no line is left (or reading failed).
    bool atEnd();
    // Byte offset in the device of the line last returned.
    qint64 lineOffset() const { return m_lineOffset; }

    bool failed() const { return m_failed; }
    QString errorString() const { return m_device.errorString(); }

private:
    // Keeps [m_pos, m_len) and reads one more block behind it; false when nothing came.
    bool refill();
    void skipPendingLineFeed();

    QIODevice &m_device;
    qint64 m_blockSize;
    QByteArray m_buf;
    qint64 m_pos = 0;         // start of the unread part in m_buf
    qint64 m_len = 0;         // valid bytes in m_buf
    qint64 m_base = 0;        // device offset of m_buf[0]
    qint64 m_lineOffset = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_pendingCR = false;  // the last line ended at a CR; an LF right after belongs to it
};

// LineReader's cuts over bytes already in memory (a mapped file): nothing is copied, and a
// line is a view into those bytes, valid as long as they are.
class MemoryLineReader {
public:
    MemoryLineReader(const char *data, qint64 size) : m_begin(data), m_pos(data), m_end(data + size) {}

    bool next(QByteArrayView &line)
    {
        bool sawE;
        return cut<false>(line, sawE);
    }
    // next(), and whether the line holds an "e" or "E" (found in the same scan).
    bool next(QByteArrayView &line, bool &sawE)
    {
        sawE = false;
        return cut<true>(line, sawE);
    }
    bool atEnd() const { return m_pos == m_end; }
    qint64 lineOffset() const { return m_lineOffset; }
    bool failed() const { return false; }
    QString errorString() const { return {}; }

private:
    template <bool kNoteE>
    bool cut(QByteArrayView &line, bool &sawE)
    {
        if (m_pos == m_end)
            return false;
        const char *hit = kNoteE ? findLineEndNotingE(m_pos, m_end, sawE) : findLineEnd(m_pos, m_end);
        line = QByteArrayView(m_pos, hit - m_pos);
        m_lineOffset = m_pos - m_begin;
        if (hit == m_end) {
            m_pos = m_end;
        } else {
            // The whole text is here, so the LF of a CR LF pair is skipped at once.
            m_pos = hit + 1;
            if (*hit == '\r' && m_pos != m_end && *m_pos == '\n')
                ++m_pos;
        }
        return true;
    }

    const char *m_begin;
    const char *m_pos;
    const char *m_end;
    qint64 m_lineOffset = 0;
};

}  // namespace velmora
