// velmora-hq as the headquarters run it, with the upload of the batch tool and of the core.
#include "batchupload.h"
#include "package.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace {

QString binary(const char *relative)
{
    return QDir(qEnvironmentVariable("VELMORA_BINARY_DIR")).filePath(QString::fromLatin1(relative));
}

}  // namespace

class TestHqProgram : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void uploadStored();
    void badOptions_data();
    void badOptions();

private:
    quint16 startServer();

    QTemporaryDir *m_folder = nullptr;
    QProcess *m_server = nullptr;
};

void TestHqProgram::init()
{
    m_folder = new QTemporaryDir;
    m_server = new QProcess;
}

void TestHqProgram::cleanup()
{
    if (m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        if (!m_server->waitForFinished(5000))
            m_server->kill();
        m_server->waitForFinished(5000);
    }
    delete m_server;
    delete m_folder;
}

quint16 TestHqProgram::startServer()
{
    m_server->start(binary("src/hq/velmora-hq"), {"--port", "0", "--dir", m_folder->filePath("uploads")});
    if (!m_server->waitForStarted(5000))
        return 0;
    QByteArray out;
    const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
    for (int i = 0; i < 50 && !out.contains('\n'); ++i) {
        m_server->waitForReadyRead(100);
        out += m_server->readAllStandardOutput();
    }
    const auto match = listening.match(QString::fromUtf8(out));
    return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
}

void TestHqProgram::uploadStored()
{
    const quint16 port = startServer();
    QVERIFY(port != 0);

    Globals globals;
    globals.flight.channelNames = {"__alt,ftagl", "_Vind,_kias", QByteArray()};
    for (int r = 1; r <= 3; ++r) {
        globals.flight.appendRow("raw");
        globals.flight.values(r)[1] = r * 100;
        globals.flight.values(r)[2] = r + 0.25;
    }
    BatchUploadOptions options;
    options.host = "127.0.0.1";
    options.portText = QByteArray::number(port);
    options.pilotId = "D-1234";
    options.timeoutMs = 10000;
    QByteArrayList log;
    QCOMPARE(runBatchUpload(globals, options, [&](const QByteArray &l) { log.append(l); }), BatchUploadResult::Sent);
    QCOMPARE(log.last(), QByteArray("Good bye, thank you, see you at the next contest!"));

    const QDir uploads(m_folder->filePath("uploads"));
    const QStringList files = uploads.entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().startsWith("D-1234_"));
    QFile f(uploads.filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), packageHeaderLine() + "1\t100\t\t1.25\t\t\t\t\t\r2\t200\t\t2.25\t\t\t\t\t\r3\t300\t\t3.25\t\t\t\t\t\r");

    m_server->waitForReadyRead(1000);
    QVERIFY(m_server->readAllStandardOutput().contains("stored "));
}

void TestHqProgram::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("port not a number") << QStringList{"--port", "eighty"};
    QTest::newRow("port too large") << QStringList{"--port", "70000"};
    QTest::newRow("idle zero") << QStringList{"--idle", "0"};
    QTest::newRow("listen not an address") << QStringList{"--listen", "nowhere"};
}

void TestHqProgram::badOptions()
{
    QFETCH(QStringList, arguments);
    m_server->start(binary("src/hq/velmora-hq"), arguments + QStringList{"--dir", m_folder->path()});
    QVERIFY(m_server->waitForFinished(5000));
    QCOMPARE(m_server->exitCode(), 2);
    QVERIFY(!m_server->readAllStandardError().isEmpty());
}

QTEST_GUILESS_MAIN(TestHqProgram)
#include "tst_hqprogram.moc"
