// The reader: kinds of line, header check, channel names, data lines, statuses and messages.
#include "reader.h"
#include "readertestutil.h"

#include "downsample.h"
#include "linereader.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

using velmora::FlightData;
using velmora::ReadOutcome;
using velmora::readFlightFile;

using Rows = QList<QList<double>>;

namespace {

// Compared byte for byte with the message the reader sends. In a mismatch it comes first, followed
// by one message with the first header line and one with the line that differs.
const QByteArray kMismatch = "Yikes! Found a not matching header line! Aborting the process.";
// The spelling is part of the expected bytes: correcting a word here without changing the reader
// makes the test of 21 names fail.
const QByteArray kTooMany = "More than 20 rows detected. Skipping anything bejond 20. Sorry.";

// Stops at channelCount(), so the extra empty entry that channelNames holds behind the names stays
// out of the comparison.
QByteArrayList names(const FlightData &data)
{
    QByteArrayList out;
    for (int c = 0; c < data.channelCount(); ++c)
        out.append(data.channelNames[c]);
    return out;
}

// Rows and channels count from 1, as slot 0 of a row is no channel. Rows marked as dropped are not
// left out, so this fits a model that has not been downsampled.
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

// Gives a line whose fields tell their own position: numbered("c", 3) is "c1|c2|c3|" and
// numbered("", 3) is "1|2|3|". Used as header and data line together, a field that lands in the
// wrong channel shows up as a wrong number. The line always ends with a bar when count is above 0.
QByteArray numbered(const char *prefix, int count)
{
    QByteArray line;
    for (int i = 1; i <= count; ++i)
        line += prefix + QByteArray::number(i) + '|';
    return line;
}

}  // namespace

// Runs the reader on small files written for each case and compares the model, the result and what
// the observer recorded. Qt Test calls a slot once for each row of the slot with the same name and
// "_data"; the rows share m_dir, while models and observers are local to each call.
class TestReader : public QObject {
    Q_OBJECT
private slots:
    void read_data();
    void read();
    void statusesInOrder();
    void periodicStatuses();
    void summary_data();
    void summary();
    void charsReadCountsLinesWithoutEnds();
    void failureLeavesModelUnchanged_data();
    void failureLeavesModelUnchanged();
    void rawLinesExactlyAsRead();
    void crlfAcrossReadBlocks();
    void badInputGivesDefinedState_data();
    void badInputGivesDefinedState();
    void readForARatioParsesTheKeptRows_data();
    void readForARatioParsesTheKeptRows();

private:
    // Lives as long as the test object and is removed with it. Cases that use the same file name
    // write over each other's file, so a path is good only within the call that wrote it.
    QTemporaryDir m_dir;
};

void TestReader::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArrayList>("expectedNames");
    QTest::addColumn<Rows>("expectedRows");
    QTest::addColumn<QByteArrayList>("expectedMessages");
    // Counts lines up to and including the end line, or up to the line that aborts the read. The
    // first row below has five lines in its file and expects 4.
    QTest::addColumn<int>("linesRead");
    QTest::addColumn<bool>("timeChannel");

    const int ready = int(ReadOutcome::Ready);
    const int none = int(ReadOutcome::NoHeaders);
    const int mismatch = int(ReadOutcome::HeaderMismatch);

    QTest::newRow("header, data, end") << QByteArray("time|alt|\n1|100\n2.5|200\nend\n9|9\n") << ready
                                       << QByteArrayList{"time", "alt"} << Rows{{1, 100}, {2.5, 200}}
                                       << QByteArrayList{} << 4 << true;
    QTest::newRow("TIME in capitals is a time channel")
        << QByteArray("TOTL TIME|alt|\n1|2\n") << ready << QByteArrayList{"TOTL TIME", "alt"} << Rows{{1, 2}}
        << QByteArrayList{} << 2 << true;
    // The header line is compared without regard to case, so "T|A|" passes as a repeat. Both
    // repeats count as lines read (5) but give no row.
    QTest::newRow("repeated header, also in other case, is no data")
        << QByteArray("t|a|\n1|2\nt|a|\nT|A|\n3|4\n") << ready << QByteArrayList{"t", "a"} << Rows{{1, 2}, {3, 4}}
        << QByteArrayList{} << 5 << false;
    // A first value of 0 does not make a data line: with its bars the line is taken for another
    // header line, and it differs from the first. The names and rows expected are those of a model
    // that was never filled.
    QTest::newRow("data line led by zero aborts")
        << QByteArray("t|a|\n1|2\n   0.00000|5\n") << mismatch << QByteArrayList{} << Rows{}
        << QByteArrayList{kMismatch, "first: t|a|", "this one:    0.00000|5"} << 3 << false;
    // The end line stops the reading of data but not the header check, so a different header line
    // behind it still fails the whole read.
    QTest::newRow("other header line aborts, also after the end line")
        << QByteArray("t|a|\n1|2\nend\nt|b|\n") << mismatch << QByteArrayList{} << Rows{}
        << QByteArrayList{kMismatch, "first: t|a|", "this one: t|b|"} << 4 << false;
    QTest::newRow("end inside a word ends the data")
        << QByteArray("t|a|\n1|2\nLegend\n3|4\n") << ready << QByteArrayList{"t", "a"} << Rows{{1, 2}}
        << QByteArrayList{} << 3 << false;
    QTest::newRow("END in capitals ends the data")
        << QByteArray("t|a|\n1|2\n--END--\n3|4\n") << ready << QByteArrayList{"t", "a"} << Rows{{1, 2}}
        << QByteArrayList{} << 3 << false;
    // The word is looked for in the header line too: the names are kept, but the data is over
    // before it begins and only one line counts.
    QTest::newRow("header with end reads no data")
        << QByteArray("Legend|x|\n1|2\n") << ready << QByteArrayList{"Legend", "x"} << Rows{} << QByteArrayList{}
        << 1 << false;
    // Only "a" comes before the empty field. One name is too few for Ready, yet the data line is
    // still parsed for that one channel.
    QTest::newRow("empty field ends the names")
        << QByteArray("a||b\n1|2|3\n") << none << QByteArrayList{"a"} << Rows{{1}} << QByteArrayList{} << 2 << false;
    // Field 21 is cut from the names and from the data line alike, and the message comes once, for
    // the header.
    QTest::newRow("21 names keep 20")
        << numbered("c", 21) + "\n" + numbered("", 21) + "\n" << ready
        << QByteArrayList{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10",
                          "c11", "c12", "c13", "c14", "c15", "c16", "c17", "c18", "c19", "c20"}
        << Rows{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}}
        << QByteArrayList{kTooMany} << 2 << false;
    // The bar behind name 20 opens a 21st field, but an empty one, which must not count as a name
    // too many.
    QTest::newRow("20 names and a trailing bar: no message")
        << numbered("c", 20) + "\n" << ready
        << QByteArrayList{"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10",
                          "c11", "c12", "c13", "c14", "c15", "c16", "c17", "c18", "c19", "c20"}
        << Rows{} << QByteArrayList{} << 1 << false;
    QTest::newRow("no bar anywhere: first line is the header")
        << QByteArray("hello\n1\n2\n") << none << QByteArrayList{"hello"} << Rows{{1}, {2}} << QByteArrayList{} << 3
        << false;
    // "5|6|7" starts with a number above 0 and so looks like data. As no line looks like a header,
    // the first one is used as such and is then missing from the rows.
    QTest::newRow("no header candidate: first line is the header")
        << QByteArray("5|6|7\n1|2|3\n") << ready << QByteArrayList{"5", "6", "7"} << Rows{{1, 2, 3}}
        << QByteArrayList{} << 2 << false;
    // A first value below 0 makes neither a data line nor a header line, so it does not abort as a
    // leading 0 does. Lines passed over still count: 4.
    QTest::newRow("negative first value and empty line are passed over")
        << QByteArray("t|a|\n-1|2\n\n3|4\n") << ready << QByteArrayList{"t", "a"} << Rows{{3, 4}}
        << QByteArrayList{} << 4 << false;
    // A file without a byte still counts as one line, while a line end at the very end of a file
    // adds none.
    QTest::newRow("empty file") << QByteArray() << none << QByteArrayList{} << Rows{} << QByteArrayList{} << 1
                                << false;
    QTest::newRow("only a header") << QByteArray("t|a|") << ready << QByteArrayList{"t", "a"} << Rows{}
                                   << QByteArrayList{} << 1 << false;
    QTest::newRow("missing fields give 0")
        << QByteArray("t|a|b|\n1|2\n") << ready << QByteArrayList{"t", "a", "b"} << Rows{{1, 2, 0}}
        << QByteArrayList{} << 2 << false;
    QTest::newRow("lines before the header are skipped")
        << QByteArray("Recorded flight\nt|a|\n1|2\n") << ready << QByteArrayList{"t", "a"} << Rows{{1, 2}}
        << QByteArrayList{} << 3 << false;
    // The blank behind the last bar of the header is a field that is not empty, so it becomes a
    // third name, " ". The data line has nothing behind its last bar, which gives that channel 0.
    QTest::newRow("blanks kept in names, ignored around numbers")
        << QByteArray("  t |  a | \n   1.5 |  -2e1 |\n") << ready << QByteArrayList{"  t ", "  a ", " "}
        << Rows{{1.5, -20, 0}} << QByteArrayList{} << 2 << false;
    QTest::newRow("mixed line ends")
        << QByteArray("t|a|\r1|2\n3|4\r\n5|6") << ready << QByteArrayList{"t", "a"} << Rows{{1, 2}, {3, 4}, {5, 6}}
        << QByteArrayList{} << 4 << false;
    // LF CR is two line ends, not one: the lines are the header, an empty one, "1|2" and another
    // empty one, which makes 4.
    QTest::newRow("lf cr gives an empty line")
        << QByteArray("t|a|\n\r1|2\n\r") << ready << QByteArrayList{"t", "a"} << Rows{{1, 2}} << QByteArrayList{} << 4
        << false;
    // The length 13 is needed because the bytes hold nul: without it the array would end before
    // the first byte. The line of two nul bytes has no bar and is passed over; the field with a
    // nul byte reads as 0.
    QTest::newRow("binary names and nul bytes")
        << QByteArray("\x00\x01\x02|\xff\xfe\n\x00\x00\n7|\x00", 13) << ready
        << QByteArrayList{QByteArray("\x00\x01\x02", 3), "\xff\xfe"} << Rows{{7, 0}} << QByteArrayList{} << 3 << false;
}

// Starts each row with a fresh model, so names or rows found after a failed read could only come
// from that read.
void TestReader::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(QByteArrayList, expectedNames);
    QFETCH(Rows, expectedRows);
    QFETCH(QByteArrayList, expectedMessages);
    QFETCH(int, linesRead);
    QFETCH(bool, timeChannel);

    const QString path = writeFile(m_dir, QStringLiteral("read.txt"), bytes);
    QVERIFY(!path.isEmpty());
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    QCOMPARE(int(result.outcome), outcome);
    QCOMPARE(observer.messages, expectedMessages);
    QCOMPARE(result.linesRead, linesRead);
    QCOMPARE(names(data), expectedNames);
    QCOMPARE(rows(data), expectedRows);
    QCOMPARE(data.timeChannelPresent, timeChannel);
    // The extra empty entry behind the names, and slot 0 stays 0; a row holds no slot beyond
    // the channels.
    QVERIFY(data.channelNames.last().isEmpty());
    // A mismatch leaves the fresh model as it was built, so its slot count says nothing about the
    // channels in the file.
    if (outcome != int(ReadOutcome::HeaderMismatch))
        QCOMPARE(data.slotsPerRow(), data.channelCount() + 1);
    for (int r = 1; r <= data.rowCount(); ++r) {
        QVERIFY(!data.dropped(r));
        QCOMPARE(data.value(r, 0), 0.0);
    }
    if (outcome == int(ReadOutcome::HeaderMismatch))
        QVERIFY(result.summary.isEmpty());
}

// Compares the whole list, so an added, missing or reordered status fails. The byte \xB0 is the
// degree sign in Latin-1, not UTF-8, and the blank behind it also ends the hex escape.
void TestReader::statusesInOrder()
{
    const QString path = writeFile(m_dir, QStringLiteral("small.txt"), "t|a|\n1|2\n2|3\nend\n");
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    QCOMPARE(int(result.outcome), int(ReadOutcome::Ready));
    // The line numbers include the header line and the end line, hence 4 lines read, while the
    // parsing counts data rows only, hence 2.
    const QByteArrayList expected{"Checking for headers...", "Now reading data...", "Reading Line N\xB0 0",
                                  "Line N\xB0 1", "Finished reading 4 lines", "Parsing the data",
                                  "Parsing data line N\xB0 2", "Ready to compress (2rows)"};
    QCOMPARE(observer.statuses, expected);

    // An empty file still goes through the reading statuses, and its last status names the missing
    // headers in place of the row count.
    const QString empty = writeFile(m_dir, QStringLiteral("empty.txt"), QByteArray());
    RecordingObserver second;
    readFlightFile(empty, data, second);
    QCOMPARE(second.statuses.last(), QByteArray("No headers found!"));
    QVERIFY(second.statuses.contains("Finished reading 1 lines"));
}

// With 600 data lines behind the header the file has 601 lines, enough for two periodic statuses
// of the reading.
void TestReader::periodicStatuses()
{
    QByteArray bytes = "t|a|\n";
    for (int i = 1; i <= 600; ++i)
        bytes += QByteArray::number(i) + "|1\n";
    const QString path = writeFile(m_dir, QStringLiteral("periodic.txt"), bytes);
    FlightData data;
    RecordingObserver observer;
    readFlightFile(path, data, observer);
    // The line counter includes the header line; the 250th line after it is line 251.
    QVERIFY(observer.statuses.contains("Line N\xB0 251"));
    QVERIFY(observer.statuses.contains("Line N\xB0 501"));
    QVERIFY(!observer.statuses.contains("Line N\xB0 250"));
    // The parsing counts rows without the header, so its numbers are round where those of the
    // reading are one higher. Row 600 is reported as the last one.
    QVERIFY(observer.statuses.contains("Parsing data line N\xB0 500"));
    QVERIFY(observer.statuses.contains("Parsing data line N\xB0 600"));
    QVERIFY(!observer.statuses.contains("Parsing data line N\xB0 499"));
    QVERIFY(observer.statuses.contains("Finished reading 601 lines"));
}

// The kBytes are the characters divided by 1024, and the points are rows times channels plus 1:
// 2000000 / 1024 = 1953.1 gives 1'953, and 12 * 3 + 1 gives 37.
void TestReader::summary_data()
{
    QTest::addColumn<qint64>("chars");
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("2000000 chars, 12 rows of 3") << qint64(2000000) << 12 << 3
                                                 << QByteArray("Processed: 1'953 kBytes [ = 37 points]");
    // The mark for the thousands stays even when there are no thousands, so 0 is written as '0,
    // and with no rows the points are still 1.
    QTest::newRow("empty") << qint64(0) << 0 << 0 << QByteArray("Processed: '0 kBytes [ = 1 points]");
    QTest::newRow("1.5 k rounds to even") << qint64(1536) << 1 << 2 << QByteArray("Processed: '2 kBytes [ = 3 points]");
    // 99835177 / 1024 = 97495.3 gives 97'495. The points, 311000 * 20 + 1 = 6220001, are written
    // with an exponent, unlike the small counts above.
    QTest::newRow("100 MB, 311000 rows of 20") << qint64(99835177) << 311000 << 20
                                               << QByteArray("Processed: 97'495 kBytes [ = 6.2200010e+06 points]");
}

void TestReader::summary()
{
    QFETCH(qint64, chars);
    QFETCH(int, rowCount);
    QFETCH(int, channels);
    QFETCH(QByteArray, expected);
    QCOMPARE(velmora::processedSummary(chars, rowCount, channels), expected);
}

void TestReader::charsReadCountsLinesWithoutEnds()
{
    // Every line of the file counts, also those behind the end line.
    const QString path = writeFile(m_dir, QStringLiteral("chars.txt"), "t|a|\r\n1|2\r\nend\r\nxyz");
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    QCOMPARE(result.charsRead, qint64(4 + 3 + 3 + 3));
    // 13 characters are far below 1 kByte and give 0; the one row of two channels gives 1 * 2 + 1
    // = 3 points.
    QCOMPARE(result.summary, QByteArray("Processed: '0 kBytes [ = 3 points]"));
}

void TestReader::failureLeavesModelUnchanged_data()
{
    // Qt Test stores a bare string literal as a QString, which fits this column. The columns of
    // bytes need QByteArray around their literals, or the types do not match.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // written unless null
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QByteArray>("messageStart");
    // The line that differs comes behind a good data line, so the read fails only after it has met
    // a row it could have stored.
    QTest::newRow("header mismatch") << "mismatch.txt" << QByteArray("a|b|\n1|2\nc|d|\n") << int(ReadOutcome::HeaderMismatch)
                                     << kMismatch;
    QTest::newRow("missing file") << "no-such-file.txt" << QByteArray() << int(ReadOutcome::Unreadable)
                                  << QByteArray("Sorry, could not read the file: ");
    QTest::newRow("a folder") << "folder" << QByteArray() << int(ReadOutcome::Unreadable)
                              << QByteArray("Sorry, could not read the file: ");
}

// Fills a model with a good file, then reads a bad one into the same model: the names, values and
// raw lines of the first must all survive.
void TestReader::failureLeavesModelUnchanged()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(QByteArray, messageStart);

    const QString good = writeFile(m_dir, QStringLiteral("good.txt"), "time|alt|\n1|100\n2|200\n");
    FlightData data;
    RecordingObserver first;
    QCOMPARE(int(readFlightFile(good, data, first).outcome), int(ReadOutcome::Ready));

    // For the missing file this path is used as it is and nothing is written; the other cases
    // create a folder or a file under that name.
    QString path = m_dir.filePath(name);
    if (name == QLatin1String("folder"))
        QVERIFY(QDir(m_dir.path()).mkpath(name));
    else if (!bytes.isNull())
        path = writeFile(m_dir, name, bytes);
    // A second observer, so that its first message belongs to the failing read.
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    QCOMPARE(int(result.outcome), outcome);
    QVERIFY(!observer.messages.isEmpty());
    QVERIFY2(observer.messages.first().startsWith(messageStart), observer.messages.first().constData());
    // The parentheses around the list are needed: the preprocessor does not see braces as a group
    // and would split the macro's arguments at the comma.
    QCOMPARE(names(data), (QByteArrayList{"time", "alt"}));
    QCOMPARE(rows(data), (Rows{{1, 100}, {2, 200}}));
    QCOMPARE(data.rawLine(2), QByteArray("2|200"));
}

// The three lines end in CR, in LF and at the end of the file. Padding, a trailing bar, fields
// that are no numbers and fields beyond the two channels must come back unchanged, without the
// line end. The empty line in between gives no row.
void TestReader::rawLinesExactlyAsRead()
{
    const QByteArray lines[] = {"   1.00000|  -3.5|", "2|x|y|z", "3"};
    const QString path = writeFile(m_dir, QStringLiteral("raw.txt"),
                                   "  t|  a|\r\n" + lines[0] + "\r" + lines[1] + "\n\n" + lines[2]);
    FlightData data;
    RecordingObserver observer;
    readFlightFile(path, data, observer);
    QCOMPARE(data.rowCount(), 3);
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(data.rawLine(r), lines[r - 1]);
}

void TestReader::crlfAcrossReadBlocks()
{
    // The CR of the second line is the last byte of the first block, its LF the first of the next.
    const qint64 block = velmora::LineReader::kDefaultBlockSize;
    const QByteArray header = "t|a|\r\n";
    QByteArray second = "1|2";
    // Pads so that header and second line together fill block - 1 bytes, which puts the CR at
    // index block - 1. The blanks follow the 2 in the same field and do not change its value.
    second += QByteArray(block - 1 - header.size() - second.size(), ' ');
    const QByteArray bytes = header + second + "\r\n2|3\r\nend\r\n";
    // Checks the layout itself: if the CR and LF moved off the border, the rest would pass without
    // testing the split.
    QCOMPARE(bytes.at(block - 1), '\r');
    QCOMPARE(bytes.at(block), '\n');
    const QString path = writeFile(m_dir, QStringLiteral("split.txt"), bytes);
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    QCOMPARE(result.linesRead, 4);  // no empty line between the CR and the LF
    QCOMPARE(rows(data), (Rows{{1, 2}, {2, 3}}));
    // The padding belongs to the raw line, the CR does not.
    QCOMPARE(data.rawLine(1), second);
    QCOMPARE(data.rawLine(2), QByteArray("2|3"));
}

void TestReader::badInputGivesDefinedState_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("outcome");  // -1: any defined outcome
    QTest::addColumn<Rows>("expectedRows");

    // The 7 stands behind 100 MB of blanks in the same field and must still be found.
    QTest::newRow("a data line of 100 MB")
        << QByteArray("t|a|\n1|") + QByteArray(100 << 20, ' ') + "7\n" << int(ReadOutcome::Ready) << Rows{{1, 7}};
    // The long field is the second name, and two names are enough for Ready even with no data.
    QTest::newRow("a header line of 100 MB without a line end")
        << QByteArray("t|") + QByteArray(100 << 20, 'x') << int(ReadOutcome::Ready) << Rows{};
    QTest::newRow("5000 fields")
        << numbered("c", 5000) + "\n" + numbered("", 5000) + "\n" << int(ReadOutcome::Ready)
        << Rows{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}};
    QByteArray noise(1 << 20, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (char &c : noise)
        c = char(random.bounded(256));
    // With -1 the rows are not compared; the empty list only fills the column.
    QTest::newRow("random bytes") << noise << -1 << Rows{};
    // Without a bar or a line end this is one line used as the header, which cannot give the two
    // names that Ready needs.
    QTest::newRow("nul bytes only") << QByteArray(4096, '\0') << int(ReadOutcome::NoHeaders) << Rows{};
}

void TestReader::badInputGivesDefinedState()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, outcome);
    QFETCH(Rows, expectedRows);
    const QString path = writeFile(m_dir, QStringLiteral("bad.txt"), bytes);
    bytes.clear();  // the big rows need not stay in memory twice
    FlightData data;
    RecordingObserver observer;
    const velmora::ReadResult result = readFlightFile(path, data, observer);
    // These two checks also hold for the random bytes: a file that can be opened is never reported
    // as unreadable, and the channels stay within the limit.
    QVERIFY(result.outcome != ReadOutcome::Unreadable);
    QVERIFY(data.channelCount() <= FlightData::kMaxChannels);
    if (outcome >= 0) {
        QCOMPARE(int(result.outcome), outcome);
        QCOMPARE(rows(data), expectedRows);
    }
}

// The test adds one more row to rowCount, so the files hold 28, 28, 31, 4 and 2 rows. The last two
// have fewer rows than the ratio.
void TestReader::readForARatioParsesTheKeptRows_data()
{
    QTest::addColumn<int>("ratio");
    QTest::addColumn<int>("rowCount");
    QTest::newRow("2 of 27") << 2 << 27;
    QTest::newRow("10 of 27") << 10 << 27;
    QTest::newRow("10 of 30") << 10 << 30;
    QTest::newRow("25 of 3") << 25 << 3;
    QTest::newRow("100 of 1") << 100 << 1;
}

// Reads one file twice, once in full and once for the ratio, and downsamples both. Reading for a
// ratio may skip work, but the outcome after downsampling must be the same.
void TestReader::readForARatioParsesTheKeptRows()
{
    QFETCH(int, ratio);
    QFETCH(int, rowCount);
    QByteArray bytes = "t|a|b|\r\n";
    // Row 3 becomes "3| 7.5 |-3", so each row has its own values and a row taken for another is
    // noticed.
    for (int i = 1; i <= rowCount; ++i)
        bytes += QByteArray::number(i) + "| " + QByteArray::number(i * 2.5) + " |-" + QByteArray::number(i) + "\r\n";
    bytes += "&H10|7|8\r\nend\r\n";  // a first field that Val reads on across the bars
    const QString path = writeFile(m_dir, QStringLiteral("ratio.txt"), bytes);
    FlightData full, kept;
    RecordingObserver fullObserver, keptObserver;
    const velmora::ReadResult a = readFlightFile(path, full, fullObserver);
    const velmora::ReadResult b = readFlightFile(path, kept, keptObserver, ratio);
    // Statuses and summary are compared before the downsampling: a read for a ratio reports as if
    // it had parsed each row.
    QCOMPARE(keptObserver.statuses, fullObserver.statuses);
    QCOMPARE(b.summary, a.summary);
    // Rows that the ratio will drop keep their place and number, the row with &H10 included.
    QCOMPARE(kept.rowCount(), rowCount + 1);
    velmora::downsample(full, ratio);
    velmora::downsample(kept, ratio);
    for (int r = 1; r <= full.rowCount(); ++r) {
        QCOMPARE(kept.dropped(r), full.dropped(r));
        // Only rows that stay are compared, slot 0 included. The values of a dropped row may
        // differ, as the read for a ratio need not have parsed them.
        if (!full.dropped(r))
            for (int s = 0; s < full.slotsPerRow(); ++s)
                QCOMPARE(kept.value(r, s), full.value(r, s));
    }
    QCOMPARE(full.value(rowCount + 1, 1), 16.0);  // field 1 alone, not the whole line's 0x1078
}

QTEST_GUILESS_MAIN(TestReader)
#include "tst_reader.moc"
