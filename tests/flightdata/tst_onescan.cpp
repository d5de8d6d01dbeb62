// A flight file is read in one scan: the header check and the data part together. What the user
// is told must come in the order of two passes; the sign of a line's first number must be what
// Val reads there; the end marker's letter must be noted in the cut, whatever the blocks.
#include "reader.h"
#include "readertestutil.h"

#include "linereader.h"

#include <QBuffer>
#include <QTest>

using velmora::FlightData;
using velmora::ReadOutcome;
using velmora::readFlightFile;

namespace {

// Statuses and messages in one list, in the order they came.
struct LogObserver final : velmora::ReadObserver {
    QByteArrayList log;
    void status(const QByteArray &text) override { log.append("status: " + text); }
    void message(const QByteArray &text) override { log.append("message: " + text); }
};

QByteArray dataLines(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "  " + QByteArray::number(i) + ".25|" + QByteArray::number(i % 7) + "|-3e2\r\n";
    return bytes;
}

}  // namespace

class TestOneScan : public QObject {
    Q_OBJECT
private slots:
    void toldInOrder_data();
    void toldInOrder();
    void firstNumberDecidesARow_data();
    void firstNumberDecidesARow();
    void barLineOfValueZero_data();
    void barLineOfValueZero();
    void lettersNotedAcrossBlocks();

private:
    QTemporaryDir m_dir;
};

void TestOneScan::toldInOrder_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("log");
    QTest::addColumn<int>("linesRead");
    QTest::addColumn<int>("rowCount");
    QByteArray names21;
    for (int i = 1; i <= 21; ++i)
        names21 += "c" + QByteArray::number(i) + '|';
    const QByteArray checking = "status: Checking for headers...";
    const QByteArray yikes = "message: Yikes! Found a not matching header line! Aborting the process.";
    const QByteArrayList reading{checking, "status: Now reading data...", "status: Reading Line N\xB0 0"};
    const QByteArray tooMany = "message: More than 20 rows detected. Skipping anything bejond 20. Sorry.";

    // The header check fails only at the end: nothing of the data part may show.
    QTest::newRow("more than 20 names, then a mismatch")
        << names21 + "\n" + dataLines(260) + "0|x\n"
        << QByteArrayList{checking, yikes, "message: first: " + names21, "message: this one: 0|x"} << 262 << 0;
    QTest::newRow("mismatch behind the end marker")
        << "t|a|\n" + dataLines(2) + "end\n0|x\n"
        << QByteArrayList{checking, yikes, "message: first: t|a|", "message: this one: 0|x"} << 5 << 0;
    QTest::newRow("more than 20 names")
        << names21 + "\n" + dataLines(260)
        << reading + QByteArrayList{"status: Line N\xB0 1", tooMany, "status: Line N\xB0 251",
                                    "status: Finished reading 261 lines", "status: Parsing the data",
                                    "status: Parsing data line N\xB0 260", "status: Ready to compress (20rows)"}
        << 261 << 260;
    // The line counter stops at the end marker; lines behind it are checked, not counted.
    QTest::newRow("end marker")
        << "t|a|\n" + dataLines(600) + "end\n" + dataLines(300)
        << reading + QByteArrayList{"status: Line N\xB0 1", "status: Line N\xB0 251", "status: Line N\xB0 501",
                                    "status: Finished reading 602 lines", "status: Parsing the data",
                                    "status: Parsing data line N\xB0 500", "status: Parsing data line N\xB0 600",
                                    "status: Ready to compress (2rows)"}
        << 602 << 600;
    QTest::newRow("lines before the header")
        << "recorded by the sim\r\n0.5 no bar\r\nt|a|\r\n" + dataLines(3)
        << reading + QByteArrayList{"status: Line N\xB0 3", "status: Finished reading 6 lines",
                                    "status: Parsing the data", "status: Parsing data line N\xB0 3",
                                    "status: Ready to compress (2rows)"}
        << 6 << 3;
    // Without a header line the first line gives the names.
    QTest::newRow("no header line")
        << dataLines(5)
        << reading + QByteArrayList{"status: Line N\xB0 1", "status: Finished reading 5 lines",
                                    "status: Parsing the data", "status: Parsing data line N\xB0 4",
                                    "status: Ready to compress (3rows)"}
        << 5 << 4;
}

void TestOneScan::toldInOrder()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, log);
    QFETCH(int, linesRead);
    QFETCH(int, rowCount);
    const QString path = writeFile(m_dir, QStringLiteral("flight.txt"), bytes);
    for (int ratio : {1, 10}) {
        FlightData data;
        LogObserver observer;
        const velmora::ReadResult result = readFlightFile(path, data, observer, ratio);
        QCOMPARE(observer.log, log);
        QCOMPARE(result.linesRead, linesRead);
        QCOMPARE(data.rowCount(), rowCount);
    }
}

void TestOneScan::firstNumberDecidesARow_data()
{
    // A line without a bar is never a header; it is a row when Val reads more than 0 from it.
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<bool>("row");
    QTest::newRow("integer") << QByteArray("5") << true;
    QTest::newRow("negative") << QByteArray("-5") << false;
    QTest::newRow("zero") << QByteArray("000.000") << false;
    QTest::newRow("minus zero") << QByteArray("-0") << false;
    QTest::newRow("plus, small") << QByteArray("+0.0001") << true;
    QTest::newRow("tab and no-break space before") << QByteArray("\t\xA0 7") << true;
    QTest::newRow("point first") << QByteArray(".5") << true;
    QTest::newRow("minus point") << QByteArray("-.5") << false;
    QTest::newRow("point alone") << QByteArray(".") << false;
    QTest::newRow("two points") << QByteArray("0.0.5") << false;
    QTest::newRow("exponent") << QByteArray("1e5") << true;
    QTest::newRow("exponent too small for a double") << QByteArray("5e-400") << false;
    QTest::newRow("exponent too large for a double") << QByteArray("5E400") << true;
    QTest::newRow("negative, too small") << QByteArray("-1e-400") << false;
    QTest::newRow("400 zeros behind the point") << "0." + QByteArray(400, '0') + "1" << false;
    QTest::newRow("300 zeros behind the point") << "0." + QByteArray(300, '0') + "1" << true;
    QTest::newRow("50 integer digits") << QByteArray(50, '9') << true;
    QTest::newRow("hexadecimal") << QByteArray("&H10") << true;
    QTest::newRow("hexadecimal -1") << QByteArray("&HFFFFFFFF") << false;
    QTest::newRow("letter first") << QByteArray("x5") << false;
}

void TestOneScan::firstNumberDecidesARow()
{
    QFETCH(QByteArray, first);
    QFETCH(bool, row);
    // The line under test is row 2 when it is one: kept at ratio 1, dropped at ratio 100.
    const QString path = writeFile(m_dir, QStringLiteral("first.txt"), "t|a|\n1|1\n" + first + "\n3|3\n");
    for (int ratio : {1, 100}) {
        FlightData data;
        RecordingObserver observer;
        const velmora::ReadResult result = readFlightFile(path, data, observer, ratio);
        QCOMPARE(int(result.outcome), int(ReadOutcome::Ready));
        QCOMPARE(data.rowCount(), row ? 3 : 2);
        QCOMPARE(data.rawLine(data.rowCount()), QByteArray("3|3"));
    }
}

void TestOneScan::barLineOfValueZero_data()
{
    // A line with a bar that Val reads as 0 must repeat the header line.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("mismatch");
    QTest::newRow("number") << QByteArray("0.5|5") << false;
    QTest::newRow("negative number") << QByteArray("-2|5") << false;
    QTest::newRow("zero") << QByteArray("0|5") << true;
    QTest::newRow("too small for a double") << QByteArray("5e-400|5") << true;
    QTest::newRow("hexadecimal, read on across the bar") << QByteArray("&H0|5") << false;
    QTest::newRow("octal zero") << QByteArray("&O9|9") << true;
    QTest::newRow("the header again, upper case") << QByteArray("T|A|") << false;
}

void TestOneScan::barLineOfValueZero()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, mismatch);
    const QString path = writeFile(m_dir, QStringLiteral("zero.txt"), "t|a|\n1|1\n" + line + "\n3|3\n");
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    QCOMPARE(result.outcome == ReadOutcome::HeaderMismatch, mismatch);
    QCOMPARE(observer.messages.isEmpty(), !mismatch);
}

void TestOneScan::lettersNotedAcrossBlocks()
{
    // Line ends and letters at every place of the 64- and 16-byte steps of the scan, and of the
    // blocks: the cut that notes the letter must give the plain cut's lines.
    QList<QByteArray> texts{QByteArray(), "a\r\nb", "\r\n\r", "x\r", "a\n\rb", QByteArray("e\0\r\n", 4)};
    for (int length = 0; length <= 140; ++length) {
        for (const char *end : {"\r", "\n", "\r\n"}) {
            for (int e = -1; e <= length; e += (length > 10 ? 7 : 1)) {
                QByteArray text(length, '5');
                if (e >= 0)
                    text.insert(e, e % 2 ? 'E' : 'e');
                texts.append(QByteArray(3, ' ') + text + end + "7|e" + end);
            }
        }
    }
    for (QByteArray &bytes : texts) {
        for (qint64 block : {qint64(1), qint64(5), qint64(64), velmora::LineReader::kDefaultBlockSize}) {
            QBuffer plain(&bytes), noting(&bytes);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            QVERIFY(noting.open(QIODevice::ReadOnly));
            velmora::LineReader want(plain, 7);
            velmora::LineReader got(noting, block);
            QByteArrayView wantLine, gotLine;
            bool sawE = false;
            while (want.next(wantLine)) {
                QVERIFY(!got.atEnd());
                QVERIFY(got.next(gotLine, sawE));
                QCOMPARE(gotLine.toByteArray(), wantLine.toByteArray());
                QCOMPARE(got.lineOffset(), want.lineOffset());
                QCOMPARE(sawE, wantLine.contains('e') || wantLine.contains('E'));
            }
            QVERIFY(got.atEnd());
            QVERIFY(!got.next(gotLine, sawE));
        }
    }
}

QTEST_GUILESS_MAIN(TestOneScan)
#include "tst_onescan.moc"
