#include "reader.h"

#include "backgroundtask.h"
#include "linereader.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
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

bool isEndMarker(QByteArrayView line)
{
    // Most data lines have no "e" at all; only those that have one need the search.
    return hasLetterE(line) && InStr(1, line, "end") > 0;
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

ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio)
{
    if (keptRatio < 1)
        keptRatio = 1;
    ReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString(), observer);
    observer.status("Checking for headers...");

    // First pass: one consistent header line over the whole file.
    QByteArray firstHeader;
    qint64 headerLineNo = 0;
    qint64 chars = 0;
    {
        LineReader in(file);
        QByteArrayView line;
        qint64 counter = 0;
        while (in.next(line)) {
            ++counter;
            chars += line.size();
            const bool bar = hasBar(line);
            if (bar && headerLineNo == 0 && Val(line.first(qMin<qsizetype>(10, line.size()))) == 0) {
                firstHeader = line.toByteArray();
                headerLineNo = counter;
            } else if (bar && Val(line) == 0 && (headerLineNo == 0 || !TextEquals(line, firstHeader))) {
                observer.message("Yikes! Found a not matching header line! Aborting the process.");
                observer.message("first: " + firstHeader);
                observer.message("this one: " + line.toByteArray());
                result.outcome = ReadOutcome::HeaderMismatch;
                result.charsRead = chars;
                result.linesRead = int(counter);
                return result;
            }
            BackgroundTask::yield();
        }
        if (in.failed())
            return unreadable(in.errorString(), observer);
    }
    file.close();

    // Second pass: names from the header line, then the data lines up to the end marker.
    observer.status("Now reading data...");
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString(), observer);
    observer.status(lineNo("Reading Line N\xB0 ", 0));
    LineReader in(file);
    QByteArrayView line;
    qint64 counter = 0;
    for (qint64 i = 1; i < headerLineNo && in.next(line); ++i) {
        ++counter;
        BackgroundTask::yield();
    }

    // Built aside and swapped in at the end, so a failure leaves the model as it was.
    FlightData fresh;
    fresh.setRawSource(QFileInfo(path).absoluteFilePath());
    fresh.channelNames.clear();
    if (!in.next(line))
        line = QByteArrayView();  // reading at the end gives the empty text
    ++counter;
    observer.status(lineNo("Line N\xB0 ", counter));
    {
        qsizetype from = 0;
        for (;;) {
            const QByteArrayView name = nextField(line, from);
            if (name.isEmpty())
                break;
            if (fresh.channelNames.size() == FlightData::kMaxChannels) {
                observer.message("More than 20 rows detected. Skipping anything bejond 20. Sorry.");
                break;
            }
            fresh.channelNames.append(name.toByteArray());
            BackgroundTask::yield();
        }
    }
    const int n = int(fresh.channelNames.size());
    fresh.channelNames.append(QByteArray());

    // Each data line is parsed while it is in the buffer; the rows keep only where it lies.
    bool atEndMarker = isEndMarker(line);
    int statusCounter = 0;
    while (!atEndMarker && !in.atEnd()) {
        if (!in.next(line))
            break;
        ++counter;
        if (++statusCounter == 250) {
            statusCounter = 0;
            observer.status(lineNo("Line N\xB0 ", counter));
        }
        atEndMarker = isEndMarker(line);
        if (atEndMarker) {
            BackgroundTask::yield();
            continue;
        }
        const double first = Val(line);
        if (first > 0) {
            const bool kept = (fresh.rowCount() + 1) % keptRatio == 0;
            const int row = fresh.appendFileRow(in.lineOffset(), line.size(), kept);
            if (kept)
                parseValues(line, n, first, fresh.values(row));
        }
        BackgroundTask::yield();
    }
    if (in.failed())
        return unreadable(in.errorString(), observer);
    // The last row is kept whatever the ratio.
    const int last = fresh.rowCount();
    if (last > 0 && last % keptRatio != 0) {
        const QByteArray raw = fresh.rawLine(last);
        fresh.giveValues(last);
        parseValues(raw, n, Val(raw), fresh.values(last));
    }

    observer.status(lineNo("Finished reading ", counter) + " lines");
    observer.status("Parsing the data");
    const int rows = fresh.rowCount();
    statusCounter = 0;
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
    result.charsRead = chars;
    result.linesRead = int(qMin<qint64>(counter, INT_MAX));
    result.summary = processedSummary(chars, rows, n);
    data = std::move(fresh);
    return result;
}

}  // namespace velmora
