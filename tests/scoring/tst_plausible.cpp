// The plausibility rule: what is dropped before any scoring, and that a glitch cannot score.
#include "scoring.h"

#include <QtTest>

#include <cmath>

using namespace velmora;

namespace {

// A glide north at 30 m/s, one fix a second, from (50.0, 7.0).
std::vector<Fix> glide(int n)
{
    std::vector<Fix> f;
    for (int i = 0; i < n; ++i)
        f.push_back({50.0 + i * 30 / 111200.0, 7.0, 36000.0 + i, 1000});
    return f;
}

}  // namespace

class TestPlausible : public QObject {
    Q_OBJECT
private slots:
    void drops_data();
    void drops();
    void jumpDoesNotScore();
};

void TestPlausible::drops_data()
{
    QTest::addColumn<QList<int>>("changed");   // fix indices given the change
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<int>>("dropped");   // fix indices that must be gone

    QTest::newRow("0/0") << QList<int>{5} << "zero" << QList<int>{5};
    QTest::newRow("NaN latitude") << QList<int>{5} << "nan" << QList<int>{5};
    QTest::newRow("latitude beyond 90") << QList<int>{5} << "pole" << QList<int>{5};
    QTest::newRow("jump 40 km and back") << QList<int>{5} << "jump" << QList<int>{5};
    QTest::newRow("three fixes 40 km away and back") << QList<int>{5, 6, 7} << "jump" << QList<int>{5, 6, 7};
    QTest::newRow("time going back") << QList<int>{5} << "time" << QList<int>{5};
    QTest::newRow("nothing wrong") << QList<int>{} << "" << QList<int>{};
}

void TestPlausible::drops()
{
    QFETCH(QList<int>, changed);
    QFETCH(QString, change);
    QFETCH(QList<int>, dropped);
    std::vector<Fix> fixes = glide(20);
    for (int i : changed) {
        Fix &f = fixes[std::size_t(i)];
        if (change == "zero")
            f.latDeg = f.lonDeg = 0;
        else if (change == "nan")
            f.latDeg = std::nan("");
        else if (change == "pole")
            f.latDeg = 91;
        else if (change == "jump")
            f.latDeg += 0.36;
        else if (change == "time")
            f.timeS -= 10;
    }
    const std::vector<Fix> kept = plausibleFixes(fixes);
    QCOMPARE(int(kept.size()), 20 - int(dropped.size()));
    for (const Fix &k : kept)
        for (int d : dropped)
            QVERIFY(k.timeS != fixes[std::size_t(d)].timeS || change == "time");
}

void TestPlausible::jumpDoesNotScore()
{
    // A 9 km glide with one fix 40 km off its line: 9 km, not 89.
    std::vector<Fix> fixes = glide(300);
    fixes[150].lonDeg += 0.56;
    Track t;
    t.fixes = fixes;
    const ScoreResult r = scoreFree(t);
    QVERIFY2(r.distanceM > 8900 && r.distanceM < 9100, qPrintable(QString::number(r.distanceM)));
    // A jump that does not come back: the longer part is the flight.
    std::vector<Fix> g = glide(300);
    for (std::size_t i = 200; i < g.size(); ++i)
        g[i].latDeg += 1.0;
    QCOMPARE(int(plausibleFixes(g).size()), 200);
}

QTEST_APPLESS_MAIN(TestPlausible)
#include "tst_plausible.moc"
