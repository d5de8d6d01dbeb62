// The CUP task reader on any bytes: a task it accepts has a start and a finish, zones within
// their limits and a finite distance, and scoring a short flight against it gives a status and
// a score that is a number, never negative; a refusal names a line of the input or the file.
#include "fuzzcheck.h"
#include "cuptask.h"
#include "scoring.h"

#include <cmath>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const CupRead read = readCupTask(bytes);
    if (!read.ok) {
        FUZZ_CHECK(!read.error.isEmpty());
        FUZZ_CHECK(read.errorLine >= 0 && read.errorLine <= bytes.count('\n') + 1);
        return 0;
    }
    const Task &task = read.task;
    FUZZ_CHECK(task.points.size() >= 2);
    for (const TaskPoint &p : task.points) {
        FUZZ_CHECK(std::fabs(p.latDeg) <= 90 && std::fabs(p.lonDeg) <= 180);
        FUZZ_CHECK(p.radiusM > 0 && p.radiusM <= 500000);
        FUZZ_CHECK(p.zone != ZoneKind::Line || p.lengthM == 2 * p.radiusM);
    }
    FUZZ_CHECK(!task.gateOpenS || (*task.gateOpenS >= 0 && *task.gateOpenS < 86400));
    FUZZ_CHECK(std::isfinite(task.distanceM()) && task.distanceM() > 0);

    // A short flight from the start towards the second point.
    Track track;
    track.utc = true;
    const TaskPoint &a = task.points[0], &b = task.points[1];
    for (int i = 0; i <= 20; ++i) {
        const double t = (i - 2) / 18.0;
        track.fixes.push_back({a.latDeg + (b.latDeg - a.latDeg) * t * 0.01, a.lonDeg + (b.lonDeg - a.lonDeg) * t * 0.01,
                               43200.0 + i, 1000});
    }
    const ScoreResult r = scoreTask(track, task);
    FUZZ_CHECK(std::isfinite(r.distanceM) && r.distanceM >= 0 && r.distanceM <= task.distanceM() + 1);
    FUZZ_CHECK(std::isfinite(r.points) && r.points >= 0);
    FUZZ_CHECK(scoreJson(r).startsWith("{\"status\":"));
    return 0;
}
