// Headquarters' results: the ranking per class with the roster's handicaps, its CSV, the track
// picture's scale, and the scorer that keeps every stored upload's result under the day's task.
#include "contestresults.h"
#include "contestscorer.h"
#include "trackdrawing.h"
#include "uploaddb.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace velmora;
using namespace velmora::hq;

namespace {

const QByteArray kWaypoints = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n"
                              "\"Home\",\"HOM\",DE,5100.000N,00700.000E,100.0m,2,,,,\r\n"
                              "\"North\",\"NOR\",DE,5130.000N,00700.000E,100.0m,1,,,,\r\n"
                              "\"East\",\"EAS\",DE,5115.000N,00745.500E,100.0m,1,,,,\r\n"
                              "-----Related Tasks-----\r\n";
const QByteArray kTriangle = kWaypoints + "\"Day 1\",\"Home\",\"Home\",\"North\",\"East\",\"Home\",\"Home\"\r\n";
const QByteArray kOutAndReturn = kWaypoints + "\"Day 2\",\"Home\",\"Home\",\"North\",\"Home\",\"Home\"\r\n";

// One result: "pilot status speed distanceKm" ("-" for no speed).
StoredResult result(qint64 upload, const QByteArray &fields)
{
    const QByteArrayList f = fields.split(' ');
    StoredResult s;
    s.upload = upload;
    s.pilotId = f[0];
    ScoreResult &r = s.score;
    const QByteArray status = f[1];
    r.rules = status == "scored" ? ScoreRules::XContest : ScoreRules::Task;
    r.status = status == "finished"    ? ScoreStatus::Finished
               : status == "outlanded" ? ScoreStatus::Outlanded
               : status == "nostart"   ? ScoreStatus::NoValidStart
               : status == "scored"    ? ScoreStatus::Scored
                                       : ScoreStatus::NoPositionData;
    if (f[2] != "-")
        r.speedKmh = f[2].toDouble();
    r.distanceM = f[3].toDouble() * 1000;
    r.points = r.rules == ScoreRules::XContest ? f[3].toDouble() : 0;
    r.taskDistanceM = 300000;
    return s;
}

// A flight of the contest client's nine columns with its rows' elapsed times: `fixes` rows
// from (lat, lon) northwards at 30 m/s, one a second.
QByteArray contentOf(int fixes, double lat, double lon, QByteArray *times)
{
    QByteArray content = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";
    times->clear();
    for (int i = 0; i < fixes; ++i) {
        content += QByteArray::number(i + 1) + "\t\t\t\t\t" + QByteArray::number(lat + i * 30 / 111000.0, 'f', 6) + '\t'
                   + QByteArray::number(lon, 'f', 6) + "\t3000\t\r";
        *times += QByteArray::number(i) + '\n';
    }
    return content;
}

}  // namespace

class TestContestResults : public QObject {
    Q_OBJECT
private slots:
    void ranking_data();
    void ranking();
    void csvQuotesWhatNeedsIt();
    void trackAtEqualScale();
    void everyUploadScored();
    void taskReplacedOrKept();
};

void TestContestResults::ranking_data()
{
    QTest::addColumn<QByteArrayList>("results");
    QTest::addColumn<QStringList>("roster");  // "pilotId name class handicap"
    QTest::addColumn<QString>("expected");    // "class:rank:name:points" in order, ";"-separated
    const QByteArrayList task{"A finished 100 300", "B finished 80 300", "C outlanded - 150", "D nostart - 0",
                              "E nodata - 0"};
    QTest::newRow("task: finishers by speed, outlanders by distance, no score last")
        << task << QStringList{} << QString(":1:A:1000;:2:B:800;:3:C:400;:4:D:0;:4:E:0");
    // B's slower glider (index 80) makes its 80 km/h worth A's 100: they share the first rank
    // (B first: the farther when handicapped).
    QTest::newRow("handicap from the roster")
        << task << QStringList{"B Berta - 80"} << QString(":1:Berta:1000;:1:A:1000;:3:C:500;:4:D:0;:4:E:0");
    QTest::newRow("each class ranked on its own")
        << task << QStringList{"A Anna Club 100", "C Carl Club 100", "B Ben Std 100", "D Dora Std 100", "E Eve Std 100"}
        << QString("Club:1:Anna:1000;Club:2:Carl:500;Std:1:Ben:1000;Std:2:Dora:0;Std:2:Eve:0");
    QTest::newRow("free distance by points")
        << QByteArrayList{"A scored - 120", "B scored - 240", "C nodata - 0"} << QStringList{}
        << QString(":1:B:1000;:2:A:500;:3:C:0");
    QTest::newRow("no results") << QByteArrayList{} << QStringList{} << QString();
}

void TestContestResults::ranking()
{
    QFETCH(QByteArrayList, results);
    QFETCH(QStringList, roster);
    QFETCH(QString, expected);
    QList<StoredResult> stored;
    for (const QByteArray &r : results)
        stored.append(result(stored.size() + 1, r));
    const PilotLookup lookup = [&](const QByteArray &id) -> std::optional<PilotInfo> {
        for (const QString &line : roster) {
            const QStringList f = line.split(u' ');
            if (f[0].toLatin1() == id)
                return PilotInfo{f[1], f[2] == u"-" ? QString() : f[2], f[3].toDouble(), QString()};
        }
        return std::nullopt;
    };
    QStringList got;
    for (const ClassResults &c : rankResults(stored, lookup))
        for (const RankedResult &r : c.rows)
            got.append(QStringLiteral("%1:%2:%3:%4").arg(c.className).arg(r.rank).arg(r.pilot.name).arg(r.points));
    QCOMPARE(got.join(u';'), expected);
}

void TestContestResults::csvQuotesWhatNeedsIt()
{
    QList<StoredResult> stored{result(1, "A finished 95.5 300"), result(2, "B outlanded - 120.25")};
    const PilotLookup lookup = [](const QByteArray &id) -> std::optional<PilotInfo> {
        if (id == "A")
            return PilotInfo{QStringLiteral("Smith, \"Ace\""), QStringLiteral("Club"), 100, QString()};
        return std::nullopt;
    };
    const QByteArray csv = resultsCsv(rankResults(stored, lookup), true);
    QCOMPARE(csv, QByteArray("class,rank,pilot_id,pilot,status,speed_kmh,distance_km,handicap,points\r\n"
                             ",1,B,B,outlanded,,120.250,100.0,401\r\n"
                             "Club,1,A,\"Smith, \"\"Ace\"\"\",finished,95.50,300.000,100.0,1000\r\n"));
}

void TestContestResults::trackAtEqualScale()
{
    // A square of 10 km a side at 60° north: as wide as high on the picture, in a frame that is not.
    std::vector<Fix> fixes;
    const double dLat = 10000 / 110574.0;
    const double dLon = 10000 / (111320.0 * std::cos(60 * 3.14159265358979323846 / 180 + dLat / 2 * 3.14159265358979323846 / 180));
    for (const auto &[a, b] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {0.0, 0.0}})
        fixes.push_back(Fix{60 + a * dLat, 10 + b * dLon, 0, 0});
    const QByteArray svg = trackSvg(fixes, nullptr, {}, 820, 580);
    const QRegularExpression track(QStringLiteral("stroke=\"#2d6ca8\"[^>]*points=\"([^\"]*)\""));
    const auto m = track.match(QString::fromUtf8(svg));
    QVERIFY(m.hasMatch());
    double lowX = 1e9, highX = -1e9, lowY = 1e9, highY = -1e9;
    for (const QString &point : m.captured(1).split(u' ', Qt::SkipEmptyParts)) {
        const double x = point.section(u',', 0, 0).toDouble(), y = point.section(u',', 1, 1).toDouble();
        lowX = std::min(lowX, x), highX = std::max(highX, x), lowY = std::min(lowY, y), highY = std::max(highY, y);
    }
    QVERIFY2(std::fabs((highX - lowX) / (highY - lowY) - 1) < 0.01, qPrintable(QStringLiteral("%1 x %2").arg(highX - lowX).arg(highY - lowY)));
    // North is up.
    QVERIFY(m.captured(1).split(u' ', Qt::SkipEmptyParts).at(1).section(u',', 1, 1).toDouble() < highY);
    // Nothing to draw is said, not drawn.
    QVERIFY(trackSvg({}, nullptr, {}).contains("No position data"));
}

void TestContestResults::everyUploadScored()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("u.sqlite");
    UploadDb db;
    QString error;
    QVERIFY(db.open(path, &error));
    const auto add = [&](const QByteArray &pilot, bool withPosition) {
        UploadEntry e;
        e.pilotId = pilot;
        e.arrived = QDateTime(QDate(2026, 7, 1), QTime(15, 0), Qt::UTC);
        e.fileName = pilot + "_" + QString::number(db.count()) + ".tab";
        QByteArray times;
        const QByteArray content = contentOf(withPosition ? 60 : 0, 51, 7, &times);
        return db.add(e, content, &error, times);
    };
    QVERIFY(add("P1", true) > 0);
    QVERIFY(add("P2", false) > 0);

    ContestScorer scorer(path);
    scorer.say = [](LogLevel, const QString &line) { qInfo().noquote() << line; };
    QVERIFY2(scorer.start({}, &error), qPrintable(error));
    QVERIFY(!scorer.task());
    QVERIFY(scorer.waitIdle(20000));
    int pending = -1;
    QList<StoredResult> day = dayResults(db, kFreeDistanceKey, &pending);
    QCOMPARE(day.size(), 2);
    QCOMPARE(pending, 0);
    QCOMPARE(day.at(0).score.rules, ScoreRules::XContest);
    // No position channel's worth of rows: never a score of 0 km that ranks.
    QCOMPARE(day.at(1).score.status, ScoreStatus::NoPositionData);

    // An upload stored later is scored when the scorer hears of it; a pilot's later upload is
    // the one that counts.
    QVERIFY(add("P1", false) > 0);
    scorer.wake();
    QVERIFY(scorer.waitIdle(20000));
    day = dayResults(db, kFreeDistanceKey, &pending);
    QCOMPARE(day.size(), 2);
    QCOMPARE(day.at(1).upload, 3);
    QVERIFY(resultOf(db, 1, kFreeDistanceKey));
}

void TestContestResults::taskReplacedOrKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("u.sqlite");
    UploadDb db;
    QString error;
    QVERIFY(db.open(path, &error));
    for (int i = 1; i <= 3; ++i) {
        UploadEntry e;
        e.pilotId = "P" + QByteArray::number(i);
        e.arrived = QDateTime(QDate(2026, 7, 1), QTime(15, 0), Qt::UTC);
        e.fileName = QStringLiteral("P%1.tab").arg(i);
        QByteArray times;
        QVERIFY(db.add(e, contentOf(30, 51, 7, &times), &error, times) > 0);
    }
    const QString taskFile = dir.filePath("day.cup");
    const auto writeTask = [&](const QByteArray &cup) {
        QFile f(taskFile);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cup);
    };
    writeTask(kTriangle);
    {
        ContestScorer scorer(path);
        QVERIFY2(scorer.start(taskFile, &error), qPrintable(error));
        QVERIFY(scorer.task());
        QCOMPARE(scorer.task()->task.name, QStringLiteral("Day 1"));
        QVERIFY(scorer.waitIdle(20000));
        const QByteArray first = scorer.key();
        QCOMPARE(dayResults(db, first).size(), 3);
        QCOMPARE(dayResults(db, first).at(0).score.rules, ScoreRules::Task);

        // A file that is no task: the message names the line, the old task stays.
        for (const QByteArray &bad : {kWaypoints + "\"Day 3\",\"Home\",\"Nowhere\",\"Home\"\r\n", QByteArray("garbage")}) {
            QString why;
            QVERIFY(!scorer.setTask(bad, "bad.cup", &why));
            QVERIFY2(!why.isEmpty(), "no message");
            QCOMPARE(scorer.key(), first);
        }
        QString why;
        QVERIFY(!scorer.setTask(kWaypoints + "\"Day 3\",\"Home\",\"Nowhere\",\"Home\"\r\n", "bad.cup", &why));
        QVERIFY2(why.contains("line 6"), qPrintable(why));

        // The file changed and read again: every upload is scored against the new task.
        writeTask(kOutAndReturn);
        QVERIFY2(scorer.reloadTask(&why), qPrintable(why));
        QCOMPARE(scorer.task()->task.name, QStringLiteral("Day 2"));
        QVERIFY(scorer.key() != first);
        QVERIFY(scorer.waitIdle(20000));
        QCOMPARE(dayResults(db, scorer.key()).size(), 3);
        QVERIFY(dayResults(db, first).isEmpty());
        // A bad file read again keeps the task.
        writeTask("nonsense");
        QVERIFY(!scorer.reloadTask(&why));
        QCOMPARE(scorer.task()->task.name, QStringLiteral("Day 2"));
    }
    // A restart without --task keeps the task set last.
    ContestScorer again(path);
    QVERIFY2(again.start({}, &error), qPrintable(error));
    QVERIFY(again.task());
    QCOMPARE(again.task()->task.name, QStringLiteral("Day 2"));
    // Free distance on the office's word.
    again.clearTask();
    QVERIFY(!again.task());
    QVERIFY(again.waitIdle(20000));
    QCOMPARE(dayResults(db, kFreeDistanceKey).size(), 3);
}

QTEST_GUILESS_MAIN(TestContestResults)
#include "tst_contestresults.moc"
