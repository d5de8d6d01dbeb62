// Load on velmora-hq: many simulated pilots upload at once over 127.0.0.1, some of them
// dropping the connection midway. Every complete upload must be stored whole and byte-exact,
// in its own file, and no partial one may be stored. Reports uploads and data lines per
// second and the server's peak memory. With --pilots 1 it shows one pilot's time per row on
// loopback (each row one round trip: the server's part of the upload speed). Every complete
// upload must also be in the server's database exactly once, with the same text. With --http
// the list page is fetched every 100 ms during the load and its answer times reported (it
// must answer within 200 ms).
//
// hq_load [--server PATH] [--pilots N] [--lines N] [--drop-every N] [--timeout SECONDS] [--http]
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <algorithm>
#include <numeric>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char *kHeader = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";

QByteArray pilotId(int pilot) { return "P-" + QByteArray::number(pilot); }

// Each pilot's lines differ from every other pilot's, so a mixed upload shows.
QByteArray dataLine(int pilot, int line)
{
    return QByteArray::number(line) + '\t' + QByteArray::number(pilot) + '\t' + QByteArray::number(line * 7 % 360)
        + "\t55.5\t57." + QByteArray::number(line % 10) + "\t47.2583\t11.3514\t" + QByteArray::number(1200 + line)
        + "\t-" + QByteArray::number(pilot % 100) + '\r';
}

QByteArray expectedContent(int pilot, int lines)
{
    QByteArray out = kHeader;
    for (int j = 1; j <= lines; ++j)
        out += dataLine(pilot, j);
    return out;
}

// Peak resident memory of a process, from the kernel's high-water mark, in kB.
qint64 peakMemoryKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// CPU time a process has used so far (user and system), in seconds.
double cpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QByteArrayList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

struct Pilot {
    int number = 0;
    int dropAfter = -1;  // data lines sent before the connection is dropped; -1: never
    QTcpSocket socket;
    QByteArray received;
    int step = 0;  // 0 greeting, 1 client ID, 2 pilot, 3 signature, 4 header, 5.. data lines, then the end
    bool done = false;
    bool completed = false;
    QByteArray failure;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serverOption("server", "The velmora-hq program.", "PATH", VELMORA_HQ_PROGRAM);
    const QCommandLineOption pilotsOption("pilots", "Pilots uploading at once.", "N", "1000");
    const QCommandLineOption linesOption("lines", "Data lines per upload.", "N", "1000");
    const QCommandLineOption dropOption("drop-every", "Every Nth pilot disconnects midway (0: none).", "N", "10");
    const QCommandLineOption timeoutOption("timeout", "Give up after this many seconds.", "SECONDS", "600");
    const QCommandLineOption httpOption("http", "Fetch the list page every 100 ms during the load and time it.");
    parser.addOptions({serverOption, pilotsOption, linesOption, dropOption, timeoutOption, httpOption});
    parser.process(app);
    const int pilots = parser.value(pilotsOption).toInt();
    const int lines = parser.value(linesOption).toInt();
    const int dropEvery = parser.value(dropOption).toInt();
    const int timeoutS = parser.value(timeoutOption).toInt();
    if (pilots < 1 || lines < 1 || dropEvery < 0 || timeoutS < 1) {
        std::fprintf(stderr, "hq_load: --pilots, --lines and --timeout must be positive\n");
        return 2;
    }

    // Both sides hold one descriptor per pilot (the server a temporary file too).
    rlimit nofile{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);

    QTemporaryDir folder;
    // The database lives outside the upload folder, so the folder holds only the uploads.
    QTemporaryDir dbFolder;
    const QString dbPath = dbFolder.filePath("uploads.sqlite");
    const QByteArray token = "load-test-token-0123456789";
    QStringList serverArgs = {"--listen", "127.0.0.1", "--port", "0", "--dir", folder.path(), "--db", dbPath,
                              "--max-clients", QString::number(pilots + 16), "--idle", "600"};
    const bool http = parser.isSet(httpOption);
    if (http) {
        QFile tokenFile(dbFolder.filePath("token"));
        tokenFile.open(QIODevice::WriteOnly);
        tokenFile.write(token + "\n");
        tokenFile.close();
        tokenFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);  // velmora-hq refuses others

        serverArgs << "--http" << "0" << "--http-token-file" << tokenFile.fileName();
    }
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedOutputChannel);  // the log is on stderr
    server.setReadChannel(QProcess::StandardError);
    server.start(parser.value(serverOption), serverArgs);
    if (!server.waitForStarted(10000)) {
        std::fprintf(stderr, "hq_load: cannot start %s\n", qPrintable(parser.value(serverOption)));
        return 1;
    }
    quint16 port = 0;
    quint16 webPort = 0;
    QByteArray banner;
    QElapsedTimer startWait;
    startWait.start();
    while ((port == 0 || (http && webPort == 0)) && startWait.elapsed() < 10000 && server.waitForReadyRead(1000)) {
        banner += server.readAllStandardError();
        const auto m = QRegularExpression("listening on port (\\d+)").match(QString::fromLatin1(banner));
        if (m.hasMatch())
            port = quint16(m.captured(1).toUInt());
        const auto w = QRegularExpression("web page at http://[0-9.]+:(\\d+)/").match(QString::fromLatin1(banner));
        if (w.hasMatch())
            webPort = quint16(w.captured(1).toUInt());
    }
    if (port == 0) {
        std::fprintf(stderr, "hq_load: the server did not report its port\n");
        return 1;
    }
    // The server's report lines are not needed; keep its pipe from filling up.
    QObject::connect(&server, &QProcess::readyReadStandardError, [&] { server.readAllStandardError(); });

    std::vector<std::unique_ptr<Pilot>> crew;
    int finished = 0;
    QElapsedTimer clock;
    const auto finish = [&](Pilot &p) {
        if (p.done)
            return;
        p.done = true;
        if (++finished == pilots)
            app.quit();
    };
    // Sent at once, as a fast client does, so that the time a row takes is mostly the server's.
    const auto send = [](Pilot &p, const QByteArray &bytes) {
        p.socket.write(bytes);
        p.socket.flush();
    };
    // The client's next message once the expected reply has come; the server answers each one.
    const auto advance = [&](Pilot &p) {
        static const char *const expected[] = {"Login OK", "BOTID OK", "CPILOT OK", "CONTESTSIG OK"};
        const int dataStep = p.step - 4;  // 0: the header went out
        const char *want = p.step < 4 ? expected[p.step] : (dataStep <= lines ? "CDATA OK" : "EDATA OK");
        if (!p.received.contains(want)) {
            if (p.received.contains("ERR")) {
                p.failure = "server said " + p.received;
                finish(p);
            }
            return;
        }
        p.received.clear();
        if (dataStep > lines) {
            p.completed = true;
            p.socket.disconnectFromHost();
            finish(p);
            return;
        }
        ++p.step;
        switch (p.step) {
        case 1: send(p, "BRISVANEID = 1.0r008"); return;
        case 2: send(p, "CPILOTID =" + pilotId(p.number)); return;
        case 3: send(p, "CONTESTSIG =sig-" + QByteArray::number(p.number)); return;
        case 4: send(p, QByteArray("CDATA=") + kHeader); return;
        default: break;
        }
        const int next = p.step - 4;  // data line number to send, or lines + 1 for the end
        if (p.dropAfter >= 0 && next > p.dropAfter) {
            p.socket.abort();  // gone midway, without a word
            finish(p);
            return;
        }
        send(p, next <= lines ? "CDATA=" + dataLine(p.number, next) : QByteArray("EDATA"));
    };

    // The list page, fetched every 100 ms while the pilots upload, from a thread of its own so
    // that the pilots' event loop here does not add to the times; each answer timed from the
    // connection's start to the server's close.
    std::vector<double> pageMs;
    int pageFailures = 0;
    QThread pageThread;
    QTimer *pageTimer = nullptr;
    if (http) {
        pageTimer = new QTimer;
        pageTimer->setInterval(100);
        pageTimer->moveToThread(&pageThread);
        QObject::connect(pageTimer, &QTimer::timeout, pageTimer, [&, pageTimer] {
            auto *socket = new QTcpSocket(pageTimer);
            auto timer = std::make_shared<QElapsedTimer>();
            auto reply = std::make_shared<QByteArray>();
            timer->start();
            QObject::connect(socket, &QTcpSocket::connected, socket, [=] {
                socket->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] { *reply += socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [=, &pageMs, &pageFailures] {
                *reply += socket->readAll();
                // Only this thread touches the figures until it has finished.
                if (reply->startsWith("HTTP/1.1 200") && reply->contains("</html>"))
                    pageMs.push_back(double(timer->nsecsElapsed()) / 1e6);
                else
                    ++pageFailures;
                socket->deleteLater();
            });
            socket->connectToHost(QHostAddress::LocalHost, webPort);
        });
        QObject::connect(&pageThread, &QThread::started, pageTimer, qOverload<>(&QTimer::start));
        QObject::connect(&pageThread, &QThread::finished, pageTimer, &QObject::deleteLater);
        pageThread.start();
    }

    clock.start();
    for (int i = 1; i <= pilots; ++i) {
        auto p = std::make_unique<Pilot>();
        p->number = i;
        if (dropEvery > 0 && i % dropEvery == 0)
            p->dropAfter = (i * 37) % lines;  // somewhere in the upload, the header included
        Pilot *raw = p.get();
        QObject::connect(&raw->socket, &QTcpSocket::connected, [raw, send] {
            raw->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            send(*raw, "Helau");
        });
        QObject::connect(&raw->socket, &QTcpSocket::readyRead, [raw, advance] {
            raw->received += raw->socket.readAll();
            advance(*raw);
        });
        QObject::connect(&raw->socket, &QTcpSocket::errorOccurred, [raw, finish] {
            if (!raw->done) {
                raw->failure = "socket error: " + raw->socket.errorString().toUtf8();
                finish(*raw);
            }
        });
        raw->socket.connectToHost(QHostAddress::LocalHost, port);
        crew.push_back(std::move(p));
    }
    QTimer::singleShot(timeoutS * 1000, &app, [&] {
        std::fprintf(stderr, "hq_load: time-out after %d s with %d of %d pilots finished\n", timeoutS, finished, pilots);
        app.exit(3);
    });
    const int loop = app.exec();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    if (http) {
        QMetaObject::invokeMethod(pageTimer, &QTimer::stop, Qt::BlockingQueuedConnection);
        QThread::msleep(300);  // the last answers
        pageThread.quit();
        pageThread.wait();
    }

    // Let the server finish storing and notice the last disconnects.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 peakKb = peakMemoryKb(server.processId());
    const double serverCpu = cpuSeconds(server.processId());
    server.terminate();
    server.waitForFinished(5000);

    int completed = 0, dropped = 0, failures = 0;
    QDir dir(folder.path());
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QSet<QString> seen;
    for (const auto &p : crew) {
        if (!p->failure.isEmpty()) {
            if (++failures <= 5)
                std::fprintf(stderr, "pilot %d: %s\n", p->number, p->failure.constData());
            continue;
        }
        const QStringList mine = files.filter(QRegularExpression("^" + QString::fromLatin1(pilotId(p->number)) + "_"));
        if (p->completed) {
            ++completed;
            // Each upload is a table and its sidecar of the same name.
            const QStringList tables = mine.filter(QRegularExpression("\\.tab$"));
            if (mine.size() != 2 || tables.size() != 1) {
                std::fprintf(stderr, "pilot %d: %lld files stored for one upload\n", p->number, qlonglong(mine.size()));
                ++failures;
                continue;
            }
            const QString table = tables.front();
            const QString meta = table.chopped(4) + QStringLiteral(".meta");
            QFile f(dir.filePath(table));
            f.open(QIODevice::ReadOnly);
            if (f.readAll() != expectedContent(p->number, lines)) {
                std::fprintf(stderr, "pilot %d: stored upload differs from what was sent\n", p->number);
                ++failures;
            }
            QFile m(dir.filePath(meta));
            if (!m.open(QIODevice::ReadOnly) || !m.readAll().startsWith("pilot=" + pilotId(p->number) + '\n')) {
                std::fprintf(stderr, "pilot %d: no sidecar naming the pilot\n", p->number);
                ++failures;
            }
            seen.insert(table);
            seen.insert(meta);
        } else {
            ++dropped;
            if (!mine.isEmpty()) {
                std::fprintf(stderr, "pilot %d: a partial upload was stored\n", p->number);
                ++failures;
            }
        }
    }
    for (const QString &f : files)
        if (!seen.contains(f)) {
            std::fprintf(stderr, "unexpected file in the upload folder: %s\n", qPrintable(f));
            ++failures;
        }

    // The database: every complete upload once, with the text that was sent; nothing else.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(dbPath);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QHash<QByteArray, int> rowsOf;
        QHash<QByteArray, QByteArray> textOf;
        if (!db.open()) {
            std::fprintf(stderr, "cannot open the server's database %s\n", qPrintable(dbPath));
            ++failures;
        } else {
            QSqlQuery q(db);
            q.exec("SELECT u.pilot, t.content FROM uploads u JOIN upload_text t ON t.upload = u.id");
            while (q.next()) {
                const QByteArray pilot = q.value(0).toByteArray();
                ++rowsOf[pilot];
                textOf[pilot] = q.value(1).toByteArray();
            }
        }
        int inDb = 0;
        for (const auto &p : crew) {
            const QByteArray id = pilotId(p->number);
            const int n = rowsOf.value(id);
            inDb += n;
            if (p->completed && p->failure.isEmpty() && (n != 1 || textOf.value(id) != expectedContent(p->number, lines))) {
                std::fprintf(stderr, "pilot %d: %d database rows, text %s\n", p->number, n,
                             textOf.value(id) == expectedContent(p->number, lines) ? "same" : "differs");
                ++failures;
            } else if (!p->completed && n != 0) {
                std::fprintf(stderr, "pilot %d: a partial upload is in the database\n", p->number);
                ++failures;
            }
        }
        std::printf("database: %d uploads stored, %d rows of other pilots\n", inDb,
                    int(std::accumulate(rowsOf.begin(), rowsOf.end(), 0)) - inDb);
        if (std::accumulate(rowsOf.begin(), rowsOf.end(), 0) != inDb)
            ++failures;
        db.close();
    }
    QSqlDatabase::removeDatabase("check");
    if (http) {
        std::sort(pageMs.begin(), pageMs.end());
        const auto at = [&](double f) { return pageMs.empty() ? 0.0 : pageMs[std::size_t(f * double(pageMs.size() - 1))]; };
        std::printf("list page during the load: %zu answers, %d failed; median %.1f ms, 95%% %.1f ms, max %.1f ms (limit 200 ms)\n",
                    pageMs.size(), pageFailures, at(0.5), at(0.95), pageMs.empty() ? 0.0 : pageMs.back());
        if (pageMs.empty() || pageFailures > 0 || pageMs.back() >= 200.0)
            ++failures;
    }

    std::printf("pilots %d, data lines each %d, dropped midway %d, complete %d, failures %d\n", pilots, lines, dropped,
                completed, failures);
    std::printf("time %.2f s: %.1f uploads/s, %.0f data lines/s; server peak memory %.1f MB\n", seconds,
                completed / seconds, double(completed) * lines / seconds, double(peakKb) / 1024.0);
    std::printf("server CPU %.2f s: %.1f us a data line\n", serverCpu, serverCpu * 1e6 / (double(pilots) * lines));
    if (pilots == 1 && completed == 1)
        std::printf("one pilot: %.1f us a row\n", seconds * 1e6 / lines);
    return loop != 0 || failures != 0 ? 1 : 0;
}
