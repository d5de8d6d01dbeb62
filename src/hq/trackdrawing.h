#pragma once
// An upload's track as a picture for the web page: latitude up, longitude across, both at the
// same scale in metres (longitudes shrunk by the cosine of the middle latitude), with the
// task's zones and the scored route drawn over it. SVG text, no script.
#include "scoring.h"

#include <QByteArray>

#include <vector>

namespace velmora::hq {

inline constexpr int kTrackWidth = 820;
inline constexpr int kTrackHeight = 580;

// `task` null: no zones. Fixes and route points outside ±90/±180 or NaN are left out.
QByteArray trackSvg(const std::vector<Fix> &fixes, const Task *task, const std::vector<RoutePoint> &route,
                    int width = kTrackWidth, int height = kTrackHeight);

}  // namespace velmora::hq
