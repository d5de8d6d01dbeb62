// --score, --score-json: the kept rows scored against --task's racing task, or as free
// distance under the XContest rules.
#include "steps.h"

#include "igcwriter.h"
#include "savetarget.h"
#include "scoring.h"
#include "textutil.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace reduce {

bool scoreStep(Run &run)
{
    const ScoreOptions &options = run.options.score;
    if (!options.wanted())
        return true;
    // The fixes' date, as the IGC file takes it.
    QDate date;
    int startSecond = 0;
    velmora::igcTimesFromFile(run.data, QFileInfo(run.options.input).lastModified().toUTC(), date, startSecond);
    if (!run.options.igc.date.isEmpty())
        date = velmora::parseIgcDate(run.options.igc.date.toLatin1());
    const velmora::ScoreResult result
        = velmora::scoreFlight(run.data, date, options.taskPath.isEmpty() ? nullptr : &options.task);
    if (options.text)
        Terminal::write(stdout, velmora::scoreText(result));
    if (options.jsonPath.isEmpty())
        return true;
    const QByteArray failure = "The score could not be written to " + velmora::toCp1252(QDir::toNativeSeparators(options.jsonPath));
    if (const QByteArray refused = velmora::refusedSaveTarget(options.jsonPath, run.options.input); !refused.isEmpty()) {
        run.terminal.message(failure + " (" + refused + ")");
        return false;
    }
    QSaveFile file(options.jsonPath);
    const QByteArray json = velmora::scoreJson(result) + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        run.terminal.message(failure + " (" + velmora::toCp1252(file.errorString()) + ")");
        file.cancelWriting();
        return false;
    }
    run.terminal.status("Score written: " + velmora::statusName(result.status) + ".");
    return true;
}

}  // namespace reduce
