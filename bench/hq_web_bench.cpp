// The headquarters' list page over a database of 10,000 uploads, through the real HTTP server
// on 127.0.0.1: the whole answer from connect to close, as a browser waits for it. Also the
// filtered and "last upload per pilot" views, an upload page, its plot and the JSON list; the
// chart's columns of a 100,000-line flight, the list as CSV, the roster view of 1,000 pilots
// and the day's ZIP archive.
#include "httpfront.h"
#include "roster.h"
#include "uploaddb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <memory>

using namespace velmora::hq;

namespace {

constexpr int kUploads = 10000;
constexpr int kPilots = 1000;
constexpr int kLines = 100;
constexpr int kLongLines = 100000;
// Given to the server as its token and sent by the client as the bearer token; the two must match.
const QByteArray kToken = "bench-token-0123456789abcdef";

struct Site {
    QTemporaryDir dir;
    UploadDb db;
    std::unique_ptr<HttpFront> front;
    quint16 port = 0;
};

Site &site()
{
    static Site *s = [] {
        auto *site = new Site;
        QString error;
        if (!site->db.open(site->dir.filePath("uploads.sqlite"), &error))
            qFatal("cannot open the database: %s", qPrintable(error));
        // Filling it fast: the durability of each commit does not matter for a benchmark's data.
        QSqlQuery(QSqlDatabase::database(site->db.connectionName())).exec("PRAGMA synchronous=OFF");
        const QDateTime start(QDate(2026, 7, 1), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < kUploads; ++i) {
            QByteArray text = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";
            for (int j = 1; j <= kLines; ++j)
                text += QByteArray::number(j * 10) + "\t" + QByteArray::number(300 + (i + j) % 50) + "\t90\t"
                        + QByteArray::number(45 + j % 9) + "\t50\t47.25\t11.35\t" + QByteArray::number(1500 + j) + "\t-1.5\r";
            UploadEntry r;
            r.pilotId = "P-" + QByteArray::number(i % kPilots);
            r.signature = "sig-" + QByteArray::number(i);
            r.arrived = start.addSecs(i * 3);
            r.peer = QStringLiteral("127.0.0.1:40000");
            r.fileName = QStringLiteral("P-%1_%2.tab").arg(i % kPilots).arg(i);
            if (site->db.add(r, text, &error) == 0)
                qFatal("cannot add upload %d: %s", i, qPrintable(error));
        }
        // One long flight for the chart, on another day than the rest.
        QByteArray longFlight = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";
        for (int j = 1; j <= kLongLines; ++j)
            longFlight += QByteArray::number(j * 2) + "\t" + QByteArray::number(300 + j % 500) + ".25\t" + QByteArray::number(j % 360)
                          + "\t" + QByteArray::number(45 + j % 9) + ".5\t50\t47.2534\t11.3521\t" + QByteArray::number(1500 + j % 700)
                          + ".75\t-1.5\r";
        UploadEntry r;
        r.pilotId = "P-LONG";
        r.arrived = start.addDays(1);
        r.fileName = QStringLiteral("P-LONG.tab");
        if (site->db.add(r, longFlight, &error) != kUploads + 1)
            qFatal("cannot add the long flight: %s", qPrintable(error));
        QByteArray csv = "pilot,name,competition_id,class,handicap\n";
        for (int p = 0; p < kPilots; ++p)
            csv += "P-" + QByteArray::number(p) + ",Pilot " + QByteArray::number(p) + ",C" + QByteArray::number(p % 100)
                   + ",Club,100\n";
        const RosterRead roster = readRoster(csv);
        if (!roster.roster || !site->db.replaceRoster(*roster.roster, QStringLiteral("bench"), start, &error))
            qFatal("cannot load the roster: %s %s", qPrintable(roster.message), qPrintable(error));
        QSqlQuery(QSqlDatabase::database(site->db.connectionName())).exec("PRAGMA synchronous=FULL");
        WebOptions options;
        options.folder = site->dir.path();
        options.token = kToken;
        site->front = std::make_unique<HttpFront>(site->db, options);
        if (!site->front->listen(QHostAddress::LocalHost, 0, &error))
            qFatal("cannot listen: %s", qPrintable(error));
        site->port = site->front->port();
        return site;
    }();
    return *s;
}

// One request, answered in full; returns the answer's size.
qsizetype fetch(quint16 port, const QByteArray &target)
{
    QTcpSocket socket;
    QByteArray reply;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QObject::connect(&socket, &QTcpSocket::connected, [&] {
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken + "\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { reply += socket.readAll(); });
    QElapsedTimer limit;
    limit.start();
    while (socket.state() != QAbstractSocket::UnconnectedState && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    reply += socket.readAll();
    if (!reply.startsWith("HTTP/1.1 200"))
        qFatal("%s answered: %s", target.constData(), reply.left(200).constData());
    return reply.size();
}

void page(benchmark::State &state, const QByteArray &target)
{
    // Fetched before the timing loop, so building the site is not measured.
    Site &s = site();
    qsizetype bytes = 0;
    // Overwritten each time, so the counter shows the size of the last answer, not a sum.
    for (auto _ : state)
        bytes = fetch(s.port, target);
    state.counters["bytes"] = double(bytes);
    state.counters["uploads"] = kUploads;
}

void BM_ListPage(benchmark::State &state) { page(state, "/"); }
void BM_ListPageOlder(benchmark::State &state) { page(state, "/?page=50"); }
void BM_ListPageFiltered(benchmark::State &state) { page(state, "/?pilot=p-12"); }
void BM_ListPageLastPerPilot(benchmark::State &state) { page(state, "/?view=last"); }
void BM_ApiList(benchmark::State &state) { page(state, "/api/uploads"); }
void BM_ApiLatest(benchmark::State &state) { page(state, "/api/latest"); }
void BM_UploadPage(benchmark::State &state) { page(state, "/upload/5000"); }
void BM_PlotImage(benchmark::State &state) { page(state, "/upload/5000/plot.png?ch=2,4,8"); }
void BM_ChartColumns100k(benchmark::State &state) { page(state, "/api/uploads/10001/rows?format=columns"); }
void BM_ExportUploadsCsv(benchmark::State &state) { page(state, "/export/uploads.csv"); }
void BM_RosterPage(benchmark::State &state) { page(state, "/roster"); }
void BM_FilesZipDay(benchmark::State &state) { page(state, "/export/files.zip?day=2026-07-01"); }

}  // namespace

BENCHMARK(BM_ListPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageOlder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageFiltered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPageLastPerPilot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApiLatest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlotImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartColumns100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportUploadsCsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RosterPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilesZipDay)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Builds the site up front, before the library starts its first benchmark.
    site();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
