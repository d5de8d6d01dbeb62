// Contest scoring of a 5-hour flight at 1 fix a second (18,000 fixes): against a racing task
// and the XContest free-distance optimum. The flight is also written as an IGC file
// (score-flight.igc in the build folder) for bench/compare_xcscore.sh, which times igc-xc-score
// on the same fixes.
#include "flightshapes.h"
#include "scoring.h"

#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// A 277 km triangle from (47.0, 8.0) flown at 20 m/s with a minute's climb every 200 s.
const velmora::Track &flight()
{
    static const velmora::Track track = [] {
        shapes::Course c;
        c.corners = shapes::triangle(47.0, 8.0, 277, 0.3);
        c.speedMs = 20;
        c.thermalEveryS = 200;
        c.thermalS = 60;
        c.noiseM = 2;
        c.seed = 7;
        velmora::Track t;
        t.utc = true;
        t.fixes = shapes::fly(c);
        if (t.fixes.size() > 18000)
            t.fixes.resize(18000);
        const QByteArray igc = shapes::igcFile(t.fixes);  // the fixes as the file holds them
        QFile out(QStringLiteral(VELMORA_BENCH_DIR "/score-flight.igc"));
        if (out.open(QIODevice::WriteOnly))
            out.write(igc);
        return t;
    }();
    return track;
}

velmora::Task task()
{
    const auto corners = shapes::triangle(47.0, 8.0, 277, 0.3);
    velmora::Task t;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        velmora::TaskPoint p;
        p.latDeg = corners[i].first;
        p.lonDeg = corners[i].second;
        p.zone = i == 0 ? velmora::ZoneKind::Line : velmora::ZoneKind::Cylinder;
        p.lengthM = 10000;
        p.radiusM = 500;
        t.points.push_back(p);
    }
    t.gateOpenS = 36000;
    return t;
}

void BM_TaskScore(benchmark::State &state)
{
    const velmora::Track &t = flight();
    const velmora::Task course = task();
    velmora::ScoreResult r;
    for (auto _ : state) {
        r = velmora::scoreTask(t, course);
        benchmark::DoNotOptimize(r);
    }
    state.counters["fixes"] = double(t.fixes.size());
    state.counters["finished"] = r.status == velmora::ScoreStatus::Finished;
}
BENCHMARK(BM_TaskScore)->Unit(benchmark::kMillisecond);

void BM_FreeScore(benchmark::State &state)
{
    const velmora::Track &t = flight();
    velmora::ScoreResult r;
    for (auto _ : state) {
        r = velmora::scoreFree(t);
        benchmark::DoNotOptimize(r);
    }
    state.counters["fixes"] = double(t.fixes.size());
    state.counters["km"] = r.distanceM / 1000;
    state.counters["optimal"] = r.optimal;
    state.SetLabel(r.type.toStdString() + (r.closed ? " (closed), " : ", ") + std::to_string(r.points) + " points");
}
BENCHMARK(BM_FreeScore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
