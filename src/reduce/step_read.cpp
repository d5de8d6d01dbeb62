// Read and downsample, as the main window's first two steps do.
#include "steps.h"

#include "channelchoice.h"
#include "downsample.h"
#include "reader.h"
#include "report.h"
#include "textutil.h"
#include "wrapper.h"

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

std::optional<int> readAndReduce(Run &run)
{
    KeepObserver observer(run.terminal, run.options.keep);
    // Nothing here asks for a row's raw line again: where each lies is not kept.
    run.data.setKeepRawLines(false);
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

    velmora::downsample(run.data, run.options.ratio);
    run.terminal.status("Ready to Plot/Send/Save");
    return std::nullopt;
}

}  // namespace reduce
