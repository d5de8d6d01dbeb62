// Racing-task scoring: the valid start, the turnpoints in order, the finish, or the distance
// achieved by an outlander. Zone edges are on the WGS84 ellipsoid; a cheap spherical distance
// decides every fix that is clearly inside or outside, the geodesic the ones near an edge.
#include "geometry.h"
#include "scoring.h"

#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/Gnomonic.hpp>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr double kEarthRadiusM = 6371008.8;
// Great circle over geodesic on WGS84 stays well within this factor either way.
constexpr double kSphereSlack = 0.01;

double sphericalM(double lat1, double lon1, double lat2, double lon2)
{
    const double r = M_PI / 180;
    const double dlat = (lat2 - lat1) * r, dlon = (lon2 - lon1) * r;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2)
        + std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

double normaliseDeg(double a)
{
    a = std::fmod(a, 360);
    if (a > 180)
        a -= 360;
    if (a <= -180)
        a += 360;
    return a;
}

struct Place {
    double lat, lon;
};

Place between(const Fix &a, const Fix &b, double t)
{
    return {a.latDeg + (b.latDeg - a.latDeg) * t, a.lonDeg + (b.lonDeg - a.lonDeg) * t};
}

// The moment a course point is passed: between fix `index - 1` and fix `index`.
struct Event {
    int index = 0;
    double timeS = 0;
    Place at{0, 0};
};

class Course {
public:
    Course(const Task &task) : m_task(task), m_points(task.points)
    {
        const int n = int(m_points.size());
        m_axisDeg.resize(std::size_t(n), 0);
        m_legM.resize(std::size_t(n), 0);
        m_restM.resize(std::size_t(n) + 1, 0);
        const GeographicLib::Geodesic &g = GeographicLib::Geodesic::WGS84();
        for (int i = 0; i + 1 < n; ++i)
            m_legM[std::size_t(i)] = task.legM(i);
        for (int i = n - 1; i >= 0; --i)
            m_restM[std::size_t(i)] = m_restM[std::size_t(i) + 1] + (i + 1 < n ? m_legM[std::size_t(i)] : 0);
        for (int i = 0; i < n; ++i) {
            const TaskPoint &p = m_points[std::size_t(i)];
            double s = 0, a1 = 0, a2 = 0;
            if (i == 0) {
                // The start line faces along the first leg.
                g.Inverse(p.latDeg, p.lonDeg, m_points[1].latDeg, m_points[1].lonDeg, s, a1, a2);
                m_axisDeg[0] = a1;
            } else if (i == n - 1) {
                // The finish line faces the way the last leg arrives.
                const TaskPoint &q = m_points[std::size_t(i) - 1];
                g.Inverse(q.latDeg, q.lonDeg, p.latDeg, p.lonDeg, s, a1, a2);
                m_axisDeg[std::size_t(i)] = a2;
            } else {
                // A sector opens away from the course: opposite the bisector of its two legs.
                const TaskPoint &q = m_points[std::size_t(i) - 1], &r = m_points[std::size_t(i) + 1];
                double ap = 0, an = 0;
                g.Inverse(p.latDeg, p.lonDeg, q.latDeg, q.lonDeg, s, ap, a2);
                g.Inverse(p.latDeg, p.lonDeg, r.latDeg, r.lonDeg, s, an, a2);
                const double x = std::sin(ap * M_PI / 180) + std::sin(an * M_PI / 180);
                const double y = std::cos(ap * M_PI / 180) + std::cos(an * M_PI / 180);
                const double inward = std::hypot(x, y) < 1e-9 ? ap + 90 : std::atan2(x, y) * 180 / M_PI;
                m_axisDeg[std::size_t(i)] = normaliseDeg(inward + 180);
            }
        }
    }

    int size() const { return int(m_points.size()); }
    const TaskPoint &point(int i) const { return m_points[std::size_t(i)]; }
    double legM(int i) const { return m_legM[std::size_t(i)]; }
    // From point i's centre to the finish through the centres.
    double restM(int i) const { return m_restM[std::size_t(i)]; }

    bool inside(int i, double lat, double lon) const
    {
        const TaskPoint &p = point(i);
        const double rough = sphericalM(p.latDeg, p.lonDeg, lat, lon);
        if (rough > p.radiusM * (1 + kSphereSlack) + 1)
            return false;
        double d = rough;
        double azi = 0;
        const bool nearEdge = rough >= p.radiusM * (1 - kSphereSlack) - 1;
        if (nearEdge || p.zone == ZoneKind::FaiSector) {
            double a2 = 0;
            GeographicLib::Geodesic::WGS84().Inverse(p.latDeg, p.lonDeg, lat, lon, d, azi, a2);
        }
        if (d > p.radiusM)
            return false;
        if (p.zone != ZoneKind::FaiSector)
            return true;
        if (d < 0.01)
            return true;
        return std::fabs(normaliseDeg(azi - m_axisDeg[std::size_t(i)])) <= 45;
    }

    // The first entry into point i's zone at or after fix `from`: a fix inside after one
    // outside (the moment at the edge found by halving the step), or fix `from` itself inside.
    std::optional<Event> entry(int i, const std::vector<Fix> &fixes, int from) const
    {
        for (int k = from; k < int(fixes.size()); ++k) {
            const Fix &f = fixes[std::size_t(k)];
            if (!inside(i, f.latDeg, f.lonDeg))
                continue;
            if (k == from || k == 0)
                return Event{k, f.timeS, {f.latDeg, f.lonDeg}};
            const Fix &a = fixes[std::size_t(k) - 1];
            double lo = 0, hi = 1;
            for (int step = 0; step < 40; ++step) {
                const double mid = (lo + hi) / 2;
                const Place m = between(a, f, mid);
                (inside(i, m.lat, m.lon) ? hi : lo) = mid;
            }
            return Event{k, a.timeS + (f.timeS - a.timeS) * hi, between(a, f, hi)};
        }
        return std::nullopt;
    }

    // Crossings of point i's line in its direction (the start's: along the first leg; the
    // finish's: the way the last leg arrives), from fix `from` on.
    std::vector<Event> lineCrossings(int i, const std::vector<Fix> &fixes, int from, bool firstOnly) const
    {
        std::vector<Event> out;
        const TaskPoint &p = point(i);
        const double half = p.lengthM / 2;
        const GeographicLib::Gnomonic gnomonic(GeographicLib::Geodesic::WGS84());
        const double ux = std::sin(m_axisDeg[std::size_t(i)] * M_PI / 180), uy = std::cos(m_axisDeg[std::size_t(i)] * M_PI / 180);
        const double reach = half * (1 + kSphereSlack) + 1;
        const double cosLat = std::cos(p.latDeg * M_PI / 180);
        // Along the axis on a flat map around the point: within 3 % plus 50 m of the projection
        // for fixes within 10 km of it, which is all this is used for.
        auto roughAlong = [&](const Fix &f) {
            const double x = (f.lonDeg - p.lonDeg) * M_PI / 180 * kEarthRadiusM * cosLat;
            const double y = (f.latDeg - p.latDeg) * M_PI / 180 * kEarthRadiusM;
            return x * ux + y * uy;
        };
        auto project = [&](const Fix &f, double &along, double &side) {
            double x = 0, y = 0, azi = 0, rk = 0;
            gnomonic.Forward(p.latDeg, p.lonDeg, f.latDeg, f.lonDeg, x, y, azi, rk);
            along = x * ux + y * uy;
            side = x * uy - y * ux;
            return std::isfinite(along) && std::isfinite(side);
        };
        double prevRough = 0;
        for (int k = from + 1; k < int(fixes.size()); ++k) {
            const Fix &a = fixes[std::size_t(k) - 1], &f = fixes[std::size_t(k)];
            // A step between two fixes far from the line cannot cross it unless it is longer than
            // the distance to the line.
            const double rough = sphericalM(p.latDeg, p.lonDeg, f.latDeg, f.lonDeg);
            if (k == from + 1)
                prevRough = sphericalM(p.latDeg, p.lonDeg, a.latDeg, a.lonDeg);
            const double before = prevRough;
            prevRough = rough;
            if (rough > reach + sphericalM(a.latDeg, a.lonDeg, f.latDeg, f.lonDeg) + 1000)
                continue;
            // The crossing goes from behind the line to in front of it: skip steps that plainly
            // stay in front or behind.
            if (rough < 10000 && before < 10000
                && (roughAlong(a) >= 0.03 * before + 50 || roughAlong(f) <= -(0.03 * rough + 50)))
                continue;
            double prevAlong = 0, prevSide = 0, along = 0, side = 0;
            if (!project(a, prevAlong, prevSide) || !project(f, along, side))
                continue;
            if (prevAlong < 0 && along >= 0) {
                const double t = -prevAlong / (along - prevAlong);
                const double lateral = prevSide + (side - prevSide) * t;
                if (std::fabs(lateral) <= half) {
                    out.push_back(Event{k, a.timeS + (f.timeS - a.timeS) * t, between(a, f, t)});
                    if (firstOnly)
                        return out;
                }
            }
        }
        return out;
    }

    // Exits from the start cylinder.
    std::vector<Event> cylinderExits(const std::vector<Fix> &fixes) const
    {
        std::vector<Event> out;
        bool wasInside = false;
        for (int k = 0; k < int(fixes.size()); ++k) {
            const Fix &f = fixes[std::size_t(k)];
            const bool in = inside(0, f.latDeg, f.lonDeg);
            if (wasInside && !in) {
                const Fix &a = fixes[std::size_t(k) - 1];
                double lo = 0, hi = 1;
                for (int step = 0; step < 40; ++step) {
                    const double mid = (lo + hi) / 2;
                    const Place m = between(a, f, mid);
                    (inside(0, m.lat, m.lon) ? lo : hi) = mid;
                }
                out.push_back(Event{k, a.timeS + (f.timeS - a.timeS) * hi, between(a, f, hi)});
            }
            wasInside = in;
        }
        return out;
    }

    std::optional<Event> finish(const std::vector<Fix> &fixes, int from) const
    {
        const int last = size() - 1;
        if (point(last).zone == ZoneKind::Line) {
            const std::vector<Event> c = lineCrossings(last, fixes, std::max(0, from - 1), true);
            if (c.empty())
                return std::nullopt;
            return c.front();
        }
        return entry(last, fixes, from);
    }

private:
    const Task &m_task;
    const std::vector<TaskPoint> &m_points;
    std::vector<double> m_axisDeg;
    std::vector<double> m_legM;
    std::vector<double> m_restM;
};

// The fix of [from, end) nearest to point `target`'s centre plus the rest of the course from
// there: the spherical distance picks the candidates, the geodesic decides among them.
int bestPoint(const Course &course, const std::vector<Fix> &fixes, int from, int target, double &remainingM)
{
    const TaskPoint &p = course.point(target);
    double roughMin = HUGE_VAL;
    for (int k = from; k < int(fixes.size()); ++k)
        roughMin = std::min(roughMin, sphericalM(p.latDeg, p.lonDeg, fixes[std::size_t(k)].latDeg, fixes[std::size_t(k)].lonDeg));
    const double limit = roughMin * (1 + kSphereSlack) / (1 - kSphereSlack) + 1;
    int best = -1;
    double bestM = HUGE_VAL;
    for (int k = from; k < int(fixes.size()); ++k) {
        const Fix &f = fixes[std::size_t(k)];
        if (sphericalM(p.latDeg, p.lonDeg, f.latDeg, f.lonDeg) > limit)
            continue;
        const double d = wgs84DistanceM(p.latDeg, p.lonDeg, f.latDeg, f.lonDeg);
        if (d < bestM) {
            bestM = d;
            best = k;
        }
    }
    remainingM = bestM + course.restM(target);
    return best;
}

}  // namespace

ScoreResult scoreTask(const Track &track, const Task &task, double handicap)
{
    ScoreResult r;
    r.rules = ScoreRules::Task;
    r.type = "task";
    r.utc = track.utc;
    r.date = track.date;
    r.handicap = handicap > 0 && std::isfinite(handicap) ? handicap : 100;
    if (task.points.size() < 2) {
        r.status = ScoreStatus::NoValidStart;
        return r;
    }
    r.taskDistanceM = task.distanceM();
    const std::vector<Fix> fixes = plausibleFixes(track.fixes);
    if (fixes.size() < 2) {
        r.status = ScoreStatus::NoPositionData;
        return r;
    }
    const Course course(task);
    const int n = course.size();

    // Start crossings after the gate opened (a flight timed in elapsed seconds has no time of
    // day to compare with the gate: every crossing counts).
    std::vector<Event> starts = course.point(0).zone == ZoneKind::Line ? course.lineCrossings(0, fixes, 0, false)
                                                                         : course.cylinderExits(fixes);
    if (track.utc && task.gateOpenS) {
        const double gate = *task.gateOpenS;
        std::erase_if(starts, [&](const Event &e) { return e.timeS < gate; });
    }
    if (starts.empty()) {
        r.status = ScoreStatus::NoValidStart;
        return r;
    }
    // The valid start: the last one after which the first turnpoint (or, without turnpoints,
    // the finish) is reached before the next start; without any, the last start.
    std::size_t chosen = starts.size() - 1;
    for (std::size_t s = starts.size(); s-- > 0;) {
        const std::optional<Event> first = n > 2 ? course.entry(1, fixes, starts[s].index) : course.finish(fixes, starts[s].index);
        if (first && (s + 1 == starts.size() || first->timeS < starts[s + 1].timeS)) {
            chosen = s;
            break;
        }
    }
    const Event start = starts[chosen];
    r.startS = start.timeS;
    r.route.push_back({start.at.lat, start.at.lon, start.timeS});

    // The turnpoints in order, then the finish.
    Event last = start;
    int reached = 0;  // course points passed after the start
    for (int i = 1; i < n - 1; ++i) {
        const std::optional<Event> e = course.entry(i, fixes, last.index);
        if (!e)
            break;
        r.legs.push_back({course.legM(i - 1), last.timeS, e->timeS});
        r.route.push_back({e->at.lat, e->at.lon, e->timeS});
        last = *e;
        ++reached;
    }
    r.turnpointsReached = reached;
    if (reached == n - 2) {
        if (const std::optional<Event> f = course.finish(fixes, last.index)) {
            r.legs.push_back({course.legM(n - 2), last.timeS, f->timeS});
            r.route.push_back({f->at.lat, f->at.lon, f->timeS});
            r.finishS = f->timeS;
            r.status = ScoreStatus::Finished;
            r.distanceM = r.taskDistanceM;
            const double elapsed = f->timeS - start.timeS;
            if (elapsed > 0)
                r.speedKmh = r.taskDistanceM / elapsed * 3.6;
            else
                r.speedKmh = 0;
            r.points = dayPoints({r}).front();
            return r;
        }
    }
    // Landed out: the task distance less what remained at the best point after the last point
    // passed.
    r.status = ScoreStatus::Outlanded;
    const int target = reached + 1;
    double remaining = 0;
    const int best = bestPoint(course, fixes, last.index, target, remaining);
    double achieved = r.taskDistanceM - remaining;
    if (!std::isfinite(achieved) || achieved < 0)
        achieved = 0;
    achieved = std::min(achieved, r.taskDistanceM);
    r.distanceM = achieved;
    if (best >= 0) {
        const Fix &f = fixes[std::size_t(best)];
        double done = 0;
        for (const ScoreLeg &l : r.legs)
            done += l.lengthM;
        r.legs.push_back({std::max(0.0, achieved - done), last.timeS, f.timeS});
        r.route.push_back({f.latDeg, f.lonDeg, f.timeS});
    }
    r.points = dayPoints({r}).front();
    return r;
}

}  // namespace velmora
