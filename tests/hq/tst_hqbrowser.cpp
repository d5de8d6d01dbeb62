// The web page in a real browser: runs tests/hq/web/browser.mjs (puppeteer-core driving
// Debian's chromium) against the built velmora-hq and velmora-reduce.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

class TestHqBrowser : public QObject {
    Q_OBJECT
private slots:
    void uploadsInTheBrowser();
    void resultsInTheBrowser();
};

// Runs one of tests/hq/web's scripts with node against the built programs (and `extra` in its
// environment); its log goes to the test's output.
static void runScript(const QString &script, const QProcessEnvironment &extra, const char *lateMessage)
{
    const QDir source(qEnvironmentVariable("VELMORA_SOURCE_DIR"));
    const QDir binary(qEnvironmentVariable("VELMORA_BINARY_DIR"));
    const QString web = source.filePath(QStringLiteral("tests/hq/web"));
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    QVERIFY2(!node.isEmpty(), "node is missing: tools/deps.sh test installs it");
    QVERIFY2(QFileInfo::exists(web + QStringLiteral("/node_modules/puppeteer-core")),
             "puppeteer-core is missing: tools/deps.sh test runs npm ci in tests/hq/web");
    QVERIFY2(QFileInfo::exists(QStringLiteral("/usr/bin/chromium")), "chromium is missing: tools/deps.sh test installs it");

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMORA_HQ"), binary.filePath(QStringLiteral("src/hq/velmora-hq")));
    env.insert(QStringLiteral("VELMORA_REDUCE"), binary.filePath(QStringLiteral("src/reduce/velmora-reduce")));
    env.insert(extra);
    run.setProcessEnvironment(env);
    run.setWorkingDirectory(web);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(node, {script});
    QVERIFY(run.waitForStarted(10000));
    const bool finished = run.waitForFinished(150000);
    qInfo().noquote() << QString::fromUtf8(run.readAll());
    if (!finished)
        run.kill();
    QVERIFY2(finished, lateMessage);
    QCOMPARE(run.exitCode(), 0);
}

void TestHqBrowser::uploadsInTheBrowser()
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VELMORA_FLIGHT"),
                 QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath(QStringLiteral("examples/glider-flight.txt")));
    runScript(QStringLiteral("browser.mjs"), extra, "the browser test did not finish in time");
}

// tests/hq/web/results.mjs: a task day's results page, its live update, CSV and task form.
void TestHqBrowser::resultsInTheBrowser()
{
    runScript(QStringLiteral("results.mjs"), {}, "the results check did not finish in time");
}

// No window is opened by this process itself, so an application object without GUI is enough.
QTEST_GUILESS_MAIN(TestHqBrowser)
#include "tst_hqbrowser.moc"
