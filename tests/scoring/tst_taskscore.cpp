// Racing-task scoring on flights built leg by leg along meridians and parallels, so that the
// moment each zone's edge is reached follows from the distances flown at a steady speed.
#include "scoring.h"

#include <QtTest>

#include <cmath>

using namespace velmora;

namespace {

constexpr double kA = 6378137.0, kE2 = 6.69437999014e-3;  // WGS84
constexpr double kSpeed = 50;                             // m/s
constexpr double kRad = M_PI / 180;

// Radii of curvature: along the meridian, and of the parallel's circle.
double meridianRadius(double lat)
{
    const double s = std::sin(lat * kRad);
    return kA * (1 - kE2) / std::pow(1 - kE2 * s * s, 1.5);
}
double parallelRadius(double lat)
{
    const double s = std::sin(lat * kRad);
    return kA / std::sqrt(1 - kE2 * s * s) * std::cos(lat * kRad);
}
double meridianM(double lat1, double lat2)
{
    return std::fabs(lat2 - lat1) * kRad * meridianRadius((lat1 + lat2) / 2);
}
double parallelM(double lat, double lon1, double lon2)
{
    return std::fabs(lon2 - lon1) * kRad * parallelRadius(lat);
}

// A flight flown at kSpeed from point to point, each leg along a meridian or a parallel, a fix
// every second and one at each corner; `at` is the time flown so far.
struct Flight {
    Track track;
    double lat, lon, at;
    Flight(double lat0, double lon0, double t0) : lat(lat0), lon(lon0), at(t0)
    {
        track.utc = true;
        track.fixes.push_back({lat, lon, at, 1000});
    }
    // Metres north (negative: south) or east (negative: west).
    Flight &north(double m) { return go(m / meridianRadius(lat) / kRad, 0); }
    Flight &east(double m) { return go(0, m / parallelRadius(lat) / kRad); }
    Flight &to(double lat2, double lon2) { return go(lat2 - lat, lon2 - lon); }
    Flight &go(double dlat, double dlon)
    {
        const double d = dlat != 0 ? meridianM(lat, lat + dlat) : parallelM(lat, lon, lon + dlon);
        const double seconds = d / kSpeed;
        for (int s = 1; s < seconds; ++s)
            track.fixes.push_back({lat + dlat * s / seconds, lon + dlon * s / seconds, at + s, 1000});
        lat += dlat;
        lon += dlon;
        at += seconds;
        track.fixes.push_back({lat, lon, at, 1000});
        return *this;
    }
};

TaskPoint point(double lat, double lon, ZoneKind zone, double size)
{
    TaskPoint p;
    p.latDeg = lat;
    p.lonDeg = lon;
    p.zone = zone;
    (zone == ZoneKind::Line ? p.lengthM : p.radiusM) = size;
    return p;
}

// Start line at S (50.0, 7.0), T1 (50.1, 7.0), T2 (50.1, 7.2), finish F (50.0, 7.2); gate 12:00.
Task square(ZoneKind t1 = ZoneKind::Cylinder, double t1Size = 500, ZoneKind finish = ZoneKind::Cylinder)
{
    Task t;
    t.points = {point(50.0, 7.0, ZoneKind::Line, 2000), point(50.1, 7.0, t1, t1Size),
                point(50.1, 7.2, ZoneKind::Cylinder, 500), point(50.0, 7.2, finish, finish == ZoneKind::Line ? 2000 : 500)};
    t.gateOpenS = 12 * 3600;
    return t;
}

const double kNoon = 12 * 3600;

}  // namespace

class TestTaskScore : public QObject {
    Q_OBJECT
private slots:
    void entersEachCylinderAtItsTime();
    void missesTurnpointByTenMetres();
    void restartAfterTheGate();
    void startLineCrossedTheWrongWay();
    void sectorAgainstCylinder();
    void landsOutBetweenSecondAndThird();
    void finishLineAgainstCylinder();
    void noPositionData();
    void handicapAndDayPoints();
};

void TestTaskScore::entersEachCylinderAtItsTime()
{
    // 1 km south of the start line at 12:10, then through every centre.
    Flight f(50.0, 7.0, kNoon + 600);
    f.north(-1000);
    f.at = kNoon + 600;
    f.track.fixes = {{f.lat, f.lon, f.at, 1000}};
    f.to(50.0, 7.0).to(50.1, 7.0).to(50.1, 7.2).to(50.0, 7.2);
    const Task task = square();
    const ScoreResult r = scoreTask(f.track, task);
    QCOMPARE(r.status, ScoreStatus::Finished);
    const double start = kNoon + 600 + 1000 / kSpeed;
    const double t1 = start + (meridianM(50.0, 50.1) - 500) / kSpeed;
    const double t2 = start + (meridianM(50.0, 50.1) + parallelM(50.1, 7.0, 7.2) - 500) / kSpeed;
    const double finish = start + (2 * meridianM(50.0, 50.1) + parallelM(50.1, 7.0, 7.2) - 500) / kSpeed;
    QVERIFY(r.startS);
    QVERIFY2(std::fabs(*r.startS - start) < 0.02, qPrintable(QString::number(*r.startS - start)));
    QCOMPARE(r.turnpointsReached, 2);
    QCOMPARE(int(r.legs.size()), 3);
    QVERIFY2(std::fabs(r.legs[0].endS - t1) < 0.05, qPrintable(QString::number(r.legs[0].endS - t1)));
    QVERIFY2(std::fabs(r.legs[1].endS - t2) < 0.05, qPrintable(QString::number(r.legs[1].endS - t2)));
    QVERIFY2(std::fabs(*r.finishS - finish) < 0.05, qPrintable(QString::number(*r.finishS - finish)));
    QCOMPARE(r.distanceM, task.distanceM());
    QVERIFY(std::fabs(*r.speedKmh - task.distanceM() / (finish - start) * 3.6) < 0.01);
    QCOMPARE(int(r.route.size()), 4);
    QCOMPARE(r.points, 1000.0);
    const QByteArray json = scoreJson(r);
    QVERIFY2(json.contains("\"status\":\"finished\",\"rules\":\"task\""), json.constData());
    QVERIFY2(json.contains("\"start_time\":\"12:10:20Z\""), json.constData());
    QVERIFY2(json.contains("\"turnpoints_reached\":2"), json.constData());
}

void TestTaskScore::missesTurnpointByTenMetres()
{
    // North to 510 m short of T1's centre, then east: T1 is never reached.
    Flight f(49.99, 7.0, kNoon + 600);
    f.to(50.0, 7.0).north(meridianM(50.0, 50.1) - 510).east(parallelM(50.1, 7.0, 7.2));
    const Task task = square();
    const ScoreResult r = scoreTask(f.track, task);
    QCOMPARE(r.status, ScoreStatus::Outlanded);
    QCOMPARE(r.turnpointsReached, 0);
    // The best point is the corner, 510 m from T1's centre.
    QVERIFY2(std::fabs(r.distanceM - (task.legM(0) - 510)) < 1, qPrintable(QString::number(r.distanceM)));
    QVERIFY(!r.finishS && !r.speedKmh);
    // 10 m further and it is reached.
    Flight g(49.99, 7.0, kNoon + 600);
    g.to(50.0, 7.0).north(meridianM(50.0, 50.1) - 499).east(parallelM(50.1, 7.0, 7.2)).to(50.0, g.lon);
    QCOMPARE(scoreTask(g.track, task).turnpointsReached, 2);
}

void TestTaskScore::restartAfterTheGate()
{
    // Across the line at 11:50 (gate closed), back, across again at 12:10.
    Flight f(49.99, 7.0, kNoon - 600 - meridianM(49.99, 50.0) / kSpeed);
    f.to(50.0, 7.0).north(500).north(-1500);
    f.at = kNoon + 600 - 1000 / kSpeed;
    f.to(50.0, 7.0).to(50.1, 7.0);
    const ScoreResult r = scoreTask(f.track, square());
    QVERIFY(r.startS);
    QVERIFY2(std::fabs(*r.startS - (kNoon + 600)) < 0.05, qPrintable(QString::number(*r.startS)));
    QCOMPARE(r.turnpointsReached, 1);
    // The same flight without its restart has no valid start.
    Flight g(49.99, 7.0, kNoon - 600 - meridianM(49.99, 50.0) / kSpeed);
    g.to(50.0, 7.0).to(50.1, 7.0);
    QCOMPARE(scoreTask(g.track, square()).status, ScoreStatus::NoValidStart);
}

void TestTaskScore::startLineCrossedTheWrongWay()
{
    Flight f(50.01, 7.0, kNoon + 600);
    f.to(49.99, 7.0).east(3000);
    QCOMPARE(scoreTask(f.track, square()).status, ScoreStatus::NoValidStart);
    // Across the line's end, 1.1 km beside its centre (the line is 2 km long).
    Flight g(49.99, 7.0 + 1100 / parallelRadius(49.99) / kRad, kNoon + 600);
    g.to(50.01, g.lon);
    QCOMPARE(scoreTask(g.track, square()).status, ScoreStatus::NoValidStart);
}

void TestTaskScore::sectorAgainstCylinder()
{
    // The course turns at T1 from north to east, so its sector opens north-west (270° to 360°).
    // The flight passes 1 km west of T1 and turns east 1 km north of it.
    const double west = 7.0 - 1000 / parallelRadius(50.1) / kRad;
    Flight f(49.99, 7.0, kNoon + 600);
    f.to(50.0, 7.0).east(-1000).to(50.1 + 1000 / meridianRadius(50.1) / kRad, west).to(f.lat, 7.2).to(50.0, 7.2);
    const ScoreResult cylinder = scoreTask(f.track, square(ZoneKind::Cylinder, 500));
    QCOMPARE(cylinder.status, ScoreStatus::Outlanded);
    QCOMPARE(cylinder.turnpointsReached, 0);
    const ScoreResult sector = scoreTask(f.track, square(ZoneKind::FaiSector, 10000));
    QCOMPARE(sector.status, ScoreStatus::Finished);
    // In the sector once level with T1, going north 1 km west of it.
    const double level = kNoon + 600 + (meridianM(49.99, 50.0) + 1000 + meridianM(50.0, 50.1)) / kSpeed;
    QVERIFY2(std::fabs(sector.legs[0].endS - level) < 0.1, qPrintable(QString::number(sector.legs[0].endS - level)));
}

void TestTaskScore::landsOutBetweenSecondAndThird()
{
    // S, T1, T2, T3 (50.0, 7.2), finish (50.0, 7.4); down from T2 towards T3, landing 3 km short.
    Task task = square();
    task.points.insert(task.points.end() - 1, point(50.0, 7.2, ZoneKind::Cylinder, 500));
    task.points.back() = point(50.0, 7.4, ZoneKind::Cylinder, 500);
    Flight f(49.99, 7.0, kNoon + 600);
    f.to(50.0, 7.0).to(50.1, 7.0).to(50.1, 7.2).north(-(meridianM(50.0, 50.1) - 3000));
    const ScoreResult r = scoreTask(f.track, task);
    QCOMPARE(r.status, ScoreStatus::Outlanded);
    QCOMPARE(r.turnpointsReached, 2);
    const double expected = task.distanceM() - (3000 + task.legM(3));
    QVERIFY2(std::fabs(r.distanceM - expected) < 1, qPrintable(QString::number(r.distanceM - expected)));
    QVERIFY(r.points > 0 && r.points < 1000);
    QVERIFY(scoreJson(r).contains("\"finish_time\":null,\"speed_kmh\":null"));
}

void TestTaskScore::finishLineAgainstCylinder()
{
    Flight f(49.99, 7.0, kNoon + 600);
    f.to(50.0, 7.0).to(50.1, 7.0).to(50.1, 7.2).to(49.99, 7.2);
    const ScoreResult cylinder = scoreTask(f.track, square());
    const ScoreResult line = scoreTask(f.track, square(ZoneKind::Cylinder, 500, ZoneKind::Line));
    QCOMPARE(cylinder.status, ScoreStatus::Finished);
    QCOMPARE(line.status, ScoreStatus::Finished);
    // The line is crossed 500 m (10 s) after the cylinder is entered.
    QVERIFY2(std::fabs(*line.finishS - *cylinder.finishS - 500 / kSpeed) < 0.05,
             qPrintable(QString::number(*line.finishS - *cylinder.finishS)));
    QVERIFY(*line.speedKmh < *cylinder.speedKmh);
    // Stopping 100 m short of the line: not finished.
    Flight g(49.99, 7.0, kNoon + 600);
    g.to(50.0, 7.0).to(50.1, 7.0).to(50.1, 7.2).to(50.0 + 100 / meridianRadius(50.0) / kRad, 7.2);
    QCOMPARE(scoreTask(g.track, square(ZoneKind::Cylinder, 500, ZoneKind::Line)).status, ScoreStatus::Outlanded);
}

void TestTaskScore::noPositionData()
{
    Track none;
    none.fixes = {{0, 0, 1, 0}, {0, 0, 2, 0}, {std::nan(""), 7, 3, 0}};
    const ScoreResult r = scoreTask(none, square());
    QCOMPARE(r.status, ScoreStatus::NoPositionData);
    QCOMPARE(r.points, 0.0);
    QVERIFY(scoreJson(r).startsWith("{\"status\":\"no position data\""));
}

void TestTaskScore::handicapAndDayPoints()
{
    Flight f(49.99, 7.0, kNoon + 600);
    f.to(50.0, 7.0).to(50.1, 7.0).to(50.1, 7.2).to(50.0, 7.2);
    const ScoreResult fast = scoreTask(f.track, square(), 100);
    // The same flight in a better glider (index 125) scores 100/125 of the speed.
    const ScoreResult better = scoreTask(f.track, square(), 125);
    Flight g(49.99, 7.0, kNoon + 600);
    g.to(50.0, 7.0).to(50.1, 7.0).to(50.05, 7.0);
    const ScoreResult out = scoreTask(g.track, square());
    Track nothing;
    const ScoreResult none = scoreTask(nothing, square());
    const std::vector<double> p = dayPoints({fast, better, out, none});
    QCOMPARE(p[0], 1000.0);
    QCOMPARE(p[1], 800.0);
    QCOMPARE(p[2], std::round(800 * out.distanceM / out.taskDistanceM));
    QCOMPARE(p[3], 0.0);
}

QTEST_APPLESS_MAIN(TestTaskScore)
#include "tst_taskscore.moc"
