#include "render.h"

#include "textutil.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora::plot {

namespace {

// Direct access to 32-bit pixels, with clipping. Row-major planes are the picture itself;
// column-major planes hold the curves while they are drawn, so that the vertical spans that
// make up nearly all of a dense curve are runs of adjacent pixels.
template <bool ColumnMajor>
class Plane {
public:
    Plane(QRgb *bits, qsizetype stride, int width, int height)
        : m_bits(bits), m_stride(stride), m_width(width), m_height(height)
    {
    }
    int width() const { return m_width; }
    int height() const { return m_height; }
    QRgb *at(qint64 x, qint64 y)
    {
        return ColumnMajor ? m_bits + qsizetype(x) * m_stride + qsizetype(y) : m_bits + qsizetype(y) * m_stride + qsizetype(x);
    }

    void set(qint64 x, qint64 y, QRgb c)
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            *at(x, y) = c;
    }
    void fill(qint64 x, qint64 y, qint64 w, qint64 h, QRgb c)
    {
        const qint64 x0 = std::max<qint64>(x, 0), y0 = std::max<qint64>(y, 0);
        const qint64 x1 = std::min<qint64>(x + w, m_width), y1 = std::min<qint64>(y + h, m_height);
        if (x0 >= x1 || y0 >= y1)
            return;
        if (ColumnMajor) {
            for (qint64 xx = x0; xx < x1; ++xx)
                std::fill_n(at(xx, y0), y1 - y0, c);
        } else {
            for (qint64 yy = y0; yy < y1; ++yy)
                std::fill_n(at(x0, yy), x1 - x0, c);
        }
    }
    void line(qint64 x0, qint64 y0, qint64 x1, qint64 y1, QRgb c, int pen);

private:
    QRgb *m_bits;
    qsizetype m_stride;  // in pixels
    int m_width;
    int m_height;
};

using Raster = Plane<false>;
using ColumnRaster = Plane<true>;

Raster rasterOf(QImage &image)
{
    return Raster(reinterpret_cast<QRgb *>(image.bits()), image.bytesPerLine() / qsizetype(sizeof(QRgb)),
                  image.width(), image.height());
}

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// One pen square per step along the longer axis, the shorter coordinate rounded to nearest
// (halves upwards). Consecutive steps with the same shorter coordinate are painted together:
// their squares make one rectangle.
template <bool ColumnMajor>
void Plane<ColumnMajor>::line(qint64 x0, qint64 y0, qint64 x1, qint64 y1, QRgb c, int pen)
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
    if (from > to)
        return;
    auto paint = [&](qint64 first, qint64 last, qint64 minor) {
        const qint64 a = major0 + step * first, b = major0 + step * last;
        const qint64 start = std::min(a, b), length = (a > b ? a - b : b - a) + pen;
        if (xMajor)
            fill(start, minor, length, pen, c);
        else
            fill(minor, start, pen, length, c);
    };
    if (n == 0) {
        paint(0, 0, minor0);
        return;
    }
    // minor(i) = minor0 + floor((2 i delta + n) / 2n), kept as quotient and remainder; one
    // step moves the numerator by at most the divisor, so the quotient by at most one.
    const qint64 den = 2 * n, inc = 2 * minorDelta;
    qint64 q = floorDiv(2 * from * minorDelta + n, den);
    qint64 r = 2 * from * minorDelta + n - q * den;
    qint64 runStart = from;
    for (qint64 i = from + 1; i <= to; ++i) {
        r += inc;
        const qint64 before = q;
        if (r >= den) {
            r -= den;
            ++q;
        } else if (r < 0) {
            r += den;
            --q;
        }
        if (q != before) {
            paint(runStart, i - 1, minor0 + before);
            runStart = i;
        }
    }
    paint(runStart, to, minor0 + q);
}

QRgb opaque(int rgb)
{
    return 0xFF000000u | (QRgb(rgb) & 0xFFFFFFu);
}

// FPToInt, inline: the time range converts a sample at nearly every row.
inline int toInt(double x)
{
    return x > -2147483649.0 && x < 2147483648.0 ? int(x) : std::numeric_limits<int>::min();
}

// The time range, gathered while the rows pass by for drawing anyway:
// FPToInt(Min(minTime, v)) and FPToInt(Max(maxTime, v)) at every row, dropped or not.
struct TimeTracker {
    int slot = 0;
    int minTime = 999999;
    int maxTime = -999999;
    void see(const double *v)
    {
        const double t = slot ? v[slot] : 0.0;  // slot 0 is not stored
        if (!(minTime < t))
            minTime = toInt(t);
        if (!(maxTime > t))
            maxTime = toInt(t);
    }
};

constexpr int kChannels = FlightData::kMaxChannels;
// Kept rows are handed on in blocks this long, all of one pixel column: a block's rows stay
// in the first-level cache while it is read more than once.
constexpr int kBlockRows = 128;
constexpr int kPrefetchRows = 32;

// Visits the kept rows in blocks, each with its pixel column and whether it starts that
// column: x = k * width / pointCount for the k-th kept row, kept as a running quotient and
// remainder so no row pays for a division.
template <typename Visit>
void forEachKeptBlock(const FlightData &data, int width, int pointCount, TimeTracker *time, Visit &&visit)
{
    const int rows = data.rowCount();
    const double *block[kBlockRows];
    int count = 0;
    qint64 x = 0, rem = 0, blockX = 0;
    bool first = true, startsColumn = true;
    for (int r = 1; r <= rows; ++r) {
        const double *v = data.values(r);
        // The rows lie in separate blocks of memory; asking for them early keeps the pass
        // from waiting on each one.
        if (r + kPrefetchRows <= rows) {
            const char *ahead = reinterpret_cast<const char *>(data.values(r + kPrefetchRows));
            for (std::size_t b = 0; b < sizeof(double) * std::size_t(data.slotsPerRow()); b += 64)
                __builtin_prefetch(ahead + b);
        }
        if (time)
            time->see(v);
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
        if (count > 0 && (x != blockX || count == kBlockRows)) {
            visit(int(blockX), block, count, startsColumn);
            startsColumn = x != blockX;
            count = 0;
        }
        blockX = x;
        block[count++] = v;
    }
    if (count > 0)
        visit(int(blockX), block, count, startsColumn);
}

// The running extremes of half the channels over a block. Ten of each fit the vector
// registers, twenty do not. Comparisons as Min and Max make them: a NaN never wins.
template <int From>
void widenHalf(const double *const *rows, int count, double *lo, double *hi)
{
    constexpr int kHalf = kChannels / 2;
    double l[kHalf], h[kHalf];
    std::memcpy(l, lo + From, sizeof l);
    std::memcpy(h, hi + From, sizeof h);
    for (int i = 0; i < count; ++i) {
        const double *v = rows[i] + 1 + From;
        for (int j = 0; j < kHalf; ++j) {
            const double a = v[j];
            l[j] = a < l[j] ? a : l[j];
            h[j] = a > h[j] ? a : h[j];
        }
    }
    std::memcpy(lo + From, l, sizeof l);
    std::memcpy(hi + From, h, sizeof h);
}

struct Column {
    int x = 0;
    const double *first = nullptr;
    const double *last = nullptr;
    double lo[kChannels];  // slot n at index n - 1
    double hi[kChannels];
};

void drawLines(ColumnRaster &raster, const FlightData &data, const std::vector<Scale> &scales,
               const QList<int> &channels, int pointCount, int pen, TimeTracker *time)
{
    std::vector<Column> columns;
    columns.reserve(std::size_t(std::min(raster.width(), pointCount)) + 1);
    forEachKeptBlock(data, raster.width(), pointCount, time,
                     [&](int x, const double *const *rows, int count, bool startsColumn) {
                         if (startsColumn) {
                             Column &col = columns.emplace_back();
                             col.x = x;
                             col.first = rows[0];
                             std::memcpy(col.lo, rows[0] + 1, sizeof col.lo);
                             std::memcpy(col.hi, rows[0] + 1, sizeof col.hi);
                         }
                         Column &col = columns.back();
                         widenHalf<0>(rows, count, col.lo, col.hi);
                         widenHalf<kChannels / 2>(rows, count, col.lo, col.hi);
                         col.last = rows[count - 1];
                     });

    for (int i = 0; i < channels.size(); ++i) {
        const int n = channels[i];
        const Scale &scale = scales[std::size_t(i)];
        const QRgb c = opaque(channelColor(n));
        int px = 0, py = 0;
        bool started = false;
        for (const Column &col : columns) {
            const int yFirst = scale.y(col.first[n]);
            // The scale never rises with the value: the largest sample is the top of the span.
            int yTop = scale.y(col.hi[n - 1]);
            int yBottom = scale.y(col.lo[n - 1]);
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

// Marks of the points in one pixel column: a plane of bytes per slot, byte kMarkBase + y set
// when a sample of that slot falls on row y. Rows outside -4 .. height + 4 are held at those
// bounds, so every mark lands inside its plane without a test.
constexpr int kMarkBase = 5;

// Where the samples of one row mark, for every slot at once: y = a - ((v - o) * b) / c as
// Scale::y computes it, but with one multiplication by b / c instead of the division. That is off by
// far less than 2^-20 for any position near the canvas, so a result at least that far from
// a whole number truncates as the exact one does; a row with any result closer than that
// is computed again exactly. Only rows -1 .. height - 1 need to be exact: anything else
// paints nothing and only has to stay outside.
class PointMarks {
public:
    PointMarks(const std::vector<Scale> &scales, const QList<int> &channels, int height, int planeSize)
        : m_height(height)
    {
        for (int j = 0; j < kChannels; ++j) {
            // Slots that are not drawn mark row 0 of their plane, which nobody reads.
            m_a[j] = 0.25, m_k[j] = 0, m_o[j] = 0;
            m_base[j] = j * planeSize + kMarkBase;
            m_scale[j] = nullptr;
        }
        m_far = height + 4.5;
        const bool sane = height <= (1 << 20);
        for (int i = 0; i < channels.size(); ++i) {
            const int slot = channels[i] - 1;
            const Scale &s = scales[std::size_t(i)];
            if (m_scale[slot])
                continue;
            m_scale[slot] = &s;
            const double k = s.b() / s.c();
            const bool fast = sane && s.isRegular() && std::isnormal(s.c()) && std::isnormal(k) && s.a() >= 0 &&
                              s.a() <= height && s.b() > 0 && s.b() <= height;
            if (fast) {
                m_a[slot] = s.a(), m_k[slot] = k, m_o[slot] = s.o();
            } else {
                m_exact.push_back(slot);
            }
        }
    }

    // Byte offsets of the marks of the samples in v (slots 1..20) into marks[0..19].
    void compute(const double *v, int *marks) const
    {
        constexpr double kNear = 1.0 / (1 << 20);
        bool near = false;
#if defined(__SSE2__)
        const __m128d far = _mm_set1_pd(m_far), low = _mm_set1_pd(-4.5), eps = _mm_set1_pd(kNear);
        __m128i differ = _mm_setzero_si128();
        for (int j = 0; j < kChannels; j += 2) {
            const __m128d offset = _mm_sub_pd(_mm_loadu_pd(v + 1 + j), _mm_loadu_pd(m_o + j));
            __m128d t = _mm_sub_pd(_mm_loadu_pd(m_a + j), _mm_mul_pd(offset, _mm_loadu_pd(m_k + j)));
            t = _mm_min_pd(t, far);  // a NaN goes below the canvas, as in Scale::y
            t = _mm_max_pd(t, low);
            const __m128i below = _mm_cvttpd_epi32(_mm_sub_pd(t, eps));
            const __m128i above = _mm_cvttpd_epi32(_mm_add_pd(t, eps));
            differ = _mm_or_si128(differ, _mm_xor_si128(below, above));
            const __m128i base = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(m_base + j));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(marks + j), _mm_add_epi32(above, base));
        }
        near = _mm_movemask_epi8(_mm_cmpeq_epi32(differ, _mm_setzero_si128())) != 0xFFFF;
#else
        for (int j = 0; j < kChannels; ++j) {
            double t = m_a[j] - (v[j + 1] - m_o[j]) * m_k[j];
            t = t < m_far ? t : m_far;
            t = t > -4.5 ? t : -4.5;
            const int below = int(t - kNear), above = int(t + kNear);
            near |= below != above;
            marks[j] = above + m_base[j];
        }
#endif
        if (near) {
            for (int j = 0; j < kChannels; ++j) {
                if (m_scale[j])
                    marks[j] = exactMark(j, v);
            }
        }
        for (int slot : m_exact)
            marks[slot] = exactMark(slot, v);
    }

private:
    int exactMark(int slot, const double *v) const
    {
        const int y = m_scale[slot]->y(v[slot + 1]);
        return m_base[slot] + std::clamp(y, -4, m_height + 4);
    }

    int m_height;
    double m_far;
    double m_a[kChannels], m_k[kChannels], m_o[kChannels];
    int m_base[kChannels];
    const Scale *m_scale[kChannels];
    std::vector<int> m_exact;
};

void drawPoints(ColumnRaster &raster, const FlightData &data, const std::vector<Scale> &scales,
                const QList<int> &channels, int pointCount, TimeTracker *time)
{
    // A sample paints only pixels of its own column, so painting column by column, channels in
    // order within each, gives what painting channel by channel gives. A sample at y paints
    // y and y + 1.
    const int height = raster.height();
    const int planeSize = (height + 2 * kMarkBase + 7) / 8 * 8;
    std::vector<unsigned char> hits(std::size_t(kChannels) * std::size_t(planeSize), 0);
    std::vector<QRgb> colors;
    std::vector<int> slotOf;
    for (int n : channels) {
        colors.push_back(opaque(channelColor(n)));
        slotOf.push_back(n - 1);
    }
    const PointMarks pointMarks(scales, channels, height, planeSize);

    int curX = -1;
    auto flush = [&] {
        QRgb *column = raster.at(curX, 0);
        for (std::size_t j = 0; j < slotOf.size(); ++j) {
            const unsigned char *h = hits.data() + std::size_t(slotOf[j]) * std::size_t(planeSize);
            const QRgb c = colors[j];
            int busy = 0;
            for (int u = 0; u < planeSize; u += 8) {
                std::uint64_t word;
                std::memcpy(&word, h + u, 8);
                busy += word != 0;
            }
            if (busy * 4 > planeSize / 8) {
                // Many marks: every row at once, a row painted when a sample lies on it or
                // on the row above.
                for (int y = 0; y < height; ++y)
                    column[y] = (h[y + kMarkBase] | h[y + kMarkBase - 1]) ? c : column[y];
                continue;
            }
            for (int u = 0; u < planeSize; u += 8) {
                std::uint64_t word;
                std::memcpy(&word, h + u, 8);
                // Marks are bytes of 0 or 1: each set bit is one mark.
                for (; word != 0; word &= word - 1) {
                    const int y = u + std::countr_zero(word) / 8 - kMarkBase;
                    if (y >= 0 && y < height)
                        column[y] = c;
                    if (y + 1 >= 0 && y + 1 < height)
                        column[y + 1] = c;
                }
            }
        }
        // Cleared only now: a channel drawn twice paints its marks twice.
        for (int slot : slotOf)
            std::memset(hits.data() + std::size_t(slot) * std::size_t(planeSize), 0, std::size_t(planeSize));
    };
    forEachKeptBlock(data, raster.width(), pointCount, time,
                     [&](int x, const double *const *rows, int count, bool startsColumn) {
                         if (startsColumn) {
                             if (curX >= 0)
                                 flush();
                             curX = x;
                         }
                         unsigned char *h = hits.data();
                         for (int i = 0; i < count; ++i) {
                             int marks[kChannels];
                             pointMarks.compute(rows[i], marks);
                             for (int j = 0; j < kChannels; ++j)
                                 h[marks[j]] = 1;
                         }
                     });
    if (curX >= 0)
        flush();
}

// The picture's pixels into a column-major copy and back, in tiles that stay in the cache.
void transpose(const QRgb *from, qsizetype fromStride, QRgb *to, qsizetype toStride, int rows, int cols)
{
    constexpr int kTile = 32;
    for (int r0 = 0; r0 < rows; r0 += kTile) {
        const int r1 = std::min(rows, r0 + kTile);
        for (int c0 = 0; c0 < cols; c0 += kTile) {
            const int c1 = std::min(cols, c0 + kTile);
            for (int r = r0; r < r1; ++r) {
                const QRgb *src = from + qsizetype(r) * fromStride;
                for (int c = c0; c < c1; ++c)
                    to[qsizetype(c) * toStride + r] = src[c];
            }
        }
    }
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
    rasterOf(image).set(x, y, opaque(rgb));
}

void fillRect(QImage &image, int x, int y, int width, int height, int rgb)
{
    rasterOf(image).fill(x, y, width, height, opaque(rgb));
}

void drawLine(QImage &image, int x0, int y0, int x1, int y1, int rgb, int pen)
{
    rasterOf(image).line(x0, y0, x1, y1, opaque(rgb), pen);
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
    Raster raster = rasterOf(image);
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
    const int w = image.width(), h = image.height();
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *bits = reinterpret_cast<QRgb *>(image.bits());
    std::unique_ptr<QRgb[]> columns(new QRgb[std::size_t(w) * std::size_t(h)]);
    transpose(bits, stride, columns.get(), h, h, w);
    ColumnRaster raster(columns.get(), h, w, h);
    if (points)
        drawPoints(raster, data, scales, drawn, pointCount, time);
    else
        drawLines(raster, data, scales, drawn, pointCount, std::max(lineWidth, 1), time);
    transpose(columns.get(), h, bits, stride, w, h);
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
    return renderFlight(data, channelMin, channelMax, channels, style);
}

QImage renderFlight(const FlightData &data, const std::vector<double> &channelMin,
                    const std::vector<double> &channelMax, const QList<int> &channels, const PlotStyle &style)
{
    QImage image = newCanvas();
    drawPlot(image, data, channelMin, channelMax, channels, style);
    return image;
}

}  // namespace velmora::plot
