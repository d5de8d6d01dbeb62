// Chosen columns and the IGC writer on files of any bytes. The first two input bytes choose
// the columns (a mask over columns 0..15) and the ratio. A choice within the first 20 must read
// the values the first-20 read has in those columns; the IGC file must hold one well-formed B
// record per fix, and every kept row must be a fix or counted as skipped.
#include "fuzzcheck.h"
#include "backgroundtask.h"
#include "downsample.h"
#include "igcwriter.h"
#include "reader.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <unistd.h>

using namespace velmora;

namespace {

// Answers the reader's question about channels with a fixed list and ignores its reports. An empty
// list asks for the default read of the first 20 columns.
class Choosing : public ReadObserver {
public:
    QList<int> columns;
    void status(const QByteArray &) override {}
    void message(const QByteArray &) override {}
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &) override { return columns; }
};

QString scratchPath()
{
    // The process id keeps fuzzers running side by side from overwriting each other's file; within
    // one process each input replaces the last.
    static const QString path = QDir::tempPath() + QStringLiteral("/velmora-fuzz-igc-%1.txt").arg(getpid());
    return path;
}

bool wellFormedFix(QByteArrayView b)
{
    // B HHMMSS DDMMmmm N DDDMMmmm E A PPPPP GGGGG
    if (b.size() != 35 || b[0] != 'B' || (b[14] != 'N' && b[14] != 'S') || (b[23] != 'E' && b[23] != 'W')
        || b[24] != 'A')
        return false;
    // Checks that the places between the letters are digits. Only the first place of either
    // altitude, 25 or 30, may be a minus, as in "-0012".
    for (int i = 1; i < 35; ++i) {
        if (i == 14 || i == 23 || i == 24)
            continue;
        const bool sign = (i == 25 || i == 30) && b[i] == '-';
        if (!sign && (b[i] < '0' || b[i] > '9'))
            return false;
    }
    const int hh = (b[1] - '0') * 10 + (b[2] - '0');
    const int mm = (b[3] - '0') * 10 + (b[4] - '0');
    const int ss = (b[5] - '0') * 10 + (b[6] - '0');
    const int latDeg = (b[7] - '0') * 10 + (b[8] - '0');
    const int latMin = (b[9] - '0') * 10 + (b[10] - '0');
    const int lonDeg = (b[15] - '0') * 100 + (b[16] - '0') * 10 + (b[17] - '0');
    const int lonMin = (b[18] - '0') * 10 + (b[19] - '0');
    return hh < 24 && mm < 60 && ss < 60 && latDeg <= 90 && latMin < 60 && lonDeg <= 180 && lonMin < 60;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BackgroundTask::setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned mask = data[0] | (unsigned(data[1] & 0x3f) << 8);
    const int ratio = (data[1] >> 6) == 0 ? 1 : (data[1] >> 6) == 1 ? 2 : (data[1] >> 6) == 2 ? 10 : 25;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    {
        QFile f(scratchPath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    Choosing chosen;
    for (int c = 0; c < 14; ++c)
        if (mask & (1u << c))
            chosen.columns.append(c);
    FlightData picked;
    const ReadResult read = readFlightFile(scratchPath(), picked, chosen, 1);
    Choosing all;
    FlightData first;
    const ReadResult full = readFlightFile(scratchPath(), first, all, 1);
    FUZZ_CHECK(read.outcome == full.outcome || read.outcome == ReadOutcome::NoHeaders
               || full.outcome == ReadOutcome::NoHeaders);
    if (read.outcome == ReadOutcome::HeaderMismatch || read.outcome == ReadOutcome::Unreadable)
        return 0;
    FUZZ_CHECK(picked.rowCount() == first.rowCount());
    FUZZ_CHECK(picked.sourceColumns.size() == picked.channelCount());
    for (int c = 0; c < picked.channelCount(); ++c) {
        const int column = picked.sourceColumns[c];
        FUZZ_CHECK(picked.channelNames[c] == picked.fileChannelNames[column]);
        if (column >= first.channelCount())
            continue;
        for (int r = 1; r <= picked.rowCount(); ++r) {
            const double a = picked.value(r, c + 1);
            const double b = first.value(r, column + 1);
            FUZZ_CHECK(std::memcmp(&a, &b, sizeof a) == 0);
        }
    }

    downsample(picked, ratio);
    IgcOptions options;
    options.date = QDate(2026, 6, 1);
    options.startSecond = int(mask % 86400);
    options.pilot = bytes.left(20);
    IgcResult result;
    const QByteArray igc = igcFileContent(picked, options, result);
    if (!result.ok) {
        FUZZ_CHECK(igc.isEmpty() && !result.message.isEmpty());
        return 0;
    }
    int kept = 0;
    for (int r = 1; r <= picked.rowCount(); ++r)
        kept += !picked.dropped(r);
    FUZZ_CHECK(result.fixes + result.outOfRange + result.noPosition + result.outOfLine + result.repeated == kept);
    FUZZ_CHECK(igc.endsWith("\r\n"));
    int fixes = 0;
    int lastSecond = -1;
    qsizetype start = 0;
    while (start < igc.size()) {
        const qsizetype end = igc.indexOf("\r\n", start);
        FUZZ_CHECK(end >= 0);
        const QByteArrayView line = QByteArrayView(igc).sliced(start, end - start);
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
        if (line.startsWith('B')) {
            FUZZ_CHECK(wellFormedFix(line));
            ++fixes;
            // Each time after the one before, or a little past midnight after a time late in the day.
            const int second = ((line[1] - '0') * 10 + (line[2] - '0')) * 3600
                + ((line[3] - '0') * 10 + (line[4] - '0')) * 60 + (line[5] - '0') * 10 + (line[6] - '0');
            FUZZ_CHECK(lastSecond < 0 || second > lastSecond || second + 86400 - lastSecond <= 15 * 60);
            lastSecond = second;
        }
        start = end + 2;
    }
    FUZZ_CHECK(fixes == result.fixes);
    return 0;
}
