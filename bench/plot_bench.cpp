// Redraw of the plot on long logs: 20 channels x 1,000,000 kept rows, as "Draw" paints them.
#include "render.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace velmora;
using namespace velmora::plot;

namespace {

struct Flight {
    FlightData data;
    std::vector<double> channelMin{0.0}, channelMax{0.0};
};

// A flight-like log: slow random walks with noise, a time channel, a few centred channels;
// or, for the worst case, plain noise that spans the full height in every pixel column.
Flight makeFlight(int rows, bool noise)
{
    static const char *const names[] = {"_real,_time", "_Vind,_kias", "_Vtrue,_ktas", "_Vpath,__VVI", "Nz_G,load",
                                        "ailn,_yoke", "rudd,_surf", "elev,_surf", "pitch,__deg", "_roll,__deg",
                                        "hding,_true", "hding,__mag", "__lat,__deg", "__lon,__deg", "__alt,ftmsl",
                                        "__alt,ftagl", "_fuel,_lbs", "throt,_ratio", "thrst,_lb", "_temp,_degC"};
    Flight f;
    f.data.channelNames.clear();
    for (const char *n : names)
        f.data.channelNames.append(n);
    f.data.channelNames.append(QByteArray());
    f.data.reserveRows(rows, 0);
    std::mt19937_64 rng(42);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_real_distribution<double> uniform(-100.0, 100.0);
    double walk[21] = {};
    for (int r = 1; r <= rows; ++r) {
        double *v = f.data.values(f.data.appendRow(QByteArrayView()));
        v[1] = r * 0.05;
        for (int c = 2; c <= 20; ++c) {
            walk[c] += step(rng) * 0.2;
            v[c] = noise ? uniform(rng) : walk[c] + 0.3 * step(rng) + 10 * std::sin(r * 1e-4 * c);
        }
    }
    widenRanges(f.data, f.channelMin, f.channelMax);
    return f;
}

const Flight &walkFlight()
{
    static const Flight f = makeFlight(1000000, false);
    return f;
}

const Flight &noiseFlight()
{
    static const Flight f = makeFlight(1000000, true);
    return f;
}

const QList<int> kAllChannels = [] {
    QList<int> all;
    for (int n = 1; n <= 20; ++n)
        all.append(n);
    return all;
}();

// The window's redraw: sample count and time range, background, axes and curves.
void redraw(benchmark::State &state, const Flight &f, bool points, int width)
{
    QImage image = newCanvas();
    PlotStyle style;
    style.points = points;
    style.lineWidth = width;
    style.fineGrid = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawPlot(image, f.data, f.channelMin, f.channelMax, kAllChannels, style));
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * 20e6, benchmark::Counter::kIsRate);
}

void BM_RedrawLines(benchmark::State &state)
{
    redraw(state, walkFlight(), false, int(state.range(0)));
}
BENCHMARK(BM_RedrawLines)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_RedrawPoints(benchmark::State &state)
{
    redraw(state, walkFlight(), true, 1);
}
BENCHMARK(BM_RedrawPoints)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every column filled from top to bottom by every channel.
void BM_RedrawLinesNoise(benchmark::State &state)
{
    redraw(state, noiseFlight(), false, int(state.range(0)));
}
BENCHMARK(BM_RedrawLinesNoise)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Nearly every row of every column hit by every channel.
void BM_RedrawPointsNoise(benchmark::State &state)
{
    redraw(state, noiseFlight(), true, 1);
}
BENCHMARK(BM_RedrawPointsNoise)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame of the zoomable canvas from the flight's index, as zoom and pan draw them: the
// whole flight, then views of a half, a tenth, a hundredth and 1,000 samples, panned across
// the flight from frame to frame. Argument: samples shown, 0 for the whole flight.
void frame(benchmark::State &state, const Flight &f, bool points, int width)
{
    static const SampleIndex *walkIndex = new SampleIndex(walkFlight().data);
    static const SampleIndex *noiseIndex = new SampleIndex(noiseFlight().data);
    const SampleIndex &index = &f == &walkFlight() ? *walkIndex : *noiseIndex;
    const int n = index.pointCount();
    const int shown = state.range(0) ? int(state.range(0)) : n;
    QImage image = newCanvas();
    PlotStyle style;
    style.points = points;
    style.lineWidth = width;
    style.fineGrid = true;
    int first = 0;
    for (auto _ : state) {
        const View view{first, shown};
        benchmark::DoNotOptimize(
            drawPlot(image, f.data, index, view, f.channelMin, f.channelMax, kAllChannels, style));
        benchmark::DoNotOptimize(image.constBits());
        // A pan by 37 pixels, wrapping at the end of the flight.
        first += int(qint64(shown) * 37 / kCanvasWidth) + 1;
        if (first > n - shown)
            first = 0;
    }
}

void BM_FrameLines(benchmark::State &state)
{
    frame(state, walkFlight(), false, 1);
}
BENCHMARK(BM_FrameLines)->Arg(0)->Arg(500000)->Arg(100000)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FrameLines3p(benchmark::State &state)
{
    frame(state, walkFlight(), false, 3);
}
BENCHMARK(BM_FrameLines3p)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_FrameLinesNoise(benchmark::State &state)
{
    frame(state, noiseFlight(), false, 1);
}
BENCHMARK(BM_FrameLinesNoise)->Arg(0)->Arg(100000)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_FramePoints(benchmark::State &state)
{
    frame(state, walkFlight(), true, 1);
}
// Long views of points are drawn by several threads: the time that counts is the wall's.
BENCHMARK(BM_FramePoints)->Arg(0)->Arg(100000)->Arg(10000)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePointsNoise(benchmark::State &state)
{
    frame(state, noiseFlight(), true, 1);
}
BENCHMARK(BM_FramePointsNoise)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The index a window builds on each full redraw, before its frames.
void BM_IndexBuild(benchmark::State &state)
{
    const Flight &f = walkFlight();
    for (auto _ : state) {
        SampleIndex index(f.data);
        benchmark::DoNotOptimize(index.pointCount());
    }
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

// For comparison: the floor of any redraw, one pass that reads every sample of every row.
void BM_ReadAllSamples(benchmark::State &state)
{
    const Flight &f = walkFlight();
    for (auto _ : state) {
        double sum[FlightData::kSlots] = {};
        for (int r = 1; r <= f.data.rowCount(); ++r) {
            const double *v = f.data.values(r);
            for (int j = 1; j < f.data.slotsPerRow(); ++j)
                sum[j] += v[j];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadAllSamples)->Unit(benchmark::kMillisecond);
void BM_ReadAllSamplesPf(benchmark::State &state)
{
    const Flight &f = walkFlight();
    const int d = int(state.range(0));
    for (auto _ : state) {
        double sum[FlightData::kSlots] = {};
        for (int r = 1; r <= f.data.rowCount(); ++r) {
            const double *v = f.data.values(r);
            if (r + d <= f.data.rowCount()) {
                const char *p = reinterpret_cast<const char *>(f.data.values(r + d));
                __builtin_prefetch(p);
                __builtin_prefetch(p + 64);
                __builtin_prefetch(p + 128);
            }
            for (int j = 1; j < f.data.slotsPerRow(); ++j)
                sum[j] += v[j];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ReadAllSamplesPf)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// For comparison: every segment drawn on its own, which the column pass replaces.
void BM_SegmentBySegment(benchmark::State &state)
{
    const Flight &f = walkFlight();
    QImage image = newCanvas();
    for (auto _ : state) {
        const int pointCount = keptCount(f.data);
        for (int n = 1; n <= 20; ++n) {
            const Scale scale = Scale::forChannel(channelKind(f.data.channelNames[n - 1]), f.channelMin[std::size_t(n)],
                                                  f.channelMax[std::size_t(n)]);
            int px = 0, py = 0;
            for (int r = 1, k = 0; r <= f.data.rowCount(); ++r, ++k) {
                const int x = sampleX(k, pointCount);
                const int y = scale.y(f.data.value(r, n));
                if (k == 0)
                    px = x, py = y;
                drawLine(image, px, py, x, y, channelColor(n), 1);
                px = x, py = y;
            }
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_SegmentBySegment)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
