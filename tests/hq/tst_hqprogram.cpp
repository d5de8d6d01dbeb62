// velmora-hq as the headquarters run it, with the upload of the batch tool and of the core.
#include "batchupload.h"
#include "package.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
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
    void batchToolUploads();
    void batchToolFailures_data();
    void batchToolFailures();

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
    const QStringList files = uploads.entryList({"*.tab"}, QDir::Files | QDir::Hidden);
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

void TestHqProgram::batchToolUploads()
{
    const quint16 port = startServer();
    QVERIFY(port != 0);
    QProcess reduce;
    reduce.start(binary("src/reduce/velmora-reduce"),
                 {QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath("examples/glider-flight.txt"), "--ratio",
                  "100", "--upload", "127.0.0.1", "--port", QString::number(port), "--pilot", "D-KXYZ", "--sig", "s"});
    QVERIFY(reduce.waitForFinished(30000));
    QCOMPARE(reduce.exitCode(), 0);
    const QByteArrayList out = reduce.readAllStandardOutput().split('\n');
    // The log as the window shows it, one line each, from the port to the farewell.
    const qsizetype first = out.indexOf("connecting to port: " + QByteArray::number(port));
    QVERIFY(first >= 0);
    QCOMPARE(out.mid(first, 5), (QByteArrayList{"connecting to port: " + QByteArray::number(port),
                                                "connecting to IP: 127.0.0.1", "Requesting connection",
                                                "Connection established", "Sending : Helau"}));
    QVERIFY(out.contains("Good bye, thank you, see you at the next contest!"));

    // 1200 rows at 1:100: rows 100, 200, ... 1200, the last row included.
    const QDir uploads(m_folder->filePath("uploads"));
    const QStringList files = uploads.entryList({"*.tab"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(uploads.filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArrayList lines = f.readAll().split('\r');
    QCOMPARE(lines.size(), 1 + 12 + 1);
    QCOMPARE(lines.at(0) + '\r', packageHeaderLine());
    QVERIFY(lines.at(1).startsWith("100\t"));
    QVERIFY(lines.at(12).startsWith("1200\t"));
    QCOMPARE(lines.at(1).count('\t'), 8);
}

void TestHqProgram::batchToolFailures_data()
{
    QTest::addColumn<QString>("server");  // "closed", "silent"
    QTest::newRow("refused") << QStringLiteral("closed");
    QTest::newRow("no answer within --timeout") << QStringLiteral("silent");
}

void TestHqProgram::batchToolFailures()
{
    QFETCH(QString, server);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();
    if (server == "closed")
        listener.close();
    QProcess reduce;
    QSignalSpy finished(&reduce, &QProcess::finished);
    reduce.start(binary("src/reduce/velmora-reduce"),
                 {QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath("examples/glider-flight.txt"), "--upload",
                  "127.0.0.1", "--port", QString::number(port), "--timeout", "1"});
    QVERIFY(finished.wait(30000));  // spins the event loop, so the silent server accepts
    QCOMPARE(reduce.exitCode(), 1);
    QVERIFY(reduce.readAllStandardOutput().contains("Requesting connection"));
}

QTEST_GUILESS_MAIN(TestHqProgram)
#include "tst_hqprogram.moc"
