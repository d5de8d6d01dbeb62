#include "reader.h"

#include "backgroundtask.h"
#include "linereader.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

constexpr char kBar = '|';

bool hasBar(QByteArrayView line)
{
    return !line.isEmpty() && std::memchr(line.data(), kBar, std::size_t(line.size())) != nullptr;
}

bool hasLetterE(QByteArrayView line)
{
    const char *p = line.data();
    const char *end = p + line.size();
#if defined(__SSE2__)
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    const __m128i e = _mm_set1_epi8('e');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lowerCase);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, e)))
            return true;
    }
#endif
    for (; p < end; ++p)
        if ((*p | 0x20) == 'e')
            return true;
    return false;
}

// The next line and whether it holds an "e": found in the cutting scan where the bytes are in
// memory, by a second look at the line where they are read in blocks.
bool nextLine(LineReader &in, QByteArrayView &line, bool &sawE)
{
    if (!in.next(line))
        return false;
    sawE = hasLetterE(line);
    return true;
}

bool nextLine(MemoryLineReader &in, QByteArrayView &line, bool &sawE)
{
    return in.next(line, sawE);
}

int signOf(double v)
{
    return (v > 0) - (v < 0);
}

// The sign of Val(text) (-1, 0 or 1) without computing the number: the digits alone decide it,
// unless an exponent or a very long run of zeros behind the point could take the value out of
// range, or the "&H" forms apply; then Val itself decides.
int valSign(QByteArrayView text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    if (end - p >= 2 && *p == '&')
        return signOf(Val(text));
    for (; p < end; ++p) {
        const char c = *p;
        if (c != ' ' && ((c >= '0' && c <= '9') || !isSpaceCp1252(static_cast<unsigned char>(c))))
            break;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    bool point = false;
    bool nonZero = false;
    int zerosBehindPoint = 0;  // before the first significant digit
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '0') {
            zerosBehindPoint += point && !nonZero;
        } else if (c >= '1' && c <= '9') {
            nonZero = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!nonZero)
        return 0;  // no significant digit: 0 whatever follows
    if ((p < end && (*p == 'e' || *p == 'E')) || zerosBehindPoint > 300)
        return signOf(Val(text));
    return negative ? -1 : 1;
}

// The text up to the next bar (or the end) from `from`; `from` moves behind that bar, or to -1
// when there is none. The bar has no case, so this is NthField's cut, walked field by field.
QByteArrayView nextField(QByteArrayView line, qsizetype &from)
{
    if (from < 0)
        return {};
    const char *begin = line.data() + from;
    const std::size_t left = std::size_t(line.size() - from);
    const char *bar = left ? static_cast<const char *>(std::memchr(begin, kBar, left)) : nullptr;
    if (!bar) {
        from = -1;
        return QByteArrayView(begin, qsizetype(left));
    }
    from = bar - line.data() + 1;
    return QByteArrayView(begin, bar - begin);
}

// Slots 1..n from the fields of a data line; `first` is Val of the whole line.
void parseValues(QByteArrayView line, int n, double first, double *v)
{
    qsizetype from = 0;
    // Val stops at the first bar, so the whole line's number is field 1's (not so for the
    // "&H" forms, which read on across bars).
    if (n > 0 && !line.isEmpty() && line.front() != '&') {
        nextField(line, from);
        v[1] = first;
    } else if (n > 0) {
        v[1] = Val(nextField(line, from));
    }
    for (int c = 1; c < n && from >= 0; ++c)
        v[c + 1] = Val(nextField(line, from));
}

QByteArray lineNo(const char *prefix, qint64 n)
{
    return QByteArray(prefix) + Str(double(n));
}

ReadResult unreadable(const QString &reason, ReadObserver &observer)
{
    observer.message("Sorry, could not read the file: " + toCp1252(reason));
    return ReadResult{};
}

}  // namespace

QByteArray processedSummary(qint64 charsRead, int rowCount, int channelCount)
{
    return "Processed: " + Format(double(charsRead) / 1024.0, "###\\'###") + " kBytes [ = "
        + Str(double(rowCount) * double(channelCount) + 1.0) + " points]";
}

ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer)
{
    return readFlightFile(path, data, observer, 1);
}

namespace {

// What the header check found.
struct HeaderScan {
    QByteArray firstHeader;
    qint64 headerLineNo = 0;
    qint64 chars = 0;
    qint64 lines = 0;
    bool mismatch = false;
};

// First pass: one consistent header line over the whole file. Stops at the first mismatch,
// after telling the user.
template <typename Lines>
void checkHeaders(Lines &in, HeaderScan &scan, ReadObserver &observer)
{
    QByteArrayView line;
    while (in.next(line)) {
        ++scan.lines;
        scan.chars += line.size();
        if (hasBar(line)) {
            if (scan.headerLineNo == 0 && Val(line.first(qMin<qsizetype>(10, line.size()))) == 0) {
                scan.firstHeader = line.toByteArray();
                scan.headerLineNo = scan.lines;
            } else if (valSign(line) == 0 && (scan.headerLineNo == 0 || !TextEquals(line, scan.firstHeader))) {
                observer.message("Yikes! Found a not matching header line! Aborting the process.");
                observer.message("first: " + scan.firstHeader);
                observer.message("this one: " + line.toByteArray());
                scan.mismatch = true;
                return;
            }
        }
        BackgroundTask::yield();
    }
}

constexpr const char kTooManyNames[] = "More than 20 rows detected. Skipping anything bejond 20. Sorry.";

// The channel names from the header line, the extra empty entry behind them; false when names
// beyond the 20th were left out (the caller tells the user).
bool readNames(QByteArrayView line, FlightData &fresh)
{
    qsizetype from = 0;
    bool all = true;
    for (;;) {
        const QByteArrayView name = nextField(line, from);
        if (name.isEmpty())
            break;
        if (fresh.channelNames.size() == FlightData::kMaxChannels) {
            all = false;
            break;
        }
        fresh.channelNames.append(name.toByteArray());
        BackgroundTask::yield();
    }
    fresh.channelNames.append(QByteArray());
    return all;
}

// One data line of the second pass: a row when Val of the line is above 0. A row the ratio
// drops needs only the sign of that number (`sign`: valSign(line) when known, else 2).
void readDataLine(QByteArrayView line, qint64 offset, int n, int keptRatio, int sign, FlightData &fresh,
                  QByteArrayView &lastRaw)
{
    const bool kept = (fresh.rowCount() + 1) % keptRatio == 0;
    if (kept) {
        const double first = Val(line);
        if (first > 0)
            parseValues(line, n, first, fresh.values(fresh.appendFileRow(offset, line.size())));
    } else if ((sign == 2 ? valSign(line) : sign) > 0) {
        fresh.appendFileRow(offset, line.size(), false);
        lastRaw = line;
    }
}

// Second pass: names from the header line, then the data lines up to the end marker. Fills
// `fresh`; `counter` counts the lines read; `lastRaw` is the last row's line, as long as `in`'s
// bytes live.
template <typename Lines>
void readData(Lines &in, qint64 headerLineNo, int keptRatio, FlightData &fresh, qint64 &counter,
              QByteArrayView &lastRaw, ReadObserver &observer)
{
    QByteArrayView line;
    bool sawE = false;
    for (qint64 i = 1; i < headerLineNo && in.next(line); ++i) {
        ++counter;
        BackgroundTask::yield();
    }

    if (!nextLine(in, line, sawE)) {
        line = QByteArrayView();  // reading at the end gives the empty text
        sawE = false;
    }
    ++counter;
    observer.status(lineNo("Line N\xB0 ", counter));
    if (!readNames(line, fresh))
        observer.message(kTooManyNames);
    const int n = fresh.channelCount();

    // Each data line is parsed while it is at hand; the rows keep only where it lies.
    // Most data lines have no "e" at all; only those that have one need the search.
    bool atEndMarker = sawE && InStr(1, line, "end") > 0;
    int statusCounter = 0;
    while (!atEndMarker && !in.atEnd()) {
        if (!nextLine(in, line, sawE))
            break;
        ++counter;
        if (++statusCounter == 250) {
            statusCounter = 0;
            observer.status(lineNo("Line N\xB0 ", counter));
        }
        atEndMarker = sawE && InStr(1, line, "end") > 0;
        if (atEndMarker) {
            BackgroundTask::yield();
            continue;
        }
        readDataLine(line, in.lineOffset(), n, keptRatio, 2, fresh, lastRaw);
        BackgroundTask::yield();
    }
}

// Both passes in one scan of a file in memory, so its bytes come from memory once: the header
// check over every line and, from the first header line to the end marker, the data. The rows
// are built as the second pass builds them; on a mismatch they are not used. What the second
// pass tells the user comes afterwards (tellDataRead), as the check must pass first. Without
// any header line the second pass reads the first line as the names: the caller runs readData
// then (scan.headerLineNo stays 0).
struct MappedScan {
    qint64 dataTo = 0;  // the last line the second pass reads
    bool tooManyNames = false;
};

void scanMapped(const char *bytes, qint64 size, int keptRatio, FlightData &fresh, HeaderScan &scan,
                MappedScan &data, QByteArrayView &lastRaw, ReadObserver &observer)
{
    MemoryLineReader in(bytes, size);
    QByteArrayView line;
    bool sawE = false;
    bool reading = false;  // behind the header line, before the end marker
    int n = 0;
    while (in.next(line, sawE)) {
        ++scan.lines;
        scan.chars += line.size();
        int sign = 2;  // valSign(line) once known
        if (hasBar(line)) {
            if (scan.headerLineNo == 0 && Val(line.first(qMin<qsizetype>(10, line.size()))) == 0) {
                scan.firstHeader = line.toByteArray();
                scan.headerLineNo = scan.lines;
                data.dataTo = scan.lines;
                data.tooManyNames = !readNames(line, fresh);
                n = fresh.channelCount();
                reading = !(sawE && InStr(1, line, "end") > 0);
                // Data lines are about as long as the header line: room for that many rows
                // (too much room is never touched; too little grows as usual).
                const qint64 left = size - in.lineOffset();
                fresh.reserveRows(int(qMin<qint64>(left / qMax<qsizetype>(line.size(), 1), INT_MAX - 1)), 0);
                BackgroundTask::yield();
                continue;
            }
            sign = valSign(line);
            if (sign == 0 && (scan.headerLineNo == 0 || !TextEquals(line, scan.firstHeader))) {
                observer.message("Yikes! Found a not matching header line! Aborting the process.");
                observer.message("first: " + scan.firstHeader);
                observer.message("this one: " + line.toByteArray());
                scan.mismatch = true;
                return;
            }
        }
        if (reading) {
            data.dataTo = scan.lines;
            if (sawE && InStr(1, line, "end") > 0)
                reading = false;
            else
                readDataLine(line, in.lineOffset(), n, keptRatio, sign, fresh, lastRaw);
        }
        BackgroundTask::yield();
    }
}

// What readData tells the user on its way through the lines that scanMapped has read.
void tellDataRead(const HeaderScan &scan, const MappedScan &data, ReadObserver &observer)
{
    observer.status(lineNo("Line N\xB0 ", scan.headerLineNo));
    if (data.tooManyNames)
        observer.message(kTooManyNames);
    for (qint64 line = scan.headerLineNo + 250; line <= data.dataTo; line += 250) {
        observer.status(lineNo("Line N\xB0 ", line));
        BackgroundTask::yield();
    }
}

// The whole file in memory without copying it, or null (an empty or special file: read in
// blocks instead).
const char *mapWhole(QFile &file)
{
    const qint64 size = file.size();
    if (size <= 0)
        return nullptr;
    uchar *bytes = file.map(0, size);
#if defined(Q_OS_LINUX) && defined(MADV_SEQUENTIAL)
    // Both passes go front to back: read ahead and drop behind.
    if (bytes)
        madvise(bytes, std::size_t(size), MADV_SEQUENTIAL);
#endif
    return reinterpret_cast<const char *>(bytes);
}

}  // namespace

ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio)
{
    if (keptRatio < 1)
        keptRatio = 1;
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString(), observer);
    observer.status("Checking for headers...");

    const char *mapped = mapWhole(file);
    const qint64 mappedSize = mapped ? file.size() : 0;
    // Built aside and swapped in at the end, so a failure leaves the model as it was.
    FlightData fresh;
    fresh.setRawSource(QFileInfo(path).absoluteFilePath());
    fresh.channelNames.clear();
    HeaderScan scan;
    MappedScan mappedData;
    QByteArrayView lastRaw;  // only while the mapping lasts
    if (mapped) {
        scanMapped(mapped, mappedSize, keptRatio, fresh, scan, mappedData, lastRaw, observer);
    } else {
        LineReader in(file);
        checkHeaders(in, scan, observer);
        if (!scan.mismatch && in.failed())
            return unreadable(in.errorString(), observer);
    }
    if (scan.mismatch) {
        result.outcome = ReadOutcome::HeaderMismatch;
        result.charsRead = scan.chars;
        result.linesRead = int(scan.lines);
        return result;
    }

    observer.status("Now reading data...");
    if (!mapped) {
        file.close();
        if (!file.open(QIODevice::ReadOnly))
            return unreadable(file.errorString(), observer);
    }
    observer.status(lineNo("Reading Line N\xB0 ", 0));

    qint64 counter = 0;
    if (mapped && scan.headerLineNo > 0) {
        tellDataRead(scan, mappedData, observer);
        counter = mappedData.dataTo;
    } else if (mapped) {
        MemoryLineReader in(mapped, mappedSize);
        readData(in, 0, keptRatio, fresh, counter, lastRaw, observer);
    } else {
        fresh.reserveRows(int(qBound(qint64(0), scan.lines - scan.headerLineNo, qint64(INT_MAX - 1))), 0);
        LineReader in(file);
        readData(in, scan.headerLineNo, keptRatio, fresh, counter, lastRaw, observer);
        if (in.failed())
            return unreadable(in.errorString(), observer);
        lastRaw = QByteArrayView();
    }
    const int n = fresh.channelCount();
    // The last row is kept whatever the ratio.
    const int last = fresh.rowCount();
    if (last > 0 && last % keptRatio != 0) {
        const QByteArray raw = lastRaw.isNull() ? fresh.rawLine(last) : lastRaw.toByteArray();
        fresh.giveValues(last);
        parseValues(raw, n, Val(raw), fresh.values(last));
    }
    file.close();

    observer.status(lineNo("Finished reading ", counter) + " lines");
    observer.status("Parsing the data");
    const int rows = fresh.rowCount();
    int statusCounter = 0;
    for (int r = 1; r <= rows; ++r) {
        if (++statusCounter == 500 || r == rows) {
            statusCounter = 0;
            observer.status(lineNo("Parsing data line N\xB0 ", r));
        }
        fresh.setDropped(r, false);
        BackgroundTask::yield();
    }

    for (int c = 0; c < n; ++c) {
        if (InStr(1, fresh.channelNames[c], "Time") > 0)
            fresh.timeChannelPresent = true;
        BackgroundTask::yield();
    }
    if (n >= 2) {
        observer.status("Ready to compress (" + Str(n) + "rows)");
        result.outcome = ReadOutcome::Ready;
    } else {
        observer.status("No headers found!");
        result.outcome = ReadOutcome::NoHeaders;
    }
    result.charsRead = scan.chars;
    result.linesRead = int(qMin<qint64>(counter, INT_MAX));
    result.summary = processedSummary(scan.chars, rows, n);
    data = std::move(fresh);
    return result;
}

}  // namespace velmora
