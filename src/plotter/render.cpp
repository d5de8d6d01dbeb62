#include "render.h"

#include "channelchoice.h"
#include "textutil.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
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

// The rows lie in separate blocks of memory; asking for them early keeps a pass from waiting
// on each one.
inline void prefetchRow(const FlightData &data, int row)
{
    const char *ahead = reinterpret_cast<const char *>(data.values(row));
    for (std::size_t b = 0; b < sizeof(double) * std::size_t(data.slotsPerRow()); b += 64)
        __builtin_prefetch(ahead + b);
}

// Comparisons as Min and Max make them: a NaN never wins.
inline void widen(const double *v, double *lo, double *hi)
{
    for (int j = 0; j < kChannels; ++j) {
        const double a = v[j];
        lo[j] = a < lo[j] ? a : lo[j];
        hi[j] = a > hi[j] ? a : hi[j];
    }
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    return -floorDiv(-a, b);
}

// Visits the view's kept samples from .. to - 1 in blocks, each with its pixel column and
// whether it starts that column: x = j * width / count for sample first + j, kept as a running
// quotient and remainder so no sample pays for a division.
template <typename Visit>
void forEachViewBlock(const FlightData &data, const SampleIndex &index, View view, int from, int to, int width,
                      Visit &&visit)
{
    const double *block[kBlockRows];
    int count = 0;
    const qint64 start = qint64(from - view.first) * width;
    qint64 x = start / view.count, rem = start % view.count, blockX = x;
    bool startsColumn = true;
    const int end = to;
    for (int k = from; k < end; ++k) {
        if (k + kPrefetchRows < end)
            prefetchRow(data, index.row(k + kPrefetchRows));
        const double *v = data.values(index.row(k));
        if (k != from) {
            rem += width;
            if (rem >= view.count) {
                x += rem / view.count;
                rem %= view.count;
            }
        }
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

struct Column {
    int x = 0;
    const double *first = nullptr;
    const double *last = nullptr;
    double lo[kChannels];  // slot n at index n - 1
    double hi[kChannels];
};

// The pixel columns of a view that a curve drawn with the pen can show: the view's columns,
// the pen's width of columns left of the canvas (their squares reach into it), the last
// sample left of those (a segment arrives from it), and the first sample right of the view,
// where the last segment goes.
std::vector<Column> viewColumns(const FlightData &data, const SampleIndex &index, View view, int width, int pen)
{
    std::vector<Column> columns;
    const int n = index.pointCount();
    if (view.count <= 0 || width <= 0)
        return columns;
    columns.reserve(std::size_t(std::min(width, view.count)) + std::size_t(pen) + 2);
    auto add = [&](int x, int kFrom, int kTo) {
        Column &col = columns.emplace_back();
        col.x = x;
        col.first = data.values(index.row(kFrom));
        col.last = data.values(index.row(kTo - 1));
        index.extremes(kFrom, kTo, col.lo, col.hi);
    };
    const qint64 start = std::max<qint64>(view.first + ceilDiv(-qint64(pen) * view.count, width), 0);
    if (start > 0) {
        const int k = int(start) - 1;
        add(int(floorDiv(qint64(k - view.first) * width, view.count)), k, k + 1);
    }
    for (int x = -pen; x < width; ++x) {
        const qint64 from = std::max<qint64>(view.first + ceilDiv(qint64(x) * view.count, width), 0);
        const qint64 to = std::min<qint64>(view.first + ceilDiv(qint64(x + 1) * view.count, width), n);
        if (from < to)
            add(x, int(from), int(to));
    }
    if (view.first + view.count < n)
        add(width, view.first + view.count, view.first + view.count + 1);
    return columns;
}

// The span of each column and the segments between them, per channel, as drawing every
// segment gives them: every segment inside one column is vertical and together they cover
// the column's span; the one between two columns goes from the last sample to the first.
template <typename Span, typename Segment>
void walkCurve(const std::vector<Column> &columns, const Scale &scale, int n, Span &&span, Segment &&segment)
{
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
            segment(px, py, col.x, yFirst);
        const int yLast = scale.y(col.last[n]);
        span(col.x, yTop, yBottom, yFirst, yLast);
        px = col.x;
        py = yLast;
        started = true;
    }
}

void drawLines(ColumnRaster &raster, const std::vector<Column> &columns, const std::vector<Scale> &scales,
               const QList<int> &channels, int pen)
{
    for (int i = 0; i < channels.size(); ++i) {
        const QRgb c = opaque(channelColor(channels[i]));
        walkCurve(
            columns, scales[std::size_t(i)], channels[i],
            [&](int x, int yTop, int yBottom, int, int) { raster.fill(x, yTop, pen, qint64(yBottom) - yTop + pen, c); },
            [&](int x0, int y0, int x1, int y1) { raster.line(x0, y0, x1, y1, c, pen); });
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

// `colors` holds the pixel value each channel paints, in the order of `channels`. Only the
// view's samples from .. to - 1 are drawn (all when to is 0), and so only their columns.
void drawPoints(ColumnRaster &raster, const FlightData &data, const SampleIndex &index, View view,
                const std::vector<Scale> &scales, const QList<int> &channels, const std::vector<QRgb> &colors,
                int from = 0, int to = 0)
{
    if (to == 0) {
        from = view.first;
        to = view.first + view.count;
    }
    // A sample paints only pixels of its own column, so painting column by column, channels in
    // order within each, gives what painting channel by channel gives. A sample at y paints
    // y and y + 1.
    const int height = raster.height();
    const int planeSize = (height + 2 * kMarkBase + 7) / 8 * 8;
    std::vector<unsigned char> hits(std::size_t(kChannels) * std::size_t(planeSize), 0);
    std::vector<int> slotOf;
    for (int n : channels)
        slotOf.push_back(n - 1);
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
    forEachViewBlock(data, index, view, from, to, raster.width(),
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

struct ChannelPlan {
    QList<int> drawn;
    std::vector<Scale> scales;
};

// The channels that can be drawn (in range), with their scales for a picture `height` high.
ChannelPlan planChannels(const FlightData &data, const std::vector<double> &channelMin,
                         const std::vector<double> &channelMax, const QList<int> &channels, int height)
{
    const int count = std::min(data.channelCount(), FlightData::kMaxChannels);
    ChannelPlan plan;
    for (int n : channels) {
        if (!hasRange(n, count, channelMin, channelMax))
            continue;
        plan.drawn.append(n);
        plan.scales.push_back(Scale::forChannel(channelKind(data.channelNames[n - 1]), channelMin[std::size_t(n)],
                                                channelMax[std::size_t(n)], height));
    }
    return plan;
}

// The view as it can be drawn from this index: inside the flight.
View usableView(const SampleIndex &index, View view)
{
    return clampView(view, index.pointCount());
}

// Points paint only their own column: long views are drawn in bands of columns at once, one
// thread each, every band into its own columns of the picture.
void drawPointsInParallel(ColumnRaster &raster, const FlightData &data, const SampleIndex &index, View view,
                          const ChannelPlan &plan, const std::vector<QRgb> &colors)
{
    constexpr int kSamplesPerThread = 100000;
    const int w = raster.width();
    const int threads = int(std::clamp<qint64>(view.count / kSamplesPerThread, 1,
                                               std::clamp<int>(int(std::thread::hardware_concurrency()), 1, 8)));
    if (threads <= 1 || w < threads) {
        drawPoints(raster, data, index, view, plan.scales, plan.drawn, colors);
        return;
    }
    auto sampleOfColumn = [&](int x) { return view.first + int(ceilDiv(qint64(x) * view.count, w)); };
    std::vector<std::thread> pool;
    pool.reserve(std::size_t(threads) - 1);
    auto band = [&](int t) {
        const int from = sampleOfColumn(int(qint64(w) * t / threads));
        const int to = sampleOfColumn(int(qint64(w) * (t + 1) / threads));
        if (from < to)
            drawPoints(raster, data, index, view, plan.scales, plan.drawn, colors, from, to);
    };
    try {
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(band, t);
    } catch (const std::system_error &) {
        // No thread to be had: the bands not started are drawn here.
        for (int t = int(pool.size()) + 1; t < threads; ++t)
            band(t);
    }
    band(0);
    for (std::thread &th : pool)
        th.join();
}

// Draws the channels of a view onto a picture, in a column-major copy of it.
void drawChannelsPass(QImage &image, const FlightData &data, const SampleIndex &index, View view,
                      const ChannelPlan &plan, bool points, int lineWidth)
{
    view = usableView(index, view);
    if (plan.drawn.isEmpty() || image.width() <= 0 || image.height() <= 0 || view.count == 0)
        return;
    const int w = image.width(), h = image.height();
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    QRgb *bits = reinterpret_cast<QRgb *>(image.bits());
    std::unique_ptr<QRgb[]> columns(new QRgb[std::size_t(w) * std::size_t(h)]);
    transpose(bits, stride, columns.get(), h, h, w);
    ColumnRaster raster(columns.get(), h, w, h);
    if (points) {
        std::vector<QRgb> colors;
        for (int n : plan.drawn)
            colors.push_back(opaque(channelColor(n)));
        drawPointsInParallel(raster, data, index, view, plan, colors);
    } else {
        const int pen = std::max(lineWidth, 1);
        drawLines(raster, viewColumns(data, index, view, w, pen), plan.scales, plan.drawn, pen);
    }
    transpose(columns.get(), h, bits, stride, w, h);
}

}  // namespace

SampleIndex::SampleIndex(const FlightData &data)
    : m_data(&data), m_rowCount(data.rowCount()), m_channels(data.channelCount())
{
    constexpr int kShift = 5;  // 32 samples, then 32 blocks of the level below
    TimeTracker time;
    const int slot = timeChannel(data);
    time.slot = slot < FlightData::kSlots ? slot : 0;
    const int rows = data.rowCount();
    m_rows.reserve(std::size_t(rows));
    Level first;
    first.shift = kShift;
    first.lo.reserve(std::size_t(rows >> kShift) * kChannels + kChannels);
    first.hi.reserve(first.lo.capacity());
    double lo[kChannels], hi[kChannels];
    for (int r = 1; r <= rows; ++r) {
        if (r + kPrefetchRows <= rows)
            prefetchRow(data, r + kPrefetchRows);
        const double *v = data.values(r);
        time.see(v);
        if (data.dropped(r))
            continue;
        const int k = int(m_rows.size());
        m_rows.push_back(r);
        if ((k & ((1 << kShift) - 1)) == 0) {
            std::memcpy(lo, v + 1, sizeof lo);
            std::memcpy(hi, v + 1, sizeof hi);
        } else {
            widen(v + 1, lo, hi);
        }
        if (((k + 1) & ((1 << kShift) - 1)) == 0) {
            first.lo.insert(first.lo.end(), lo, lo + kChannels);
            first.hi.insert(first.hi.end(), hi, hi + kChannels);
        }
    }
    m_time = {time.minTime, time.maxTime};
    m_levels.push_back(std::move(first));
    // Only whole blocks are kept: a run of samples uses a block only when it holds all of it.
    for (;;) {
        const Level &below = m_levels.back();
        const std::size_t blocks = below.lo.size() / kChannels >> kShift;
        if (blocks == 0)
            break;
        Level up;
        up.shift = below.shift + kShift;
        up.lo.resize(blocks * kChannels);
        up.hi.resize(blocks * kChannels);
        for (std::size_t b = 0; b < blocks; ++b) {
            const double *blo = below.lo.data() + (b << kShift) * kChannels;
            const double *bhi = below.hi.data() + (b << kShift) * kChannels;
            std::memcpy(lo, blo, sizeof lo);
            std::memcpy(hi, bhi, sizeof hi);
            for (int i = 1; i < (1 << kShift); ++i) {
                for (int j = 0; j < kChannels; ++j) {
                    const double a = blo[i * kChannels + j], c = bhi[i * kChannels + j];
                    lo[j] = a < lo[j] ? a : lo[j];
                    hi[j] = c > hi[j] ? c : hi[j];
                }
            }
            std::memcpy(up.lo.data() + b * kChannels, lo, sizeof lo);
            std::memcpy(up.hi.data() + b * kChannels, hi, sizeof hi);
        }
        m_levels.push_back(std::move(up));
    }
}

void SampleIndex::extremes(int from, int to, double *lo, double *hi) const
{
    const double *v = m_data->values(row(from)) + 1;
    std::memcpy(lo, v, sizeof(double) * kChannels);
    std::memcpy(hi, v, sizeof(double) * kChannels);
    int k = from + 1;
    while (k < to) {
        const Level *use = nullptr;
        for (auto level = m_levels.rbegin(); level != m_levels.rend(); ++level) {
            const int size = 1 << level->shift;
            if ((k & (size - 1)) == 0 && to - k >= size &&
                std::size_t(k >> level->shift) < level->lo.size() / kChannels) {
                use = &*level;
                break;
            }
        }
        if (!use) {
            widen(m_data->values(row(k)) + 1, lo, hi);
            ++k;
            continue;
        }
        const std::size_t at = std::size_t(k >> use->shift) * kChannels;
        for (int j = 0; j < kChannels; ++j) {
            const double a = use->lo[at + std::size_t(j)], b = use->hi[at + std::size_t(j)];
            lo[j] = a < lo[j] ? a : lo[j];
            hi[j] = b > hi[j] ? b : hi[j];
        }
        k += 1 << use->shift;
    }
}

void drawChannels(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
                  const std::vector<double> &channelMax, const QList<int> &channels, bool points, int lineWidth)
{
    const ChannelPlan plan = planChannels(data, channelMin, channelMax, channels, image.height());
    if (plan.drawn.isEmpty())
        return;
    const SampleIndex index(data);
    drawChannelsPass(image, data, index, wholeView(index.pointCount()), plan, points, lineWidth);
}

void drawChannels(QImage &image, const FlightData &data, const SampleIndex &index, View view,
                  const std::vector<double> &channelMin, const std::vector<double> &channelMax,
                  const QList<int> &channels, bool points, int lineWidth)
{
    const ChannelPlan plan = planChannels(data, channelMin, channelMax, channels, image.height());
    drawChannelsPass(image, data, index, view, plan, points, lineWidth);
}

RedrawFacts drawPlot(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
                     const std::vector<double> &channelMax, const QList<int> &channels, const PlotStyle &style)
{
    const SampleIndex index(data);
    return drawPlot(image, data, index, wholeView(index.pointCount()), channelMin, channelMax, channels, style);
}

RedrawFacts drawPlot(QImage &image, const FlightData &data, const SampleIndex &index, View view,
                     const std::vector<double> &channelMin, const std::vector<double> &channelMax,
                     const QList<int> &channels, const PlotStyle &style)
{
    fillRect(image, 0, 0, image.width(), image.height(), style.background);
    drawAxes(image, style.fineGrid, style.blackSelected);
    const ChannelPlan plan = planChannels(data, channelMin, channelMax, channels, image.height());
    drawChannelsPass(image, data, index, view, plan, style.points, style.lineWidth);
    return {index.pointCount(), index.timeSpan()};
}

namespace {

// Rectangles of one colour, painted as one filled path.
class RectBatch {
public:
    RectBatch() { m_path.setFillRule(Qt::WindingFill); }  // crossing rectangles leave no holes
    void add(qreal x, qreal y, qreal w, qreal h) { m_path.addRect(QRectF(x, y, w, h)); }
    void paint(QPainter &painter, int rgb)
    {
        if (m_path.isEmpty())
            return;
        painter.fillPath(m_path, QColor::fromRgb(opaque(rgb)));
        m_path = QPainterPath();
        m_path.setFillRule(Qt::WindingFill);
    }

private:
    QPainterPath m_path;
};

// The axes as the rectangles of their pixels.
void paintAxes(QPainter &painter, int w, int h, bool fineGrid, bool blackSelected)
{
    RectBatch batch;
    if (fineGrid) {
        for (int i = 1; i <= h / 10; ++i)
            batch.add(0, 10 * i, w + 1, 1);
        for (int i = 1; i <= w / 10; ++i)
            batch.add(10 * i, 0, 1, h + 1);
        batch.paint(painter, blackSelected ? packRgb(20, 20, 20) : packRgb(200, 200, 200));
    }
    batch.add(0, h, w + 1, 1);
    batch.add(0, 0, 1, h + 1);
    batch.add(w, 0, 1, h + 1);
    batch.paint(painter, packRgb(150, 150, 150));
    for (int q = 1; q <= 3; ++q) {
        batch.add(0, h / 4 * q, w + 1, 1);
        batch.add(w / 4 * q, 0, 1, h + 1);
    }
    batch.paint(painter, blackSelected ? packRgb(40, 40, 40) : packRgb(150, 150, 150));
}

}  // namespace

void paintPlot(QPainter &painter, QSize size, bool vector, const FlightData &data, const SampleIndex &index,
               View view, const std::vector<double> &channelMin, const std::vector<double> &channelMax,
               const QList<int> &channels, const PlotStyle &style)
{
    const int w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return;
    if (!vector) {
        QImage image = newCanvas(w, h);
        drawPlot(image, data, index, view, channelMin, channelMax, channels, style);
        painter.drawImage(QPoint(0, 0), image);
        return;
    }
    painter.save();
    painter.setClipRect(QRect(0, 0, w, h));
    painter.fillRect(QRect(0, 0, w, h), QColor::fromRgb(opaque(style.background)));
    paintAxes(painter, w, h, style.fineGrid, style.blackSelected);
    const ChannelPlan plan = planChannels(data, channelMin, channelMax, channels, h);
    view = usableView(index, view);
    if (!plan.drawn.isEmpty() && view.count > 0) {
        if (style.points) {
            // The marks as the raster draws them, by channel: each pixel holds the number of
            // the last channel that marked it; runs of one channel in a column are one rectangle.
            std::vector<QRgb> ids(std::size_t(w) * std::size_t(h), 0);
            std::vector<QRgb> marks;
            for (int i = 0; i < plan.drawn.size(); ++i)
                marks.push_back(QRgb(i + 1));
            ColumnRaster raster(ids.data(), h, w, h);
            drawPoints(raster, data, index, view, plan.scales, plan.drawn, marks);
            std::vector<RectBatch> batches(std::size_t(plan.drawn.size()));
            for (int x = 0; x < w; ++x) {
                const QRgb *col = ids.data() + std::size_t(x) * std::size_t(h);
                for (int y = 0; y < h;) {
                    const QRgb id = col[y];
                    int end = y + 1;
                    while (end < h && col[end] == id)
                        ++end;
                    if (id)
                        batches[id - 1].add(x, y, 1, end - y);
                    y = end;
                }
            }
            for (int i = 0; i < plan.drawn.size(); ++i)
                batches[std::size_t(i)].paint(painter, channelColor(plan.drawn[i]));
        } else {
            // One path per channel through every column's first sample, span and last sample,
            // stroked with the pen's width about the centres of its squares.
            const int pen = std::max(style.lineWidth, 1);
            const double centre = pen / 2.0;
            const std::vector<Column> columns = viewColumns(data, index, view, w, pen);
            for (int i = 0; i < plan.drawn.size(); ++i) {
                QPolygonF line;
                auto to = [&](int x, int y) {
                    const QPointF p(x + centre, y + centre);
                    if (line.isEmpty() || line.back() != p)
                        line.append(p);
                };
                walkCurve(
                    columns, plan.scales[std::size_t(i)], plan.drawn[i],
                    [&](int x, int yTop, int yBottom, int yFirst, int yLast) {
                        to(x, yFirst);
                        to(x, yTop);
                        to(x, yBottom);
                        to(x, yLast);
                    },
                    [](int, int, int, int) {});
                QPen stroke(QColor::fromRgb(opaque(channelColor(plan.drawn[i]))), pen, Qt::SolidLine, Qt::SquareCap,
                            Qt::RoundJoin);
                painter.setPen(stroke);
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(line);
            }
        }
    }
    painter.restore();
}

namespace {

// The label's channels: the first whose name holds "zulu", the first other time channel
// (seconds since some start), and the first "local" time channel (hours, like zulu).
struct TimeChannels {
    int zulu = 0, elapsed = 0, local = 0;
};

TimeChannels timeChannels(const FlightData &data)
{
    TimeChannels t;
    for (int c = 0; c < std::min(data.channelCount(), FlightData::kMaxChannels); ++c) {
        const QByteArray clean = cleanChannelName(data.channelNames[c]);
        if (clean.contains("zulu")) {
            t.zulu = t.zulu ? t.zulu : c + 1;
        } else if (clean.contains("local")) {
            t.local = t.local ? t.local : c + 1;
        } else if (clean.contains("time")) {
            t.elapsed = t.elapsed ? t.elapsed : c + 1;
        }
    }
    return t;
}

QByteArray twoDigits(qint64 v)
{
    return QByteArray::number(v).rightJustified(2, '0');
}

// "hh:mm:ss" of decimal hours; empty outside 0 .. 24 h.
QByteArray timeOfDay(double hours)
{
    if (!(hours >= 0 && hours < 24))
        return {};
    const qint64 s = std::min<qint64>(qint64(std::floor(hours * 3600 + 1e-6)), 86399);
    return twoDigits(s / 3600) + ':' + twoDigits(s / 60 % 60) + ':' + twoDigits(s % 60);
}

// "m:ss" of seconds, whole seconds toward the past; minutes as many as it takes.
QByteArray minutesSeconds(double seconds)
{
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
        return {};
    const double whole = std::floor(seconds + 1e-9);
    const qint64 s = qint64(std::fabs(whole));
    return (whole < 0 ? "-" : "") + QByteArray::number(s / 60) + ':' + twoDigits(s % 60);
}

}  // namespace

std::array<QByteArray, 5> xLabels(const FlightData &data, const SampleIndex &index, View view, bool minutes, int width)
{
    std::array<QByteArray, 5> texts;
    view = clampView(view, index.pointCount());
    if (view.count == 0 || width <= 0 || !index.matches(data)) {
        texts.fill("0");
        return texts;
    }
    const TimeChannels t = timeChannels(data);
    const int minuteSlot = timeChannel(data);
    for (int i = 0; i < 5; ++i) {
        // Samples from view.first under column i * width / 4, within the view's samples.
        const int x = i == 4 ? width : i * (width / 4);
        const double u = std::clamp(x * double(view.count) / width, 0.0, double(view.count - 1));
        const int j = int(u);
        const double frac = u - j;
        const int r0 = index.row(view.first + j);
        const int r1 = index.row(view.first + std::min(j + 1, view.count - 1));
        auto at = [&](int slot) {
            const double a = data.value(r0, slot), b = data.value(r1, slot);
            return frac == 0 ? a : a + frac * (b - a);
        };
        QByteArray text;
        if (minutes && minuteSlot > 0 && minuteSlot <= FlightData::kMaxChannels) {
            text = signedFormat(at(minuteSlot) / 60, "#.#");
            if (!text.isEmpty() && (text.back() < '0' || text.back() > '9'))
                text.chop(1);  // "5." reads as 5
        } else if (t.zulu || t.local) {
            const int slot = t.zulu ? t.zulu : t.local;
            // Across midnight the hours fall back: the earlier sample's time, not a mean.
            const double a = data.value(r0, slot), b = data.value(r1, slot);
            text = timeOfDay(std::fabs(b - a) > 12 ? a : at(slot));
        } else if (t.elapsed) {
            text = minutesSeconds(at(t.elapsed));
        }
        if (text.isEmpty())
            text = QByteArray::number(r0 + int(std::floor(frac * (r1 - r0))));
        texts[std::size_t(i)] = text;
    }
    return texts;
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
