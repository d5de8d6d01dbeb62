// The track core: which rows make the track, the projection's one scale, the scale bar, the
// colours, the cursor's point, the task's zones, and the flights that have no track to draw.
#include "track.h"
#include "trackfixture.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using namespace velmora;
using namespace velmora::track;
using fixture::Sample;

namespace {

// Pixels of the picture in about this colour (each component within `tolerance`).
int countColour(const QImage &image, QColor colour, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(line[x]);
            n += std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance
                 && std::abs(c.blue() - colour.blue()) <= tolerance;
        }
    }
    return n;
}

}  // namespace

class TestTrack : public QObject {
    Q_OBJECT
private slots:
    void channelsFound_data();
    void channelsFound();
    void keptRowsWithPositions();
    void oneScaleForBothAxes_data();
    void oneScaleForBothAxes();
    void scaleBar_data();
    void scaleBar();
    void colourByAltitudeAndVario();
    void cursorPointFollowsRow_data();
    void cursorPointFollowsRow();
    void cylinderZoneAtItsRadius();
    void nothingToDraw_data();
    void nothingToDraw();
};

void TestTrack::channelsFound_data()
{
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QList<int>>("found");  // latitude, longitude, altitude, vario, time
    QTest::addColumn<double>("altitudeToMetres");
    QTest::newRow("simulator's names") << QByteArrayList{"_totl,_time", "__VVI,__fpm", "__lat,__deg", "__lon,__deg",
                                                         "__alt,ftagl", "__alt,ftmsl"}
                                       << QList<int>{3, 4, 6, 2, 1} << 0.3048;
    // Without an MSL altitude any other altitude serves; a name that says metres is metres.
    QTest::newRow("altitude in metres") << QByteArrayList{"lat", "lon", "alt,m"} << QList<int>{1, 2, 3, 0, 0} << 1.0;
    QTest::newRow("no position channels") << QByteArrayList{"a", "b"} << QList<int>{0, 0, 0, 0, 0} << 0.3048;
}

void TestTrack::channelsFound()
{
    QFETCH(QByteArrayList, names);
    QFETCH(QList<int>, found);
    QFETCH(double, altitudeToMetres);
    FlightData data;
    data.channelNames = names;
    data.channelNames.append(QByteArray());
    const TrackChannels ch = findTrackChannels(data);
    QCOMPARE((QList<int>{ch.latitude, ch.longitude, ch.altitude, ch.vario, ch.time}), found);
    QCOMPARE(ch.altitudeToMetres, altitudeToMetres);
}

void TestTrack::keptRowsWithPositions()
{
    FlightData data = fixture::trackFlight({{1, 0, 0, 0, 0},            // no fix yet: 0/0
                                            {2, 47.1, 11.2, 1000, 100}, // kept
                                            {3, 47.2, 11.3, 1100, 200}, // dropped
                                            {4, 95.0, 11.3, 1200, 0},   // out of range
                                            {5, 47.3, 11.4, 1300, -300},
                                            {6, 47.4, 11.5, 1400, 0}}); // blank field
    data.setDropped(3, true);
    data.positionGaps = {6};
    const TrackData t = trackData(data);
    QCOMPARE(int(t.points.size()), 2);
    QCOMPARE(t.points[0].row, 2);
    QCOMPARE(t.points[1].row, 5);
    QCOMPARE(t.zeroPositions, 1);
    QCOMPARE(t.noPosition, 2);
    QVERIFY(t.hasAltitude && t.hasVario);
    QCOMPARE(t.points[0].altM, 1000 * 0.3048);
    QCOMPARE(t.points[1].varioMs, -300 * 0.00508);
    QVERIFY(t.problem.isEmpty());
}

void TestTrack::oneScaleForBothAxes_data()
{
    QTest::addColumn<double>("latitude");
    QTest::newRow("equator") << 0.0;
    QTest::newRow("Alps") << 47.0;
    QTest::newRow("Finland") << 62.0;
}

void TestTrack::oneScaleForBothAxes()
{
    // A flight round a square of 10 km a side: north, east, south, west again.
    QFETCH(double, latitude);
    const double dLat = 10000 / kMetresPerDegree;
    const double dLon = dLat / std::cos((latitude + dLat / 2) * M_PI / 180);
    const FlightData data = fixture::trackFlight({{1, latitude, 10, 0, 0},
                                                  {2, latitude + dLat, 10, 0, 0},
                                                  {3, latitude + dLat, 10 + dLon, 0, 0},
                                                  {4, latitude, 10 + dLon, 0, 0}});
    const TrackData t = trackData(data);
    const Projection proj = fitProjection(t, {}, QSize(600, 400));
    const QPointF a = proj.toPixel(t.points[0].latDeg, t.points[0].lonDeg);
    const QPointF b = proj.toPixel(t.points[1].latDeg, t.points[1].lonDeg);
    const QPointF c = proj.toPixel(t.points[2].latDeg, t.points[2].lonDeg);
    // North is up, east is right, and the square stays square in a wide picture.
    QVERIFY(b.y() < a.y());
    QVERIFY(c.x() > b.x());
    QVERIFY(std::fabs(a.x() - b.x()) < 1e-6);
    const double north = a.y() - b.y();
    const double east = c.x() - b.x();
    QVERIFY2(std::fabs(north - east) / north < 0.002, qPrintable(QStringLiteral("%1 %2").arg(north).arg(east)));
    QCOMPARE(north, 10000 * proj.pixelsPerMetre);
    QVERIFY(north <= 400 - 2 * 24 + 1e-9);
}

void TestTrack::scaleBar_data()
{
    QTest::addColumn<double>("pixelsPerMetre");
    QTest::addColumn<int>("maxPixels");
    QTest::addColumn<double>("metres");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("2 km") << 0.06 << 150 << 2000.0 << QByteArray("2 km");
    QTest::newRow("5 km exactly fits") << 0.03 << 150 << 5000.0 << QByteArray("5 km");
    QTest::newRow("500 m") << 0.25 << 150 << 500.0 << QByteArray("500 m");
    QTest::newRow("100 km") << 0.001 << 150 << 100000.0 << QByteArray("100 km");
    QTest::newRow("no room") << 0.06 << 0 << 0.0 << QByteArray("0 m");
}

void TestTrack::scaleBar()
{
    QFETCH(double, pixelsPerMetre);
    QFETCH(int, maxPixels);
    QFETCH(double, metres);
    QFETCH(QByteArray, text);
    QCOMPARE(scaleBarMetres(pixelsPerMetre, maxPixels), metres);
    QCOMPARE(distanceText(metres), text);
}

void TestTrack::colourByAltitudeAndVario()
{
    // Climbing straight north: the low end blue, the high end red.
    std::vector<Sample> samples;
    for (int i = 0; i < 50; ++i)
        samples.push_back({double(i), 47 + i * 0.001, 11, 1000.0 + i * 100, i < 25 ? -400.0 : 400.0});
    const TrackData t = trackData(fixture::trackFlight(samples));
    TrackStyle style;
    TrackFacts facts;
    QImage image = renderTrack(QSize(300, 300), t, style, {}, &facts);
    QCOMPARE(facts.low, 1000 * 0.3048);
    QCOMPARE(facts.high, 5900 * 0.3048);
    const QPointF lowEnd = fitProjection(t, {}, image.size()).toPixel(t.points.front().latDeg, 11);
    const QPointF highEnd = fitProjection(t, {}, image.size()).toPixel(t.points.back().latDeg, 11);
    const QColor low(image.pixel(lowEnd.toPoint() + QPoint(0, -3)));
    const QColor high(image.pixel(highEnd.toPoint() + QPoint(0, 3)));
    QVERIFY2(low.blue() > 150 && low.red() < 80, qPrintable(low.name()));
    QVERIFY2(high.red() > 150 && high.blue() < 80, qPrintable(high.name()));

    // By vario, symmetric about 0: sinking blue, climbing red.
    style.colourBy = ColourBy::Vario;
    image = renderTrack(QSize(300, 300), t, style, {}, &facts);
    QCOMPARE(facts.low, -400 * 0.00508);
    QCOMPARE(facts.high, 400 * 0.00508);
    QVERIFY(QColor(image.pixel(lowEnd.toPoint() + QPoint(0, -3))).blue() > 150);
    QVERIFY(QColor(image.pixel(highEnd.toPoint() + QPoint(0, 3))).red() > 150);
}

void TestTrack::cursorPointFollowsRow_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("point");  // -1: no cursor point
    QTest::newRow("no cursor") << 0 << -1;
    QTest::newRow("a kept row") << 3 << 1;
    QTest::newRow("a dropped row: the point before") << 4 << 1;
    QTest::newRow("before the first position") << 1 << 0;
    QTest::newRow("beyond the last row") << 99 << 2;
}

void TestTrack::cursorPointFollowsRow()
{
    QFETCH(int, row);
    QFETCH(int, point);
    FlightData data = fixture::trackFlight(
        {{1, 0, 0, 0, 0}, {2, 47, 11, 0, 0}, {3, 47.05, 11, 0, 0}, {4, 47.07, 11, 0, 0}, {5, 47.1, 11.1, 0, 0}});
    data.setDropped(4, true);
    const TrackData t = trackData(data);
    TrackStyle style;
    style.cursorRow = row;
    TrackFacts facts;
    const QImage image = renderTrack(QSize(300, 300), t, style, {}, &facts);
    QCOMPARE(facts.cursorPoint, point);
    QCOMPARE(pointAtRow(t, row), point);
    if (point >= 0) {
        const QColor c(image.pixel(facts.cursorPixel.toPoint()));
        QVERIFY2(c.red() > 180 && c.green() < 60, qPrintable(c.name()));
    } else {
        QCOMPARE(countColour(image, QColor(220, 0, 0), 20), 0);
    }
}

void TestTrack::cylinderZoneAtItsRadius()
{
    const TrackData t = trackData(fixture::trackFlight({{1, 47, 11, 0, 0}, {2, 47.1, 11, 0, 0}}));
    TrackOverlay overlay;
    TaskPoint turn;
    turn.latDeg = 47.05;
    turn.lonDeg = 11.2;
    turn.zone = ZoneKind::Cylinder;
    turn.radiusM = 3000;
    overlay.zones = {turn};
    const QSize size(400, 400);
    const QImage image = renderTrack(size, t, {}, overlay);
    // The view takes the zone in, and its edge lies 3 km from its centre at the picture's scale.
    const Projection proj = fitProjection(t, overlay, size);
    const QPointF c = proj.toPixel(turn.latDeg, turn.lonDeg);
    QVERIFY(QRectF(0, 0, 400, 400).contains(c + QPointF(3000 * proj.pixelsPerMetre, 0)));
    const QColor edge(image.pixel((c + QPointF(3000 * proj.pixelsPerMetre, 0)).toPoint()));
    QVERIFY2(edge.green() < 150 && edge.red() > 120 && edge.blue() > 100, qPrintable(edge.name()));
    const QColor inside(image.pixel((c + QPointF(1500 * proj.pixelsPerMetre, 0)).toPoint()));
    QVERIFY2(inside.green() > 200, qPrintable(inside.name()));  // lightly tinted only
}

void TestTrack::nothingToDraw_data()
{
    QTest::addColumn<QList<QPointF>>("positions");  // (lat, lon) per row
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("every position 0/0") << QList<QPointF>{{0, 0}, {0, 0}, {0, 0}}
                                        << QByteArray("No track: every position of the kept rows is 0/0.");
    QTest::newRow("one fix") << QList<QPointF>{{0, 0}, {47.3, 11.4}}
                             << QByteArray("One position only: there is no track to draw.");
    QTest::newRow("no rows") << QList<QPointF>{} << QByteArray("No track: no kept row has a position.");
}

void TestTrack::nothingToDraw()
{
    QFETCH(QList<QPointF>, positions);
    QFETCH(QByteArray, message);
    std::vector<Sample> samples;
    for (const QPointF &p : positions)
        samples.push_back({1, p.x(), p.y(), 0, 0});
    const TrackData t = trackData(fixture::trackFlight(samples));
    TrackFacts facts;
    const QImage image = renderTrack(QSize(64, 64), t, {}, {}, &facts);  // a small window, too
    QCOMPARE(facts.message, message);
    QVERIFY(facts.pixelsPerMetre > 0 && std::isfinite(facts.pixelsPerMetre));
    QCOMPARE(image.size(), QSize(64, 64));
}

QTEST_MAIN(TestTrack)
#include "tst_track.moc"
