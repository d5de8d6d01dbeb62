// The IGC writer: B records to the byte, H records, the time rules, skipped rows and refusals.
#include "igcwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using velmora::FlightData;
using velmora::IgcOptions;
using velmora::IgcResult;

using Rows = QList<QList<double>>;

namespace {

// Builds a flight in memory from names and rows. The values go in from index 1 on, so index 0 is
// not set here. The entries of gaps count the rows from 1, as the blank position case shows.
FlightData flight(const QByteArrayList &names, const Rows &rows, const std::vector<int> &gaps = {})
{
    FlightData data;
    data.channelNames.clear();
    for (const QByteArray &n : names)
        data.channelNames.append(n);
    // An empty name closes the list, which is therefore one longer than names.
    data.channelNames.append(QByteArray());
    for (const QList<double> &row : rows) {
        const int r = data.appendRow("1|");
        for (int c = 0; c < row.size(); ++c)
            data.values(r)[c + 1] = row[c];
    }
    data.positionGaps = gaps;
    return data;
}

// The fixed date shows up as 010626 in the header; startSecond matters only for flights without a
// zulu channel.
IgcOptions options(int startSecond = 0)
{
    IgcOptions o;
    o.date = QDate(2026, 6, 1);
    o.startSecond = startSecond;
    o.pilot = "Jane Doe";
    return o;
}

// Picks out the B records without their line ends; header records begin with A or H and drop out.
QByteArrayList fixes(const QByteArray &file)
{
    QByteArrayList out;
    for (const QByteArray &line : file.split('\n'))
        if (line.startsWith('B'))
            out.append(line.chopped(1));  // the CR
    return out;
}

// Gives the layout of most rows below: zulu time in hours, latitude and longitude in degrees,
// indicated altitude and altitude above sea level in feet.
const QByteArrayList kZuluNames = {"_zulu,_time", "__lat,__deg", "__lon,__deg", "__alt,__ind", "__alt,ftmsl"};

}  // namespace

// Content is mostly checked in memory through igcFileContent(); refusals() and savesAtomically()
// go through saveIgcFile(), because they are about what is left on disk.
class TestIgcWriter : public QObject {
    Q_OBJECT
private slots:
    void fixRecords_data();
    void fixRecords();
    void elapsedTime();
    void headerRecords();
    void refusals_data();
    void refusals();
    void datesFromTheFile_data();
    void datesFromTheFile();
    void savesAtomically();
    void parsesDates_data();
    void parsesDates();
};

void TestIgcWriter::fixRecords_data()
{
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<std::vector<int>>("gaps");
    QTest::addColumn<QByteArrayList>("records");
    QTest::addColumn<QList<int>>("skipped");  // out of range, no position, repeated

    // 10.5 h is 10:30:00, 47.5 degrees is 47 degrees 30.000 minutes, 11.25 is 011 degrees 15.000;
    // 1000 ft is 304.8 m and gives 00305, 1100 ft is 335.28 m and gives 00335.
    QTest::newRow("north east, feet to metres")
        << Rows{{10.5, 47.5, 11.25, 1000, 1100}} << std::vector<int>{}
        << QByteArrayList{"B1030004730000N01115000EA0030500335"} << QList<int>{0, 0, 0};
    // The sign moves into the letter: 0.8688 degrees is 52.128 minutes, hence 3352128S.
    QTest::newRow("south west")
        << Rows{{12.0, -33.8688, -70.25, 0, 50}} << std::vector<int>{}
        << QByteArrayList{"B1200003352128S07015000WA0000000015"} << QList<int>{0, 0, 0};
    // 0.000001 degrees is 0.00006 minutes and rounds to nothing, so the letter has to follow the
    // rounded value; otherwise a zero would be marked south or west.
    QTest::newRow("negative zero and a tiny negative are north and east")
        << Rows{{1.0, -0.0, -0.0, 0, 0}, {1.001, -0.000001, -0.000001, 0, 0}} << std::vector<int>{}
        << QByteArrayList{"B0100000000000N00000000EA0000000000", "B0100030000000N00000000EA0000000000"}
        << QList<int>{0, 0, 0};
    // 0.9999999 degrees is 59.999994 minutes, which rounds to 60.000. That has to carry into the
    // degrees, as 60 minutes is no valid field.
    QTest::newRow("minutes rounding up to the next degree")
        << Rows{{1.0, 47.9999999, 179.99999999, 0, 0}} << std::vector<int>{}
        << QByteArrayList{"B0100004800000N18000000EA0000000000"} << QList<int>{0, 0, 0};
    // 90 and 180 degrees belong to the valid range.
    QTest::newRow("the limits themselves")
        << Rows{{1.0, 90, -180, 0, 0}} << std::vector<int>{} << QByteArrayList{"B0100009000000N18000000WA0000000000"}
        << QList<int>{0, 0, 0};
    // Both fields stay five characters wide: -100 ft is -30 m and gives -0030, while 400000 ft is
    // 121920 m and is held at 99999. A wider number would shift the rest of the record.
    QTest::newRow("altitudes below zero and beyond five digits")
        << Rows{{1.0, 1, 1, -100, 400000}} << std::vector<int>{}
        << QByteArrayList{"B0100000100000N00100000EA-003099999"} << QList<int>{0, 0, 0};
    // The second row is half a second later, still 10:00:00, and counts as repeated.
    QTest::newRow("rows of one second: the first")
        << Rows{{10.0, 1, 1, 0, 0}, {10.0 + 0.5 / 3600, 2, 2, 0, 0}, {10.0 + 1.0 / 3600, 3, 3, 0, 0}}
        << std::vector<int>{}
        << QByteArrayList{"B1000000100000N00100000EA0000000000", "B1000010300000N00300000EA0000000000"}
        << QList<int>{0, 0, 1};
    // 9.99 h is 09:59:24, only 36 seconds back. That is no new day, so the row is dropped and
    // counted as repeated.
    QTest::newRow("time falling back a little: skipped")
        << Rows{{10.0, 1, 1, 0, 0}, {9.99, 2, 2, 0, 0}, {10.01, 3, 3, 0, 0}} << std::vector<int>{}
        << QByteArrayList{"B1000000100000N00100000EA0000000000", "B1000360300000N00300000EA0000000000"}
        << QList<int>{0, 0, 1};
    // Going from 23:59:58 to 00:00:01 is a step back of nearly a day, which is taken as midnight;
    // none of the rows is lost.
    QTest::newRow("midnight")
        << Rows{{23.9995, 1, 1, 0, 0}, {0.0005, 2, 2, 0, 0}, {0.001, 3, 3, 0, 0}} << std::vector<int>{}
        << QByteArrayList{"B2359580100000N00100000EA0000000000", "B0000010200000N00200000EA0000000000",
                          "B0000030300000N00300000EA0000000000"}
        << QList<int>{0, 0, 0};
    // One row each for latitude, longitude, hour and a value that is no number; only 1.3 h,
    // 01:18:00, remains.
    QTest::newRow("out of range: skipped and counted")
        << Rows{{1.0, 90.0001, 1, 0, 0}, {1.1, 1, -180.5, 0, 0}, {25.0, 1, 1, 0, 0}, {1.2, qQNaN(), 1, 0, 0},
                {1.3, 1, 1, 0, 0}}
        << std::vector<int>{} << QByteArrayList{"B0118000100000N00100000EA0000000000"} << QList<int>{4, 0, 0};
    // The 0, 0 of the first row is inside the range, so only the gap list tells that its position
    // was blank. The row at 1.1 h, 01:06:00, stays.
    QTest::newRow("blank position fields: skipped and counted")
        << Rows{{1.0, 0, 0, 0, 0}, {1.1, 1, 1, 0, 0}} << std::vector<int>{1}
        << QByteArrayList{"B0106000100000N00100000EA0000000000"} << QList<int>{0, 1, 0};
}

void TestIgcWriter::fixRecords()
{
    QFETCH(Rows, rows);
    QFETCH(std::vector<int>, gaps);
    QFETCH(QByteArrayList, records);
    QFETCH(QList<int>, skipped);
    IgcResult result;
    const QByteArray file = velmora::igcFileContent(flight(kZuluNames, rows, gaps), options(), result);
    QVERIFY2(result.ok, result.message.constData());
    QCOMPARE(fixes(file), records);
    QCOMPARE(result.fixes, records.size());
    // The outer parentheses keep the macro from splitting the braces at their commas.
    QCOMPARE((QList<int>{result.outOfRange, result.noPosition, result.repeated}), skipped);
    // Every line ends with CR LF, the last one too.
    QVERIFY(file.endsWith("\r\n"));
    // Equal counts mean that no LF stands without its CR.
    QCOMPARE(file.count('\n'), file.count("\r\n"));
    // Rows out of range or without a position cause a warning; repeated ones are normal and don't.
    QCOMPARE(result.warning().isEmpty(), skipped[0] + skipped[1] == 0);
}

void TestIgcWriter::elapsedTime()
{
    // No zulu channel: the start second plus the seconds since the first kept row; the most
    // elapsed-like time channel wins over the others.
    const QByteArrayList names = {"timer,_time", "_totl,_time", "Lat", "Lon", "local,_time"};
    // Only the second column runs on; with "timer" or "local" every row would fall in one second.
    // From 86000, 23:53:20, the offsets 0, 1.5, 2.2 and 85899.9 are cut to whole seconds, and the
    // last gives 171899, which is 23:44:59 on the next day.
    const Rows rows = {{0, 500.0, 1, 1, 5}, {0, 501.5, 1, 1, 5}, {0, 502.2, 1, 1, 5}, {0, 86399.9, 1, 1, 5}};
    IgcResult result;
    const QByteArray file = velmora::igcFileContent(flight(names, rows), options(86000), result);
    QVERIFY2(result.ok, result.message.constData());
    QCOMPARE(fixes(file), (QByteArrayList{"B2353200100000N00100000EA0000000000", "B2353210100000N00100000EA0000000000",
                                          "B2353220100000N00100000EA0000000000", "B2344590100000N00100000EA0000000000"}));
}

void TestIgcWriter::headerRecords()
{
    IgcOptions o = options();
    // Written as it is, the line break would start a line with "B" that readers take for a fix; CR
    // and LF each become a question mark.
    o.pilot = "Jane\r\nBX Doe";
    o.gliderType = "ASG 29";
    o.gliderId = "D-KXYZ";
    IgcResult result;
    const QByteArray file = velmora::igcFileContent(flight(kZuluNames, {{1, 1, 1, 0, 0}}), o, result);
    QVERIFY(result.ok);
    // Cuts before the first B record; the +2 keeps the CR LF of the last header line. A pilot name
    // that broke its line would end the head early and fail the comparison.
    const QByteArray head = file.left(file.indexOf("\r\nB") + 2);
    QCOMPARE(head, QByteArray("AXVPSIM\r\n"
                              "HFDTEDATE:010626,01\r\n"
                              "HFPLTPILOTINCHARGE:Jane??BX Doe\r\n"
                              "HFGTYGLIDERTYPE:ASG 29\r\n"
                              "HFGIDGLIDERID:D-KXYZ\r\n"
                              "HFDTMGPSDATUM:WGS84\r\n"
                              "HFRFWFIRMWAREVERSION:" VELMORA_VERSION "\r\n"
                              "HFRHWHARDWAREVERSION:none\r\n"
                              "HFFTYFRTYPE:Velmora Plotter " VELMORA_VERSION ",flight simulator data file\r\n"
                              "HFGPSRECEIVER:flight simulator\r\n"
                              "HFPRSPRESSALTSENSOR:flight simulator indicated altitude\r\n"));
}

void TestIgcWriter::refusals_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no latitude") << QByteArrayList{"_zulu,_time", "__lon,__deg"} << Rows{{1, 1}}
                                 << QByteArray("the chosen channels have no latitude channel");
    // Both missing channels are named in one message.
    QTest::newRow("nothing but a time")
        << QByteArrayList{"_zulu,_time", "x"} << Rows{{1, 1}}
        << QByteArray("the chosen channels have no latitude, no longitude channel");
    QTest::newRow("no time") << QByteArrayList{"__lat,__deg", "__lon,__deg", "__alt,ftmsl"} << Rows{{1, 1, 1}}
                             << QByteArray("no time (zulu or elapsed seconds) channel");
    // The unit is read from the channel name. Radians are refused and not converted, since as
    // degrees they would give a wrong place within the valid range.
    QTest::newRow("latitude in radians")
        << QByteArrayList{"_zulu,_time", "__lat,__rad", "__lon,__deg"} << Rows{{1, 1, 1}}
        << QByteArray("The latitude channel \"__lat,__rad\" is not in degrees");
    QTest::newRow("longitude in another unit")
        << QByteArrayList{"_zulu,_time", "__lat,__deg", "__lon,_grad"} << Rows{{1, 1, 1}}
        << QByteArray("The longitude channel \"__lon,_grad\" is not in degrees");
    // The name contains "lat" but is not taken for a latitude, so the message is that of a missing
    // channel and not of a wrong unit.
    QTest::newRow("a hemisphere flag is no latitude")
        << QByteArrayList{"_zulu,_time", "__lat,south", "__lon,__deg"} << Rows{{1, 1, 1}}
        << QByteArray("have no latitude channel");
    QTest::newRow("no rows") << kZuluNames << Rows{} << QByteArray("the flight has no rows");
    // Latitude 95 drops the only row. A file of header lines alone is not written.
    QTest::newRow("no row in range") << kZuluNames << Rows{{1, 95, 1, 0, 0}}
                                     << QByteArray("no row has a valid position and time");
}

void TestIgcWriter::refusals()
{
    QFETCH(QByteArrayList, names);
    QFETCH(Rows, rows);
    QFETCH(QByteArray, message);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.igc"));
    // Goes through the saving function, so that the absence of a file can be checked along with
    // the message.
    const IgcResult result = velmora::saveIgcFile(path, flight(names, rows), options());
    QVERIFY(!result.ok);
    QVERIFY2(result.message.contains(message), result.message.constData());
    QVERIFY(result.message.contains("Nothing was written"));
    QVERIFY(!QFile::exists(path));
}

void TestIgcWriter::datesFromTheFile_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QDateTime>("modified");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("startSecond");

    const QByteArrayList elapsed = {"_totl,_time", "Lat", "Lon"};
    // The flight lasts 3700 - 100 = 3600 seconds, so it began one hour before 12:00.
    QTest::newRow("elapsed: ends at the modification time")
        << elapsed << Rows{{100, 1, 1}, {3700, 1, 1}} << QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC)
        << QDate(2026, 6, 1) << 11 * 3600;
    // One hour before 00:30 is 23:30 on the day before, so the date moves back as well.
    QTest::newRow("elapsed: started the day before")
        << elapsed << Rows{{0, 1, 1}, {3600, 1, 1}} << QDateTime(QDate(2026, 6, 1), QTime(0, 30), Qt::UTC)
        << QDate(2026, 5, 31) << 23 * 3600 + 1800;
    // With zulu the rows carry the time of day, so only the date is looked for and the start
    // second is 0.
    QTest::newRow("zulu: the modification date")
        << kZuluNames << Rows{{10, 1, 1, 0, 0}, {11, 1, 1, 0, 0}}
        << QDateTime(QDate(2026, 6, 1), QTime(11, 5), Qt::UTC) << QDate(2026, 6, 1) << 0;
    // The modification date belongs to the last row, after midnight; the result has to be the date
    // of the first row.
    QTest::newRow("zulu: across midnight")
        << kZuluNames << Rows{{23.5, 1, 1, 0, 0}, {0.5, 1, 1, 0, 0}}
        << QDateTime(QDate(2026, 6, 2), QTime(0, 40), Qt::UTC) << QDate(2026, 6, 1) << 0;
    // The last row, 23:54, is later in the day than the modification time 00:02, so it can only
    // belong to the day before.
    QTest::newRow("zulu: written just after midnight")
        << kZuluNames << Rows{{22.0, 1, 1, 0, 0}, {23.9, 1, 1, 0, 0}}
        << QDateTime(QDate(2026, 6, 2), QTime(0, 2), Qt::UTC) << QDate(2026, 6, 1) << 0;
}

void TestIgcWriter::datesFromTheFile()
{
    QFETCH(QByteArrayList, names);
    QFETCH(Rows, rows);
    QFETCH(QDateTime, modified);
    QFETCH(QDate, date);
    QFETCH(int, startSecond);
    QDate gotDate;
    // Starts at a value that no case expects, so a 0 must really have been set.
    int gotStart = -1;
    velmora::igcTimesFromFile(flight(names, rows), modified, gotDate, gotStart);
    QCOMPARE(gotDate, date);
    QCOMPARE(gotStart, startSecond);
}

// The steps build on each other: the same path first holds "old", survives a refused export, is
// replaced by a good one, and then serves as the flight's own source file.
void TestIgcWriter::savesAtomically()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.igc"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    // A refused export leaves the old file as it was.
    QVERIFY(!velmora::saveIgcFile(path, flight(kZuluNames, {{1, 99, 1, 0, 0}}), options()).ok);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old"));
    old.close();
    // The same call with a valid latitude replaces the existing file.
    const IgcResult saved = velmora::saveIgcFile(path, flight(kZuluNames, {{1, 9, 1, 0, 0}}), options());
    QVERIFY(saved.ok);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().startsWith("AXVPSIM\r\n"));
    // A folder is not replaced.
    const IgcResult folder = velmora::saveIgcFile(dir.path(), flight(kZuluNames, {{1, 9, 1, 0, 0}}), options());
    QVERIFY(!folder.ok);
    QVERIFY(folder.message.startsWith("sorry, failed to"));
    // Nor the flight file the rows came from, also through a link to it.
    old.close();
    velmora::FlightData source = flight(kZuluNames, {{1, 9, 1, 0, 0}});
    // Names the file as the one the rows were read from; the export must then refuse to write over
    // it.
    source.setRawSource(path);
    const QString link = dir.filePath(QStringLiteral("link.igc"));
    // The link has another path, so comparing the path texts alone would not recognise the source.
    QVERIFY(QFile::link(path, link));
    for (const QString &target : {path, link}) {
        const IgcResult self = velmora::saveIgcFile(target, source, options());
        QVERIFY(!self.ok);
        QVERIFY2(self.message.endsWith("(it is the flight file being read)"), self.message.constData());
    }
    // Shows that the two refused exports left the file readable and with its content.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().startsWith("AXVPSIM\r\n"));
}

// The form is strict, four, two and two digits with dashes; anything else gives a null date.
void TestIgcWriter::parsesDates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDate>("date");
    QTest::newRow("a date") << QByteArray("2026-06-01") << QDate(2026, 6, 1);
    QTest::newRow("no such day") << QByteArray("2026-02-30") << QDate();
    QTest::newRow("short") << QByteArray("2026-6-1") << QDate();
    QTest::newRow("other order") << QByteArray("01.06.2026") << QDate();
    // Ten characters with the dashes in the right places, so only a check of the digits turns it
    // down.
    QTest::newRow("sign") << QByteArray("+026-06-01") << QDate();
}

void TestIgcWriter::parsesDates()
{
    QFETCH(QByteArray, text);
    QFETCH(QDate, date);
    QCOMPARE(velmora::parseIgcDate(text), date);
}

QTEST_GUILESS_MAIN(TestIgcWriter)
#include "tst_igcwriter.moc"
