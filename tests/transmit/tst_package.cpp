/*
 * Checks the text an upload package carries byte for byte: the header line, the match of channel
 * names to the eight value columns, the line built for one row, and the walk over the rows that
 * are not dropped. Table-driven slots take their cases from the `_data` slot of the same name. The
 * last slot writes a real file and takes it through `readFlightFile`, `packageColumns` and
 * `packageDataLine`, so that the choice of channels is tested together with its effect on the
 * line.
 */
#include "flightfixture.h"
#include "channelchoice.h"
#include "package.h"
#include "reader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

// Nothing here needs an event loop or a window, so no application object is created.
QTEST_APPLESS_MAIN(TestPackage)
#include "tst_package.moc"
