#pragma once
// Writes the kept rows as the TAB-separated reduced file (CR line ends).
#include "flightdata.h"

#include <QByteArray>
#include <QString>

namespace velmora {

struct SaveResult {
    bool ok = false;
    QByteArray message;  // the message box text when !ok
};

// The whole file content, as it is written.
QByteArray reducedFileContent(const FlightData &data);
// Replaces `path` atomically: the old file survives any failure. Refuses (writing nothing) a
// target that is not a regular file or that is the flight file itself (data.rawSource()).
SaveResult saveReducedFile(const QString &path, const FlightData &data);

}  // namespace velmora
