#include "scoring.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double finiteOrZero(double v)
{
    return std::isfinite(v) && v > 0 ? v : 0;
}

QByteArray fixed(double v, int decimals)
{
    if (!std::isfinite(v))
        v = 0;
    QByteArray s = QByteArray::number(v, 'f', decimals);
    if (s.startsWith('-') && s.count('0') + s.count('.') == s.size() - 1)
        s.remove(0, 1);  // no "-0.000"
    return s;
}

QByteArray jsonString(QByteArrayView utf8)
{
    QByteArray out = "\"";
    for (const char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            out += "\\u00";
            out += QByteArray::number(u, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out + '"';
}

QByteArray jsonTime(const ScoreResult &r, double timeS)
{
    if (r.utc)
        return jsonString(scoreTimeText(r, timeS));
    return fixed(timeS, 1);
}

QByteArray jsonOptionalTime(const ScoreResult &r, const std::optional<double> &t)
{
    return t ? jsonTime(r, *t) : QByteArray("null");
}

QByteArray latText(double lat)
{
    return fixed(std::fabs(lat), 5) + (lat < 0 ? " S" : " N");
}

QByteArray lonText(double lon)
{
    return fixed(std::fabs(lon), 5) + (lon < 0 ? " W" : " E");
}

}  // namespace

QByteArray statusName(ScoreStatus status)
{
    switch (status) {
    case ScoreStatus::Finished:
        return "finished";
    case ScoreStatus::Outlanded:
        return "outlanded";
    case ScoreStatus::NoValidStart:
        return "no valid start";
    case ScoreStatus::NoPositionData:
        return "no position data";
    case ScoreStatus::Scored:
        break;
    }
    return "scored";
}

double ScoreResult::handicappedSpeedKmh() const
{
    const double h = handicap > 0 && std::isfinite(handicap) ? handicap : 100;
    return speedKmh ? finiteOrZero(*speedKmh * 100 / h) : 0;
}

double ScoreResult::handicappedDistanceM() const
{
    const double h = handicap > 0 && std::isfinite(handicap) ? handicap : 100;
    return finiteOrZero(distanceM * 100 / h);
}

std::vector<double> dayPoints(const std::vector<ScoreResult> &results)
{
    std::vector<double> points(results.size(), 0);
    double bestSpeed = 0;
    double bestFree = 0;
    for (const ScoreResult &r : results) {
        if (r.rules == ScoreRules::Task && r.status == ScoreStatus::Finished)
            bestSpeed = std::max(bestSpeed, r.handicappedSpeedKmh());
        if (r.rules == ScoreRules::XContest && r.status == ScoreStatus::Scored) {
            const double h = r.handicap > 0 && std::isfinite(r.handicap) ? r.handicap : 100;
            bestFree = std::max(bestFree, finiteOrZero(r.points * 100 / h));
        }
    }
    double lowestFinisher = 1000;
    bool anyFinisher = false;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ScoreResult &r = results[i];
        if (r.rules == ScoreRules::Task && r.status == ScoreStatus::Finished && bestSpeed > 0) {
            points[i] = std::round(1000 * r.handicappedSpeedKmh() / bestSpeed);
            lowestFinisher = anyFinisher ? std::min(lowestFinisher, points[i]) : points[i];
            anyFinisher = true;
        }
    }
    for (std::size_t i = 0; i < results.size(); ++i) {
        const ScoreResult &r = results[i];
        if (r.rules == ScoreRules::Task && r.status == ScoreStatus::Outlanded && r.taskDistanceM > 0)
            points[i] = std::round(lowestFinisher * std::clamp(finiteOrZero(r.distanceM) / r.taskDistanceM, 0.0, 1.0));
        else if (r.rules == ScoreRules::XContest && r.status == ScoreStatus::Scored && bestFree > 0) {
            const double h = r.handicap > 0 && std::isfinite(r.handicap) ? r.handicap : 100;
            points[i] = std::round(1000 * finiteOrZero(r.points * 100 / h) / bestFree);
        }
        points[i] = finiteOrZero(points[i]);
    }
    return points;
}

QByteArray scoreTimeText(const ScoreResult &result, double timeS)
{
    if (!std::isfinite(timeS))
        timeS = 0;
    if (!result.utc)
        return fixed(timeS, 1);
    const qint64 whole = qint64(std::floor(timeS + 0.5));
    const qint64 days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
    const int second = int(whole - days * 86400);
    const QByteArray clock = QTime::fromMSecsSinceStartOfDay(second * 1000).toString("HH:mm:ss").toLatin1();
    if (!result.date.isValid())
        return clock + 'Z';
    return result.date.addDays(days).toString(Qt::ISODate).toLatin1() + 'T' + clock + 'Z';
}

QByteArray scoreJson(const ScoreResult &r)
{
    const bool task = r.rules == ScoreRules::Task;
    const bool scored = r.status != ScoreStatus::NoPositionData && r.status != ScoreStatus::NoValidStart;
    QByteArray out = "{";
    out += "\"status\":" + jsonString(statusName(r.status));
    out += ",\"rules\":" + jsonString(task ? "task" : "xcontest");
    out += ",\"type\":" + (r.type.isEmpty() ? QByteArray("null") : jsonString(r.type));
    out += QByteArray(",\"closed\":") + (r.closed ? "true" : "false");
    out += ",\"distance_km\":" + fixed(scored ? r.distanceM / 1000 : 0, 3);
    out += ",\"points\":" + fixed(finiteOrZero(r.points), task ? 0 : 2);
    out += ",\"route\":[";
    for (std::size_t i = 0; i < r.route.size(); ++i) {
        const RoutePoint &p = r.route[i];
        out += (i ? ",{" : "{") + QByteArray("\"lat\":") + fixed(p.latDeg, 6) + ",\"lon\":" + fixed(p.lonDeg, 6)
            + ",\"time\":" + jsonTime(r, p.timeS) + '}';
    }
    out += "],\"legs\":[";
    for (std::size_t i = 0; i < r.legs.size(); ++i) {
        const ScoreLeg &l = r.legs[i];
        out += (i ? ",{" : "{") + QByteArray("\"distance_km\":") + fixed(l.lengthM / 1000, 3)
            + ",\"start_time\":" + jsonTime(r, l.startS) + ",\"end_time\":" + jsonTime(r, l.endS) + '}';
    }
    out += ']';
    if (task) {
        out += ",\"start_time\":" + jsonOptionalTime(r, r.startS);
        out += ",\"finish_time\":" + jsonOptionalTime(r, r.finishS);
        out += ",\"speed_kmh\":" + (r.speedKmh ? fixed(finiteOrZero(*r.speedKmh), 2) : QByteArray("null"));
        out += ",\"turnpoints_reached\":" + QByteArray::number(r.turnpointsReached);
        out += ",\"task_distance_km\":" + fixed(r.taskDistanceM / 1000, 3);
        out += ",\"handicap\":" + fixed(r.handicap, 1);
    } else {
        out += ",\"multiplier\":" + fixed(r.multiplier, 1);
        out += ",\"closing_km\":" + fixed(r.closingM / 1000, 3);
        out += QByteArray(",\"optimal\":") + (r.optimal ? "true" : "false");
    }
    out += '}';
    return out;
}

QByteArray scoreText(const ScoreResult &r)
{
    const bool task = r.rules == ScoreRules::Task;
    const bool scored = r.status != ScoreStatus::NoPositionData && r.status != ScoreStatus::NoValidStart;
    // UTC times of day under one date line (a day later marked "+1"), else elapsed seconds.
    const auto when = [&r](double t) -> QByteArray {
        if (!r.utc)
            return scoreTimeText(r, t) + " s";
        if (!std::isfinite(t))
            t = 0;
        const qint64 whole = qint64(std::floor(t + 0.5));
        const qint64 days = whole >= 0 ? whole / 86400 : -((-whole + 86399) / 86400);
        QByteArray clock = QTime::fromMSecsSinceStartOfDay(int(whole - days * 86400) * 1000).toString("HH:mm:ss").toLatin1() + 'Z';
        if (days != 0)
            clock += (days > 0 ? " +" : " ") + QByteArray::number(days);
        return clock;
    };
    QByteArray out;
    out += "Rules: " + QByteArray(task ? "task" : "XContest free distance") + '\n';

    out += "Status: " + statusName(r.status) + '\n';
    if (!scored)
        return out;
    if (r.utc && r.date.isValid())
        out += "Date: " + r.date.toString(Qt::ISODate).toLatin1() + '\n';
    if (!r.type.isEmpty() && !task)
        out += "Type: " + r.type + (r.closed ? " (closed)" : "") + '\n';
    out += "Distance: " + fixed(r.distanceM / 1000, 2) + " km";
    if (task)
        out += " of " + fixed(r.taskDistanceM / 1000, 2) + " km";
    out += '\n';
    if (task) {
        out += "Start: " + (r.startS ? when(*r.startS) : QByteArray("-")) + '\n';
        out += "Finish: " + (r.finishS ? when(*r.finishS) : QByteArray("-")) + '\n';
        out += "Speed: " + (r.speedKmh ? fixed(*r.speedKmh, 2) + " km/h" : QByteArray("-")) + '\n';
        out += "Turnpoints reached: " + QByteArray::number(r.turnpointsReached) + '\n';
        if (r.handicap != 100)
            out += "Handicap: " + fixed(r.handicap, 1) + '\n';
    } else {
        if (r.closingM > 0)
            out += "Closing: " + fixed(r.closingM / 1000, 2) + " km\n";
        out += "Multiplier: " + fixed(r.multiplier, 1) + '\n';
        if (!r.optimal)
            out += "The search was cut short: the best route found so far, not a proven optimum.\n";
    }
    out += "Points: " + fixed(finiteOrZero(r.points), task ? 0 : 2) + '\n';
    if (!r.legs.empty()) {
        out += "Legs:\n";
        for (std::size_t i = 0; i < r.legs.size(); ++i) {
            const ScoreLeg &l = r.legs[i];
            out += "  " + QByteArray::number(qulonglong(i + 1)) + "  " + fixed(l.lengthM / 1000, 2) + " km  "
                + when(l.startS) + " - " + when(l.endS) + '\n';
        }
    }
    if (!r.route.empty()) {
        out += "Route:\n";
        for (const RoutePoint &p : r.route)
            out += "  " + when(p.timeS) + "  " + latText(p.latDeg) + "  " + lonText(p.lonDeg) + '\n';
    }
    return out;
}

}  // namespace velmora
