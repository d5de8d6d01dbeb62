// The flight data reader on whole files of any bytes and any line ends, and the line cutter
// under it on every block size. The rows read must be exactly the data lines of the file.
#include "fuzzcheck.h"
#include "backgroundtask.h"
#include "linereader.h"
#include "parallelparse.h"
#include "reader.h"
#include "textutil.h"

#include <QBuffer>
#include <QDir>
#include <QList>

#include <cstdio>
#include <cstring>
#include <vector>
#include <unistd.h>

using namespace velmora;

namespace {

class QuietObserver : public ReadObserver {
public:
    void status(const QByteArray &) override {}
    void message(const QByteArray &) override {}
};

// Lines end at CR, LF or CR LF; a last line without an end is a line too.
QList<QByteArray> referenceLines(QByteArrayView bytes)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        lines.append(bytes.sliced(start, i - start).toByteArray());
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.append(bytes.sliced(start).toByteArray());
    return lines;
}

void checkLineReader(const QByteArray &bytes, const QList<QByteArray> &expected, qint64 blockSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader in(buffer, blockSize);
    QByteArrayView line;
    qsizetype i = 0;
    while (in.next(line)) {
        FUZZ_CHECK(i < expected.size());
        FUZZ_CHECK(line == expected[i]);
        FUZZ_CHECK(QByteArrayView(bytes).sliced(in.lineOffset()).startsWith(line));
        ++i;
    }
    FUZZ_CHECK(i == expected.size());
    FUZZ_CHECK(in.atEnd() && !in.failed());
}

QString scratchPath()
{
    static const QString path = QDir::tempPath() + QStringLiteral("/velmora-fuzz-reader-%1.txt").arg(getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BackgroundTask::setEnabled(false);
    // Workers convert the fields of every read below but the one that checks them.
    setConversionThreads(2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QList<QByteArray> lines = referenceLines(bytes);
    for (qint64 block : {1, 2, 3, 7, 64})
        checkLineReader(bytes, lines, block);

    const QString path = scratchPath();
    FILE *f = std::fopen(QFile::encodeName(path).constData(), "wb");
    FUZZ_CHECK(f);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);

    FlightData model;
    model.channelNames = {"Before", "Reading", QByteArray()};
    model.appendRow("1|2");
    QuietObserver observer;
    const ReadResult r = readFlightFile(path, model, observer);
    FUZZ_CHECK(r.outcome != ReadOutcome::Unreadable);
    if (r.outcome == ReadOutcome::HeaderMismatch) {
        FUZZ_CHECK(model.channelCount() == 2 && model.rowCount() == 1 && model.rawLine(1) == "1|2");
        return 0;
    }

    const int n = model.channelCount();
    FUZZ_CHECK(n >= 0 && n <= FlightData::kMaxChannels);
    FUZZ_CHECK((r.outcome == ReadOutcome::Ready) == (n >= 2));
    FUZZ_CHECK(model.channelNames.size() == n + 1 && model.channelNames[n].isEmpty());
    for (int c = 0; c < n; ++c)
        FUZZ_CHECK(!model.channelNames[c].isEmpty() && !model.channelNames[c].contains('|'));

    // The header line: the first bar line whose first ten characters read as 0, else line 1.
    qsizetype h = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains('|') && Val(lines[i].left(10)) == 0) {
            h = i;
            break;
        }
    QList<QByteArray> rows;
    if (h < lines.size() && InStr(1, lines[h], "end") == 0)
        for (qsizetype i = h + 1; i < lines.size() && InStr(1, lines[i], "end") == 0; ++i)
            if (Val(lines[i]) > 0)
                rows.append(lines[i]);

    FUZZ_CHECK(model.rowCount() == rows.size());
    for (int row = 1; row <= model.rowCount(); ++row) {
        const QByteArray raw = model.rawLine(row);
        FUZZ_CHECK(raw == rows[row - 1]);
        FUZZ_CHECK(!model.dropped(row));
        for (int c = 0; c < n; ++c) {
            const double v = model.value(row, c + 1);
            const double ref = Val(NthField(raw, "|", c + 1));
            FUZZ_CHECK(v == ref);
        }
        FUZZ_CHECK(model.value(row, 0) == 0.0);
    }

    // The read on one thread gives the same store to the bit.
    setConversionThreads(0);
    FlightData single;
    const ReadResult r1 = readFlightFile(path, single, observer);
    ValueRanges singleRanges;
    FlightData singleReduced;
    readFlightFile(path, singleReduced, observer, 7, singleRanges);
    setConversionThreads(2);
    FUZZ_CHECK(r1.outcome == r.outcome && r1.summary == r.summary && single.rowCount() == model.rowCount());
    FUZZ_CHECK(single.slotsPerRow() == model.slotsPerRow());
    for (int row = 1; row <= model.rowCount(); ++row)
        FUZZ_CHECK(std::memcmp(single.values(row) + 1, model.values(row) + 1,
                               sizeof(double) * std::size_t(model.slotsPerRow() - 1)) == 0);
    FUZZ_CHECK(single.positionGaps == model.positionGaps);

    // A read for a ratio widens the value ranges by every row, dropped or not, exactly as
    // the values of the full read do (starting from 0).
    std::vector<double> lo(std::size_t(n) + 1, 0.0), hi(std::size_t(n) + 1, 0.0);
    for (int row = 1; row <= model.rowCount(); ++row)
        for (int c = 1; c <= n; ++c) {
            lo[std::size_t(c)] = Min(lo[std::size_t(c)], model.value(row, c));
            hi[std::size_t(c)] = Max(hi[std::size_t(c)], model.value(row, c));
        }
    for (int ratio : {2, 7}) {
        FlightData reduced;
        ValueRanges ranges;
        FUZZ_CHECK(readFlightFile(path, reduced, observer, ratio, ranges).outcome == r.outcome);
        FUZZ_CHECK(ranges.min == lo && ranges.max == hi);
        if (ratio == 7) {
            const std::size_t bytes = sizeof(double) * ranges.min.size();
            FUZZ_CHECK(singleRanges.min.size() == ranges.min.size());
            FUZZ_CHECK(std::memcmp(singleRanges.min.data(), ranges.min.data(), bytes) == 0);
            FUZZ_CHECK(std::memcmp(singleRanges.max.data(), ranges.max.data(), bytes) == 0);
        }
    }
    return 0;
}
