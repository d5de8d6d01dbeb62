#pragma once
// Scoring of one flight: against the day's racing task, or free distance under the XContest
// rules (free flight over up to 3 turnpoints, flat triangle, FAI triangle), and the day points
// of a field of results. Pure functions over plain arrays of fixes.
#include "cuptask.h"
#include "fix.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace velmora {

class FlightData;

enum class ScoreStatus { Finished, Outlanded, NoValidStart, NoPositionData, Scored };
enum class ScoreRules { Task, XContest };

// "finished", "outlanded", "no valid start", "no position data", "scored".
QByteArray statusName(ScoreStatus status);

struct RoutePoint {
    double latDeg = 0;
    double lonDeg = 0;
    double timeS = 0;  // as the track's fixes
};

struct ScoreLeg {
    double lengthM = 0;
    double startS = 0;  // time at the leg's first point
    double endS = 0;    // time at its last point (for an unfinished task leg: the best point)
};

struct ScoreResult {
    ScoreStatus status = ScoreStatus::NoPositionData;
    ScoreRules rules = ScoreRules::XContest;
    // Free scoring: "free flight", "flat triangle" or "FAI triangle"; a task: "task".
    QByteArray type;
    // A triangle scored under the tighter closing limit (5 % instead of 20 %).
    bool closed = false;
    double distanceM = 0;  // never negative, never NaN
    // Free scoring: the XContest points (distance less closing, times the multiplier).
    // A task: the day points this flight would score alone (dayPoints of a field of one).
    double points = 0;
    double multiplier = 0;     // free scoring
    double closingM = 0;       // free triangles: the closing distance taken off
    bool optimal = true;       // free scoring: the optimum was proven (the search was not cut short)
    std::vector<RoutePoint> route;  // the fixes used (task: start, turnpoints reached, finish or best point)
    std::vector<ScoreLeg> legs;
    bool utc = false;
    QDate date;
    // A task:
    std::optional<double> startS;
    std::optional<double> finishS;
    std::optional<double> speedKmh;
    int turnpointsReached = 0;
    double taskDistanceM = 0;
    double handicap = 100;  // the pilot's index; 100 is none
    // Speed (finished) or distance (otherwise) divided by handicap / 100.
    double handicappedSpeedKmh() const;
    double handicappedDistanceM() const;
};

// The plausibility rule every scorer applies first: fixes with a NaN or infinite coordinate,
// a latitude beyond ±90 or a longitude beyond ±180, or 0/0 are dropped, as is a fix whose time
// is not after the last one kept. Two kept fixes in a row may be at most
// kMaxGroundSpeedMs × seconds + kPositionSlackM apart; up to kMaxGlitchFixes fixes that break
// this and come back are dropped as a glitch. A jump that does not come back splits the track,
// and the longest part (in fixes) is the flight.
inline constexpr double kMaxGroundSpeedMs = 150;
inline constexpr double kPositionSlackM = 100;
inline constexpr int kMaxGlitchFixes = 5;
std::vector<Fix> plausibleFixes(const std::vector<Fix> &fixes);

// A racing task. `handicap`: the pilot's index (100 = none, 110 a faster glider).
ScoreResult scoreTask(const Track &track, const Task &task, double handicap = 100);

// XContest free-distance scoring, the optimum by branch and bound. `maxNodes` bounds the work
// (then ScoreResult::optimal is false and the best route found is given).
ScoreResult scoreFree(const Track &track, long long maxNodes = 300'000);

// Day points, one per result, rounded to whole points, never negative:
// - a task: 1,000 × V / V0 for a finisher, V its handicapped speed and V0 the best one;
//   an outlander P × D / T, D its distance, T the task distance and P the lowest finisher's
//   points (1,000 when nobody finished); no valid start and no position data: 0.
// - free scoring: 1,000 × S / S0, S the XContest points divided by handicap / 100, S0 the best.
std::vector<double> dayPoints(const std::vector<ScoreResult> &results);

// The result as a JSON object (one line, UTF-8); the README gives the schema.
QByteArray scoreJson(const ScoreResult &result);
// The result as plain text, lines ended by "\n".
QByteArray scoreText(const ScoreResult &result);
// "2027-01-01T12:34:56Z" (UTC with a date), "12:34:56Z" (UTC, no date), else the elapsed
// seconds ("3600.0").
QByteArray scoreTimeText(const ScoreResult &result, double timeS);

// The kept rows' fixes of a flight: latitude, longitude, the zulu time (UTC) or else the
// elapsed seconds, the MSL altitude in metres; channels found as the IGC writer finds them.
// No fixes when the flight has no position or time channel (`why` tells which).
Track trackFromFlight(const FlightData &data, const QDate &date = {}, QByteArray *why = nullptr);

// The kept rows scored as the desktop program and velmora-reduce score them: against `task`, or
// as free distance without one. `date`: the UTC date of the first fix (for ISO times).
ScoreResult scoreFlight(const FlightData &data, const QDate &date, const Task *task);

}  // namespace velmora
