// velmora-reduce --mail with STARTTLS, TLS, logins and attachments against Debian's aiosmtpd on
// 127.0.0.1 with certificates made by openssl for the run; what the server took is read back
// with Python's email package. Also every refusal: certificates, downgrades, logins, sizes.
#include "mailservers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using Result = ReduceRun;

// Runs the tool with a password in its environment. A null password removes the variable, also one
// inherited from the shell; an empty one that is not null sets it to an empty value.
// badInput_data() relies on that difference.
Result runReduce(const QStringList &args, const QByteArray &password = QByteArray())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("VELMORA_SMTP_PASSWORD"));
    if (!password.isNull())
        env.insert(QStringLiteral("VELMORA_SMTP_PASSWORD"), QString::fromLatin1(password));
    return runReduceServing(args, env, 40000);
}

// The file is closed when f goes out of scope, so the bytes are written before the tool is
// started.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be read gives the same answer as an empty one, so two missing files would
// compare as equal. Check for some content before comparing.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The server's output has one JSON object for each message taken, one to a line; the empty piece
// after the last line end is skipped.
QList<QJsonObject> parsedMessages(const AiosmtpdServer &server)
{
    QList<QJsonObject> list;
    for (const QByteArray &line : server.parsed().split('\n'))
        if (!line.trimmed().isEmpty())
            list << QJsonDocument::fromJson(line).object();
    return list;
}

// The content comes as base64 inside the JSON text, so bytes above 127 and line ends arrive
// unchanged.
QByteArray payload(const QJsonObject &part)
{
    return QByteArray::fromBase64(part.value("payload").toString().toLatin1());
}

// The first name begins with a dot to make SMTP double it, as kReport shows. At a reduction of 2
// the second and fourth rows remain, and the "end" line is not a row.
const QByteArray kFlight = ".hidden|Alt|Speed\n1|100|50\n2|110|55\n3|120|60\n4|130|65\nend\n";
// The report of kFlight at 1:2 after wrapping, as the message carries it (CR LF).
const QByteArray kReport = "..hidden\tAlt\tSpeed\t\t\r\n2\t110\t55\t\r\n4\t130\t65\t\r\n";
const QByteArray kUser = "pilot@club.test";
// Reaches the tool through the environment alone, not through its arguments.
const QByteArray kPassword = "app-pass 7!";
const QByteArray kE = "\xE2\x80\xA6";  // the ellipsis on the terminal

}  // namespace

// Each row of a table starts a server and then the velmora-reduce program, and compares exit code,
// printed lines, the message as parsed by Python and the bytes on the wire. The exit codes tell
// the groups apart: 0 for delivered, 1 for a sending that failed, 2 for input refused beforehand.
// The certificates serve the whole run, while the folder with flight and preferences is new for
// each row.
class TestSecure : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void delivered_data();
    void delivered();
    void refused_data();
    void refused();
    void droppedAfterStartTls();
    void badInput_data();
    void badInput();

private:
    // Made once in initTestCase(), because the _data functions already use it to build their rows.
    std::unique_ptr<TestCertificates> m_certs;
    // Replaced by init() before each row, which deletes the old folder with the files saved in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_flight;
    QString m_prefs;
};

void TestSecure::initTestCase()
{
    m_certs = std::make_unique<TestCertificates>();
    QVERIFY2(m_certs->ok(), m_certs->problem().constData());
}

// Runs before every row, so no file saved by one row can be found by the next. In the preferences
// each field ends with the byte B8. The literal is split before "Day" and "127" because D and 1
// are hex digits and would otherwise be read as part of the escape in front of them.
void TestSecure::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_flight = m_dir->filePath("flight.txt");
    m_prefs = m_dir->filePath("prefs");
    writeFile(m_flight, kFlight);
    // A subject in Windows-1252 with an en dash and an umlaut.
    writeFile(m_prefs, "pilot@club.test\xB8hq@contest.test, b@contest.test\xB8\xB8"
                       "Day 1 \x96 Fl\xFCge\xB8" "127.0.0.1\xB8");
}

void TestSecure::delivered_data()
{
    QTest::addColumn<QStringList>("serverArgs");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArrayList>("statuses");  // after "Connecting…"
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<bool>("attached");

    const QStringList login{"--login", QString::fromLatin1(kUser + ':' + kPassword)};
    // RCPT TO stands here twice because the preferences name two recipients.
    const QByteArrayList tail{"MAIL FROM" + kE, "RCPT TO" + kE, "RCPT TO" + kE, "DATA" + kE,
                              "Sending message" + kE, "QUIT"};
    // After the handshake EHLO is sent a second time, since what the server said before it was not
    // protected. The login comes after that.
    QTest::newRow("STARTTLS, AUTH required after it, attached")
        << m_certs->serverArgs("starttls") + login
        << QStringList{"--smtp-security", "starttls", "--smtp-user", kUser, "--attach", "-o", "@day1.tab"}
        << QByteArrayList{"EHLO" + kE, "STARTTLS" + kE, "Securing the connection" + kE, "EHLO" + kE,
                          "Logging in" + kE} + tail
        << QByteArray("8bit") << true;
    // The connection is encrypted before the greeting, so there is no STARTTLS step and a single
    // EHLO.
    QTest::newRow("TLS from the first byte, login")
        << m_certs->serverArgs("tls") + login << QStringList{"--smtp-security", "tls", "--smtp-user", kUser}
        << QByteArrayList{"EHLO" + kE, "Logging in" + kE} + tail << QByteArray("8bit") << false;
    // A server that does not offer 8BITMIME gets the report in quoted-printable. There is no login
    // here, so that step is missing from the list.
    QTest::newRow("STARTTLS without 8BITMIME: quoted-printable")
        << m_certs->serverArgs("starttls") + QStringList{"--no-8bitmime"}
        << QStringList{"--smtp-security", "starttls", "--attach"}
        << QByteArrayList{"EHLO" + kE, "STARTTLS" + kE, "Securing the connection" + kE, "EHLO" + kE} + tail
        << QByteArray("quoted-printable") << true;
    // Without security the tool greets with HELO and sends RSET, and the report still goes out as
    // 8bit.
    QTest::newRow("plain as today, attached")
        << QStringList{} << QStringList{"--attach"}
        << QByteArrayList{"HELO" + kE, "RSET", "MAIL FROM" + kE, "RCPT TO" + kE, "RCPT TO" + kE, "DATA" + kE,
                          "Sending message" + kE, "QUIT"}
        << QByteArray("8bit") << true;
}

// Sends one report and then checks it from the tool's output, from the parsed message and from the
// wire. The password is in the environment in every row, also where no user is given, so the last
// checks cover those rows too.
void TestSecure::delivered()
{
    QFETCH(QStringList, serverArgs);
    QFETCH(QStringList, args);
    QFETCH(QByteArrayList, statuses);
    QFETCH(QByteArray, encoding);
    QFETCH(bool, attached);

    // The table cannot know the folder, which is new for each row, so "@day1.tab" is turned into a
    // path here. QFETCH gave a copy, so the table stays as it is.
    for (QString &a : args)
        if (a.startsWith(QLatin1Char('@')))  // a file in this test's folder
            a = m_dir->filePath(a.mid(1));
    START_AIOSMTPD(server, serverArgs);
    const Result r = runReduce(QStringList{m_flight, "-r", "2", "--mail", "--prefs", m_prefs, "--smtp-port",
                                           QString::number(server.port()), "--smtp-ca", m_certs->path("ca.pem")}
                                   + args,
                               kPassword);
    // Compared before the exit code, so that a failure shows what the tool complained about.
    QCOMPARE(r.err, QByteArrayList{});
    QCOMPARE(r.exitCode, 0);
    // Lines printed before this one are not compared; from here on the list must match completely
    // and in order.
    const qsizetype first = r.out.indexOf("Connecting" + kE);
    QVERIFY(first >= 0);
    QCOMPARE(r.out.mid(first + 1), (statuses + QByteArrayList{"Transmission successfull-", "thanks for participating!"}));

    // The server is a process of its own and may write the parsed message a little later than the
    // tool ends.
    QTRY_COMPARE_WITH_TIMEOUT(parsedMessages(server).size(), 1, 5000);
    const QJsonObject m = parsedMessages(server).first();
    QCOMPARE(m.value("defects").toArray().size(), 0);
    const QJsonObject h = m.value("headers").toObject();
    QVERIFY(m.value("date_ok").toBool());
    QVERIFY(h.value("Message-ID").toString().endsWith("@club.test>"));
    QCOMPARE(h.value("MIME-Version").toString(), QStringLiteral("1.0"));
    // The byte 96 of the preferences is the en dash U+2013 in Windows-1252, and FC is the umlaut.
    QCOMPARE(h.value("Subject").toString(), QString::fromUtf8("Day 1 \u2013 Fl\u00fcge"));
    QCOMPARE(h.value("From").toString(), QStringLiteral("pilot@club.test"));
    // One message with two recipients in the envelope, not two messages.
    QCOMPARE(m.value("rcpt_tos").toArray().size(), 2);

    const QJsonArray parts = m.value("parts").toArray();
    QCOMPARE(parts.size(), attached ? 2 : 1);
    const QJsonObject text = parts.at(0).toObject();
    QCOMPARE(text.value("content_type").toString(), QStringLiteral("text/plain"));
    QCOMPARE(text.value("charset").toString(), QStringLiteral("windows-1252"));
    QCOMPARE(text.value("encoding").toString().toLatin1(), encoding);
    // The report as the user wrote it: aiosmtpd has undone the dot-stuffing.
    QCOMPARE(payload(text), QByteArray(kReport).mid(1));
    if (attached) {
        const QJsonObject file = parts.at(1).toObject();
        const bool saved = args.contains(QStringLiteral("-o"));
        QCOMPARE(file.value("disposition").toString(), QStringLiteral("attachment"));
        // With -o the attachment takes the name of the saved file without its folder; without it a
        // fixed name is used.
        QCOMPARE(file.value("filename").toString(), saved ? QStringLiteral("day1.tab") : QStringLiteral("FlightData.tab"));
        QCOMPARE(file.value("encoding").toString(), QStringLiteral("base64"));
        // The bytes the tool saves with -o.
        const QString reference = m_dir->filePath("reference.tab");
        // A second run without --mail writes the same reduction to a file, which then serves as
        // the expected content.
        QCOMPARE(runReduce({m_flight, "-r", "2", "-o", reference}).exitCode, 0);
        // Makes sure that the reference was really written, since readFile() gives empty bytes for
        // a missing file.
        QVERIFY(readFile(reference).contains("130\t65"));
        QCOMPARE(payload(file), readFile(reference));
        if (saved)
            QCOMPARE(readFile(m_dir->filePath("day1.tab")), readFile(reference));
    }

    // Nothing of the login crosses the wire before the handshake, nor in the clear after it.
    const QByteArray wire = server.transcript();
    // Without a STARTTLS line in the transcript the index is -1 and the part looked at is empty,
    // so the next check bears on the STARTTLS rows.
    const qsizetype clearEnd = wire.indexOf("STARTTLS\r\n");
    QVERIFY(!wire.left(clearEnd < 0 ? 0 : clearEnd).contains("AUTH"));
    // The password as it is, alone in base64 as AUTH LOGIN sends it, and joined with the user by
    // zero bytes as AUTH PLAIN sends it.
    for (const QByteArray &secret : {kPassword, kPassword.toBase64(), ('\0' + kUser + '\0' + kPassword).toBase64()})
        QVERIFY(!wire.contains(secret));
    // Compares whole arguments, so "starttls" does not match.
    if (serverArgs.contains("tls"))
        QVERIFY(!wire.contains("EHLO"));  // everything encrypted
}

// Each row names the start of the one error line expected and, where it can be told, a command
// that must not show up in the clear on the wire.
void TestSecure::refused_data()
{
    QTest::addColumn<QStringList>("serverArgs");  // empty: a plain server
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");  // the start of the message on stderr
    QTest::addColumn<QByteArray>("wireMustLack");

    const QStringList login{"--login", QString::fromLatin1(kUser + ':' + kPassword)};
    const QString ca = m_certs->path("ca.pem");
    // The server knows another password for the same user. Its own reply is repeated in the
    // message, so the user sees the reason.
    QTest::newRow("wrong password")
        << m_certs->serverArgs("starttls") + QStringList{"--login", "pilot@club.test:other"}
        << QStringList{"--smtp-security", "starttls", "--smtp-user", kUser, "--smtp-ca", ca}
        << QByteArray("The mail server refused the login of pilot@club.test: 535 5.7.8 Authentication credentials "
                      "invalid")
        << QByteArray("MAIL FROM");
    // A user is given, yet AUTH must not appear: the tool stops instead of going on without
    // encryption.
    QTest::newRow("STARTTLS not offered")
        << QStringList{} << QStringList{"--smtp-security", "starttls", "--smtp-user", kUser}
        << QByteArray("The mail server does not offer STARTTLS, so the connection cannot be secured. Nothing was "
                      "sent.")
        << QByteArray("AUTH");
    // No --smtp-ca is given, so the authority made for this run is unknown to the tool. The rows
    // for the expired certificate and the wrong host name do give it, so that the refusal has the
    // cause they are after.
    QTest::newRow("untrusted certificate")
        << m_certs->serverArgs("tls") << QStringList{"--smtp-security", "tls"}
        << QByteArray("The mail server's certificate was refused: certificate not trusted") << QByteArray();
    QTest::newRow("self-signed certificate with STARTTLS")
        << m_certs->serverArgs("starttls", "self") << QStringList{"--smtp-security", "starttls", "--smtp-ca", ca}
        << QByteArray("The mail server's certificate was refused: certificate not trusted") << QByteArray("MAIL");
    QTest::newRow("expired certificate")
        << m_certs->serverArgs("tls", "old") << QStringList{"--smtp-security", "tls", "--smtp-ca", ca}
        << QByteArray("The mail server's certificate was refused: certificate expired") << QByteArray();
    QTest::newRow("host name mismatch")
        << m_certs->serverArgs("tls", "other") << QStringList{"--smtp-security", "tls", "--smtp-ca", ca}
        << QByteArray("The mail server's certificate was refused: host name mismatch") << QByteArray();
    // The plain server cannot answer a TLS handshake. EHLO must be missing, because nothing may be
    // said before the connection is encrypted.
    QTest::newRow("TLS against a plain server")
        << QStringList{} << QStringList{"--smtp-security", "tls", "--timeout", "5"}
        << QByteArray("The secure connection to the mail server could not be set up") << QByteArray("EHLO");
    // Both sides wait: the server for the start of a handshake, the tool for a greeting. Just the
    // timeout ends this, so it is set to 2 seconds and appears in the message.
    QTest::newRow("plain against a TLS server")
        << m_certs->serverArgs("tls") << QStringList{"--timeout", "2"}
        << QByteArray("The mail server made no progress for 2 seconds.") << QByteArray("HELO");
    QTest::newRow("STARTTLS against a TLS server")
        << m_certs->serverArgs("tls") << QStringList{"--smtp-security", "starttls", "--timeout", "2"}
        << QByteArray("The mail server made no progress for 2 seconds. It sent no greeting") << QByteArray("EHLO");
    // A limit of 120 bytes is less than the headers and attachment need. The size is part of the
    // text and not fixed here, so the comparison stops before it.
    QTest::newRow("message over SIZE")
        << m_certs->serverArgs("starttls") + QStringList{"--size", "120"}
        << QStringList{"--smtp-security", "starttls", "--smtp-ca", ca, "--attach"}
        << QByteArray("The message is ") << QByteArray();
}

// A refusal must end with exit code 1 and a single error line, without the password in it, and the
// server must have taken no message.
void TestSecure::refused()
{
    QFETCH(QStringList, serverArgs);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, wireMustLack);

    START_AIOSMTPD(server, serverArgs);
    const Result r = runReduce(QStringList{m_flight, "--mail", "--prefs", m_prefs, "--smtp-port",
                                           QString::number(server.port())} + args,
                               kPassword);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err.size(), 1);
    QVERIFY2(r.err.first().startsWith(expected), r.err.first().constData());
    QVERIFY(!r.err.first().contains(kPassword));
    QVERIFY(!r.out.contains("Transmission successfull-"));
    QVERIFY(r.ms < 15000);
    // Gives a message that was wrongly sent time to arrive; looking at once could miss it.
    QTest::qWait(200);
    QVERIFY(parsedMessages(server).isEmpty());
    // An empty text is contained in any other, so rows without a forbidden command must leave this
    // check out.
    if (!wireMustLack.isEmpty())
        QVERIFY(!server.transcript().contains(wireMustLack));
    QVERIFY(!server.transcript().contains(kPassword));
}

// The server agrees to STARTTLS and then closes the connection. The tool must give up and not
// carry on in the clear, although it has a user and a password.
void TestSecure::droppedAfterStartTls()
{
    // One entry for each turn of the server: the greeting, the reply to EHLO and the reply to
    // STARTTLS.
    ScriptedSmtpServer server({{"220 mail.test ESMTP\r\n"}, {"250-mail.test\r\n250 STARTTLS\r\n"},
                               {"220 go ahead\r\n", "<drop>"}});
    const Result r = runReduce({m_flight, "--mail", "--prefs", m_prefs, "--smtp-port", QString::number(server.port()),
                                "--smtp-security", "starttls", "--smtp-user", kUser, "--timeout", "5"},
                               kPassword);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err.size(), 1);
    // Either message may come, depending on whether the loss is noticed by the handshake or by the
    // socket.
    QVERIFY2(r.err.first().startsWith("The secure connection to the mail server could not be set up")
                 || r.err.first() == "A TCP error occurred: 102",
             r.err.first().constData());
    QVERIFY(r.ms < 10000);
    const QByteArray received = server.received();
    // These two show that the dialogue really got as far as STARTTLS; otherwise the missing AUTH
    // below would mean nothing.
    QVERIFY(received.startsWith("EHLO "));
    QVERIFY(received.contains("\r\nSTARTTLS\r\n"));
    QVERIFY(!received.contains("AUTH"));
}

// Input that the tool must turn down before it sends. Each row breaks one rule, and the other
// arguments are chosen so that no earlier rule is met first.
void TestSecure::badInput_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("password");  // null: none in the environment
    QTest::addColumn<QByteArray>("expected");  // the start of the usage line

    const QString missing = QStringLiteral("/nonexistent/ca.pem");
    // Lies outside m_dir, because init() makes a new folder for each row after this function has
    // run. The process number keeps two runs at the same time apart.
    const QString notPem = QDir::temp().filePath("velmora-not-pem-%1.txt").arg(QCoreApplication::applicationPid());
    writeFile(notPem, "this is no certificate\n");
    QTest::newRow("non-ASCII user") << QStringList{"--smtp-security", "tls", "--smtp-user", QString::fromUtf8("p\u00fclot")}
                                    << kPassword << QByteArray("velmora-reduce: --smtp-user may hold only plain ASCII");
    QTest::newRow("non-ASCII password") << QStringList{"--smtp-security", "tls", "--smtp-user", kUser}
                                        << QByteArray("p\xC3\xA4ss")
                                        << QByteArray("velmora-reduce: the mail server password may hold only");
    // Empty but not null: the variable is there without a value. The next row has no variable at
    // all, and both must bring the same message.
    QTest::newRow("empty password") << QStringList{"--smtp-security", "tls", "--smtp-user", kUser} << QByteArray("")
                                    << QByteArray("velmora-reduce: --smtp-user needs a password");
    QTest::newRow("no password") << QStringList{"--smtp-security", "starttls", "--smtp-user", kUser} << QByteArray()
                                 << QByteArray("velmora-reduce: --smtp-user needs a password");
    QTest::newRow("login without TLS") << QStringList{"--smtp-user", kUser} << kPassword
                                       << QByteArray("velmora-reduce: --smtp-user needs --smtp-security starttls or tls");
    // Together with the row for port 0 this tests both ends: 70000 is above 65535 and 0 is below
    // 1.
    QTest::newRow("port out of range") << QStringList{"--smtp-security", "tls", "--smtp-port", "70000"} << QByteArray()
                                       << QByteArray("velmora-reduce: --smtp-port needs a port number from 1 to 65535");
    QTest::newRow("port 0") << QStringList{"--smtp-port", "0"} << QByteArray()
                            << QByteArray("velmora-reduce: --smtp-port needs a port number from 1 to 65535");
    QTest::newRow("unknown security") << QStringList{"--smtp-security", "ssl"} << QByteArray()
                                      << QByteArray("velmora-reduce: --smtp-security must be none, starttls or tls");
    QTest::newRow("CA file missing") << QStringList{"--smtp-security", "tls", "--smtp-ca", missing} << QByteArray()
                                     << QByteArray("velmora-reduce: The CA certificate file /nonexistent/ca.pem does "
                                                   "not exist.");
    QTest::newRow("CA file not PEM") << QStringList{"--smtp-security", "tls", "--smtp-ca", notPem} << QByteArray()
                                     << QByteArray("velmora-reduce: The CA certificate file " + notPem.toUtf8()
                                                   + " holds no PEM certificate.");
    QTest::newRow("CA file a directory") << QStringList{"--smtp-security", "tls", "--smtp-ca", "/tmp"} << QByteArray()
                                         << QByteArray("velmora-reduce: The CA certificate file /tmp is not a regular");
    // The option is unknown on purpose: a command line can be read by other users of the machine.
    QTest::newRow("password on the command line") << QStringList{"--smtp-password", "x"} << QByteArray()
                                                  << QByteArray("velmora-reduce: Unknown option 'smtp-password'");
    QTest::newRow("password file missing")
        << QStringList{"--smtp-security", "tls", "--smtp-user", kUser, "--smtp-password-file", missing} << QByteArray()
        << QByteArray("velmora-reduce: --smtp-password-file: '/nonexistent/ca.pem' is not a readable file");
}

void TestSecure::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, password);
    QFETCH(QByteArray, expected);
    QTcpServer listener;  // would see any connection
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const Result r = runReduce(QStringList{m_flight, "--mail", "--prefs", m_prefs} + args, password);
    // Tells refused input from a sending that failed, which ends with 1 in refused().
    QCOMPARE(r.exitCode, 2);
    QVERIFY(!r.err.isEmpty());
    // Just the first line is compared, so more lines may follow it.
    QVERIFY2(r.err.first().startsWith(expected), r.err.first().constData());
    QVERIFY(!listener.hasPendingConnections());
}

QTEST_GUILESS_MAIN(TestSecure)
#include "tst_secure.moc"
