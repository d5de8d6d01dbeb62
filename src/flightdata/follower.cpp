#include "follower.h"

#include "linereader.h"
#include "textutil.h"

#include <QFile>

#include <cstring>

#include <sys/stat.h>

namespace velmora {
namespace {

bool hasBar(QByteArrayView line)
{
    return line.contains('|');
}

bool isHeaderCandidate(QByteArrayView line)
{
    return hasBar(line) && Val(line.first(qMin<qsizetype>(10, line.size()))) == 0;
}

bool statOf(const QString &path, struct stat &st)
{
    return ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

// The bytes at [offset, offset + length), or fewer at the end of the file.
QByteArray readAt(QFile &file, qint64 offset, qint64 length)
{
    if (!file.seek(offset))
        return {};
    return file.read(length);
}

}  // namespace

FlightFollower::FlightFollower(FlightData &data) : m_data(data), m_plan(columnPlanOf(data)), m_path(data.rawSource())
{
    struct stat st {};
    QFile file(m_path);
    if (m_path.isEmpty() || !statOf(m_path, st) || !S_ISREG(st.st_mode) || !file.open(QIODevice::ReadOnly)) {
        m_state = State::Unreadable;
        return;
    }
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);

    // The first header line, as the read took it (the first line when there is none).
    LineReader in(file, 64 * 1024);
    QByteArrayView line;
    qint64 firstOffset = -1;
    QByteArray firstLine;
    qint64 afterHeader = 0;
    while (in.next(line)) {
        if (firstOffset < 0) {
            firstOffset = in.lineOffset();
            firstLine = line.toByteArray();
        }
        if (isHeaderCandidate(line)) {
            m_headerOffset = in.lineOffset();
            m_header = line.toByteArray();
            break;
        }
        if (in.bytesRead() > 64 * kMaxLine)
            break;  // no header line near the start: the first line gave the names
    }
    if (m_headerOffset < 0) {
        m_headerOffset = qMax<qint64>(firstOffset, 0);
        m_header = firstLine;
    }
    // Behind the header line and its line end.
    afterHeader = m_headerOffset + m_header.size();

    qint64 begin = 0, length = 0;
    const int last = data.rowCount();
    if (last > 0 && data.rawPlace(last, begin, length)) {
        m_offset = begin + length;
    } else if (last > 0) {
        m_state = State::Unreadable;  // rows without their place in the file cannot be followed
        return;
    } else {
        m_offset = afterHeader;
    }
    // The line end behind: none yet means the simulator was still writing that line.
    const QByteArray behind = readAt(file, m_offset, 2);
    if (behind.isEmpty()) {
        if (last > 0) {
            m_openRow = last;
            m_offset = begin;
        }
    } else if (behind[0] == '\r') {
        m_offset += behind.size() >= 2 && behind[1] == '\n' ? 2 : 1;
        m_pendingCR = behind.size() < 2;
    } else if (behind[0] == '\n') {
        m_offset += 1;
    }
    const qint64 n = qMin<qint64>(kTail, m_offset);
    m_tail = readAt(file, m_offset - n, n);
}

FlightFollower::Step FlightFollower::stop(Step step, State state, QByteArray reason)
{
    m_state = state;
    step.state = state;
    step.reason = std::move(reason);
    return step;
}

bool FlightFollower::openSame(QFile &file, QByteArray &why)
{
    // The name is looked at before it is opened (a FIFO put there would block the open), and
    // the opened file again: what is read below is the file that was checked.
    struct stat st {};
    if (!statOf(m_path, st)) {
        why = "the file is gone";
        m_state = State::Unreadable;
        return false;
    }
    if (quint64(st.st_dev) == m_device && quint64(st.st_ino) == m_inode) {
        if (!file.open(QIODevice::ReadOnly)) {
            why = toCp1252(file.errorString());
            m_state = State::Unreadable;
            return false;
        }
        if (::fstat(file.handle(), &st) != 0) {
            why = "the file is gone";
            m_state = State::Unreadable;
            return false;
        }
    }
    if (quint64(st.st_dev) != m_device || quint64(st.st_ino) != m_inode) {
        why = "another file was put in its place";
        m_state = State::Replaced;
        return false;
    }
    if (qint64(st.st_size) < m_offset) {
        why = "the file was cut short";
        m_state = State::Cut;
        return false;
    }
    if (readAt(file, m_offset - m_tail.size(), m_tail.size()) != m_tail) {
        why = "the file was written anew";
        m_state = State::Cut;
        return false;
    }
    if (readAt(file, m_headerOffset, m_header.size()) != m_header) {
        why = "its header line was replaced";
        m_state = State::HeaderChanged;
        return false;
    }
    return true;
}

void FlightFollower::takeLine(QByteArrayView line, qint64 offset, Step &step)
{
    if (m_openRow) {
        // The last row of the read, complete now: its values again, from the whole line.
        const int row = m_openRow;
        m_openRow = 0;
        qint64 begin = 0, oldLength = 0;
        m_data.rawPlace(row, begin, oldLength);
        if (Val(line) > 0 && InStr(1, line, "end") == 0) {
            double *v = m_data.values(row);
            std::fill(v + 1, v + m_data.slotsPerRow(), 0.0);
            const bool positions = parseDataLine(line, m_plan, v);
            auto &gaps = m_data.positionGaps;
            const bool listed = !gaps.empty() && gaps.back() == row;
            if (!positions && !listed)
                gaps.push_back(row);
            else if (positions && listed)
                gaps.pop_back();
            m_data.setRawLength(row, line.size());
            step.newChars += line.size() - oldLength;
            if (!step.firstNewRow)
                step.firstNewRow = row;
        }
        return;
    }
    step.newChars += line.size();
    if (InStr(1, line, "end") > 0) {
        m_state = State::Ended;
        return;
    }
    const double first = Val(line);
    if (first > 0) {
        const int row = m_data.appendFileRow(offset, line.size());
        if (!parseDataLine(line, m_plan, m_data.values(row)))
            m_data.positionGaps.push_back(row);
        m_data.setDropped(row, false);
        if (!step.firstNewRow)
            step.firstNewRow = row;
        ++step.newRows;
        return;
    }
    if (hasBar(line) && first == 0 && !TextEquals(line, m_header))
        m_state = State::HeaderChanged;  // the read would have refused this file
}

FlightFollower::Step FlightFollower::poll(qint64 maxBytes)
{
    Step step;
    step.state = m_state;
    if (m_state != State::Following)
        return step;
    QByteArray why;
    QFile file(m_path);
    if (!openSame(file, why))
        return stop(step, m_state, why);
    if (!file.seek(m_offset))
        return stop(step, State::Unreadable, toCp1252(file.errorString()));
    qint64 want = qMax<qint64>(maxBytes, 1);
    QByteArray bytes = file.read(want);
    // A line longer than a poll: read on for it, as far as a line may be long.
    while (!bytes.contains('\n') && !bytes.contains('\r') && bytes.size() == want && want <= kMaxLine) {
        want = kMaxLine + 1;
        bytes += file.read(want - bytes.size());
    }
    const char *const base = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype pos = 0;
    if (m_pendingCR && size > 0) {
        m_pendingCR = false;
        if (base[0] == '\n')
            pos = 1;  // the LF of a CR LF pair split across two polls
    }
    while (pos < size && m_state == State::Following) {
        const char *end = findLineEnd(base + pos, base + size);
        if (end == base + size)
            break;  // not complete yet: the next poll takes it whole
        const qsizetype length = end - (base + pos);
        takeLine(QByteArrayView(base + pos, length), m_offset + pos, step);
        pos += length + 1;
        if (*end == '\r') {
            if (pos < size && base[pos] == '\n')
                ++pos;
            else if (pos == size)
                m_pendingCR = true;
        }
    }
    m_offset += pos;
    // The tail from the bytes just taken, not read again.
    if (pos >= kTail)
        m_tail = bytes.sliced(pos - kTail, kTail);
    else if (pos > 0)
        m_tail = (m_tail + bytes.first(pos)).right(kTail);
    if (m_state == State::Ended)
        return stop(step, State::Ended, "the end line was written");
    if (m_state == State::HeaderChanged)
        return stop(step, State::HeaderChanged, "a header line that differs from the first one was written");
    if (pos == 0 && size - pos > kMaxLine)
        return stop(step, State::Unreadable, "a line is longer than " + QByteArray::number(kMaxLine) + " bytes");
    return step;
}

}  // namespace velmora
