// Before the read: every file the run would write is one that may be replaced.
#include "steps.h"

#include "savetarget.h"
#include "textutil.h"

#include <QDir>

namespace reduce {

bool checkOutputs(Run &run)
{
    const Options &o = run.options;
    const struct {
        const QString &path;
        const char *failure;  // the message that step gives for a file it cannot write
    } outputs[] = {
        {o.plot.path, "sorry, failed to write the plot: "},
        {o.outputPath, "sorry, failed to create the file: "},
        {o.mail.reportPath, "The report could not be written to "},
        {o.igc.path, "sorry, failed to create the file: "},
    };
    bool fine = true;
    for (const auto &out : outputs) {
        if (out.path.isEmpty())
            continue;
        const QByteArray refused = velmora::refusedSaveTarget(out.path, o.input);
        if (!refused.isEmpty()) {
            run.terminal.message(out.failure + velmora::toCp1252(QDir::toNativeSeparators(out.path)) + " (" + refused
                                 + ")");
            fine = false;
        }
    }
    return fine;
}

}  // namespace reduce
