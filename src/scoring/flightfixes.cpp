#include "flightdata.h"
#include "igcwriter.h"
#include "scoring.h"

#include <cmath>

namespace velmora {

Track trackFromFlight(const FlightData &data, const QDate &date, QByteArray *why)
{
    Track track;
    track.date = date;
    IgcChannels channels;
    QByteArray error;
    if (!findIgcChannels(data, channels, error)) {
        if (why)
            *why = error;
        return track;
    }
    track.utc = channels.zulu != 0;
    const int timeSlot = channels.zulu ? channels.zulu : channels.elapsed;
    const std::vector<int> &gaps = data.positionGaps;
    std::size_t gap = 0;
    double firstElapsed = 0;
    bool haveFirst = false;
    double lastS = -1e300;
    double dayOffset = 0;
    track.fixes.reserve(std::size_t(data.rowCount()));
    for (int r = 1; r <= data.rowCount(); ++r) {
        if (data.dropped(r))
            continue;
        while (gap < gaps.size() && gaps[gap] < r)
            ++gap;
        if (gap < gaps.size() && gaps[gap] == r)
            continue;  // a blank position field: its 0.0 is no position
        const double t = data.value(r, timeSlot);
        Fix f;
        if (track.utc) {
            if (!(t >= 0 && t < 24))
                continue;
            double s = t * 3600 + dayOffset;
            // Past midnight the zulu time starts again from 0.
            if (s + 43200 < lastS) {
                dayOffset += 86400;
                s += 86400;
            }
            f.timeS = s;
        } else {
            if (!std::isfinite(t))
                continue;
            if (!haveFirst) {
                firstElapsed = t;
                haveFirst = true;
            }
            f.timeS = t - firstElapsed;
        }
        lastS = f.timeS;
        f.latDeg = data.value(r, channels.latitude);
        f.lonDeg = data.value(r, channels.longitude);
        f.altM = channels.gnss ? data.value(r, channels.gnss) * channels.gnssToMetres
                               : (channels.pressure ? data.value(r, channels.pressure) * channels.pressureToMetres : 0);
        track.fixes.push_back(f);
    }
    if (track.fixes.empty() && why)
        *why = "The kept rows hold no position.";
    return track;
}

ScoreResult scoreFlight(const FlightData &data, const QDate &date, const Task *task)
{
    const Track track = trackFromFlight(data, date);
    return task ? scoreTask(track, *task) : scoreFree(track);
}

}  // namespace velmora
