#pragma once
#include "flightdata.h"

namespace velmora {

// Keeps rows ratio, 2*ratio, ... and always the last row; marks the others dropped.
void downsample(FlightData &data, int ratio);

}  // namespace velmora
