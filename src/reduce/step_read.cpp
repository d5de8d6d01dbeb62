// Read and downsample, as the main window's first two steps do.
#include "steps.h"

#include "downsample.h"
#include "reader.h"
#include "report.h"
#include "wrapper.h"

namespace reduce {

const QByteArray &Run::wrappedReport()
{
    if (!m_wrappedReport)
        m_wrappedReport = velmora::Wrapper::wrapText(velmora::composeReport(data), velmora::kReportWidth);
    return *m_wrappedReport;
}

std::optional<int> readAndReduce(Run &run)
{
    TerminalReadObserver observer(run.terminal);
    // The ratio is known before the read: only the rows the reduction keeps are parsed. The
    // plot's ranges take every row, dropped or not: the reader widens them as the lines pass.
    const velmora::ReadResult read = !run.options.plot.path.isEmpty()
        ? velmora::readFlightFile(run.options.input, run.data, observer, run.options.ratio, run.plotRanges)
        : velmora::readFlightFile(run.options.input, run.data, observer, run.options.ratio);
    if (read.outcome == velmora::ReadOutcome::HeaderMismatch || read.outcome == velmora::ReadOutcome::Unreadable)
        return kFailed;
    run.terminal.status(observer.last);
    run.terminal.status(read.summary);
    if (read.outcome != velmora::ReadOutcome::Ready)
        return kFailed;

    velmora::downsample(run.data, run.options.ratio);
    run.terminal.status("Ready to Plot/Send/Save");
    return std::nullopt;
}

}  // namespace reduce
