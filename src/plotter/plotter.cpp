#include "plotter.h"

#include "textutil.h"

#include <algorithm>
#include <cmath>

namespace velmora::plot {

int packRgb(int r, int g, int b)
{
    auto clamp = [](int c) { return c < 0 ? 0 : (c > 255 ? 255 : c); };
    return clamp(r) * 65536 + clamp(g) * 256 + clamp(b);
}

int channelColor(int n)
{
    static const std::array<int, 22> table = {
        0,
        packRgb(120, 0, 0),    packRgb(120, 120, 0), packRgb(0, 120, 0),    packRgb(0, 0, 120),
        packRgb(40, 160, 0),   packRgb(40, 160, 100), packRgb(40, 120, 160), packRgb(20, 100, 160),
        packRgb(20, 80, 190),  packRgb(100, 0, 100), packRgb(80, 0, 160),   packRgb(0, 180, 0),
        packRgb(0, 60, 180),   packRgb(180, 60, 180), packRgb(60, 60, 180),  packRgb(180, 60, 0),
        packRgb(60, 180, 60),  packRgb(180, 180, 180), packRgb(0, 200, 100), packRgb(200, 200, 0),
        0,
    };
    return n >= 0 && n < int(table.size()) ? table[std::size_t(n)] : 0;
}

std::optional<int> backgroundColor(int index)
{
    switch (index) {
    case 0: return packRgb(250, 250, 250);
    case 1: return packRgb(250, 230, 200);
    case 2: return packRgb(220, 250, 220);
    case 3: return packRgb(220, 220, 250);
    case 4: return packRgb(0, 0, 0);
    default: return std::nullopt;
    }
}

int backgroundIndex(QByteArrayView name)
{
    static const char *const names[] = {"White", "Sand", "Green", "Blue", "Black"};
    for (int i = 0; i < 5; ++i) {
        if (TextEquals(name, names[i]))
            return i;
    }
    return -1;
}

ChannelKind channelKind(QByteArrayView name)
{
    if (InStr(1, name, "VVI") > 0)
        return ChannelKind::Vvi;
    for (const char *marker : {"G,", "Ailn,", "RUDD,", "ELEV,"}) {
        if (InStr(1, name, marker) > 0)
            return ChannelKind::Centred;
    }
    return ChannelKind::Ordinary;
}

QByteArray channelCaption(QByteArrayView name)
{
    return Trim(ReplaceAll(name, "_", ""));
}

void widenRanges(const FlightData &data, std::vector<double> &channelMin, std::vector<double> &channelMax,
                 int firstRow)
{
    const int c = data.channelCount();
    channelMin.resize(std::size_t(c) + 1, 0.0);
    channelMax.resize(std::size_t(c) + 1, 0.0);
    // Kept in locals over the scan, so the compiler need not reload them for every sample.
    double lo[FlightData::kSlots];
    double hi[FlightData::kSlots];
    std::copy(channelMin.begin(), channelMin.end(), lo);
    std::copy(channelMax.begin(), channelMax.end(), hi);
    const int rows = data.rowCount();
    for (int r = std::max(firstRow, 1); r <= rows; ++r) {
        const double *v = data.values(r);
        for (int n = 1; n <= c; ++n) {
            lo[n] = Min(lo[n], v[n]);
            hi[n] = Max(hi[n], v[n]);
        }
    }
    std::copy(lo, lo + c + 1, channelMin.begin());
    std::copy(hi, hi + c + 1, channelMax.begin());
}

int keptCount(const FlightData &data)
{
    int kept = 0;
    const int rows = data.rowCount();
    for (int r = 1; r <= rows; ++r)
        kept += data.dropped(r) ? 0 : 1;
    return kept;
}

int timeChannel(const FlightData &data)
{
    // The spare empty entry at the end is scanned too; it never matches.
    for (int i = 0; i < int(data.channelNames.size()); ++i) {
        if (InStr(1, data.channelNames[i], "Time") > 0)
            return i + 1;
    }
    return 0;
}

TimeSpan timeSpan(const FlightData &data)
{
    // Slot 0 holds 0 in every row, which is what a log without a Time channel reads.
    const int slot = timeChannel(data);
    const int safeSlot = slot < FlightData::kSlots ? slot : 0;
    int minTime = 999999;
    int maxTime = -999999;
    const int rows = data.rowCount();
    for (int r = 1; r <= rows; ++r) {
        const double v = data.value(r, safeSlot);
        // FPToInt(Min(minTime, v)) and FPToInt(Max(maxTime, v)): a whole number stays what it
        // is, so the conversion is needed only when the sample wins.
        if (!(minTime < v))
            minTime = FPToInt(v);
        if (!(maxTime > v))
            maxTime = FPToInt(v);
    }
    return {minTime, maxTime};
}

int sampleX(qint64 k, int pointCount, int width)
{
    return FPToInt(double(k * width) / pointCount);
}

QByteArray signedFormat(double x, QByteArrayView mask)
{
    // Format writes the magnitude alone; a value below zero must not read as its opposite.
    const QByteArray text = Format(x, mask);
    const bool zero = std::all_of(text.begin(), text.end(), [](char c) { return c < '1' || c > '9'; });
    return x < 0 && !zero ? "-" + text : text;
}

Scale Scale::forChannel(ChannelKind kind, double channelMin, double channelMax, int height)
{
    Scale s;
    s.m_height = height;
    if (kind == ChannelKind::Ordinary) {
        const double span = channelMax - channelMin;
        s.m_o = channelMin;
        s.m_a = height;
        s.m_b = height;
        s.m_c = span;
        // A channel of zeros has no span: its samples lie where 0 (its minimum) lies, on the
        // bottom edge.
        s.m_mode = span > 0 ? Mode::Regular : Mode::Bottom;
    } else {
        s.m_a = height / 2.0;
        s.m_b = height / 2.0;
        s.m_c = channelMax;
        // Without a positive sample there is no scale: 0 stays on the centre line and
        // everything below it goes to the bottom edge.
        s.m_mode = channelMax > 0 ? Mode::Regular : Mode::SignStep;
    }
    return s;
}

View clampView(View view, int pointCount)
{
    if (pointCount <= 0)
        return {0, 0};
    const int count = std::clamp(view.count, std::min(kMinViewSamples, pointCount), pointCount);
    return {std::clamp(view.first, 0, pointCount - count), count};
}

namespace {

// Sample position (fractional, in samples from view.first) under pixel column x.
double samplesAt(View view, double x, int width)
{
    return x * view.count / width;
}

}  // namespace

View zoomView(View view, int pointCount, double x, double factor, int width)
{
    view = clampView(view, pointCount);
    if (view.count == 0 || !(factor > 0) || width <= 0)
        return view;
    x = std::clamp(x, 0.0, double(width));
    const double anchor = view.first + samplesAt(view, x, width);
    const double wanted = std::clamp(view.count / factor, 1.0, double(pointCount));
    const int count = int(std::lround(wanted));
    // Zooming out always widens and zooming in always narrows, however small the step.
    View next{0, count == view.count && factor != 1 ? view.count + (factor < 1 ? 1 : -1) : count};
    next.count = std::clamp(next.count, std::min(kMinViewSamples, pointCount), pointCount);
    next.first = int(std::lround(anchor - x * next.count / width));
    return clampView(next, pointCount);
}

View panView(View view, int pointCount, double dx, int width)
{
    view = clampView(view, pointCount);
    if (view.count == 0 || width <= 0 || !std::isfinite(dx))
        return view;
    const double shift = std::clamp(dx * view.count / width, -double(pointCount), double(pointCount));
    view.first -= int(std::lround(shift));
    return clampView(view, pointCount);
}

View spanView(View view, int pointCount, double x0, double x1, int width)
{
    view = clampView(view, pointCount);
    if (view.count == 0 || width <= 0)
        return view;
    const double a = std::clamp(std::min(x0, x1), 0.0, double(width));
    const double b = std::clamp(std::max(x0, x1), 0.0, double(width));
    const int first = view.first + int(std::floor(samplesAt(view, a, width)));
    const int last = view.first + int(std::ceil(samplesAt(view, b, width)));
    View next{first, std::max(last - first, kMinViewSamples)};
    // A band narrower than the smallest span keeps its middle.
    if (last - first < kMinViewSamples)
        next.first = (first + last - kMinViewSamples + 1) / 2;
    return clampView(next, pointCount);
}

bool hasRange(int n, int channelCount, const std::vector<double> &channelMin, const std::vector<double> &channelMax)
{
    return n >= 1 && n <= channelCount && std::size_t(n) < channelMin.size() && std::size_t(n) < channelMax.size();
}

std::optional<YLabels> yLabels(int n, bool normal, int channelCount, const std::vector<double> &channelMin,
                               const std::vector<double> &channelMax)
{
    if (!hasRange(n, channelCount, channelMin, channelMax))
        return std::nullopt;
    const double max = channelMax[std::size_t(n)];
    const double min = channelMin[std::size_t(n)];
    YLabels l;
    l.y100 = Str(max);
    l.y0 = Str(min);
    if (normal) {
        l.y50 = Str(min + (max - min) / 2);
        l.y75 = Str(min + (max - min) * 3 / 4);
        l.y25 = Str(min + (max - min) / 4);
    } else if (max > 0) {
        // The centred scale is set by the maximum alone: the bottom edge is -max, not min.
        l.y75 = Str(max / 2);
        l.y50 = "0";
        l.y25 = Str(-max / 2);
        l.y0 = Str(-max);
    } else {
        // No positive sample, no scale: only the middle line means anything.
        l.y50 = "0";
        l.hasQuarters = false;
    }
    return l;
}

QByteArray readout(int y, ChannelKind kind, double channelMin, double channelMax, int height)
{
    // In doubles from the start: any y, no int overflow.
    double v = 0;
    if (kind == ChannelKind::Ordinary) {
        const double span = channelMax - channelMin;
        v = span > 0 ? channelMin + (double(height) - y) * span / height : channelMin;
    } else if (channelMax > 0) {
        const double half = height / 2.0;
        v = (half - y) * channelMax / half;
    }
    return signedFormat(v, "#.00");
}

}  // namespace velmora::plot
