#pragma once
// Stores each complete upload as its own TAB-separated file, named by pilot ID and time, with a
// small sidecar file that says who sent it.
#include "hqsession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>

namespace velmora::hq {

// One complete upload and what headquarters knows of its sender.
struct UploadRecord {
    CompletedUpload upload;  // pilot ID, signature, the table and its count of data lines
    QDateTime arrival;       // when "EDATA" came, in UTC
    QHostAddress peerAddress;
    quint16 peerPort = 0;
};

struct StoredUpload {
    QString table;  // "<name>.tab": the header line and data lines as received
    QString meta;   // "<name>.meta": pilot ID, signature, arrival, peer
    QString times;  // "<name>.times": the rows' times, for an upload that came with them; else empty
    bool ok() const { return !table.isEmpty(); }
};

// The pilot ID as a file name part: letters, digits and "-" kept, anything else "_"; an
// empty ID gives "pilot". Never a path or a hidden name.
QString fileNamePart(const QByteArray &pilotId);

// The sidecar's bytes: Windows-1252 "key=value" lines (pilot, signature, received, peer,
// peer-port, data-lines), LF line ends. The pilot ID and signature are as sent; they hold no
// control characters, so a value never spans lines.
QByteArray metaFile(const UploadRecord &record);

// Writes the upload to `folder` as "<pilot>_<yyyyMMdd-HHmmss>.tab" and ".meta", and ".times"
// when it came with times (local time of arrival; "-2", "-3", ... before the extension when any
// of the names is taken by anything, a dangling link included). Each file is written in full
// under a hidden temporary name and renamed into place without replacing anything, the .meta
// first, then the .times, the .tab last: a .tab always has its complete sidecars beside it. Nothing is ever written outside `folder`. Returns
// both paths, or none and *error with the system's reason.
StoredUpload storeUpload(const QString &folder, const UploadRecord &record, QString *error);

}  // namespace velmora::hq
