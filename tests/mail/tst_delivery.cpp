// The SMTP client on a real socket: against Debian's aiosmtpd (comparing the raw bytes it
// received) and against a scripted server for greetings, drops, pieces and multi-line replies.
#include "mailservers.h"
#include "smtpclient.h"
#include "wrapper.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using velmora::SmtpClient;
using velmora::SmtpMessage;
using velmora::SmtpSession;

namespace {

struct Outcome {
    QByteArrayList statuses;
    QByteArrayList messages;
    bool finished = false;
};

// Runs the client until the dialogue is over: QUIT written, an error reply or a socket error.
Outcome run(SmtpClient &client, quint16 port)
{
    Outcome out;
    QObject::connect(&client, &SmtpClient::statusChanged, [&](const QByteArray &s, int) { out.statuses << s; });
    QObject::connect(&client, &SmtpClient::replyRejected, [&](const QByteArray &m) { out.messages << m; });
    QObject::connect(&client, &SmtpClient::socketFailed, [&](const QByteArray &m) { out.messages << m; });
    QObject::connect(&client, &SmtpClient::finished, [&] { out.finished = true; });
    client.connectToServer(QStringLiteral("127.0.0.1"), port);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 15000 && out.messages.isEmpty()
           && client.session().state() != SmtpSession::State::Close)
        QTest::qWait(10);
    QTest::qWait(100);  // let the last write leave
    return out;
}

// A report whose wrapped form has a line that starts with "." and one broken at a TAB.
QByteArray wrappedReport()
{
    const QByteArray report = ".hidden\tAlt\t\t\r" + QByteArray("1\t") + QByteArray(69, '2') + "\t3\t\r0.5\t7\t\r";
    return velmora::Wrapper::wrapText(report, 72);
}

}  // namespace

class TestDelivery : public QObject {
    Q_OBJECT
private slots:
    void realServerReceivesExactBytes();
    void realServerRejectsRecipient();
    void scriptedServer_data();
    void scriptedServer();
    void refusedConnection();
    void cancelSendsNothingMore();
    void quitLeavesBeforeTheClientGoes();
};

void TestDelivery::realServerReceivesExactBytes()
{
    START_AIOSMTPD(server);
    const QByteArray body = wrappedReport();
    QCOMPARE(body, QByteArray(".hidden\tAlt\t\t\r1\t" + QByteArray(69, '2') + "\r3\t\r0.5\t7\t\r\r"));
    SmtpClient client({"hq@contest.test, second@contest.test,third@contest.test", "pilot@club.test",
                       "Unknown Contest Data Package", body});
    const Outcome out = run(client, server.port());
    QVERIFY2(out.messages.isEmpty(), out.messages.join('|').constData());
    QCOMPARE(client.session().stateName(), QByteArray("close"));
    QTRY_VERIFY_WITH_TIMEOUT(server.transcript().endsWith("QUIT\r\n"), 5000);

    const QByteArray expected =
        "HELO pilot\r\n"
        "RSET\r\n"
        "MAIL FROM: <pilot@club.test>\r\n"
        "RCPT TO: <hq@contest.test>\r\n"
        "RCPT TO: < second@contest.test>\r\n"
        "RCPT TO: <third@contest.test>\r\n"
        "DATA\r\n"
        "From: pilot@club.test\r\n"
        "To: hq@contest.test, second@contest.test,third@contest.test\r\n"
        "Subject: Unknown Contest Data Package\r\n"
        "\r\n"
        "..hidden\tAlt\t\t\r\n"
        "1\t" + QByteArray(69, '2') + "\r\n"
        "3\t\r\n"
        "0.5\t7\t\r\n"
        "\r\n"
        "\r\n"
        ".\r\n"
        "QUIT\r\n";
    QCOMPARE(server.transcript(), expected);
    // aiosmtpd took the stuffed line back as the report had it.
    QVERIFY(server.messages().contains("\r\n\r\n.hidden\tAlt\t\t\r\n1\t"));
}

void TestDelivery::realServerRejectsRecipient()
{
    START_AIOSMTPD(server, {"--reject", "bad@contest.test"});
    SmtpClient client({"hq@contest.test,bad@contest.test", "pilot@club.test", "S", "x"});
    const Outcome out = run(client, server.port());
    QCOMPARE(out.messages,
             QByteArrayList{"Error: 550550 5.1.1 <bad@contest.test>: Recipient address rejected\r"});
    QVERIFY(out.finished);
    QTRY_VERIFY_WITH_TIMEOUT(server.transcript().endsWith("QUIT\r\n"), 5000);
    QCOMPARE(server.transcript(), QByteArray("HELO pilot\r\nRSET\r\nMAIL FROM: <pilot@club.test>\r\n"
                                             "RCPT TO: <hq@contest.test>\r\nRCPT TO: <bad@contest.test>\r\n"
                                             "QUIT\r\n"));
}

void TestDelivery::scriptedServer_data()
{
    QTest::addColumn<QList<QByteArrayList>>("replies");
    QTest::addColumn<QByteArray>("expectedReceived");
    QTest::addColumn<QByteArrayList>("expectedMessages");

    const QByteArray full = "HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\nDATA\r\n"
                            "From: me@x.test\r\nTo: a@x.test\r\nSubject: S\r\n\r\nx\r\n.\r\nQUIT\r\n";

    QTest::newRow("421 greeting") << QList<QByteArrayList>{{"421 mail.test too busy\r\n"}}
                                  << QByteArray("QUIT\r\n")
                                  << QByteArrayList{"Error: 421421 mail.test too busy\r"};
    QTest::newRow("dropped before QUIT")
        << QList<QByteArrayList>{{"220 hi\r\n"}, {"250 hello\r\n"}, {"250 OK\r\n"}, {"<drop>"}}
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\n")
        << QByteArrayList{"A TCP error occurred: 102"};
    QList<QByteArrayList> pieces = acceptingReplies(1);
    pieces[0] = {"22", "0 mail.te", "st ready\r", "\n"};
    pieces[1] = {"250-mail.test\r\n250-SIZE 1000\r", "\n250 HELP\r\n"};
    pieces[5] = {"354 ", "go ahead\r\n"};
    QTest::newRow("replies in pieces and multi-line") << pieces << full << QByteArrayList{};
    QList<QByteArrayList> multiGreeting = acceptingReplies(1);
    multiGreeting[0] = {"220-mail.test\r\n220-policy: be nice\r\n220 ready\r\n"};
    QTest::newRow("multi-line greeting") << multiGreeting << full << QByteArrayList{};
    // Servers that would never let the dialogue end; each ends with a message.
    const QList<QByteArrayList> greetings(1000, QByteArrayList{"220 again\r\n"});
    QTest::newRow("a greeting to every command")
        << greetings << QByteArray("HELO me\r\n").repeated(4) + "QUIT\r\n"
        << QByteArrayList{"The mail server started the dialogue again 4 times; the dialogue was ended."};
    QList<QByteArrayList> greetingForData;
    for (int i = 0; i < 200; ++i)
        greetingForData += QList<QByteArrayList>{{"220 hi\r\n"}, {"250 a\r\n"}, {"250 b\r\n"}, {"250 c\r\n"}, {"250 d\r\n"}};
    const QByteArray cycle = "HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\nDATA\r\n";
    QTest::newRow("a greeting instead of the go-ahead for the message")
        << greetingForData << cycle.repeated(3) + cycle.left(cycle.indexOf("MAIL")) + "QUIT\r\n"
        << QByteArrayList{"The mail server sent more replies than the dialogue needs (17); the dialogue was ended."};
}

void TestDelivery::scriptedServer()
{
    QFETCH(QList<QByteArrayList>, replies);
    QFETCH(QByteArray, expectedReceived);
    QFETCH(QByteArrayList, expectedMessages);

    ScriptedSmtpServer server(replies);
    SmtpClient client({"a@x.test", "me@x.test", "S", "x"});
    const Outcome out = run(client, server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), expectedReceived, 5000);
    QCOMPARE(out.messages, expectedMessages);
    if (expectedMessages.isEmpty())
        QCOMPARE(out.statuses.size(), 7);
}

void TestDelivery::refusedConnection()
{
    quint16 port;
    {
        QTcpServer probe;  // a port that was free a moment ago and is closed now
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    SmtpClient client({"a@x.test", "me@x.test", "S", "x"});
    const Outcome out = run(client, port);
    QCOMPARE(out.messages, QByteArrayList{"A TCP error occurred: 100"});
}

void TestDelivery::cancelSendsNothingMore()
{
    QList<QByteArrayList> replies = acceptingReplies(1);
    replies[1] = {"<wait>", "250 hello\r\n"};
    ScriptedSmtpServer server(replies);
    SmtpClient client({"a@x.test", "me@x.test", "S", "x"});
    bool cancelled = false;
    // Cancelled on the next turn of the event loop after HELO was written, as a click on
    // "Cancel" may come: the HELO reported as sent must still go out, and nothing after it.
    QObject::connect(
        &client, &SmtpClient::statusChanged, &client,
        [&](const QByteArray &status, int) {
            if (status.startsWith("HELO") && !cancelled) {
                cancelled = true;
                client.cancel();
            }
        },
        Qt::QueuedConnection);
    client.connectToServer(QStringLiteral("127.0.0.1"), server.port());
    QTRY_VERIFY_WITH_TIMEOUT(cancelled, 5000);
    // The server may read HELO late on a loaded machine; then nothing more may follow it.
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("HELO me\r\n"), 5000);
    QTest::qWait(600);  // the reply to HELO arrives and is not answered
    QCOMPARE(server.received(), QByteArray("HELO me\r\n"));
    QTRY_VERIFY_WITH_TIMEOUT(server.clientClosed(), 5000);
}

void TestDelivery::quitLeavesBeforeTheClientGoes()
{
    // The batch tool ends its event loop as soon as the dialogue is over and destroys the client:
    // the QUIT written last must be on the wire by then, not waiting in the socket's buffer.
    ScriptedSmtpServer server(acceptingReplies(1));
    auto *client = new SmtpClient({"a@x.test", "me@x.test", "S", "x"});
    bool gone = false;
    // Queued: runs on the next turn of the event loop, after QUIT was written and before the
    // socket would get round to sending it.
    QObject::connect(
        client, &SmtpClient::statusChanged, client,
        [&](const QByteArray &status, int) {
            if (status == "QUIT" && !gone) {
                gone = true;
                delete client;
            }
        },
        Qt::QueuedConnection);
    client->connectToServer(QStringLiteral("127.0.0.1"), server.port());
    QTRY_VERIFY_WITH_TIMEOUT(gone, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("\r\n.\r\nQUIT\r\n"), 5000);
}

QTEST_GUILESS_MAIN(TestDelivery)
#include "tst_delivery.moc"
