#pragma once
// Keeps the upload folder and the upload database in step. An upload's file is written
// first and its row committed second, so after a crash a file may lack its row, never the
// other way round; reconcile() at start adds what is missing.
#include "uploaddb.h"
#include "uploadstore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmora::hq {

// Commits the upload whose files `stored` names. When the commit fails the files are removed
// again (the pilot is told the upload was not stored, so neither may remain) and *error says
// why.
bool recordUpload(UploadDb &db, const UploadRecord &record, const StoredUpload &stored, QString *error);

struct ReconcileReport {
    int added = 0;     // files of the folder that had no row
    int restored = 0;  // rows whose file had gone, written again from the database
    QStringList problems;
};

// Gives every "*.tab" file of `folder` its row (pilot, signature, arrival and peer from its
// ".meta" sidecar, else pilot and time from the file name) and writes the file of every row
// whose file is missing.
ReconcileReport reconcile(UploadDb &db, const QString &folder);

}  // namespace velmora::hq
