#include "geometry.h"
#include "scoring.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

bool validFix(const Fix &f)
{
    if (!std::isfinite(f.latDeg) || !std::isfinite(f.lonDeg) || !std::isfinite(f.timeS))
        return false;
    if (std::fabs(f.latDeg) > 90 || std::fabs(f.lonDeg) > 180)
        return false;
    // A receiver without a position reports 0/0.
    return !(std::fabs(f.latDeg) < 1e-9 && std::fabs(f.lonDeg) < 1e-9);
}

// The great circle is within 1 % of the geodesic: it decides all but the steps near the limit.
double sphericalM(const Fix &a, const Fix &b)
{
    const double r = M_PI / 180;
    const double dlat = (b.latDeg - a.latDeg) * r, dlon = (b.lonDeg - a.lonDeg) * r;
    const double h = std::sin(dlat / 2) * std::sin(dlat / 2)
        + std::cos(a.latDeg * r) * std::cos(b.latDeg * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * 6371008.8 * std::asin(std::min(1.0, std::sqrt(h)));
}

bool reachable(const Fix &a, const Fix &b)
{
    const double dt = b.timeS - a.timeS;
    if (!(dt > 0))
        return false;
    const double limit = kMaxGroundSpeedMs * dt + kPositionSlackM;
    const double rough = sphericalM(a, b);
    if (rough < limit * 0.99)
        return true;
    if (rough > limit * 1.01)
        return false;
    return wgs84DistanceM(a.latDeg, a.lonDeg, b.latDeg, b.lonDeg) <= limit;
}

}  // namespace

std::vector<Fix> plausibleFixes(const std::vector<Fix> &fixes)
{
    std::vector<Fix> valid;
    valid.reserve(fixes.size());
    for (const Fix &f : fixes) {
        if (!validFix(f))
            continue;
        if (!valid.empty() && !(f.timeS > valid.back().timeS))
            continue;
        Fix g = f;
        if (!std::isfinite(g.altM))
            g.altM = 0;
        valid.push_back(g);
    }
    // Runs of reachable fixes; a glitch of up to kMaxGlitchFixes fixes is skipped when the fix
    // after it is reachable from the one before it.
    std::vector<Fix> best, current;
    std::size_t i = 0;
    while (i < valid.size()) {
        if (current.empty() || reachable(current.back(), valid[i])) {
            current.push_back(valid[i]);
            ++i;
            continue;
        }
        std::size_t back = 0;
        for (std::size_t j = i + 1; j < valid.size() && j <= i + std::size_t(kMaxGlitchFixes); ++j) {
            if (reachable(current.back(), valid[j])) {
                back = j;
                break;
            }
        }
        if (back) {
            i = back;
            continue;
        }
        if (current.size() > best.size())
            best.swap(current);
        current.clear();
    }
    if (current.size() > best.size())
        best.swap(current);
    return best;
}

}  // namespace velmora
