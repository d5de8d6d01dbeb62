// --igc: the kept rows as an IGC flight file, as "Save as IGC..." writes it.
#include "steps.h"

#include "extrasettings.h"
#include "igcwriter.h"
#include "textutil.h"

#include <QFileInfo>

namespace reduce {

bool igcStep(Run &run)
{
    const IgcOptions &igc = run.options.igc;
    if (igc.path.isEmpty())
        return true;
    velmora::IgcOptions options;
    velmora::igcTimesFromFile(run.data, QFileInfo(run.options.input).lastModified().toUTC(), options.date,
                              options.startSecond);
    if (!igc.date.isEmpty())
        options.date = velmora::parseIgcDate(igc.date.toLatin1());
    options.pilot = velmora::toCp1252(run.options.upload.pilotId);
    // Glider type and ID are the user's settings, kept beside the preference file.
    velmora::ExtraSettings settings;
    velmora::loadExtraSettings(velmora::extraSettingsPath(run.options.mail.prefsPath), settings);
    options.gliderType = settings.value("igc.glider-type");
    options.gliderId = settings.value("igc.glider-id");

    const velmora::IgcResult result = velmora::saveIgcFile(igc.path, run.data, options);
    if (!result.ok) {
        run.terminal.message(result.message);
        return false;
    }
    if (const QByteArray warning = result.warning(); !warning.isEmpty())
        run.terminal.message(warning);
    run.terminal.status("IGC file saved: " + QByteArray::number(result.fixes) + " fixes.");
    return true;
}

}  // namespace reduce
