// The SMTP dialogue without a socket: exact bytes written for the replies fed in.
#include "smtpsession.h"

#include <QTest>

using velmora::SmtpMessage;
using velmora::SmtpSession;

namespace {

const QByteArray kEll("\x85", 1);

struct Run {
    QByteArray written;
    QByteArrayList statuses;
    QList<int> progress;
    QByteArrayList messages;
};

void collect(Run &run, const QList<SmtpSession::Action> &actions)
{
    for (const auto &a : actions) {
        if (a.kind == SmtpSession::Action::Failure)
            run.messages.append(a.message);
        else {
            run.statuses.append(a.status);
            run.progress.append(a.progress);
        }
        run.written += a.write;
    }
}

// Feeds each chunk in turn.
Run feed(SmtpSession &session, const QByteArrayList &chunks)
{
    Run run;
    for (const QByteArray &c : chunks)
        collect(run, session.receive(c));
    return run;
}

// A server that accepts everything: the greeting, then 250 to each command, 354 to DATA.
Run acceptAll(SmtpSession &session)
{
    Run run = feed(session, {"220 mail.test ESMTP\r\n"});
    for (int guard = 0; guard < 50 && session.state() != SmtpSession::State::Close; ++guard)
        collect(run, session.receive(session.state() == SmtpSession::State::Send ? "354 go\r\n" : "250 OK\r\n"));
    return run;
}

}  // namespace

class TestSmtpSession : public QObject {
    Q_OBJECT
private slots:
    void fullDialogue_data();
    void fullDialogue();
    void statusesAndProgress();
    void replyFraming_data();
    void replyFraming();
    void errorReplies_data();
    void errorReplies();
    void socketErrors_data();
    void socketErrors();
    void socketErrorCodes_data();
    void socketErrorCodes();
    void nothingAfterCancel();
};

void TestSmtpSession::fullDialogue_data()
{
    QTest::addColumn<QByteArray>("recipients");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("one recipient") << QByteArray("hq@contest.test") << QByteArray("pilot@club.test")
                                   << QByteArray("Flight 7") << QByteArray("Alt\t\r1\t\r\r")
                                   << QByteArray("HELO pilot\r\nRSET\r\nMAIL FROM: <pilot@club.test>\r\n"
                                                 "RCPT TO: <hq@contest.test>\r\nDATA\r\n"
                                                 "From: pilot@club.test\r\nTo: hq@contest.test\r\n"
                                                 "Subject: Flight 7\r\n\r\nAlt\t\r\n1\t\r\n\r\n\r\n.\r\nQUIT\r\n");
    QTest::newRow("three recipients, blanks kept")
        << QByteArray("a@x.test,  b@x.test,c@x.test") << QByteArray("me@x.test") << QByteArray("S")
        << QByteArray("x") << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\n"
                                         "RCPT TO: <a@x.test>\r\nRCPT TO: <  b@x.test>\r\nRCPT TO: <c@x.test>\r\n"
                                         "DATA\r\nFrom: me@x.test\r\nTo: a@x.test,  b@x.test,c@x.test\r\n"
                                         "Subject: S\r\n\r\nx\r\n.\r\nQUIT\r\n");
    QTest::newRow("sender without @") << QByteArray("a@x.test") << QByteArray("nobody") << QByteArray("S")
                                      << QByteArray("x")
                                      << QByteArray("HELO \r\nRSET\r\nMAIL FROM: <nobody>\r\nRCPT TO: <a@x.test>\r\n"
                                                    "DATA\r\nFrom: nobody\r\nTo: a@x.test\r\nSubject: S\r\n\r\n"
                                                    "x\r\n.\r\nQUIT\r\n");
    QTest::newRow("lines starting with a dot are stuffed")
        << QByteArray("a@x.test") << QByteArray("me@x.test") << QByteArray("S")
        << QByteArray(".alt\t\r1\t\r.\r..x\ry.\r")
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\nDATA\r\n"
                      "From: me@x.test\r\nTo: a@x.test\r\nSubject: S\r\n\r\n"
                      "..alt\t\r\n1\t\r\n..\r\n...x\r\ny.\r\n\r\n.\r\nQUIT\r\n");
    QTest::newRow("CR and LF never reach a header or command line")
        << QByteArray("a@x.test\r\nBcc: evil@x.test") << QByteArray("me@x.test\nRCPT TO:<evil@x.test>")
        << QByteArray("S\r\nBcc: evil@x.test") << QByteArray("x")
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test RCPT TO:<evil@x.test>>\r\n"
                      "RCPT TO: <a@x.test  Bcc: evil@x.test>\r\nDATA\r\n"
                      "From: me@x.test RCPT TO:<evil@x.test>\r\nTo: a@x.test  Bcc: evil@x.test\r\n"
                      "Subject: S  Bcc: evil@x.test\r\n\r\nx\r\n.\r\nQUIT\r\n");
}

void TestSmtpSession::fullDialogue()
{
    QFETCH(QByteArray, recipients);
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);

    SmtpSession session({recipients, sender, subject, body});
    const Run run = acceptAll(session);
    QCOMPARE(run.written, expected);
    QVERIFY(run.messages.isEmpty());
    QCOMPARE(session.stateName(), QByteArray("close"));
    QCOMPARE(session.recipientIndex(), 0);
    // The reply to QUIT and the server closing afterwards change nothing.
    QVERIFY(session.receive("221 bye\r\n").isEmpty());
    QVERIFY(!session.socketError(velmora::kSocketClosed));
}

void TestSmtpSession::statusesAndProgress()
{
    SmtpSession session({"a@x.test,b@x.test", "me@x.test", "S", "x"});
    QCOMPARE(session.stateName(), QByteArray());
    QByteArrayList states;
    Run run = feed(session, {"220 hi\r\n"});
    states << session.stateName();
    while (session.state() != SmtpSession::State::Close) {
        collect(run, session.receive(session.state() == SmtpSession::State::Send ? "354 go\r\n" : "250 OK\r\n"));
        states << session.stateName();
    }
    QCOMPARE(run.statuses, (QByteArrayList{"HELO" + kEll, "RSET", "MAIL FROM" + kEll, "RCPT TO" + kEll,
                                           "RCPT TO" + kEll, "DATA" + kEll, "Sending message" + kEll, "QUIT"}));
    QCOMPARE(run.progress, (QList<int>{1, 2, 3, 4, 4, 5, 6, 7}));
    QCOMPARE(states, (QByteArrayList{"rset", "mail_from", "rcpt_to", "rcpt_to", "data", "send", "quit", "close"}));
}

void TestSmtpSession::replyFraming_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("greeting split over reads")
        << QByteArrayList{"2", "20 mail", ".test ready\r", "\n"} << QByteArray("HELO me\r\n");
    QTest::newRow("no CR LF yet, nothing done") << QByteArrayList{"220 mail.test ready"} << QByteArray();
    QTest::newRow("bare LF does not end a reply") << QByteArrayList{"220 mail.test\n"} << QByteArray();
    QTest::newRow("multi-line greeting is one reply")
        << QByteArrayList{"220-mail.test\r\n220-welcome\r\n220 ready\r\n"} << QByteArray("HELO me\r\n");
    QTest::newRow("multi-line reply in pieces")
        << QByteArrayList{"220-mail.test\r\n", "220-welc", "ome\r\n220 ready\r", "\n250-one\r\n250 two\r\n"}
        << QByteArray("HELO me\r\nRSET\r\n");
    QTest::newRow("two replies in one read")
        << QByteArrayList{"220 hi\r\n250 hello\r\n"} << QByteArray("HELO me\r\nRSET\r\n");
    QTest::newRow("a code that is not a number advances")
        << QByteArrayList{"220 hi\r\n", "abc what\r\n"} << QByteArray("HELO me\r\nRSET\r\n");
    QTest::newRow("replies before the greeting do nothing")
        << QByteArrayList{"250 early\r\n", "220 hi\r\n"} << QByteArray("HELO me\r\n");
}

void TestSmtpSession::replyFraming()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, expected);
    SmtpSession session({"a@x.test", "me@x.test", "S", "x"});
    QCOMPARE(feed(session, chunks).written, expected);
}

void TestSmtpSession::errorReplies_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("expectedWritten");
    QTest::addColumn<QByteArray>("expectedMessage");

    QTest::newRow("421 greeting") << QByteArrayList{"421 mail.test closing\r\n"} << QByteArray("QUIT\r\n")
                                  << QByteArray("Error: 421421 mail.test closing\r");
    QTest::newRow("550 to the second recipient")
        << QByteArrayList{"220 hi\r\n", "250 a\r\n", "250 b\r\n", "250 c\r\n", "250 d\r\n", "550 no such user\r\n"}
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\n"
                      "RCPT TO: <b@x.test>\r\nQUIT\r\n")
        << QByteArray("Error: 550550 no such user\r");
    QTest::newRow("multi-line error keeps its lines, LF removed")
        << QByteArrayList{"554-no\r\n554 service\r\n"} << QByteArray("QUIT\r\n")
        << QByteArray("Error: 554554-no\r554 service\r");
    QTest::newRow("354 is not an error, 355 is")
        << QByteArrayList{"220 hi\r\n", "354 a\r\n", "355 b\r\n"} << QByteArray("HELO me\r\nRSET\r\nQUIT\r\n")
        << QByteArray("Error: 355355 b\r");
    QTest::newRow("nothing answered after an error")
        << QByteArrayList{"500 what\r\n", "220 hi\r\n"} << QByteArray("QUIT\r\n") << QByteArray("Error: 500500 what\r");
}

void TestSmtpSession::errorReplies()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, expectedWritten);
    QFETCH(QByteArray, expectedMessage);
    SmtpSession session({"a@x.test,b@x.test", "me@x.test", "S", "x"});
    const Run run = feed(session, chunks);
    QCOMPARE(run.written, expectedWritten);
    QCOMPARE(run.messages, QByteArrayList{expectedMessage});
    QCOMPARE(session.state(), SmtpSession::State::Failed);
    // The connection ending afterwards shows nothing more.
    QVERIFY(!session.socketError(velmora::kSocketClosed));
}

void TestSmtpSession::socketErrors_data()
{
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("expected");  // empty: no message

    QTest::newRow("refused while connecting") << QByteArrayList{} << int(velmora::kSocketRefused)
                                              << QByteArray("A TCP error occurred: 100");
    QTest::newRow("dropped before QUIT") << QByteArrayList{"220 hi\r\n", "250 a\r\n"} << int(velmora::kSocketClosed)
                                         << QByteArray("A TCP error occurred: 102");
    QTest::newRow("closed after QUIT")
        << QByteArrayList{"220 hi\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "250\r\n"}
        << int(velmora::kSocketClosed) << QByteArray();
    QTest::newRow("other error after QUIT")
        << QByteArrayList{"220 hi\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "250\r\n"}
        << int(velmora::kSocketTimeout) << QByteArray("A TCP error occurred: 104");
}

void TestSmtpSession::socketErrors()
{
    QFETCH(QByteArrayList, replies);
    QFETCH(int, code);
    QFETCH(QByteArray, expected);
    SmtpSession session({"a@x.test", "me@x.test", "S", "x"});
    feed(session, replies);
    const auto message = session.socketError(code);
    QCOMPARE(message.value_or(QByteArray()), expected);
    if (message) {
        // One message per dialogue, and nothing written afterwards.
        QVERIFY(!session.socketError(code));
        QVERIFY(session.receive("250 late\r\n").isEmpty());
    }
}

void TestSmtpSession::socketErrorCodes_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("code");
    QTest::newRow("remote closed") << int(QAbstractSocket::RemoteHostClosedError) << 102;
    QTest::newRow("network lost") << int(QAbstractSocket::NetworkError) << 102;
    QTest::newRow("refused") << int(QAbstractSocket::ConnectionRefusedError) << 100;
    QTest::newRow("host not found") << int(QAbstractSocket::HostNotFoundError) << 103;
    QTest::newRow("timeout") << int(QAbstractSocket::SocketTimeoutError) << 104;
    QTest::newRow("unknown") << int(QAbstractSocket::UnknownSocketError) << 101;
}

void TestSmtpSession::socketErrorCodes()
{
    QFETCH(int, error);
    QFETCH(int, code);
    QCOMPARE(velmora::socketErrorCode(QAbstractSocket::SocketError(error)), code);
}

void TestSmtpSession::nothingAfterCancel()
{
    SmtpSession session({"a@x.test", "me@x.test", "S", "x"});
    feed(session, {"220 hi\r\n"});
    session.cancel();
    QVERIFY(session.receive("250 hello\r\n").isEmpty());
    QVERIFY(!session.socketError(velmora::kSocketClosed));
}

QTEST_GUILESS_MAIN(TestSmtpSession)
#include "tst_smtpsession.moc"
