// The files that make the programs Debian programs, checked by the desktop's own validators:
// the desktop entry, the AppStream metadata, the MIME type (it must take the simulator's files
// and nothing else), velmora-hq's systemd unit, and the packages' version.
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString sourceFile(const QString &relative)
{
    return QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath(relative);
}

// The named checker, or a skip when this machine lacks it.
#define REQUIRE_TOOL(var, name)                                                                    \
    const QString var = QStandardPaths::findExecutable(QStringLiteral(name));                     \
    if (var.isEmpty())                                                                             \
        QSKIP(name " is not installed (tools/deps.sh test installs it)");

}  // namespace

class TestPackaging : public QObject {
    Q_OBJECT
private slots:
    void desktopEntry();
    void appStream();
    void mimeType_data();
    void mimeType();
    void unitVerifies();
    void unitExposure();
    void changelogVersion();

private:
    QTemporaryDir m_dir;
};

void TestPackaging::desktopEntry()
{
    REQUIRE_TOOL(validate, "desktop-file-validate");
    const ProgramRun run = runProgram(validate, {sourceFile("packaging/org.velmora.plotter.desktop")}, 30000);
    // Hints too: a second main category would list the program twice in the menu.
    QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), (run.out + run.err).constData());
    QCOMPARE(run.exitCode, 0);
}

void TestPackaging::appStream()
{
    REQUIRE_TOOL(appstreamcli, "appstreamcli");
    const ProgramRun run = runProgram(appstreamcli, {"validate", "--pedantic", "--no-net", "--no-color",
                                                     sourceFile("packaging/org.velmora.plotter.metainfo.xml")},
                                      30000);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(!run.out.contains("W:") && !run.out.contains("E:") && !run.out.contains("P:") && !run.out.contains("I:"),
             run.out.constData());
    // The release named there is this version.
    QFile metainfo(sourceFile("packaging/org.velmora.plotter.metainfo.xml"));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QVERIFY(metainfo.readAll().contains("<release version=\"" VELMORA_VERSION "\""));
}

void TestPackaging::mimeType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("flight");
    QFile example(sourceFile("examples/glider-flight.txt"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    const QByteArray flight = example.read(4096);
    QTest::newRow("the example flight") << "glider-flight" << flight << true;
    QTest::newRow("three channels, LF, .dat")
        << "flight.dat" << QByteArray("   _real,_time|   __alt,ftmsl|   _Vind,_kias|\n       0.05000|    1234.00000|      5.00000|\n")
        << true;
    // The type claims no "*.txt": with one, every .txt file would be taken for a flight, since
    // the desktops let a glob outweigh the content. A flight named .txt stays plain text.
    QTest::newRow("flight named .txt") << "Data.txt" << flight << false;
    // What must stay plain text: the reduced file we write, and other bar- or comma-separated text.
    QTest::newRow("reduced TAB file") << "reduced" << QByteArray("\t   _totl,_time\t   _real,_time\r1\t0.05\t0.04996\r") << false;
    QTest::newRow("CSV") << "roster" << QByteArray("pilot,name,competition_id,class\nD-1,Anna,AB,Standard\n") << false;
    QTest::newRow("Markdown table") << "table" << QByteArray("| pilot  | name   | class    |\n|--------|--------|----------|\n") << false;
    QTest::newRow("bars and commas") << "bars" << QByteArray("a,b|c,d|e,f|g,h|i,j|k,l|m,n|o,p|q,r|s,t|u,v|w,x|\n") << false;
    QTest::newRow("prose") << "notes" << QByteArray("The flight went well, with a long glide to the finish line.\n") << false;
}

void TestPackaging::mimeType()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, flight);
    REQUIRE_TOOL(update, "update-mime-database");
    // Our type in a MIME database of its own, seen before the system's.
    static bool built = false;
    if (!built) {
        const QString packages = m_dir.filePath("share/mime/packages");
        QVERIFY(QDir().mkpath(packages));
        QVERIFY(QFile::copy(sourceFile("packaging/org.velmora.plotter.mime.xml"), packages + "/org.velmora.plotter.xml"));
        const ProgramRun run = runProgram(update, {m_dir.filePath("share/mime")}, 60000);
        QVERIFY2(run.exitCode == 0, run.err.constData());
        qputenv("XDG_DATA_DIRS", (m_dir.filePath("share") + ":/usr/share").toUtf8());
        built = true;
    }
    const QString file = m_dir.filePath(name);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
    QCOMPARE(type.name(), flight ? QStringLiteral("application/x-velmora-flight-data") : QStringLiteral("text/plain"));
    if (flight)
        QVERIFY(type.inherits(QStringLiteral("text/plain")));
}

void TestPackaging::unitVerifies()
{
    REQUIRE_TOOL(analyze, "systemd-analyze");
    // The unit as installed, but running the program just built (verify looks for it).
    QFile unit(sourceFile("packaging/velmora-hq.service"));
    QVERIFY(unit.open(QIODevice::ReadOnly));
    QByteArray text = unit.readAll();
    text.replace("/usr/bin/velmora-hq",
                 QDir(qEnvironmentVariable("VELMORA_BINARY_DIR")).filePath("src/hq/velmora-hq").toUtf8());
    QFile copy(m_dir.filePath("velmora-hq.service"));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    const ProgramRun run = runProgram(analyze, {"verify", "--man=no", copy.fileName()}, 60000);
    QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), (run.out + run.err).constData());
    QCOMPARE(run.exitCode, 0);
}

void TestPackaging::unitExposure()
{
    REQUIRE_TOOL(analyze, "systemd-analyze");
    const ProgramRun run = runProgram(analyze, {"security", "--offline=yes", "--no-pager",
                                                sourceFile("packaging/velmora-hq.service")},
                                      60000);
    const auto m = QRegularExpression(QStringLiteral("Overall exposure level for velmora-hq\\.service: (\\d+\\.\\d)"))
                       .match(QString::fromUtf8(run.out + run.err));
    if (!m.hasMatch() && (run.out + run.err).contains("offline"))
        QSKIP("this systemd-analyze cannot judge a unit file offline");
    QVERIFY2(m.hasMatch(), (run.out + run.err).constData());
    qInfo("velmora-hq.service exposure: %s", qPrintable(m.captured(1)));
    QVERIFY2(m.captured(1).toDouble() <= 2.0, (run.out + run.err).constData());
}

void TestPackaging::changelogVersion()
{
    // The packages take their version from debian/changelog: it must be the project's.
    QFile changelog(sourceFile("debian/changelog"));
    QVERIFY(changelog.open(QIODevice::ReadOnly));
    QCOMPARE(changelog.readLine().split(' ').value(1), QByteArray("(" VELMORA_VERSION ")"));
}

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
