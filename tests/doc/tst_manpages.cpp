// The manual pages against the programs: mandoc finds nothing to say about them, every option
// of a program's --help is in its page, and every program tells the project's version.
#include "programrun.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace {

QString sourceFile(const QString &relative)
{
    return QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath(relative);
}

QString binary(const QString &relative)
{
    return QDir(qEnvironmentVariable("VELMORA_BINARY_DIR")).filePath(relative);
}

// The options a --help text lists: "  -r, --ratio <N>   Keep …" gives -r and --ratio.
QStringList helpOptions(const QByteArray &help)
{
    QStringList options;
    const QRegularExpression column(QStringLiteral("^  (-\\S.*?)(?:\\s{2,}|$)"));
    const QRegularExpression name(QStringLiteral("^(--?[A-Za-z?][A-Za-z0-9-]*)"));
    for (const QByteArray &line : help.split('\n')) {
        const auto m = column.match(QString::fromUtf8(line));
        if (!m.hasMatch())
            continue;
        for (const QString &spelling : m.captured(1).split(QStringLiteral(", "))) {
            const auto n = name.match(spelling.trimmed());
            if (n.hasMatch())
                options << n.captured(1);
        }
    }
    return options;
}

}  // namespace

class TestManPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pages_data();
    void lintClean();
    void lintClean_data() { pages_data(); }
    void everyHelpOptionInPage();
    void everyHelpOptionInPage_data() { pages_data(); }
    void version();
    void version_data() { pages_data(); }

private:
    QString m_mandoc;
};

void TestManPages::initTestCase()
{
    m_mandoc = QStandardPaths::findExecutable(QStringLiteral("mandoc"));
    QVERIFY2(!m_mandoc.isEmpty(), "mandoc is missing: run tools/deps.sh test");
}

void TestManPages::pages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("program");
    QTest::newRow("velmora-plotter(1)") << "doc/man/velmora-plotter.1" << "src/app/velmora-plotter";
    QTest::newRow("velmora-reduce(1)") << "doc/man/velmora-reduce.1" << "src/reduce/velmora-reduce";
    QTest::newRow("velmora-hq(8)") << "doc/man/velmora-hq.8" << "src/hq/velmora-hq";
}

void TestManPages::lintClean()
{
    QFETCH(QString, page);
    const ProgramRun lint = runProgram(m_mandoc, {QStringLiteral("-T"), QStringLiteral("lint"), sourceFile(page)}, 10000);
    // Whether this machine has the pages referred to (ours are not installed while testing) is
    // not the page's fault.
    QByteArrayList said;
    for (const QByteArray &line : (lint.out + lint.err).split('\n')) {
        if (!line.isEmpty() && !line.contains("mandoc.db") && !line.contains("referenced manual not found"))
            said << line;
    }
    QVERIFY2(said.isEmpty(), said.join('\n').constData());
}

void TestManPages::everyHelpOptionInPage()
{
    QFETCH(QString, page);
    QFETCH(QString, program);
    const ProgramRun help = runProgram(binary(program), {QStringLiteral("--help")}, 10000);
    QCOMPARE(help.exitCode, 0);
    const QStringList options = helpOptions(help.out);
    QVERIFY2(options.contains(QStringLiteral("--help")), help.out.constData());

    // The page as a reader sees it, without the terminal's bold and underline.
    ProgramRun shown = runProgram(m_mandoc, {QStringLiteral("-T"), QStringLiteral("ascii"), sourceFile(page)}, 10000);
    QCOMPARE(shown.exitCode, 0);
    const QString text = QString::fromUtf8(shown.out).remove(QRegularExpression(QStringLiteral(".\\x08")));
    QStringList missing;
    for (const QString &option : options) {
        const QRegularExpression spelled(QStringLiteral("(^|[\\s,\\[|(])") + QRegularExpression::escape(option)
                                         + QStringLiteral("($|[^A-Za-z0-9-])"),
                                         QRegularExpression::MultilineOption);
        if (!spelled.match(text).hasMatch())
            missing << option;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in %1: %2").arg(page, missing.join(u' '))));
}

void TestManPages::version()
{
    QFETCH(QString, program);
    const ProgramRun run = runProgram(binary(program), {QStringLiteral("--version")}, 10000);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QFileInfo(program).fileName().toUtf8() + " " VELMORA_VERSION "\n");
}

QTEST_GUILESS_MAIN(TestManPages)
#include "tst_manpages.moc"
