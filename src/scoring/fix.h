#pragma once
// A flight as scoring sees it: plain arrays of fixes in time order.
#include <QDate>

#include <vector>

namespace velmora {

struct Fix {
    double latDeg = 0;
    double lonDeg = 0;
    // Seconds: UTC seconds from midnight of the track's date (a flight past midnight goes on
    // beyond 86,400), or seconds elapsed since the first row; see Track::utc.
    double timeS = 0;
    double altM = 0;
};

struct Track {
    std::vector<Fix> fixes;
    bool utc = false;  // timeS is UTC (from a zulu channel) rather than elapsed seconds
    QDate date;        // the UTC date timeS counts from; may be invalid (time of day only)
};

}  // namespace velmora
