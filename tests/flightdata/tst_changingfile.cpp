// The flight file changes while it is read (the simulator starts a new recording into it): the
// read ends as a clean read of what was there or as an unreadable file with a message (a file
// cut short before all of it was read), never as a crash or as half a line taken for a row, and
// a row's raw line read again later is never a part of some other text.
#include "reader.h"
#include "readertestutil.h"

#include <QFile>
#include <QTest>

using velmora::FlightData;
using velmora::ReadOutcome;
using velmora::readFlightFile;

using Rows = QList<QList<double>>;

namespace {

// What happens to the file when the reader tells the user `when`: cut to `keep` bytes (-1:
// removed).
struct ChangingObserver final : velmora::ReadObserver {
    QString path;
    QByteArray when;
    qint64 keep = 0;
    QByteArrayList statuses;
    QByteArrayList messages;
    bool changed = false;
    void status(const QByteArray &text) override
    {
        statuses.append(text);
        if (changed || text != when)
            return;
        changed = keep < 0 ? QFile::remove(path) : QFile::resize(path, keep);
    }
    void message(const QByteArray &text) override { messages.append(text); }
};

Rows rows(const FlightData &data)
{
    Rows out;
    for (int r = 1; r <= data.rowCount(); ++r) {
        QList<double> row;
        for (int c = 1; c <= data.channelCount(); ++c)
            row.append(data.value(r, c));
        out.append(row);
    }
    return out;
}

const QByteArray kBeforeTheRead = "Checking for headers...";
const QByteArray kAfterTheScan = "Now reading data...";

}  // namespace

class TestChangingFile : public QObject {
    Q_OBJECT
private slots:
    void changedWhileRead_data();
    void changedWhileRead();

private:
    QTemporaryDir m_dir;
};

void TestChangingFile::changedWhileRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("when");
    QTest::addColumn<qint64>("keep");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<Rows>("expectedRows");
    QTest::addColumn<QByteArrayList>("rawLines");  // every row's raw line, read afterwards
    QTest::addColumn<QByteArray>("message");

    const QByteArray flight = "t|a|\r\n1|10\r\n2|20\r\n3|30\r\n";
    // Lines that are no rows, more than a read block of them: the last row's line has left the
    // reader's buffer by the end of the data part.
    QByteArray passedOver;
    while (passedOver.size() < (qint64(3) << 20) / 2)
        passedOver += "-5|5\r\n";
    const QByteArray noHeader = "1|2\r\n3|4\r\n5|6\r\n";
    const QByteArray gone = "Sorry, could not read the file: No such file or directory";

    const QByteArray cut = "Sorry, could not read the file: it was cut short while it was read";
    const Rows before{{7, 7}};  // the earlier read's model, left as it was
    QTest::newRow("cut before the read, inside a line")
        << flight << kBeforeTheRead << qint64(flight.indexOf("0\r\n3")) << 1 << int(ReadOutcome::Unreadable)
        << before << QByteArrayList{} << cut;
    QTest::newRow("emptied before the read")
        << flight << kBeforeTheRead << qint64(0) << 1 << int(ReadOutcome::Unreadable) << before << QByteArrayList{}
        << cut;
    QTest::newRow("cut before the read, at a line end")
        << flight << kBeforeTheRead << qint64(flight.indexOf("3|30")) << 10 << int(ReadOutcome::Unreadable) << before
        << QByteArrayList{} << cut;
    // The open file stays readable, its name is gone: the raw lines cannot be read again.
    QTest::newRow("removed before the read")
        << flight << kBeforeTheRead << qint64(-1) << 1 << int(ReadOutcome::Ready) << Rows{{1, 10}, {2, 20}, {3, 30}}
        << QByteArrayList{"", "", ""} << QByteArray();
    // The last row is parsed from the line as it was read, not from the file as it is now.
    QTest::newRow("emptied after the scan, last row dropped by the ratio")
        << "t|a|\r\n1|10\r\n2|20\r\n" + passedOver + "end\r\n" << kAfterTheScan << qint64(0) << 10
        << int(ReadOutcome::Ready) << Rows{{0, 0}, {2, 20}} << QByteArrayList{"", ""} << QByteArray();
    QTest::newRow("cut after the scan, inside a row")
        << flight << kAfterTheScan << qint64(flight.indexOf("20\r\n")) << 1 << int(ReadOutcome::Ready)
        << Rows{{1, 10}, {2, 20}, {3, 30}} << QByteArrayList{"1|10", "", ""} << QByteArray();
    // Without a header line the names come from a second read of the file.
    QTest::newRow("no header line, cut between the reads")
        << noHeader << kAfterTheScan << qint64(noHeader.indexOf("\r\n5")) << 1 << int(ReadOutcome::Unreadable)
        << before << QByteArrayList{} << cut;
    // Up to the end marker the second read is whole; what follows it is not read again.
    const QByteArray noHeaderEnd = "1|2\r\n3|4\r\nend\r\n5|6\r\n7|8\r\n";
    QTest::newRow("no header line, cut behind the end marker between the reads")
        << noHeaderEnd << kAfterTheScan << qint64(noHeaderEnd.indexOf("7|8")) << 1 << int(ReadOutcome::Ready)
        << Rows{{3, 4}} << QByteArrayList{"3|4"} << QByteArray();
    QTest::newRow("no header line, removed between the reads")
        << noHeader << kAfterTheScan << qint64(-1) << 1 << int(ReadOutcome::Unreadable) << Rows{{7, 7}}
        << QByteArrayList{} << gone;
}

void TestChangingFile::changedWhileRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, when);
    QFETCH(qint64, keep);
    QFETCH(int, ratio);
    QFETCH(int, outcome);
    QFETCH(Rows, expectedRows);
    QFETCH(QByteArrayList, rawLines);
    QFETCH(QByteArray, message);

    ChangingObserver observer;
    observer.path = writeFile(m_dir, QStringLiteral("changing.txt"), bytes);
    QVERIFY(!observer.path.isEmpty());
    observer.when = when;
    observer.keep = keep;
    // A model from an earlier read, which a failed read must leave as it was.
    FlightData data;
    data.channelNames = QList<QByteArray>{"x", "y", QByteArray()};
    data.values(data.appendRow("7|7"))[1] = 7;
    data.values(1)[2] = 7;

    const velmora::ReadResult result = readFlightFile(observer.path, data, observer, ratio);
    QVERIFY(observer.changed);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(observer.messages, message.isEmpty() ? QByteArrayList{} : QByteArrayList{message});
    if (result.outcome == ReadOutcome::Unreadable) {
        QCOMPARE(rows(data), expectedRows);
        return;
    }
    QCOMPARE(observer.statuses.last(),
             outcome == int(ReadOutcome::Ready) ? QByteArray("Ready to compress (2rows)") : "No headers found!");
    // At a ratio, only the rows it keeps (and the last) carry values.
    Rows got = rows(data);
    for (int r = 1; r < data.rowCount(); ++r)
        if (r % ratio != 0)
            got[r - 1] = QList<double>(data.channelCount(), 0.0);
    QCOMPARE(got, expectedRows);
    QByteArrayList raw;
    for (int r = 1; r <= data.rowCount(); ++r)
        raw.append(data.rawLine(r));
    QCOMPARE(raw, rawLines);
}

QTEST_GUILESS_MAIN(TestChangingFile)
#include "tst_changingfile.moc"
