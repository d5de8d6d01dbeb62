#include "geometry.h"
#include "scoring.h"

namespace velmora {

ScoreResult scoreFree(const Track &track, long long maxNodes)
{
    (void)maxNodes;
    ScoreResult r;
    r.rules = ScoreRules::XContest;
    r.utc = track.utc;
    r.date = track.date;
    const std::vector<Fix> fixes = plausibleFixes(track.fixes);
    if (fixes.size() < 2) {
        r.status = ScoreStatus::NoPositionData;
        return r;
    }
    r.status = ScoreStatus::Scored;
    r.type = "free flight";
    return r;
}

}  // namespace velmora
