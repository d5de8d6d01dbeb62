#include "flightfixture.h"
#include "channelchoice.h"
#include "package.h"
#include "reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace velmora;

class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void headerLineIsFixed();
    void columnMatching_data();
    void columnMatching();
    void dataLine_data();
    void dataLine();
    void transmittedRows_data();
    void transmittedRows();
    void contestSetFillsPositionCells();
    void rowTimes_data();
    void rowTimes();
    void timeTexts_data();
    void timeTexts();
};

void TestPackage::headerLineIsFixed()
{
    // Hex spells out each byte, among them 0xB0, which is not ASCII, so the encoding of this
    // source file cannot change what is compared.
    const QByteArray expected = QByteArray::fromHex("4EB009" "41474C09" "48444709" "4B69617309" "4B74617309"
                                                    "4C61742E09" "4C6F6E2E09" "4D534C09" "5656490D");
    QCOMPARE(packageHeaderLine(), expected);
    QCOMPARE(packageHeaderLine().size(), 39);
}

void TestPackage::columnMatching_data()
{
    QTest::addColumn<QByteArray>("name");
    // Columns count from 0 and leave out the row number, which stands in front of them in the
    // line.
    QTest::addColumn<int>("column");  // -1: none
    QTest::newRow("agl") << QByteArray("__alt,ftagl") << 0;
    QTest::newRow("hding") << QByteArray("hding,_true") << 1;
    QTest::newRow("hdg upper") << QByteArray("HDG") << 1;
    QTest::newRow("heading with blank") << QByteArray("Head ing") << 1;
    QTest::newRow("heading split by underscore") << QByteArray("hea_ding") << 1;
    QTest::newRow("kias") << QByteArray("_Vind,_kias") << 2;
    QTest::newRow("ktas") << QByteArray("Vtrue,_ktas") << 3;
    QTest::newRow("lat at start after underscores") << QByteArray("__lat,__deg") << 4;
    QTest::newRow("lat inside is no latitude") << QByteArray("_plat,_x") << -1;
    QTest::newRow("lon") << QByteArray("__LON,__deg") << 5;
    QTest::newRow("lon inside is no longitude") << QByteArray("_balon") << -1;
    QTest::newRow("msl") << QByteArray("__alt,ftmsl") << 6;
    QTest::newRow("vvi") << QByteArray("__VVI,__fpm") << 7;
    QTest::newRow("keas is none") << QByteArray("_Vind,_keas") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestPackage::columnMatching()
{
    QFETCH(QByteArray, name);
    QFETCH(int, column);
    // Every column is asked, not just the expected one, so a name that matches a second column
    // fails too. With -1 all eight answers must be false.
    for (int c = 0; c < 8; ++c)
        QCOMPARE(packageColumnMatches(name, c), c == column);
}

void TestPackage::dataLine_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<int>("row");
    QTest::addColumn<QByteArray>("line");
    // Row 3, channel c holds 30 + c + 0.5; the first "hding" channel (c = 4) wins over c = 5.
    QTest::newRow("simulator names") << fixture::simulatorNames() << 3
                                     << QByteArray("3\t39.5\t34.5\t31.5\t32.5\t36.5\t37.5\t38.5\t33.5\r");
    QTest::newRow("no matching channel gives empty cells")
        << QByteArrayList{"_totl,_time", "Gload,norml"} << 2 << QByteArray("2\t\t\t\t\t\t\t\t\r");
    // Both 11.5 come from channel 1 of row 1 (10 + 1 + 0.5): a channel is not used up by the first
    // column it matches, here 0 and 6.
    QTest::newRow("one channel fills two columns")
        << QByteArrayList{"x", "alt msl agl"} << 1 << QByteArray("1\t11.5\t\t\t\t\t\t11.5\t\r");
}

void TestPackage::dataLine()
{
    QFETCH(QByteArrayList, names);
    QFETCH(int, row);
    QFETCH(QByteArray, line);
    const FlightData data = fixture::flight(names, 4);
    QCOMPARE(packageDataLine(data, packageColumns(data), row), line);
}

void TestPackage::transmittedRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("dropped");
    QTest::addColumn<QList<int>>("sent");
    QTest::newRow("no rows") << 0 << QList<int>{} << QList<int>{};
    QTest::newRow("one row is sent") << 1 << QList<int>{} << QList<int>{1};
    QTest::newRow("last row included") << 5 << QList<int>{} << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("dropped rows skipped") << 5 << QList<int>{2, 4} << QList<int>{1, 3, 5};
    QTest::newRow("all dropped") << 3 << QList<int>{1, 2, 3} << QList<int>{};
    // Rows 10 and 20 are kept by the 1:10 step; row 25 is kept as the last one although it is no
    // multiple of 10.
    QTest::newRow("as downsampled 1:10") << 25 << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24}
                                         << QList<int>{10, 20, 25};
}

void TestPackage::transmittedRows()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, dropped);
    QFETCH(QList<int>, sent);
    const FlightData data = fixture::flight({"a", "b"}, rows, dropped);
    QCOMPARE(transmittedRowCount(data), sent.size());
    QList<int> walked;
    // Rows count from 1, so 0 can mean that no row is left. The search includes the row it starts
    // at; without the + 1 the walk would find the same row for ever.
    for (int r = nextTransmittedRow(data, 1); r > 0; r = nextTransmittedRow(data, r + 1))
        walked.append(r);
    QCOMPARE(walked, sent);
    // Starting one past the last row is allowed and finds nothing, also for a flight without rows.
    QCOMPARE(nextTransmittedRow(data, rows + 1), 0);
}

// A file laid out as the simulator writes it: the position group behind column 20. The first
// 20 leave Lat., Lon. and MSL empty; the contest set brings them into the upload.
void TestPackage::contestSetFillsPositionCells()
{
    QByteArrayList names;
    // 22 fillers put the position channels at 23 to 25, beyond the first 20. Their names match
    // none of the package columns, so the cells stay empty unless the position channels are read.
    for (int c = 1; c <= 22; ++c)
        names.append("speed" + QByteArray::number(c));
    names += {"__lat,__deg", "__lon,__deg", "__alt,ftmsl"};
    QByteArray text = names.join('|') + "\n";
    // One row of 25 values: the 1, 21 times 2, then the three position values.
    text += "1|" + QByteArray("2|").repeated(21) + "47.5|11.25|3000\nend\n";
    QTemporaryDir dir;
    QFile file(dir.filePath("flight.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
    // Closing flushes the buffered text; the reader opens the file by its name and would otherwise
    // miss it.
    file.close();

    struct Chooser : ReadObserver {
        bool contest = false;
        void status(const QByteArray &) override {}
        void message(const QByteArray &) override {}
        std::optional<QList<int>> chooseChannels(const QList<QByteArray> &all) override
        {
            // The empty list stands for no choice of the user's, and the reader then leaves the
            // position channels out.
            return contest ? contestColumns(all) : QList<int>();
        }
    };
    for (const bool contest : {false, true}) {
        Chooser chooser;
        chooser.contest = contest;
        FlightData data;
        QCOMPARE(readFlightFile(file.fileName(), data, chooser).outcome, ReadOutcome::Ready);
        const QByteArray line = packageDataLine(data, packageColumns(data), 1);
        QCOMPARE(line, contest ? QByteArray("1\t\t\t\t\t47.5\t11.25\t3000\t\r") : QByteArray("1\t\t\t\t\t\t\t\t\r"));
    }
}

void TestPackage::rowTimes_data()
{
    QTest::addColumn<QByteArrayList>("channels");
    QTest::addColumn<QList<double>>("values");  // of the first channel, rows 1..n
    QTest::addColumn<QByteArrayList>("times");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("zulu in hours") << QByteArrayList{"_zulu,_time"}
                                   << QList<double>{11.5, 11.5 + 1.25 / 3600, 0, 23.99999999}
                                   << QByteArrayList{"11:30:00.000Z", "11:30:01.250Z", "00:00:00.000Z", "23:59:59.999Z"};
    QTest::newRow("zulu out of the day is no time") << QByteArrayList{"_zulu,_time"} << QList<double>{-0.01, 24, nan}
                                                    << QByteArrayList{"", "", ""};
    // The zulu channel wins over an elapsed one, wherever it stands.
    QTest::newRow("zulu after an elapsed channel") << QByteArrayList{"_totl,_time", "_zulu,_time"}
                                                   << QList<double>{100, 101} << QByteArrayList{"00:01:00.500Z", "00:01:00.500Z"};
    QTest::newRow("elapsed from the first row") << QByteArrayList{"_totl,_time"} << QList<double>{100.25, 101.5, 100, 1e10}
                                                << QByteArrayList{"0", "1.25", "-0.25", ""};
    QTest::newRow("elapsed counts from the first row with a value") << QByteArrayList{"missn,_time"}
                                                                    << QList<double>{nan, 7, 9.0005}
                                                                    << QByteArrayList{"", "0", "2.001"};
    QTest::newRow("total time before the mission time") << QByteArrayList{"missn,_time", "_totl,_time"}
                                                        << QList<double>{5, 6} << QByteArrayList{"0", "0"};
    QTest::newRow("no time channel") << QByteArrayList{"__lat,__deg", "local,_time"} << QList<double>{1, 2}
                                     << QByteArrayList{"", ""};
}

void TestPackage::rowTimes()
{
    QFETCH(QByteArrayList, channels);
    QFETCH(QList<double>, values);
    QFETCH(QByteArrayList, times);
    FlightData data = fixture::flight(channels, int(values.size()));
    // The first channel holds the values; a second one holds 0.01 h, 60.5 s past its row's value.
    for (int r = 1; r <= values.size(); ++r) {
        data.values(r)[1] = values[r - 1];
        if (channels.size() > 1)
            data.values(r)[2] = 60.5 / 3600;
    }
    const PackageClock clock = packageClock(data);
    QByteArrayList got;
    for (int r = 1; r <= data.rowCount(); ++r)
        got.append(packageTime(data, clock, r));
    QCOMPARE(got, times);
    QCOMPARE(clock.any(), times.join().size() > 0 || channels.contains("_zulu,_time"));
    // What the client sends, the server reads back to the same seconds.
    for (const QByteArray &t : times) {
        const auto parsed = parsePackageTime(t);
        QVERIFY2(parsed, t.constData());
        QCOMPARE(parsed->kind == PackageTime::Kind::None, t.isEmpty());
    }
}

void TestPackage::timeTexts_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kind");  // -1: refused
    QTest::addColumn<double>("seconds");
    using K = PackageTime::Kind;
    QTest::newRow("empty") << QByteArray() << int(K::None) << 0.0;
    QTest::newRow("utc") << QByteArray("11:05:09.250Z") << int(K::Utc) << 39909.25;
    QTest::newRow("utc whole seconds") << QByteArray("00:00:00Z") << int(K::Utc) << 0.0;
    QTest::newRow("utc last second") << QByteArray("23:59:59.9Z") << int(K::Utc) << 86399.9;
    QTest::newRow("elapsed") << QByteArray("12.5") << int(K::Elapsed) << 12.5;
    QTest::newRow("elapsed negative") << QByteArray("-0.25") << int(K::Elapsed) << -0.25;
    QTest::newRow("elapsed large") << QByteArray("999999999.999999") << int(K::Elapsed) << 999999999.999999;
    for (const char *bad : {"24:00:00Z", "11:60:00Z", "11:00:60Z", "1:00:00Z", "11:00:00", "11:00:00.Z", "11:00:00.1234Z",
                            "+5", "5.", ".5", "1e3", "--5", "1000000000", "5 ", " 5", "nan", "inf", "0x10", "1.1234567"})
        QTest::addRow("refused %s", bad) << QByteArray(bad) << -1 << 0.0;
    QTest::newRow("refused over 32 characters") << QByteArray("1." + QByteArray(31, '0')) << -1 << 0.0;
}

void TestPackage::timeTexts()
{
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    QFETCH(double, seconds);
    const auto parsed = parsePackageTime(text);
    QCOMPARE(parsed.has_value(), kind >= 0);
    if (parsed) {
        QCOMPARE(int(parsed->kind), kind);
        QVERIFY2(std::fabs(parsed->seconds - seconds) < 1e-6, QByteArray::number(parsed->seconds, 'f', 9).constData());
    }
}

// Nothing here needs an event loop or a window, so no application object is created.
QTEST_APPLESS_MAIN(TestPackage)
#include "tst_package.moc"
