#pragma once
// Keeps the upload folder and the upload database in step. An upload's files are written
// first, its row committed second and its table given its name last: the commit is the moment
// it is stored. After a crash a row may lack its file (written again from the database at
// start), and a table put into the folder by other means may lack its row (added at start).
#include "uploaddb.h"
#include "uploadstore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmora::hq {

// Commits the upload whose files `stored` names; false and *error when it is not committed
// (its files are then the caller's to remove: the pilot is told the upload was not stored).
bool recordUpload(UploadDb &db, const UploadRecord &record, const StoredUpload &stored, QString *error);

struct ReconcileReport {
    int added = 0;     // files of the folder that had no row
    int restored = 0;  // rows whose file had gone, written again from the database
    QStringList skipped;  // names of upload files that are not regular files (links, ...), with why
    QStringList orphans;  // sidecars without their table or row, removed
    QStringList problems;
};

// Gives every "*.tab" file of `folder` its row (pilot, signature, arrival and peer from its
// ".meta" sidecar, else pilot and time from the file name) and writes the file of every row
// whose file is missing. Only regular files are read, never what a link points to. A sidecar
// whose table is neither in the folder nor in the database belongs to no stored upload (a
// stop while storing): it is removed.
ReconcileReport reconcile(UploadDb &db, const QString &folder);

}  // namespace velmora::hq
