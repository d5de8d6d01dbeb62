// Pixels of the rendered plot: grid, frame and quarter lines by background, sample positions,
// both scales, points and lines, zero divisors, cursor marks, and the per-column fast path
// against plain segment-by-segment drawing.
#include "render.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

using namespace velmora;
using namespace velmora::plot;

namespace {

int rgbAt(const QImage &image, int x, int y)
{
    return int(image.pixel(x, y) & 0xFFFFFFu);
}

// Channel c (0-based) of row i is samples[c][i]; rows listed in dropped are marked dropped.
FlightData makeFlight(const QList<QByteArray> &names, const QList<QList<double>> &samples,
                      const QList<int> &dropped = {})
{
    FlightData f;
    f.channelNames = names;
    f.channelNames.append(QByteArray());
    const int rows = samples.isEmpty() ? 0 : int(samples[0].size());
    for (int i = 0; i < rows; ++i) {
        const int r = f.appendRow("x");
        for (int c = 0; c < samples.size(); ++c)
            f.values(r)[c + 1] = samples[c][i];
    }
    for (int r : dropped)
        f.setDropped(r, true);
    return f;
}

QList<QPoint> pixelsOf(const QImage &image, int rgb)
{
    QList<QPoint> found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (rgbAt(image, x, y) == rgb)
                found.append(QPoint(x, y));
    return found;
}

QImage blankCanvas()
{
    QImage image = newCanvas();
    fillRect(image, 0, 0, image.width(), image.height(), packRgb(250, 250, 250));
    return image;
}

// Every sample and every segment drawn one by one, the k-th kept sample at column xOf(k).
template <typename XOf>
void drawEachSample(QImage &image, const FlightData &data, const std::vector<double> &mn,
                    const std::vector<double> &mx, const QList<int> &channels, bool points, int pen, XOf xOf)
{
    for (int n : channels) {
        const Scale scale = Scale::forChannel(channelKind(data.channelNames[n - 1]), mn[std::size_t(n)],
                                              mx[std::size_t(n)], image.height());
        const int color = channelColor(n);
        qint64 k = 0;
        int px = 0, py = 0;
        for (int r = 1; r <= data.rowCount(); ++r) {
            if (data.dropped(r))
                continue;
            const int x = xOf(k);
            const int y = scale.y(data.value(r, n));
            if (points) {
                setPixel(image, x, y, color);
                setPixel(image, x, y + 1, color);
            } else {
                if (k == 0)
                    px = x, py = y;
                drawLine(image, px, py, x, y, color, pen);
            }
            px = x;
            py = y;
            ++k;
        }
    }
}

// The whole flight, as the plot is defined.
void drawReference(QImage &image, const FlightData &data, const std::vector<double> &mn,
                   const std::vector<double> &mx, const QList<int> &channels, bool points, int pen)
{
    int pointCount = 0;
    for (int r = 1; r <= data.rowCount(); ++r)
        pointCount += data.dropped(r) ? 0 : 1;
    drawEachSample(image, data, mn, mx, channels, points, pen,
                   [&](qint64 k) { return sampleX(k, pointCount, image.width()); });
}

// Every kept sample of the flight drawn at its place in the view, x = (k - first) * width /
// count rounded down, samples outside the view too; the canvas clips.
void drawViewReference(QImage &image, const FlightData &data, const std::vector<double> &mn,
                       const std::vector<double> &mx, const QList<int> &channels, View view, bool points, int pen)
{
    drawEachSample(image, data, mn, mx, channels, points, pen, [&](qint64 k) {
        const qint64 num = (k - view.first) * image.width();
        const qint64 x = num >= 0 ? num / view.count : -((-num + view.count - 1) / view.count);
        return int(std::clamp<qint64>(x, -(1 << 24), 1 << 24));
    });
}

// A random walk, a centred channel and spikes, every third row dropped.
FlightData walkFlight(int rows, quint32 seed)
{
    QRandomGenerator rng(seed);
    QList<QList<double>> samples(3);
    double walk = 0;
    for (int i = 0; i < rows; ++i) {
        walk += rng.bounded(2.0) - 1.0;
        samples[0].append(walk);
        samples[1].append(rng.bounded(6.0) - 2.5);
        samples[2].append(rng.bounded(50) == 0 ? 1e6 * (rng.bounded(2.0) - 1.0) : rng.bounded(10.0));
    }
    QList<int> dropped;
    for (int r = 1; r <= rows; ++r)
        if (r % 3 == 0)
            dropped.append(r);
    return makeFlight({"_Vind,_kias", "Nz_G,load", "spiky"}, samples, dropped);
}

QString firstDifference(const QImage &a, const QImage &b)
{
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y) && differing++ == 0)
                first = QPoint(x, y);
    return QStringLiteral("%1 pixels differ, first at %2,%3").arg(differing).arg(first.x()).arg(first.y());
}

}  // namespace

class PlotRender : public QObject {
    Q_OBJECT
private slots:
    void axes_data();
    void axes();
    void samplePositions_data();
    void samplePositions();
    void lineWidths_data();
    void lineWidths();
    void zeroDivisors();
    void skippedChannelsAndEmptyFlights();
    void cursorMarks();
    void fastPathMatchesSegments_data();
    void fastPathMatchesSegments();
    void indexExtremes();
    void viewsMatchSegments_data();
    void viewsMatchSegments();
    void longPointViewsInBands_data();
    void longPointViewsInBands();
    void vectorPictureFollowsTheRaster_data();
    void vectorPictureFollowsTheRaster();
};

void PlotRender::axes_data()
{
    QTest::addColumn<int>("background");
    QTest::addColumn<bool>("fineGrid");
    QTest::addColumn<int>("grid");
    QTest::addColumn<int>("quarter");
    const int light = packRgb(200, 200, 200), mid = packRgb(150, 150, 150);
    QTest::newRow("Black, grid") << 4 << true << packRgb(20, 20, 20) << packRgb(40, 40, 40);
    QTest::newRow("Black, no grid") << 4 << false << -1 << packRgb(40, 40, 40);
    QTest::newRow("White, grid") << 0 << true << light << mid;
    QTest::newRow("Sand, grid") << 1 << true << light << mid;
    QTest::newRow("Green, no grid") << 2 << false << -1 << mid;
    QTest::newRow("Blue, grid") << 3 << true << light << mid;
}

void PlotRender::axes()
{
    QFETCH(int, background);
    QFETCH(bool, fineGrid);
    QFETCH(int, grid);
    QFETCH(int, quarter);
    const int bg = *backgroundColor(background);
    PlotStyle style;
    style.background = bg;
    style.blackSelected = background == kBlackIndex;
    style.fineGrid = fineGrid;
    QImage image = newCanvas();
    drawPlot(image, FlightData(), {0}, {0}, {}, style);
    const int gridOrBg = fineGrid ? grid : bg;
    QCOMPARE(rgbAt(image, 5, 5), bg);
    QCOMPARE(rgbAt(image, 10, 3), gridOrBg);     // vertical grid line
    QCOMPARE(rgbAt(image, 3, 570), gridOrBg);    // horizontal grid line
    QCOMPARE(rgbAt(image, 810, 577), gridOrBg);  // last grid lines inside the picture
    QCOMPARE(rgbAt(image, 205, 3), quarter);     // quarter lines are drawn over the grid
    QCOMPARE(rgbAt(image, 615, 577), quarter);
    QCOMPARE(rgbAt(image, 3, 145), quarter);
    QCOMPARE(rgbAt(image, 817, 435), quarter);
    QCOMPARE(rgbAt(image, 410, 290), quarter);
    QCOMPARE(rgbAt(image, 0, 3), packRgb(150, 150, 150));  // left frame line
    QCOMPARE(rgbAt(image, 0, 145), quarter);               // crossed by a quarter line
    // No top line; the right and bottom frame lines lie just beyond the picture.
    QCOMPARE(rgbAt(image, 5, 0), bg);
    QCOMPARE(rgbAt(image, 819, 5), bg);
    QCOMPARE(rgbAt(image, 5, 579), bg);
}

void PlotRender::samplePositions_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QList<double>>("samples");
    QTest::addColumn<QList<int>>("dropped");
    QTest::addColumn<QList<QPoint>>("points");  // top pixel of each sample
    QTest::newRow("ordinary 0..8, three kept")
        << QByteArray("_Vind,_kias") << QList<double>{8, 4, 2} << QList<int>{}
        << QList<QPoint>{{0, 0}, {273, 290}, {546, 435}};
    QTest::newRow("dropped rows skipped")
        << QByteArray("_Vind,_kias") << QList<double>{1, 8, 6, 4, 7, 2} << QList<int>{1, 3, 5}
        << QList<QPoint>{{0, 0}, {273, 290}, {546, 435}};
    // Negative samples: the minimum on the bottom edge (just below the last row), as 0 is for
    // a channel without them.
    QTest::newRow("ordinary -4..6")
        << QByteArray("pitch,__deg") << QList<double>{6, 1, -4} << QList<int>{}
        << QList<QPoint>{{0, 0}, {273, 290}, {546, 580}};
    QTest::newRow("ordinary -13082.67..7476.57")
        << QByteArray("__alt,ftmsl") << QList<double>{7476.57, 0, -2000, -13082.67} << QList<int>{}
        << QList<QPoint>{{0, 0}, {205, 210}, {410, 267}, {615, 580}};
    QTest::newRow("centred G, by its maximum")
        << QByteArray("Nz_G,load") << QList<double>{3, 0, -1.5} << QList<int>{}
        << QList<QPoint>{{0, 0}, {273, 290}, {546, 435}};
    QTest::newRow("vvi lower case is centred")
        << QByteArray("vvi,_fpm") << QList<double>{-100, 200, 50} << QList<int>{}
        << QList<QPoint>{{0, 435}, {273, 0}, {546, 217}};
    QTest::newRow("centred below -max falls off")
        << QByteArray("elev,_surf") << QList<double>{1, -1, -3} << QList<int>{}
        << QList<QPoint>{{0, 0}, {273, 580}};
}

void PlotRender::samplePositions()
{
    QFETCH(QByteArray, name);
    QFETCH(QList<double>, samples);
    QFETCH(QList<int>, dropped);
    QFETCH(QList<QPoint>, points);
    // Channel 3, so the colour is the legend colour 0, 120, 0.
    const QList<double> zeros(samples.size(), 0.0);
    const FlightData f = makeFlight({"a", "b", name}, {zeros, zeros, samples}, dropped);
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    for (int width : {1, 3}) {  // the pen plays no part in points mode
        QImage image = blankCanvas();
        drawChannels(image, f, mn, mx, {3}, true, width);
        QList<QPoint> expected;
        for (const QPoint &p : points) {
            for (int dy : {0, 1})
                if (p.y() + dy < image.height())
                    expected.append(QPoint(p.x(), p.y() + dy));
        }
        std::sort(expected.begin(), expected.end(),
                  [](QPoint a, QPoint b) { return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x(); });
        QCOMPARE(pixelsOf(image, packRgb(0, 120, 0)), expected);
    }
}

void PlotRender::lineWidths_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("1p") << 1;
    QTest::newRow("2p") << 2;
    QTest::newRow("3p") << 3;
}

void PlotRender::lineWidths()
{
    QFETCH(int, width);
    // 0..8: a flat run at 4 (y = 290), then a rise to 8 at the last sample (x = 615, y = 0).
    const FlightData f = makeFlight({"a"}, {{4, 4, 4, 8}});
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    QImage image = blankCanvas();
    drawChannels(image, f, mn, mx, {1}, false, width);
    const int c = channelColor(1);
    // The pen paints below and to the right of the line.
    for (int dy = 0; dy < width; ++dy) {
        QCOMPARE(rgbAt(image, 0, 290 + dy), c);
        QCOMPARE(rgbAt(image, 300, 290 + dy), c);
    }
    QCOMPARE(rgbAt(image, 300, 289) == c, false);
    QCOMPARE(rgbAt(image, 300, 290 + width) == c, false);
    // The rise is steep: a pen square per row, reaching the top edge at x = 615.
    for (int dx = 0; dx < width; ++dx)
        QCOMPARE(rgbAt(image, 615 + dx, 0), c);
    QCOMPARE(rgbAt(image, 615 + width, 0) == c, false);
    // The curve starts at its first sample: nothing from the corner.
    QCOMPARE(rgbAt(image, 5, 5) == c, false);
}

void PlotRender::zeroDivisors()
{
    // Channel 1 all zero (range 0..0); channel 2 centred without a positive sample (max 0).
    const FlightData f = makeFlight({"zero", "G,_load"}, {{0, 0, 0, 0, 0}, {0, -5, 0, -2, 0}});
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    QCOMPARE(mx[1] - mn[1], 0.0);
    QCOMPARE(mx[2], 0.0);
    for (bool points : {false, true}) {
        for (int width : {1, 3}) {
            QImage image = blankCanvas();
            drawChannels(image, f, mn, mx, {1, 2}, points, width);
            // The zero channel lies on the bottom edge, just below the picture.
            QVERIFY(pixelsOf(image, channelColor(1)).isEmpty());
            const QList<QPoint> centred = pixelsOf(image, channelColor(2));
            QVERIFY(!centred.isEmpty());
            QCOMPARE(centred.first().y(), 290);  // zeros on the centre line, nothing above
            QVERIFY(centred.contains(QPoint(0, 290)));
        }
    }
}

void PlotRender::skippedChannelsAndEmptyFlights()
{
    const FlightData f = makeFlight({"a", "b"}, {{1, 2}, {3, 4}}, {1, 2});
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    const QImage before = blankCanvas();
    QImage image = before;
    // No kept row: nothing is drawn (and nothing is divided by zero).
    drawChannels(image, f, mn, mx, {1, 2}, false, 2);
    QCOMPARE(image, before);
    // Channels beyond the channel count or the ranges are skipped.
    const FlightData kept = makeFlight({"a", "b"}, {{1, 2}, {3, 4}});
    drawChannels(image, kept, mn, mx, {0, 3, 20, 21}, false, 1);
    QCOMPARE(image, before);
    drawChannels(image, kept, {0}, {0}, {1, 2}, true, 1);
    QCOMPARE(image, before);
}

void PlotRender::cursorMarks()
{
    QImage image = blankCanvas();
    drawVerticalCursor(image, 410);
    const int yellow = packRgb(200, 200, 0);
    QCOMPARE(pixelsOf(image, yellow).size(), 580);
    QCOMPARE(rgbAt(image, 410, 0), yellow);
    QCOMPARE(rgbAt(image, 410, 579), yellow);
    drawHorizontalCursor(image, 145);
    const int red = packRgb(220, 0, 0);
    QCOMPARE(pixelsOf(image, red).size(), 820);
    QCOMPARE(rgbAt(image, 410, 145), red);  // drawn over the cursor line
    QCOMPARE(rgbAt(image, 819, 145), red);
}

void PlotRender::fastPathMatchesSegments_data()
{
    QTest::addColumn<bool>("points");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("keepEvery");
    for (int rows : {37, 820, 3001, 40000}) {
        for (int keep : {1, 7}) {
            for (int width : {1, 2, 3}) {
                QTest::addRow("lines %dp, %d rows, 1:%d", width, rows, keep) << false << width << rows << keep;
            }
            QTest::addRow("points, %d rows, 1:%d", rows, keep) << true << 1 << rows << keep;
        }
    }
}

void PlotRender::fastPathMatchesSegments()
{
    QFETCH(bool, points);
    QFETCH(int, width);
    QFETCH(int, rows);
    QFETCH(int, keepEvery);
    QRandomGenerator rng(quint32(rows * 31 + keepEvery * 7 + width));
    const QList<QByteArray> names{"_Vind,_kias", "Nz_G,load", "_Vpath,_VVI", "zero", "spiky", "noise"};
    QList<QList<double>> samples(names.size());
    double walk = 0, vvi = 0;
    for (int i = 0; i < rows; ++i) {
        walk += rng.bounded(2.0) - 1.0;
        vvi += rng.bounded(20.0) - 10.0;
        samples[0].append(walk);
        samples[1].append(rng.bounded(6.0) - 2.5);
        samples[2].append(vvi);
        samples[3].append(0);
        samples[4].append(rng.bounded(100) == 0 ? 1e9 * (rng.bounded(2.0) - 1.0) : rng.bounded(10.0));
        samples[5].append(rng.bounded(100.0));
    }
    QList<int> dropped;
    for (int r = 1; r <= rows; ++r) {
        if (r % keepEvery != 0 && r != rows)
            dropped.append(r);
    }
    const FlightData f = makeFlight(names, samples, dropped);
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    // Ranges narrower than the samples, as a window opened earlier may hold: curves leave
    // the canvas and come back.
    mn[5] = 0;
    mx[5] = 20;
    const QList<int> channels{1, 2, 3, 4, 5, 6};

    QImage fast = blankCanvas();
    drawAxes(fast, true, false);
    QImage reference = fast;
    drawChannels(fast, f, mn, mx, channels, points, width);
    drawReference(reference, f, mn, mx, channels, points, width);
    QCOMPARE(pixelsOf(fast, channelColor(2)).isEmpty(), false);
    if (fast != reference) {
        int differing = 0;
        QPoint first(-1, -1);
        for (int y = 0; y < fast.height(); ++y)
            for (int x = 0; x < fast.width(); ++x)
                if (fast.pixel(x, y) != reference.pixel(x, y) && differing++ == 0)
                    first = QPoint(x, y);
        QFAIL(qPrintable(QStringLiteral("%1 pixels differ, first at %2,%3").arg(differing).arg(first.x()).arg(first.y())));
    }
}

void PlotRender::indexExtremes()
{
    // Runs that start and end on both sides of every block boundary, against a plain scan.
    const FlightData f = walkFlight(70000, 7);
    const SampleIndex index(f);
    QCOMPARE(index.pointCount(), 70000 - 70000 / 3);
    QCOMPARE(index.row(0), 1);
    QCOMPARE(index.row(2), 4);
    QRandomGenerator rng(11);
    QList<std::pair<int, int>> runs{{0, 1}, {0, index.pointCount()}, {31, 33}, {32, 64}, {1023, 2049}, {5, 33000}};
    for (int i = 0; i < 300; ++i) {
        const int from = int(rng.bounded(index.pointCount()));
        runs.append({from, from + 1 + int(rng.bounded(std::min(index.pointCount() - from, i < 150 ? 100 : 40000)))});
    }
    for (const auto &[from, to] : runs) {
        double lo[20], hi[20];
        index.extremes(from, to, lo, hi);
        for (int c = 1; c <= 3; ++c) {
            double l = f.value(index.row(from), c), h = l;
            for (int k = from + 1; k < to; ++k) {
                l = std::min(l, f.value(index.row(k), c));
                h = std::max(h, f.value(index.row(k), c));
            }
            QVERIFY2(lo[c - 1] == l && hi[c - 1] == h, qPrintable(QStringLiteral("%1..%2").arg(from).arg(to)));
        }
    }
}

void PlotRender::viewsMatchSegments_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("points");
    QTest::addColumn<int>("pen");
    // 20000 rows, 13334 kept.
    const struct {
        const char *name;
        int first, count;
    } views[] = {
        {"whole flight", 0, 13334},  {"first half", 0, 6667},     {"last half", 6667, 6667},
        {"middle tenth", 5000, 1333}, {"820 samples", 4100, 820}, {"fewer than the columns", 7001, 300},
        {"two samples", 9000, 2},     {"ends", 13332, 2},         {"odd span", 3, 9999},
    };
    for (const auto &v : views) {
        for (int pen : {1, 2, 3})
            QTest::addRow("%s, lines %dp", v.name, pen) << v.first << v.count << false << pen;
        QTest::addRow("%s, points", v.name) << v.first << v.count << true << 1;
    }
}

void PlotRender::viewsMatchSegments()
{
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(bool, points);
    QFETCH(int, pen);
    static const FlightData f = walkFlight(20000, 3);
    static const SampleIndex index(f);
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    const QList<int> channels{1, 2, 3};
    PlotStyle style;
    style.background = packRgb(250, 250, 250);
    style.blackSelected = false;
    style.points = points;
    style.lineWidth = pen;
    QImage frame = newCanvas();
    const RedrawFacts facts = drawPlot(frame, f, index, View{first, count}, mn, mx, channels, style);
    QCOMPARE(facts.pointCount, index.pointCount());
    QImage reference = newCanvas();
    fillRect(reference, 0, 0, reference.width(), reference.height(), style.background);
    drawAxes(reference, false, false);
    drawViewReference(reference, f, mn, mx, channels, View{first, count}, points, pen);
    if (frame != reference)
        QFAIL(qPrintable(firstDifference(frame, reference)));
    if (first == 0 && count == index.pointCount()) {
        // The whole flight's view is the redraw "Draw" paints.
        QImage redraw = newCanvas();
        drawPlot(redraw, f, mn, mx, channels, style);
        QCOMPARE(frame, redraw);
    }
}

void PlotRender::longPointViewsInBands_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    // Long enough to be drawn by several threads, each a band of columns.
    QTest::newRow("whole flight") << 0 << 333334;
    QTest::newRow("odd part") << 12345 << 250001;
}

void PlotRender::longPointViewsInBands()
{
    QFETCH(int, first);
    QFETCH(int, count);
    static const FlightData f = walkFlight(500000, 9);
    static const SampleIndex index(f);
    QCOMPARE(index.pointCount(), 333334);
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    PlotStyle style;
    style.points = true;
    QImage frame = newCanvas();
    drawPlot(frame, f, index, View{first, count}, mn, mx, {1, 2, 3}, style);
    QImage reference = newCanvas();
    fillRect(reference, 0, 0, reference.width(), reference.height(), style.background);
    drawAxes(reference, false, true);
    drawViewReference(reference, f, mn, mx, {1, 2, 3}, View{first, count}, true, 1);
    if (frame != reference)
        QFAIL(qPrintable(firstDifference(frame, reference)));
}

void PlotRender::vectorPictureFollowsTheRaster_data()
{
    QTest::addColumn<bool>("points");
    QTest::newRow("lines") << false;
    QTest::newRow("points") << true;
}

void PlotRender::vectorPictureFollowsTheRaster()
{
    // Painted as rectangles and lines onto a picture, the vector form shows the raster's
    // pixels: the same everywhere for points and axes, the curves within a pixel of them.
    QFETCH(bool, points);
    const FlightData f = walkFlight(5000, 5);
    const SampleIndex index(f);
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    PlotStyle style;
    style.background = packRgb(250, 250, 250);
    style.blackSelected = false;
    style.fineGrid = true;
    style.points = points;
    const View view{400, 1500};
    auto both = [&](const QList<int> &channels) {
        std::pair<QImage, QImage> pictures{newCanvas(), newCanvas()};
        drawPlot(pictures.first, f, index, view, mn, mx, channels, style);
        QPainter painter(&pictures.second);
        paintPlot(painter, pictures.second.size(), true, f, index, view, mn, mx, channels, style);
        return pictures;
    };
    if (points) {
        const auto [raster, painted] = both({1, 2, 3});
        if (painted != raster)
            QFAIL(qPrintable(firstDifference(painted, raster)));
        return;
    }
    // One curve at a time: every pixel of it in the raster has its colour at most one pixel
    // away in the painted form, and the axes are the same.
    for (int n = 1; n <= 3; ++n) {
        const auto [raster, painted] = both({n});
        const QRgb c = 0xFF000000u | QRgb(channelColor(n));
        int missing = 0;
        for (int y = 0; y < raster.height(); ++y)
            for (int x = 0; x < raster.width(); ++x) {
                if (raster.pixel(x, y) != c)
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = QRect(0, 0, 820, 580).contains(x + dx, y + dy) && painted.pixel(x + dx, y + dy) == c;
                missing += !near;
            }
        QCOMPARE(missing, 0);
        QCOMPARE(painted.pixel(205, 3), raster.pixel(205, 3));    // quarter line
        QCOMPARE(painted.pixel(10, 577), raster.pixel(10, 577));  // fine grid
    }
}

QTEST_MAIN(PlotRender)
#include "tst_plotrender.moc"
