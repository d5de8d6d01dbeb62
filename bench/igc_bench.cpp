// Real simulator files: the read of a 60-channel file of about 300 MB (written into the build
// folder on the first run) with the first 20 channels against 20 chosen ones, and the IGC
// export of 1,000,000 kept rows.
#include "flightdata.h"
#include "igcwriter.h"
#include "reader.h"

#include "backgroundtask.h"
#include "generatedflight.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Answers the channel question with a fixed set of columns (empty: the first 20).
struct Choosing final : velmora::ReadObserver {
    QList<int> columns;
    void status(const QByteArray &) override {}
    void message(const QByteArray &) override {}
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &) override { return columns; }
};

const QString &wideFile()
{
    static const QString path =
        generatedFlight("wide-flight.txt", "--sim-channels 60 --rows 330000 --seed 5 --line-end crlf");
    return path;
}

// The same size and shape, but every column of a row holds the same number: what differs
// between choices is then the choosing alone, not the digits of other channels.
const QString &uniformFile()
{
    static const QString path = [] {
        const QString file = QStringLiteral(VELMORA_BENCH_DIR "/uniform-wide-flight.txt");
        if (QFileInfo::exists(file))
            return file;
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        QByteArray chunk;
        for (int c = 1; c <= 60; ++c)
            chunk += QByteArray("ch" + QByteArray::number(c)).rightJustified(c == 1 ? 14 : 13) + "| ";
        chunk += "\r\n";
        for (int r = 1; r <= 330000; ++r) {
            const QByteArray v = QByteArray::number(r * 0.05 + (r % 97) * 1e-5, 'f', 5);
            const QByteArray field = v.rightJustified(13) + "| ";
            chunk += ' ' + field;
            for (int c = 2; c <= 60; ++c)
                chunk += field;
            chunk += "\r\n";
            if (chunk.size() > (1 << 22)) {
                out.write(chunk);
                chunk.clear();
            }
        }
        chunk += "end\r\n";
        out.write(chunk);
        return file;
    }();
    return path;
}

QList<int> chosen(int which)
{
    QList<int> columns;
    switch (which) {
    case 1:  // every third column, over the whole line
        for (int c = 0; c < 60; c += 3)
            columns.append(c);
        break;
    case 2:  // the last 20
        for (int c = 40; c < 60; ++c)
            columns.append(c);
        break;
    case 4:  // columns 2..21: the first 20's values but one, through the chosen-column path
        for (int c = 1; c <= 20; ++c)
            columns.append(c);
        break;
    case 3:  // the contest set of the simulator's layout, and some more behind it
        columns = {0, 4, 7, 9, 15, 26, 27, 28, 36, 37, 38, 39, 41, 44, 45, 46, 47, 48, 49, 50};
        break;
    default:  // the first 20
        break;
    }
    return columns;
}

const char *const kChoiceNames[] = {"first 20", "every third", "last 20", "contest set and more", "columns 2 to 21"};

// range(0): which columns; range(1): the ratio known before the read (1: every row parsed).
void BM_ReadChosenColumns(benchmark::State &state)
{
    Choosing observer;
    observer.columns = chosen(int(state.range(0)));
    for (auto _ : state) {
        velmora::FlightData data;
        benchmark::DoNotOptimize(velmora::readFlightFile(wideFile(), data, observer, int(state.range(1))));
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(wideFile()).size());
    state.SetLabel(kChoiceNames[state.range(0)]);
}
BENCHMARK(BM_ReadChosenColumns)
    ->ArgsProduct({{0, 4, 1, 2, 3}, {1, 10}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The same choices on the file whose columns all hold the same numbers.
void BM_ReadChosenUniform(benchmark::State &state)
{
    Choosing observer;
    observer.columns = chosen(int(state.range(0)));
    for (auto _ : state) {
        velmora::FlightData data;
        benchmark::DoNotOptimize(velmora::readFlightFile(uniformFile(), data, observer, int(state.range(1))));
    }
    state.SetBytesProcessed(state.iterations() * QFileInfo(uniformFile()).size());
    state.SetLabel(kChoiceNames[state.range(0)]);
}
BENCHMARK(BM_ReadChosenUniform)
    ->ArgsProduct({{0, 4, 1, 2}, {1, 10}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// 1,000,000 kept rows, one second apart, with zulu time, position and both altitudes.
const velmora::FlightData &millionRows()
{
    static const velmora::FlightData data = [] {
        velmora::FlightData d;
        d.channelNames = {"_zulu,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,__ind", QByteArray()};
        d.reserveRows(1000000, 3000000);
        for (int r = 1; r <= 1000000; ++r) {
            const int row = d.appendRow("1|");
            double *v = d.values(row);
            v[1] = std::fmod(6.0 + r / 3600.0, 24.0);
            v[2] = 47.0 + 0.3 * std::sin(r * 1e-4);
            v[3] = 11.0 + 0.4 * std::cos(r * 1e-4);
            v[4] = 4000.0 + 1500.0 * std::sin(r * 3e-4);
            v[5] = v[4] - 40.0;
        }
        return d;
    }();
    return data;
}

velmora::IgcOptions igcOptions()
{
    velmora::IgcOptions o;
    o.date = QDate(2026, 6, 1);
    o.pilot = "Jane Doe";
    return o;
}

void BM_IgcContent(benchmark::State &state)
{
    const velmora::FlightData &data = millionRows();
    for (auto _ : state) {
        velmora::IgcResult result;
        const QByteArray content = velmora::igcFileContent(data, igcOptions(), result);
        if (result.fixes != 1000000)
            state.SkipWithError("not every row became a fix");
        benchmark::DoNotOptimize(content.constData());
    }
    state.SetItemsProcessed(state.iterations() * data.rowCount());
}
BENCHMARK(BM_IgcContent)->Unit(benchmark::kMillisecond);

// The whole save: content, atomic write, commit.
void BM_SaveIgcFile(benchmark::State &state)
{
    const velmora::FlightData &data = millionRows();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flight.igc"));
    for (auto _ : state)
        benchmark::DoNotOptimize(velmora::saveIgcFile(path, data, igcOptions()).ok);
    state.SetItemsProcessed(state.iterations() * data.rowCount());
}
BENCHMARK(BM_SaveIgcFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    velmora::BackgroundTask::setEnabled(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    wideFile();  // generated before the clock runs
    uniformFile();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
