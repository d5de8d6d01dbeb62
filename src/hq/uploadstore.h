#pragma once
// Stores each complete upload as its own TAB-separated file, named by pilot ID and time.
#include "hqsession.h"

#include <QDateTime>
#include <QString>

namespace velmora::hq {

// The pilot ID as a file name part: letters, digits and "-" kept, anything else "_"; an
// empty ID gives "pilot". Never a path or a hidden name.
QString fileNamePart(const QByteArray &pilotId);

// Writes the upload to `folder` as "<pilot>_<yyyyMMdd-HHmmss>.tab" ("-2", "-3", ... before the
// extension when that name is taken), atomically: the file appears complete or not at all, and
// an existing file is never replaced. Returns the path, or an empty string and *error.
QString storeUpload(const QString &folder, const CompletedUpload &upload, const QDateTime &when, QString *error);

}  // namespace velmora::hq
