#include "trackdrawing.h"

#include <algorithm>
#include <cmath>

namespace velmora::hq {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Metres per degree, near enough for a picture.
constexpr double kMetresPerDegreeLat = 110574;
constexpr double kMetresPerDegreeLon = 111320;
constexpr int kMargin = 24;
constexpr std::size_t kMostDrawnFixes = 4000;

bool usable(double lat, double lon)
{
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180
           && !(lat == 0 && lon == 0);
}

QByteArray num(double v)
{
    return QByteArray::number(v, 'f', 1);
}

QByteArray escaped(const QString &text)
{
    QByteArray out;
    for (const QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += QString(ch).toUtf8();
        }
    }
    return out;
}

// Degrees to metres east and north of a reference, then to pixels.
struct Projection {
    double lat0 = 0, lon0 = 0, cosLat = 1;
    double minX = 0, minY = 0, scale = 1;  // pixels per metre
    int height = 0;
    double mx(double lon) const { return (lon - lon0) * kMetresPerDegreeLon * cosLat; }
    double my(double lat) const { return (lat - lat0) * kMetresPerDegreeLat; }
    double px(double x) const { return kMargin + (x - minX) * scale; }
    double py(double y) const { return height - kMargin - (y - minY) * scale; }
};

struct Bounds {
    double lowX = 1e300, highX = -1e300, lowY = 1e300, highY = -1e300;
    void add(double x, double y, double r = 0)
    {
        lowX = std::min(lowX, x - r);
        highX = std::max(highX, x + r);
        lowY = std::min(lowY, y - r);
        highY = std::max(highY, y + r);
    }
    bool empty() const { return lowX > highX; }
};

// A round length for the scale bar, about a fifth of `span`.
double roundLength(double span)
{
    const double target = std::max(span / 5, 1.0);
    const double p = std::pow(10.0, std::floor(std::log10(target)));
    for (double step : {5.0, 2.0, 1.0})
        if (step * p <= target)
            return step * p;
    return p;
}

}  // namespace

QByteArray trackSvg(const std::vector<Fix> &fixes, const Task *task, const std::vector<RoutePoint> &route, int width,
                    int height)
{
    // The middle of what is drawn sets the reference and the longitudes' scale.
    double latSum = 0, lonSum = 0;
    int n = 0;
    const auto note = [&](double lat, double lon) {
        if (usable(lat, lon)) {
            latSum += lat;
            lonSum += lon;
            ++n;
        }
    };
    for (const Fix &f : fixes)
        note(f.latDeg, f.lonDeg);
    if (task)
        for (const TaskPoint &p : task->points)
            note(p.latDeg, p.lonDeg);
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + QByteArray::number(width) + "\" height=\""
                     + QByteArray::number(height) + "\" viewBox=\"0 0 " + QByteArray::number(width) + ' '
                     + QByteArray::number(height) + "\" font-family=\"DejaVu Sans, sans-serif\" font-size=\"12\">"
                     + "<rect width=\"100%\" height=\"100%\" fill=\"#fbfcfd\" stroke=\"#9aa5b1\"/>";
    if (n == 0)
        return svg + "<text x=\"" + num(width / 2.0) + "\" y=\"" + num(height / 2.0)
               + "\" text-anchor=\"middle\" fill=\"#55606c\">No position data</text></svg>";

    Projection p;
    p.lat0 = latSum / n;
    p.lon0 = lonSum / n;
    p.cosLat = std::max(std::cos(p.lat0 * kPi / 180), 0.01);
    p.height = height;
    Bounds b;
    for (const Fix &f : fixes)
        if (usable(f.latDeg, f.lonDeg))
            b.add(p.mx(f.lonDeg), p.my(f.latDeg));
    if (task)
        for (const TaskPoint &t : task->points)
            if (usable(t.latDeg, t.lonDeg))
                b.add(p.mx(t.lonDeg), p.my(t.latDeg), t.zone == ZoneKind::Line ? t.lengthM / 2 : t.radiusM);
    const double spanX = std::max(b.highX - b.lowX, 1.0);
    const double spanY = std::max(b.highY - b.lowY, 1.0);
    // One scale for both axes: the tighter of the two fits, the other is centred.
    p.scale = std::min((width - 2 * kMargin) / spanX, (height - 2 * kMargin) / spanY);
    p.minX = b.lowX - ((width - 2 * kMargin) / p.scale - spanX) / 2;
    p.minY = b.lowY - ((height - 2 * kMargin) / p.scale - spanY) / 2;
    const auto at = [&](double lat, double lon) {
        return num(p.px(p.mx(lon))) + ',' + num(p.py(p.my(lat)));
    };

    if (task && task->points.size() >= 2) {
        const auto &pts = task->points;
        svg += "<g fill=\"#f4a261\" fill-opacity=\"0.25\" stroke=\"#e07a1f\" stroke-width=\"1.5\">";
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const TaskPoint &t = pts[i];
            if (!usable(t.latDeg, t.lonDeg))
                continue;
            const double cx = p.px(p.mx(t.lonDeg)), cy = p.py(p.my(t.latDeg));
            // Directions (in pixels) to the previous and next points.
            const auto dir = [&](std::size_t j, double &dx, double &dy) {
                dx = p.px(p.mx(pts[j].lonDeg)) - cx;
                dy = p.py(p.my(pts[j].latDeg)) - cy;
                const double len = std::hypot(dx, dy);
                if (len > 0) {
                    dx /= len;
                    dy /= len;
                }
                return len > 0;
            };
            if (t.zone == ZoneKind::Cylinder) {
                svg += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(t.radiusM * p.scale) + "\"/>";
            } else if (t.zone == ZoneKind::Line) {
                // Perpendicular to the first leg at the start, to the last at the finish.
                double dx = 0, dy = 0;
                if (dir(i == 0 ? 1 : i - 1, dx, dy)) {
                    const double h = t.lengthM / 2 * p.scale;
                    svg += "<line x1=\"" + num(cx - dy * h) + "\" y1=\"" + num(cy + dx * h) + "\" x2=\"" + num(cx + dy * h)
                           + "\" y2=\"" + num(cy - dx * h) + "\" stroke-width=\"3\"/>";
                }
            } else {
                // 90° about the outer bisector of the two legs.
                double ax = 0, ay = 0, bx = 0, by = 0;
                const bool hasIn = i > 0 && dir(i - 1, ax, ay);
                const bool hasOut = i + 1 < pts.size() && dir(i + 1, bx, by);
                double ox = -(ax + bx), oy = -(ay + by);
                if (std::hypot(ox, oy) < 1e-9) {
                    ox = hasIn ? -ay : 1;
                    oy = hasIn ? ax : 0;
                }
                if (!hasIn && !hasOut)
                    continue;
                const double mid = std::atan2(oy, ox);
                const double r = t.radiusM * p.scale;
                const auto edge = [&](double a) { return num(cx + r * std::cos(a)) + ',' + num(cy + r * std::sin(a)); };
                svg += "<path d=\"M" + num(cx) + ',' + num(cy) + " L" + edge(mid - kPi / 4) + " A" + num(r) + ',' + num(r)
                       + " 0 0 1 " + edge(mid + kPi / 4) + " Z\"/>";
            }
        }
        svg += "</g><polyline fill=\"none\" stroke=\"#8a6d3b\" stroke-dasharray=\"6 4\" points=\"";
        for (const TaskPoint &t : pts)
            if (usable(t.latDeg, t.lonDeg))
                svg += at(t.latDeg, t.lonDeg) + ' ';
        svg += "\"/><g fill=\"#6b4f1d\">";
        for (const TaskPoint &t : pts)
            if (usable(t.latDeg, t.lonDeg))
                svg += "<text x=\"" + num(p.px(p.mx(t.lonDeg)) + 6) + "\" y=\"" + num(p.py(p.my(t.latDeg)) - 6) + "\">"
                       + escaped(t.name) + "</text>";
        svg += "</g>";
    }

    // The track, thinned to a few thousand points: the picture cannot show more.
    svg += "<polyline fill=\"none\" stroke=\"#2d6ca8\" stroke-width=\"1.2\" stroke-linejoin=\"round\" points=\"";
    const std::size_t step = std::max<std::size_t>(1, fixes.size() / kMostDrawnFixes);
    for (std::size_t i = 0; i < fixes.size(); i += step)
        if (usable(fixes[i].latDeg, fixes[i].lonDeg))
            svg += at(fixes[i].latDeg, fixes[i].lonDeg) + ' ';
    if (!fixes.empty() && usable(fixes.back().latDeg, fixes.back().lonDeg))
        svg += at(fixes.back().latDeg, fixes.back().lonDeg);
    svg += "\"/>";

    if (!route.empty()) {
        svg += "<polyline fill=\"none\" stroke=\"#c1272d\" stroke-width=\"2\" points=\"";
        for (const RoutePoint &r : route)
            if (usable(r.latDeg, r.lonDeg))
                svg += at(r.latDeg, r.lonDeg) + ' ';
        svg += "\"/><g fill=\"#c1272d\">";
        for (const RoutePoint &r : route)
            if (usable(r.latDeg, r.lonDeg))
                svg += "<circle r=\"3.5\" cx=\"" + num(p.px(p.mx(r.lonDeg))) + "\" cy=\"" + num(p.py(p.my(r.latDeg))) + "\"/>";
        svg += "</g>";
    }

    // A scale bar: the same length in either direction.
    const double metres = roundLength((width - 2 * kMargin) / p.scale);
    const double bar = metres * p.scale;
    const QByteArray label = metres >= 1000 ? QByteArray::number(metres / 1000) + " km" : QByteArray::number(metres) + " m";
    svg += "<g stroke=\"#1b1f24\" stroke-width=\"2\"><line x1=\"" + num(kMargin) + "\" y1=\"" + num(height - 10.0) + "\" x2=\""
           + num(kMargin + bar) + "\" y2=\"" + num(height - 10.0) + "\"/></g><text x=\"" + num(kMargin + bar + 6) + "\" y=\""
           + num(height - 6.0) + "\" fill=\"#1b1f24\">" + label + "</text><text x=\"" + num(width - 8.0)
           + "\" y=\"16\" text-anchor=\"end\" fill=\"#55606c\">N \u2191</text></svg>";
    return svg;
}

}  // namespace velmora::hq
