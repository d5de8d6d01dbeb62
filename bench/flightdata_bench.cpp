// Speed of the flight data steps on a generated simulator file of about 100 MB (20 channels,
// 311000 rows), written into the build folder on the first run.
#include "downsample.h"
#include "exporter.h"
#include "flightdata.h"
#include "linereader.h"
#include "reader.h"

#include "backgroundtask.h"
#include "generatedflight.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

struct Quiet final : velmora::ReadObserver {
    void status(const QByteArray &) override {}
    void message(const QByteArray &) override {}
};

const QString &bigFile()
{
    static const QString path =
        generatedFlight("big-flight.txt", "--rows 311000 --channels 20 --seed 3 --line-end crlf");
    return path;
}

qint64 fileSize() { return QFileInfo(bigFile()).size(); }

// As the batch tool has it before the save: read for one row in 10, downsampled.
const velmora::FlightData &bigData()
{
    static const velmora::FlightData data = [] {
        velmora::FlightData d;
        Quiet quiet;
        velmora::readFlightFile(bigFile(), d, quiet, 10);
        velmora::downsample(d, 10);
        return d;
    }();
    return data;
}

// One pass of cutting the file into lines, nothing else, in blocks of range(0) KiB.
void BM_CutLines(benchmark::State &state)
{
    for (auto _ : state) {
        QFile file(bigFile());
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        velmora::LineReader in(file, state.range(0) << 10);
        QByteArrayView line;
        qint64 lines = 0;
        while (in.next(line))
            ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_CutLines)->Arg(256)->Arg(1024)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

// The same with the search for the end marker's letter in the same scan, as the reader cuts it.
void BM_CutLinesNotingE(benchmark::State &state)
{
    for (auto _ : state) {
        QFile file(bigFile());
        file.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        velmora::LineReader in(file, state.range(0) << 10);
        QByteArrayView line;
        bool sawE = false;
        qint64 lines = 0;
        while (in.next(line, sawE))
            lines += sawE;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_CutLinesNotingE)->Arg(128)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(16384)->Unit(benchmark::kMillisecond);

// The whole read: header check, data lines, every value parsed.
void BM_ReadFlightFile(benchmark::State &state)
{
    for (auto _ : state) {
        velmora::FlightData data;
        Quiet quiet;
        benchmark::DoNotOptimize(velmora::readFlightFile(bigFile(), data, quiet));
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_ReadFlightFile)->Unit(benchmark::kMillisecond);

// The batch tool's read: values only for the rows that one in 10 keeps.
void BM_ReadForARatio(benchmark::State &state)
{
    for (auto _ : state) {
        velmora::FlightData data;
        Quiet quiet;
        benchmark::DoNotOptimize(velmora::readFlightFile(bigFile(), data, quiet, 10));
    }
    state.SetBytesProcessed(state.iterations() * fileSize());
}
BENCHMARK(BM_ReadForARatio)->Unit(benchmark::kMillisecond);

void BM_Downsample(benchmark::State &state)
{
    velmora::FlightData data = bigData();
    for (auto _ : state)
        velmora::downsample(data, int(state.range(0)));
    state.SetItemsProcessed(state.iterations() * data.rowCount());
}
BENCHMARK(BM_Downsample)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_ReducedFileContent(benchmark::State &state)
{
    const velmora::FlightData &data = bigData();
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray content = velmora::reducedFileContent(data);
        bytes += content.size();
        benchmark::DoNotOptimize(content.constData());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReducedFileContent)->Unit(benchmark::kMillisecond);

void BM_SaveReducedFile(benchmark::State &state)
{
    const velmora::FlightData &data = bigData();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("FlightData.tab"));
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::saveReducedFile(path, data).ok);
}
BENCHMARK(BM_SaveReducedFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    velmora::BackgroundTask::setEnabled(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bigFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
