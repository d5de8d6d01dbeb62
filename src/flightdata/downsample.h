#pragma once
#include "flightdata.h"

namespace velmora {

// Keeps rows ratio, 2*ratio, ... and always the last row; marks the others dropped.
void downsample(FlightData &data, int ratio);
// The same marks for rows firstRow..rowCount() after rows were added at the end (the row that
// was last before them loses its keep unless the ratio keeps it).
void downsampleFrom(FlightData &data, int ratio, int firstRow);

}  // namespace velmora
