// The track of a long flight: the kept rows' positions taken from the store, and one picture
// of them at a window's size, for 100,000 and 1,000,000 rows (1.4 and 14 hours at 20 Hz) of a
// glider at 30 m/s, circling now and then.
#include "track.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>

#include <cmath>

using namespace velmora;

namespace {

FlightData wanderingFlight(int rows)
{
    FlightData data;
    data.channelNames = {"_totl,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__VVI,__fpm", QByteArray()};
    data.fitSlotsToChannels();
    double lat = 47, lon = 11, alt = 3000, heading = 0;
    for (int r = 1; r <= rows; ++r) {
        const int row = data.appendRow({});
        double *v = data.values(row);
        // Every 20,000 rows (17 minutes): five minutes of circling in a thermal, then a glide
        // on a new heading.
        const int phase = r % 20000;
        if (phase < 6000)
            heading += 0.05;
        else if (phase == 6000)
            heading = (r / 20000) * 1.3;
        // 30 m/s at 20 samples a second: 1.5 m a row.
        lat += 0.0000135 * std::cos(heading);
        lon += 0.0000198 * std::sin(heading);
        alt += std::sin(r * 0.001) * 2;
        v[1] = r * 0.05;
        v[2] = lat;
        v[3] = lon;
        v[4] = alt;
        v[5] = std::sin(r * 0.001) * 500;
    }
    return data;
}

void BM_TrackData(benchmark::State &state)
{
    const FlightData data = wanderingFlight(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(track::trackData(data));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RenderTrack(benchmark::State &state)
{
    const track::TrackData t = track::trackData(wanderingFlight(int(state.range(0))));
    track::TrackStyle style;
    style.cursorRow = int(state.range(0)) / 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(track::renderTrack(QSize(704, 560), t, style));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_TrackData)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderTrack)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);  // fonts for the picture's texts
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
