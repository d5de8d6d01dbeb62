// The contest data server with raw pilot connections on loopback.
#include "hqserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace velmora::hq;

namespace {

// The server runs in this thread, so every wait here spins the event loop (QSignalSpy::wait,
// QTRY_*), never a blocking socket call.

// Writes one message and returns the reply.
QByteArray exchange(QTcpSocket &socket, const QByteArray &message)
{
    QSignalSpy replied(&socket, &QTcpSocket::readyRead);
    socket.write(message);
    if (!replied.wait(5000))
        return "<no reply>";
    return socket.readAll();
}

std::unique_ptr<QTcpSocket> pilot(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    QSignalSpy connected(socket.get(), &QTcpSocket::connected);
    socket->connectToHost(QHostAddress::LocalHost, port);
    connected.wait(5000);
    return socket;
}

void login(QTcpSocket &s, const QByteArray &id)
{
    QCOMPARE(exchange(s, "Helau"), QByteArray("Login OK"));
    QCOMPARE(exchange(s, "BRISVANEID = 1.0r008"), QByteArray("BOTID OK"));
    QCOMPARE(exchange(s, "CPILOTID =" + id), QByteArray("CPILOT OK"));
    QCOMPARE(exchange(s, "CONTESTSIG =sig"), QByteArray("CONTESTSIG OK"));
}

// Everything the server writes until it closes the connection.
QByteArray waitForClose(QTcpSocket &s)
{
    QByteArray rest;
    QObject::connect(&s, &QTcpSocket::readyRead, &s, [&] { rest += s.readAll(); });
    QDeadlineTimer deadline(5000);
    while (s.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(20);
    return rest + s.readAll();
}

}  // namespace

class TestHqServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pilotsInterleaved();
    void pilotLeavesMidUpload();
    void idleConnectionClosed();
    void oversizedMessageClosed();
    void tooManyPilots();

private:
    void start(ServerOptions options = {});
    QStringList stored() const { return QDir(m_folder->path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<HqServer> m_server;
};

void TestHqServer::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
}

void TestHqServer::cleanup()
{
    m_server.reset();
    m_folder.reset();
}

void TestHqServer::start(ServerOptions options)
{
    options.folder = m_folder->path();
    m_server = std::make_unique<HqServer>(options);
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

void TestHqServer::pilotsInterleaved()
{
    start();
    auto a = pilot(m_server->port());
    auto b = pilot(m_server->port());
    login(*a, "A");
    login(*b, "B");
    QCOMPARE(exchange(*a, "CDATA=HA\r"), QByteArray("CDATA OK"));
    QCOMPARE(exchange(*b, "CDATA=HB\r"), QByteArray("CDATA OK"));
    QCOMPARE(exchange(*b, "CDATA=1\tb\r"), QByteArray("CDATA OK"));
    QCOMPARE(exchange(*a, "CDATA=1\ta\r"), QByteArray("CDATA OK"));
    QCOMPARE(exchange(*a, "EDATA"), QByteArray(kFarewell));
    QCOMPARE(exchange(*b, "EDATA"), QByteArray(kFarewell));

    const QStringList files = stored();
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).startsWith("A_") && files.at(1).startsWith("B_"));
    QFile fa(m_folder->filePath(files.at(0))), fb(m_folder->filePath(files.at(1)));
    QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    QCOMPARE(fa.readAll(), QByteArray("HA\r1\ta\r"));
    QCOMPARE(fb.readAll(), QByteArray("HB\r1\tb\r"));
}

void TestHqServer::pilotLeavesMidUpload()
{
    start();
    {
        auto a = pilot(m_server->port());
        login(*a, "A");
        QCOMPARE(exchange(*a, "CDATA=H\r"), QByteArray("CDATA OK"));
        a->write("CDATA=1\t");  // half a line, then gone
        a->flush();
        QTest::qWait(50);
        a->abort();
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 5000);
    QVERIFY(stored().isEmpty());
    // The server goes on serving.
    auto b = pilot(m_server->port());
    QCOMPARE(exchange(*b, "Helau"), QByteArray("Login OK"));
}

void TestHqServer::idleConnectionClosed()
{
    ServerOptions options;
    options.idleMs = 200;
    start(options);
    auto a = pilot(m_server->port());
    QCOMPARE(exchange(*a, "Helau"), QByteArray("Login OK"));
    QCOMPARE(waitForClose(*a), QByteArray("ERR idle time-out"));
    QCOMPARE(a->state(), QAbstractSocket::UnconnectedState);
}

void TestHqServer::oversizedMessageClosed()
{
    ServerOptions options;
    options.maxMessage = 64;
    start(options);
    auto a = pilot(m_server->port());
    login(*a, "A");
    a->write("CDATA=" + QByteArray(100, '7'));
    QCOMPARE(waitForClose(*a), QByteArray("ERR message too long"));
    QCOMPARE(a->state(), QAbstractSocket::UnconnectedState);
}

void TestHqServer::tooManyPilots()
{
    ServerOptions options;
    options.maxClients = 1;
    start(options);
    auto a = pilot(m_server->port());
    QCOMPARE(exchange(*a, "Helau"), QByteArray("Login OK"));
    auto b = pilot(m_server->port());
    QCOMPARE(waitForClose(*b), QByteArray("ERR server busy"));
    QCOMPARE(exchange(*a, "BRISVANEID = 1.0r008"), QByteArray("BOTID OK"));
}

QTEST_GUILESS_MAIN(TestHqServer)
#include "tst_hqserver.moc"
