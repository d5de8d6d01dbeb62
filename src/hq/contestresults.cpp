#include "contestresults.h"

#include "igcwriter.h"
#include "textutil.h"
#include "uploadfigures.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <map>

namespace velmora::hq {
namespace {

QString lastError(const QSqlQuery &q)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

QVariant optionalValue(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> optionalOf(const QVariant &v)
{
    return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
}

ScoreStatus statusFromName(const QByteArray &name)
{
    for (ScoreStatus s : {ScoreStatus::Finished, ScoreStatus::Outlanded, ScoreStatus::NoValidStart,
                          ScoreStatus::NoPositionData, ScoreStatus::Scored})
        if (statusName(s) == name)
            return s;
    return ScoreStatus::NoPositionData;
}

const char *const kResultColumns = "r.upload, u.pilot, u.arrived, r.rules, r.status, r.type, r.closed, r.distance_m,"
                                   " r.points, r.speed_kmh, r.start_s, r.finish_s, r.turnpoints, r.task_distance_m,"
                                   " r.utc, r.json";

StoredResult resultFrom(const QSqlQuery &q)
{
    StoredResult s;
    s.upload = q.value(0).toLongLong();
    s.pilotId = q.value(1).toByteArray();
    s.arrived = QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs);
    s.arrived.setTimeSpec(Qt::UTC);
    ScoreResult &r = s.score;
    r.rules = q.value(3).toString() == QLatin1String("task") ? ScoreRules::Task : ScoreRules::XContest;
    r.status = statusFromName(q.value(4).toByteArray());
    r.type = q.value(5).toByteArray();
    r.closed = q.value(6).toBool();
    r.distanceM = q.value(7).toDouble();
    r.points = q.value(8).toDouble();
    r.speedKmh = optionalOf(q.value(9));
    r.startS = optionalOf(q.value(10));
    r.finishS = optionalOf(q.value(11));
    r.turnpointsReached = q.value(12).toInt();
    r.taskDistanceM = q.value(13).toDouble();
    r.utc = q.value(14).toBool();
    r.date = s.arrived.date();
    s.json = q.value(15).toByteArray();
    return s;
}

bool scoresNothing(const ScoreResult &r)
{
    return r.status == ScoreStatus::NoValidStart || r.status == ScoreStatus::NoPositionData;
}

// RFC 4180: a field with a comma, quote or line end is quoted, its quotes doubled.
QByteArray csvField(const QString &text)
{
    QByteArray utf8 = text.toUtf8();
    if (!utf8.contains(',') && !utf8.contains('"') && !utf8.contains('\n') && !utf8.contains('\r'))
        return utf8;
    utf8.replace("\"", "\"\"");
    return '"' + utf8 + '"';
}

}  // namespace

QByteArray taskKey(const QByteArray &cup)
{
    return "task-" + QCryptographicHash::hash(cup, QCryptographicHash::Sha256).toHex().left(32);
}

ScoreResult scoreUpload(const QByteArray &content, const QByteArray &times, const QDateTime &arrivedUtc, const Task *task)
{
    const FlightData data = toFlightData(content, parseRowTimes(times));
    // The date of a flight with UTC times, as its IGC file takes it: the arrival ends the flight.
    QDate date;
    int startSecond = 0;
    igcTimesFromFile(data, arrivedUtc, date, startSecond);
    const Track track = trackFromFlight(data, date);
    return task ? scoreTask(track, *task) : scoreFree(track);
}

QList<qint64> unscoredUploads(const UploadDb &db, const QByteArray &key, int limit, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT u.id FROM uploads u LEFT JOIN results r ON r.upload = u.id"
                             " WHERE r.upload IS NULL OR r.task_key != ? ORDER BY u.id LIMIT ?"));
    q.addBindValue(key);
    q.addBindValue(limit);
    QList<qint64> ids;
    if (!q.exec()) {
        if (error)
            *error = lastError(q);
        return ids;
    }
    while (q.next())
        ids.append(q.value(0).toLongLong());
    return ids;
}

bool saveResults(UploadDb &db, const QByteArray &key, const QList<QPair<qint64, ScoreResult>> &results, QString *error)
{
    QSqlDatabase d = QSqlDatabase::database(db.connectionName(), false);
    QSqlQuery q(d);
    const auto fail = [&](const QSqlQuery &failed) {
        if (error)
            *error = lastError(failed);
        QSqlQuery(d).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO results (upload, task_key, rules, status, type, closed, distance_m,"
                             " points, speed_kmh, start_s, finish_s, turnpoints, task_distance_m, utc, json)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const auto &[id, r] : results) {
        q.addBindValue(id);
        q.addBindValue(key);
        q.addBindValue(r.rules == ScoreRules::Task ? QStringLiteral("task") : QStringLiteral("xcontest"));
        q.addBindValue(QString::fromLatin1(statusName(r.status)));
        // (an empty text is bound as one, not as NULL)
        q.addBindValue(r.type.isEmpty() ? QStringLiteral("") : QString::fromLatin1(r.type));
        q.addBindValue(r.closed ? 1 : 0);
        q.addBindValue(std::isfinite(r.distanceM) ? std::max(0.0, r.distanceM) : 0.0);
        q.addBindValue(std::isfinite(r.points) ? std::max(0.0, r.points) : 0.0);
        q.addBindValue(optionalValue(r.speedKmh));
        q.addBindValue(optionalValue(r.startS));
        q.addBindValue(optionalValue(r.finishS));
        q.addBindValue(r.turnpointsReached);
        q.addBindValue(std::isfinite(r.taskDistanceM) ? r.taskDistanceM : 0.0);
        q.addBindValue(r.utc ? 1 : 0);
        q.addBindValue(scoreJson(r));
        if (!q.exec())
            return fail(q);
    }
    QSqlQuery commit(d);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return fail(commit);
    return true;
}

std::optional<StoredResult> resultOf(const UploadDb &db, qint64 upload, const QByteArray &key)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
    q.prepare(QStringLiteral("SELECT %1 FROM results r JOIN uploads u ON u.id = r.upload WHERE r.upload = ? AND r.task_key = ?")
                  .arg(QLatin1String(kResultColumns)));
    q.addBindValue(upload);
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return resultFrom(q);
}

QList<StoredResult> dayResults(const UploadDb &db, const QByteArray &key, int *pending, QString *error)
{
    QSqlDatabase d = QSqlDatabase::database(db.connectionName(), false);
    QList<StoredResult> out;
    QSqlQuery q(d);
    q.setForwardOnly(true);
    // Each pilot's upload that counts: the one the office chose, else the latest valid one.
    q.prepare(QStringLiteral("SELECT %1 FROM results r JOIN uploads u ON u.id = r.upload"
                             " WHERE r.task_key = ? AND u.id IN (%2) ORDER BY u.id")
                  .arg(QLatin1String(kResultColumns), countingUploadsSql()));
    q.addBindValue(key);
    if (!q.exec()) {
        if (error)
            *error = lastError(q);
        return out;
    }
    while (q.next())
        out.append(resultFrom(q));
    if (pending) {
        QSqlQuery c(d);
        c.prepare(QStringLiteral("SELECT count(*) FROM uploads u LEFT JOIN results r ON r.upload = u.id"
                                 " WHERE r.upload IS NULL OR r.task_key != ?"));
        c.addBindValue(key);
        *pending = c.exec() && c.next() ? c.value(0).toInt() : 0;
    }
    return out;
}

bool saveTask(UploadDb &db, const ContestTask *task, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
    bool ok = false;
    if (!task) {
        ok = q.exec(QStringLiteral("DELETE FROM contest_task"));
    } else {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO contest_task (id, cup, source, set_at) VALUES (1, ?, ?, ?)"));
        q.addBindValue(task->cup);
        q.addBindValue(task->source);
        q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        ok = q.exec();
    }
    if (!ok && error)
        *error = lastError(q);
    return ok;
}

std::optional<QPair<QByteArray, QString>> savedTask(const UploadDb &db)
{
    QSqlQuery q(QSqlDatabase::database(db.connectionName(), false));
    if (!q.exec(QStringLiteral("SELECT cup, source FROM contest_task WHERE id = 1")) || !q.next())
        return std::nullopt;
    return QPair<QByteArray, QString>(q.value(0).toByteArray(), q.value(1).toString());
}

QList<ClassResults> rankResults(const QList<StoredResult> &results, const PilotLookup &lookup)
{
    std::map<QString, QList<RankedResult>> byClass;
    for (const StoredResult &s : results) {
        RankedResult row;
        row.result = s;
        const std::optional<PilotInfo> known = lookup ? lookup(s.pilotId) : std::nullopt;
        row.pilot = known.value_or(PilotInfo{fromCp1252(s.pilotId), QString(), 100, QString()});
        if (row.pilot.name.isEmpty())
            row.pilot.name = fromCp1252(s.pilotId);
        if (!(row.pilot.handicap > 0 && std::isfinite(row.pilot.handicap)))
            row.pilot.handicap = 100;
        row.result.score.handicap = row.pilot.handicap;
        byClass[row.pilot.className].append(row);
    }
    QList<ClassResults> out;
    for (auto &[name, rows] : byClass) {
        std::vector<ScoreResult> field;
        for (const RankedResult &r : rows)
            field.push_back(r.result.score);
        const std::vector<double> points = dayPoints(field);
        for (qsizetype i = 0; i < rows.size(); ++i)
            rows[i].points = points[std::size_t(i)];
        std::stable_sort(rows.begin(), rows.end(), [](const RankedResult &a, const RankedResult &b) {
            if (scoresNothing(a.result.score) != scoresNothing(b.result.score))
                return !scoresNothing(a.result.score);
            if (a.points != b.points)
                return a.points > b.points;
            // Equal points: the faster, then the farther.
            return a.result.score.handicappedSpeedKmh() > b.result.score.handicappedSpeedKmh()
                   || (a.result.score.handicappedSpeedKmh() == b.result.score.handicappedSpeedKmh()
                       && a.result.score.handicappedDistanceM() > b.result.score.handicappedDistanceM());
        });
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const bool tie = i > 0 && rows[i].points == rows[i - 1].points
                             && scoresNothing(rows[i].result.score) == scoresNothing(rows[i - 1].result.score);
            rows[i].rank = tie ? rows[i - 1].rank : int(i) + 1;
        }
        out.append({name, rows});
    }
    return out;
}

QByteArray resultsCsv(const QList<ClassResults> &classes, bool task)
{
    QByteArray out = "class,rank,pilot_id,pilot,status," + QByteArray(task ? "speed_kmh" : "type")
                     + ",distance_km,handicap,points\r\n";
    for (const ClassResults &c : classes) {
        for (const RankedResult &r : c.rows) {
            const ScoreResult &s = r.result.score;
            const bool scored = !scoresNothing(s);
            QByteArrayList cells{csvField(c.className), QByteArray::number(r.rank), csvField(fromCp1252(r.result.pilotId)),
                                 csvField(r.pilot.name), statusName(s.status)};
            cells.append(task ? (s.speedKmh ? QByteArray::number(*s.speedKmh, 'f', 2) : QByteArray())
                              : (scored ? csvField(QString::fromLatin1(s.type)) : QByteArray()));
            cells.append(scored ? QByteArray::number(s.distanceM / 1000, 'f', 3) : QByteArray());
            cells.append(QByteArray::number(r.pilot.handicap, 'f', 1));
            cells.append(QByteArray::number(r.points, 'f', 0));
            out += cells.join(',') + "\r\n";
        }
    }
    return out;
}

}  // namespace velmora::hq
