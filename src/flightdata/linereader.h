#pragma once
// Cuts a device into lines in large blocks. A line ends at CR, at LF, or at CR LF (also when
// the pair is split across two blocks); LF CR is two line ends with an empty line between.
// A last line without a line end is a line as well.
#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QString>

namespace velmora {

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

}  // namespace velmora
