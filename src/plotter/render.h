#pragma once
// Drawing of the plot onto a picture: background, fine grid, frame, quarter lines, the channel
// curves and the cursor marks. The window shows the picture; the batch tool saves it.
// Colours are 24-bit R * 65536 + G * 256 + B values; everything is clipped to the picture.
#include "flightdata.h"
#include "plotter.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <array>
#include <vector>

class QPainter;

namespace velmora::plot {

// An empty picture of the canvas size.
QImage newCanvas(int width = kCanvasWidth, int height = kCanvasHeight);

// Pixel primitives. A pen of size p paints a p x p square below and right of each point.
void setPixel(QImage &image, int x, int y, int rgb);
void fillRect(QImage &image, int x, int y, int width, int height, int rgb);
// One square of the pen per step along the longer axis, the shorter coordinate rounded.
void drawLine(QImage &image, int x0, int y0, int x1, int y1, int rgb, int pen = 1);
// Text with its baseline starting at (x, y), in the canvas font.
void drawText(QImage &image, int x, int y, const QByteArray &text, int rgb);

struct PlotStyle {
    int background = 0;          // fill colour
    bool blackSelected = true;   // the background popup shows "Black": darker grid and quarter lines
    bool fineGrid = false;
    bool points = false;         // two pixels per sample instead of lines
    int lineWidth = 1;           // pen size of the lines
};

// The kept rows of a flight in order, with the extremes of every channel over blocks of them
// (32 and 1024 times 32 samples, and so on up), so that any run of kept samples has its smallest
// and largest values after a few dozen steps: a frame of a zoomed or panned view costs its
// pixel columns, not its samples. Built in one pass over every row; it copies no values, so
// the flight must outlive it and keep its rows.
class SampleIndex {
public:
    SampleIndex() = default;
    explicit SampleIndex(const FlightData &data);

    // Whether this may still be read with `data`: the same rows and channels as when built.
    // The window rebuilds it on every full redraw; this guards the frames in between.
    bool matches(const FlightData &data) const
    {
        return m_data == &data && m_rowCount == data.rowCount() && m_channels == data.channelCount();
    }
    int pointCount() const { return int(m_rows.size()); }
    // Row (1-based) of kept sample k.
    int row(int k) const { return m_rows[std::size_t(k)]; }
    // The Time channel's span over every row, dropped or not, as timeSpan() computes it.
    TimeSpan timeSpan() const { return m_time; }
    // The smallest and largest sample of slots 1..20 (at index 0..19) over kept samples from ..
    // to - 1 (from < to), as comparing one sample after another gives them.
    void extremes(int from, int to, double *lo, double *hi) const;

private:
    struct Level {
        int shift = 0;               // blocks of 2^shift samples
        std::vector<double> lo, hi;  // block b, slot n at b * 20 + n - 1
    };
    const FlightData *m_data = nullptr;
    int m_rowCount = 0;
    int m_channels = 0;
    std::vector<int> m_rows;
    std::vector<Level> m_levels;
    TimeSpan m_time;
};

// Texts of the X labels x0..x4 of a view, label i at pixel column i * width / 4: the time of
// that position, interpolated between the kept samples beside it. With `minutes` (the
// "X=Time" box) the Time channel in minutes ("#.#", no stray point); otherwise the UTC time
// of day "hh:mm:ss" of a zulu channel (decimal hours) where one is kept, else "m:ss" of the
// elapsed time channel (seconds), else the row number. "0" for every label without rows.
std::array<QByteArray, 5> xLabels(const FlightData &data, const SampleIndex &index, View view, bool minutes,
                                  int width = kCanvasWidth);

// The fine grid (if chosen), the left, bottom and right frame lines and the quarter lines.
void drawAxes(QImage &image, bool fineGrid, bool blackSelected);

// Draws channels (1-based, in the given order; later ones over earlier ones) from the kept
// rows. Channels without a range are skipped. In line mode each pixel column costs the
// column's first, last, smallest and largest sample only, which paints exactly the pixels of
// drawing every segment; a curve starts at its first sample.
void drawChannels(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
                  const std::vector<double> &channelMax, const QList<int> &channels, bool points, int lineWidth);

// The same for a view, from an index of the flight.
void drawChannels(QImage &image, const FlightData &data, const SampleIndex &index, View view,
                  const std::vector<double> &channelMin, const std::vector<double> &channelMax,
                  const QList<int> &channels, bool points, int lineWidth);

// What a redraw finds out besides the picture.
struct RedrawFacts {
    int pointCount = 0;  // kept rows
    TimeSpan time;       // as timeSpan() computes it
};

// The whole redraw: background, axes, channels. The rows are read once for the curves and
// the time range together.
RedrawFacts drawPlot(QImage &image, const FlightData &data, const std::vector<double> &channelMin,
              const std::vector<double> &channelMax, const QList<int> &channels, const PlotStyle &style);
// The redraw of a view, from an index of the flight (which must match it). The picture is the
// one drawing every segment (or point) of the flight at the view's positions gives, clipped
// to the canvas; the whole flight's view gives drawPlot's picture.
RedrawFacts drawPlot(QImage &image, const FlightData &data, const SampleIndex &index, View view,
                     const std::vector<double> &channelMin, const std::vector<double> &channelMax,
                     const QList<int> &channels, const PlotStyle &style);
// The same drawing onto any painter, `size` pixels: a raster picture for the pixels of a PNG,
// or lines and rectangles (the same columns and marks) for SVG and PDF pages.
void paintPlot(QPainter &painter, QSize size, bool vector, const FlightData &data, const SampleIndex &index,
               View view, const std::vector<double> &channelMin, const std::vector<double> &channelMax,
               const QList<int> &channels, const PlotStyle &style);

// Cursor marks of a click on the canvas.
void drawVerticalCursor(QImage &image, int x);
void drawHorizontalCursor(QImage &image, int y);
void drawReadout(QImage &image, int x, int y, const QByteArray &text);

}  // namespace velmora::plot

namespace velmora::plot {

// The plot as a first plot window shows it after "Draw": ranges from this flight alone, then
// the redraw with the given channels (1-based) and style.
QImage renderFlight(const FlightData &data, const QList<int> &channels, const PlotStyle &style);
// The same from ranges already widened over every row, so that rows the picture does not
// draw need no values (the reader widens them while it reads).
QImage renderFlight(const FlightData &data, const std::vector<double> &channelMin,
                    const std::vector<double> &channelMax, const QList<int> &channels, const PlotStyle &style);

}  // namespace velmora::plot
