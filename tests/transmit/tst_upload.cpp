// The upload client against the contest data server on loopback, through a proxy that rewords
// the server's replies.
#include "batchupload.h"
#include "flightfixture.h"
#include "hqserver.h"
#include "package.h"
#include "replyproxy.h"
#include "scriptedserver.h"
#include "uploadclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <numeric>

using namespace velmora;

namespace {

// Returns the content of each matching file in name order, so one comparison checks both the bytes
// and the number of files. A hidden file left next to the finished table shows up as an extra
// element and breaks the comparison.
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
    void plainServerGetsTodaysBytes_data();
    void plainServerGetsTodaysBytes();
    void rewordedReplies_data();
    void rewordedReplies();
    void noTransmittedRow();
    void errorReplyStopsTheDialogue();
    void serverClosesMidUpload();
    void refusedConnection();
    void silentServerTimesOut();
    void hostileServer_data();
    void hostileServer();
    void endConfirmedBeforeTheEnd_data();
    void endConfirmedBeforeTheEnd();
    void slowReaderIsNotCutOff();
    void endlessDialogue_data();
    void endlessDialogue();

private:
    // Runs one whole upload to the given port and collects its log in m_log. The timeout is in
    // milliseconds and applies to each step of the dialogue.
    BatchUploadResult upload(quint16 port, int timeoutMs = 10000);

    // Folder and server are created in init() and deleted in cleanup(), so they are valid only
    // while a test runs.
    QTemporaryDir *m_folder = nullptr;
    hq::HqServer *m_server = nullptr;
    Globals m_globals;
    // Filled by upload() alone; a test that drives UploadClient directly leaves it empty.
    QByteArrayList m_log;
    QByteArrayList m_lines;  // the data lines the flight gives, in order
};

void TestUpload::init()
{
    m_folder = new QTemporaryDir;
    hq::ServerOptions options;
    options.folder = m_folder->path();
    m_server = new hq::HqServer(options);
    // Port 0 lets the system pick a free port, so runs in parallel do not collide; the tests ask
    // the server for the number afterwards.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_globals = Globals();
    m_globals.flight = fixture::flight(fixture::simulatorNames(), 6, {2, 3});
    m_lines.clear();
    const PackageColumns columns = packageColumns(m_globals.flight);
    // Rows 2 and 3 of the six are the ones given to the fixture as left out, so four data lines
    // remain. Message counts further down build on these four.
    for (int r : {1, 4, 5, 6})
        m_lines.append(packageDataLine(m_globals.flight, columns, r));
    m_log.clear();
}

void TestUpload::cleanup()
{
    // The server goes first because it stores into the folder, and deleting the QTemporaryDir
    // removes the directory from disk.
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

    // velmora-hq takes the rows' times: each data line goes with the elapsed seconds of its
    // row ("_totl,_time" of rows 1, 4, 5, 6: 10.5, 40.5, 50.5, 60.5) in front.
    const QByteArrayList times{"0", "30", "40", "50"};
    QByteArrayList expected{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =D-KXYZ", "CONTESTSIG =s1g",
                            "CDATA=" + packageHeaderLine()};
    for (int i = 0; i < m_lines.size(); ++i)
        expected.append("TDATA=" + times[i] + '\t' + m_lines[i]);
    expected.append("EDATA");
    QCOMPARE(proxy.fromClient, expected);
    QCOMPARE(proxy.fromClient.at(4).size(), 45);

    // The table as ever; the times in a file of their own beside it.
    QCOMPARE(stored.size(), 1);
    QCOMPARE(storedFiles(m_folder->path()), QByteArrayList{packageHeaderLine() + m_lines.join()});
    const QString table = stored.at(0).at(0).toString();
    QVERIFY(QFileInfo(table).fileName().startsWith("D-KXYZ_"));
    QFile timesFile(table.chopped(4) + ".times");
    QVERIFY(timesFile.open(QIODevice::ReadOnly));
    QCOMPARE(timesFile.readAll(), times.join('\n') + '\n');

    const QByteArray port = QByteArray::number(proxy.port());
    QByteArrayList log{"connecting to port: " + port, "connecting to IP: 127.0.0.1", "Requesting connection",
                       "Connection established", "Sending : Helau",
                       "From Server: Login OK", "Writing BRISVANE ",
                       "From Server: +TIMES BOTID OK", "Writing CPILOTID ",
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

void TestUpload::plainServerGetsTodaysBytes_data()
{
    QTest::addColumn<QByteArrayList>("channels");
    QTest::addColumn<QString>("recording");  // every byte the client sent, recorded from the client of before
    QTest::newRow("zulu time") << QByteArrayList{"_totl,_time", "_zulu,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl"}
                               << QStringLiteral("plain-server-zulu.bin");
    QTest::newRow("elapsed time") << QByteArrayList{"_totl,_time", "__lat,__deg", "__lon,__deg"}
                                  << QStringLiteral("plain-server-elapsed.bin");
    QTest::newRow("no time") << QByteArrayList{"__lat,__deg", "__lon,__deg", "__alt,ftmsl"}
                             << QStringLiteral("plain-server-untimed.bin");
}

void TestUpload::plainServerGetsTodaysBytes()
{
    // A server that knows only the plain dialogue answers with its bare words, offers nothing
    // more, and so must get exactly what it always got.
    QFETCH(QByteArrayList, channels);
    QFETCH(QString, recording);
    m_globals.flight = fixture::timedFlight(channels);
    ScriptedServer server;
    server.answer = [](QTcpSocket *s, const QByteArray &message) {
        if (answerPlainLogin(s, message))
            return;
        if (message.startsWith("CDATA=") && message.endsWith('\r'))
            s->write("CDATA OK");
        else if (message == "EDATA")
            s->write("EDATA OK - bye");
    };
    QCOMPARE(upload(server.port()), BatchUploadResult::Sent);
    const QByteArray expected = fixture::recorded(recording);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(server.received, expected);
}

void TestUpload::rewordedReplies_data()
{
    using Mangle = std::function<QByteArrayList(const QByteArray &, int)>;
    QTest::addColumn<Mangle>("mangle");
    QTest::addColumn<int>("failureLines");
    // A mangle function gets a reply and its index and returns the pieces to pass on. This row
    // requires that letter case does not matter to the client.
    QTest::newRow("lower case") << Mangle([](const QByteArray &r, int) { return QByteArrayList{r.toLower()}; }) << 0;
    QTest::newRow("wrapped in other words")
        << Mangle([](const QByteArray &r, int) { return QByteArrayList{"HQ: yes, " + r + " - next please"}; }) << 0;
    // Each reply in two reads: the first piece is logged as a failure, the second completes it.
    QTest::newRow("every reply split in two")
        << Mangle([](const QByteArray &r, int) { return QByteArrayList{r.left(3), r.mid(3)}; }) << 2 * 10;
}

// However the replies are worded, the server must still receive the ten messages, each sent once,
// and store the same table.
void TestUpload::rewordedReplies()
{
    // The type is spelled out because the alias exists only inside the _data function; QFETCH
    // needs the same type that the column was declared with.
    QFETCH(std::function<QByteArrayList(const QByteArray &, int)>, mangle);
    QFETCH(int, failureLines);
    ReplyProxy proxy(m_server->port());
    proxy.mangle = mangle;
    QCOMPARE(upload(proxy.port()), BatchUploadResult::Sent);
    QCOMPARE(proxy.fromClient.size(), 5 + m_lines.size() + 1);
    QCOMPARE(proxy.fromClient.last(), QByteArray("EDATA"));
    QCOMPARE(storedFiles(m_folder->path()), QByteArrayList{packageHeaderLine() + m_lines.join()});
    // Each piece that is not understood gives two log lines, one with each prefix. With ten split
    // replies, "Login OK" arriving as "Log" and "in OK" for instance, that makes 2 * 10 = 20.
    const auto failures = std::count_if(m_log.cbegin(), m_log.cend(), [](const QByteArray &l) {
        return l.startsWith("CONNECTION FAILED! in: ") || l.startsWith("The error is: ");
    });
    QCOMPARE(int(failures), failureLines);
}

void TestUpload::noTransmittedRow()
{
    // With every row dropped the upload still succeeds: the header goes out, the end mark follows
    // directly, and the server stores a table of just the header.
    for (int r = 1; r <= m_globals.flight.rowCount(); ++r)
        m_globals.flight.setDropped(r, true);
    ReplyProxy proxy(m_server->port());
    QCOMPARE(upload(proxy.port()), BatchUploadResult::Sent);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    QCOMPARE(proxy.fromClient.mid(4), (QByteArrayList{"CDATA=" + packageHeaderLine(), "EDATA"}));
    QCOMPARE(storedFiles(m_folder->path()), QByteArrayList{packageHeaderLine()});
}

void TestUpload::errorReplyStopsTheDialogue()
{
    ReplyProxy proxy(m_server->port());
    // Replies count from 0: 0 to 3 answer the opening messages, 4 the header and 5 the first data
    // line. Six messages have gone out by then, and the short 500 ms deadline keeps the wait
    // brief.
    proxy.mangle = [](const QByteArray &r, int n) { return QByteArrayList{n == 5 ? QByteArray("ERR") : r}; };
    QCOMPARE(upload(proxy.port(), 500), BatchUploadResult::Unrecognised);
    // Nothing was written after the refused step: the server waits.
    QCOMPARE(proxy.fromClient.size(), 6);
    // Until the step's deadline, when the connection is closed.
    QCOMPARE(m_log.mid(m_log.size() - 4),
             (QByteArrayList{"From Server: ERR", "CONNECTION FAILED! in: ERR", "The error is: 0 (no error) in: ERR",
                             "No reply that could be understood came within 0.5 seconds; the connection is closed."}));
    QVERIFY(!m_globals.connected);
    QVERIFY(storedFiles(m_folder->path()).isEmpty());
}

// The server notices the lost connection only through the event loop, hence the wait for its
// client count to reach 0 before looking at the folder.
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
    // Listening and closing again yields a port number that was free a moment ago and where nobody
    // listens now, so the connection is refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QCOMPARE(upload(port), BatchUploadResult::Refused);
    QCOMPARE(m_log.last(), QByteArray("Requesting connection"));
    QVERIFY(!m_globals.connected);
}

void TestUpload::silentServerTimesOut()
{
    // The connection succeeds, since the socket is listening, but nothing ever answers the
    // greeting. The first step therefore runs into its deadline.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QCOMPARE(upload(silent.serverPort(), 300), BatchUploadResult::TimedOut);
    QCOMPARE(m_log.mid(m_log.size() - 2),
             (QByteArrayList{"Sending : Helau", "No reply from the server within 0.3 seconds; the connection is closed."}));
}

void TestUpload::hostileServer_data()
{
    QTest::addColumn<QByteArray>("chunk");  // streamed at the client once "Helau" arrives
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<BatchUploadResult>("result");
    // The first two rows flood the client and must end on the length limit. The last two trickle
    // so little that the limit is not reached, so the deadline has to end them.
    QTest::newRow("endless line") << QByteArray(64 * 1024, 'x') << 1 << BatchUploadResult::ReplyTooLong;
    QTest::newRow("endless continuation lines") << QByteArray("220-still here\r\n").repeated(500) << 1
                                                << BatchUploadResult::ReplyTooLong;
    QTest::newRow("a byte every 50 ms") << QByteArray("L") << 50 << BatchUploadResult::Unrecognised;
    QTest::newRow("a line every 50 ms") << QByteArray("220-\r\n") << 50 << BatchUploadResult::Unrecognised;
}

void TestUpload::hostileServer()
{
    QFETCH(QByteArray, chunk);
    QFETCH(int, intervalMs);
    QFETCH(BatchUploadResult, result);
    ScriptedServer server;
    server.answer = [&](QTcpSocket *, const QByteArray &) {
        if (server.received == "Helau")
            server.stream(chunk, intervalMs, 8000);  // then the server gives up: the test stays bounded
    };
    // Incoming bytes must not restart this deadline. At 50 ms per chunk only about 12 chunks fit
    // into 600 ms, while the stream goes on for 8000 ms; a client that kept waiting would exceed
    // the 2600 ms allowed below.
    constexpr int timeoutMs = 600;
    QElapsedTimer took;
    took.start();
    QCOMPARE(upload(server.port(), timeoutMs), result);
    // Within the step's deadline, however the server keeps the line busy.
    QVERIFY2(took.elapsed() < timeoutMs + 2000, QByteArray::number(took.elapsed()));
    QVERIFY(!m_globals.connected);
    QTRY_VERIFY_WITH_TIMEOUT(!server.socket || server.socket->state() != QAbstractSocket::ConnectedState, 5000);

    // The log quotes a bounded part of the reply, and says why the upload stopped.
    const qsizetype logged = std::accumulate(m_log.cbegin(), m_log.cend(), qsizetype(0),
                                             [](qsizetype n, const QByteArray &l) { return n + l.size(); });
    // The sum covers the whole log, so quoting an endless reply in full, or logging every chunk of
    // it, would fail here.
    QVERIFY2(logged < 8 * kMaxLoggedReply, QByteArray::number(logged));
    QVERIFY(m_log.last().endsWith("the connection is closed."));
}

void TestUpload::endConfirmedBeforeTheEnd_data()
{
    QTest::addColumn<int>("reply");  // which of the server's replies becomes "EDATA OK"
    QTest::newRow("to the greeting") << 0;
    QTest::newRow("to the signature") << 3;
    // Reply 4 answers the header and 5 the first data line, so 6 answers the second of four. Part
    // of the flight is still unsent when the false confirmation arrives.
    QTest::newRow("to a data line") << 6;
}

void TestUpload::endConfirmedBeforeTheEnd()
{
    QFETCH(int, reply);
    ReplyProxy proxy(m_server->port());
    proxy.mangle = [reply](const QByteArray &r, int n) {
        return QByteArrayList{n == reply ? QByteArray("EDATA OK - thank you") : r};
    };
    // The words that end a complete upload must not count as success at an earlier step. The
    // client treats them like any reply it cannot understand and waits out the deadline.
    QCOMPARE(upload(proxy.port(), 500), BatchUploadResult::Unrecognised);
    QCOMPARE(proxy.fromClient.size(), reply + 1);  // nothing followed the false confirmation
    QVERIFY(!m_log.contains("Sent Data successfully. Best whishes from the server!"));
    QVERIFY(m_log.contains("CONNECTION FAILED! in: EDATA OK - thank you"));
    QVERIFY(storedFiles(m_folder->path()).isEmpty());
}

using Script = std::function<QByteArray(const QByteArray &message)>;

void TestUpload::endlessDialogue_data()
{
    QTest::addColumn<Script>("script");  // the server's reply to each message of the client
    QTest::addColumn<int>("messages");   // what the client sent before it gave up
    QTest::addColumn<QByteArray>("why");
    const QByteArray back = "sent the dialogue back to a step it had passed 4 times";
    QTest::newRow("\"Login OK\" to everything")
        << Script([](const QByteArray &) { return QByteArray("Login OK"); }) << 1 + 4 << back;
    // The header, four rows, "EDATA", and "EDATA" three times more.
    QTest::newRow("\"CDATA OK\" to everything")
        << Script([](const QByteArray &) { return QByteArray("CDATA OK"); }) << 1 + 1 + 4 + 4 << back;
    const auto reply = [](const QByteArray &m) {
        return QByteArray(m == "Helau" ? "Login OK"
                          : m.startsWith("BRISVANEID") ? "BOTID OK"
                          : m.startsWith("CPILOTID")   ? "CPILOT OK"
                          : m.startsWith("CONTESTSIG") ? "CONTESTSIG OK"
                                                       : "CDATA OK");
    };
    QTest::newRow("back to the signature after every data line")
        << Script([reply](const QByteArray &m) {
               return m.startsWith("CDATA=") && !m.startsWith("CDATA=N") ? QByteArray("CPILOT OK") : reply(m);
           })
        << 4 + 2 + 3 * 3 << back;
    // Each time the whole flight again: 27 replies where 4 rows need 10.
    QTest::newRow("back to the signature after the last data line")
        << Script([reply](const QByteArray &m) { return m.startsWith("CDATA=6\t") ? QByteArray("CPILOT OK") : reply(m); })
        << 3 + 4 * 6 << QByteArray("more replies than the upload needs (26)");
}

void TestUpload::endlessDialogue()
{
    // A server that never lets the dialogue end is left with a message, long before the
    // step's deadline, after a bounded number of messages.
    QFETCH(Script, script);
    QFETCH(int, messages);
    QFETCH(QByteArray, why);
    ScriptedServer server;
    QByteArrayList sent;
    server.answer = [&](QTcpSocket *s, const QByteArray &bytes) {
        sent.append(bytes);
        if (sent.size() > 1000)
            s->abort();  // a client that would go on for ever: the test stays bounded
        else
            s->write(script(bytes));
    };
    constexpr int timeoutMs = 3000;
    QElapsedTimer took;
    took.start();
    QCOMPARE(upload(server.port(), timeoutMs), BatchUploadResult::Endless);
    QVERIFY2(took.elapsed() < timeoutMs, QByteArray::number(took.elapsed()));
    QCOMPARE(sent.size(), messages);
    QVERIFY2(m_log.last().contains(why), m_log.last().constData());
    QVERIFY(m_log.last().endsWith("the connection is closed."));
    QVERIFY(!m_globals.connected);
    QTRY_VERIFY_WITH_TIMEOUT(!server.socket || server.socket->state() != QAbstractSocket::ConnectedState, 5000);
}

void TestUpload::slowReaderIsNotCutOff()
{
    // A server that takes a long message slowly but steadily: while the message still goes
    // out, the step's deadline waits for it.
    ScriptedServer server;
    const QByteArray pilot(2 * 1024 * 1024, 'p');
    // The received bytes accumulate without separators: "Helau" is 5, "BRISVANEID = 1.0r008" is 20
    // and "CPILOTID =" is 10, so the message ends at 35 + 2097152 = 2097187 bytes.
    const qsizetype pilotMessageEnd = 5 + 20 + 10 + pilot.size();
    QElapsedTimer slowPart;
    server.onConnection = [](QTcpSocket *s) {
        // Small buffers on both sides keep the system from swallowing much of the message at once.
        // Otherwise the client could finish writing long before the server has read it.
        s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 16 * 1024);
    };
    server.answer = [&](QTcpSocket *s, const QByteArray &) {
        if (server.received == "Helau") {
            s->write("Login OK");
        } else if (server.received.endsWith(kClientId)) {
            s->write("BOTID OK");
            slowPart.start();
            // 2 MiB make 128 portions of 16 KiB; at 10 ms each that is about 1.3 seconds, well
            // beyond the 300 ms step deadline.
            server.readSlowly(16 * 1024, 10);
        } else if (server.received.size() == pilotMessageEnd) {
            server.answer = nullptr;
            s->write("CPILOT OK");
        }
    };
    m_globals.connected = false;
    UploadClient client(m_globals);
    client.setStepTimeout(300);
    client.setPilotId(pilot);
    client.setSignature("sig");
    QSignalSpy failed(&client, &UploadClient::dialogueFailed);
    // Connected before requestConnection() is called, so the signal cannot be missed. The send
    // buffer is reduced before send() starts the dialogue.
    connect(&client.socket(), &QTcpSocket::connected, this, [&] {
        client.socket().setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 16 * 1024);
        client.send();
    });
    client.requestConnection("127.0.0.1", QByteArray::number(server.port()));
    // A failure ends the wait as well, so a broken run stops at once instead of after 20 seconds;
    // the next check then tells the two outcomes apart.
    QTRY_VERIFY_WITH_TIMEOUT(server.received.endsWith("CONTESTSIG =sig") || !failed.isEmpty(), 20000);
    QCOMPARE(failed.size(), 0);
    // Guards the test itself: unless the slow part outlasts three deadlines (900 ms), reaching the
    // signature would prove nothing about the deadline waiting.
    QVERIFY2(slowPart.elapsed() > 3 * 300, "the message went out too fast to show anything");
}

QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
