#pragma once
// The day's results at headquarters: each stored upload scored against the day's task (or by
// free distance without one), the results kept in the upload database beside the uploads, and
// the ranking of each pilot's upload that counts, per class when the roster gives classes.
#include "scoring.h"
#include "uploaddb.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velmora::hq {

// What the roster knows of a pilot ID. Without a roster every pilot is their ID, in one class,
// without handicap.
struct PilotInfo {
    QString name;
    QString className;
    double handicap = 100;  // the glider's index; 100 is none
    QString competitionId;  // the roster's, shown beside the name
};
using PilotLookup = std::function<std::optional<PilotInfo>(const QByteArray &pilotId)>;

// The day's task: the CUP text it was read from and what was read. No task: free distance.
struct ContestTask {
    QByteArray cup;
    QString source;  // the file it came from, as the office named it
    Task task;
    QByteArray key;  // what results are scored against: a digest of the CUP text
};
// The key of free-distance results.
inline constexpr const char *kFreeDistanceKey = "free";
QByteArray taskKey(const QByteArray &cup);

// Scores one stored upload: its table and the rows' times it came with (if any); `arrivedUtc`
// gives the date of a flight with UTC times, as it does the IGC file's. `task` null: free
// distance. Handicap 100: the roster's index is applied in the ranking, not here.
ScoreResult scoreUpload(const QByteArray &content, const QByteArray &times, const QDateTime &arrivedUtc, const Task *task);

// One upload's result as stored.
struct StoredResult {
    qint64 upload = 0;
    QByteArray pilotId;
    QDateTime arrived;
    ScoreResult score;  // everything but the route and legs, which are in `json`
    QByteArray json;    // scoreJson() of the full result
};

// Results of uploads scored under another key (or not at all), oldest first, at most `limit`.
QList<qint64> unscoredUploads(const UploadDb &db, const QByteArray &key, int limit, QString *error = nullptr);
// Replaces the results of these uploads in one transaction.
bool saveResults(UploadDb &db, const QByteArray &key, const QList<QPair<qint64, ScoreResult>> &results, QString *error);
std::optional<StoredResult> resultOf(const UploadDb &db, qint64 upload, const QByteArray &key);
// The result of each pilot's upload that counts (the one the office chose, else the latest
// valid one) under `key`; *pending: uploads still to be scored.
QList<StoredResult> dayResults(const UploadDb &db, const QByteArray &key, int *pending = nullptr, QString *error = nullptr);

// The task the office set last, kept across restarts; nullopt when none is saved (free distance).
bool saveTask(UploadDb &db, const ContestTask *task, QString *error);
std::optional<QPair<QByteArray, QString>> savedTask(const UploadDb &db);

struct RankedResult {
    StoredResult result;
    PilotInfo pilot;
    int rank = 0;       // 1 for the best; equal points share a rank
    double points = 0;  // the day points within the class
};
struct ClassResults {
    QString className;  // empty: the one class of a day without a roster's classes
    QList<RankedResult> rows;
};
// Ranks each class by day points (handicapped by the roster's index), best first; results
// that score nothing (no valid start, no position data) last. Classes in name order.
QList<ClassResults> rankResults(const QList<StoredResult> &results, const PilotLookup &lookup);

// The ranking as CSV (RFC 4180, UTF-8, CRLF): class, rank, pilot ID, name, status, speed,
// distance, handicap, points.
QByteArray resultsCsv(const QList<ClassResults> &classes, bool task);

}  // namespace velmora::hq
