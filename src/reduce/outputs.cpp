// Before the read: every file the run would write is one that may be replaced.
#include "steps.h"

#include "savetarget.h"
#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <iterator>

#include <sys/stat.h>

namespace reduce {

namespace {

// Whether two output paths name one file: the same path, or (through a link) the same inode.
bool sameFile(const QString &a, const QString &b)
{
    if (QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath())
        return true;
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

bool checkOutputs(Run &run)
{
    const Options &o = run.options;
    const struct {
        const QString &path;
        const char *option;
        const char *failure;  // the message that step gives for a file it cannot write
    } outputs[] = {
        {o.plot.path, "--plot", "sorry, failed to write the plot: "},
        {o.outputPath, "-o", "sorry, failed to create the file: "},
        {o.mail.reportPath, "--report", "The report could not be written to "},
        {o.igc.path, "--igc", "sorry, failed to create the file: "},
        {o.score.jsonPath, "--score-json", "The score could not be written to "},
    };
    bool fine = true;
    for (std::size_t i = 0; i < std::size(outputs); ++i) {
        const auto &out = outputs[i];
        if (out.path.isEmpty())
            continue;
        QByteArray refused = velmora::refusedSaveTarget(out.path, o.input);
        // A later step would replace what an earlier one wrote.
        for (std::size_t j = 0; j < i && refused.isEmpty(); ++j) {
            if (!outputs[j].path.isEmpty() && sameFile(out.path, outputs[j].path))
                refused = QByteArray(outputs[j].option) + " writes there too";
        }
        if (!refused.isEmpty()) {
            run.terminal.message(out.failure + velmora::toCp1252(QDir::toNativeSeparators(out.path)) + " (" + refused
                                 + ")");
            fine = false;
        }
    }
    return fine;
}

}  // namespace reduce
