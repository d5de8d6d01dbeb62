// The plot's arithmetic: colours, channel kinds, shared ranges, time range, sample positions,
// both vertical scales and the label texts, with exact expected values.
#include "plotter.h"
#include "render.h"

#include <QTest>

using namespace velmora;
using namespace velmora::plot;

Q_DECLARE_METATYPE(velmora::plot::View)

namespace {

// A flight with the given channel names and rows of samples (channel c in slot c + 1).
FlightData makeFlight(const QList<QByteArray> &names, const QList<QList<double>> &rows)
{
    // Channels are numbered from 1: column c of a row lands in slot c + 1 and slot 0 is left
    // alone. Use the index that appendRow returns to reach a row; rows count from 1 as well, which
    // is why setDropped(2) in rangesOnlyWiden hits the second row.
    FlightData f;
    f.channelNames = names;
    // The name list carries one empty entry after the last real channel. Expected sizes leave it
    // out: three names give ranges of four slots, slot 0 plus one per channel.
    f.channelNames.append(QByteArray());
    for (const auto &row : rows) {
        const int r = f.appendRow("x");
        for (int c = 0; c < row.size(); ++c)
            f.values(r)[c + 1] = row[c];
    }
    return f;
}

}  // namespace

class PlotRules : public QObject {
    Q_OBJECT
private slots:
    void colors_data();
    void colors();
    void backgrounds_data();
    void backgrounds();
    void kinds_data();
    void kinds();
    void captions_data();
    void captions();
    void ranges();
    void rangesOnlyWiden();
    void times_data();
    void times();
    void sampleXPositions_data();
    void sampleXPositions();
    void scales_data();
    void scales();
    void scaleNeverRises();
    void yLabelTexts_data();
    void yLabelTexts();
    void yLabelsOutsideChannels();
    void timeLabelTexts_data();
    void timeLabelTexts();
    void readouts_data();
    void readouts();
    void views_data();
    void views();
};

void PlotRules::colors_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("rgb");
    // Valid numbers run from 1 to 20. The numbers on both sides of that range, 0 and 21, and a
    // distant 99 give 0, so a caller gets black and not a failure.
    QTest::newRow("unused 0") << 0 << 0;
    QTest::newRow("1") << 1 << 0x780000;
    QTest::newRow("3") << 3 << 0x007800;
    QTest::newRow("9") << 9 << 0x1450BE;
    QTest::newRow("14") << 14 << 0xB43CB4;
    QTest::newRow("18") << 18 << 0xB4B4B4;
    QTest::newRow("20") << 20 << 0xC8C800;
    QTest::newRow("unused 21") << 21 << 0;
    QTest::newRow("outside") << 99 << 0;
}

void PlotRules::colors()
{
    QFETCH(int, n);
    QFETCH(int, rgb);
    QCOMPARE(channelColor(n), rgb);
}

void PlotRules::backgrounds_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("rgb");
    QTest::newRow("White") << 0 << QByteArray("White") << packRgb(250, 250, 250);
    QTest::newRow("Sand") << 1 << QByteArray("sand") << packRgb(250, 230, 200);
    QTest::newRow("Green") << 2 << QByteArray("Green") << packRgb(220, 250, 220);
    QTest::newRow("Blue") << 3 << QByteArray("BLUE") << packRgb(220, 220, 250);
    QTest::newRow("Black") << 4 << QByteArray("Black") << 0;
    // An unknown name gives index -1, and that index in turn has no colour. The expected -1 in the
    // rgb column stands for that absent colour.
    QTest::newRow("none") << -1 << QByteArray("Red") << -1;
}

void PlotRules::backgrounds()
{
    QFETCH(int, index);
    QFETCH(QByteArray, name);
    QFETCH(int, rgb);
    QCOMPARE(backgroundIndex(name), index);
    // Black is the valid colour 0, so absence cannot be told by a zero. The optional keeps the two
    // apart, and value_or(-1) maps absence to a number that no packed colour takes.
    QCOMPARE(backgroundColor(index).value_or(-1), rgb);
    QCOMPARE(backgroundColor(5).has_value(), false);
    // 300 is held at 255 (FF) and -4 at 0, so neither spills into a neighbouring byte of the
    // packed red, green and blue value.
    QCOMPARE(packRgb(300, -4, 7), 0xFF0007);  // components clamp
}

void PlotRules::kinds_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("kind");
    const int ordinary = int(ChannelKind::Ordinary), vvi = int(ChannelKind::Vvi), centred = int(ChannelKind::Centred);
    QTest::newRow("VVI") << QByteArray("_Vpath,__VVI") << vvi;
    QTest::newRow("vvi lower case") << QByteArray("vvi,_fpm") << vvi;
    // This name matches both rules, so it pins their order: VVI is tested ahead of the centred
    // names.
    QTest::newRow("VVI wins over G,") << QByteArray("VVI G,") << vvi;
    QTest::newRow("G,") << QByteArray("norml,_G,load") << centred;
    QTest::newRow("Ailn,") << QByteArray("ailn,_yoke") << centred;
    QTest::newRow("RUDD,") << QByteArray("RUDD,_surf") << centred;
    QTest::newRow("ELEV,") << QByteArray("elev,_surf") << centred;
    // The comma belongs to the match. Without it a short key such as "G" would catch many ordinary
    // names that merely contain the letter.
    QTest::newRow("Ailn without comma") << QByteArray("Ailn_yoke") << ordinary;
    QTest::newRow("G without comma") << QByteArray("G load") << ordinary;
    QTest::newRow("plain") << QByteArray("_Vind,_kias") << ordinary;
    QTest::newRow("empty") << QByteArray() << ordinary;
}

void PlotRules::kinds()
{
    QFETCH(QByteArray, name);
    QFETCH(int, kind);
    QCOMPARE(int(channelKind(name)), kind);
}

void PlotRules::captions_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("caption");
    QTest::newRow("underscores") << QByteArray("_Vind,_kias") << QByteArray("Vind,kias");
    QTest::newRow("blanks after removal") << QByteArray("  _real,_time_ ") << QByteArray("real,time");
    // Underscores go wherever they stand, but blanks go only at the ends: "f_act, _secs" keeps the
    // one after its comma.
    QTest::newRow("inner blank kept") << QByteArray("f_act, _secs") << QByteArray("fact, secs");
    QTest::newRow("only underscores") << QByteArray("___") << QByteArray();
}

void PlotRules::captions()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, caption);
    QCOMPARE(channelCaption(name), caption);
}

void PlotRules::ranges()
{
    const FlightData f = makeFlight({"a", "b", "c"}, {{3, -4, -1}, {8, 6, -2}, {5, 0, -3}});
    // Both vectors start with slot 0 alone, and widenRanges grows them to the flight's channels.
    // New slots start at 0, so 0 is always inside a range: samples 3, 8, 5 give 0..8 and not 3..8.
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    QCOMPARE(mn, (std::vector<double>{0, 0, -4, -3}));
    QCOMPARE(mx, (std::vector<double>{0, 8, 6, 0}));  // all-negative channel gets maximum 0
}

void PlotRules::rangesOnlyWiden()
{
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    // Leaves minima 0, 0, -50, 0 and maxima 0, 100, 0, 1, slot 0 first.
    widenRanges(makeFlight({"a", "b", "c"}, {{100, -50, 1}}), mn, mx);
    // A later, smaller flight keeps the larger ranges; dropped rows count too.
    FlightData small = makeFlight({"a", "b"}, {{10, -5}, {200, 0}});
    // The dropped row is the one holding 200, so the expected maximum of 200 can only come from
    // it.
    small.setDropped(2, true);
    widenRanges(small, mn, mx);
    // The vectors shrink from four slots to three with the smaller flight. Channel "b" keeps -50
    // although its samples now reach only -5, while "a" widens from 100 to 200.
    QCOMPARE(mn, (std::vector<double>{0, 0, -50}));
    QCOMPARE(mx, (std::vector<double>{0, 200, 0}));
}

void PlotRules::times_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<double>>("times");  // samples of the second channel
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("minTime");
    QTest::addColumn<int>("maxTime");
    const QList<QByteArray> withTime{"_Vind", "_real,_time"};
    QTest::newRow("30 to 630") << withTime << QList<double>{630, 30, 300} << 2 << 30 << 630;
    QTest::newRow("truncated") << withTime << QList<double>{0.9, 1.7, 2.2} << 2 << 0 << 2;
    // Conversion to int cuts towards zero, so -0.5 becomes 0; rounding down would give -1.
    QTest::newRow("negative truncates to zero") << withTime << QList<double>{-0.5, 3.9} << 2 << 0 << 3;
    // Channel 0 means there is no time channel, and the span is then 0..0 whatever the samples
    // are.
    QTest::newRow("no Time channel") << QList<QByteArray>{"a", "b"} << QList<double>{5, 9} << 0 << 0 << 0;
    // With a time channel but no rows, the search's starting values come back untouched, so
    // minTime is greater than maxTime. Code that takes a span must cope with that order.
    QTest::newRow("no rows") << withTime << QList<double>{} << 2 << 999999 << -999999;
}

void PlotRules::times()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<double>, times);
    QFETCH(int, channel);
    QFETCH(int, minTime);
    QFETCH(int, maxTime);
    QList<QList<double>> rows;
    for (double t : times)
        rows.append({1.0, t});
    const FlightData f = makeFlight(names, rows);
    QCOMPARE(timeChannel(f), channel);
    const TimeSpan span = timeSpan(f);
    QCOMPARE(span.minTime, minTime);
    QCOMPARE(span.maxTime, maxTime);
}

void PlotRules::sampleXPositions_data()
{
    QTest::addColumn<qint64>("k");
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<int>("x");
    QTest::newRow("820 rows: k") << qint64(417) << 820 << 417;
    QTest::newRow("1640 rows: 2j") << qint64(834) << 1640 << 417;
    // The position is k * 820 / pointCount, cut to an integer. Here 835 * 820 / 1640 is 417.5, so
    // samples 834 and 835 share column 417.
    QTest::newRow("1640 rows: 2j+1") << qint64(835) << 1640 << 417;
    QTest::newRow("3 rows: 0") << qint64(0) << 3 << 0;
    QTest::newRow("3 rows: 1") << qint64(1) << 3 << 273;
    // The divisor is the row count, not the count less one: the last of three samples lies at 2 *
    // 820 / 3 = 546, and column 819 is reached only with many rows.
    QTest::newRow("3 rows: 2") << qint64(2) << 3 << 546;
    QTest::newRow("one row") << qint64(0) << 1 << 0;
    // k * 820 beyond 2^31: a 32-bit product would wrap and throw the sample off the canvas.
    QTest::newRow("past 32 bits, middle") << qint64(2700000) << 5400000 << 410;
    // 2999999 * 820 is 2459999180, above the 32-bit limit of 2147483647; divided by 3000000 it is
    // just under 820, so the sample stays on the last column.
    QTest::newRow("past 32 bits, last") << qint64(2999999) << 3000000 << 819;
}

void PlotRules::sampleXPositions()
{
    QFETCH(qint64, k);
    QFETCH(int, pointCount);
    QFETCH(int, x);
    QCOMPARE(sampleX(k, pointCount), x);
}

void PlotRules::scales_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("v");
    QTest::addColumn<int>("y");
    const int ordinary = int(ChannelKind::Ordinary), centred = int(ChannelKind::Centred);
    QTest::newRow("0..8: 8 top") << ordinary << 0.0 << 8.0 << 8.0 << 0;
    QTest::newRow("0..8: 4 middle") << ordinary << 0.0 << 8.0 << 4.0 << 290;
    QTest::newRow("0..8: 2") << ordinary << 0.0 << 8.0 << 2.0 << 435;
    QTest::newRow("0..8: 0 below last row") << ordinary << 0.0 << 8.0 << 0.0 << 580;
    QTest::newRow("0..8: truncated") << ordinary << 0.0 << 8.0 << 7.99 << 0;
    // A channel with negative samples: its minimum on the bottom edge, its maximum on the top.
    QTest::newRow("-4..6: -4 bottom") << ordinary << -4.0 << 6.0 << -4.0 << 580;
    QTest::newRow("-4..6: 1 middle") << ordinary << -4.0 << 6.0 << 1.0 << 290;
    QTest::newRow("-4..6: 6 top") << ordinary << -4.0 << 6.0 << 6.0 << 0;
    QTest::newRow("pitch -2.99..5.09: 0") << ordinary << -2.99 << 5.09 << 0.0 << 365;
    QTest::newRow("pitch -2.99..5.09: 5.09 top") << ordinary << -2.99 << 5.09 << 5.09 << 0;
    QTest::newRow("-13082.67..7476.57: 7476.57 top") << ordinary << -13082.67 << 7476.57 << 7476.57 << 0;
    QTest::newRow("-13082.67..7476.57: 0") << ordinary << -13082.67 << 7476.57 << 0.0 << 210;
    QTest::newRow("-13082.67..7476.57: -2000") << ordinary << -13082.67 << 7476.57 << -2000.0 << 267;
    QTest::newRow("-13082.67..7476.57: min bottom") << ordinary << -13082.67 << 7476.57 << -13082.67 << 580;
    QTest::newRow("G, -2..3: 3 top") << centred << -2.0 << 3.0 << 3.0 << 0;
    QTest::newRow("G, -2..3: 1.5") << centred << -2.0 << 3.0 << 1.5 << 145;
    QTest::newRow("G, -2..3: 0 centre") << centred << -2.0 << 3.0 << 0.0 << 290;
    QTest::newRow("G, -2..3: -1.5") << centred << -2.0 << 3.0 << -1.5 << 435;
    QTest::newRow("G, -2..3: -3 bottom") << centred << -2.0 << 3.0 << -3.0 << 580;
    // Zero divisors: the sample goes where 0 lies, or to the bottom edge.
    QTest::newRow("all zero channel") << ordinary << 0.0 << 0.0 << 0.0 << 580;
    QTest::newRow("centred, no positive sample: 0") << centred << -5.0 << 0.0 << 0.0 << 290;
    QTest::newRow("centred, no positive sample: -5") << centred << -5.0 << 0.0 << -5.0 << 580;
    // Far beyond the canvas, held at 2^24 instead of wrapping to the top edge.
    QTest::newRow("centred, far below") << centred << -1e12 << 1e-9 << -1e12 << 16777216;
    QTest::newRow("ordinary, far above") << ordinary << 0.0 << 1e300 << 1e300 << 0;
}

void PlotRules::scales()
{
    QFETCH(int, kind);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, v);
    QFETCH(int, y);
    QCOMPARE(Scale::forChannel(ChannelKind(kind), min, max).y(v), y);
}

void PlotRules::scaleNeverRises()
{
    // The line drawing takes a column's extreme samples as the ends of its span.
    const double values[] = {-1e30, -7.5, -1, -1e-9, 0, 1e-9, 0.3, 2, 7.5, 1e30};
    const Scale scales[] = {
        Scale::forChannel(ChannelKind::Ordinary, -3, 7.5),
        Scale::forChannel(ChannelKind::Ordinary, 0, 0),
        Scale::forChannel(ChannelKind::Centred, -3, 7.5),
        Scale::forChannel(ChannelKind::Centred, -3, 0),
    };
    // The values must stay in ascending order, since each is compared with the one before. Equal
    // rows are allowed, because cutting to integers and holding at the limits both merge
    // neighbours.
    for (const Scale &s : scales) {
        for (std::size_t i = 1; i < std::size(values); ++i)
            QVERIFY2(s.y(values[i]) <= s.y(values[i - 1]), QByteArray::number(values[i]));
    }
}

void PlotRules::yLabelTexts_data()
{
    QTest::addColumn<QList<double>>("samples");
    QTest::addColumn<bool>("normal");
    QTest::addColumn<bool>("quarters");         // false: y75 and y25 keep their texts
    QTest::addColumn<QByteArrayList>("texts");  // y100, y75, y50, y25, y0
    QTest::newRow("3 8 5") << QList<double>{3, 8, 5} << true << true << QByteArrayList{"8", "6", "4", "2", "0"};
    // The values at the lines, min + k/4 of the span.
    QTest::newRow("-4 6") << QList<double>{-4, 6} << true << true << QByteArrayList{"6", "3.5", "1", "-1.5", "-4"};
    QTest::newRow("pitch -2.99 5.09") << QList<double>{-2.99, 5.09} << true << true
                                      << QByteArrayList{"5.09", "3.07", "1.05", "-0.97", "-2.99"};
    QTest::newRow("-13082.67 7476.57") << QList<double>{7476.57, -13082.67} << true << true
                                       << QByteArrayList{"7476.57", "2336.76", "-2803.05", "-7942.86", "-13082.67"};
    QTest::newRow("all negative") << QList<double>{-8, -2} << true << true
                                  << QByteArrayList{"0", "-2", "-4", "-6", "-8"};
    // Centred: set by the maximum alone, whatever the minimum.
    QTest::newRow("centred") << QList<double>{-4, 6} << false << true << QByteArrayList{"6", "3", "0", "-3", "-6"};
    QTest::newRow("centred, no positive sample")
        << QList<double>{-4, -1} << false << false << QByteArrayList{"0", "", "0", "", "-4"};
    QTest::newRow("zeros") << QList<double>{0, 0} << true << true << QByteArrayList{"0", "0", "0", "0", "0"};
}

void PlotRules::yLabelTexts()
{
    QFETCH(QList<double>, samples);
    QFETCH(bool, normal);
    QFETCH(bool, quarters);
    QFETCH(QByteArrayList, texts);
    QList<QList<double>> rows;
    for (double v : samples)
        rows.append(QList<double>{v});
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(makeFlight({"a"}, rows), mn, mx);
    const auto l = yLabels(1, normal, 1, mn, mx);
    QVERIFY(l.has_value());
    QCOMPARE(l->hasQuarters, quarters);
    QCOMPARE((QByteArrayList{l->y100, l->y75, l->y50, l->y25, l->y0}), texts);
}

void PlotRules::yLabelsOutsideChannels()
{
    const std::vector<double> mn{0, -1, -2}, mx{0, 1, 2};
    QVERIFY(yLabels(2, true, 2, mn, mx).has_value());
    QVERIFY(!yLabels(3, true, 2, mn, mx).has_value());  // beyond the channel count
    QVERIFY(!yLabels(0, true, 2, mn, mx).has_value());
    // Channel 2 is within a count of 5, yet the vectors hold only slots 0 and 1, so both limits
    // have to be checked before indexing.
    QVERIFY(!yLabels(2, true, 5, {0, 1}, {0, 1}).has_value());  // beyond the ranges
    QVERIFY(!hasRange(20, 12, mn, mx));
}

void PlotRules::timeLabelTexts_data()
{
    QTest::addColumn<QList<QByteArray>>("names");
    QTest::addColumn<QList<QList<double>>>("samples");  // by channel
    QTest::addColumn<QList<int>>("dropped");
    QTest::addColumn<View>("view");                      // count 0: the whole flight
    QTest::addColumn<bool>("minutes");
    QTest::addColumn<QByteArrayList>("texts");           // x0..x4
    const QList<double> five{30, 180, 330, 480, 630};
    const QList<QByteArray> elapsed{"_Vind,_kias", "_totl,_time"};
    const QList<double> speeds{1, 2, 3, 4, 5};
    // Label i at x = 205 i: samples 0, 1.25, 2.5, 3.75 and the last, between neighbours.
    QTest::newRow("m:ss of the time channel")
        << elapsed << QList<QList<double>>{speeds, five} << QList<int>{} << View{} << false
        << QByteArrayList{"0:30", "3:37", "6:45", "9:52", "10:30"};
    QTest::newRow("minutes where ticked, no stray point")
        << elapsed << QList<QList<double>>{speeds, {60, 180, 300, 420, 540}} << QList<int>{} << View{} << true
        << QByteArrayList{"1", "3.5", "6", "8.5", "9"};
    QTest::newRow("long flights count minutes on")
        << elapsed << QList<QList<double>>{{1, 2}, {7195.5, 10805}} << QList<int>{} << View{} << false
        << QByteArrayList{"119:55", "150:00", "180:05", "180:05", "180:05"};
    QTest::newRow("before the start")
        << elapsed << QList<QList<double>>{{1, 2}, {-90, 30}} << QList<int>{} << View{} << false
        << QByteArrayList{"-1:30", "-0:30", "0:30", "0:30", "0:30"};
    // Zulu time is decimal hours; where it is kept it wins over the elapsed time.
    QTest::newRow("zulu as UTC hh:mm:ss")
        << QList<QByteArray>{"_totl,_time", "_zulu,_time"} << QList<QList<double>>{{0, 3600}, {14.5, 15.5}}
        << QList<int>{} << View{} << false << QByteArrayList{"14:30:00", "15:00:00", "15:30:00", "15:30:00", "15:30:00"};
    QTest::newRow("zulu across midnight")
        << QList<QByteArray>{"_zulu,_time"} << QList<QList<double>>{{23.9, 0.1, 0.3}} << QList<int>{} << View{}
        << false << QByteArrayList{"23:54:00", "23:54:00", "00:12:00", "00:18:00", "00:18:00"};
    QTest::newRow("zulu out of range falls back to the row")
        << QList<QByteArray>{"_zulu,_time"} << QList<QList<double>>{{-1, 25}} << QList<int>{} << View{} << false
        << QByteArrayList{"1", "1", "2", "2", "2"};
    QTest::newRow("minutes of the first Time channel, zulu or not")
        << QList<QByteArray>{"_zulu,_time"} << QList<QList<double>>{{12, 12}} << QList<int>{} << View{} << true
        << QByteArrayList{"0.2", "0.2", "0.2", "0.2", "0.2"};
    // Without a time channel, the row number, dropped rows counted.
    QTest::newRow("rows")
        << QList<QByteArray>{"a"} << QList<QList<double>>{{1, 2, 3, 4, 5, 6, 7, 8, 9}} << QList<int>{2, 3, 5, 6, 8}
        << View{} << false << QByteArrayList{"1", "4", "7", "9", "9"};
    QTest::newRow("rows of a zoomed view")
        << QList<QByteArray>{"a"} << QList<QList<double>>{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}} << QList<int>{}
        << View{4, 4} << false << QByteArrayList{"5", "6", "7", "8", "8"};
    QTest::newRow("times of a zoomed view")
        << elapsed << QList<QList<double>>{speeds, five} << QList<int>{} << View{1, 2} << false
        << QByteArrayList{"3:00", "4:15", "5:30", "5:30", "5:30"};
    QTest::newRow("no rows") << elapsed << QList<QList<double>>{{}, {}} << QList<int>{} << View{} << false
                             << QByteArrayList{"0", "0", "0", "0", "0"};
}

void PlotRules::timeLabelTexts()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QList<QList<double>>, samples);
    QFETCH(QList<int>, dropped);
    QFETCH(View, view);
    QFETCH(bool, minutes);
    QFETCH(QByteArrayList, texts);
    QList<QList<double>> rows;
    for (int i = 0; i < samples[0].size(); ++i) {
        QList<double> row;
        for (const auto &channel : samples)
            row.append(channel[i]);
        rows.append(row);
    }
    FlightData f = makeFlight(names, rows);
    for (int r : dropped)
        f.setDropped(r, true);
    const SampleIndex index(f);
    if (view.count == 0)
        view = wholeView(index.pointCount());
    const auto t = xLabels(f, index, view, minutes);
    QCOMPARE((QByteArrayList{t[0], t[1], t[2], t[3], t[4]}), texts);
}

void PlotRules::readouts_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QByteArray>("text");
    const int ordinary = int(ChannelKind::Ordinary), centred = int(ChannelKind::Centred), vvi = int(ChannelKind::Vvi);
    QTest::newRow("max 100 at 145") << 145 << ordinary << 0.0 << 100.0 << QByteArray("75.00");
    QTest::newRow("max 100 at 290") << 290 << ordinary << 0.0 << 100.0 << QByteArray("50.00");
    QTest::newRow("max 0") << 145 << ordinary << 0.0 << 0.0 << QByteArray("0.00");
    QTest::newRow("top edge") << 0 << ordinary << 0.0 << 8.5 << QByteArray("8.50");
    QTest::newRow("bottom row") << 579 << ordinary << 0.0 << 580.0 << QByteArray("1.00");
    // A channel with negative samples reads from its minimum at the bottom edge.
    QTest::newRow("-4..6 at 145") << 145 << ordinary << -4.0 << 6.0 << QByteArray("3.50");
    QTest::newRow("-4..6 at 435") << 435 << ordinary << -4.0 << 6.0 << QByteArray("-1.50");
    QTest::newRow("pitch at the bottom edge") << 580 << ordinary << -2.99 << 5.09 << QByteArray("-2.99");
    QTest::newRow("-13082.67..7476.57 at 210") << 210 << ordinary << -13082.67 << 7476.57 << QByteArray("32.71");
    // Centred channels read on their own scale, set by the maximum: negative below the middle.
    QTest::newRow("centred above the centre") << 145 << centred << -2.0 << 3.0 << QByteArray("1.50");
    QTest::newRow("centred on the centre") << 290 << centred << -2.0 << 3.0 << QByteArray("0.00");
    QTest::newRow("centred below the centre") << 435 << centred << -2.0 << 3.0 << QByteArray("-1.50");
    QTest::newRow("VVI below the centre") << 522 << vvi << -100.0 << 300.0 << QByteArray("-240.00");
    QTest::newRow("centred, no positive sample") << 435 << centred << -5.0 << 0.0 << QByteArray("0.00");
    // Far outside the canvas: the arithmetic must not overflow the integer row.
    QTest::newRow("far above") << (-2147483647 - 1) << ordinary << 0.0 << 1.0 << QByteArray("3702559.01");
    QTest::newRow("far below") << 2147483647 << ordinary << 0.0 << 1.0 << QByteArray("-3702557.01");
}

void PlotRules::readouts()
{
    QFETCH(int, y);
    QFETCH(int, kind);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QByteArray, text);
    QCOMPARE(readout(y, ChannelKind(kind), min, max), text);
}

void PlotRules::views_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<View>("from");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("a");  // x, dx or x0
    QTest::addColumn<double>("b");  // factor or x1
    QTest::addColumn<View>("to");
    QTest::newRow("clamp: too few") << "clamp" << View{10, 1} << 100 << 0.0 << 0.0 << View{10, 2};
    QTest::newRow("clamp: past the end") << "clamp" << View{95, 10} << 100 << 0.0 << 0.0 << View{90, 10};
    QTest::newRow("clamp: too many") << "clamp" << View{-5, 500} << 100 << 0.0 << 0.0 << View{0, 100};
    QTest::newRow("clamp: one row") << "clamp" << View{3, 2} << 1 << 0.0 << 0.0 << View{0, 1};
    QTest::newRow("clamp: no rows") << "clamp" << View{3, 2} << 0 << 0.0 << 0.0 << View{0, 0};
    QTest::newRow("zoom in at the left edge") << "zoom" << View{0, 1000} << 1000 << 0.0 << 2.0 << View{0, 500};
    QTest::newRow("zoom in at the middle") << "zoom" << View{0, 1000} << 1000 << 410.0 << 2.0 << View{250, 500};
    QTest::newRow("zoom in at the right edge") << "zoom" << View{0, 1000} << 1000 << 820.0 << 2.0 << View{500, 500};
    QTest::newRow("zoom out past the flight") << "zoom" << View{900, 50} << 1000 << 410.0 << 0.01 << View{0, 1000};
    QTest::newRow("zoom in to below two") << "zoom" << View{500, 3} << 1000 << 410.0 << 100.0 << View{501, 2};
    QTest::newRow("tiny zoom out still widens") << "zoom" << View{500, 2} << 1000 << 0.0 << 0.99 << View{500, 3};
    QTest::newRow("zoom by nothing") << "zoom" << View{500, 20} << 1000 << 0.0 << 0.0 << View{500, 20};
    QTest::newRow("pan right shows earlier") << "pan" << View{500, 82} << 1000 << 100.0 << 0.0 << View{490, 82};
    QTest::newRow("pan left shows later") << "pan" << View{500, 82} << 1000 << -100.0 << 0.0 << View{510, 82};
    QTest::newRow("pan stops at the start") << "pan" << View{5, 82} << 1000 << 1e9 << 0.0 << View{0, 82};
    QTest::newRow("pan stops at the end") << "pan" << View{900, 82} << 1000 << -1e300 << 0.0 << View{918, 82};
    QTest::newRow("span") << "span" << View{0, 1000} << 1000 << 205.0 << 410.0 << View{250, 250};
    QTest::newRow("span backwards") << "span" << View{0, 1000} << 1000 << 410.0 << 205.0 << View{250, 250};
    QTest::newRow("span beyond the canvas") << "span" << View{100, 100} << 1000 << -50.0 << 5000.0 << View{100, 100};
    QTest::newRow("span of one pixel") << "span" << View{0, 1000} << 1000 << 410.0 << 410.0 << View{499, 2};
}

void PlotRules::views()
{
    QFETCH(QString, op);
    QFETCH(View, from);
    QFETCH(int, points);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(View, to);
    View got;
    if (op == QLatin1String("clamp"))
        got = clampView(from, points);
    else if (op == QLatin1String("zoom"))
        got = zoomView(from, points, a, b);
    else if (op == QLatin1String("pan"))
        got = panView(from, points, a);
    else
        got = spanView(from, points, a, b);
    QVERIFY2(got == to, qPrintable(QStringLiteral("%1 %2").arg(got.first).arg(got.count)));
}

// No application object is created, so tests added here must not need widgets or an event loop.
QTEST_APPLESS_MAIN(PlotRules)
#include "tst_plotrules.moc"
