#include "render.h"

#include "textutil.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velmora::plot {

namespace {

// Direct access to the pixels of an RGB32 picture, with clipping.
class Raster {
public:
    explicit Raster(QImage &image)
        : m_bits(image.bits()), m_stride(image.bytesPerLine()), m_width(image.width()), m_height(image.height())
    {
    }
    int width() const { return m_width; }
    int height() const { return m_height; }

    void set(qint64 x, qint64 y, QRgb c)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            row(int(y))[x] = c;
    }
    void fill(qint64 x, qint64 y, qint64 w, qint64 h, QRgb c)
    {
        qint64 x0 = std::max<qint64>(x, 0), y0 = std::max<qint64>(y, 0);
        qint64 x1 = std::min<qint64>(x + w, m_width), y1 = std::min<qint64>(y + h, m_height);
        if (x0 >= x1 || y0 >= y1)
            return;
        for (qint64 yy = y0; yy < y1; ++yy) {
            QRgb *p = row(int(yy));
            for (qint64 xx = x0; xx < x1; ++xx)
                p[xx] = c;
        }
    }
    void stamp(qint64 x, qint64 y, int pen, QRgb c)
    {
        if (pen == 1)
            set(x, y, c);
        else
            fill(x, y, pen, pen, c);
    }
    void line(qint64 x0, qint64 y0, qint64 x1, qint64 y1, QRgb c, int pen);

private:
    QRgb *row(int y) { return reinterpret_cast<QRgb *>(m_bits + qsizetype(y) * m_stride); }

    uchar *m_bits;
    qsizetype m_stride;
    int m_width;
    int m_height;
};

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

void Raster::line(qint64 x0, qint64 y0, qint64 x1, qint64 y1, QRgb c, int pen)
{
    if (pen < 1)
        pen = 1;
    const qint64 dx = x1 - x0, dy = y1 - y0;
    const qint64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool xMajor = adx >= ady;
    const qint64 n = xMajor ? adx : ady;
    const qint64 major0 = xMajor ? x0 : y0;
    const qint64 minor0 = xMajor ? y0 : x0;
    const qint64 minorDelta = xMajor ? dy : dx;
    const int step = (xMajor ? dx : dy) < 0 ? -1 : 1;
    // Only the steps whose pen square can reach the picture are walked, so a segment towards
    // a far-off sample costs no more than one across the canvas.
    const qint64 extent = xMajor ? m_width : m_height;
    const qint64 lo = 1 - pen, hi = extent - 1;
    qint64 from = step > 0 ? lo - major0 : major0 - hi;
    qint64 to = step > 0 ? hi - major0 : major0 - lo;
    from = std::max<qint64>(from, 0);
    to = std::min<qint64>(to, n);
    for (qint64 i = from; i <= to; ++i) {
        const qint64 major = major0 + step * i;
        // The shorter coordinate rounded to nearest, halves upwards.
        const qint64 minor = n == 0 ? minor0 : minor0 + floorDiv(2 * i * minorDelta + n, 2 * n);
        if (xMajor)
            stamp(major, minor, pen, c);
        else
            stamp(minor, major, pen, c);
    }
}

QRgb opaque(int rgb)
{
    return 0xFF000000u | (QRgb(rgb) & 0xFFFFFFu);
}

// The time range, gathered while the rows pass by for drawing anyway:
// FPToInt(Min(minTime, v)) and FPToInt(Max(maxTime, v)) at every row, dropped or not.
struct TimeTracker {
    int slot = 0;
    int minTime = 999999;
    int maxTime = -999999;
    void see(const double *v)
    {
        const double t = v[slot];
        if (!(minTime < t))
            minTime = FPToInt(t);
        if (!(maxTime > t))
            maxTime = FPToInt(t);
    }
};

// Visits the kept rows in order with the pixel column of each: x = k * width / pointCount,
// kept as a running quotient and remainder so no row pays for a division.
template <typename Visit>
void forEachKept(const FlightData &data, int width, int pointCount, TimeTracker *time, Visit &&visit)
{
    const int rows = data.rowCount();
    qint64 x = 0, rem = 0;
    bool first = true;
    for (int r = 1; r <= rows; ++r) {
        if (time)
            time->see(data.values(r));
        if (data.dropped(r))
            continue;
        if (!first) {
            rem += width;
            if (rem >= pointCount) {
                x += rem / pointCount;
                rem %= pointCount;
            }
        }
        first = false;
        visit(int(x), data.values(r));
    }
}

constexpr int kSlots = FlightData::kSlots;

constexpr int kChannels = FlightData::kMaxChannels;

struct Column {
    int x = 0;
    const double *first = nullptr;
    const double *last = nullptr;
    double lo[kSlots];
    double hi[kSlots];
};

void drawLines(Raster &raster, const FlightData &data, const std::vector<Scale> &scales, const QList<int> &channels,
               int pointCount, int pen, TimeTracker *time)
{
    const int width = raster.width();
    std::vector<Column> columns;
    columns.reserve(std::size_t(width));
    // The running extremes of the current column stay local, apart from the rows, so that
    // the compiler can keep the twenty channels in vector registers.
    double lo[kChannels], hi[kChannels];
    int curX = -1;
    const double *first = nullptr, *prev = nullptr;
    auto flush = [&] {
        Column &col = columns.emplace_back();
        col.x = curX;
        col.first = first;
        col.last = prev;
        std::memcpy(col.lo + 1, lo, sizeof lo);
        std::memcpy(col.hi + 1, hi, sizeof hi);
    };
    forEachKept(data, width, pointCount, time, [&](int x, const double *v) {
        if (x != curX) {
            if (curX >= 0)
                flush();
            curX = x;
            first = v;
            std::memcpy(lo, v + 1, sizeof lo);
            std::memcpy(hi, v + 1, sizeof hi);
        } else {
            for (int j = 0; j < kChannels; ++j) {
                const double a = v[j + 1];
                lo[j] = a < lo[j] ? a : lo[j];
                hi[j] = a > hi[j] ? a : hi[j];
            }
        }
        prev = v;
    });
    if (curX >= 0)
        flush();

    for (int i = 0; i < channels.size(); ++i) {
        const int n = channels[i];
        const Scale &scale = scales[std::size_t(i)];
        const QRgb c = opaque(channelColor(n));
        int px = 0, py = 0;
        bool started = false;
        for (const Column &col : columns) {
            const int yFirst = scale.y(col.first[n]);
            // The scale never rises with the value: the largest sample is the top of the span.
            int yTop = scale.y(col.hi[n]);
            int yBottom = scale.y(col.lo[n]);
            if (yTop > yBottom)
                std::swap(yTop, yBottom);
            if (started)
                raster.line(px, py, col.x, yFirst, c, pen);
            // Every segment inside one column is vertical; together they cover the span.
            raster.fill(col.x, yTop, pen, qint64(yBottom) - yTop + pen, c);
            px = col.x;
            py = scale.y(col.last[n]);
            started = true;
        }
    }
}

void drawPoints(Raster &raster, const FlightData &data, const std::vector<Scale> &scales, const QList<int> &channels,
                int pointCount, TimeTracker *time)
{
    // A sample paints only pixels of its own column, so painting column by column, channels in
    // order within each, gives what painting channel by channel gives. Per column and channel
    // the rows hit are marked first: a sample at y paints y and y + 1, so rows -1 .. height - 1.
    const int height = raster.height();
    const int stride = height + 1;
    const int m = int(channels.size());
    std::vector<unsigned char> hits(std::size_t(m) * std::size_t(stride), 0);
    std::vector<QRgb> colors;
    for (int n : channels)
        colors.push_back(opaque(channelColor(n)));

    // The rows of every regular scale in one branch-free pass over the twenty slots,
    // y = a - (v * b) / c as Scale::y computes it. Anything outside the picture only needs to
    // stay outside, so the far clamp may differ from Scale::y there. Scales without a
    // divisor go through Scale::y itself.
    constexpr double kFar = 16777216.0;
    double a[kChannels], b[kChannels], c[kChannels];
    for (int j = 0; j < kChannels; ++j)
        a[j] = -2, b[j] = 0, c[j] = 1;
    std::vector<int> slotOf(channels.begin(), channels.end());
    std::vector<int> irregular;
    for (int j = 0; j < m; ++j) {
        const int slot = slotOf[std::size_t(j)];
        const Scale &s = scales[std::size_t(j)];
        if (s.isRegular()) {
            a[slot - 1] = s.a();
            b[slot - 1] = s.b();
            c[slot - 1] = s.c();
        } else {
            irregular.push_back(j);
        }
    }

    int curX = -1;
    auto flush = [&] {
        for (int j = 0; j < m; ++j) {
            const unsigned char *h = hits.data() + std::size_t(j) * std::size_t(stride);
            for (int u = 0; u < stride; u += 8) {
                std::uint64_t word = 0;
                std::memcpy(&word, h + u, std::size_t(std::min(8, stride - u)));
                if (word == 0)
                    continue;
                for (int k = u; k < std::min(u + 8, stride); ++k) {
                    if (h[k]) {
                        raster.set(curX, k - 1, colors[std::size_t(j)]);
                        raster.set(curX, k, colors[std::size_t(j)]);
                    }
                }
            }
        }
        std::fill(hits.begin(), hits.end(), 0);
    };
    forEachKept(data, raster.width(), pointCount, time, [&](int x, const double *v) {
        if (x != curX) {
            if (curX >= 0)
                flush();
            curX = x;
        }
        int rows[kChannels];
        for (int j = 0; j < kChannels; ++j) {
            double t = a[j] - (v[j + 1] * b[j]) / c[j];
            t = t < kFar ? t : kFar;
            t = t > -kFar ? t : -kFar;
            rows[j] = int(t);
        }
        for (int j : irregular)
            rows[slotOf[std::size_t(j)] - 1] = scales[std::size_t(j)].y(v[slotOf[std::size_t(j)]]);
        unsigned char *h = hits.data();
        for (int j = 0; j < m; ++j, h += stride) {
            const unsigned u = unsigned(rows[slotOf[std::size_t(j)] - 1] + 1);
            if (u < unsigned(stride))
                h[u] = 1;
        }
    });
    if (curX >= 0)
        flush();
}

}  // namespace

QImage newCanvas(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

void setPixel(QImage &image, int x, int y, int rgb)
{
    Raster(image).set(x, y, opaque(rgb));
}

void fillRect(QImage &image, int x, int y, int width, int height, int rgb)
{
    Raster(image).fill(x, y, width, height, opaque(rgb));
}

void drawLine(QImage &image, int x0, int y0, int x1, int y1, int rgb, int pen)
{
    Raster(image).line(x0, y0, x1, y1, opaque(rgb), pen);
}

void drawText(QImage &image, int x, int y, const QByteArray &text, int rgb)
{
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    painter.setFont(font);
    painter.setPen(QColor::fromRgb(opaque(rgb)));
    painter.drawText(QPoint(x, y), fromCp1252(text));
}

void drawAxes(QImage &image, bool fineGrid, bool blackSelected)
{
    Raster raster(image);
    const int w = raster.width(), h = raster.height();
    if (fineGrid) {
        const QRgb grid = opaque(blackSelected ? packRgb(20, 20, 20) : packRgb(200, 200, 200));
        for (int i = 1; i <= h / 10; ++i)
            raster.line(0, 10 * i, w, 10 * i, grid, 1);
        for (int i = 1; i <= w / 10; ++i)
            raster.line(10 * i, 0, 10 * i, h, grid, 1);
    }
    // The bottom and right lines lie one pixel beyond the picture; there is no top line.
    const QRgb frame = opaque(packRgb(150, 150, 150));
    raster.line(0, h, w, h, frame, 1);
    raster.line(0, h, 0, 0, frame, 1);
    raster.line(w, h, w, 0, frame, 1);
    const QRgb quarter = opaque(blackSelected ? packRgb(40, 40, 40) : packRgb(150, 150, 150));
    for (int q = 1; q <= 3; ++q)
        raster.line(0, h / 4 * q, w, h / 4 * q, quarter, 1);
    for (int q = 1; q <= 3; ++q)
        raster.line(w / 4 * q, 0, w / 4 * q, h, quarter, 1);
}

namespace {

// Draws the channels; with a tracker, gathers the time range in the same pass. Returns
// false when there was nothing to draw and so no pass.
bool drawChannelsPass(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
                      const std::vector<double> &channelMax, const QList<int> &channels, bool points, int lineWidth,
                      int pointCount, TimeTracker *time)
{
    const int count = std::min(data.channelCount(), FlightData::kMaxChannels);
    QList<int> drawn;
    std::vector<Scale> scales;
    for (int n : channels) {
        if (!hasRange(n, count, channelMin, channelMax))
            continue;
        drawn.append(n);
        scales.push_back(Scale::forChannel(channelKind(data.channelNames[n - 1]), channelMin[std::size_t(n)],
                                           channelMax[std::size_t(n)], image.height()));
    }
    if (drawn.isEmpty() || image.width() <= 0 || image.height() <= 0 || pointCount == 0)
        return false;
    Raster raster(image);
    if (points)
        drawPoints(raster, data, scales, drawn, pointCount, time);
    else
        drawLines(raster, data, scales, drawn, pointCount, std::max(lineWidth, 1), time);
    return true;
}

}  // namespace

void drawChannels(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
                  const std::vector<double> &channelMax, const QList<int> &channels, bool points, int lineWidth)
{
    drawChannelsPass(image, data, channelMin, channelMax, channels, points, lineWidth, keptCount(data), nullptr);
}

RedrawFacts drawPlot(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
                     const std::vector<double> &channelMax, const QList<int> &channels, const PlotStyle &style)
{
    fillRect(image, 0, 0, image.width(), image.height(), style.background);
    drawAxes(image, style.fineGrid, style.blackSelected);
    RedrawFacts facts;
    facts.pointCount = keptCount(data);
    // The rows are read once: the time range comes from the drawing pass when there is one.
    TimeTracker time;
    const int slot = timeChannel(data);
    time.slot = slot < FlightData::kSlots ? slot : 0;
    if (drawChannelsPass(image, data, channelMin, channelMax, channels, style.points, style.lineWidth,
                         facts.pointCount, &time))
        facts.time = {time.minTime, time.maxTime};
    else
        facts.time = timeSpan(data);
    return facts;
}

void drawVerticalCursor(QImage &image, int x)
{
    drawLine(image, x, 0, x, image.height(), packRgb(200, 200, 0), 1);
}

void drawHorizontalCursor(QImage &image, int y)
{
    drawLine(image, 0, y, image.width(), y, packRgb(220, 0, 0), 1);
}

void drawReadout(QImage &image, int x, int y, const QByteArray &text)
{
    drawText(image, x, y, text, packRgb(220, 0, 0));
}

}  // namespace velmora::plot

namespace velmora::plot {

QImage renderFlight(const FlightData &data, const QList<int> &channels, const PlotStyle &style)
{
    std::vector<double> channelMin(1, 0.0), channelMax(1, 0.0);
    widenRanges(data, channelMin, channelMax);
    QImage image = newCanvas();
    drawPlot(image, data, channelMin, channelMax, channels, style);
    return image;
}

}  // namespace velmora::plot
