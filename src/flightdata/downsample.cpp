#include "downsample.h"

#include "backgroundtask.h"

#include <algorithm>

namespace velmora {

void downsample(FlightData &data, int ratio)
{
    // Groups of `ratio` rows from row 1: the last of each is kept, and so is the last row.
    const int rows = data.rowCount();
    int i = 1;
    int k = 1;
    while (i < rows) {
        while (k < ratio && i < rows) {
            data.setDropped(i, true);
            ++i;
            ++k;
            BackgroundTask::yield();
        }
        k = 1;
        data.setDropped(i, false);
        ++i;
        BackgroundTask::yield();
    }
}

void downsampleFrom(FlightData &data, int ratio, int firstRow)
{
    const int rows = data.rowCount();
    for (int r = std::max(firstRow, 1); r <= rows; ++r)
        data.setDropped(r, !(ratio > 0 && r % ratio == 0) && r != rows);
}

}  // namespace velmora
