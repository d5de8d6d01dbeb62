// Opening the data table on a 1,000,000-row flight: window, model and first paint.
#include "datawindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>

using namespace velmora;

namespace {

// Fills the million rows on the first call only; both benchmarks then share the same object, so a
// change made to it by one would show in the other.
Session &bigSession()
{
    static Session *session = [] {
        auto *s = new Session;
        FlightData &f = s->globals.flight;
        f.channelNames.clear();
        for (int c = 1; c <= 20; ++c)
            f.channelNames.append("_chan," + QByteArray::number(c));
        // Names count from 0 and values from 1: name 0 belongs to v[1], and this empty name
        // follows the 20 real ones.
        f.channelNames.append(QByteArray());
        const int rows = 1000000;
        f.reserveRows(rows, 0);
        for (int r = 1; r <= rows; ++r) {
            double *v = f.values(f.appendRow(QByteArrayView()));
            for (int c = 1; c <= 20; ++c)
                v[c] = r * 0.001 * c;
            // Rows 10, 20, 30 and so on stay, which leaves 100,000 of the 1,000,000 kept.
            f.setDropped(r, r % 10 != 0);
        }
        return s;
    }();
    return *session;
}

void BM_TableFirstPaint(benchmark::State &state)
{
    Session &session = bigSession();
    for (auto _ : state) {
        // Built inside the timed part, so construction counts as well as painting.
        auto *window = new data(session);
        window->show();
        // Rendering the window paints it as the first expose would.
        const QPixmap shot = window->grab();
        benchmark::DoNotOptimize(shot.cacheKey());
        state.PauseTiming();
        delete window;
        // Handles events still queued after the delete while the clock is stopped, so they do not
        // fall into the next iteration.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TableFirstPaint)->Unit(benchmark::kMillisecond);

// Scrolling to the end and painting there.
void BM_TableScrollToEnd(benchmark::State &state)
{
    Session &session = bigSession();
    auto *window = new data(session);
    window->show();
    // Takes the cost of the first paint before the loop starts timing.
    window->grab();
    auto *table = window->findChild<QAbstractItemView *>(QStringLiteral("ListBox1"));
    int row = 0;
    for (auto _ : state) {
        // Alternates between the last row and the first, since a repeated scroll to the same row
        // would have nothing to move.
        row = row == 0 ? 999999 : 0;
        table->scrollTo(table->model()->index(row, 0));
        benchmark::DoNotOptimize(window->grab().cacheKey());
    }
    delete window;
}
BENCHMARK(BM_TableScrollToEnd)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // A platform chosen by the caller is kept; the default must be set before QApplication is
    // constructed, which reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
