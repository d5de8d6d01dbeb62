#pragma once
// The flight's track seen from above: the kept rows' positions, north up, one scale for both
// axes through a local projection, coloured by altitude or vario, with a scale bar, the plot
// cursor's time as a point and, when a task is given, its zones and the scored route.
// Painted with QPainter onto any device (an image for the window, a file for a picture).
#include "cuptask.h"
#include "flightdata.h"
#include "scoring.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>

#include <vector>

class QPainter;

namespace velmora::track {

// Slots (1-based) of the channels a track is drawn from; 0 for none.
struct TrackChannels {
    int latitude = 0;
    int longitude = 0;
    int altitude = 0;           // MSL altitude, else any other altitude
    double altitudeToMetres = 0.3048;
    int vario = 0;              // a vertical speed channel ("VVI")
    double varioToMs = 0.00508;  // the simulator's feet per minute
    int time = 0;               // the first channel named "time": derives a vario without one
};
TrackChannels findTrackChannels(const FlightData &data);

struct TrackPoint {
    int row = 0;  // the flight's row
    double latDeg = 0;
    double lonDeg = 0;
    double altM = 0;
    double varioMs = 0;
};

struct TrackData {
    std::vector<TrackPoint> points;  // kept rows with a position, in row order
    bool hasAltitude = false;
    bool hasVario = false;
    int zeroPositions = 0;  // kept rows at 0/0, left out
    int noPosition = 0;     // kept rows whose position field was blank or out of range
    QByteArray problem;     // why there is nothing to draw; empty when there is
};
// Kept rows only, as the plot and the other outputs take them.
TrackData trackData(const FlightData &data);

// Metres per degree of latitude on a sphere of the Earth's mean radius.
inline constexpr double kMetresPerDegree = 111195.0797;

// An equirectangular projection about the middle of what is drawn: east is +x, north is -y
// (screen rows grow downwards), one scale in both axes. Good to a fraction of a percent over
// the few hundred kilometres of a glider flight.
struct Projection {
    double lat0 = 0;
    double lon0 = 0;
    double cosLat0 = 1;
    double pixelsPerMetre = 1;
    QPointF centre;  // pixel of (lat0, lon0)
    QPointF toPixel(double latDeg, double lonDeg) const
    {
        return {centre.x() + (lonDeg - lon0) * cosLat0 * kMetresPerDegree * pixelsPerMetre,
                centre.y() - (latDeg - lat0) * kMetresPerDegree * pixelsPerMetre};
    }
};

// The task's zones and the scored route, drawn over the track.
struct TrackOverlay {
    std::vector<TaskPoint> zones;
    std::vector<RoutePoint> route;
};

// Fits everything to draw into `size` less a margin. A span shorter than kMinSpanM (one fix, a
// glider on the ground) is shown as kMinSpanM, so the view never divides by nothing.
inline constexpr double kMinSpanM = 500;
Projection fitProjection(const TrackData &track, const TrackOverlay &overlay, QSize size, int margin = 24);

// The longest of 1, 2, 5 x 10^k metres that takes at most maxPixels.
double scaleBarMetres(double pixelsPerMetre, int maxPixels);
// "500 m", "2 km", "20 km".
QByteArray distanceText(double metres);

enum class ColourBy { Altitude, Vario };

// Blue (low, sinking) to red (high, climbing); t from 0 to 1.
QColor rampColour(double t);

struct TrackStyle {
    ColourBy colourBy = ColourBy::Altitude;
    int cursorRow = 0;  // 0: no cursor point
};

// What was drawn, for the window's line under the picture.
struct TrackFacts {
    double pixelsPerMetre = 0;
    double scaleBarM = 0;
    int cursorPoint = -1;   // index into the points, -1 for none
    QPointF cursorPixel;
    double low = 0, high = 0;  // the colour scale's ends (metres or m/s)
    QByteArray message;     // shown in the picture when there is no track to speak of
};

// The point standing for a row: the last one at or before it (the first for an earlier row);
// -1 without points or for row 0.
int pointAtRow(const TrackData &track, int row);

TrackFacts paintTrack(QPainter &painter, QSize size, const TrackData &track, const TrackStyle &style,
                      const TrackOverlay &overlay = {});
QImage renderTrack(QSize size, const TrackData &track, const TrackStyle &style, const TrackOverlay &overlay = {},
                   TrackFacts *facts = nullptr);

}  // namespace velmora::track
