// Samples on and a hair beside the values where a curve moves to the next pixel row: the
// redraw must put each of them on exactly the row Scale::y gives, in points and line mode.
#include "render.h"

#include <QTest>
#include <cmath>

using namespace velmora;
using namespace velmora::plot;

namespace {

// Per sample and per segment, as the plot is defined.
QImage reference(const FlightData &data, const std::vector<double> &mn, const std::vector<double> &mx, int n,
                 bool points, int pen)
{
    QImage image = newCanvas();
    const Scale scale = Scale::forChannel(channelKind(data.channelNames[n - 1]), mn[std::size_t(n)],
                                          mx[std::size_t(n)], image.height());
    const int rows = data.rowCount();
    int px = 0, py = 0;
    for (int r = 1; r <= rows; ++r) {
        const int x = sampleX(r - 1, rows, image.width());
        const int y = scale.y(data.value(r, n));
        if (points) {
            setPixel(image, x, y, channelColor(n));
            setPixel(image, x, y + 1, channelColor(n));
        } else {
            if (r == 1)
                px = x, py = y;
            drawLine(image, px, py, x, y, channelColor(n), pen);
            px = x, py = y;
        }
    }
    return image;
}

}  // namespace

class PlotBoundaries : public QObject {
    Q_OBJECT
private slots:
    void onRowBoundaries_data();
    void onRowBoundaries();
};

void PlotBoundaries::onRowBoundaries_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("ordinary 0..3") << QByteArray("_Vind,_kias") << 0.0 << 3.0;
    QTest::newRow("ordinary 0..7.3") << QByteArray("_Vind,_kias") << 0.0 << 7.3;
    QTest::newRow("ordinary -41.7..1234.5") << QByteArray("__alt,ftmsl") << -41.7 << 1234.5;
    QTest::newRow("ordinary 0..0.001") << QByteArray("throt,_ratio") << 0.0 << 0.001;
    QTest::newRow("centred -2.5..3.7") << QByteArray("Nz_G,load") << -2.5 << 3.7;
    QTest::newRow("centred vvi -900..1100") << QByteArray("_Vpath,__VVI") << -900.0 << 1100.0;
}

void PlotBoundaries::onRowBoundaries()
{
    QFETCH(QByteArray, name);
    QFETCH(double, low);
    QFETCH(double, high);
    FlightData f;
    f.channelNames = {name, QByteArray()};
    auto add = [&](double v) { f.values(f.appendRow("x"))[1] = v; };
    add(low);
    add(high);
    std::vector<double> mn(1, 0.0), mx(1, 0.0);
    widenRanges(f, mn, mx);
    // The value where Scale::y reaches each row, found by bisection on the scale itself, and
    // its neighbours one unit in the last place away: every crossing from both sides.
    const Scale scale = Scale::forChannel(channelKind(name), mn[1], mx[1]);
    const double top = mx[1], bottom = channelKind(name) == ChannelKind::Ordinary ? mn[1] : -mx[1];
    for (int row = scale.y(top); row <= std::min(scale.y(bottom), kCanvasHeight); ++row) {
        double above = top, below = bottom;  // y(above) < row <= y(below)
        if (scale.y(above) >= row)
            continue;
        for (int i = 0; i < 200 && std::nextafter(below, above) != above; ++i) {
            const double mid = below + (above - below) / 2;
            (scale.y(mid) < row ? above : below) = mid;
        }
        add(std::nextafter(below, -INFINITY));
        add(below);
        add(above);
        add(std::nextafter(above, INFINITY));
    }
    QVERIFY(f.rowCount() > 2000);
    for (int pen : {0, 1, 3}) {  // 0: points
        const bool points = pen == 0;
        QImage image = newCanvas();
        drawChannels(image, f, mn, mx, {1}, points, std::max(pen, 1));
        const QImage expected = reference(f, mn, mx, 1, points, std::max(pen, 1));
        if (image != expected) {
            int differing = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    differing += image.pixel(x, y) != expected.pixel(x, y);
            QFAIL(qPrintable(QStringLiteral("pen %1: %2 pixels differ").arg(pen).arg(differing)));
        }
    }
}

QTEST_MAIN(PlotBoundaries)
#include "tst_plotboundaries.moc"
