// The CUP task reader: the waypoints, the first task, its zones and start gate; every bad file
// is one message naming its line.
#include "cuptask.h"

#include <QtTest>

using namespace velmora;

namespace {

const QByteArray kWaypoints =
    "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n"
    "\"Home\",\"HOM\",DE,5100.000N,00700.000E,100.0m,2,,,,\r\n"
    "\"North\",\"NOR\",DE,5130.000N,00700.000E,100.0m,1,,,,\r\n"
    "\"East\",\"EAS\",DE,5115.000N,00745.500E,100.0m,1,,,,\r\n"
    "\"Z\xC3\xBCrich\",\"ZUR\",CH,4727.500N,00833.000E,400.0m,1,,,,\r\n";

QByteArray withTask(const QByteArray &task)
{
    return kWaypoints + "-----Related Tasks-----\r\n" + task;
}

}  // namespace

class TestCupTask : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void refusesLargeFile();
};

void TestCupTask::reads_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("zones");  // one letter a point: L line, C cylinder, S sector
    QTest::addColumn<QString>("sizes");  // line length or radius in metres
    QTest::addColumn<int>("gate");       // -1: none

    const QByteArray task = "\"Day 1\",\"Home\",\"Home\",\"North\",\"East\",\"Home\",\"Home\"\r\n";
    QTest::newRow("no zone lines: 500 m cylinders")
        << withTask(task) << "CCCC" << "500 500 500 500" << -1;
    QTest::newRow("start line, sector, cylinder, finish line, gate")
        << withTask(task + "Options,NoStart=12:30:00,TaskTime=02:00:00\r\n"
                           "ObsZone=0,Style=2,R1=5000m,A1=180,Line=1\r\n"
                           "ObsZone=1,Style=1,R1=10km,A1=45\r\n"
                           "ObsZone=2,Style=1,R1=500m,A1=180\r\n"
                           "ObsZone=3,Style=3,R1=1km,A1=180,Line=1\r\n")
        << "LSCL" << "10000 10000 500 2000" << 45000;
    QTest::newRow("LF line ends, no header, a lower-case nautical mile")
        << QByteArray("\"Home\",\"HOM\",DE,5100.000N,00700.000E,100.0m,2,,,,\n"
                      "\"North\",\"NOR\",DE,5130.000N,00700.000E,100.0m,1,,,,\n"
                      "-----Related Tasks-----\n"
                      "\"\",\"???\",\"Home\",\"North\",\"???\"\n"
                      "ObsZone=1,R1=1nm,A1=180\n")
        << "CC" << "500 1852" << -1;
    QTest::newRow("UTF-8 name; a second task is not the day's")
        << withTask("\"T\",\"Home\",\"Home\",\"Z\xC3\xBCrich\",\"Home\",\"Home\"\r\n"
                    "\"Other\",\"Home\",\"North\",\"X\",\"Y\"\r\nObsZone=9,R1=0m\r\n")
        << "CCC" << "500 500 500" << -1;
}

void TestCupTask::reads()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, zones);
    QFETCH(QString, sizes);
    QFETCH(int, gate);
    const CupRead read = readCupTask(file);
    QVERIFY2(read.ok, qPrintable(read.error));
    QString gotZones, gotSizes;
    for (const TaskPoint &p : read.task.points) {
        gotZones += p.zone == ZoneKind::Line ? 'L' : p.zone == ZoneKind::Cylinder ? 'C' : 'S';
        gotSizes += (gotSizes.isEmpty() ? "" : " ") + QString::number(p.zone == ZoneKind::Line ? p.lengthM : p.radiusM);
    }
    QCOMPARE(gotZones, zones);
    QCOMPARE(gotSizes, sizes);
    QCOMPARE(read.task.gateOpenS.value_or(-1), gate);
    QCOMPARE(read.task.points.front().latDeg, 51.0);
    QCOMPARE(read.task.points.front().lonDeg, 7.0);
}

void TestCupTask::refuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("words");

    const QByteArray task = "\"Day 1\",\"Home\",\"Home\",\"North\",\"East\",\"Home\",\"Home\"\r\n";
    QTest::newRow("empty") << QByteArray() << 0 << "no task";
    QTest::newRow("waypoints, no task") << kWaypoints << 0 << "no task";
    QTest::newRow("separator, no task line") << withTask("") << 0 << "no task";
    QTest::newRow("one point") << withTask("\"T\",\"Home\",\"North\",\"Home\"\r\n") << 7 << "fewer than two";
    QTest::newRow("unclosed quote") << QByteArray("\"Home,\"HOM\",DE,5100.000N,00700.000E,1m,1\r\n") << 1
                                    << "quote";
    QTest::newRow("bad latitude") << QByteArray("\"A\",\"A\",DE,5199.000N,00700.000E,1m,1\r\n") << 1 << "latitude";
    QTest::newRow("bad longitude") << QByteArray("\"A\",\"A\",DE,5100.000N,18100.000E,1m,1\r\n") << 1 << "longitude";
    QTest::newRow("too few fields") << QByteArray("\"A\",\"A\",DE\r\n") << 1 << "at least";
    QTest::newRow("unknown waypoint") << withTask("\"T\",\"Home\",\"Home\",\"Nowhere\",\"Home\"\r\n") << 7
                                      << "not among the waypoints";
    QTest::newRow("unknown zone style") << withTask(task + "ObsZone=1,Style=7,R1=500m,A1=180\r\n") << 8
                                        << "unknown zone style";
    QTest::newRow("unknown sector angle") << withTask(task + "ObsZone=1,Style=1,R1=500m,A1=30\r\n") << 8
                                          << "unknown zone";
    QTest::newRow("keyhole") << withTask(task + "ObsZone=1,Style=1,R1=10km,A1=45,R2=500m,A2=180\r\n") << 8
                             << "inner radius";
    QTest::newRow("line at a turnpoint") << withTask(task + "ObsZone=1,R1=500m,Line=1\r\n") << 8 << "line";
    QTest::newRow("radius 0") << withTask(task + "ObsZone=2,R1=0m,A1=180\r\n") << 8 << "out of range";
    QTest::newRow("radius 10,000 km") << withTask(task + "ObsZone=2,R1=10000km,A1=180\r\n") << 8 << "out of range";
    QTest::newRow("radius not a length") << withTask(task + "ObsZone=2,R1=far,A1=180\r\n") << 8 << "not a length";
    QTest::newRow("zone of no point") << withTask(task + "ObsZone=4,R1=500m,A1=180\r\n") << 8 << "not a point";
    QTest::newRow("zone before the task") << withTask("ObsZone=1,R1=500m\r\n" + task) << 7 << "before any task";
    QTest::newRow("bad gate time") << withTask(task + "Options,NoStart=25:00:00\r\n") << 8 << "NoStart";
    QTest::newRow("Latin-1 name") << QByteArray("\"Z\xFCrich\",\"Z\",CH,4727.500N,00833.000E,1m,1\r\n") << 1
                                  << "UTF-8";
    QTest::newRow("long line") << QByteArray("\"A\",\"" + QByteArray(5000, 'x') + "\"\r\n") << 1 << "4,096";
}

void TestCupTask::refuses()
{
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, words);
    const CupRead read = readCupTask(file);
    QVERIFY(!read.ok);
    QCOMPARE(read.errorLine, line);
    QVERIFY2(read.error.contains(words), qPrintable(read.error));
    if (line > 0)
        QVERIFY2(read.error.contains(QStringLiteral("line %1:").arg(line)), qPrintable(read.error));
}

void TestCupTask::refusesLargeFile()
{
    QByteArray big = kWaypoints;
    const QByteArray wp = "\"P\",\"P\",DE,5100.000N,00700.000E,1m,1,,,,\r\n";
    while (big.size() < 10 * 1024 * 1024)
        big += wp;
    big += "-----Related Tasks-----\r\n\"T\",\"Home\",\"Home\",\"North\",\"Home\"\r\n";
    const CupRead read = readCupTask(big);
    QVERIFY(!read.ok);
    QVERIFY2(read.error.contains("4 MiB"), qPrintable(read.error));
}

QTEST_APPLESS_MAIN(TestCupTask)
#include "tst_cuptask.moc"
