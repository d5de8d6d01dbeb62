// The SMTP dialogue without a socket: exact bytes written for the replies fed in.
#include "smtpsession.h"

#include <QTest>

#include <sys/prctl.h>

using velmora::SmtpMessage;
using velmora::SmtpSession;

namespace {

// The status texts are compared as raw bytes, so this suffix is a single byte with an explicit
// length, not a character encoded in UTF-8.
const QByteArray kEll("\x85", 1);

// Everything a series of actions produced, sorted by kind. statuses and progress grow together,
// one entry for each action that is not a failure, so equal indexes belong to the same step. A
// failure adds only to messages and written.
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
        // This stands outside the branches because a failure also carries bytes to send: after an
        // error reply the session still writes QUIT, and written has to show it.
        run.written += a.write;
    }
}

// Feeds each chunk in turn.
Run feed(SmtpSession &session, const QByteArrayList &chunks)
{
    Run run;
    // A chunk stands for one socket read, not one reply. It may complete no reply, one or several,
    // and the session keeps the unfinished rest for the next call.
    for (const QByteArray &c : chunks)
        collect(run, session.receive(c));
    return run;
}

// A server that accepts everything: the greeting, then 250 to each command, 354 to DATA.
Run acceptAll(SmtpSession &session)
{
    // The greeting has to come first, since the session takes no other accepted reply as a start.
    // It makes the session write HELO.
    Run run = feed(session, {"220 mail.test ESMTP\r\n"});
    // State::Send means that DATA has been written and the message comes next, so this is the one
    // place for a 354. The guard ends the loop if the session never reaches Close, so the test
    // fails on its comparison instead of hanging. One recipient needs six rounds and three need
    // eight, well below 50.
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
    void esmtpDialogue_data();
    void esmtpDialogue();
    void passwordWiped_data();
    void passwordWiped();
    void replyBounds_data();
    void replyBounds();
    void ehloArgument_data();
    void ehloArgument();
    void extensions_data();
    void extensions();
};

void TestSmtpSession::fullDialogue_data()
{
    QTest::addColumn<QByteArray>("recipients");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");

    // HELO takes the part of the sender before the @. Each CR in the body becomes CR LF, and the
    // end mark is then added with its own leading CR LF. The body's two closing CRs therefore give
    // two line ends, followed by CR LF, a dot and CR LF.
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
    // Without an @ there is no name for HELO, and the command goes out with its blank and an empty
    // argument. MAIL FROM and the From header still use the full text.
    QTest::newRow("sender without @") << QByteArray("a@x.test") << QByteArray("nobody") << QByteArray("S")
                                      << QByteArray("x")
                                      << QByteArray("HELO \r\nRSET\r\nMAIL FROM: <nobody>\r\nRCPT TO: <a@x.test>\r\n"
                                                    "DATA\r\nFrom: nobody\r\nTo: a@x.test\r\nSubject: S\r\n\r\n"
                                                    "x\r\n.\r\nQUIT\r\n");
    // SMTP ends the message at a line holding a single dot, so a line that starts with a dot gets
    // one more: "." becomes ".." and "..x" becomes "...x". The dot that ends "y." is not at the
    // start and stays as it is.
    QTest::newRow("lines starting with a dot are stuffed")
        << QByteArray("a@x.test") << QByteArray("me@x.test") << QByteArray("S")
        << QByteArray(".alt\t\r1\t\r.\r..x\ry.\r")
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\nDATA\r\n"
                      "From: me@x.test\r\nTo: a@x.test\r\nSubject: S\r\n\r\n"
                      "..alt\t\r\n1\t\r\n..\r\n...x\r\ny.\r\n\r\n.\r\nQUIT\r\n");
    // Each CR and each LF turns into one blank, so CR LF leaves two blanks and a lone LF leaves
    // one. The text after the break stays inside the same command or header instead of starting a
    // line of its own. The recipients hold no comma, so there is still just one RCPT TO.
    QTest::newRow("CR and LF never reach a header or command line")
        << QByteArray("a@x.test\r\nBcc: evil@x.test") << QByteArray("me@x.test\nRCPT TO:<evil@x.test>")
        << QByteArray("S\r\nBcc: evil@x.test") << QByteArray("x")
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test RCPT TO:<evil@x.test>>\r\n"
                      "RCPT TO: <a@x.test  Bcc: evil@x.test>\r\nDATA\r\n"
                      "From: me@x.test RCPT TO:<evil@x.test>\r\nTo: a@x.test  Bcc: evil@x.test\r\n"
                      "Subject: S  Bcc: evil@x.test\r\n\r\nx\r\n.\r\nQUIT\r\n");
}

// Plays the whole dialogue against a server that accepts everything and compares all written bytes
// as one string, so a wrong order fails as surely as a wrong byte.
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
    // The index is back at 0 once the recipients are done, so it can't be used after the dialogue
    // to tell how many were sent.
    QCOMPARE(session.recipientIndex(), 0);
    // The reply to QUIT and the server closing afterwards change nothing.
    QVERIFY(session.receive("221 bye\r\n").isEmpty());
    // Once QUIT is written, the server closing the connection is the normal end and gives no
    // message.
    QVERIFY(!session.socketError(velmora::kSocketClosed));
}

void TestSmtpSession::statusesAndProgress()
{
    SmtpSession session({"a@x.test,b@x.test", "me@x.test", "S", "x"});
    // Until the greeting arrives the state has an empty name.
    QCOMPARE(session.stateName(), QByteArray());
    QByteArrayList states;
    Run run = feed(session, {"220 hi\r\n"});
    states << session.stateName();
    while (session.state() != SmtpSession::State::Close) {
        collect(run, session.receive(session.state() == SmtpSession::State::Send ? "354 go\r\n" : "250 OK\r\n"));
        states << session.stateName();
    }
    // One status per write: two recipients give two RCPT TO entries. RSET and QUIT come without
    // the suffix byte.
    QCOMPARE(run.statuses, (QByteArrayList{"HELO" + kEll, "RSET", "MAIL FROM" + kEll, "RCPT TO" + kEll,
                                           "RCPT TO" + kEll, "DATA" + kEll, "Sending message" + kEll, "QUIT"}));
    // Progress counts kinds of step, not writes. Both recipients report 4, so eight writes end at
    // 7.
    QCOMPARE(run.progress, (QList<int>{1, 2, 3, 4, 4, 5, 6, 7}));
    // The state names the step that the next reply will set off, not the one just written. After
    // the greeting HELO has gone out and the state is already rset; after the first of two
    // recipients it is still rcpt_to.
    QCOMPARE(states, (QByteArrayList{"rset", "mail_from", "rcpt_to", "rcpt_to", "data", "send", "quit", "close"}));
}

void TestSmtpSession::replyFraming_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("expected");

    // The reply is complete only with the last chunk, because its CR and LF arrive in separate
    // reads.
    QTest::newRow("greeting split over reads")
        << QByteArrayList{"2", "20 mail", ".test ready\r", "\n"} << QByteArray("HELO me\r\n");
    QTest::newRow("no CR LF yet, nothing done") << QByteArrayList{"220 mail.test ready"} << QByteArray();
    QTest::newRow("bare LF does not end a reply") << QByteArrayList{"220 mail.test\n"} << QByteArray();
    // A hyphen after the code announces a further line, and a blank marks the last one. If each
    // line counted as a reply, RSET and MAIL FROM would be written here too.
    QTest::newRow("multi-line greeting is one reply")
        << QByteArrayList{"220-mail.test\r\n220-welcome\r\n220 ready\r\n"} << QByteArray("HELO me\r\n");
    // The third chunk ends the greeting and also holds the whole next reply, so that one call has
    // to produce both HELO and RSET.
    QTest::newRow("multi-line reply in pieces")
        << QByteArrayList{"220-mail.test\r\n", "220-welc", "ome\r\n220 ready\r", "\n250-one\r\n250 two\r\n"}
        << QByteArray("HELO me\r\nRSET\r\n");
    // The session does not wait for another read when a second full reply is already in its
    // buffer.
    QTest::newRow("two replies in one read")
        << QByteArrayList{"220 hi\r\n250 hello\r\n"} << QByteArray("HELO me\r\nRSET\r\n");
    // Only a number above the limit counts as an error. Text without a number moves the dialogue
    // on like a 250.
    QTest::newRow("a code that is not a number advances")
        << QByteArrayList{"220 hi\r\n", "abc what\r\n"} << QByteArray("HELO me\r\nRSET\r\n");
    // The early 250 is dropped and does not count as the answer to a later command, so the 220
    // still leads to HELO and nothing more.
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

    // The message is "Error: ", then the code, then the whole reply, which starts with the code
    // again; hence 421421. The LF is removed and the CR stays. An error is noticed even before a
    // 220 has come.
    QTest::newRow("421 greeting") << QByteArrayList{"421 mail.test closing\r\n"} << QByteArray("QUIT\r\n")
                                  << QByteArray("Error: 421421 mail.test closing\r");
    // The five accepted replies bring out HELO, RSET, MAIL FROM and both RCPT TO commands. The 550
    // then answers the second recipient, and QUIT takes the place of DATA.
    QTest::newRow("550 to the second recipient")
        << QByteArrayList{"220 hi\r\n", "250 a\r\n", "250 b\r\n", "250 c\r\n", "250 d\r\n", "550 no such user\r\n"}
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\n"
                      "RCPT TO: <b@x.test>\r\nQUIT\r\n")
        << QByteArray("Error: 550550 no such user\r");
    QTest::newRow("multi-line error keeps its lines, LF removed")
        << QByteArrayList{"554-no\r\n554 service\r\n"} << QByteArray("QUIT\r\n")
        << QByteArray("Error: 554554-no\r554 service\r");
    // The limit lies between the two codes. A 354 is accepted at a step where 250 would be usual
    // and brings out RSET; a 355 ends the dialogue.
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
    // Comparing the whole list also proves that there was exactly one message.
    QCOMPARE(run.messages, QByteArrayList{expectedMessage});
    // Failed is a state apart from Close, although QUIT has been written in both.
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
    // Seven replies take a dialogue with one recipient through to QUIT: the greeting, four 250s,
    // the 354 and the 250 for the message. A bare code without text is a complete reply.
    QTest::newRow("closed after QUIT")
        << QByteArrayList{"220 hi\r\n", "250\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "250\r\n"}
        << int(velmora::kSocketClosed) << QByteArray();
    // After QUIT only the closed code is kept quiet. Any other error, such as this timeout, is
    // still reported.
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
    // No message and an empty message look the same here, which lets the rows use an empty string
    // for "none".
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
    // A lost network shares the code 102 with a close by the server, so it too passes without a
    // message once QUIT is written. The code is part of the text shown to the user, so changing a
    // number changes that text.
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
    // After cancel the session stays silent for good: a valid reply brings out no command and a
    // closed socket brings no message.
    session.cancel();
    QVERIFY(session.receive("250 hello\r\n").isEmpty());
    QVERIFY(!session.socketError(velmora::kSocketClosed));
}

namespace {

// One step of a scripted ESMTP dialogue: a reply fed in, or "<tls>" for the handshake ending.
// What the client answered, in order: each write, "<start tls>" for the handshake to begin,
// "<message>" for the DATA part, "!" + the text of a failure.
QByteArrayList playEsmtp(SmtpSession &session, const QByteArrayList &script)
{
    QByteArrayList out;
    for (const QByteArray &step : script) {
        // The end of the handshake is not a reply, so it has its own entry point. The session goes
        // on with its second EHLO from there.
        const QList<SmtpSession::Action> actions =
            step == "<tls>" ? session.tlsEstablished() : session.receive(step);
        for (const SmtpSession::Action &a : actions) {
            // There is no else after this: a failure is listed first as its text and then, through
            // the chain below, as the bytes it writes. That is why the expected lists show "!..."
            // followed by QUIT.
            if (a.kind == SmtpSession::Action::Failure)
                out << "!" + a.message;
            // The DATA part is replaced by a marker because its Date and Message-ID differ from
            // run to run. It is recognised by its first header, From.
            if (a.kind == SmtpSession::Action::StartTls)
                out << "<start tls>";
            else if (a.write.startsWith("From: "))
                out << "<message>";
            else
                out << a.write;
        }
    }
    return out;
}

}  // namespace

void TestSmtpSession::esmtpDialogue_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArrayList>("script");
    QTest::addColumn<QByteArrayList>("expected");

    // The enum values travel through the table as int and are cast back in the test function.
    const int starttls = int(velmora::SmtpSecurity::StartTls);
    const int tls = int(velmora::SmtpSecurity::Tls);
    const QByteArray ehlo = "EHLO [192.0.2.7]\r\n";
    // The payload is a NUL, the user name, a NUL and the password: 1 + 15 + 1 + 6 = 23 bytes. The
    // length has to be given because the text begins with a NUL and would otherwise be taken as
    // empty.
    const QByteArray plain = "AUTH PLAIN " + QByteArray("\0pilot@club.test\0secret", 23).toBase64() + "\r\n";
    // These replies answer MAIL FROM, RCPT TO, DATA and the message, while the writes below are
    // what each of them brings out. The lists are therefore shifted by one, and each row that uses
    // them ends its own writes with MAIL FROM.
    const QByteArrayList tail{"250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n"};
    // This dialogue puts no blank after the colon, unlike the HELO dialogue, which writes "RCPT
    // TO: <".
    const QByteArrayList tailWritten{"RCPT TO:<a@x.test>\r\n", "DATA\r\n", "<message>", "QUIT\r\n"};

    // What the server offers before the handshake is not used for the login, even though AUTH
    // PLAIN is already listed. EHLO is sent again after it, and that second reply decides. PLAIN
    // is preferred although LOGIN comes first in the list.
    QTest::newRow("STARTTLS, AUTH PLAIN after it, SIZE and 8BITMIME")
        << starttls << QByteArray("pilot@club.test")
        << QByteArrayList{"220 mail.test ESMTP\r\n", "250-mail.test\r\n250-AUTH PLAIN\r\n250 STARTTLS\r\n",
                          "220 go ahead\r\n", "<tls>",
                          "250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250-8BITMIME\r\n250 SIZE 100000\r\n",
                          "235 2.7.0 ok\r\n"} + tail
        << QByteArrayList{ehlo, "STARTTLS\r\n", "<start tls>", ehlo, plain,
                          "MAIL FROM:<me@x.test> BODY=8BITMIME SIZE=0\r\n"} + tailWritten;
    // The extension comes in its old form with an equals sign. LOGIN sends the user name and the
    // password as two separate base64 lines, each only after a 334. Without extensions MAIL FROM
    // carries no parameters.
    QTest::newRow("TLS, AUTH LOGIN, no extensions")
        << tls << QByteArray("pilot@club.test")
        << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 AUTH=LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                          "334 UGFzc3dvcmQ6\r\n", "235 ok\r\n"} + tail
        << QByteArrayList{ehlo, "AUTH LOGIN\r\n", "cGlsb3RAY2x1Yi50ZXN0\r\n", "c2VjcmV0\r\n",
                          "MAIL FROM:<me@x.test>\r\n"} + tailWritten;
    // The dialogue does not fall back to an unencrypted login: AUTH PLAIN is offered, yet neither
    // credentials nor MAIL FROM go out.
    QTest::newRow("STARTTLS not offered: nothing sent")
        << starttls << QByteArray("pilot@club.test")
        << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250-AUTH PLAIN\r\n250 SIZE 10\r\n"}
        << QByteArrayList{ehlo, "!The mail server does not offer STARTTLS, so the connection cannot be secured. "
                                "Nothing was sent.", "QUIT\r\n"};
    // The second line arrived unencrypted and must not be read later as a reply from the secured
    // connection. The session therefore gives up before the handshake, and no "<start tls>"
    // appears.
    QTest::newRow("bytes after STARTTLS's reply, before the handshake")
        << starttls << QByteArray()
        << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 STARTTLS\r\n", "220 go\r\n250 injected\r\n"}
        << QByteArrayList{ehlo, "STARTTLS\r\n", "!The mail server sent more after agreeing to STARTTLS, before the "
                                                  "connection was secured; the dialogue was ended.", "QUIT\r\n"};
    // A refusal here gets its own wording, without the doubled code of the general error message.
    // The server's text again keeps its CR.
    QTest::newRow("STARTTLS refused")
        << starttls << QByteArray()
        << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 STARTTLS\r\n", "454 TLS not available\r\n"}
        << QByteArrayList{ehlo, "STARTTLS\r\n", "!The mail server refused STARTTLS: 454 TLS not available\r",
                          "QUIT\r\n"};
    QTest::newRow("535 shows the server's text")
        << tls << QByteArray("pilot@club.test")
        << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 AUTH PLAIN\r\n", "535 5.7.8 Bad credentials\r\n"}
        << QByteArrayList{ehlo, plain, "!The mail server refused the login of pilot@club.test: 535 5.7.8 Bad "
                                       "credentials\r", "QUIT\r\n"};
    QTest::newRow("no login offered")
        << tls << QByteArray("pilot@club.test") << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 8BITMIME\r\n"}
        << QByteArrayList{ehlo, "!The mail server offers no login (AUTH), but a user name is set. Nothing was sent.",
                          "QUIT\r\n"};
    // The message names the offered methods, so the user can see what the server expects.
    QTest::newRow("only unknown logins offered")
        << tls << QByteArray("pilot@club.test") << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 AUTH XOAUTH2 CRAM-MD5\r\n"}
        << QByteArrayList{ehlo, "!The mail server offers no login this program knows (AUTH PLAIN or LOGIN), only "
                                "XOAUTH2 CRAM-MD5. Nothing was sent.", "QUIT\r\n"};
    // An empty user name skips the login, whatever the server offers. SIZE appears without BODY
    // because 8BITMIME was not listed.
    QTest::newRow("no login: straight to MAIL FROM, SIZE given")
        << tls << QByteArray() << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 SIZE 5000\r\n"} + tail
        << QByteArrayList{ehlo, "MAIL FROM:<me@x.test> SIZE=0\r\n"} + tailWritten;
    // The message with its headers is larger than 100 bytes, so it is refused by comparing sizes,
    // without asking the server. The 0 stands in for the real size, which the test function
    // replaces.
    QTest::newRow("over SIZE: refused before MAIL FROM")
        << tls << QByteArray() << QByteArrayList{"220 mail.test\r\n", "250-mail.test\r\n250 SIZE 100\r\n"}
        << QByteArrayList{ehlo, "!The message is 0 bytes, more than the mail server takes (at most 100 bytes). Nothing "
                                "was sent.", "QUIT\r\n"};
    QTest::newRow("a rejected greeting")
        << tls << QByteArray() << QByteArrayList{"554 go away\r\n"}
        << QByteArrayList{"!Error: 554554 go away\r", "QUIT\r\n"};
    QTest::newRow("a recipient refused")
        << tls << QByteArray()
        << QByteArrayList{"220 mail.test\r\n", "250 mail.test\r\n", "250 ok\r\n", "550 5.1.1 unknown\r\n"}
        << QByteArrayList{ehlo, "MAIL FROM:<me@x.test>\r\n", "RCPT TO:<a@x.test>\r\n",
                          "!Error: 550550 5.1.1 unknown\r", "QUIT\r\n"};
}

void TestSmtpSession::esmtpDialogue()
{
    QFETCH(int, security);
    QFETCH(QByteArray, user);
    QFETCH(QByteArrayList, script);
    QFETCH(QByteArrayList, expected);
    SmtpSession session({"a@x.test", "me@x.test", "S", "x\r"},
                        {velmora::SmtpSecurity(security), user, "secret"});
    // The name has to be set before the first reply is fed in, because the greeting already brings
    // out EHLO.
    session.setClientName("[192.0.2.7]");
    QByteArrayList got = playEsmtp(session, script);
    // The message's size depends on its Date and Message-ID: compare it apart.
    for (QByteArray &line : got) {
        // Keeps the text up to and including "SIZE=", which is 5 characters long, and puts a 0 in
        // place of the number. This works only while SIZE is the last parameter. Failure texts are
        // left out so that they are compared in full.
        const qsizetype size = line.indexOf("SIZE=");
        if (size >= 0 && !line.startsWith("!"))
            line = line.left(size + 5) + "0\r\n";
        // The search for " bytes," with its comma finds the message's own size. The server's limit
        // is followed by a bracket, so it stays in the text and is compared.
        if (line.startsWith("!The message is "))
            line = "!The message is 0" + line.mid(line.indexOf(" bytes,"));
    }
    QCOMPARE(got, expected);
    // The password never shows in a message.
    for (const QByteArray &line : got)
        if (line.startsWith("!"))
            QVERIFY(!line.contains("secret"));
}

void TestSmtpSession::passwordWiped_data()
{
    QTest::addColumn<QByteArrayList>("replies");  // after the greeting
    QTest::addColumn<QByteArray>("authLine");     // the line that carries the password
    QTest::newRow("AUTH PLAIN") << QByteArrayList{"250-mail.test\r\n250 AUTH PLAIN\r\n"}
                                << QByteArray("AUTH PLAIN AHVAeC50ZXN0AHMzY3JldCA0Mg==\r\n");
    QTest::newRow("AUTH LOGIN") << QByteArrayList{"250-mail.test\r\n250 AUTH LOGIN\r\n", "334 VXNlcm5hbWU6\r\n",
                                                  "334 UGFzc3dvcmQ6\r\n"}
                                << QByteArray("czNjcmV0IDQy\r\n");
}

void TestSmtpSession::passwordWiped()
{
    // While a password is in the process it stays out of core dumps; once sent, the session's
    // copy of it is overwritten where it lies.
    QFETCH(QByteArrayList, replies);
    QFETCH(QByteArray, authLine);
    QVERIFY(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0);
    const QByteArray password = QByteArray("s3cret ") + QByteArray::number(42);
    SmtpSession session({"a@x.test", "me@x.test", "S", "x\r"}, {velmora::SmtpSecurity::Tls, "u@x.test", password});
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    const char *held = session.options().password.constData();
    QVERIFY(held != password.constData());  // its own copy: the caller's stays usable
    const Run run = feed(session, QByteArrayList{"220 mail.test\r\n"} + replies);
    QVERIFY2(run.written.endsWith(authLine), run.written.constData());
    QCOMPARE(session.options().password, QByteArray());
    QCOMPARE(session.options().password.constData(), held);  // still allocated, and zero
    QCOMPARE(QByteArray(held, password.size()), QByteArray(password.size(), '\0'));
    QCOMPARE(password, QByteArray("s3cret 42"));
}

void TestSmtpSession::replyBounds_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QByteArray>("expectedMessage");  // empty: the reply is taken

    const int none = int(velmora::SmtpSecurity::None);
    const int tls = int(velmora::SmtpSecurity::Tls);
    const QByteArray tooLong = "The mail server sent a reply line longer than 4096 bytes; the dialogue was ended.";
    const QByteArray tooMany = "The mail server sent a reply of more than 256 lines; the dialogue was ended.";
    // 4 bytes of code and blank, 4090 of text and 2 for CR LF make exactly 4096. The line end
    // counts towards the limit, and the next row is one byte over it.
    QTest::newRow("a line of 4096 bytes with its CR LF") << none << QByteArrayList{"220 " + QByteArray(4090, 'x') + "\r\n"}
                                                        << QByteArray();
    QTest::newRow("a line of 4097 bytes") << none << QByteArrayList{"220 " + QByteArray(4091, 'x') + "\r\n"}
                                          << tooLong;
    // The limit also applies to a line that has not ended. The second chunk brings it to 3004
    // bytes and the third to 6004, so the buffer can't grow while the session waits for a CR LF.
    QTest::newRow("an endless line in pieces")
        << none << QByteArrayList{"220 ", QByteArray(3000, 'x'), QByteArray(3000, 'y')} << tooLong;
    // The CR makes 4005 bytes, and the next chunk starts with something other than LF, so the same
    // line goes on to 4205.
    QTest::newRow("a CR alone does not end it") << tls << QByteArrayList{"220 " + QByteArray(4000, 'x') + "\r", QByteArray(200, 'y')}
                                                << tooLong;
    QByteArrayList many;
    for (int i = 0; i < 255; ++i)
        many << "220-line\r\n";
    // 255 continuation lines and the final one make 256, the most a reply may have.
    QTest::newRow("255 continuation lines and the last") << none << many + QByteArrayList{"220 end\r\n"} << QByteArray();
    QTest::newRow("256 continuation lines") << tls << many + QByteArrayList{"220-one more\r\n"} << tooMany;
}

void TestSmtpSession::replyBounds()
{
    QFETCH(int, security);
    QFETCH(QByteArrayList, chunks);
    QFETCH(QByteArray, expectedMessage);
    SmtpSession session({"a@x.test", "me@x.test", "S", "x"}, {velmora::SmtpSecurity(security), {}, {}});
    const Run run = feed(session, chunks);
    if (expectedMessage.isEmpty()) {
        QVERIFY(run.messages.isEmpty());
        // No client name is set here, so only the start of EHLO is compared. Without security the
        // older HELO dialogue is used.
        QVERIFY(run.written.startsWith(security == int(velmora::SmtpSecurity::None) ? "HELO me" : "EHLO "));
    } else {
        QCOMPARE(run.messages, QByteArrayList{expectedMessage});
        QCOMPARE(run.written, QByteArray("QUIT\r\n"));
        QCOMPARE(session.state(), SmtpSession::State::Failed);
    }
}

void TestSmtpSession::ehloArgument_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("localAddress");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("full domain name") << "glider.club.test" << "192.0.2.1" << QByteArray("glider.club.test");
    // A name without a dot is not a full domain name, so the local address is sent in square
    // brackets instead.
    QTest::newRow("short host name") << "glider" << "192.0.2.1" << QByteArray("[192.0.2.1]");
    // An underscore is not allowed in a host name, so this one is passed over despite its dot.
    QTest::newRow("name with an underscore") << "my_pc.lan" << "10.0.0.5" << QByteArray("[10.0.0.5]");
    // SMTP wants the "IPv6:" tag inside the brackets; an IPv4 address has none.
    QTest::newRow("IPv6") << "glider" << "2001:db8::5" << QByteArray("[IPv6:2001:db8::5]");
    // With neither a name nor an address the loopback address is used, so EHLO never goes out
    // without an argument.
    QTest::newRow("nothing known") << "" << "" << QByteArray("[127.0.0.1]");
}

void TestSmtpSession::ehloArgument()
{
    QFETCH(QString, hostName);
    QFETCH(QString, localAddress);
    QFETCH(QByteArray, expected);
    QCOMPARE(velmora::ehloArgument(hostName, localAddress), expected);
}

void TestSmtpSession::extensions_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("startTls");
    QTest::addColumn<bool>("eightBit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArrayList>("auth");
    // Keywords without a field of their own, such as SMTPUTF8, are ignored. The login methods keep
    // the server's order, including those the session can't use.
    QTest::newRow("typical") << QByteArray("250-mail.test greets [192.0.2.1]\r\n250-SIZE 35882577\r\n"
                                           "250-8BITMIME\r\n250-STARTTLS\r\n250-AUTH LOGIN PLAIN XOAUTH2\r\n"
                                           "250 SMTPUTF8\r\n")
                             << true << true << qint64(35882577) << QByteArrayList{"LOGIN", "PLAIN", "XOAUTH2"};
    // The first line of an EHLO reply holds the server's name. Reading it as a keyword would
    // report STARTTLS for a server that merely has that name.
    QTest::newRow("first line is the name, not a keyword")
        << QByteArray("250-STARTTLS\r\n250 HELP\r\n") << false << false << qint64(0) << QByteArrayList{};
    // Keywords match in any case, and login names are stored in capitals. A SIZE without a number
    // gives 0, the same value as no SIZE at all, so 0 has to be read as "no limit stated".
    QTest::newRow("old AUTH= form, lower case, SIZE without a number")
        << QByteArray("250-x\r\n250-auth=login\r\n250-size\r\n250 starttls\r\n") << true << false << qint64(0)
        << QByteArrayList{"LOGIN"};
}

void TestSmtpSession::extensions()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, startTls);
    QFETCH(bool, eightBit);
    QFETCH(qint64, size);
    QFETCH(QByteArrayList, auth);
    const velmora::SmtpExtensions e = velmora::parseEhloReply(reply);
    QCOMPARE(e.startTls, startTls);
    QCOMPARE(e.eightBitMime, eightBit);
    QCOMPARE(e.size, size);
    QCOMPARE(e.auth, auth);
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc file has to be
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestSmtpSession)
#include "tst_smtpsession.moc"
