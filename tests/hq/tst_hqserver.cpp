// The contest data server with raw pilot connections on loopback.
#include "hqserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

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
    QCOMPARE(exchange(s, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QCOMPARE(exchange(s, "CPILOTID =" + id), QByteArray("CPILOT OK"));
    QCOMPARE(exchange(s, "CONTESTSIG =sig"), QByteArray("CONTESTSIG OK"));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes the pieces with a pause after each, and returns every reply that came meanwhile.
QByteArray writeWithPauses(QTcpSocket &s, const QByteArrayList &pieces, int pauseMs)
{
    QByteArray replies;
    const auto c = QObject::connect(&s, &QTcpSocket::readyRead, &s, [&] { replies += s.readAll(); });
    for (const QByteArray &piece : pieces) {
        if (s.state() != QAbstractSocket::ConnectedState)
            break;
        s.write(piece);
        s.flush();
        QTest::qWait(pauseMs);
    }
    QObject::disconnect(c);
    return replies + s.readAll();
}

qint64 cpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000;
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
    void sidecarTellsPilotsApart();
    void pausesInsideMessages();
    void pilotLeavesMidUpload();
    void idleConnectionClosed();
    void deadlines_data();
    void deadlines();
    void pilotWhoDoesNotRead();
    void pilotWhoNeverReadsIsCutOff();
    void oversizedMessageClosed();
    void tooManyPilots();
    void outOfDescriptorsAcceptsAgain();

private:
    void start(ServerOptions options = {});
    QStringList stored(const QString &pattern = QStringLiteral("*.tab")) const
    {
        return QDir(m_folder->path()).entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList everything() const
    {
        return QDir(m_folder->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    std::unique_ptr<QTemporaryDir> m_folder;
    std::unique_ptr<HqServer> m_server;
    QList<FailedAttempt> m_failed;  // what the server told the office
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
    m_failed.clear();
    // Told on the store thread; kept on this one.
    m_server->failed = [this](const FailedAttempt &a) { QMetaObject::invokeMethod(this, [this, a] { m_failed.append(a); }); };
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
    QCOMPARE(readFile(m_folder->filePath(files.at(0))), QByteArray("HA\r1\ta\r"));
    QCOMPARE(readFile(m_folder->filePath(files.at(1))), QByteArray("HB\r1\tb\r"));
    QCOMPARE(everything().size(), 4);  // each table with its sidecar, nothing else
}

void TestHqServer::sidecarTellsPilotsApart()
{
    start();
    // Three pilot IDs that give the same file name part.
    const QByteArrayList ids{"A B", "A_B", "A/B"};
    QList<quint16> ports;
    for (const QByteArray &id : ids) {
        auto s = pilot(m_server->port());
        ports.append(s->localPort());
        QCOMPARE(exchange(*s, "Helau"), QByteArray("Login OK"));
        QCOMPARE(exchange(*s, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
        QCOMPARE(exchange(*s, "CPILOTID =" + id), QByteArray("CPILOT OK"));
        QCOMPARE(exchange(*s, "CONTESTSIG =sig of " + id), QByteArray("CONTESTSIG OK"));
        QCOMPARE(exchange(*s, "CDATA=H\r"), QByteArray("CDATA OK"));
        QCOMPARE(exchange(*s, "CDATA=1\t" + id + "\r"), QByteArray("CDATA OK"));
        QCOMPARE(exchange(*s, "EDATA"), QByteArray(kFarewell));
    }
    const QStringList tables = stored();
    QCOMPARE(tables.size(), 3);
    QCOMPARE(stored(QStringLiteral("*.meta")).size(), 3);
    const QRegularExpression received(QStringLiteral("^received=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"));
    for (const QString &table : tables) {
        QVERIFY(table.startsWith("A_B_"));
        const QByteArray content = readFile(m_folder->filePath(table));
        const qsizetype i = ids.indexOf(content.mid(4, 3));
        QVERIFY2(i >= 0, content.constData());
        QString meta = table;
        meta.replace(QStringLiteral(".tab"), QStringLiteral(".meta"));
        const QByteArrayList lines = readFile(m_folder->filePath(meta)).split('\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.at(0), "pilot=" + ids.at(i));
        QCOMPARE(lines.at(1), "signature=sig of " + ids.at(i));
        QVERIFY2(received.match(QString::fromLatin1(lines.at(2))).hasMatch(), lines.at(2).constData());
        QCOMPARE(lines.at(3), QByteArray("peer=127.0.0.1"));
        QCOMPARE(lines.at(4), "peer-port=" + QByteArray::number(ports.at(i)));
        QCOMPARE(lines.at(5), QByteArray("data-lines=1"));
        QCOMPARE(lines.at(6), QByteArray());
    }
}

void TestHqServer::pausesInsideMessages()
{
    // A slow link: every message cut in two with a pause far longer than a round trip.
    start();
    auto a = pilot(m_server->port());
    QCOMPARE(exchange(*a, "Helau"), QByteArray("Login OK"));
    QCOMPARE(exchange(*a, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QCOMPARE(writeWithPauses(*a, {"CPILOTID =D-", "KXYZ"}, 300), QByteArray("CPILOT OK"));
    QCOMPARE(writeWithPauses(*a, {"CONTESTSIG =s", "ig"}, 300), QByteArray("CONTESTSIG OK"));
    QCOMPARE(writeWithPauses(*a, {"CDATA=H\tX", "\r"}, 300), QByteArray("CDATA OK"));
    QCOMPARE(writeWithPauses(*a, {"CDATA=1\t", "2\r"}, 300), QByteArray("CDATA OK"));
    QCOMPARE(writeWithPauses(*a, {"ED"}, 300), QByteArray());
    QCOMPARE(exchange(*a, "ATA"), QByteArray(kFarewell));  // once the upload is stored

    const QStringList tables = stored();
    QCOMPARE(tables, QStringList{tables.value(0)});
    QVERIFY(tables.value(0).startsWith("D-KXYZ_"));
    QCOMPARE(readFile(m_folder->filePath(tables.value(0))), QByteArray("H\tX\r1\t2\r"));
    const QByteArray meta = readFile(m_folder->filePath(stored(QStringLiteral("*.meta")).value(0)));
    QVERIFY2(meta.startsWith("pilot=D-KXYZ\nsignature=sig\n"), meta.constData());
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
    QTRY_COMPARE_WITH_TIMEOUT(m_failed.size(), 1, 5000);
    QCOMPARE(m_failed[0].pilotId, QByteArray("A"));
    QVERIFY(m_failed[0].peer.startsWith(QStringLiteral("127.0.0.1:")));
    QVERIFY2(m_failed[0].reason.startsWith(QStringLiteral("cut off mid-upload")), qPrintable(m_failed[0].reason));
    QVERIFY(m_failed[0].at.secsTo(QDateTime::currentDateTimeUtc()) < 10);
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
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_failed.size(), 1, 5000);
    QTest::qWait(50);
    QCOMPARE(m_failed.size(), 1);  // once, not again when the connection goes
    QCOMPARE(m_failed[0].reason, QStringLiteral("idle time-out"));
    QVERIFY(m_failed[0].pilotId.isEmpty());  // no pilot ID had come
}

void TestHqServer::deadlines_data()
{
    QTest::addColumn<int>("idleMs");
    QTest::addColumn<int>("messageMs");
    QTest::addColumn<int>("uploadMs");
    QTest::addColumn<QByteArrayList>("pieces");  // after the login, one every 100 ms
    QTest::addColumn<QByteArray>("lastWords");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<int>("tables");

    QByteArrayList trickle{"CDATA=H\r"};
    for (char c : QByteArray("CDATA=1\t2\t3\t4\t5\t6\t7\t8\t9\t10"))
        trickle.append(QByteArray(1, c));
    QTest::newRow("a message trickled byte by byte") << 60000 << 500 << 60000 << trickle
                                                     << QByteArray("ERR message time-out") << true << 0;

    QByteArrayList slow{"CDATA=H\r"};
    for (int i = 1; i <= 20; ++i)
        slow.append("CDATA=" + QByteArray::number(i) + "\r");
    slow.append("EDATA");
    QTest::newRow("whole messages, too slowly for the upload")
        << 60000 << 500 << 1200 << slow << QByteArray("ERR upload time-out") << true << 0;
    // Each gap is shorter than the idle time, the whole upload far longer.
    QTest::newRow("steady pilot within the idle time")
        << 300 << 300 << 60000 << slow << QByteArray(kFarewell) << false << 1;
}

void TestHqServer::deadlines()
{
    QFETCH(int, idleMs);
    QFETCH(int, messageMs);
    QFETCH(int, uploadMs);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, lastWords);
    QFETCH(bool, closed);
    QFETCH(int, tables);

    ServerOptions options;
    options.idleMs = idleMs;
    options.messageMs = messageMs;
    options.uploadMs = uploadMs;
    start(options);
    auto a = pilot(m_server->port());
    login(*a, "P");
    QByteArray replies = writeWithPauses(*a, pieces, 100);
    // The answer to "EDATA" comes once the store thread has synced the upload.
    QTRY_VERIFY_WITH_TIMEOUT((replies += a->readAll()).endsWith(lastWords), 5000);
    if (closed) {
        QTRY_COMPARE_WITH_TIMEOUT(a->state(), QAbstractSocket::UnconnectedState, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 5000);
    } else {
        QCOMPARE(a->state(), QAbstractSocket::ConnectedState);
    }
    QCOMPARE(stored().size(), tables);
}

void TestHqServer::pilotWhoDoesNotRead()
{
    start();
    auto a = pilot(m_server->port());
    a->setReadBufferSize(4096);  // this end stops taking bytes off the line when it does not read
    // Each greeting is answered with 8 bytes: 20 MB of greetings would queue 32 MB of replies.
    const qsizetype greetings = 4 * 1024 * 1024;
    a->write(QByteArray("Helau").repeated(greetings));
    QTest::qWait(1500);
    // The server stopped reading once its replies backed up: most greetings are still unsent.
    QVERIFY2(a->bytesToWrite() > 10 * 1024 * 1024, QByteArray::number(a->bytesToWrite()).constData());
    QCOMPARE(m_server->clientCount(), 1);

    // Reading again, the pilot gets every reply.
    qsizetype got = 0;
    connect(a.get(), &QTcpSocket::readyRead, a.get(), [&] { got += a->readAll().size(); });
    a->setReadBufferSize(0);
    got += a->readAll().size();
    QTRY_COMPARE_WITH_TIMEOUT(got, greetings * 8, 60000);
}

void TestHqServer::pilotWhoNeverReadsIsCutOff()
{
    ServerOptions options;
    options.idleMs = 500;
    start(options);
    auto a = pilot(m_server->port());
    a->setReadBufferSize(4096);
    a->write(QByteArray("Helau").repeated(4 * 1024 * 1024));
    // The idle close does not wait for replies the pilot never takes: the slot is free.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 5000);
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
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(m_failed.size(), 1, 5000);
    QCOMPARE(m_failed[0].reason, QStringLiteral("ERR message too long"));
    QCOMPARE(m_failed[0].pilotId, QByteArray("A"));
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
    QCOMPARE(exchange(*a, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QTRY_COMPARE_WITH_TIMEOUT(m_failed.size(), 1, 5000);
    QCOMPARE(m_failed[0].reason, QStringLiteral("refused: too many pilots connected"));
}

void TestHqServer::outOfDescriptorsAcceptsAgain()
{
#ifdef __SANITIZE_ADDRESS__
    // UBSan needs a descriptor of its own to check a virtual call, and none is left at the limit.
    QSKIP("the sanitizers need descriptors of their own");
#endif
    start();
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &saved); });
    // Three descriptors more than the lowest free one: a pilot's two ends, then the next pilot's
    // own end, whose other end the server cannot take.
    const int lowest = ::dup(0);
    ::close(lowest);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(lowest) + 3;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<std::unique_ptr<QTcpSocket>> served;
    std::unique_ptr<QTcpSocket> waiting;
    qint64 spent = 0;  // CPU time of this process while the last pilot waited
    for (int i = 0; i < 8 && !waiting; ++i) {
        auto s = pilot(m_server->port());
        if (s->state() != QAbstractSocket::ConnectedState)
            break;  // this end ran out first
        QSignalSpy replied(s.get(), &QTcpSocket::readyRead);
        s->write("Helau");
        const qint64 before = cpuMs();
        const bool answered = replied.wait(500);
        spent = cpuMs() - before;
        if (answered)
            served.push_back(std::move(s));
        else
            waiting = std::move(s);
    }
    if (!waiting)
        QSKIP("the limit did not stop the server here");
    QVERIFY(!served.empty());
    // Meanwhile the server waited instead of trying again and again (the whole half second).
    QVERIFY2(spent < 250, QByteArray::number(spent).constData());
    // One pilot leaves: the server takes the waiting one, without being told.
    QSignalSpy replied(waiting.get(), &QTcpSocket::readyRead);
    served.front()->abort();
    QVERIFY(replied.wait(5000));
    QCOMPARE(waiting->readAll(), QByteArray("Login OK"));
}

QTEST_GUILESS_MAIN(TestHqServer)
#include "tst_hqserver.moc"
