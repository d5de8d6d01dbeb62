// The desktop program's steps on a generated flight of 1,000,000 rows (about 363 MB, written into
// the build folder on the first run), driven through the window classes on the offscreen
// platform, each beside the batch tool's core doing the same work:
//   read:        "Locate source file" until "Ready to compress", against the batch read
//   downsample:  "Downsample Data" at every ratio
//   first draw:  "Draw" with 20 channels ticked over the kept rows of 1:2, against the core
//                redraw, and the batch tool's --plot step (its read for the plot and the picture)
#include "backgroundtask.h"
#include "downsample.h"
#include "generatedflight.h"
#include "mainwindow.h"
#include "plotwindow.h"
#include "reader.h"
#include "render.h"
#include "scripteddialogs.h"
#include "session.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace velmora;

namespace {

const QString &bigFile()
{
    static const QString path = generatedFlight("flight-1m.txt", "--rows 1000000");
    return path;
}

struct Quiet final : ReadObserver {
    void status(const QByteArray &) override {}
    void message(const QByteArray &) override {}
};

template <typename W>
W *child(QWidget *window, const char *name)
{
    return window->findChild<W *>(QLatin1String(name));
}

// A main window that has read the file, as the user has it after "Locate source file".
struct ReadWindow {
    ScriptedDialogs dialogs;
    Session session;
    std::unique_ptr<velmora::main> window;

    ReadWindow()
    {
        session.prefsPath = QStringLiteral(VELMORA_BENCH_DIR "/Brisvane Prefs");
        window = std::make_unique<velmora::main>(session);
        window->show();
        QCoreApplication::processEvents();
    }
    bool read()
    {
        dialogs.openAnswers = {bigFile()};
        child<QPushButton>(window.get(), "PushButton6")->click();
        return child<QLabel>(window.get(), "taskText")->text().startsWith(QLatin1String("Ready to compress"));
    }
};

// The batch tool's read: the ratio is known, only the kept rows are parsed.
void BM_BatchRead(benchmark::State &state)
{
    BackgroundTask::setEnabled(false);
    for (auto _ : state) {
        FlightData data;
        Quiet quiet;
        readFlightFile(bigFile(), data, quiet, int(state.range(0)));
        downsample(data, int(state.range(0)));
        benchmark::DoNotOptimize(data.rowCount());
    }
    BackgroundTask::setEnabled(true);
}
BENCHMARK(BM_BatchRead)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

// Click on "Locate source file" to "Ready to compress", painted.
void BM_DesktopRead(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto run = std::make_unique<ReadWindow>();
        state.ResumeTiming();
        if (!run->read())
            state.SkipWithError("the read did not end ready");
        QCoreApplication::processEvents();
        state.PauseTiming();
        run.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DesktopRead)->Unit(benchmark::kMillisecond)->UseRealTime();

ReadWindow &readWindow()
{
    static ReadWindow *run = [] {
        auto *r = new ReadWindow;
        if (!r->read())
            std::abort();
        return r;
    }();
    return *run;
}

// "Downsample Data" at ratio range(0), painted.
void BM_DesktopDownsample(benchmark::State &state)
{
    ReadWindow &run = readWindow();
    const int ratio = int(state.range(0));
    const int index = ratio == 2 ? 0 : ratio == 10 ? 1 : ratio == 25 ? 2 : 3;
    for (auto _ : state) {
        state.PauseTiming();
        run.window->RadioButton1_Action(index);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        run.window->PushButton3_Action();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DesktopDownsample)->Arg(2)->Arg(10)->Arg(25)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ticks the 20 channel boxes without a redraw for each.
void tickAllChannels(plotter2 &plot)
{
    for (int i = 0; i < 20; ++i) {
        auto *box = plot.findChild<QCheckBox *>(QStringLiteral("y1cb(%1)").arg(i));
        QSignalBlocker quiet(box);
        box->setChecked(true);
    }
    QCoreApplication::processEvents();
}

// A plot window over the 1:2 reduction with all 20 channels ticked.
plotter2 &plotWindow()
{
    static plotter2 *w = [] {
        ReadWindow &run = readWindow();
        run.window->RadioButton1_Action(0);
        run.window->PushButton3_Action();
        run.window->PushButton4_Action();
        auto *plot = qobject_cast<plotter2 *>(run.session.plotWindow.data());
        tickAllChannels(*plot);
        return plot;
    }();
    return *w;
}

// "Draw" with 20 channels over 500,000 kept rows, until the canvas has been painted.
void BM_DesktopFirstDraw(benchmark::State &state)
{
    plotter2 &plot = plotWindow();
    auto *draw = plot.findChild<QPushButton *>(QStringLiteral("PushButton1"));
    for (auto _ : state) {
        draw->click();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_DesktopFirstDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same in a plot window just opened, as after "Plot Data": its first Draw.
void BM_DesktopFirstDrawNewWindow(benchmark::State &state)
{
    plotWindow();
    ReadWindow &run = readWindow();
    for (auto _ : state) {
        state.PauseTiming();
        run.window->PushButton4_Action();
        auto *plot = qobject_cast<plotter2 *>(run.session.plotWindow.data());
        tickAllChannels(*plot);
        auto *draw = plot->findChild<QPushButton *>(QStringLiteral("PushButton1"));
        state.ResumeTiming();
        draw->click();
        QCoreApplication::processEvents();
        state.PauseTiming();
        delete plot;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DesktopFirstDrawNewWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// The core redraw alone, over the same store.
void BM_CoreRedraw(benchmark::State &state)
{
    plotWindow();
    const Globals &g = readWindow().session.globals;
    QList<int> all;
    for (int n = 1; n <= 20; ++n)
        all.append(n);
    QImage image = plot::newCanvas();
    for (auto _ : state) {
        plot::drawPlot(image, g.flight, g.channelMin, g.channelMax, all, plot::PlotStyle());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_CoreRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

// A batch run at ratio range(0) with --plot as velmora-reduce does it: the read for the ratio
// that also widens the plot's ranges, then the picture. Less BM_BatchRead of the same ratio,
// this is what --plot costs.
void BM_BatchReadAndPlot(benchmark::State &state)
{
    BackgroundTask::setEnabled(false);
    QList<int> all;
    for (int n = 1; n <= 20; ++n)
        all.append(n);
    const int ratio = int(state.range(0));
    for (auto _ : state) {
        FlightData data;
        Quiet quiet;
        ValueRanges ranges;
        readFlightFile(bigFile(), data, quiet, ratio, ranges);
        downsample(data, ratio);
        const QImage image = plot::renderFlight(data, ranges.min, ranges.max, all, plot::PlotStyle());
        benchmark::DoNotOptimize(image.constBits());
    }
    BackgroundTask::setEnabled(true);
}
BENCHMARK(BM_BatchReadAndPlot)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0);  // the windows refer to sessions held in statics
}
