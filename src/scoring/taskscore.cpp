#include "geometry.h"
#include "scoring.h"

namespace velmora {

ScoreResult scoreTask(const Track &track, const Task &task, double handicap)
{
    ScoreResult r;
    r.rules = ScoreRules::Task;
    r.type = "task";
    r.utc = track.utc;
    r.date = track.date;
    r.handicap = handicap > 0 && std::isfinite(handicap) ? handicap : 100;
    r.taskDistanceM = task.distanceM();
    const std::vector<Fix> fixes = plausibleFixes(track.fixes);
    if (fixes.size() < 2) {
        r.status = ScoreStatus::NoPositionData;
        return r;
    }
    r.status = ScoreStatus::NoValidStart;
    return r;
}

}  // namespace velmora
