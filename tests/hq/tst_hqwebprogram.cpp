// velmora-hq with its database and web page as headquarters start it: the options, a database
// it must not use, the token file, and a folder left behind by a crash.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

QString hqProgram()
{
    return QDir(qEnvironmentVariable("VELMORA_BINARY_DIR")).filePath(QStringLiteral("src/hq/velmora-hq"));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// As the README makes it: readable by its owner only.
void writeToken(const QString &path, const QByteArray &bytes)
{
    writeFile(path, bytes);
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// Starts velmora-hq and reads its output until it listens (and serves the page, with --http).
QByteArray startHq(QProcess &hq, const QStringList &arguments)
{
    hq.setReadChannel(QProcess::StandardError);  // the server logs to stderr
    hq.start(hqProgram(), arguments);
    if (!hq.waitForStarted(5000))
        return {};
    const QByteArray ready = arguments.contains("--http") ? "web page at" : "listening on port";
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains(ready); ++i) {
        hq.waitForReadyRead(100);
        out += hq.readAllStandardError();
    }
    return out;
}

quint16 uploadPort(const QByteArray &out)
{
    return quint16(QRegularExpression("listening on port (\\d+)").match(QString::fromLatin1(out)).captured(1).toUInt());
}

// The server runs in a process of its own: blocking socket calls are fine here.
QByteArray say(QTcpSocket &pilot, const QByteArray &message, int waitMs = 5000)
{
    pilot.write(message);
    QByteArray reply;
    while (reply.isEmpty() && pilot.waitForReadyRead(waitMs))
        reply += pilot.readAll();
    return reply;
}

// Logs in and sends a small flight, all but the final "EDATA".
void sendAllButTheEnd(QTcpSocket &pilot, quint16 port, const QByteArray &id)
{
    pilot.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(pilot.waitForConnected(5000));
    QCOMPARE(say(pilot, "Helau"), QByteArray("Login OK"));
    QCOMPARE(say(pilot, "BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QCOMPARE(say(pilot, "CPILOTID =" + id), QByteArray("CPILOT OK"));
    QCOMPARE(say(pilot, "CONTESTSIG =s"), QByteArray("CONTESTSIG OK"));
    QCOMPARE(say(pilot, "CDATA=N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r"), QByteArray("CDATA OK"));
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(say(pilot, "CDATA=" + QByteArray::number(i) + "\t1\t2\t3\t4\t5\t6\t7\t8\r"), QByteArray("CDATA OK"));
}

QStringList uploadFiles(const QString &folder)
{
    return QDir(folder).entryList({"*.tab", "*.meta", ".incoming-*"}, QDir::Files | QDir::Hidden, QDir::Name);
}

}  // namespace

class TestHqWebProgram : public QObject {
    Q_OBJECT
private slots:
    void refusedStarts_data();
    void refusedStarts();
    void crashLeftovers();
    void hostileWebLeavesUploadsAlone();
    void lockedDatabaseHoldsUpNoPilot();
    void stopWaitsForTheStore();
};

void TestHqWebProgram::refusedStarts_data()
{
    QTest::addColumn<QStringList>("arguments");  // "@" stands for the temporary folder
    QTest::addColumn<QByteArray>("dbBytes");     // written to @/bad.sqlite first when not empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("web page without token file") << QStringList{"--http", "0"} << QByteArray() << 2 << "--http-token-file";
    QTest::newRow("token file without web page") << QStringList{"--http-token-file", "@/token"} << QByteArray() << 2 << "--http";
    QTest::newRow("web port not a number") << QStringList{"--http", "x", "--http-token-file", "@/token"} << QByteArray() << 2
                                           << "--http";
    QTest::newRow("web address not an address") << QStringList{"--http", "0", "--http-listen", "nowhere", "--http-token-file", "@/token"}
                                                << QByteArray() << 2 << "not an address";
    QTest::newRow("missing token file") << QStringList{"--http", "0", "--http-token-file", "@/none"} << QByteArray() << 2
                                        << "does not exist";
    QTest::newRow("empty token") << QStringList{"--http", "0", "--http-token-file", "@/empty"} << QByteArray() << 2
                                 << "empty first line";
    QTest::newRow("token too short to withstand guessing")
        << QStringList{"--http", "0", "--http-token-file", "@/short"} << QByteArray() << 2
        << "has 15 characters, fewer than the 16 needed";
    QTest::newRow("token file readable by its group")
        << QStringList{"--http", "0", "--http-token-file", "@/shared"} << QByteArray() << 2
        << "can be read by other users (mode 0640); make it readable by its owner only: chmod 600";
    QTest::newRow("corrupt database") << QStringList{"--db", "@/bad.sqlite"} << QByteArray(4096, '\x5a') << 1
                                      << "file is not a database";
    QTest::newRow("database is a folder") << QStringList{"--db", "@"} << QByteArray() << 1 << "not a regular file";
}

void TestHqWebProgram::refusedStarts()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, dbBytes);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    writeToken(dir.filePath("token"), "a-token-long-enough-0123\n");
    writeToken(dir.filePath("empty"), "\n");
    writeToken(dir.filePath("short"), "only-15-letters\n");
    writeFile(dir.filePath("shared"), "a-token-long-enough-0123\n");
    QVERIFY(QFile::setPermissions(dir.filePath("shared"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ReadGroup));
    if (!dbBytes.isEmpty())
        writeFile(dir.filePath("bad.sqlite"), dbBytes);
    for (QString &a : arguments)
        a.replace(u'@', dir.path());
    QProcess hq;
    hq.start(hqProgram(), arguments + QStringList{"--port", "0", "--listen", "127.0.0.1", "--dir", dir.filePath("up")});
    QVERIFY(hq.waitForFinished(10000));
    QCOMPARE(hq.exitCode(), exitCode);
    const QString err = QString::fromUtf8(hq.readAllStandardError());
    QVERIFY2(err.contains(message), qPrintable(err));
}

void TestHqWebProgram::crashLeftovers()
{
    // A file written just before a crash, whose row never got committed, is taken in at start.
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("up")));
    writeFile(dir.filePath("up/D-KLMN_20260701-120000.tab"), "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r1\t2\t3\t4\t5\t6\t7\t8\t9\r");
    // Temporary files of a stop while storing: removed, never taken for uploads.
    writeFile(dir.filePath("up/.incoming-3kq9z1"), "N\xB0\tAGL\r1\t2\r");
    writeFile(dir.filePath("up/.restoring-Ab12Cd"), "x");
    QVERIFY(QDir().mkpath(dir.filePath("up/.incoming-folder")));  // not one of ours: left alone
    // A link named like an upload is not followed.
    writeFile(dir.filePath("private"), "N\xB0\tAGL\r1\t2\r");
    QVERIFY(QFile::link(dir.filePath("private"), dir.filePath("up/D-KLNK_20260701-120000.tab")));
    writeToken(dir.filePath("token"), "a-token-long-enough-0123\n");
    QProcess hq;
    hq.setReadChannel(QProcess::StandardError);
    hq.start(hqProgram(), {"--port", "0", "--listen", "127.0.0.1", "--dir", dir.filePath("up"), "--http", "0",
                           "--http-token-file", dir.filePath("token")});
    QVERIFY(hq.waitForStarted(5000));
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("web page at"); ++i) {
        hq.waitForReadyRead(100);
        out += hq.readAllStandardError();
    }
    QVERIFY2(out.contains("added 1 upload file"), out.constData());
    QVERIFY2(out.contains("removed 2 temporary file(s) left by an earlier stop while storing: .incoming-3kq9z1, .restoring-Ab12Cd"),
             out.constData());
    QVERIFY(!QFileInfo::exists(dir.filePath("up/.incoming-3kq9z1")));
    QVERIFY(QFileInfo::exists(dir.filePath("up/.incoming-folder")));
    QVERIFY2(out.contains("skipped D-KLNK_20260701-120000.tab (a symbolic link)"), out.constData());
    QVERIFY(QFile::exists(dir.filePath("up/uploads.sqlite")));  // the default place
    const auto m = QRegularExpression("web page at http://127\\.0\\.0\\.1:(\\d+)/").match(QString::fromLatin1(out));
    QVERIFY2(m.hasMatch(), out.constData());

    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(m.captured(1).toUInt()));
    QVERIFY(s.waitForConnected(5000));
    s.write("GET /api/uploads HTTP/1.1\r\nAuthorization: Bearer a-token-long-enough-0123\r\n\r\n");
    QByteArray reply;
    while (s.waitForReadyRead(3000))
        reply += s.readAll();
    QVERIFY2(reply.startsWith("HTTP/1.1 200"), reply.constData());
    QVERIFY(reply.contains("\"pilot\":\"D-KLMN\""));
    QVERIFY(reply.contains("\"total\":1"));
    hq.terminate();
    hq.waitForFinished(5000);
}

void TestHqWebProgram::hostileWebLeavesUploadsAlone()
{
    QTemporaryDir dir;
    writeToken(dir.filePath("token"), "a-token-long-enough-0123\n");
    QProcess hq;
    hq.setReadChannel(QProcess::StandardError);
    hq.start(hqProgram(), {"--port", "0", "--listen", "127.0.0.1", "--dir", dir.filePath("up"), "--http", "0",
                           "--http-token-file", dir.filePath("token")});
    QVERIFY(hq.waitForStarted(5000));
    QByteArray out;
    for (int i = 0; i < 100 && !out.contains("web page at"); ++i) {
        hq.waitForReadyRead(100);
        out += hq.readAllStandardError();
    }
    const auto upload = QRegularExpression("listening on port (\\d+)").match(QString::fromLatin1(out));
    const auto web = QRegularExpression("web page at http://127\\.0\\.0\\.1:(\\d+)/").match(QString::fromLatin1(out));
    QVERIFY2(upload.hasMatch() && web.hasMatch(), out.constData());
    const auto webPort = quint16(web.captured(1).toUInt());

    QTcpSocket pilot;
    pilot.connectToHost(QHostAddress::LocalHost, quint16(upload.captured(1).toUInt()));
    QVERIFY(pilot.waitForConnected(5000));
    const auto say = [&](const QByteArray &m) {
        pilot.write(m);
        QByteArray reply;
        while (reply.isEmpty() && pilot.waitForReadyRead(5000))
            reply += pilot.readAll();
        return reply;
    };
    QCOMPARE(say("Helau"), QByteArray("Login OK"));
    QCOMPARE(say("BRISVANEID = 1.0r008"), QByteArray("+TIMES BOTID OK"));
    QCOMPARE(say("CPILOTID =D-KWEB"), QByteArray("CPILOT OK"));
    QCOMPARE(say("CONTESTSIG =s"), QByteArray("CONTESTSIG OK"));
    QCOMPARE(say("CDATA=N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r"), QByteArray("CDATA OK"));

    // Midway through the upload: oversized, endless, slow and tricky requests to the page.
    std::vector<std::unique_ptr<QTcpSocket>> attackers;
    const QList<QByteArray> attacks = {
        "GET / HTTP/1.1\r\nX: " + QByteArray(100000, 'a') + "\r\n\r\n",
        "POST /login HTTP/1.1\r\nContent-Length: 999999999999\r\n\r\n" + QByteArray(50000, 't'),
        "GET /upload/../../etc/passwd HTTP/1.1\r\n\r\n",
        "GET /upload/-1 HTTP/1.1\r\n\r\n",
        "GET /upload/999999999999 HTTP/1.1\r\nAuthorization: Bearer a-token-long-enough-0123\r\n\r\n",
        "GET /?page=-5 HTTP/1.1\r\nAuthorization: Bearer a-token-long-enough-0123\r\n\r\n",
        "G",  // and then nothing: a slow client
    };
    for (int round = 0; round < 5; ++round) {
        for (const QByteArray &a : attacks) {
            attackers.push_back(std::make_unique<QTcpSocket>());
            attackers.back()->connectToHost(QHostAddress::LocalHost, webPort);
            if (attackers.back()->waitForConnected(2000))
                attackers.back()->write(a);
        }
    }
    for (auto &a : attackers)
        a->waitForBytesWritten(200);
    QList<int> statuses;
    for (auto &a : attackers) {
        // A refusal may have come and the connection closed already.
        if (a->bytesAvailable() == 0 && a->state() == QAbstractSocket::ConnectedState)
            a->waitForReadyRead(300);
        const QByteArray reply = a->readAll();
        if (reply.startsWith("HTTP/1.1 "))
            statuses.append(reply.mid(9, 3).toInt());
    }
    for (int st : statuses)
        QVERIFY2(st >= 400 && st < 500, qPrintable(QString::number(st)));
    QVERIFY(statuses.size() >= 25);  // every request but the slow ones has its answer

    // The upload goes on as if nothing had happened.
    for (int i = 1; i <= 50; ++i)
        QCOMPARE(say("CDATA=" + QByteArray::number(i) + "\t1\t2\t3\t4\t5\t6\t7\t8\r"), QByteArray("CDATA OK"));
    QCOMPARE(say("EDATA"), QByteArray("EDATA OK - thank you, see you at the next contest!"));
    QCOMPARE(QDir(dir.filePath("up")).entryList({"D-KWEB_*.tab"}, QDir::Files).size(), 1);
    attackers.clear();
    hq.terminate();
    hq.waitForFinished(5000);
}

// Another program's hold on the server's database: from lock() to release() it holds the write
// lock, longer than the server waits for it.
class DatabaseHold {
public:
    explicit DatabaseHold(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "holder");
        db.setDatabaseName(path);
        m_query = std::make_unique<QSqlQuery>(db.open() ? db : QSqlDatabase());
    }
    ~DatabaseHold()
    {
        m_query.reset();
        QSqlDatabase::database("holder", false).close();
        QSqlDatabase::removeDatabase("holder");
    }
    bool lock() { return m_query->exec("BEGIN EXCLUSIVE") && m_query->exec("CREATE TABLE held (x)"); }
    bool release() { return m_query->exec("ROLLBACK"); }
    QSqlQuery &query() { return *m_query; }

private:
    std::unique_ptr<QSqlQuery> m_query;
};

// Whether a log line of the journal priority `level` says `text`.
bool loggedAt(const QByteArray &log, int level, const QByteArray &text)
{
    const QByteArray prefix = '<' + QByteArray::number(level) + '>';
    for (const QByteArray &line : log.split('\n'))
        if (line.startsWith(prefix) && line.contains(text))
            return true;
    return false;
}

// Another program holds the database's write lock for longer than the server waits for it.
void TestHqWebProgram::lockedDatabaseHoldsUpNoPilot()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("up");
    const QStringList arguments{"--port", "0", "--listen", "127.0.0.1", "--dir", folder};
    QProcess hq;
    const quint16 port = uploadPort(startHq(hq, arguments));
    QVERIFY(port != 0);

    DatabaseHold hold(folder + "/uploads.sqlite");
    QVERIFY(hold.lock());

    // While one upload waits for the database, other pilots are answered at once.
    QTcpSocket waiting;
    sendAllButTheEnd(waiting, port, "D-KWAIT");
    std::vector<std::unique_ptr<QTcpSocket>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(std::make_unique<QTcpSocket>());
        others.back()->connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(others.back()->waitForConnected(5000));
    }
    QTest::qWait(100);  // the new connections are taken in
    waiting.write("EDATA");
    QVERIFY(waiting.waitForBytesWritten(5000) || waiting.bytesToWrite() == 0);
    qint64 fastest = std::numeric_limits<qint64>::max();
    for (auto &other : others) {
        QTest::qWait(300);
        QElapsedTimer answered;
        answered.start();
        QCOMPARE(say(*other, "Helau", 3000), QByteArray("Login OK"));
        fastest = std::min(fastest, answered.elapsed());
        QVERIFY2(waiting.bytesAvailable() == 0, "the greeting was answered only once the waiting upload was done with");
    }
    QVERIFY2(fastest < 100, qPrintable(QStringLiteral("a greeting took %1 ms at best").arg(fastest)));

    // The upload that met the lock is refused, and nothing of it stays in the folder.
    QByteArray reply;
    while (reply.isEmpty() && waiting.waitForReadyRead(10000))
        reply += waiting.readAll();
    QCOMPARE(reply, QByteArray("ERR upload not stored"));
    QCOMPARE(uploadFiles(folder), QStringList());
    // The journal gets the failure as an error, not as one more line of information.
    QByteArray log;
    QTRY_VERIFY2_WITH_TIMEOUT(loggedAt(log += hq.readAllStandardError(), 3, "could not store the upload of"), log.constData(),
                              5000);

    // A stop while an upload waits for the database: it was never confirmed, so it must not
    // turn up as stored at the next start either.
    QTcpSocket killed;
    sendAllButTheEnd(killed, port, "D-KKILL");
    killed.write("EDATA");
    killed.waitForBytesWritten(5000);
    QTest::qWait(700);
    QVERIFY2(killed.bytesAvailable() == 0, "the upload was answered before the database was free");
    hq.kill();
    QVERIFY(hq.waitForFinished(5000));
    QVERIFY(hold.release());

    QProcess again;
    const QByteArray out = startHq(again, arguments);
    QVERIFY2(uploadPort(out) != 0, out.constData());
    QVERIFY2(loggedAt(out, 5, "removed 1 temporary file(s) left by an earlier stop while storing"), out.constData());
    QVERIFY2(loggedAt(out, 5, "removed 1 sidecar file(s) of uploads that were never stored: D-KKILL_"), out.constData());
    QVERIFY2(!out.contains("added "), out.constData());
    QCOMPARE(uploadFiles(folder), QStringList());
    QSqlQuery &count = hold.query();
    QVERIFY(count.exec("SELECT count(*) FROM uploads") && count.next());
    QCOMPARE(count.value(0).toInt(), 0);
    count.finish();
    again.terminate();
    again.waitForFinished(5000);
}

// A stop while an upload waits for the database past the time the stop gives connected pilots:
// the store is waited for, its pilot told, and only then does the server leave.
void TestHqWebProgram::stopWaitsForTheStore()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("up");
    QProcess hq;
    const quint16 port = uploadPort(startHq(hq, {"--port", "0", "--listen", "127.0.0.1", "--dir", folder}));
    QVERIFY(port != 0);

    DatabaseHold hold(folder + "/uploads.sqlite");
    QVERIFY(hold.lock());

    QTcpSocket pilot;
    sendAllButTheEnd(pilot, port, "D-KSTOP");
    pilot.write("EDATA");
    QVERIFY(pilot.waitForBytesWritten(5000) || pilot.bytesToWrite() == 0);
    QTest::qWait(200);  // the upload is with the store thread, which waits for the lock
    ::kill(pid_t(hq.processId()), SIGTERM);
    QTest::qWait(1200);  // longer than a stop waits for connected pilots
    QVERIFY2(hq.state() == QProcess::Running, "the server left while an upload was being stored");
    QVERIFY(hold.release());

    QByteArray reply;
    while (reply.isEmpty() && pilot.waitForReadyRead(5000))
        reply += pilot.readAll();
    QVERIFY2(reply.startsWith("EDATA OK"), reply.constData());
    QVERIFY(hq.waitForFinished(5000));
    QCOMPARE(hq.exitStatus(), QProcess::NormalExit);
    QCOMPARE(hq.exitCode(), 0);
    QCOMPARE(QDir(folder).entryList({"D-KSTOP_*.tab"}, QDir::Files).size(), 1);
}

QTEST_GUILESS_MAIN(TestHqWebProgram)
#include "tst_hqwebprogram.moc"
