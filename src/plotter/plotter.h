#pragma once
// The plot's rules: channel colours and kinds, the shared value ranges, the time range,
// sample positions, the vertical scales and the texts of the axis labels and the read-out.
// Pure functions over the flight data; the window and the batch tool share them.
#include "flightdata.h"

#include <QByteArray>
#include <QByteArrayView>
#include <array>
#include <optional>
#include <vector>

namespace velmora::plot {

inline constexpr int kCanvasWidth = 820;
inline constexpr int kCanvasHeight = 580;
// Popup item of the black background; the grid and quarter lines darken with it.
inline constexpr int kBlackIndex = 4;

// 24-bit colour R * 65536 + G * 256 + B, each component clamped to 0..255.
int packRgb(int r, int g, int b);
// Entry n of the colour table: the colour of channel n (1..20); 0 for any other n.
int channelColor(int n);
// Background of the popup item "White", "Sand", "Green", "Blue", "Black" (0..4); none otherwise.
std::optional<int> backgroundColor(int index);
// Popup item index of a background name (letters compared regardless of case), or -1.
int backgroundIndex(QByteArrayView name);

enum class ChannelKind { Ordinary, Vvi, Centred };
// The first matching test wins: "VVI", then "G,", "Ailn,", "RUDD,", "ELEV,".
ChannelKind channelKind(QByteArrayView name);

// Caption of a channel's check box: every "_" removed, then trimmed.
QByteArray channelCaption(QByteArrayView name);

// Resizes the shared ranges to slots 0..channelCount, keeping what they hold, and widens
// them by the samples of rows firstRow..rowCount, dropped or not. New slots start at 0, so
// ranges include 0.
void widenRanges(const FlightData &data, std::vector<double> &channelMin, std::vector<double> &channelMax,
                 int firstRow = 1);

// Number of rows that downsampling kept.
int keptCount(const FlightData &data);

// Channel number (1-based) of the first name containing "Time"; 0 when there is none.
int timeChannel(const FlightData &data);

struct TimeSpan {
    int minTime = 0;
    int maxTime = 0;
};
// Smallest and largest sample of the Time channel over all rows, in whole seconds, truncated
// at every step; starts from 999999 / -999999. Without a Time channel both are 0.
TimeSpan timeSpan(const FlightData &data);

// Horizontal pixel of the k-th kept sample: truncation of k * width / pointCount. The product
// is taken in 64 bits, so logs longer than 2^31 / width samples still spread over the width.
// pointCount must be positive.
int sampleX(qint64 k, int pointCount, int width = kCanvasWidth);

// Pixel row of a computed position: truncated toward zero; positions too far off the canvas
// to matter are held at +-2^24 so that segments towards them keep their visible slope.
inline int pixelRow(double y, int height)
{
    constexpr double kFar = 16777216.0;  // 2^24
    if (!(y == y))  // NaN
        return height;
    if (y > kFar)
        return int(kFar);
    if (y < -kFar)
        return -int(kFar);
    return int(y);  // truncation toward zero
}

// Vertical pixel of a channel's samples. Ordinary: min at the bottom edge and max at the top,
// y = height - (v - min) * height / (max - min). Centred: y = height / 2 - v * (height / 2) / max,
// symmetric about the middle line. The mapping never increases with v.
class Scale {
public:
    static Scale forChannel(ChannelKind kind, double channelMin, double channelMax, int height = kCanvasHeight);
    int y(double v) const
    {
        switch (m_mode) {
        case Mode::Regular: return pixelRow(m_a - ((v - m_o) * m_b) / m_c, m_height);
        case Mode::Bottom: return m_height;
        case Mode::SignStep: return v > 0 ? 0 : (v == 0 ? pixelRow(m_a, m_height) : m_height);
        }
        return m_height;
    }

    // y = a - ((v - o) * b) / c, for scales with a divisor.
    bool isRegular() const { return m_mode == Mode::Regular; }
    double o() const { return m_o; }
    double a() const { return m_a; }
    double b() const { return m_b; }
    double c() const { return m_c; }

private:
    enum class Mode { Regular, Bottom, SignStep };
    Mode m_mode = Mode::Regular;
    double m_o = 0;
    double m_a = 0;
    double m_b = 0;
    double m_c = 1;
    int m_height = kCanvasHeight;
};

// The part of the flight the canvas shows: the kept samples first .. first + count - 1 (kept
// samples numbered from 0 in row order) spread over the width as the whole flight is, sample
// first + j at x = j * width / count, truncated. The whole flight is {0, pointCount}.
struct View {
    int first = 0;
    int count = 0;
    bool operator==(const View &) const = default;
};
inline View wholeView(int pointCount) { return {0, pointCount}; }
// Fewer samples than this cannot be zoomed to.
inline constexpr int kMinViewSamples = 2;

// The view held inside the flight: at least kMinViewSamples samples (or all there are), at
// most every one, and no sample before the first or after the last.
View clampView(View view, int pointCount);
// Zoomed by `factor` (above 1 in, below 1 out) around pixel column x: the sample under x stays
// under x as far as the flight's ends allow.
View zoomView(View view, int pointCount, double x, double factor, int width = kCanvasWidth);
// Moved by dx pixels, as a drag moves the picture: a drag to the right shows earlier samples.
View panView(View view, int pointCount, double dx, int width = kCanvasWidth);
// The samples between pixel columns x0 and x1 (either order) of the view.
View spanView(View view, int pointCount, double x0, double x1, int width = kCanvasWidth);

struct YLabels {
    QByteArray y100, y75, y50, y25, y0;
    bool hasQuarters = true;  // false: y75 and y25 keep their texts
};
// Label texts for channel n (1-based), the values at the five horizontal lines: normal is the
// ordinary scale (min + k/4 of the span), otherwise the centred one (max, max / 2, 0, -max / 2,
// -max). None when n lies outside 1..channelCount or the ranges.
std::optional<YLabels> yLabels(int n, bool normal, int channelCount, const std::vector<double> &channelMin,
                               const std::vector<double> &channelMax);

// Format with the mask, and a minus sign before a value below zero that does not show as 0.
QByteArray signedFormat(double x, QByteArrayView mask);

// Value read-out ("#.00", signed) of a click at row y, on the channel's own scale: the value that
// Scale::forChannel puts on that row.
QByteArray readout(int y, ChannelKind kind, double channelMin, double channelMax, int height = kCanvasHeight);
// Whether channel n has a range to read from.
bool hasRange(int n, int channelCount, const std::vector<double> &channelMin, const std::vector<double> &channelMax);

}  // namespace velmora::plot
