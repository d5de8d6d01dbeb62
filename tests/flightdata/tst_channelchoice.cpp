// Choosing the flight's channels among the file's columns: --keep lists, the contest set, a
// remembered choice, and the read of the chosen columns.
#include "channelchoice.h"
#include "reader.h"
#include "readertestutil.h"

#include <QTest>

using velmora::FlightData;
using velmora::ReadOutcome;

namespace {

// Compared byte for byte with what the reader sends, so its spelling has to stay as it is. The
// tests expect it only when the channel question is answered with an empty list and the header has
// more than 20 columns.
const QByteArray kTooMany = "More than 20 rows detected. Skipping anything bejond 20. Sorry.";

// The simulator's own layout: the time group first, the position group behind column 20.
const QByteArrayList kSimNames = {
    "   _real,_time", "   _totl,_time", "   missn,_time", "   timer,_time", "   _zulu,_time", "   local,_time",
    "   hobbs,_time", "   _Vind,_kias", "   _Vind,_keas", "   Vtrue,_ktas", "   Vtrue,_ktgs", "   _Mach,ratio",
    "   __VVI,__fpm", "   Gload,norml", "   Gload,axial", "   Gload,_side", "  __baro,_inHG", "   _wind,speed",
    "   _wind,__dir", "   _elev,stick", "   ailrn,stick", "   pitch,__deg", "   _roll,__deg", "   hding,_true",
    "   hding,__mag", "   alpha,__deg", "   __lat,__deg", "   __lon,__deg", "   __alt,ftmsl", "   __alt,ftagl",
    "  on_rwy,_bool", "   __alt,__ind", "   _bat1,_volt",
};

// Takes 0-based column indexes and does no bounds check of its own, so every index must lie within
// names. Trimming drops the leading blanks that pad the names in kSimNames.
QByteArrayList namesAt(const QByteArrayList &names, const QList<int> &columns)
{
    QByteArrayList out;
    for (int c : columns)
        out.append(names[c].trimmed());
    return out;
}

// An observer that answers the channel question with a fixed choice.
struct ChoosingObserver final : velmora::ReadObserver {
    // Three kinds of answer: nullopt refuses the file and the read ends as Cancelled, an empty
    // list makes no choice and leaves the reader its first 20 columns, and a filled list holds
    // 0-based file columns. The default is nullopt, so a test that wants a read must set it.
    std::optional<QList<int>> answer;
    // The names as the reader offered them, which shows how many header columns it was ready to
    // ask about.
    QByteArrayList asked;
    QByteArrayList messages;
    void status(const QByteArray &) override {}
    void message(const QByteArray &text) override { messages.append(text); }
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &names) override
    {
        asked = names;
        return answer;
    }
};

}  // namespace

// Qt Test runs each slot with a _data partner once per row of that partner's table, and the others
// once. No state is kept between tests: each one builds its own observer, model and temporary
// folder.
class TestChannelChoice : public QObject {
    Q_OBJECT
private slots:
    void keepList_data();
    void keepList();
    void contestSet();
    void rememberedByName_data();
    void rememberedByName();
    void readsChosenColumns_data();
    void readsChosenColumns();
    void refusedHeaderLeavesTheModel();
    void hugeHeaderIsBounded();
    void rangesOfChosenColumns();
};

void TestChannelChoice::keepList_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QByteArray>("error");  // a part of the message; empty: accepted

    const QByteArrayList abc = {"_real,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__lat,__deg"};
    QTest::newRow("numbers in any order") << abc << QByteArray("4,1") << QList<int>{0, 3} << QByteArray();
    QTest::newRow("names with their comma, case, _ and blanks ignored")
        << abc << QByteArray("REAL,TIME, __lon,__deg") << QList<int>{0, 2} << QByteArray();
    QTest::newRow("a name's part before the comma") << abc << QByteArray("LAT ,  lon,4") << QList<int>{1, 2, 3}
                                                    << QByteArray();
    QTest::newRow("a name's part behind the comma") << abc << QByteArray("ftmsl,1") << QList<int>{0, 3} << QByteArray();
    QTest::newRow("a pair that is no name is two entries")
        << abc << QByteArray("lat,speed") << QList<int>{} << QByteArray("no channel named \"speed\"");
    QTest::newRow("duplicate name: the first") << QByteArrayList{"a", "Lat", "b", "lat"} << QByteArray("LAT,b")
                                               << QList<int>{1, 2} << QByteArray();
    QTest::newRow("duplicate by number: the second")
        << QByteArrayList{"a", "Lat", "b", "lat"} << QByteArray("4,1") << QList<int>{0, 3} << QByteArray();
    QTest::newRow("unknown name") << abc << QByteArray("1,speed") << QList<int>{}
                                  << QByteArray("--keep: no channel named \"speed\"");
    QTest::newRow("number past the last column")
        << abc << QByteArray("6") << QList<int>{} << QByteArray("--keep: column 6 is not in the file (it has 5 columns)");
    QTest::newRow("column 0") << abc << QByteArray("0") << QList<int>{} << QByteArray("column 0 is not in the file");
    QTest::newRow("same channel twice counts once") << abc << QByteArray("2,2,3") << QList<int>{1, 2} << QByteArray();
    QTest::newRow("nothing in it") << abc << QByteArray(" , ") << QList<int>{} << QByteArray("no channel given");
    // One channel would read as a file without headers: at least two, as in the channel window.
    const QByteArray one = "--keep: only one channel given, \"__lat,__deg\"; at least 2 channels must be kept";
    QTest::newRow("one name") << abc << QByteArray("lat") << QList<int>{} << one;
    QTest::newRow("one number") << abc << QByteArray("2") << QList<int>{} << one;
    QTest::newRow("one channel twice") << abc << QByteArray("2,__lat,__deg") << QList<int>{} << one;

    QByteArrayList many;
    QByteArray all;
    for (int i = 1; i <= 25; ++i) {
        many.append("ch" + QByteArray::number(i));
        if (i <= 21)
            all += QByteArray::number(i) + ',';
    }
    QTest::newRow("21 channels") << many << all << QList<int>{} << QByteArray("21 channels given, at most 20");
    QList<int> twenty;
    for (int i = 5; i < 25; ++i)
        twenty.append(i);
    QTest::newRow("20 from the back") << many << QByteArray("6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25")
                                      << twenty << QByteArray();
}

void TestChannelChoice::keepList()
{
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArray, list);
    QFETCH(QList<int>, columns);
    QFETCH(QByteArray, error);
    QList<int> got;
    QByteArray message;
    const bool ok = velmora::parseKeepList(list, names, got, message);
    // A row without an error text expects success. The columns are compared only then, so the test
    // says nothing about what a failed parse leaves in got.
    QCOMPARE(ok, error.isEmpty());
    if (ok)
        QCOMPARE(got, columns);
    else
        QVERIFY2(message.contains(error), message.constData());
}

void TestChannelChoice::contestSet()
{
    const QList<int> columns = velmora::contestColumns(kSimNames);
    QCOMPARE(namesAt(kSimNames, columns),
             (QByteArrayList{"_real,_time", "_zulu,_time", "_Vind,_kias", "Vtrue,_ktas", "__VVI,__fpm", "pitch,__deg",
                             "_roll,__deg", "hding,_true", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,ftagl",
                             "__alt,__ind"}));
    QList<int> keep;
    QByteArray error;
    QVERIFY(velmora::parseKeepList("Contest", kSimNames, keep, error));
    QCOMPARE(keep, columns);
    // As far as the file has them.
    QCOMPARE(velmora::contestColumns({"a", "Lat", "b", "Lon"}), (QList<int>{1, 3}));
    QVERIFY(!velmora::parseKeepList("contest", {"a", "b"}, keep, error));
    QVERIFY(error.contains("none of the contest channels"));
    QVERIFY(!velmora::parseKeepList("contest", {"a", "Lat", "b"}, keep, error));
    QCOMPARE(error, QByteArray("--keep contest: the file has only one of the contest channels, \"Lat\"; at least 2 "
                               "channels must be kept"));
}

void TestChannelChoice::rememberedByName_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QList<int>>("chosen");
    QTest::addColumn<QByteArrayList>("now");
    QTest::addColumn<QList<int>>("restored");

    // One name has a comma in it and one occurs twice, so the remembered text must keep both apart
    // from its own separators and repeats.
    const QByteArrayList file = {"t,one", "lat", "x", "lon", "lat"};
    QTest::newRow("same file") << file << QList<int>{0, 1, 3} << file << QList<int>{0, 1, 3};
    // The result follows the new file's order: lat and lon were chosen, lon now comes first,
    // giving {0, 2}.
    QTest::newRow("columns moved") << file << QList<int>{1, 3} << QByteArrayList{"lon", "y", "lat"}
                                   << QList<int>{0, 2};
    QTest::newRow("a name gone") << file << QList<int>{0, 2} << QByteArrayList{"t,one", "lat"} << QList<int>{0};
    QTest::newRow("both of a doubled name") << file << QList<int>{1, 4} << file << QList<int>{1, 4};
    // A choice is remembered by name, so a lone "lat" from column 4 comes back as the first "lat",
    // column 1.
    QTest::newRow("one of a doubled name: the first") << file << QList<int>{4} << file << QList<int>{1};
}

void TestChannelChoice::rememberedByName()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QList<int>, chosen);
    QFETCH(QByteArrayList, now);
    QFETCH(QList<int>, restored);
    const QByteArray kept = velmora::rememberedChoice(before, chosen);
    QVERIFY(!kept.contains('\n'));
    QCOMPARE(velmora::columnsFromRemembered(kept, now), restored);
}

void TestChannelChoice::readsChosenColumns_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<int>>("answer");
    // An empty list here skips the check of the names and of the source columns.
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QList<double>>("lastRow");
    // Rows, counted from 1, in which a chosen position field is missing, blank or not a number.
    QTest::addColumn<std::vector<int>>("gaps");
    QTest::addColumn<QByteArrayList>("messages");

    QByteArray header;
    QByteArray row;
    QByteArray blank;
    // Column c holds c * 1.5, so a value tells its column: 33 can only come from column 22. The
    // blank row differs only in its empty latitude.
    for (int c = 1; c <= 24; ++c) {
        header += (c == 22 ? QByteArray("__lat,__deg") : c == 23 ? QByteArray("__lon,__deg") : "c" + QByteArray::number(c)) + '|';
        row += QByteArray::number(c * 1.5) + '|';
        blank += (c == 22 ? QByteArray("  ") : QByteArray::number(c * 1.5)) + '|';
    }
    const QByteArray file = header + "\r\n" + row + "\r\n" + blank + "\r\n" + row + "\r\nend\r\n";
    // Row 2 has a blank latitude, but column 22 is not among the first 20, so no gap is expected.
    QTest::newRow("no choice: the first 20 and the message")
        << file << QList<int>{} << QByteArrayList{} << QList<double>{1.5, 3, 4.5} << std::vector<int>{}
        << QByteArrayList{kTooMany};
    QTest::newRow("columns behind the 20th, no message")
        << file << QList<int>{0, 21, 22, 23} << QByteArrayList{"c1", "__lat,__deg", "__lon,__deg", "c24"}
        << QList<double>{1.5, 33, 34.5, 36} << std::vector<int>{2} << QByteArrayList{};
    QTest::newRow("first column left out")
        << file << QList<int>{1, 22} << QByteArrayList{"c2", "__lon,__deg"} << QList<double>{3, 34.5}
        << std::vector<int>{} << QByteArrayList{};
    QTest::newRow("a short line gives 0 and no position")
        << QByteArray("t|a|lat|lon|\n5|1|\n6|2|48|11|\nend\n") << QList<int>{0, 2, 3}
        << QByteArrayList{"t", "lat", "lon"} << QList<double>{6, 48, 11} << std::vector<int>{1} << QByteArrayList{};
    // A negative zero is a real position, and so are ".5" and "+2"; only "abc" in row 1 makes a
    // gap.
    QTest::newRow("non-numeric and negative zero position fields")
        << QByteArray("t|lat|lon|\n5|abc|11|\n6|-0.000|-0|\n7|.5|+2|\nend\n") << QList<int>{0, 1, 2}
        << QByteArrayList{"t", "lat", "lon"} << QList<double>{7, 0.5, 2} << std::vector<int>{1} << QByteArrayList{};
    QTest::newRow("doubled name: each column by number")
        << QByteArray("t|x|x|\n5|1|2|\nend\n") << QList<int>{0, 2} << QByteArrayList{"t", "x"} << QList<double>{5, 2}
        << std::vector<int>{} << QByteArrayList{};
}

void TestChannelChoice::readsChosenColumns()
{
    QFETCH(QByteArray, file);
    QFETCH(QList<int>, answer);
    QFETCH(QByteArrayList, names);
    QFETCH(QList<double>, lastRow);
    QFETCH(std::vector<int>, gaps);
    QFETCH(QByteArrayList, messages);

    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("f.txt"), file);
    // At ratio 2 the last of three rows is not one the ratio keeps, yet it must still carry its
    // values.
    for (const int ratio : {1, 2}) {
        ChoosingObserver observer;
        observer.answer = answer;
        FlightData data;
        QCOMPARE(velmora::readFlightFile(path, data, observer, ratio).outcome, ReadOutcome::Ready);
        QCOMPARE(observer.messages, messages);
        // Every header field ends in a bar, so the bars in the first line count the columns.
        QCOMPARE(observer.asked.size(), qsizetype(file.left(file.indexOf('\n')).count('|')));
        if (!names.isEmpty()) {
            QByteArrayList got;
            for (int c = 0; c < data.channelCount(); ++c)
                got.append(data.channelNames[c]);
            QCOMPARE(got, names);
            QCOMPARE(data.sourceColumns, answer);
        }
        QList<double> last;
        // Rows and columns of value() count from 1, while channelNames counts from 0.
        for (int c = 1; c <= lastRow.size(); ++c)
            last.append(data.value(data.rowCount(), c));
        QCOMPARE(last, lastRow);
        if (ratio == 1)
            QCOMPARE(data.positionGaps, gaps);
    }
}

void TestChannelChoice::refusedHeaderLeavesTheModel()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("f.txt"), "a|b|c|\n1|2|3|\nend\n");
    FlightData data;
    ChoosingObserver keep;
    keep.answer = QList<int>{1, 2};
    QCOMPARE(velmora::readFlightFile(path, data, keep).outcome, ReadOutcome::Ready);
    ChoosingObserver refuse;
    // The first read has filled the model with columns b and c; the refusal must leave those two
    // channels and the one row untouched.
    refuse.answer = std::nullopt;
    QCOMPARE(velmora::readFlightFile(path, data, refuse).outcome, ReadOutcome::Cancelled);
    QCOMPARE(data.channelCount(), 2);
    QCOMPARE(data.channelNames[0], QByteArray("b"));
    QCOMPARE(data.rowCount(), 1);
}

void TestChannelChoice::hugeHeaderIsBounded()
{
    QByteArray header;
    for (int c = 1; c <= 5000; ++c)
        header += "c" + QByteArray::number(c) + '|';
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("f.txt"), header + "\n1|2|3|\nend\n");
    ChoosingObserver observer;
    // An empty list, not nullopt, which would cancel the read. Of 5000 names 1000 are offered and
    // 20 are read.
    observer.answer = QList<int>{};
    FlightData data;
    QCOMPARE(velmora::readFlightFile(path, data, observer).outcome, ReadOutcome::Ready);
    QCOMPARE(observer.asked.size(), 1000);
    QCOMPARE(observer.messages, QByteArrayList{kTooMany});
    QCOMPARE(data.channelCount(), 20);
}

void TestChannelChoice::rangesOfChosenColumns()
{
    // The batch plot's ranges over every row, dropped ones too, are those of the chosen columns.
    QByteArray text;
    for (int c = 1; c <= 24; ++c)
        text += "c" + QByteArray::number(c) + '|';
    text += '\n';
    // The factor r % 7 - 3 runs from -3 to 3. At ratio 10 the rows with values are 10, 20, 30 and
    // the last, 31, with factors 0, 3, -1 and 0, so the minimum of -3 can only come from dropped
    // rows such as 7.
    for (int r = 1; r <= 31; ++r) {
        for (int c = 1; c <= 24; ++c)
            text += QByteArray::number(c == 1 ? r : (r % 7 - 3) * c * 1.25, 'f', 5).rightJustified(12) + '|';
        text += '\n';
    }
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("f.txt"), text + "end\n");
    const QList<int> columns = {1, 20, 23};
    ChoosingObserver observer;
    observer.answer = columns;
    FlightData data;
    velmora::ValueRanges ranges;
    QCOMPARE(velmora::readFlightFile(path, data, observer, 10, ranges).outcome, ReadOutcome::Ready);
    for (int c = 0; c < columns.size(); ++c) {
        // The index counts from 0 and the factor from 1: index 20 is column 21, k is 26.25 and the
        // range is -78.75 to 78.75. The ranges are indexed from 1 by place in the choice, not by
        // file column.
        const double k = (columns[c] + 1) * 1.25;
        QCOMPARE(ranges.min[std::size_t(c + 1)], -3 * k);
        QCOMPARE(ranges.max[std::size_t(c + 1)], 3 * k);
    }
}

QTEST_GUILESS_MAIN(TestChannelChoice)
#include "tst_channelchoice.moc"
