// The contest upload against velmora-hq on 127.0.0.1: the desktop path (the transmission window
// and its log window, shown on the offscreen platform, driven as a user would) and the batch
// tool's path, on the same flight. The time per row is taken over the data lines only, from
// the header going out to "EDATA OK"; the login's fixed costs (the server's settle time for
// the pilot and the signature) are reported separately as "whole upload".
//
// upload_bench [--benchmark_filter=...]   (velmora-hq is started from its build folder)
#include "batchupload.h"
#include "session.h"
#include "transmitter.h"
#include "uploadclient.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

using namespace velmora;

namespace {

// A glider flight's worth of channels, named as the simulator writes them.
FlightData benchFlight(int rows)
{
    FlightData data;
    // Twenty names for the value slots 1 to 20 filled below; a name added or removed here needs
    // the loop bound changed with it.
    data.channelNames = {"_totl,_time", "_Vind,_kias", "Vtrue,_ktas", "__VVI,__fpm", "hding,_true",
                         "hding,__mag", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,ftagl",
                         "pitch,__deg", "_roll,__deg", "Gload,norml", "Gload,axial", "Gload,_side",
                         "_fuel,_lbs", "_flap,_posn", "_gear,_posn", "_thro,_posn", "_elev,_posn"};
    data.channelNames.append(QByteArray());
    for (int r = 1; r <= rows; ++r) {
        // Slots 1 to 20 are all overwritten below, so the text passed here does not decide them.
        const int row = data.appendRow("1|2|3");
        // Slots count from 1, and each value depends on row and column: row 8, slot 2 gets 0.4 +
        // 2.5 + 0.001 = 2.901.
        double *v = data.values(row);
        for (int c = 1; c <= 20; ++c)
            v[c] = r * 0.05 + c * 1.25 + (r % 7) * 0.001;
    }
    return data;
}

// One velmora-hq process for the whole run, storing into a temporary folder.
class HqProcess {
public:
    HqProcess()
    {
        m_process.setProgram(QStringLiteral(VELMORA_HQ_PROGRAM));
        m_process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--listen"),
                                QStringLiteral("127.0.0.1"), QStringLiteral("--dir"), m_folder.path()});
        m_process.setProcessChannelMode(QProcess::ForwardedOutputChannel);  // the log is on stderr
        m_process.setReadChannel(QProcess::StandardError);
        m_process.start();
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        static const QRegularExpression listening(QStringLiteral("listening on port (\\d+)"));
        while (waited.elapsed() < 10000) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardError();
            const auto m = listening.match(QString::fromLatin1(out));
            if (m.hasMatch()) {
                m_port = m.captured(1).toUShort();
                break;
            }
        }
        // Its report of every stored upload is not read; throw it away as it comes.
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { m_process.readAllStandardError(); });
    }
    ~HqProcess()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    // Declared before m_process and so destroyed after it: the folder outlives the process that
    // stores into it.
    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
};

// Points at main's local object without owning it. Benchmark functions receive only the State, so
// this is how they reach the server; it is valid only while the benchmarks run.
HqProcess *g_hq = nullptr;

// Turns the totals of a run into averages per round. At least one round must have finished, as
// both counters divide by iterations.
void reportPerRow(benchmark::State &state, int rows, double dataSeconds, double wholeSeconds, int iterations)
{
    // For example, 1.2 s over 3 rounds of 20000 rows gives 20 us per row.
    state.counters["us_per_row"] = dataSeconds / iterations / rows * 1e6;
    state.counters["whole_upload_ms"] = wholeSeconds / iterations * 1e3;
    // Widened before the multiplication: 100000 rows times 30000 rounds would not fit in a 32-bit
    // int.
    state.SetItemsProcessed(int64_t(rows) * iterations);
}

// The time reported for a round is the one handed to SetIterationTime, the data phase alone; the
// whole upload only feeds a counter.
void BM_BatchUpload(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Globals globals;
    globals.flight = benchFlight(rows);
    BatchUploadOptions options;
    options.host = "127.0.0.1";
    options.portText = QByteArray::number(g_hq->port());
    options.pilotId = "BENCH";
    options.signature = "sig";
    double dataSeconds = 0, wholeSeconds = 0;
    int iterations = 0;
    for (auto _ : state) {
        // `data` is not valid until the callback starts it, so an upload that never reached the
        // header counts as 0 below.
        QElapsedTimer whole, data;
        whole.start();
        qint64 lines = 0;
        const BatchUploadResult result = runBatchUpload(globals, options, [&](const QByteArray &line) {
            ++lines;  // what the batch tool would print
            // The client's own log line marks the header going out, so a change to its wording
            // must be followed here.
            if (line == "Writing DATA pckg.0")
                data.start();
        });
        const double dataS = data.isValid() ? data.nsecsElapsed() * 1e-9 : 0;
        const double wholeS = whole.nsecsElapsed() * 1e-9;
        // A failed upload leaves without reportPerRow, so no averages come from a partial run.
        if (result != BatchUploadResult::Sent) {
            state.SkipWithError("upload failed");
            return;
        }
        state.SetIterationTime(dataS);
        dataSeconds += dataS;
        wholeSeconds += wholeS;
        ++iterations;
        benchmark::DoNotOptimize(lines);
    }
    reportPerRow(state, rows, dataSeconds, wholeSeconds, iterations);
}

// One window serves all rounds. The first connection is requested before the loop and each round
// ends by requesting the next, so a round starts by waiting for a connection.
void BM_DesktopUpload(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Session session;
    QWidget main;
    session.mainWindow = &main;
    session.globals.prefs.contestServer = "127.0.0.1";
    session.globals.flight = benchFlight(rows);
    sendToContestServer(session);  // opens the window and the log window; port 83 fails, the port is set below
    auto *window = qobject_cast<transmitter *>(session.transmitterWindow.data());
    // The object names are the link to the window: renaming a widget there must be followed here,
    // as findChild returns null for an unknown name.
    auto *port = window->findChild<QLineEdit *>(QStringLiteral("portVal"));
    auto *reply = window->findChild<QLabel *>(QStringLiteral("replyText"));
    auto *send = window->findChild<QPushButton *>(QStringLiteral("sendButton"));
    port->setText(QString::number(g_hq->port()));
    window->findChild<QLineEdit *>(QStringLiteral("PID"))->setText(QStringLiteral("BENCH"));
    window->findChild<QLineEdit *>(QStringLiteral("SIG"))->setText(QStringLiteral("sig"));
    window->findChild<QPushButton *>(QStringLiteral("connectButt"))->click();

    QElapsedTimer data;
    QObject::connect(&window->client(), &UploadClient::logAppended, &main, [&](const QByteArray &line) {
        if (line == "Writing DATA pckg.0")
            data.start();
    });
    // Runs Qt events on this thread until the condition holds or ten minutes pass; a plain
    // blocking wait would keep the window from handling anything.
    const auto waitFor = [](const std::function<bool()> &done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // Asked again after the loop, so a condition that came true in the last pass before the
        // limit still counts.
        return done();
    };

    double dataSeconds = 0, wholeSeconds = 0;
    int iterations = 0;
    for (auto _ : state) {
        // Comes before `whole` starts, so connecting is not part of whole_upload_ms here, while
        // the batch benchmarks time the full call.
        if (!waitFor([&] { return session.globals.connected; })) {
            state.SkipWithError("no connection");
            return;
        }
        // Forgets the previous round's start; otherwise a round whose header was never logged
        // would be timed from the round before.
        data.invalidate();
        QElapsedTimer whole;
        whole.start();
        send->click();
        if (!waitFor([&] { return reply->text() == QStringLiteral("Data sent successfully"); })) {
            state.SkipWithError("upload did not end");
            return;
        }
        const double dataS = data.isValid() ? data.nsecsElapsed() * 1e-9 : 0;
        state.SetIterationTime(dataS);
        dataSeconds += dataS;
        wholeSeconds += whole.nsecsElapsed() * 1e-9;
        ++iterations;
        // The next round connects again, as "Send to Headquarters" does after an upload.
        state.PauseTiming();
        // Without this the old text would satisfy the next round's wait at once, and that round
        // would end before its upload did.
        reply->setText(QString());
        // The connection is awaited at the top of the next round. `send` and `reply` are used
        // again there, so this relies on the same window staying open.
        sendToContestServer(session);
        state.ResumeTiming();
    }
    reportPerRow(state, rows, dataSeconds, wholeSeconds, iterations);
}

// A listening socket on 127.0.0.1 whose one connection is answered by `answer` in a thread of
// its own, over plain blocking sockets: no event loop, no checks, nothing stored.
class PlainServer {
public:
    // If the socket cannot be set up, the constructor returns with port 0 and no thread started;
    // the destructor allows for that.
    explicit PlainServer(std::function<QByteArray(QByteArrayView)> answer)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen
        // port back into the same structure.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, answer] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            // Without TCP_NODELAY a small reply could be held back to be joined with later data,
            // which would distort the round trip.
            const int one = 1;
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buffer[65536];
            qint64 n = 0;
            // Gives one reply per read, not per message, which fits a client that waits for each
            // reply before it sends again. The loop ends when the client closes or a read fails.
            while ((n = ::read(peer, buffer, sizeof buffer)) > 0) {
                const QByteArray reply = answer(QByteArrayView(buffer, n));
                if (::write(peer, reply.constData(), size_t(reply.size())) != reply.size())
                    break;
            }
            ::close(peer);
        });
    }
    // The shutdown wakes a thread still waiting in accept. A thread already serving ends only with
    // its connection, so the client must close first or the join would not return.
    ~PlainServer()
    {
        if (m_thread.joinable()) {
            ::shutdown(m_listener, SHUT_RDWR);
            m_thread.join();
        }
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
};

// The floor under both: one data line out and "CDATA OK" back, blocking sockets both ends.
void BM_LoopbackRoundTrip(benchmark::State &state)
{
    const int rows = int(state.range(0));
    PlainServer server([](QByteArrayView) { return QByteArray("CDATA OK"); });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    const bool connected = server.port() != 0
        && ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // One fixed line of nine tab-separated fields, built before the loop so that formatting is not
    // timed.
    const QByteArray line = "CDATA=1234\t1310.08971\t135\t50.39845\t55.5\t47.2583\t11.3514\t1200.5\t-3.25\r";
    char reply[64];
    double seconds = 0;
    int iterations = 0;
    for (auto _ : state) {
        if (!connected) {
            state.SkipWithError("no connection");
            break;
        }
        QElapsedTimer took;
        took.start();
        // Only one line is under way at a time: the next write waits for the reply, so the total
        // is `rows` round trips.
        for (int i = 0; i < rows; ++i) {
            if (::write(client, line.constData(), size_t(line.size())) != line.size()
                || ::read(client, reply, sizeof reply) <= 0) {
                state.SkipWithError("round trip failed");
                break;
            }
        }
        const double s = took.nsecsElapsed() * 1e-9;
        state.SetIterationTime(s);
        seconds += s;
        ++iterations;
    }
    ::close(client);
    // With no connection no round finishes, and reportPerRow would divide by zero. There is no
    // login here, so the same seconds serve as data and whole time.
    if (iterations > 0)
        reportPerRow(state, rows, seconds, seconds, iterations);
}

// The batch path against the least a server can do: the client's own share of the time per row.
void BM_BatchUploadPlainServer(benchmark::State &state)
{
    const int rows = int(state.range(0));
    Globals globals;
    globals.flight = benchFlight(rows);
    BatchUploadOptions options;
    // Pilot and signature are left at their defaults, since the server below looks only at how a
    // message starts.
    options.host = "127.0.0.1";
    double dataSeconds = 0, wholeSeconds = 0;
    int iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A PlainServer takes a single connection, so each round needs a new one, on a new port,
        // set up while timing is paused.
        PlainServer server([](QByteArrayView m) {
            return QByteArray(m.startsWith("Helau")        ? "Login OK"
                              : m.startsWith("BRISVANEID") ? "BOTID OK"
                              : m.startsWith("CPILOTID")   ? "CPILOT OK"
                              : m.startsWith("CONTESTSIG") ? "CONTESTSIG OK"
                              : m.startsWith("CDATA=")     ? "CDATA OK"
                              : m.startsWith("EDATA")      ? "EDATA OK - bye"
                                                           : "ERR");
        });
        options.portText = QByteArray::number(server.port());
        state.ResumeTiming();
        QElapsedTimer whole, data;
        whole.start();
        const BatchUploadResult result = runBatchUpload(globals, options, [&](const QByteArray &line) {
            if (line == "Writing DATA pckg.0")
                data.start();
        });
        const double dataS = data.isValid() ? data.nsecsElapsed() * 1e-9 : 0;
        if (result != BatchUploadResult::Sent) {
            state.SkipWithError("upload failed");
            return;
        }
        state.SetIterationTime(dataS);
        dataSeconds += dataS;
        wholeSeconds += whole.nsecsElapsed() * 1e-9;
        ++iterations;
    }
    reportPerRow(state, rows, dataSeconds, wholeSeconds, iterations);
}

}  // namespace

BENCHMARK(BM_LoopbackRoundTrip)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BatchUploadPlainServer)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
// With two flight lengths, us_per_row shows whether the cost of a row grows with the size of the
// flight.
BENCHMARK(BM_BatchUpload)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_DesktopUpload)->Arg(20000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform while it is constructed. A value
    // already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // A local of main, so its destructor stops the server on both ways out.
    HqProcess hq;
    if (hq.port() == 0) {
        std::fprintf(stderr, "upload_bench: velmora-hq did not start\n");
        return 1;
    }
    g_hq = &hq;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_hq = nullptr;
    return 0;
}
