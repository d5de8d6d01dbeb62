// Re-scoring a contest day after the task changes: 1,000 stored uploads (4-hour flights, a fix
// every 5 s, flown around the task with UTC times) scored again against the new task on the
// scoring thread, while a pilot uploads over 127.0.0.1 the whole time, one upload after the
// other. The time is the re-score's, from the new task to the last result stored; the
// counters give the pilot's upload times (Helau to "EDATA OK", 100 data lines) during the
// re-score beside those of the quiet server just before it.
#include "contestscorer.h"
#include "hqserver.h"
#include "uploaddb.h"
#include "uploadledger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::hq;

namespace {

constexpr int kUploads = 1000;
constexpr int kFlightSeconds = 4 * 3600;
constexpr int kFixEvery = 5;

// Home 51°N 7°E, a 140 km triangle; the second task differs in its name alone, so every
// result is scored again.
QByteArray taskCup(const QByteArray &name)
{
    return "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n"
           "\"Home\",\"HOM\",DE,5100.000N,00700.000E,100.0m,2,,,,\r\n"
           "\"North\",\"NOR\",DE,5130.000N,00700.000E,100.0m,1,,,,\r\n"
           "\"East\",\"EAS\",DE,5115.000N,00745.500E,100.0m,1,,,,\r\n"
           "-----Related Tasks-----\r\n\""
           + name + "\",\"Home\",\"Home\",\"North\",\"East\",\"Home\",\"Home\"\r\n"
                    "Options,NoStart=11:00:00\r\n"
                    "ObsZone=0,Style=2,R1=5000m,A1=180,Line=1\r\n"
                    "ObsZone=1,Style=1,R1=500m,A1=180\r\n"
                    "ObsZone=2,Style=1,R1=500m,A1=180\r\n"
                    "ObsZone=3,Style=3,R1=1000m,A1=180\r\n";
}

// Pilot p flies the triangle from 11:05 on at a speed of his own, and circles at the end.
void flight(int p, QByteArray *content, QByteArray *times)
{
    const double corners[4][2] = {{51.0, 7.0}, {51.5, 7.0}, {51.25, 7.7583}, {51.0, 7.0}};
    const double speedMs = 22 + (p % 17) * 0.5;
    *content = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";
    times->clear();
    double lat = corners[0][0], lon = corners[0][1];
    int leg = 0;
    for (int s = 0, i = 1; s < kFlightSeconds; s += kFixEvery, ++i) {
        if (leg < 3) {
            const double tLat = corners[leg + 1][0], tLon = corners[leg + 1][1];
            const double dy = (tLat - lat) * 111000, dx = (tLon - lon) * 111000 * std::cos(lat * M_PI / 180);
            const double d = std::hypot(dx, dy), step = speedMs * kFixEvery;
            if (d <= step) {
                lat = tLat, lon = tLon, ++leg;
            } else {
                lat += (tLat - lat) * step / d;
                lon += (tLon - lon) * step / d;
            }
        } else {
            lon += 0.0005 * std::sin(s / 60.0);  // thermalling at home
        }
        *content += QByteArray::number(i) + "\t\t\t\t\t" + QByteArray::number(lat, 'f', 6) + '\t' + QByteArray::number(lon, 'f', 6)
                    + '\t' + QByteArray::number(3000 + (i % 50)) + "\t\r";
        const int t = 11 * 3600 + 5 * 60 + s;
        *times += QByteArray::number(t / 36000) + QByteArray::number(t / 3600 % 10) + ':' + QByteArray::number(t / 600 % 6)
                  + QByteArray::number(t / 60 % 10) + ':' + QByteArray::number(t / 10 % 6) + QByteArray::number(t % 10) + ".000Z\n";
    }
}

// One pilot's whole upload over a blocking socket; its time in ms, or -1 when it failed.
double uploadOnce(quint16 port, int n)
{
    QElapsedTimer took;
    took.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return -1;
    const auto say = [&](const QByteArray &m) {
        s.write(m);
        s.waitForBytesWritten(5000);
        QByteArray reply;
        while (reply.isEmpty() && s.waitForReadyRead(10000))
            reply += s.readAll();
        return reply;
    };
    QByteArrayList messages{"Helau", "BRISVANEID = 1.0r008", "CPILOTID =BENCH-" + QByteArray::number(n), "CONTESTSIG =b",
                            QByteArray("CDATA=N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r")};
    for (int i = 1; i <= 100; ++i)
        messages.append("TDATA=" + QByteArray::number(i) + "\t" + QByteArray::number(i) + "\t\t\t\t\t51.0" + QByteArray::number(i)
                        + "\t7.0\t3000\t\r");
    messages.append("EDATA");
    QByteArray last;
    for (const QByteArray &m : messages)
        last = say(m);
    return last.startsWith("EDATA OK") ? double(took.nsecsElapsed()) / 1e6 : -1;
}

struct Latencies {
    std::vector<double> ms;
    int failed = 0;
    double median() const
    {
        if (ms.empty())
            return 0;
        std::vector<double> v = ms;
        std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
        return v[v.size() / 2];
    }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

// A pilot uploading one flight after the other until told to stop.
class Pilot {
public:
    explicit Pilot(quint16 port)
        : m_thread([this, port] {
              for (int n = 0; !m_stop; ++n) {
                  const double ms = uploadOnce(port, n);
                  if (ms < 0)
                      ++m_result.failed;
                  else
                      m_result.ms.push_back(ms);
              }
              m_done = true;
          })
    {
    }
    // The server answers on this thread: its events run until the last upload is through.
    Latencies stop()
    {
        m_stop = true;
        while (!m_done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        m_thread.join();
        return m_result;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    Latencies m_result;
    std::thread m_thread;
};

// Runs this thread's events (the upload server's) for `ms`.
void serve(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

static void BM_RescoreWhilePilotsUpload(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uploads.sqlite"));
    {
        UploadDb db;
        QString error;
        if (!db.open(path, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        // Setting up the day is not what is measured: no sync for every row.
        QSqlQuery(QSqlDatabase::database(db.connectionName())).exec(QStringLiteral("PRAGMA synchronous=OFF"));
        for (int p = 0; p < kUploads; ++p) {
            QByteArray content, times;
            flight(p, &content, &times);
            UploadEntry e;
            e.pilotId = "P-" + QByteArray::number(p);
            e.arrived = QDateTime(QDate(2026, 7, 1), QTime(16, 0), Qt::UTC);
            e.fileName = QStringLiteral("P-%1_20260701-160000.tab").arg(p);
            if (db.add(e, content, &error, times) == 0) {
                state.SkipWithError(qPrintable(error));
                return;
            }
        }
    }
    ServerOptions options;
    options.folder = dir.path();
    HqServer server(options);
    std::unique_ptr<UploadDb> writer;
    server.runOnStoreThread([&] {
        writer = std::make_unique<UploadDb>();
        QString error;
        writer->open(path, &error);
        server.afterStore = [&](const UploadRecord &record, const StoredUpload &stored, QString *why) {
            return recordUpload(*writer, record, stored, why);
        };
    });
    server.listen(QHostAddress::LocalHost, 0);
    ContestScorer scorer(path);
    QString error;
    if (!scorer.start({}, &error) || !scorer.setTask(taskCup("Day A"), QStringLiteral("a.cup"), &error)
        || !scorer.waitIdle(600000)) {
        state.SkipWithError(qPrintable(error.isEmpty() ? QStringLiteral("the first scoring did not end") : error));
        return;
    }
    QObject::connect(&server, &HqServer::uploadStored, &server, [&scorer] { scorer.wake(); });

    Latencies quiet, during;
    int round = 0;
    for (auto _ : state) {
        // The quiet server first, for comparison.
        {
            Pilot pilot(server.port());
            serve(2000);
            const Latencies l = pilot.stop();
            quiet.ms.insert(quiet.ms.end(), l.ms.begin(), l.ms.end());
            quiet.failed += l.failed;
        }
        scorer.waitIdle(60000);
        Pilot pilot(server.port());
        QElapsedTimer took;
        took.start();
        scorer.setTask(taskCup(++round % 2 ? "Day B" : "Day A"), QStringLiteral("day.cup"), &error);
        const bool done = scorer.waitIdle(120000);
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        const Latencies l = pilot.stop();
        during.ms.insert(during.ms.end(), l.ms.begin(), l.ms.end());
        during.failed += l.failed;
        if (!done) {
            state.SkipWithError("the re-score did not end within 120 s");
            break;
        }
    }
    state.counters["uploads_rescored"] = kUploads;
    state.counters["fixes_per_upload"] = kFlightSeconds / kFixEvery;
    state.counters["quiet_upload_median_ms"] = quiet.median();
    state.counters["quiet_upload_max_ms"] = quiet.max();
    state.counters["rescore_upload_median_ms"] = during.median();
    state.counters["rescore_upload_max_ms"] = during.max();
    state.counters["rescore_uploads"] = double(during.ms.size());
    state.counters["failed_uploads"] = quiet.failed + during.failed;
    server.runOnStoreThread([&] {
        server.afterStore = nullptr;
        writer.reset();
    });
}
BENCHMARK(BM_RescoreWhilePilotsUpload)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
