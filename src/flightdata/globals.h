#pragma once
// The store every window of a run shares: flight data, plot ranges, settings and flags.
// Window references live in the application layer, which owns the windows.
#include "flightdata.h"
#include "preferences.h"

#include <vector>

namespace velmora {

struct Globals {
    FlightData flight;
    Preferences prefs;
    // Per-channel plot ranges, indexed like a row's values; shared by every plot window.
    std::vector<double> channelMin = std::vector<double>(1, 0.0);
    std::vector<double> channelMax = std::vector<double>(1, 0.0);
    bool tableShown = false;
    bool connected = false;
    int serverPort = 0;
};

}  // namespace velmora
