// The read with its fields converted on worker threads gives the store, the ranges, the
// statuses and the messages of the read on one thread, to the bit, whatever form the numbers
// take and wherever the blocks of lines are cut.
#include "parallelparse.h"
#include "readertestutil.h"

#include <QTest>

#include <cstring>

using namespace velmora;

namespace {

// Records as RecordingObserver does and keeps the given columns as the channels.
struct ChoosingObserver final : ReadObserver {
    RecordingObserver record;
    QList<int> columns;
    void status(const QByteArray &text) override { record.status(text); }
    void message(const QByteArray &text) override { record.message(text); }
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &) override { return columns; }
};

struct Read {
    ReadResult result;
    FlightData data;
    ValueRanges ranges;
    ChoosingObserver observer;
};

void readWith(int threads, const QString &path, int ratio, bool withRanges, const QList<int> &columns, Read &out)
{
    setConversionThreads(threads);
    out.observer.columns = columns;
    out.result = withRanges ? readFlightFile(path, out.data, out.observer, ratio, out.ranges)
                            : readFlightFile(path, out.data, out.observer, ratio);
    setConversionThreads(-1);
}

bool sameBits(const double *a, const double *b, int n)
{
    return std::memcmp(a, b, sizeof(double) * std::size_t(n)) == 0;
}

// Fields in every form Val reads, and some it reads as 0, padded as the simulator pads them
// or not at all; `seed` picks them.
QByteArray mixedFields(quint32 &seed, int fields, bool infinite)
{
    static const char *const forms[] = {
        "  -13082.67003", "   7476.57120", "0", "-0", "  0.000", "-0.000", "   00012.500", ".5", "-.25", "+7",
        "1e5", "-2.5E-3", "1D3", "&H1F", "&O17", "&HFFFF", "   12 34", "5x", "--2", ".5.5", "abc", "", "   ",
        "\t8", "1e400", "-1e400", "1e-400", "0.00000000000000000000000000000000000001",
        "12345678901234567890.5", "0.99999999999999999999", "1.9999999999999999999", "  1.000   ", "5-.000",
    };
    constexpr quint32 kForms = sizeof forms / sizeof forms[0];
    QByteArray line;
    for (int f = 0; f < fields; ++f) {
        seed = seed * 1664525u + 1013904223u;
        const quint32 pick = seed >> 8;
        if (pick % 3 != 0) {
            // Mostly numbers of the simulator's own shape, right-aligned in 14 characters.
            const double v = (double(pick % 2000001) - 1000000.0) / double(1 + (pick >> 4) % 1000);
            line += QByteArray::number(v, 'f', int(pick % 6)).rightJustified(14, ' ');
        } else {
            const char *form = forms[(pick >> 2) % kForms];
            line += infinite || std::strstr(form, "e400") == nullptr ? form : "-0";
        }
        line += '|';
    }
    return line;
}

// A flight of `rows` rows: the first field counts up (so every line is a row), the header line
// comes again now and then, a few lines read as 0 or below and are no rows. Every channel
// reaches new extremes in rows that a ratio of 2, 10 or 25 drops, so each such row counts.
QByteArray bigFlight(int rows, const QByteArray &lineEnd, bool withHeader, quint32 seed)
{
    QByteArray header;
    for (int c = 0; c < 24; ++c)
        header += c == 3 ? QByteArray("   __lat,__deg|")
            : c == 4     ? QByteArray("   __lon,__deg|")
                         : QByteArray("   name,") + QByteArray::number(c).rightJustified(5, '_') + '|';
    QByteArray file = withHeader ? header + lineEnd : QByteArray();
    if (!withHeader)
        file += "1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23" + lineEnd;
    for (int r = 1; r <= rows; ++r) {
        if (withHeader && r % 997 == 0)
            file += header + lineEnd;
        if (r % 331 == 0)
            file += "  -1.000|2|3|" + lineEnd;  // below 0: no row
        if (r % 503 == 0)
            file += "note: no number" + lineEnd;
        QByteArray line = QByteArray::number(r * 0.05, 'f', 5).rightJustified(14, ' ') + '|';
        if (r % 10 == 3) {
            const int c = (r / 10) % 22;
            for (int f = 1; f < c; ++f)
                line += "1|";
            const QByteArray extreme = QByteArray::number(1e6 + r, 'f', 3);
            line += extreme.rightJustified(14, ' ') + "|" + ('-' + extreme).rightJustified(14, ' ') + '|';
        } else {
            line += mixedFields(seed, 1 + int(seed % 24), false);
        }
        file += line + lineEnd;
    }
    return file + "end" + lineEnd + "behind the end marker" + lineEnd;
}

}  // namespace

class TestParallelParse : public QObject {
    Q_OBJECT
private slots:
    void sameAsOneThread_data();
    void sameAsOneThread();
};

void TestParallelParse::sameAsOneThread_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<bool>("withRanges");
    QTest::addColumn<QList<int>>("columns");  // empty: the first 20

    const QByteArray header = "  a,x| b,y| c,z|\r\n";
    const QList<int> first20;
    QTest::newRow("small, every row") << header + "1|-0|&H10|\r\n2|1e400|-.5|\r\n3|  7.25 |abc|\r\nend\r\n" << 1
                                      << false << first20;
    QTest::newRow("small, ranges") << header + "1|-0|&H10|\r\n2|1e400|-.5|\r\n3|  7.25 |abc|\r\n4|-9|0|\r\nend\r\n"
                                   << 2 << true << first20;
    QTest::newRow("no end marker, last line without line end") << header + "1|2|3|\n2|-0.5|4" << 1 << false << first20;
    QTest::newRow("header mismatch") << header + "1|2|3|\n q| r| s|\n2|3|4|\nend\n" << 1 << false << first20;
    QTest::newRow("no rows") << header + "end\n" << 1 << false << first20;
    // Files of several blocks of the line reader (1 MiB each): lines cut at a block's end,
    // CR LF split between two blocks, rows of few and of many fields.
    const QByteArray crlf = bigFlight(12000, "\r\n", true, 7);
    QTest::newRow("many blocks, CR LF, every row") << crlf << 1 << false << first20;
    QTest::newRow("many blocks, CR LF, ranges 1:10") << crlf << 10 << true << first20;
    QTest::newRow("many blocks, LF, ranges 1:2") << bigFlight(9000, "\n", true, 11) << 2 << true << first20;
    QTest::newRow("many blocks, CR, every row") << bigFlight(9000, "\r", true, 13) << 1 << false << first20;
    QTest::newRow("many blocks, no header line") << bigFlight(9000, "\n", false, 17) << 1 << false << first20;
    QTest::newRow("many blocks, no header line, ranges 1:25") << bigFlight(9000, "\n", false, 19) << 25 << true
                                                              << first20;
    // Chosen columns, with and without column 1, the position columns among them: rows whose
    // latitude or longitude field holds no number are told in order.
    const QList<int> chosen{0, 3, 4, 7, 9, 15, 23};
    const QList<int> withoutFirst{1, 3, 4, 22};
    QTest::newRow("chosen columns, every row") << crlf << 1 << false << chosen;
    QTest::newRow("chosen columns, ranges 1:10") << crlf << 10 << true << chosen;
    QTest::newRow("without column 1, every row") << crlf << 1 << false << withoutFirst;
    QTest::newRow("without column 1, ranges 1:2") << crlf << 2 << true << withoutFirst;
}

void TestParallelParse::sameAsOneThread()
{
    QFETCH(QByteArray, file);
    QFETCH(int, ratio);
    QFETCH(bool, withRanges);
    QFETCH(QList<int>, columns);

    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("flight.txt"), file);
    QVERIFY(!path.isEmpty());
    Read one;
    readWith(0, path, ratio, withRanges, columns, one);

    for (int threads : {1, 3, kMaxConversionThreads}) {
        Read many;
        readWith(threads, path, ratio, withRanges, columns, many);
        QCOMPARE(many.result.outcome, one.result.outcome);
        QCOMPARE(many.result.charsRead, one.result.charsRead);
        QCOMPARE(many.result.linesRead, one.result.linesRead);
        QCOMPARE(many.result.summary, one.result.summary);
        QCOMPARE(many.observer.record.statuses, one.observer.record.statuses);
        QCOMPARE(many.observer.record.messages, one.observer.record.messages);
        QCOMPARE(many.data.channelNames, one.data.channelNames);
        QCOMPARE(many.data.positionGaps, one.data.positionGaps);
        QCOMPARE(many.data.rowCount(), one.data.rowCount());
        for (int r = 1; r <= one.data.rowCount(); ++r) {
            if (!sameBits(many.data.values(r) + 1, one.data.values(r) + 1, one.data.slotsPerRow() - 1))
                QFAIL(qPrintable(QStringLiteral("row %1 differs with %2 threads").arg(r).arg(threads)));
            QCOMPARE(many.data.dropped(r), one.data.dropped(r));
        }
        if (one.data.rowCount() > 0)
            QCOMPARE(many.data.rawLine(one.data.rowCount()), one.data.rawLine(one.data.rowCount()));
        QCOMPARE(many.ranges.min.size(), one.ranges.min.size());
        QVERIFY(sameBits(many.ranges.min.data(), one.ranges.min.data(), int(one.ranges.min.size())));
        QVERIFY(sameBits(many.ranges.max.data(), one.ranges.max.data(), int(one.ranges.max.size())));
    }
}

QTEST_GUILESS_MAIN(TestParallelParse)
#include "tst_parallelparse.moc"
