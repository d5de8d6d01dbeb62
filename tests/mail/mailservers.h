#pragma once
// Mail servers on 127.0.0.1 for the e-mail tests: Debian's aiosmtpd behind a recording proxy
// (smtp_server.py), and a scripted server whose replies, pieces and drops the test chooses.
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// What a run of velmora-reduce printed, line by line (CR LF or LF), and how long it took.
struct ReduceRun {
    int exitCode = -1;
    QByteArrayList out;
    QByteArrayList err;
    qint64 ms = 0;
};

inline QByteArrayList outputLines(QByteArray text)
{
    text.replace("\r\n", "\n");
    QByteArrayList l = text.split('\n');
    if (!l.isEmpty() && l.last().isEmpty())
        l.removeLast();
    return l;
}

// Runs the tool with the event loop going, so a server in this process can answer. A run that
// does not end within `timeoutMs` is killed and comes back with exit code -1.
inline ReduceRun runReduceServing(const QStringList &args, const QProcessEnvironment &env, int timeoutMs)
{
    QProcess p;
    p.setProgram(QDir(qEnvironmentVariable("VELMORA_BINARY_DIR")).filePath("src/reduce/velmora-reduce"));
    p.setArguments(args);
    p.setProcessEnvironment(env);
    QSignalSpy done(&p, &QProcess::finished);
    QElapsedTimer clock;
    clock.start();
    p.start();
    ReduceRun r;
    if (!done.wait(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.ms = clock.elapsed();
    r.exitCode = p.exitCode();
    r.out = outputLines(p.readAllStandardOutput());
    r.err = outputLines(p.readAllStandardError());
    return r;
}

// Runs tests/mail/smtp_server.py with the system Python, which carries python3-aiosmtpd.
class AiosmtpdServer {
public:
    explicit AiosmtpdServer(const QStringList &extraArgs = {})
    {
        const QString script = QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath("tests/mail/smtp_server.py");
        m_transcript = m_dir.filePath("transcript.bin");
        m_messages = m_dir.filePath("messages.bin");
        m_parsed = m_dir.filePath("parsed.jsonl");
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{script, "--transcript", m_transcript, "--messages", m_messages, "--parsed", m_parsed,
                                           "--lifetime", "60"}
                               + extraArgs);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray line;
        QElapsedTimer clock;
        clock.start();
        while (!line.endsWith('\n') && clock.elapsed() < 15000 && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(200);
            line += m_process.readAllStandardOutput();
        }
        if (line.startsWith("NO-AIOSMTPD"))
            m_problem = "python3-aiosmtpd is missing for /usr/bin/python3: run tools/deps.sh test";
        else if (line.startsWith("PORT "))
            m_port = quint16(line.mid(5).trimmed().toUInt());
        else
            m_problem = "smtp_server.py did not start: " + line;
    }
    ~AiosmtpdServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint16 port() const { return m_port; }
    QByteArray problem() const { return m_problem; }
    // Everything the clients sent, byte for byte.
    QByteArray transcript() const { return readAll(m_transcript); }
    // The messages as aiosmtpd took them in (after its own un-stuffing).
    QByteArray messages() const { return readAll(m_messages); }
    // Each message as Python's email package read it: one JSON object a line.
    QByteArray parsed() const { return readAll(m_parsed); }

private:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QString m_transcript;
    QString m_messages;
    QString m_parsed;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_problem;
};

// A certificate authority and server certificates made with the openssl command for one test
// run: "ca.pem"; "server.pem"/"server.key" for 127.0.0.1 and localhost; "other.pem"/"other.key"
// for mail.other.test (a host-name mismatch on 127.0.0.1); "self.pem"/"self.key" self-signed;
// "old.pem"/"old.key" for 127.0.0.1, expired in 2020.
class TestCertificates {
public:
    TestCertificates()
    {
        const auto run = [this](const QStringList &args) {
            QProcess p;
            p.setWorkingDirectory(m_dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("openssl"), args);
            if (!p.waitForFinished(20000) || p.exitCode() != 0) {
                m_problem = "openssl " + args.join(' ').toUtf8() + ": " + p.readAll();
                return false;
            }
            return true;
        };
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        QFile ext(m_dir.filePath("ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        ext.write("[server]\nsubjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n"
                  "[other]\nsubjectAltName=DNS:mail.other.test\nextendedKeyUsage=serverAuth\n");
        ext.close();
        m_ok = run(QStringList{"req", "-x509"} + ec
                   + QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Velmora Test CA",
                                 "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"});
        for (const char *name : {"server", "other"}) {
            const QString n = QLatin1String(name);
            m_ok = m_ok && run(QStringList{"req"} + ec + QStringList{"-keyout", n + ".key", "-out", n + ".csr", "-subj",
                                                                     "/CN=" + n});
            m_ok = m_ok && run({"x509", "-req", "-in", n + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                "-CAcreateserial", "-out", n + ".pem", "-days", "2", "-extfile", "ext.cnf",
                                "-extensions", n});
        }
        // An expired one needs "openssl ca", the one command that takes a start and end date.
        QFile caConfig(m_dir.filePath("ca.cnf"));
        caConfig.open(QIODevice::WriteOnly);
        caConfig.write("[ca]\ndefault_ca=test\n[test]\ndatabase=index.txt\nnew_certs_dir=.\nserial=serial\n"
                       "default_md=sha256\npolicy=anything\nx509_extensions=server\nunique_subject=no\n"
                       "[anything]\ncommonName=supplied\n[server]\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
                       "extendedKeyUsage=serverAuth\n");
        caConfig.close();
        QFile(m_dir.filePath("index.txt")).open(QIODevice::WriteOnly);
        QFile serial(m_dir.filePath("serial"));
        serial.open(QIODevice::WriteOnly);
        serial.write("01\n");
        serial.close();
        m_ok = m_ok && run(QStringList{"req"} + ec + QStringList{"-keyout", "old.key", "-out", "old.csr", "-subj", "/CN=old"});
        m_ok = m_ok && run({"ca", "-batch", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key", "-in", "old.csr",
                            "-out", "old.pem", "-startdate", "20200101000000Z", "-enddate", "20200102000000Z", "-notext"});
        m_ok = m_ok && run(QStringList{"req", "-x509"} + ec + QStringList{"-keyout", "self.key", "-out", "self.pem",
                                                                         "-days", "2", "-subj", "/CN=127.0.0.1",
                                                                         "-addext", "subjectAltName=IP:127.0.0.1"});
    }
    bool ok() const { return m_ok; }
    QByteArray problem() const { return m_problem; }
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }
    // The aiosmtpd arguments of a server with the named certificate.
    QStringList serverArgs(const char *security, const char *cert = "server") const
    {
        const QString c = QLatin1String(cert);
        return {"--security", QLatin1String(security), "--cert", m_dir.filePath(c + ".pem"), "--key",
                m_dir.filePath(c + ".key")};
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
    QByteArray m_problem;
};

#define START_AIOSMTPD(server, ...)                                                                                \
    AiosmtpdServer server{__VA_ARGS__};                                                                            \
    if (server.port() == 0)                                                                                        \
        QFAIL(server.problem().constData());

// Sends reply number 0 on connection and the next one after each complete command (a line
// ended by CR LF; after a 354, the message up to its ending "."). A reply is a list of pieces
// sent 30 ms apart; the piece "<drop>" closes the connection instead, "<wait>" adds 300 ms.
class ScriptedSmtpServer : public QObject {
public:
    explicit ScriptedSmtpServer(QList<QByteArrayList> replies) : m_replies(std::move(replies))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            m_socket = m_server.nextPendingConnection();
            if (m_slowRead > 0) {
                // Takes at most m_slowRead bytes every 100 ms; the rest waits in the client.
                m_socket->setReadBufferSize(m_slowRead);
                // A small kernel buffer too, so the bytes wait in the client, whatever the
                // machine's TCP tuning.
                m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
                auto *tick = new QTimer(m_socket);
                connect(tick, &QTimer::timeout, this, &ScriptedSmtpServer::onRead);
                tick->start(100);
            } else {
                connect(m_socket, &QTcpSocket::readyRead, this, &ScriptedSmtpServer::onRead);
            }
            connect(m_socket, &QTcpSocket::disconnected, this, [this] { m_closed = true; });
            sendNext();
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // A server that reads slowly but steadily: bytes every 100 ms.
    void setSlowRead(qint64 bytes) { m_slowRead = bytes; }
    QByteArray received() const { return m_received; }
    bool clientClosed() const { return m_closed; }

private:
    void onRead()
    {
        const QByteArray bytes = m_socket->readAll();
        m_received += bytes;
        m_pending += bytes;
        while (true) {
            const QByteArray end = m_inData ? QByteArray("\r\n.\r\n") : QByteArray("\r\n");
            const qsizetype at = m_pending.indexOf(end, m_searchFrom);
            if (at < 0) {
                m_searchFrom = qMax<qsizetype>(0, m_pending.size() - end.size());
                return;
            }
            m_pending.remove(0, at + end.size());
            m_searchFrom = 0;
            m_inData = false;
            sendNext();
        }
    }

    void sendNext()
    {
        if (m_next >= m_replies.size())
            return;
        const QByteArrayList pieces = m_replies.at(m_next++);
        m_inData = pieces.join().replace("<wait>", "").startsWith("354");
        int delay = 0;
        for (const QByteArray &piece : pieces) {
            if (piece == "<wait>") {
                delay += 300;
                continue;
            }
            QPointer<QTcpSocket> socket = m_socket;
            QTimer::singleShot(delay, this, [socket, piece] {
                if (!socket)
                    return;
                if (piece == "<drop>")
                    socket->disconnectFromHost();
                else
                    socket->write(piece);
            });
            delay += 30;
        }
    }

    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    QList<QByteArrayList> m_replies;
    int m_next = 0;
    bool m_inData = false;
    bool m_closed = false;
    QByteArray m_received;
    QByteArray m_pending;
    qsizetype m_searchFrom = 0;
    qint64 m_slowRead = 0;
};

// The replies of a server that accepts everything for n recipients.
// The message's Date and Message-ID differ in every run: checked for their form, then masked so
// the rest of a transcript compares byte for byte.
inline QByteArray maskedStamps(const QByteArray &transcript)
{
    static const QRegularExpression date(
        QStringLiteral("\r\nDate: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{1,2} [A-Z][a-z]{2} \\d{4} "
                       "\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"));
    static const QRegularExpression id(QStringLiteral("\r\nMessage-ID: <[^@>\\s]+@[^>\\s]+>\r\n"));
    QString text = QString::fromLatin1(transcript);
    text.replace(date, QStringLiteral("\r\nDate: <date>\r\n"));
    text.replace(id, QStringLiteral("\r\nMessage-ID: <id>\r\n"));
    return text.toLatin1();
}

inline QList<QByteArrayList> acceptingReplies(int recipients)
{
    QList<QByteArrayList> r{{"220 mail.test ESMTP\r\n"}, {"250 mail.test\r\n"}, {"250 OK\r\n"}, {"250 OK\r\n"}};
    for (int i = 0; i < recipients; ++i)
        r.append(QByteArrayList{"250 OK\r\n"});
    r.append(QByteArrayList{"354 go ahead\r\n"});
    r.append(QByteArrayList{"250 queued\r\n"});
    r.append(QByteArrayList{"221 bye\r\n", "<drop>"});
    return r;
}
