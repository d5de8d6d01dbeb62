// Plot rendering of arbitrary values (NaN, infinities, huge, tiny, zero and inverted ranges)
// onto pictures of any size, with the labels and read-outs computed from the same values.
#include "fuzzcheck.h"
#include "backgroundtask.h"
#include "plotter.h"
#include "render.h"

#include <QGuiApplication>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

using namespace velmora;
using namespace velmora::plot;

namespace {

// One bool chooses between the table of edge values and raw bytes, so NaN, infinities and the
// smallest subnormal turn up often instead of waiting for a matching bit pattern.
double anyDouble(FuzzedDataProvider &in)
{
    static const double specials[] = {0.0, -0.0, 1.0, -1.0, 1e308, -1e308, 5e-324, 1e-300,
                                      std::numeric_limits<double>::quiet_NaN(),
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(), 2147483648.0, 1e16};
    if (in.ConsumeBool())
        return specials[in.ConsumeIntegralInRange<size_t>(0, std::size(specials) - 1)];
    double v = 0;
    // ConsumeBytes hands back fewer than eight bytes once the input runs out. Starting from 0
    // keeps the uncopied bytes of v defined, and the empty case skips memcpy.
    const auto raw = in.ConsumeBytes<uint8_t>(sizeof v);
    if (!raw.empty())
        std::memcpy(&v, raw.data(), raw.size());
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Has to come before the application object, which picks its platform plugin while it is
    // constructed; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Lives as long as the process: the font caches it owns are not torn down at exit.
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    (void)app;
    BackgroundTask::setEnabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const char *const names[] = {"Time", "VVI,_fpm", "G,load", "Ailn,", "RUDD,", "ELEV,", "alt", "T_i_m_e"};
    const int width = in.ConsumeIntegralInRange<int>(1, 120);
    const int height = in.ConsumeIntegralInRange<int>(1, 120);
    FlightData flight;
    flight.channelNames.clear();
    const int n = in.ConsumeIntegralInRange<int>(0, FlightData::kMaxChannels);
    for (int c = 0; c < n; ++c)
        flight.channelNames.append(names[in.ConsumeIntegralInRange<int>(0, 7)]);
    flight.channelNames.append(QByteArray());
    const int rows = in.ConsumeIntegralInRange<int>(0, 40);
    for (int r = 1; r <= rows; ++r) {
        flight.appendRow("1");
        for (int c = 1; c <= n; ++c)
            flight.values(r)[c] = anyDouble(in);
        flight.setDropped(r, in.ConsumeIntegralInRange<int>(0, 3) == 0);
    }

    std::vector<double> rangeMin, rangeMax;
    const bool given = in.ConsumeBool();
    if (given) {
        // Ranges as they may stand after an earlier file: any values, any length.
        const int slotCount = in.ConsumeIntegralInRange<int>(0, n + 2);
        for (int s = 0; s < slotCount; ++s) {
            rangeMin.push_back(anyDouble(in));
            rangeMax.push_back(anyDouble(in));
        }
    }
    widenRanges(flight, rangeMin, rangeMax);
    FUZZ_CHECK(int(rangeMin.size()) >= n + 1 && rangeMin.size() == rangeMax.size());

    QList<int> channels;
    const int picked = in.ConsumeIntegralInRange<int>(0, 24);
    for (int i = 0; i < picked; ++i)
        channels.append(in.ConsumeIntegralInRange<int>(-1, n + 2));

    PlotStyle style;
    style.background = in.ConsumeIntegral<int>();
    style.blackSelected = in.ConsumeBool();
    style.fineGrid = in.ConsumeBool();
    style.points = in.ConsumeBool();
    style.lineWidth = in.ConsumeIntegralInRange<int>(-2, 12);

    QImage image = newCanvas(width, height);
    FUZZ_CHECK(image.width() == width && image.height() == height);
    drawPlot(image, flight, rangeMin, rangeMax, channels, style);
    for (int c = 1; c <= n; ++c) {
        const Scale s = Scale::forChannel(channelKind(flight.channelNames[c - 1]), rangeMin[c], rangeMax[c], height);
        for (int r = 1; r <= rows; ++r)
            (void)s.y(flight.value(r, c));
        (void)yLabels(c, in.ConsumeBool(), n, rangeMin, rangeMax);
        (void)hasRange(c, n, rangeMin, rangeMax);
    }
    // Any view the window may ask for, clamped as the window clamps it.
    const SampleIndex index(flight);
    const View view = clampView({in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()}, index.pointCount());
    drawPlot(image, flight, index, view, rangeMin, rangeMax, channels, style);
    (void)xLabels(flight, index, view, in.ConsumeBool(), width);
    const int cx = in.ConsumeIntegral<int>();
    const int cy = in.ConsumeIntegral<int>();
    drawVerticalCursor(image, cx);
    drawHorizontalCursor(image, cy);
    const int c = n > 0 ? in.ConsumeIntegralInRange<int>(1, n) : 0;
    if (c > 0)
        drawReadout(image, cx, cy,
                    readout(cy, channelKind(flight.channelNames[c - 1]), rangeMin[c], rangeMax[c], height));
    // Lines between any two points as far off as pixelRow() lets a sample go.
    constexpr int kFar = 1 << 24;
    drawLine(image, in.ConsumeIntegralInRange<int>(-kFar, kFar), in.ConsumeIntegralInRange<int>(-kFar, kFar),
             in.ConsumeIntegralInRange<int>(-kFar, kFar), in.ConsumeIntegralInRange<int>(-kFar, kFar),
             in.ConsumeIntegral<int>(), in.ConsumeIntegralInRange<int>(-2, 12));
    fillRect(image, in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
             in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
    setPixel(image, in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
    FUZZ_CHECK(image.width() == width && image.height() == height);
    return 0;
}
