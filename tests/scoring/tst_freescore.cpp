// Free-distance scoring under the XContest rules, checked against igc-xc-score run with node on
// the same IGC file: the same type and the same distance (within 1 m), the same points.
#include "flightshapes.h"
#include "programrun.h"
#include "scoring.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmora;

Q_DECLARE_METATYPE(shapes::Course)

namespace {

QString sourceDir() { return QString::fromLocal8Bit(qgetenv("VELMORA_SOURCE_DIR")); }

QByteArray typeOf(const QString &igcXcScoreName)
{
    if (igcXcScoreName.contains("FAI"))
        return "FAI triangle";
    if (igcXcScoreName.contains("Triangle"))
        return "flat triangle";
    return "free flight";
}

shapes::Course course(std::vector<std::pair<double, double>> corners, int thermalEvery = 0, double noise = 0,
                      unsigned seed = 1, int interval = 1)
{
    shapes::Course c;
    c.intervalS = interval;
    c.corners = std::move(corners);
    c.thermalEveryS = thermalEvery;
    c.noiseM = noise;
    c.seed = seed;
    return c;
}

std::vector<std::pair<double, double>> wander(double lat, double lon, int legs, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> step(-0.12, 0.12);
    std::vector<std::pair<double, double>> corners{{lat, lon}};
    for (int i = 0; i < legs; ++i)
        corners.push_back({corners.back().first + step(rng), corners.back().second + step(rng) * 1.5});
    return corners;
}

}  // namespace

class TestFreeScore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void matchesIgcXcScore_data();
    void matchesIgcXcScore();
    void degenerateFlights();

private:
    QTemporaryDir m_dir;
};

void TestFreeScore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(sourceDir() + "/tests/igc/js/node_modules/igc-xc-score/package.json"),
             "igc-xc-score is not installed: run tools/deps.sh test");
}

void TestFreeScore::matchesIgcXcScore_data()
{
    QTest::addColumn<shapes::Course>("flight");
    QTest::addColumn<QByteArray>("type");  // what the shape must score as; empty: whatever igc-xc-score says

    // igc-xc-score takes minutes over a long straight line of fixes: every fix on it is as
    // good a turnpoint as the next, within its 10 m rounding.
    QTest::newRow("straight") << course({{51.0, 7.0}, {51.3, 7.6}}, 0, 0, 1, 20) << QByteArray("free flight");
    QTest::newRow("out and return") << course({{51.0, 7.0}, {51.25, 7.3}, {51.01, 7.005}}, 300)
                                    << QByteArray("flat triangle");
    QTest::newRow("dog-leg") << course({{47.0, 11.0}, {47.2, 11.1}, {47.1, 11.5}, {47.4, 11.7}}, 200)
                             << QByteArray("free flight");
    QTest::newRow("flat triangle, closed") << course(shapes::triangle(51.0, 7.0, 60, 0.18))
                                           << QByteArray("flat triangle");
    QTest::newRow("FAI triangle, shortest side 29 %") << course(shapes::triangle(51.0, 7.0, 60, 0.29), 240)
                                                     << QByteArray("FAI triangle");
    // Points a little inside the corners may make it FAI: what igc-xc-score finds.
    QTest::newRow("shortest side 27 %") << course(shapes::triangle(51.0, 7.0, 60, 0.27), 240) << QByteArray();
    QTest::newRow("shortest side 20 %") << course(shapes::triangle(51.0, 7.0, 60, 0.2), 240, 2)
                                       << QByteArray("flat triangle");
    QTest::newRow("triangle left open 10 %")
        << course({{45.0, 6.0}, {45.0, 6.35}, {45.22, 6.18}, {45.03, 6.02}}) << QByteArray();
    QTest::newRow("wandering thermal flight") << course(wander(46.5, 8.0, 9, 3), 120, 3, 3) << QByteArray();
    QTest::newRow("wandering, another") << course(wander(50.0, 10.0, 12, 8), 90, 2, 8) << QByteArray();
    QTest::newRow("west and south: FAI triangle")
        << course(shapes::triangle(-33.6, -70.9, 50, 0.3), 200, 2, 5) << QByteArray("FAI triangle");
    QTest::newRow("west and south: straight") << course({{-20.1, -45.3}, {-20.4, -45.9}}, 150, 2, 1, 20)
                                              << QByteArray("free flight");
    QTest::newRow("far north, wandering") << course(wander(64.0, -21.0, 8, 11), 100, 2, 11) << QByteArray();
}

void TestFreeScore::matchesIgcXcScore()
{
    QFETCH(shapes::Course, flight);
    QFETCH(QByteArray, type);
    Track track;
    track.fixes = shapes::fly(flight);
    track.utc = true;
    const QByteArray igc = shapes::igcFile(track.fixes);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".igc");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(igc);
    f.close();

    const ScoreResult ours = scoreFree(track);
    const ProgramRun node = runProgram("node", {sourceDir() + "/tests/igc/js/check.js", "score", path}, 240000);
    const QJsonObject theirs = QJsonDocument::fromJson(node.out).object();
    QVERIFY2(theirs.value("optimal").toBool(), node.out.constData());

    QVERIFY(ours.optimal);
    QCOMPARE(ours.status, ScoreStatus::Scored);
    QCOMPARE(ours.type, typeOf(theirs.value("name").toString()));
    if (!type.isEmpty())
        QCOMPARE(ours.type, type);
    QCOMPARE(ours.closed, theirs.value("name").toString().startsWith("Closed"));
    const double theirKm = theirs.value("distance").toDouble();
    QVERIFY2(std::fabs(ours.distanceM - theirKm * 1000) <= 1,
             qPrintable(QString("ours %1 m, igc-xc-score %2 km").arg(ours.distanceM).arg(theirKm)));
    QVERIFY2(std::fabs(ours.points - theirs.value("score").toDouble()) < 0.005,
             qPrintable(QString("ours %1, igc-xc-score %2").arg(ours.points).arg(theirs.value("score").toDouble())));
    // The route is the flight's own fixes, in time order.
    for (std::size_t i = 1; i < ours.route.size(); ++i)
        QVERIFY(ours.route[i].timeS >= ours.route[i - 1].timeS);
}

void TestFreeScore::degenerateFlights()
{
    Track none;
    QCOMPARE(scoreFree(none).status, ScoreStatus::NoPositionData);
    Track glitches;
    glitches.fixes = {{0, 0, 1, 0}, {std::nan(""), 7, 2, 0}, {51, std::nan(""), 3, 0}};
    const ScoreResult g = scoreFree(glitches);
    QCOMPARE(g.status, ScoreStatus::NoPositionData);
    QCOMPARE(g.points, 0.0);
    Track still;
    for (int i = 0; i < 50; ++i)
        still.fixes.push_back({51, 7, double(i), 0});
    const ScoreResult s = scoreFree(still);
    QCOMPARE(s.status, ScoreStatus::Scored);
    QCOMPARE(s.distanceM, 0.0);
    QCOMPARE(s.points, 0.0);
}

QTEST_GUILESS_MAIN(TestFreeScore)
#include "tst_freescore.moc"
