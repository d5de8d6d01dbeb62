// Following a data file that the simulator still writes: rows that come at 20 Hz, lines
// written in pieces, the end line, and the files that stop it (cut, replaced, another header).
#include "downsample.h"
#include "follower.h"
#include "readertestutil.h"

#include <QTest>
#include <QTimer>

#include <cstdio>

using velmora::FlightData;
using velmora::FlightFollower;
using State = velmora::FlightFollower::State;

namespace {

const QByteArray kHeader = "Time|__lat,__deg|Alt|\r\n";

QByteArray row(int r)
{
    return QByteArray::number(r) + ".5|47." + QByteArray::number(r) + "|" + QByteArray::number(1000 + r) + "|\r\n";
}

void append(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(f.write(bytes), bytes.size());
}

FlightData readFile(const QString &path)
{
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = velmora::readFlightFile(path, data, observer);
    if (result.outcome != velmora::ReadOutcome::Ready)
        qWarning("not read: %d", int(result.outcome));
    return data;
}

}  // namespace

class TestFollower : public QObject {
    Q_OBJECT
private slots:
    void rowsAt20HzWithinASecond();
    void linesWrittenInPieces();
    void repeatedHeaderPassedOverEndLineEnds();
    void stops_data();
    void stops();
    void pollsAreBounded();
    void tailKeepsRatioMarks();
};

void TestFollower::rowsAt20HzWithinASecond()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "flight.txt", kHeader + row(1) + row(2));
    FlightData data = readFile(path);
    QCOMPARE(data.rowCount(), 2);
    FlightFollower follower(data);

    // A writer at 20 Hz, a poll every 250 ms as the window does.
    int written = 2;
    QTimer writer;
    writer.setInterval(50);
    QObject::connect(&writer, &QTimer::timeout, [&] { append(path, row(++written)); });
    QTimer poller;
    poller.setInterval(250);
    int polls = 0;
    bool allThere = true;
    QObject::connect(&poller, &QTimer::timeout, [&] {
        const FlightFollower::Step step = follower.poll();
        ++polls;
        // Every row written before this poll is here now, a quarter of a second after it at most.
        allThere = allThere && step.state == State::Following && data.rowCount() == written;
    });
    writer.start();
    poller.start();
    QTRY_VERIFY_WITH_TIMEOUT(written >= 42, 10000);
    writer.stop();
    poller.stop();
    QVERIFY(polls >= 4);
    QVERIFY(allThere);
    follower.poll();
    QCOMPARE(data.rowCount(), written);
    for (int r = 1; r <= written; ++r) {
        QCOMPARE(data.value(r, 1), r + 0.5);
        QCOMPARE(data.value(r, 3), 1000.0 + r);
        QVERIFY(!data.dropped(r));
    }
    QCOMPARE(data.rawLine(written), row(written).chopped(2));
}

void TestFollower::linesWrittenInPieces()
{
    QTemporaryDir dir;
    // The read found the last line half written: "3.5|47" without its end.
    const QString path = writeFile(dir, "flight.txt", kHeader + row(1) + row(2) + "3.5|47");
    FlightData data = readFile(path);
    QCOMPARE(data.rowCount(), 3);
    QCOMPARE(data.value(3, 2), 47.0);
    FlightFollower follower(data);
    QCOMPARE(follower.poll().newRows, 0);

    // The rest of it, and the next line up to a CR whose LF comes later.
    append(path, QByteArray(".3|1003|\r\n4.5|47.4|10"));
    FlightFollower::Step step = follower.poll();
    QCOMPARE(step.newRows, 0);
    QCOMPARE(step.firstNewRow, 3);
    QCOMPARE(data.value(3, 2), 47.3);
    QCOMPARE(data.value(3, 3), 1003.0);
    QCOMPARE(data.rawLine(3), QByteArray("3.5|47.3|1003|"));
    append(path, "04|\r");
    step = follower.poll();
    QCOMPARE(step.newRows, 1);
    QCOMPARE(data.value(4, 3), 1004.0);
    append(path, "\n" + row(5));
    step = follower.poll();
    QCOMPARE(step.newRows, 1);  // the LF closed line 4, it made no empty line
    QCOMPARE(data.rowCount(), 5);
    QCOMPARE(step.state, State::Following);
}

void TestFollower::repeatedHeaderPassedOverEndLineEnds()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "flight.txt", kHeader + row(1));
    FlightData data = readFile(path);
    FlightFollower follower(data);
    append(path, row(2) + "time|__LAT,__deg|alt|\r\n" + row(3) + "\r\n-5|1|1|\r\n" + row(4) + "end\r\n" + row(5));
    const FlightFollower::Step step = follower.poll();
    QCOMPARE(step.state, State::Ended);
    QCOMPARE(step.reason, QByteArray("the end line was written"));
    QCOMPARE(data.rowCount(), 4);  // nothing behind the end line
    QCOMPARE(follower.poll().newRows, 0);  // stays stopped
}

void TestFollower::stops_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("state");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("cut short") << "shrink" << int(State::Cut) << QByteArray("the file was cut short");
    QTest::newRow("written anew, longer") << "rewrite" << int(State::Cut) << QByteArray("the file was written anew");
    QTest::newRow("header replaced in place") << "header" << int(State::HeaderChanged)
                                              << QByteArray("its header line was replaced");
    QTest::newRow("another header line written") << "second header" << int(State::HeaderChanged)
                                                 << QByteArray("a header line that differs from the first one was written");
    QTest::newRow("another file put in its place") << "replace" << int(State::Replaced)
                                                   << QByteArray("another file was put in its place");
    QTest::newRow("removed") << "remove" << int(State::Unreadable) << QByteArray("the file is gone");
}

void TestFollower::stops()
{
    QFETCH(QString, change);
    QFETCH(int, state);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const QString path = writeFile(dir, "flight.txt", kHeader + row(1) + row(2) + row(3));
    FlightData data = readFile(path);
    FlightFollower follower(data);
    append(path, row(4));
    QCOMPARE(follower.poll().newRows, 1);

    if (change == "shrink") {
        QVERIFY(QFile::resize(path, (kHeader + row(1)).size()));
    } else if (change == "rewrite") {
        writeFile(dir, "flight.txt", kHeader + "9|9|9|\r\n" + row(7) + row(8) + row(9) + row(10));
    } else if (change == "header") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.write("Tick|") == 5);  // "Time|" becomes "Tick|"
    } else if (change == "second header") {
        append(path, "Time|Lon|Alt|\r\n" + row(5));
    } else if (change == "replace") {
        const QString other = writeFile(dir, "other.txt", kHeader + row(1) + row(2) + row(3) + row(4) + row(5));
        QVERIFY(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
    } else {
        QVERIFY(QFile::remove(path));
    }
    const FlightFollower::Step step = follower.poll();
    QCOMPARE(int(step.state), state);
    QCOMPARE(step.reason, reason);
    QCOMPARE(data.rowCount(), 4);  // the rows read so far stay, no row of the other content
    QCOMPARE(data.value(4, 1), 4.5);
    QCOMPARE(int(follower.state()), state);
}

void TestFollower::pollsAreBounded()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "flight.txt", kHeader + row(1));
    FlightData data = readFile(path);
    FlightFollower follower(data);
    QByteArray many;
    for (int r = 2; r <= 2001; ++r)
        many += row(r);
    append(path, many);
    // 4 KiB a poll: the rows come over several polls, each one whole.
    int polls = 0;
    while (data.rowCount() < 2001 && polls < 1000) {
        const FlightFollower::Step step = follower.poll(4096);
        QVERIFY(step.newRows > 0);
        QVERIFY(step.newChars <= 4096);
        ++polls;
    }
    QCOMPARE(data.rowCount(), 2001);
    QVERIFY(polls > 5);
    QCOMPARE(data.value(2001, 3), 3001.0);

    // A line that never ends is no line: following stops rather than holding it all.
    append(path, QByteArray(FlightFollower::kMaxLine + 10, '7'));
    const FlightFollower::Step step = follower.poll(4096);
    QCOMPARE(step.state, State::Unreadable);
    QVERIFY(step.reason.startsWith("a line is longer than "));
}

void TestFollower::tailKeepsRatioMarks()
{
    // Rows added behind a reduced flight get the marks a reduction of all of them gives.
    QTemporaryDir dir;
    QByteArray text = kHeader;
    for (int r = 1; r <= 23; ++r)
        text += row(r);
    const QString path = writeFile(dir, "flight.txt", text);
    FlightData grown = readFile(path);
    velmora::downsample(grown, 10);  // keeps 10, 20 and the last row, 23
    FlightFollower follower(grown);
    QByteArray more;
    for (int r = 24; r <= 31; ++r)
        more += row(r);
    append(path, more);
    const FlightFollower::Step step = follower.poll();
    velmora::downsampleFrom(grown, 10, step.firstNewRow - 1);
    FlightData whole = readFile(path);
    velmora::downsample(whole, 10);
    QCOMPARE(grown.rowCount(), 31);
    for (int r = 1; r <= 31; ++r)
        QVERIFY2(grown.dropped(r) == whole.dropped(r), QByteArray::number(r).constData());
    QVERIFY(grown.dropped(23));
    QVERIFY(!grown.dropped(30) && !grown.dropped(31));
}

QTEST_MAIN(TestFollower)
#include "tst_follower.moc"
