// velmora-hq as the headquarters run it, with the upload of the batch tool and of the core.
#include "batchupload.h"
#include "package.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmora;

namespace {

// Runs the built server as a child process and plays the pilots against it, over raw sockets,
// through runBatchUpload() or with the batch tool as a second process. Each test gets a new folder
// and an unstarted process from init(), and cleanup() stops the server before the folder goes. The
// server chooses its own port, so a test must first get it from startServer() or serverPort()
// before it can connect. Results are judged by replies, stored files, printed logs and exit codes.
// The programs and the example flight are found through two environment variables.
QString binary(const char *relative)
{
    return QDir(qEnvironmentVariable("VELMORA_BINARY_DIR")).filePath(QString::fromLatin1(relative));
}

// The server runs in a process of its own here, so blocking socket calls are fine.
QByteArray exchange(QTcpSocket &s, const QByteArray &message)
{
    s.write(message);
    // The wait also returns false when nothing is left to send, so only bytes still queued count
    // as a failure.
    if (!s.waitForBytesWritten(5000) && s.bytesToWrite() > 0)
        return "<not sent>";
    // Returns whatever the first arrival brings, which suits the short replies here, one to each
    // message.
    return s.waitForReadyRead(5000) ? s.readAll() : QByteArray("<no reply>");
}

}  // namespace

class TestHqProgram : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void uploadStored();
    void fullDiskStoresNothing();
    void fileLimitCapsThePilots();
    void badOptions_data();
    void badOptions();
    void taskFileRefused_data();
    void taskFileRefused();
    void batchToolUploads();
    void batchToolFailures_data();
    void batchToolFailures();
    void hangUpKeepsServing();
    void terminateLetsTheUploadFinish();
    void version();
    void configRefused_data();
    void configRefused();
    void configApplied();
    void unwritableFolder();

private:
    quint16 startServer();
    quint16 serverPort();

    QTemporaryDir *m_folder = nullptr;
    QProcess *m_server = nullptr;
    QByteArray m_log;  // the server's log (stderr) read so far
};

void TestHqProgram::init()
{
    m_folder = new QTemporaryDir;
    m_server = new QProcess;
    m_server->setReadChannel(QProcess::StandardError);
    m_log.clear();
}

void TestHqProgram::cleanup()
{
    if (m_server->state() != QProcess::NotRunning) {
        // A polite request to end comes first, and the kill follows only after five seconds. The
        // last wait collects the killed process before its object is deleted.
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
    // Port 0 lets the system pick a free port, so runs side by side do not collide.
    m_server->start(binary("src/hq/velmora-hq"), {"--port", "0", "--dir", m_folder->filePath("uploads")});
    return serverPort();
}

// The port of the started server from its log, 0 when it did not come.
quint16 TestHqProgram::serverPort()
{
    if (!m_server->waitForStarted(5000))
        return 0;
    const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
    for (int i = 0; i < 50 && !listening.match(QString::fromUtf8(m_log)).hasMatch(); ++i) {
        m_server->waitForReadyRead(100);
        m_log += m_server->readAllStandardError();
    }
    const auto match = listening.match(QString::fromUtf8(m_log));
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
    const QStringList files = uploads.entryList({"*.tab", "*.meta"}, QDir::Files | QDir::Hidden, QDir::Name);
    QCOMPARE(files.size(), 2);
    QVERIFY(files.at(0).startsWith("D-1234_") && files.at(0).endsWith(".meta"));
    QCOMPARE(files.at(1), files.at(0).chopped(5) + ".tab");
    QFile f(uploads.filePath(files.at(1)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), packageHeaderLine() + "1\t100\t\t1.25\t\t\t\t\t\r2\t200\t\t2.25\t\t\t\t\t\r3\t300\t\t3.25\t\t\t\t\t\r");

    m_server->waitForReadyRead(1000);
    m_log += m_server->readAllStandardError();
    QVERIFY2(m_log.contains(" info stored "), m_log.constData());
}

void TestHqProgram::fullDiskStoresNothing()
{
    // The server in a mount namespace of its own, storing onto a 16 KB tmpfs.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        QSKIP("no unshare");
    const QString disk = m_folder->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    // The upload database stays off the small disk: this is about the files.
    const QString script = QStringLiteral("mount -t tmpfs -o size=16k tmpfs \"$1\" || exit 99; "
                                          "exec \"$2\" --port 0 --dir \"$1\" --db \"$3\"");
    m_server->start(unshare, {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                              QStringLiteral("sh"), disk, binary("src/hq/velmora-hq"), m_folder->filePath("uploads.sqlite")});
    const quint16 port = serverPort();
    if (port == 0 && m_server->waitForFinished(5000)
        && (m_server->exitCode() == 99 || (m_log + m_server->readAllStandardError()).contains("unshare failed")))
        QSKIP("cannot mount a tmpfs here");
    QVERIFY(port != 0);

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(s.waitForConnected(5000));
    QCOMPARE(exchange(s, "Helau"), QByteArray("Login OK"));
    QCOMPARE(exchange(s, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QCOMPARE(exchange(s, "CPILOTID =D-FULL"), QByteArray("CPILOT OK"));
    QCOMPARE(exchange(s, "CONTESTSIG =s"), QByteArray("CONTESTSIG OK"));
    QCOMPARE(exchange(s, "CDATA=" + packageHeaderLine()), QByteArray("CDATA OK"));
    for (int i = 1; i <= 40; ++i)  // 40 KB: more than the disk holds
        QCOMPARE(exchange(s, "CDATA=" + QByteArray::number(i) + '\t' + QByteArray(1000, '7') + '\r'), QByteArray("CDATA OK"));
    // The pilot is not told it went well.
    QCOMPARE(exchange(s, "EDATA"), QByteArray("ERR upload not stored"));

    // The real reason in the log, and nothing left on the disk, not even a temporary file.
    QByteArray log;
    for (int i = 0; i < 20 && !log.contains("No space"); ++i) {
        m_server->waitForReadyRead(100);
        log += m_server->readAllStandardError();
    }
    QVERIFY2(log.contains(": cannot write the table: No space left on device\n"), log.constData());
    const QString seen = QStringLiteral("/proc/%1/root%2").arg(m_server->processId()).arg(disk);
    QVERIFY(QFileInfo(seen).isDir());
    QCOMPARE(QDir(seen).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

void TestHqProgram::fileLimitCapsThePilots()
{
    // 40 open files, soft and hard: room for 20 pilots besides the server's own and the scoring's.
    m_server->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("ulimit -n 40 && exec \"$0\" \"$@\""),
                                           binary("src/hq/velmora-hq"), QStringLiteral("--port"), QStringLiteral("0"),
                                           QStringLiteral("--dir"), m_folder->path(), QStringLiteral("--max-clients"),
                                           QStringLiteral("100")});
    const quint16 port = serverPort();
    QVERIFY(port != 0);
    QVERIFY2(m_log.contains(" warning --max-clients lowered from 100 to 20"), m_log.constData());

    // More pilots than the limit: 20 are served, the others told the server is busy.
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    int served = 0, busy = 0;
    for (int i = 0; i < 60; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(s->waitForConnected(5000));
        const QByteArray reply = exchange(*s, "Helau");
        served += reply == "Login OK";
        // A refused pilot may lose the words to the reset that its own late "Helau" causes.
        busy += reply == "ERR server busy"
                || (reply != "Login OK" && (s->state() != QAbstractSocket::ConnectedState || s->waitForDisconnected(2000)));
        crowd.push_back(std::move(s));
    }
    QCOMPARE(served, 20);
    QCOMPARE(busy, 40);

    // When they have gone, the server takes new pilots again.
    crowd.clear();
    QTest::qWait(200);
    QTcpSocket next;
    next.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(next.waitForConnected(5000));
    QCOMPARE(exchange(next, "Helau"), QByteArray("Login OK"));
    QVERIFY(m_server->state() == QProcess::Running);
}

void TestHqProgram::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("port not a number") << QStringList{"--port", "eighty"};
    QTest::newRow("port too large") << QStringList{"--port", "70000"};
    QTest::newRow("idle zero") << QStringList{"--idle", "0"};
    QTest::newRow("message time-out zero") << QStringList{"--message-timeout", "0"};
    QTest::newRow("upload time-out not a number") << QStringList{"--upload-timeout", "2h"};
    // A week is 7 * 24 * 3600 = 604800 seconds, so this is the first value beyond it.
    QTest::newRow("upload time-out over a week") << QStringList{"--upload-timeout", "604801"};
    QTest::newRow("listen not an address") << QStringList{"--listen", "nowhere"};
}

void TestHqProgram::badOptions()
{
    QFETCH(QStringList, arguments);
    // The folder is a valid one, so the option under test is the only reason to refuse. A server
    // that accepted it would keep running and fail the wait below.
    m_server->start(binary("src/hq/velmora-hq"), arguments + QStringList{"--dir", m_folder->path()});
    QVERIFY(m_server->waitForFinished(5000));
    QCOMPARE(m_server->exitCode(), 2);
    QVERIFY(!m_server->readAllStandardError().isEmpty());
}

void TestHqProgram::taskFileRefused_data()
{
    QTest::addColumn<QByteArray>("cup");       // "<none>": no such file
    QTest::addColumn<QByteArray>("message");   // part of what the start says
    QTest::newRow("no such file") << QByteArray("<none>") << QByteArray("cannot read the task file");
    QTest::newRow("a point that is no waypoint")
        << QByteArray("name,code,country,lat,lon,elev,style\n\"Home\",\"H\",DE,5100.000N,00700.000E,100.0m,2\n"
                      "-----Related Tasks-----\n\"T\",\"Home\",\"Home\",\"Nowhere\",\"Home\"\n")
        << QByteArray("line 4");
}

// A task file that is no task stops the start with its message: the office learns of it now,
// not from a day scored against nothing.
void TestHqProgram::taskFileRefused()
{
    QFETCH(QByteArray, cup);
    QFETCH(QByteArray, message);
    const QString path = m_folder->filePath("day.cup");
    if (cup != "<none>") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cup);
    }
    m_server->start(binary("src/hq/velmora-hq"), {"--port", "0", "--listen", "127.0.0.1", "--dir", m_folder->path(), "--task", path});
    QVERIFY(m_server->waitForFinished(10000));
    QCOMPARE(m_server->exitCode(), 1);
    const QByteArray log = m_server->readAllStandardError();
    QVERIFY2(log.contains(message), log.constData());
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
    const QStringList files = uploads.entryList({QStringLiteral("*.tab")}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QFile f(uploads.filePath(files.first()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArrayList lines = f.readAll().split('\r');
    QCOMPARE(lines.size(), 1 + 12 + 1);
    QCOMPARE(lines.at(0) + '\r', packageHeaderLine());
    QVERIFY(lines.at(1).startsWith("100\t"));
    QVERIFY(lines.at(12).startsWith("1200\t"));
    QCOMPARE(lines.at(1).count('\t'), 8);

    // Beside the table, each row's time: the flight's "_totl,_time" from its first row on.
    QFile times(uploads.filePath(files.first().chopped(4) + ".times"));
    QVERIFY(times.open(QIODevice::ReadOnly));
    const QByteArrayList seconds = times.readAll().split('\n');
    QCOMPARE(seconds.size(), 12 + 1);
    QVERIFY(seconds.last().isEmpty());
    double last = 0;
    for (const QByteArray &t : seconds.mid(0, 12)) {
        bool ok = false;
        const double v = t.toDouble(&ok);
        QVERIFY2(ok && v > last, t.constData());
        last = v;
    }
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
    // Listening first yields a port that was free a moment ago. Closed again, it refuses the
    // connection; left open, it lets the tool connect but never answers.
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    const quint16 port = listener.serverPort();
    if (server == "closed")
        listener.close();
    QProcess reduce;
    // The spy is set up before the start, so even a very quick exit is recorded.
    QSignalSpy finished(&reduce, &QProcess::finished);
    reduce.start(binary("src/reduce/velmora-reduce"),
                 {QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath("examples/glider-flight.txt"), "--upload",
                  "127.0.0.1", "--port", QString::number(port), "--timeout", "1"});
    QVERIFY(finished.wait(30000));  // spins the event loop, so the silent server accepts
    QCOMPARE(reduce.exitCode(), 1);
    // The tool must have got as far as trying to connect, so an early exit over its arguments or
    // the flight file does not pass for the expected failure.
    QVERIFY(reduce.readAllStandardOutput().contains("Requesting connection"));
}

void TestHqProgram::hangUpKeepsServing()
{
    // SIGHUP reads the roster again; a broken one is reported and the old one kept, and the
    // server serves on either way.
    const QString roster = m_folder->filePath("roster.csv");
    const auto writeRoster = [&](const QByteArray &text) {
        QFile f(roster);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    writeRoster("pilot\nD-1\n");
    m_server->start(binary("src/hq/velmora-hq"),
                    {"--port", "0", "--dir", m_folder->filePath("uploads"), "--roster", roster});
    const quint16 port = serverPort();
    QVERIFY(port != 0);
    const auto hangUp = [&](const QByteArray &expected) {
        m_log.clear();
        ::kill(pid_t(m_server->processId()), SIGHUP);
        for (int i = 0; i < 50 && !m_log.contains(" info reload"); ++i) {
            m_server->waitForReadyRead(100);
            m_log += m_server->readAllStandardError();
        }
        QVERIFY2(m_log.contains(expected), m_log.constData());
    };
    writeRoster("pilot\nD-1\nD-2\n");
    hangUp(" info reloaded the roster\n");
    writeRoster("name\nno pilot column\n");
    hangUp(" warning reload: the roster ");
    QVERIFY(m_log.contains(" info reload: no roster or task file read again\n"));

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(s.waitForConnected(5000));
    QCOMPARE(exchange(s, "Helau"), QByteArray("Login OK"));
    QCOMPARE(m_server->state(), QProcess::Running);
}

void TestHqProgram::terminateLetsTheUploadFinish()
{
    // A pilot about to end an upload when the service is stopped: no one new is let in,
    // the upload under way is still stored, and the server leaves on its own with status 0.
    const quint16 port = startServer();
    QVERIFY(port != 0);
    QTcpSocket pilot;
    pilot.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(pilot.waitForConnected(5000));
    QCOMPARE(exchange(pilot, "Helau"), QByteArray("Login OK"));
    QCOMPARE(exchange(pilot, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QCOMPARE(exchange(pilot, "CPILOTID =D-STOP"), QByteArray("CPILOT OK"));
    QCOMPARE(exchange(pilot, "CONTESTSIG =s"), QByteArray("CONTESTSIG OK"));
    QCOMPARE(exchange(pilot, "CDATA=" + packageHeaderLine()), QByteArray("CDATA OK"));
    QCOMPARE(exchange(pilot, "CDATA=1\t7\r"), QByteArray("CDATA OK"));

    ::kill(pid_t(m_server->processId()), SIGTERM);
    for (int i = 0; i < 50 && !m_log.contains(" info stopping"); ++i) {
        m_server->waitForReadyRead(100);
        m_log += m_server->readAllStandardError();
    }
    QVERIFY2(m_log.contains(" info stopping: no new connections, 1 pilot(s) connected"), m_log.constData());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(2000) || !late.waitForReadyRead(300));

    const QByteArray bye = exchange(pilot, "EDATA");
    QVERIFY2(!bye.startsWith("ERR") && !bye.startsWith("<no"), bye.constData());
    pilot.disconnectFromHost();

    QVERIFY(m_server->waitForFinished(5000));
    QCOMPARE(m_server->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_server->exitCode(), 0);
    m_log += m_server->readAllStandardError();
    QVERIFY2(m_log.contains(" info stored ") && m_log.endsWith(" info stopped\n"), m_log.constData());
    QVERIFY(!m_log.contains("cut off"));
    QCOMPARE(QDir(m_folder->filePath("uploads")).entryList({"D-STOP_*.tab"}, QDir::Files).size(), 1);
}

void TestHqProgram::version()
{
    m_server->start(binary("src/hq/velmora-hq"), {"--version"});
    QVERIFY(m_server->waitForFinished(5000));
    QCOMPARE(m_server->exitCode(), 0);
    QCOMPARE(m_server->readAllStandardOutput(), QByteArray("velmora-hq " VELMORA_VERSION "\n"));
}

void TestHqProgram::configRefused_data()
{
    QTest::addColumn<QByteArray>("config");  // "@" stands for the temporary folder
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown key") << QByteArray("port = 0\nmax-pilots = 3\n") << 0600
                                 << "@/hq.conf, line 2: unknown key max-pilots";
    QTest::newRow("bad value") << QByteArray("port = 0\n\nidle = 0\n") << 0600
                               << "--idle must be a number from 1 to 86400 (@/hq.conf, line 3)";
    QTest::newRow("bad address") << QByteArray("listen = localhost:83\n") << 0600
                                 << "--listen: not an address: localhost:83 (@/hq.conf, line 1)";
    QTest::newRow("duplicate key") << QByteArray("port = 0\nport = 83\n") << 0600 << "@/hq.conf, line 2: port is given a second time";
    QTest::newRow("token in a file all may read") << QByteArray("http = 0\nhttp-token-file = @/token\n") << 0644
                                                  << "@/hq.conf, line 2: names http-token-file, but every user may read the file";
    QTest::newRow("no such file") << QByteArray() << 0 << "cannot read the configuration file @/hq.conf";
}

void TestHqProgram::configRefused()
{
    // Refused before anything starts: no folder made, no port taken.
    QFETCH(QByteArray, config);
    QFETCH(int, mode);
    QFETCH(QString, message);
    const QString conf = m_folder->filePath("hq.conf");
    if (mode != 0) {
        QFile f(conf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(config.replace('@', m_folder->path().toUtf8()));
        f.close();
        QCOMPARE(::chmod(qPrintable(conf), mode_t(mode)), 0);
    }
    m_server->start(binary("src/hq/velmora-hq"), {"--config", conf, "--dir", m_folder->filePath("up")});
    QVERIFY(m_server->waitForFinished(5000));
    QCOMPARE(m_server->exitCode(), 2);
    const QString err = QString::fromUtf8(m_server->readAllStandardError());
    QVERIFY2(err.contains(message.replace(u'@', m_folder->path())), qPrintable(err));
    QVERIFY(!QFileInfo::exists(m_folder->filePath("up")));
}

void TestHqProgram::configApplied()
{
    // The file's values are taken; one also on the command line is the command line's.
    QFile f(m_folder->filePath("hq.conf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("# headquarters\nport = 70000\nlisten = 127.0.0.1\ndir = " + m_folder->filePath("fromfile").toUtf8() + "\n");
    f.close();
    m_server->start(binary("src/hq/velmora-hq"), {"--config", f.fileName(), "--port", "0"});
    const quint16 port = serverPort();
    QVERIFY2(port != 0, m_log.constData());
    QVERIFY2(m_log.contains("storing uploads in " + m_folder->filePath("fromfile").toUtf8()), m_log.constData());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(s.waitForConnected(5000));
    QCOMPARE(exchange(s, "Helau"), QByteArray("Login OK"));
}

void TestHqProgram::unwritableFolder()
{
    // A service's state folder it cannot write: said at start, exit 1 (not a crash to retry).
    const QString folder = m_folder->filePath("readonly");
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(qPrintable(folder), 0555), 0);
    QStringList command{binary("src/hq/velmora-hq"), "--port", "0", "--dir", folder};
    if (::getuid() == 0) {
        // Root writes anywhere: run as nobody, as the unit's own user would be.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("running as root without setpriv");
        QCOMPARE(::chmod(qPrintable(m_folder->path()), 0755), 0);
        command = QStringList{setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"} + command;
    }
    m_server->start(command.first(), command.mid(1));
    QVERIFY(m_server->waitForFinished(5000));
    QCOMPARE(m_server->exitCode(), 1);
    const QByteArray err = m_server->readAllStandardError();
    QVERIFY2(err.contains(" error the upload folder " + folder.toUtf8() + " is not writable by this user (uid "),
             err.constData());
}

QTEST_GUILESS_MAIN(TestHqProgram)
#include "tst_hqprogram.moc"
