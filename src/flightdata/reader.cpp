#include "reader.h"

#include "backgroundtask.h"
#include "linereader.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace velmora {

namespace {

constexpr char kBar = '|';

bool hasBar(QByteArrayView line)
{
    return !line.isEmpty() && std::memchr(line.data(), kBar, std::size_t(line.size())) != nullptr;
}

bool isEndMarker(QByteArrayView line)
{
    return InStr(1, line, "end") > 0;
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
    ReadResult result;
    QFile file(path);
    if (QFileInfo(path).isDir())
        return unreadable(QStringLiteral("it is a folder"), observer);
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
        if (!atEndMarker && Val(line) > 0) {
            const int row = fresh.appendFileRow(in.lineOffset(), line.size());
            double *v = fresh.values(row);
            qsizetype from = 0;
            for (int c = 0; c < n && from >= 0; ++c)
                v[c + 1] = Val(nextField(line, from));
        }
        BackgroundTask::yield();
    }
    if (in.failed())
        return unreadable(in.errorString(), observer);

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
