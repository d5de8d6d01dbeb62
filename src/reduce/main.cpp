// velmora-reduce: the main window's read, downsample and save steps, from the command line,
// and the steps after them (plot, report, e-mail, upload). It prints to stdout each status text
// that ends a step, to stderr every message box text.
#include "backgroundtask.h"
#include "steps.h"

#include <QCoreApplication>

#include <new>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-reduce"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // No windows to repaint and no sockets yet: the loops need not run the event loop.
    velmora::BackgroundTask::setEnabled(false);

    reduce::Run run;
    if (const auto exit = reduce::parseOptions(QCoreApplication::arguments(), run.options))
        return *exit;
    run.terminal.quiet = run.options.quiet;

    if (!reduce::checkOutputs(run))
        return reduce::kFailed;
    // The read turns an allocation failure into its own message; a later step's is this one.
    try {
        if (const auto exit = reduce::readAndReduce(run))
            return *exit;
        // A failed step prints its message; the later steps still run.
        int status = reduce::kOk;
        for (const auto step : reduce::kSteps) {
            if (!step(run))
                status = reduce::kFailed;
        }
        return status;
    } catch (const std::bad_alloc &) {
        run.terminal.message("Sorry, not enough memory");
        return reduce::kFailed;
    }
}
