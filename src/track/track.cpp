#include "track.h"

#include "channelchoice.h"
#include "textutil.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace velmora::track {
namespace {

const QColor kBackground(250, 249, 244);
const QColor kInk(40, 40, 40);
const QColor kZone(170, 0, 150);
const QColor kRoute(20, 20, 20);
const QColor kCursor(220, 0, 0);

double varioFactor(const QByteArray &clean)
{
    const QByteArrayView unit = channelUnit(clean);
    if (unit == "ms" || unit == "m/s" || clean.contains("mps"))
        return 1.0;
    return 0.00508;  // feet per minute
}

bool sorted(const std::vector<int> &rows, int row)
{
    return std::binary_search(rows.begin(), rows.end(), row);
}

// A pleasant number for a label: "1,450", "-3.2".
QByteArray number(double v, int decimals)
{
    return QByteArray::number(v, 'f', decimals);
}

void drawTextBox(QPainter &p, QPointF at, const QString &text)
{
    const QRectF box = QRectF(p.fontMetrics().boundingRect(text).adjusted(-4, -2, 4, 2)).translated(at);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRect(box);
    p.setPen(kInk);
    p.drawText(at, text);
}

}  // namespace

TrackChannels findTrackChannels(const FlightData &data)
{
    TrackChannels ch;
    int otherAltitude = 0;
    double otherFactor = 0.3048;
    for (int c = 0; c < data.channelCount(); ++c) {
        const QByteArray clean = cleanChannelName(data.channelNames[c]);
        const int slot = c + 1;
        if (!ch.latitude && isLatitudeName(clean)) {
            ch.latitude = slot;
        } else if (!ch.longitude && isLongitudeName(clean)) {
            ch.longitude = slot;
        } else if (!ch.altitude && clean.contains("msl")) {
            ch.altitude = slot;
            ch.altitudeToMetres = altitudeToMetres(clean);
        } else if (!otherAltitude && clean.startsWith("alt") && !clean.contains("agl")) {
            otherAltitude = slot;
            otherFactor = altitudeToMetres(clean);
        } else if (!ch.vario && clean.contains("vvi")) {
            ch.vario = slot;
            ch.varioToMs = varioFactor(clean);
        } else if (!ch.time && clean.contains("time")) {
            ch.time = slot;
        }
    }
    if (!ch.altitude && otherAltitude) {
        ch.altitude = otherAltitude;
        ch.altitudeToMetres = otherFactor;
    }
    return ch;
}

TrackData trackData(const FlightData &data)
{
    TrackData t;
    const TrackChannels ch = findTrackChannels(data);
    if (!ch.latitude || !ch.longitude) {
        t.problem = !ch.latitude && !ch.longitude ? "the flight has no latitude and no longitude channel"
                    : !ch.latitude                 ? "the flight has no latitude channel"
                                                   : "the flight has no longitude channel";
        return t;
    }
    t.hasAltitude = ch.altitude != 0;
    t.hasVario = ch.vario != 0 || (ch.altitude != 0 && ch.time != 0);
    double lastAlt = 0, lastTime = 0;
    bool haveLast = false;
    for (int r = 1; r <= data.rowCount(); ++r) {
        if (data.dropped(r))
            continue;
        const double lat = data.value(r, ch.latitude);
        const double lon = data.value(r, ch.longitude);
        if (sorted(data.positionGaps, r) || !(std::fabs(lat) <= 90) || !(std::fabs(lon) <= 180)) {
            ++t.noPosition;
            continue;
        }
        if (lat == 0 && lon == 0) {  // what a simulator writes before it has a position
            ++t.zeroPositions;
            continue;
        }
        TrackPoint p;
        p.row = r;
        p.latDeg = lat;
        p.lonDeg = lon;
        if (ch.altitude) {
            p.altM = data.value(r, ch.altitude) * ch.altitudeToMetres;
            if (!std::isfinite(p.altM))
                p.altM = 0;
        }
        if (ch.vario) {
            p.varioMs = data.value(r, ch.vario) * ch.varioToMs;
        } else if (ch.altitude && ch.time) {
            // Without a vertical speed channel: the climb since the point before.
            const double time = data.value(r, ch.time);
            if (haveLast && time > lastTime)
                p.varioMs = (p.altM - lastAlt) / (time - lastTime);
            lastAlt = p.altM;
            lastTime = time;
            haveLast = true;
        }
        if (!std::isfinite(p.varioMs))
            p.varioMs = 0;
        t.points.push_back(p);
    }
    if (t.points.empty()) {
        t.problem = t.zeroPositions > 0 && t.noPosition == 0
            ? "every position of the kept rows is 0/0"
            : "no kept row has a position";
    }
    return t;
}

Projection fitProjection(const TrackData &track, const TrackOverlay &overlay, QSize size, int margin)
{
    double latLo = 90, latHi = -90, lonLo = 180, lonHi = -180;
    const auto take = [&](double lat, double lon) {
        latLo = std::min(latLo, lat);
        latHi = std::max(latHi, lat);
        lonLo = std::min(lonLo, lon);
        lonHi = std::max(lonHi, lon);
    };
    for (const TrackPoint &p : track.points)
        take(p.latDeg, p.lonDeg);
    for (const TaskPoint &z : overlay.zones)
        take(z.latDeg, z.lonDeg);
    for (const RoutePoint &p : overlay.route)
        take(p.latDeg, p.lonDeg);
    Projection proj;
    if (latLo > latHi) {  // nothing to fit
        proj.centre = QPointF(size.width() / 2.0, size.height() / 2.0);
        proj.pixelsPerMetre = std::max(1, std::min(size.width(), size.height()) - 2 * margin) / kMinSpanM;
        return proj;
    }
    proj.lat0 = (latLo + latHi) / 2;
    proj.lon0 = (lonLo + lonHi) / 2;
    proj.cosLat0 = std::max(1e-6, std::cos(proj.lat0 * M_PI / 180));
    // The zones reach beyond their centres.
    double reachM = 0;
    for (const TaskPoint &z : overlay.zones)
        reachM = std::max({reachM, z.radiusM, z.lengthM / 2});
    const double spanX = std::max(kMinSpanM, (lonHi - lonLo) * proj.cosLat0 * kMetresPerDegree + 2 * reachM);
    const double spanY = std::max(kMinSpanM, (latHi - latLo) * kMetresPerDegree + 2 * reachM);
    const double w = std::max(1, size.width() - 2 * margin);
    const double h = std::max(1, size.height() - 2 * margin);
    proj.pixelsPerMetre = std::min(w / spanX, h / spanY);
    proj.centre = QPointF(size.width() / 2.0, size.height() / 2.0);
    return proj;
}

double scaleBarMetres(double pixelsPerMetre, int maxPixels)
{
    if (!(pixelsPerMetre > 0) || maxPixels <= 0)
        return 0;
    const double most = maxPixels / pixelsPerMetre;
    double best = 0;
    for (double decade = 1; decade <= 1e8; decade *= 10) {
        for (const double step : {1.0, 2.0, 5.0}) {
            if (step * decade <= most)
                best = step * decade;
        }
    }
    return best;
}

QByteArray distanceText(double metres)
{
    if (metres >= 1000)
        return QByteArray::number(metres / 1000, 'g', 6) + " km";
    return QByteArray::number(metres, 'g', 6) + " m";
}

QColor rampColour(double t)
{
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0);
    return QColor::fromHsvF(float((1.0 - t) * 240.0 / 360.0), 0.85f, 0.85f);
}

int pointAtRow(const TrackData &track, int row)
{
    if (row <= 0 || track.points.empty())
        return -1;
    const auto it = std::upper_bound(track.points.begin(), track.points.end(), row,
                                     [](int r, const TrackPoint &p) { return r < p.row; });
    return it == track.points.begin() ? 0 : int(it - track.points.begin()) - 1;
}

TrackFacts paintTrack(QPainter &p, QSize size, const TrackData &track, const TrackStyle &style,
                      const TrackOverlay &overlay)
{
    TrackFacts facts;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(QRect(QPoint(0, 0), size), kBackground);
    QFont font = p.font();
    font.setPixelSize(11);
    p.setFont(font);

    const Projection proj = fitProjection(track, overlay, size);
    facts.pixelsPerMetre = proj.pixelsPerMetre;
    const double metresToPixels = proj.pixelsPerMetre;

    // The task's zones, under the track.
    const int zones = int(overlay.zones.size());
    for (int i = 0; i < zones; ++i) {
        const TaskPoint &z = overlay.zones[std::size_t(i)];
        const QPointF c = proj.toPixel(z.latDeg, z.lonDeg);
        // The legs' directions in the picture: towards the point before and the point after.
        const auto towards = [&](int j) {
            const TaskPoint &o = overlay.zones[std::size_t(j)];
            const QPointF d = proj.toPixel(o.latDeg, o.lonDeg) - c;
            const double len = std::hypot(d.x(), d.y());
            return len > 0 ? QPointF(d.x() / len, d.y() / len) : QPointF(0, 0);
        };
        p.setPen(QPen(kZone, 1.5));
        p.setBrush(QColor(kZone.red(), kZone.green(), kZone.blue(), 28));
        const double r = z.radiusM * metresToPixels;
        if (z.zone == ZoneKind::Cylinder) {
            p.drawEllipse(c, r, r);
        } else if (z.zone == ZoneKind::FaiSector && i > 0 && i + 1 < zones) {
            // 90 degrees about the outer bisector of the two legs.
            QPointF bis = towards(i - 1) + towards(i + 1);
            if (std::hypot(bis.x(), bis.y()) < 1e-9)
                bis = QPointF(-towards(i - 1).y(), towards(i - 1).x());
            const double outward = std::atan2(-(-bis.y()), -bis.x()) * 180 / M_PI;  // y up for Qt angles
            p.drawPie(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), int((outward - 45) * 16), 90 * 16);
        } else if (z.zone == ZoneKind::Line || z.zone == ZoneKind::FaiSector) {
            // Perpendicular to the leg (the first leg for a start, the last for a finish).
            QPointF leg = i + 1 < zones ? towards(i + 1) : (i > 0 ? towards(i - 1) : QPointF(1, 0));
            const QPointF across(-leg.y(), leg.x());
            const double half = (z.zone == ZoneKind::Line ? z.lengthM / 2 : z.radiusM) * metresToPixels;
            p.drawLine(c - across * half, c + across * half);
        }
        p.setBrush(kZone);
        p.drawEllipse(c, 2.5, 2.5);
    }

    // The track: one segment per move to another pixel, in the colour of its first point.
    double low = 0, high = 0;
    const bool byVario = style.colourBy == ColourBy::Vario && track.hasVario;
    if (!track.points.empty()) {
        low = high = byVario ? track.points.front().varioMs : track.points.front().altM;
        for (const TrackPoint &pt : track.points) {
            const double v = byVario ? pt.varioMs : pt.altM;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (byVario) {  // symmetric about 0, so white-ish green means neither climb nor sink
            const double m = std::clamp(std::max(std::fabs(low), std::fabs(high)), 1.0, 10.0);
            low = -m;
            high = m;
        }
    }
    facts.low = low;
    facts.high = high;
    const double span = high > low ? high - low : 1;
    const bool coloured = byVario || track.hasAltitude;
    // One polyline per run of segments in the same colour (the ramp in 64 steps): a long flight
    // costs a few thousand strokes, not one per row. A point on the same pixel as the last one
    // drawn adds nothing.
    constexpr int kSteps = 64;
    const auto stepOf = [&](const TrackPoint &pt) {
        const double v = byVario ? pt.varioMs : pt.altM;
        return coloured ? std::clamp(int((v - low) / span * (kSteps - 1) + 0.5), 0, kSteps - 1) : 0;
    };
    QPolygonF run;
    int runStep = -1;
    const auto flush = [&] {
        if (run.size() >= 2) {
            const QColor colour = coloured ? rampColour(double(runStep) / (kSteps - 1)) : QColor(30, 60, 160);
            p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(run);
        }
    };
    QPoint lastPixel(INT_MIN, INT_MIN);
    for (std::size_t i = 0; i < track.points.size(); ++i) {
        const TrackPoint &pt = track.points[i];
        const QPointF at = proj.toPixel(pt.latDeg, pt.lonDeg);
        const QPoint pixel = at.toPoint();
        if (i > 0 && pixel == lastPixel && i + 1 < track.points.size())
            continue;
        lastPixel = pixel;
        const int step = stepOf(pt);
        if (step != runStep) {
            // The segment into this point takes the colour of the point it starts from.
            const QPointF from = run.isEmpty() ? at : run.back();
            flush();
            run.clear();
            run << from;
            runStep = step;
        }
        if (run.isEmpty() || run.back() != at)
            run << at;
    }
    flush();
    if (track.points.size() == 1) {
        const TrackPoint &pt = track.points.front();
        p.setPen(Qt::NoPen);
        p.setBrush(coloured ? rampColour(0.5) : QColor(30, 60, 160));
        p.drawEllipse(proj.toPixel(pt.latDeg, pt.lonDeg), 4, 4);
        facts.message = "One position only: there is no track to draw.";
    }

    // The scored route over it.
    if (overlay.route.size() >= 2) {
        QPainterPath path;
        path.moveTo(proj.toPixel(overlay.route.front().latDeg, overlay.route.front().lonDeg));
        for (std::size_t i = 1; i < overlay.route.size(); ++i)
            path.lineTo(proj.toPixel(overlay.route[i].latDeg, overlay.route[i].lonDeg));
        p.setPen(QPen(kRoute, 1.5, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(kRoute);
        for (const RoutePoint &rp : overlay.route)
            p.drawEllipse(proj.toPixel(rp.latDeg, rp.lonDeg), 3, 3);
    }

    // The plot cursor's time as a point on the track.
    facts.cursorPoint = pointAtRow(track, style.cursorRow);
    if (facts.cursorPoint >= 0) {
        const TrackPoint &pt = track.points[std::size_t(facts.cursorPoint)];
        facts.cursorPixel = proj.toPixel(pt.latDeg, pt.lonDeg);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(kCursor);
        p.drawEllipse(facts.cursorPixel, 6, 6);
    }

    // Scale bar, bottom left.
    facts.scaleBarM = scaleBarMetres(proj.pixelsPerMetre, std::max(20, size.width() / 4));
    if (facts.scaleBarM > 0) {
        const double len = facts.scaleBarM * proj.pixelsPerMetre;
        const QPointF a(12, size.height() - 14);
        const QPointF b = a + QPointF(len, 0);
        p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(a, b);
        p.drawLine(a, a - QPointF(0, 6));
        p.drawLine(b, b - QPointF(0, 6));
        drawTextBox(p, a + QPointF(0, -9), QString::fromLatin1(distanceText(facts.scaleBarM)));
    }

    // North, top right.
    {
        const QPointF tip(size.width() - 18, 12);
        QPainterPath arrow;
        arrow.moveTo(tip);
        arrow.lineTo(tip + QPointF(6, 16));
        arrow.lineTo(tip + QPointF(0, 12));
        arrow.lineTo(tip + QPointF(-6, 16));
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        p.drawPath(arrow);
        p.setPen(kInk);
        p.drawText(QRectF(tip.x() - 8, tip.y() + 17, 16, 14), Qt::AlignCenter, QStringLiteral("N"));
    }

    // What the colours mean, top left.
    if (coloured && !track.points.empty()) {
        const QString what = byVario ? QStringLiteral("Vario %1 \u2026 %2 m/s")
                                           .arg(QString::fromLatin1(number(low, 1)), QString::fromLatin1(number(high, 1)))
                                     : QStringLiteral("Altitude %1 \u2026 %2 m")
                                           .arg(QString::fromLatin1(number(low, 0)), QString::fromLatin1(number(high, 0)));
        QLinearGradient ramp(12, 0, 112, 0);
        for (int k = 0; k <= 4; ++k)
            ramp.setColorAt(k / 4.0, rampColour(k / 4.0));
        p.setPen(Qt::NoPen);
        p.setBrush(ramp);
        p.drawRect(QRectF(12, 10, 100, 6));
        drawTextBox(p, QPointF(12, 30), what);
    }

    if (track.points.empty())
        facts.message = "No track: " + track.problem + ".";
    if (!facts.message.isEmpty()) {
        p.setPen(kInk);
        p.drawText(QRect(QPoint(0, 0), size).adjusted(20, 40, -20, -40), Qt::AlignCenter | Qt::TextWordWrap,
                   QString::fromLatin1(facts.message));
    }
    p.restore();
    return facts;
}

QImage renderTrack(QSize size, const TrackData &track, const TrackStyle &style, const TrackOverlay &overlay,
                   TrackFacts *facts)
{
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&image);
    const TrackFacts f = paintTrack(painter, image.size(), track, style, overlay);
    if (facts)
        *facts = f;
    return image;
}

}  // namespace velmora::track
