// The upload client against the contest data server on loopback, through a proxy that rewords
// the server's replies.
#include "batchupload.h"
#include "flightfixture.h"
#include "hqserver.h"
#include "package.h"
#include "replyproxy.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

namespace {

QByteArrayList storedFiles(const QString &folder)
{
    QByteArrayList contents;
    const QDir dir(folder);
    // The tables and anything hidden left behind (each table's .meta sidecar is not compared).
    const QStringList names{QStringLiteral("*.tab"), QStringLiteral(".*")};
    for (const QString &name : dir.entryList(names, QDir::Files | QDir::Hidden, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            contents.append(f.readAll());
    }
    return contents;
}

}  // namespace

class TestUpload : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fullUploadByteForByte();
    void rewordedReplies_data();
    void rewordedReplies();
    void noTransmittedRow();
    void errorReplyStopsTheDialogue();
    void serverClosesMidUpload();
    void refusedConnection();
    void silentServerTimesOut();

private:
    BatchUploadResult upload(quint16 port, int timeoutMs = 10000);

    QTemporaryDir *m_folder = nullptr;
    hq::HqServer *m_server = nullptr;
    Globals m_globals;
    QByteArrayList m_log;
    QByteArrayList m_lines;  // the data lines the flight gives, in order
};

void TestUpload::init()
{
    m_folder = new QTemporaryDir;
    hq::ServerOptions options;
    options.folder = m_folder->path();
    m_server = new hq::HqServer(options);
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_globals = Globals();
    m_globals.flight = fixture::flight(fixture::simulatorNames(), 6, {2, 3});
    m_lines.clear();
    const PackageColumns columns = packageColumns(m_globals.flight);
    for (int r : {1, 4, 5, 6})
        m_lines.append(packageDataLine(m_globals.flight, columns, r));
    m_log.clear();
}

void TestUpload::cleanup()
{
    delete m_server;
    delete m_folder;
}

BatchUploadResult TestUpload::upload(quint16 port, int timeoutMs)
{
    BatchUploadOptions options;
    options.host = "127.0.0.1";
    options.portText = QByteArray::number(port);
    options.pilotId = "D-KXYZ";
    options.signature = "s1g";
    options.timeoutMs = timeoutMs;
    return runBatchUpload(m_globals, options, [this](const QByteArray &line) { m_log.append(line); });
}

void TestUpload::fullUploadByteForByte()
{
    ReplyProxy proxy(m_server->port());
    QSignalSpy stored(m_server, &hq::HqServer::uploadStored);
    QCOMPARE(upload(proxy.port()), BatchUploadResult::Sent);

    QByteArrayList expected{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =D-KXYZ", "CONTESTSIG =s1g",
                            "CDATA=" + packageHeaderLine()};
    for (const QByteArray &line : m_lines)
        expected.append("CDATA=" + line);
    expected.append("EDATA");
    QCOMPARE(proxy.fromClient, expected);
    QCOMPARE(proxy.fromClient.at(4).size(), 45);

    QCOMPARE(stored.size(), 1);
    QCOMPARE(storedFiles(m_folder->path()), QByteArrayList{packageHeaderLine() + m_lines.join()});
    QVERIFY(QFileInfo(stored.at(0).at(0).toString()).fileName().startsWith("D-KXYZ_"));

    const QByteArray port = QByteArray::number(proxy.port());
    QByteArrayList log{"connecting to port: " + port, "connecting to IP: 127.0.0.1", "Requesting connection",
                       "Connection established", "Sending : Helau",
                       "From Server: Login OK", "Writing BRISVANE ",
                       "From Server: BOTID OK", "Writing CPILOTID ",
                       "From Server: CPILOT OK", "Writing CONTESTSIG ",
                       "From Server: CONTESTSIG OK", "Writing DATA pckg.0"};
    for (int i = 0; i < m_lines.size() + 1; ++i)
        log.append("From Server: CDATA OK");
    log += QByteArrayList{QByteArray("From Server: ") + hq::kFarewell,
                          "Sent Data successfully. Best whishes from the server!",
                          "Good bye, thank you, see you at the next contest!"};
    QCOMPARE(m_log, log);
    QVERIFY(!m_globals.connected);
}

void TestUpload::rewordedReplies_data()
{
    using Mangle = std::function<QByteArrayList(const QByteArray &, int)>;
    QTest::addColumn<Mangle>("mangle");
    QTest::addColumn<int>("failureLines");
    QTest::newRow("lower case") << Mangle([](const QByteArray &r, int) { return QByteArrayList{r.toLower()}; }) << 0;
    QTest::newRow("wrapped in other words")
        << Mangle([](const QByteArray &r, int) { return QByteArrayList{"HQ: yes, " + r + " - next please"}; }) << 0;
    // Each reply in two reads: the first piece is logged as a failure, the second completes it.
    QTest::newRow("every reply split in two")
        << Mangle([](const QByteArray &r, int) { return QByteArrayList{r.left(3), r.mid(3)}; }) << 2 * 10;
}

void TestUpload::rewordedReplies()
{
    QFETCH(std::function<QByteArrayList(const QByteArray &, int)>, mangle);
    QFETCH(int, failureLines);
    ReplyProxy proxy(m_server->port());
    proxy.mangle = mangle;
    QCOMPARE(upload(proxy.port()), BatchUploadResult::Sent);
    QCOMPARE(proxy.fromClient.size(), 5 + m_lines.size() + 1);
    QCOMPARE(proxy.fromClient.last(), QByteArray("EDATA"));
    QCOMPARE(storedFiles(m_folder->path()), QByteArrayList{packageHeaderLine() + m_lines.join()});
    const auto failures = std::count_if(m_log.cbegin(), m_log.cend(), [](const QByteArray &l) {
        return l.startsWith("CONNECTION FAILED! in: ") || l.startsWith("The error is: ");
    });
    QCOMPARE(int(failures), failureLines);
}

void TestUpload::noTransmittedRow()
{
    for (int r = 1; r <= m_globals.flight.rowCount(); ++r)
        m_globals.flight.setDropped(r, true);
    ReplyProxy proxy(m_server->port());
    QCOMPARE(upload(proxy.port()), BatchUploadResult::Sent);
    QCOMPARE(proxy.fromClient.mid(4), (QByteArrayList{"CDATA=" + packageHeaderLine(), "EDATA"}));
    QCOMPARE(storedFiles(m_folder->path()), QByteArrayList{packageHeaderLine()});
}

void TestUpload::errorReplyStopsTheDialogue()
{
    ReplyProxy proxy(m_server->port());
    proxy.mangle = [](const QByteArray &r, int n) { return QByteArrayList{n == 5 ? QByteArray("ERR") : r}; };
    QCOMPARE(upload(proxy.port(), 500), BatchUploadResult::Unrecognised);
    // Nothing was written after the refused step: the server waits.
    QCOMPARE(proxy.fromClient.size(), 6);
    QCOMPARE(m_log.mid(m_log.size() - 3),
             (QByteArrayList{"From Server: ERR", "CONNECTION FAILED! in: ERR", "The error is: 0 in: ERR"}));
    QVERIFY(m_globals.connected);
    QVERIFY(storedFiles(m_folder->path()).isEmpty());
}

void TestUpload::serverClosesMidUpload()
{
    ReplyProxy proxy(m_server->port());
    proxy.closeBeforeReply = 6;
    QCOMPARE(upload(proxy.port()), BatchUploadResult::Dropped);
    // The server got part of the flight and keeps none of it.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 5000);
    QVERIFY(storedFiles(m_folder->path()).isEmpty());
}

void TestUpload::refusedConnection()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QCOMPARE(upload(port), BatchUploadResult::Refused);
    QCOMPARE(m_log.last(), QByteArray("Requesting connection"));
    QVERIFY(!m_globals.connected);
}

void TestUpload::silentServerTimesOut()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QCOMPARE(upload(silent.serverPort(), 300), BatchUploadResult::TimedOut);
    QCOMPARE(m_log.last(), QByteArray("Sending : Helau"));
}

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
