// Read and downsample, as the main window's first two steps do.
#include "steps.h"

#include "channelchoice.h"
#include "downsample.h"
#include "follower.h"
#include "plotter.h"
#include "reader.h"
#include "report.h"
#include "textutil.h"
#include "wrapper.h"

#include <QElapsedTimer>
#include <QThread>

namespace reduce {

const QByteArray &Run::wrappedReport()
{
    if (!m_wrappedReport)
        m_wrappedReport = velmora::Wrapper::wrapText(velmora::composeReport(data), velmora::kReportWidth);
    return *m_wrappedReport;
}

namespace {

// The terminal's observer, and --keep resolved against the header's names.
class KeepObserver final : public velmora::ReadObserver {
public:
    KeepObserver(const Terminal &terminal, const QString &keep) : m_terminal(terminal), m_keep(keep) {}
    void status(const QByteArray &text) override { last = text; }
    void message(const QByteArray &text) override { m_terminal.message(text); }
    std::optional<QList<int>> chooseChannels(const QList<QByteArray> &names) override
    {
        QList<int> columns;
        if (m_keep.isEmpty())
            return columns;
        QByteArray error;
        if (!velmora::parseKeepList(velmora::toCp1252(m_keep), names, columns, error)) {
            Terminal::usage(velmora::fromCp1252(error));
            return std::nullopt;
        }
        return columns;
    }
    QByteArray last;

private:
    const Terminal &m_terminal;
    QString m_keep;
};

}  // namespace

void followFile(Run &run)
{
    using velmora::FlightFollower;
    FlightFollower follower(run.data);
    QElapsedTimer sinceRow;
    sinceRow.start();
    const qint64 idleMs = qint64(run.options.followIdleSeconds) * 1000;
    run.terminal.status("Following the file: " + velmora::Str(run.data.rowCount()) + " rows");
    // Only rows count as life: bytes that trickle in without completing a row do not hold it open.
    while (follower.state() == FlightFollower::State::Following && sinceRow.elapsed() < idleMs) {
        const FlightFollower::Step step = follower.poll();
        if (step.firstNewRow > 0) {
            if (step.newRows > 0)
                sinceRow.start();
            // The plot's ranges take every row, as the read widened them.
            velmora::plot::widenRanges(run.data, run.plotRanges.min, run.plotRanges.max, step.firstNewRow);
            run.terminal.status("Following the file: " + velmora::Str(run.data.rowCount()) + " rows");
        }
        if (step.state == FlightFollower::State::Ended) {
            run.terminal.status("The flight has ended: " + velmora::Str(run.data.rowCount()) + " rows");
            return;
        }
        if (step.state != FlightFollower::State::Following) {
            run.terminal.message("Following the flight file has stopped: " + step.reason + ". The "
                                 + velmora::Str(run.data.rowCount()) + " rows read so far are used.");
            return;
        }
        if (step.newRows == 0)
            QThread::msleep(250);
    }
    if (follower.state() == FlightFollower::State::Following)
        run.terminal.status("No new row for " + velmora::Str(run.options.followIdleSeconds) + " seconds: "
                            + velmora::Str(run.data.rowCount()) + " rows");
}

std::optional<int> readAndReduce(Run &run)
{
    KeepObserver observer(run.terminal, run.options.keep);
    // Nothing here asks for a row's raw line again: where each lies is not kept, unless the
    // file is followed (which goes on behind the last row's line).
    run.data.setKeepRawLines(run.options.follow);
    // The ratio is known before the read: only the rows the reduction keeps are parsed. The
    // plot's ranges take every row, dropped or not: the reader widens them as the lines pass.
    const velmora::ReadResult read = !run.options.plot.path.isEmpty()
        ? velmora::readFlightFile(run.options.input, run.data, observer, run.options.ratio, run.plotRanges)
        : velmora::readFlightFile(run.options.input, run.data, observer, run.options.ratio);
    if (read.outcome == velmora::ReadOutcome::Cancelled)
        return kUsage;  // a --keep entry the header lacks, already told
    if (read.outcome == velmora::ReadOutcome::HeaderMismatch || read.outcome == velmora::ReadOutcome::Unreadable)
        return kFailed;
    run.terminal.status(observer.last);
    run.terminal.status(read.summary);
    if (read.outcome != velmora::ReadOutcome::Ready)
        return kFailed;
    if (run.options.follow)
        followFile(run);

    velmora::downsample(run.data, run.options.ratio);
    run.terminal.status("Ready to Plot/Send/Save");
    return std::nullopt;
}

}  // namespace reduce
