#pragma once
// Flights with positions, built in memory.
#include "flightdata.h"

#include <QByteArrayList>

#include <vector>

namespace fixture {

struct Sample {
    double timeS, latDeg, lonDeg, altFt, vviFpm;
};

// Channels "_totl,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__VVI,__fpm".
inline velmora::FlightData trackFlight(const std::vector<Sample> &samples)
{
    velmora::FlightData data;
    data.channelNames = {"_totl,_time", "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__VVI,__fpm", QByteArray()};
    for (const Sample &s : samples) {
        const int row = data.appendRow("raw");
        double *v = data.values(row);
        v[1] = s.timeS;
        v[2] = s.latDeg;
        v[3] = s.lonDeg;
        v[4] = s.altFt;
        v[5] = s.vviFpm;
    }
    return data;
}

}  // namespace fixture
