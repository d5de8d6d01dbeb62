// The IGC files velmora-reduce writes, read by programs nobody here wrote: igc-parser (not
// lenient) must read every one with our fixes, date and pilot; igc-xc-score must score a
// triangle flight as a closed triangle of the turnpoints' perimeter. Also the batch tool's
// choice of channels and its refusals.
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

using Run = ProgramRun;

Run run(const QString &program, const QStringList &args) { return runProgram(program, args, 120000); }

// With the variable unset the paths begin at "/tests", and initTestCase() stops the run.
QString sourceDir() { return QString::fromLocal8Bit(qgetenv("VELMORA_SOURCE_DIR")); }
QString checker() { return sourceDir() + QStringLiteral("/tests/igc/js/check.js"); }

Run reduce(const QStringList &args) { return run(QStringLiteral(VELMORA_REDUCE), args); }

// A flight written by the simulator-like generator.
QString generate(const QTemporaryDir &dir, const QString &name, const QStringList &args)
{
    const QString path = dir.filePath(name);
    const Run r = run(QStringLiteral("python3"),
                      QStringList{sourceDir() + QStringLiteral("/tools/genflight.py")} + args
                          + QStringList{QStringLiteral("--out"), path});
    // An empty path stands for a failed generator run; the tests check for it before they go on.
    return r.exitCode == 0 ? path : QString();
}

// Runs the checker script in the mode "parse" or "score" and reads its standard output as JSON.
// Output that is not a JSON object gives an empty object, which has no "error" either, so the
// callers' checks of the values have to catch that case.
QJsonObject check(const QString &mode, const QString &igc)
{
    const Run r = run(QStringLiteral("node"), {checker(), mode, igc});
    return QJsonDocument::fromJson(r.out).object();
}

// What the fixes must be, worked out here from the source text itself.
struct Fix {
    qint64 timestamp = 0;  // ms since the epoch
    double latitude = 0;
    double longitude = 0;
    // Metres, from the indicated altitude; 0 if the input has no such column.
    int pressure = 0;
    int gnss = 0;
};

// Finds the first column whose lower-cased name contains part, and second too if given; -1 if
// there is none. The first match wins, so a short part depends on the order of the columns.
int column(const QList<QByteArray> &names, const char *part, const char *second = nullptr)
{
    for (int c = 0; c < names.size(); ++c) {
        const QByteArray n = names[c].trimmed().toLower();
        if (n.contains(part) && (!second || n.contains(second)))
            return c;
    }
    return -1;
}

QList<Fix> expectedFixes(const QString &path, int ratio, bool zuluKept, QDate date, int startSecond)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> names;
    QList<QList<double>> rows;
    for (QByteArray line : f.readAll().split('\n')) {
        line = line.trimmed();
        if (line.contains("end"))
            break;
        const QList<QByteArray> fields = line.split('|');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        if (fields.first().trimmed().toDouble() <= 0)
            continue;  // a repeated header line
        QList<double> row;
        for (const QByteArray &v : fields)
            row.append(v.trimmed().toDouble());
        rows.append(row);
    }
    const int zulu = zuluKept ? column(names, "zulu") : -1;
    const int elapsed = column(names, "_totl,_time");
    const int lat = column(names, "__lat,__deg");
    const int lon = column(names, "__lon,__deg");
    const int ind = column(names, "__alt,__ind");
    const int msl = column(names, "ftmsl");
    const qint64 midnight = QDateTime(date, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    QList<Fix> fixes;
    qint64 last = -1;
    qint64 day = 0;
    for (int i = 1; i <= rows.size(); ++i) {
        if (i % ratio != 0 && i != rows.size())
            continue;
        const QList<double> &row = rows[i - 1];
        qint64 second;
        // Each time rounded to the nearest second.
        if (zulu >= 0) {
            second = day * 86400 + std::llround(row[zulu] * 3600) % 86400;
            if (last >= 0 && second + 43200 < last) {
                ++day;
                second += 86400;
            }
        } else {
            second = startSecond + std::llround(row[elapsed]) - std::llround(rows[ratio - 1][elapsed]);
        }
        if (second <= last)
            continue;
        last = second;
        fixes.append({midnight + second * 1000, row[lat], row[lon],
                      ind >= 0 ? int(std::lround(row[ind] * 0.3048)) : 0, int(std::lround(row[msl] * 0.3048))});
    }
    return fixes;
}

// Great-circle distance by the haversine formula, in km because the radius is; the angles come in
// degrees.
double haversineKm(double lat1, double lon1, double lat2, double lon2)
{
    const double rad = M_PI / 180;
    const double h = std::pow(std::sin((lat2 - lat1) * rad / 2), 2)
        + std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin((lon2 - lon1) * rad / 2), 2);
    return 2 * 6371.0088 * std::asin(std::sqrt(h));
}

}  // namespace

class TestIgcFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void readByIgcParser_data();
    void readByIgcParser();
    void timeGlitches_data();
    void timeGlitches();
    void triangleScored();
    void keepsChosenChannels();
    void refusals_data();
    void refusals();

private:
    // Shared by all tests. The rows of a data-driven test use the same file names again, so each
    // run replaces the input of the one before.
    QTemporaryDir m_dir;
};

// Qt Test calls this first and skips the other tests if it fails, so missing checkers show up as
// one clear message.
void TestIgcFiles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo::exists(sourceDir() + QStringLiteral("/tests/igc/js/node_modules/igc-parser/package.json"))
                 && QFileInfo::exists(sourceDir() + QStringLiteral("/tests/igc/js/node_modules/igc-xc-score/package.json")),
             "the IGC checkers are not installed: run tools/deps.sh test");
}

void TestIgcFiles::readByIgcParser_data()
{
    QTest::addColumn<QStringList>("generator");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("pilot");

    QTest::newRow("50 channels, contest set, zulu time")
        << QStringList{"--sim-channels", "50", "--rows", "6000", "--rate", "5"}
        << QStringList{"--keep", "contest"} << 10 << "2026-06-01" << "Jane Doe";
    // The names themselves contain commas, and "lat" and "lon" are only parts of names. The empty
    // pilot has to be read back as empty too.
    QTest::newRow("60 channels by name, no zulu: start plus elapsed seconds")
        << QStringList{"--sim-channels", "60", "--rows", "3000", "--rate", "10", "--seed", "4"}
        << QStringList{"--keep", "_totl,_time,lat,lon,__alt,ftmsl,__alt,__ind"} << 2 << "2025-12-31" << "";
    // 23.95 h is 23:57:00, three minutes before midnight. The date given is that of the first fix;
    // later timestamps must run on into the next day.
    QTest::newRow("across midnight, every row")
        << QStringList{"--sim-channels", "44", "--rows", "4000", "--rate", "4", "--zulu", "23.95"}
        << QStringList{"--keep", "5,37,38,39,42"} << 2 << "2026-01-31" << "P-17";
    // Without --keep the first 20 channels are taken, here the whole file.
    QTest::newRow("20-channel file, first 20, one row in 100")
        << QStringList{"--channels", "20", "--rows", "20000", "--rate", "20"} << QStringList{} << 100
        << "2026-07-04" << "Kim";
}

void TestIgcFiles::readByIgcParser()
{
    QFETCH(QStringList, generator);
    QFETCH(QStringList, options);
    QFETCH(int, ratio);
    QFETCH(QString, date);
    QFETCH(QString, pilot);

    const QString input = generate(m_dir, QStringLiteral("in.txt"), generator);
    QVERIFY(!input.isEmpty());
    const QString igc = m_dir.filePath(QStringLiteral("out.igc"));
    // Removes the output of the previous data row; otherwise a run that wrote nothing could be
    // judged by the old file.
    QFile::remove(igc);
    const Run r = reduce(QStringList{input, "-q", "-r", QString::number(ratio), "--igc", igc, "--date", date,
                                     "--pilot", pilot}
                         + options);
    QVERIFY2(r.exitCode == 0, r.err.constData());

    const QJsonObject parsed = check(QStringLiteral("parse"), igc);
    QVERIFY2(!parsed.contains("error"), qPrintable(parsed.value("error").toString()));
    QCOMPARE(parsed.value("date").toString(), date);
    QCOMPARE(parsed.value("pilot").toString(), pilot);
    QCOMPARE(parsed.value("manufacturer").toString().left(1), QStringLiteral("X"));

    // Without a zulu channel the first fix is the file's end less the flight's duration; the
    // generator wrote the file just now, so take the start from the first fix itself.
    const QJsonArray fixes = parsed.value("fixes").toArray();
    QVERIFY(!fixes.isEmpty());
    const qint64 midnight = QDateTime(QDate::fromString(date, Qt::ISODate), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    // Used only without zulu. The first timestamp then agrees by construction, and the ones after
    // it are the real check.
    const int start = int((qint64(fixes.first().toArray().at(0).toDouble()) - midnight) / 1000);
    // The case without zulu is recognised by "_totl" in its --keep list. A new data row that keeps
    // both channels would need another way to tell.
    const bool zuluKept = !options.join(' ').contains(QLatin1String("_totl"));
    const QList<Fix> expected = expectedFixes(input, ratio, zuluKept, QDate::fromString(date, Qt::ISODate), start);
    // Equal sizes are needed before the loop, which takes its indexes from the expected list.
    QCOMPARE(fixes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonArray fix = fixes.at(i).toArray();
        const Fix &want = expected[i];
        QCOMPARE(qint64(fix.at(0).toDouble()), want.timestamp);
        // The file holds thousandths of a minute.
        QVERIFY2(std::fabs(fix.at(1).toDouble() - want.latitude) <= 0.5 / 60000 + 1e-9, qPrintable(QString::number(i)));
        // A thousandth of a minute is 1/60000 degree, so rounding may shift a value by half of
        // that, about 0.0000083 degrees; the 1e-9 allows for floating-point noise.
        QVERIFY2(std::fabs(fix.at(2).toDouble() - want.longitude) <= 0.5 / 60000 + 1e-9, qPrintable(QString::number(i)));
        QCOMPARE(fix.at(3).toInt(), want.pressure);  // null (00000) reads as 0
        QCOMPARE(fix.at(4).toInt(), want.gnss);
        QVERIFY(fix.at(5).toBool());
    }
}

void TestIgcFiles::timeGlitches_data()
{
    QTest::addColumn<int>("column");   // 0-based, of the generator's 50 channels
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QByteArray>("value");  // a number, or "+N" to add N
    QTest::addColumn<QStringList>("keep");
    QTest::newRow("zulu 0.0 in two rows of an afternoon flight")
        << 4 << QList<int>{300, 302} << QByteArray("0.00000") << QStringList{"--keep", "contest"};
    QTest::newRow("elapsed time a day ahead in one row")
        << 1 << QList<int>{1500} << QByteArray("+86395") << QStringList{"--keep", "_totl,_time,lat,lon,__alt,ftmsl"};
}

void TestIgcFiles::timeGlitches()
{
    // A few bad time values in a 50-minute flight (14:00 to 14:50, two rows a second, every
    // other one kept) are left out and counted; the flight keeps its day and its length.
    QFETCH(int, column);
    QFETCH(QList<int>, rows);
    QFETCH(QByteArray, value);
    QFETCH(QStringList, keep);
    const QString input = generate(m_dir, QStringLiteral("glitch.txt"),
                                   {"--sim-channels", "50", "--rows", "6000", "--rate", "2", "--zulu", "14.00007"});
    QVERIFY(!input.isEmpty());
    QFile f(input);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    for (int row : rows) {
        QList<QByteArray> fields = lines[row].split('|');
        fields[column] = value.startsWith('+') ? QByteArray::number(fields[column].trimmed().toDouble() + value.toDouble(), 'f', 5)
                                               : value;
        lines[row] = fields.join('|');
    }
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(lines.join('\n'));
    f.close();
    // The file written at 14:51 UTC: its date is the flight's.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime(QDate(2026, 6, 1), QTime(14, 51), Qt::UTC), QFileDevice::FileModificationTime));
    f.close();

    const QString igc = m_dir.filePath(QStringLiteral("glitch.igc"));
    const Run r = reduce(QStringList{input, "-q", "-r", "2", "--igc", igc} + keep);
    QVERIFY2(r.exitCode == 0, r.err.constData());
    const QByteArray counted = QByteArray::number(rows.size()) + " with a time out of line";
    QVERIFY2(r.err.contains(counted), r.err.constData());
    const QJsonObject parsed = check(QStringLiteral("parse"), igc);
    QVERIFY2(!parsed.contains("error"), qPrintable(parsed.value("error").toString()));
    QCOMPARE(parsed.value("date").toString(), QStringLiteral("2026-06-01"));
    const QJsonArray fixes = parsed.value("fixes").toArray();
    QCOMPARE(fixes.size(), 3000 - rows.size());
    for (qsizetype i = 1; i < fixes.size(); ++i)
        QVERIFY(fixes.at(i).toArray().at(0).toDouble() > fixes.at(i - 1).toArray().at(0).toDouble());
    const double hours = (fixes.last().toArray().at(0).toDouble() - fixes.first().toArray().at(0).toDouble()) / 3.6e6;
    QVERIFY2(hours < 0.84, qPrintable(QString::number(hours)));
}

void TestIgcFiles::triangleScored()
{
    // The same turnpoints as in the generator's --triangle argument below; change both together.
    const double tp[3][2] = {{47.0, 11.0}, {47.35, 11.3}, {47.05, 11.6}};
    const QString input = generate(m_dir, QStringLiteral("triangle.txt"),
                                   {"--sim-channels", "50", "--rate", "5", "--triangle",
                                    "47.0,11.0;47.35,11.3;47.05,11.6"});
    QVERIFY(!input.isEmpty());
    const QString igc = m_dir.filePath(QStringLiteral("triangle.igc"));
    const Run r = reduce({input, "-q", "-r", "10", "--keep", "contest", "--igc", igc, "--date", "2026-05-20"});
    QVERIFY2(r.exitCode == 0, r.err.constData());

    double perimeter = 0;
    // The modulo adds the leg from the third point back to the first.
    for (int i = 0; i < 3; ++i)
        perimeter += haversineKm(tp[i][0], tp[i][1], tp[(i + 1) % 3][0], tp[(i + 1) % 3][1]);
    const QJsonObject score = check(QStringLiteral("score"), igc);
    QVERIFY2(!score.contains("error"), qPrintable(score.value("error").toString()));
    // Only the word is looked for, so any kind of triangle will do.
    QVERIFY2(score.value("name").toString().contains(QStringLiteral("Triangle")),
             qPrintable(score.value("name").toString()));
    // A missing key reads as false, so this also fails if the checker gave no such value.
    QVERIFY(score.value("closing").toBool());
    QVERIFY(score.value("optimal").toBool());
    const double distance = score.value("distance").toDouble();
    // The perimeter is about 131 km, which allows roughly 1.3 km for thinned-out fixes and for the
    // scorer's own way of measuring.
    QVERIFY2(std::fabs(distance - perimeter) <= 0.01 * perimeter,
             qPrintable(QStringLiteral("%1 km scored, %2 km flown").arg(distance).arg(perimeter)));
}

void TestIgcFiles::keepsChosenChannels()
{
    // The chosen channels are the flight's channels: the reduced file's header shows them in
    // file order, and the upload's Lat./Lon./MSL cells are filled on a real file.
    const QString input = generate(m_dir, QStringLiteral("keep.txt"), {"--sim-channels", "50", "--rows", "40"});
    QVERIFY(!input.isEmpty());
    const QString tab = m_dir.filePath(QStringLiteral("keep.tab"));
    const QString report = m_dir.filePath(QStringLiteral("keep.report"));
    // Names and column numbers may be mixed, in any order. The four entries here yield three
    // columns, so one that is named twice is kept once.
    const Run r = reduce({input, "-o", tab, "--report", report, "--keep", "__alt,ftmsl,1,__lat,__deg,39"});
    QVERIFY2(r.exitCode == 0, r.err.constData());
    QVERIFY(!r.err.contains("More than 20"));
    QVERIFY(r.out.contains("Ready to compress (3rows)"));
    QFile f(tab);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Lines of the reduced file end with a bare CR, so the first piece is the header.
    QCOMPARE(f.readAll().split('\r').first(), QByteArray("\t   _real,_time\t   __lat,__deg\t   __alt,ftmsl\t"));
    // The counterpart: without --keep the same input has too many channels and the warning must
    // appear.
    const Run plain = reduce({input, "-q", "-o", tab});
    QVERIFY(plain.err.contains("More than 20 rows detected. Skipping anything bejond 20. Sorry."));
}

void TestIgcFiles::refusals_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("unknown name") << QStringList{"--keep", "1,airspeed"} << 2
                                  << QByteArray("--keep: no channel named \"airspeed\"");
    QTest::newRow("column past the last")
        << QStringList{"--keep", "52"} << 2 << QByteArray("--keep: column 52 is not in the file (it has 51 columns)");
    QTest::newRow("21 channels")
        << QStringList{"--keep", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21"} << 2
        << QByteArray("21 channels given, at most 20 can be kept");
    QTest::newRow("one channel by name") << QStringList{"--keep", "lat"} << 2
                                         << QByteArray("--keep: only one channel given, \"__lat,__deg\"; at least 2");
    QTest::newRow("one channel twice") << QStringList{"--keep", "1,1"} << 2
                                       << QByteArray("--keep: only one channel given, \"_real,_time\"; at least 2");
    QTest::newRow("bad date") << QStringList{"--igc", "x.igc", "--date", "2026-13-01"} << 2
                              << QByteArray("--date needs a date YYYY-MM-DD");
    QTest::newRow("first 20: no position for IGC")
        << QStringList{"--igc", "x.igc"} << 1 << QByteArray("the chosen channels have no latitude, no longitude channel");
    QTest::newRow("latitude but no longitude")
        << QStringList{"--igc", "x.igc", "--keep", "5,lat"} << 1 << QByteArray("have no longitude channel");
}

void TestIgcFiles::refusals()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    const QString input = generate(m_dir, QStringLiteral("bad.txt"), {"--sim-channels", "50", "--rows", "40"});
    QVERIFY(!input.isEmpty());
    const QString igc = m_dir.filePath(QStringLiteral("x.igc"));
    options.replaceInStrings(QStringLiteral("x.igc"), igc);
    const Run r = reduce(QStringList{input} + options);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2(r.err.contains(message), r.err.constData());
    QVERIFY2(!r.out.contains("No headers found!"), r.out.constData());
    QVERIFY(!QFileInfo::exists(igc));
}

QTEST_GUILESS_MAIN(TestIgcFiles)
#include "tst_igcfiles.moc"
