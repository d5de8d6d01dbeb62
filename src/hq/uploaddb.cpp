#include "uploaddb.h"

#include "textutil.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::hq {
namespace {

// Numbers the connections. Qt keeps them in one table per process, and two objects with the same
// name would replace each other's connection.
QAtomicInt g_connections;

// Step n brings a database of version n to version n + 1; each runs in its own transaction.
const std::array<QList<const char *>, UploadDb::kSchemaVersion> kMigrations = {{
    {
        "CREATE TABLE uploads ("
        " id INTEGER PRIMARY KEY,"
        " pilot BLOB NOT NULL,"
        " pilot_key BLOB NOT NULL,"
        " signature BLOB NOT NULL,"
        " arrived TEXT NOT NULL,"  // ISO 8601, UTC
        " peer TEXT NOT NULL,"
        " file TEXT NOT NULL UNIQUE,"
        " header BLOB NOT NULL,"
        " rows INTEGER NOT NULL,"
        " first_row REAL, last_row REAL, duration REAL,"
        " alt_min REAL, alt_max REAL, speed_min REAL, speed_max REAL)",
        // The text apart from the list's columns, so that listing never reads it.
        "CREATE TABLE upload_text (upload INTEGER PRIMARY KEY REFERENCES uploads(id), content BLOB NOT NULL)",
    },
    {
        // "Last upload per pilot" groups by pilot and takes the newest id.
        "CREATE INDEX uploads_by_pilot ON uploads (pilot, id)",
    },
    {
        // A resend of the same text by the same pilot is found by the text's SHA-256.
        "ALTER TABLE uploads ADD COLUMN digest BLOB",
        "ALTER TABLE uploads ADD COLUMN repeat_of INTEGER",
        "CREATE INDEX uploads_by_digest ON uploads (pilot, digest, id)",
    },
    {
        // The rows' times of an upload that came with them, beside its unchanged row.
        "CREATE TABLE upload_times (upload INTEGER PRIMARY KEY REFERENCES uploads(id),"
        " utc INTEGER NOT NULL, times BLOB NOT NULL, duration REAL)",
    },
    {
        // The office's decisions: the state on the upload, the history beside it.
        "ALTER TABLE uploads ADD COLUMN invalid TEXT",  // NULL: valid; else the reason
        "ALTER TABLE uploads ADD COLUMN chosen INTEGER NOT NULL DEFAULT 0",
        "CREATE INDEX uploads_by_arrival ON uploads (arrived, id)",
        "CREATE INDEX uploads_counting ON uploads (pilot, chosen, arrived)",
        "CREATE TABLE decisions (id INTEGER PRIMARY KEY, upload INTEGER NOT NULL REFERENCES uploads(id),"
        " decision TEXT NOT NULL, reason TEXT NOT NULL, at TEXT NOT NULL)",
        "CREATE INDEX decisions_by_upload ON decisions (upload, id)",
        "CREATE TABLE roster (line INTEGER NOT NULL, pilot BLOB PRIMARY KEY, name TEXT NOT NULL,"
        " competition_id TEXT NOT NULL, class TEXT NOT NULL, handicap REAL, signature BLOB NOT NULL)",
        "CREATE TABLE roster_source (one INTEGER PRIMARY KEY CHECK (one = 1), source TEXT NOT NULL, loaded TEXT NOT NULL)",
        "CREATE TABLE sessions (digest BLOB PRIMARY KEY, expires TEXT NOT NULL)",
        "CREATE TABLE problems (id INTEGER PRIMARY KEY, at TEXT NOT NULL, peer TEXT NOT NULL, pilot BLOB NOT NULL,"
        " reason TEXT NOT NULL)",
    },
    {
        // Each upload's score under the task it was scored against (see contestresults.h).
        "CREATE TABLE results (upload INTEGER PRIMARY KEY REFERENCES uploads(id), task_key BLOB NOT NULL,"
        " rules TEXT NOT NULL, status TEXT NOT NULL, type TEXT NOT NULL, closed INTEGER NOT NULL,"
        " distance_m REAL NOT NULL, points REAL NOT NULL, speed_kmh REAL, start_s REAL, finish_s REAL,"
        " turnpoints INTEGER NOT NULL, task_distance_m REAL NOT NULL, utc INTEGER NOT NULL, json BLOB NOT NULL)",
        "CREATE INDEX results_by_key ON results (task_key, upload)",
        // The day's task as the office set it last.
        "CREATE TABLE contest_task (id INTEGER PRIMARY KEY CHECK (id = 1), cup BLOB NOT NULL, source TEXT NOT NULL,"
        " set_at TEXT NOT NULL)",
    },
}};

// The step after which the filter's keys are folded again, beyond ASCII now.
constexpr int kFoldStep = 4;

// The upload that counts for each pilot: the one the office chose, else the latest valid one.
const char *const kCounting =
    "SELECT (SELECT v.id FROM uploads v WHERE v.pilot = p.pilot AND v.invalid IS NULL"
    " ORDER BY v.chosen DESC, v.arrived DESC, v.id DESC LIMIT 1) FROM (SELECT DISTINCT pilot FROM uploads) p";

QString isoUtc(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime fromIsoUtc(const QVariant &v)
{
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t;
}



// The step after which the digests of the uploads already there are filled in.
constexpr int kDigestStep = 2;

QByteArray contentDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

// Read this before the query object runs anything else, since the next exec() replaces the error.
QString lastError(const QSqlQuery &q)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}

// A NOT NULL column: an empty text is bound as an empty BLOB, not as NULL.
QByteArray blob(const QByteArray &bytes)
{
    return bytes.isNull() ? QByteArray("") : bytes;
}

// A missing figure becomes a typed null, which is stored as NULL, so "not known" stays apart from
// a real 0. The overload below turns it back.
QVariant optional(const std::optional<double> &v)
{
    return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}

std::optional<double> optional(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toDouble();
}

// The list's columns; the duration of an upload with times is that of its times; then the
// office's decisions and whether the upload counts.
QString columns()
{
    return QStringLiteral("id, pilot, signature, arrived, peer, file, header, rows, first_row, last_row,"
                          " coalesce(uploads.duration, upload_times.duration),"
                          " alt_min, alt_max, speed_min, speed_max, repeat_of, upload_times.upload IS NOT NULL,"
                          " invalid, chosen, id IN (%1)")
        .arg(QLatin1String(kCounting));
}
const char *const kFrom = "uploads LEFT JOIN upload_times ON upload_times.upload = uploads.id";

UploadEntry recordFrom(const QSqlQuery &q)
{
    UploadEntry r;
    r.id = q.value(0).toLongLong();
    r.pilotId = q.value(1).toByteArray();
    r.signature = q.value(2).toByteArray();
    r.arrived = QDateTime::fromString(q.value(3).toString(), Qt::ISODateWithMs);
    r.arrived.setTimeSpec(Qt::UTC);
    r.peer = q.value(4).toString();
    r.fileName = q.value(5).toString();
    r.header = q.value(6).toByteArray();
    r.figures.rows = q.value(7).toInt();
    r.figures.firstRow = optional(q.value(8));
    r.figures.lastRow = optional(q.value(9));
    r.figures.duration = optional(q.value(10));
    r.figures.altitudeMin = optional(q.value(11));
    r.figures.altitudeMax = optional(q.value(12));
    r.figures.speedMin = optional(q.value(13));
    r.figures.speedMax = optional(q.value(14));
    r.repeatOf = q.value(15).toLongLong();
    r.timed = q.value(16).toBool();
    r.invalidReason = q.value(17).toString();
    r.chosen = q.value(18).toInt() != 0;
    r.counts = q.value(19).toInt() != 0;
    return r;
}

// Runs a prepared query of `columns()` and reads every row it yields; an empty list and the
// error when it fails.
QList<UploadEntry> entriesOf(QSqlQuery &q, QString *error)
{
    QList<UploadEntry> out;
    if (!q.exec()) {
        if (error)
            *error = lastError(q);
        return out;
    }
    while (q.next())
        out.append(recordFrom(q));
    return out;
}

}  // namespace

QString countingUploadsSql()
{
    return QLatin1String(kCounting);
}

QByteArray pilotKey(QByteArrayView pilotId)
{
    return fromCp1252(pilotId).toCaseFolded().toUtf8();
}

UploadDb::UploadDb() : m_name(QStringLiteral("velmora-uploads-%1").arg(g_connections.fetchAndAddRelaxed(1))) {}

UploadDb::~UploadDb()
{
    // removeDatabase() wants no handle to the connection left. The temporary one in the close()
    // line is gone by the end of that statement.
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool UploadDb::isOpen() const
{
    // The false keeps database() from opening the connection as a side effect of asking.
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

bool UploadDb::open(const QString &path, QString *error, int upTo)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        QSqlDatabase::database(m_name, false).close();
        return false;
    };
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return fail(QStringLiteral("the SQLite driver of Qt SQL is not installed (Debian: libqt6sql6-sqlite)"));
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("%1 is not a regular file").arg(path));

    if (!info.exists()) {
        // Only the server's account may read the uploads, so only it may read their database;
        // SQLite gives its journal files the same mode.
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        if (fd >= 0)
            ::close(fd);
    }

    QSqlDatabase db = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                     : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    db.setDatabaseName(path);
    // A writer of another process (a backup, the sqlite3 shell) is waited for this long; the
    // upload that meets a longer lock is refused, not held.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
    if (!db.open())
        return fail(db.lastError().text());

    QSqlQuery q(db);
    // Reading the schema is what notices a file that is not a database.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return fail(lastError(q));
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next())
        return fail(lastError(q));
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("the database cannot use a write-ahead log (journal mode %1)").arg(q.value(0).toString()));
    // The pilot is told "stored" only after the commit has reached the disk.
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL")) || !q.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
        return fail(lastError(q));

    const int version = schemaVersion();
    if (version < 0)
        return fail(QStringLiteral("cannot read the schema version"));
    if (version > kSchemaVersion)
        return fail(QStringLiteral("the database has schema version %1, newer than this program's %2")
                        .arg(version)
                        .arg(kSchemaVersion));
    if (version < upTo && !migrate(version, upTo, error)) {
        db.close();
        return false;
    }
    return true;
}

// SQLite starts user_version at 0, so a new file reports 0 and runs through the migrations from
// the first. A failed read gives -1, which no migrated file has.
int UploadDb::schemaVersion() const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

bool UploadDb::migrate(int from, int to, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    for (int v = from; v < to; ++v) {
        QSqlQuery q(db);
        bool ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        for (const char *statement : kMigrations[std::size_t(v)])
            ok = ok && q.exec(QString::fromLatin1(statement));
        QString why;
        if (ok && v == kDigestStep && !fillDigests(&why)) {
            if (error)
                *error = QStringLiteral("cannot bring the database from schema version %1 to %2: %3").arg(v).arg(v + 1).arg(why);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        if (ok && v == kFoldStep) {
            QSqlQuery rows(db), update(db);
            ok = rows.exec(QStringLiteral("SELECT id, pilot FROM uploads"));
            update.prepare(QStringLiteral("UPDATE uploads SET pilot_key = ? WHERE id = ?"));
            while (ok && rows.next()) {
                update.addBindValue(blob(pilotKey(rows.value(1).toByteArray())));
                update.addBindValue(rows.value(0));
                ok = update.exec();
            }
            if (!ok)
                q = std::move(update.lastError().isValid() ? update : rows);
        }
        ok = ok && q.exec(QStringLiteral("PRAGMA user_version=%1").arg(v + 1));
        if (ok && q.exec(QStringLiteral("COMMIT")))
            continue;
        if (error)
            *error = QStringLiteral("cannot bring the database from schema version %1 to %2: %3").arg(v).arg(v + 1).arg(lastError(q));
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

bool UploadDb::fillDigests(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery texts(db);
    texts.setForwardOnly(true);
    QSqlQuery update(db);
    if (!texts.exec(QStringLiteral("SELECT upload, content FROM upload_text"))
        || !update.prepare(QStringLiteral("UPDATE uploads SET digest = ? WHERE id = ?"))) {
        *error = lastError(texts);
        return false;
    }
    while (texts.next()) {
        update.addBindValue(contentDigest(texts.value(1).toByteArray()));
        update.addBindValue(texts.value(0).toLongLong());
        if (!update.exec()) {
            *error = lastError(update);
            return false;
        }
    }
    QSqlQuery repeats(db);
    if (!repeats.exec(QStringLiteral("UPDATE uploads SET repeat_of = (SELECT min(e.id) FROM uploads e WHERE e.pilot = uploads.pilot"
                                     " AND e.digest = uploads.digest AND e.id < uploads.id)"))) {
        *error = lastError(repeats);
        return false;
    }
    return true;
}

qint64 UploadDb::add(const UploadEntry &record, const QByteArray &content, QString *error, const QByteArray &times)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    const UploadFigures f = computeFigures(content);
    QSqlQuery q(db);
    const auto fail = [&](const QSqlQuery &failed) -> qint64 {
        if (error)
            *error = lastError(failed);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return 0;
    };
    if (!db.isOpen()) {
        if (error)
            *error = QStringLiteral("the database is not open");
        return 0;
    }
    const QByteArray digest = contentDigest(content);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return fail(q);
    QSqlQuery earlier(db);
    earlier.prepare(QStringLiteral("SELECT min(id) FROM uploads WHERE pilot = ? AND digest = ?"));
    earlier.addBindValue(blob(record.pilotId));
    earlier.addBindValue(digest);
    if (!earlier.exec() || !earlier.next())
        return fail(earlier);
    const QVariant repeatOf = earlier.value(0);
    q.prepare(QStringLiteral("INSERT INTO uploads (pilot, pilot_key, signature, arrived, peer, file, header, rows, first_row,"
                             " last_row, duration, alt_min, alt_max, speed_min, speed_max, digest, repeat_of)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // QByteArray binds as a BLOB: the bytes stay as the pilot sent them.
    q.addBindValue(blob(record.pilotId));
    q.addBindValue(blob(pilotKey(record.pilotId)));
    q.addBindValue(blob(record.signature));
    q.addBindValue(record.arrived.toUTC().toString(Qt::ISODateWithMs));
    q.addBindValue(record.peer.isNull() ? QStringLiteral("") : record.peer);
    q.addBindValue(record.fileName);
    q.addBindValue(blob(headerLine(content)));
    q.addBindValue(f.rows);
    q.addBindValue(optional(f.firstRow));
    q.addBindValue(optional(f.lastRow));
    q.addBindValue(optional(f.duration));
    q.addBindValue(optional(f.altitudeMin));
    q.addBindValue(optional(f.altitudeMax));
    q.addBindValue(optional(f.speedMin));
    q.addBindValue(optional(f.speedMax));
    q.addBindValue(digest);
    q.addBindValue(repeatOf.isNull() ? QVariant(QMetaType::fromType<qint64>()) : QVariant(repeatOf.toLongLong()));
    if (!q.exec())
        return fail(q);
    const qint64 id = q.lastInsertId().toLongLong();
    QSqlQuery text(db);
    text.prepare(QStringLiteral("INSERT INTO upload_text (upload, content) VALUES (?, ?)"));
    text.addBindValue(id);
    text.addBindValue(blob(content));
    if (!text.exec())
        return fail(text);
    if (!times.isEmpty()) {
        const RowTimes parsed = parseRowTimes(times);
        QSqlQuery t(db);
        t.prepare(QStringLiteral("INSERT INTO upload_times (upload, utc, times, duration) VALUES (?, ?, ?, ?)"));
        t.addBindValue(id);
        t.addBindValue(parsed.utc ? 1 : 0);
        t.addBindValue(times);
        t.addBindValue(optional(timesDuration(parsed)));
        if (!t.exec())
            return fail(t);
    }
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return fail(commit);
    return id;
}

std::optional<UploadEntry> UploadDb::find(qint64 id) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(columns(), QLatin1String(kFrom)));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return recordFrom(q);
}

std::optional<QByteArray> UploadDb::times(qint64 id) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(QStringLiteral("SELECT times FROM upload_times WHERE upload = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

std::optional<QByteArray> UploadDb::content(qint64 id) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(QStringLiteral("SELECT content FROM upload_text WHERE upload = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toByteArray();
}

QList<UploadEntry> UploadDb::list(const ListQuery &query, int *total, QString *error) const
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QString where;
    if (query.lastPerPilot)
        where = QStringLiteral(" WHERE id IN (%1)").arg(QLatin1String(kCounting));
    if (!query.pilot.isEmpty())
        where += (where.isEmpty() ? QStringLiteral(" WHERE") : QStringLiteral(" AND")) + QStringLiteral(" instr(pilot_key, ?) > 0");
    const QByteArray key = pilotKey(query.pilot);

    if (total) {
        QSqlQuery c(db);
        c.prepare(QStringLiteral("SELECT count(*) FROM uploads") + where);
        if (!query.pilot.isEmpty())
            c.addBindValue(key);
        *total = c.exec() && c.next() ? c.value(0).toInt() : 0;
        if (c.lastError().isValid() && error)
            *error = lastError(c);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const char *const direction = query.ascending ? " ASC" : " DESC";
    QString order;
    switch (query.sort) {
    case ListSort::Arrival: break;
    case ListSort::Pilot: order = QStringLiteral("pilot_key") + QLatin1String(direction) + QStringLiteral(", "); break;
    case ListSort::Rows: order = QStringLiteral("rows") + QLatin1String(direction) + QStringLiteral(", "); break;
    case ListSort::Duration: order = QStringLiteral("coalesce(uploads.duration, upload_times.duration)") + QLatin1String(direction) + QStringLiteral(", "); break;
    case ListSort::Signature: order = QStringLiteral("signature") + QLatin1String(direction) + QStringLiteral(", "); break;
    case ListSort::Id: order = QStringLiteral("id") + QLatin1String(direction) + QStringLiteral(", "); break;
    }
    // By arrival, not by row id: uploads added again at start-up keep their place.
    const QString byArrival = query.sort == ListSort::Arrival && query.ascending ? QStringLiteral("arrived ASC, id ASC")
                                                                                 : QStringLiteral("arrived DESC, id DESC");
    q.prepare(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %4%5 LIMIT ? OFFSET ?")
                  .arg(columns(), QLatin1String(kFrom), where, order, byArrival));
    if (!query.pilot.isEmpty())
        q.addBindValue(key);
    q.addBindValue(query.limit);
    q.addBindValue(query.offset);
    return entriesOf(q, error);
}

qint64 UploadDb::latestId() const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM uploads")) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

int UploadDb::count() const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(QStringLiteral("SELECT count(*) FROM uploads")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Empty after a failed query too, as files() returns an empty list then; an empty set does not
// prove that no upload is recorded.
QSet<QString> UploadDb::fileNames() const
{
    QSet<QString> names;
    for (const auto &entry : files())
        names.insert(entry.second);
    return names;
}

// Oldest first, the reverse of list(), and without a page limit.
QList<QPair<qint64, QString>> UploadDb::files() const
{
    QList<QPair<qint64, QString>> out;
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, file FROM uploads ORDER BY id")))
        return out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString()});
    return out;
}

QList<UploadEntry> UploadDb::arrivedBetween(const QDateTime &from, const QDateTime &to, QString *error) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE arrived >= ? AND arrived < ? ORDER BY arrived, id")
                  .arg(columns(), QLatin1String(kFrom)));
    q.addBindValue(isoUtc(from));
    q.addBindValue(isoUtc(to));
    return entriesOf(q, error);
}

bool UploadDb::replaceRoster(const Roster &roster, const QString &source, const QDateTime &at, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery q(db);
    const auto fail = [&](const QSqlQuery &failed) {
        if (error)
            *error = lastError(failed);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")) || !q.exec(QStringLiteral("DELETE FROM roster")))
        return fail(q);
    q.prepare(QStringLiteral("INSERT INTO roster (line, pilot, name, competition_id, class, handicap, signature)"
                             " VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const RosterEntry &e : roster.entries()) {
        q.addBindValue(e.line);
        q.addBindValue(blob(e.pilot));
        q.addBindValue(e.name.isNull() ? QStringLiteral("") : e.name);
        q.addBindValue(e.competitionId.isNull() ? QStringLiteral("") : e.competitionId);
        q.addBindValue(e.pilotClass.isNull() ? QStringLiteral("") : e.pilotClass);
        q.addBindValue(optional(e.handicap));
        q.addBindValue(blob(e.signature));
        if (!q.exec())
            return fail(q);
    }
    QSqlQuery s(db);
    s.prepare(QStringLiteral("INSERT OR REPLACE INTO roster_source (one, source, loaded) VALUES (1, ?, ?)"));
    s.addBindValue(source);
    s.addBindValue(isoUtc(at));
    if (!s.exec())
        return fail(s);
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return fail(commit);
    return true;
}

Roster UploadDb::roster() const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    QList<RosterEntry> entries;
    if (!q.exec(QStringLiteral("SELECT line, pilot, name, competition_id, class, handicap, signature FROM roster ORDER BY line")))
        return Roster();
    while (q.next()) {
        RosterEntry e;
        e.line = q.value(0).toInt();
        e.pilot = q.value(1).toByteArray();
        e.name = q.value(2).toString();
        e.competitionId = q.value(3).toString();
        e.pilotClass = q.value(4).toString();
        e.handicap = optional(q.value(5));
        e.signature = q.value(6).toByteArray();
        entries.append(e);
    }
    return Roster(std::move(entries));
}

QString UploadDb::rosterSource(QDateTime *at) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(QStringLiteral("SELECT source, loaded FROM roster_source")) || !q.next())
        return {};
    if (at)
        *at = fromIsoUtc(q.value(1));
    return q.value(0).toString();
}

QSet<QByteArray> UploadDb::pilotsWithValidUpload(const QDateTime &from, const QDateTime &to) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT DISTINCT pilot FROM uploads WHERE invalid IS NULL AND arrived >= ? AND arrived < ?"));
    q.addBindValue(isoUtc(from));
    q.addBindValue(isoUtc(to));
    QSet<QByteArray> out;
    if (q.exec())
        while (q.next())
            out.insert(q.value(0).toByteArray());
    return out;
}

QString decisionName(Decision d)
{
    switch (d) {
    case Decision::Invalid: return QStringLiteral("invalid");
    case Decision::Valid: return QStringLiteral("valid");
    case Decision::Counts: return QStringLiteral("counts");
    case Decision::Default: return QStringLiteral("default");
    }
    return {};
}

std::optional<Decision> decisionFromName(QStringView name)
{
    for (Decision d : {Decision::Invalid, Decision::Valid, Decision::Counts, Decision::Default})
        if (name == decisionName(d))
            return d;
    return std::nullopt;
}

DecideResult UploadDb::decide(qint64 upload, Decision decision, const QString &reason, const QDateTime &at, QString *message)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    const auto say = [&](DecideResult result, const QString &text) {
        if (message)
            *message = text;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return result;
    };
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return say(DecideResult::Failed, lastError(q));
    // Read inside the transaction: two offices deciding at once see each other's decision.
    q.prepare(QStringLiteral("SELECT invalid, chosen, pilot FROM uploads WHERE id = ?"));
    q.addBindValue(upload);
    if (!q.exec())
        return say(DecideResult::Failed, lastError(q));
    if (!q.next())
        return say(DecideResult::NoSuchUpload, QStringLiteral("there is no upload %1").arg(upload));
    const bool invalid = !q.value(0).isNull();
    const bool chosen = q.value(1).toInt() != 0;
    const QByteArray pilot = q.value(2).toByteArray();
    QStringList statements;
    switch (decision) {
    case Decision::Invalid:
        if (invalid)
            return say(DecideResult::AlreadySo, QStringLiteral("the upload is already marked invalid"));
        if (reason.trimmed().isEmpty())
            return say(DecideResult::NotAllowed, QStringLiteral("an upload is marked invalid with a reason"));
        // An invalid upload cannot be the one that counts.
        statements = {QStringLiteral("UPDATE uploads SET invalid = :reason, chosen = 0 WHERE id = :id")};
        break;
    case Decision::Valid:
        if (!invalid)
            return say(DecideResult::AlreadySo, QStringLiteral("the upload is not marked invalid"));
        statements = {QStringLiteral("UPDATE uploads SET invalid = NULL WHERE id = :id")};
        break;
    case Decision::Counts:
        if (invalid)
            return say(DecideResult::NotAllowed, QStringLiteral("an upload marked invalid cannot count"));
        if (chosen)
            return say(DecideResult::AlreadySo, QStringLiteral("the upload is already the one that counts"));
        statements = {QStringLiteral("UPDATE uploads SET chosen = 0 WHERE pilot = :pilot AND chosen = 1"),
                      QStringLiteral("UPDATE uploads SET chosen = 1 WHERE id = :id")};
        break;
    case Decision::Default:
        if (!chosen)
            return say(DecideResult::AlreadySo, QStringLiteral("the upload was not made the one that counts"));
        statements = {QStringLiteral("UPDATE uploads SET chosen = 0 WHERE id = :id")};
        break;
    }
    const QString stored = reason.trimmed();
    for (const QString &statement : statements) {
        QSqlQuery u(db);
        u.prepare(statement);
        if (statement.contains(QLatin1String(":reason")))
            u.bindValue(QStringLiteral(":reason"), stored);
        if (statement.contains(QLatin1String(":pilot")))
            u.bindValue(QStringLiteral(":pilot"), blob(pilot));
        if (statement.contains(QLatin1String(":id")))
            u.bindValue(QStringLiteral(":id"), upload);
        if (!u.exec())
            return say(DecideResult::Failed, lastError(u));
    }
    QSqlQuery h(db);
    h.prepare(QStringLiteral("INSERT INTO decisions (upload, decision, reason, at) VALUES (?, ?, ?, ?)"));
    h.addBindValue(upload);
    h.addBindValue(decisionName(decision));
    h.addBindValue(stored.isNull() ? QStringLiteral("") : stored);
    h.addBindValue(isoUtc(at));
    if (!h.exec())
        return say(DecideResult::Failed, lastError(h));
    QSqlQuery commit(db);
    if (!commit.exec(QStringLiteral("COMMIT")))
        return say(DecideResult::Failed, lastError(commit));
    return DecideResult::Done;
}

QList<DecisionEntry> UploadDb::decisions(qint64 upload) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT decision, reason, at FROM decisions WHERE upload = ? ORDER BY id"));
    q.addBindValue(upload);
    QList<DecisionEntry> out;
    if (!q.exec())
        return out;
    while (q.next()) {
        DecisionEntry e;
        e.upload = upload;
        e.decision = decisionFromName(q.value(0).toString()).value_or(Decision::Invalid);
        e.reason = q.value(1).toString();
        e.at = fromIsoUtc(q.value(2));
        out.append(e);
    }
    return out;
}

qint64 UploadDb::lastDecisionId() const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    if (!q.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM decisions")) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

bool UploadDb::addSession(const QByteArray &digest, const QDateTime &expires, int maxSessions)
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE expires <= ?"));
    q.addBindValue(isoUtc(QDateTime::currentDateTimeUtc()));
    q.exec();
    // Past the limit the oldest sessions make room.
    QSqlQuery trim(db);
    trim.prepare(QStringLiteral("DELETE FROM sessions WHERE digest IN (SELECT digest FROM sessions ORDER BY expires"
                                " LIMIT max(0, (SELECT count(*) FROM sessions) - ? + 1))"));
    trim.addBindValue(maxSessions);
    trim.exec();
    QSqlQuery add(db);
    add.prepare(QStringLiteral("INSERT OR REPLACE INTO sessions (digest, expires) VALUES (?, ?)"));
    add.addBindValue(digest);
    add.addBindValue(isoUtc(expires));
    return add.exec();
}

bool UploadDb::sessionValid(const QByteArray &digest, const QDateTime &now) const
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(QStringLiteral("SELECT 1 FROM sessions WHERE digest = ? AND expires > ?"));
    q.addBindValue(digest);
    q.addBindValue(isoUtc(now));
    return q.exec() && q.next();
}

void UploadDb::removeSession(const QByteArray &digest)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(QStringLiteral("DELETE FROM sessions WHERE digest = ?"));
    q.addBindValue(digest);
    q.exec();
}

bool UploadDb::addProblem(const Problem &problem, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_name, false));
    q.prepare(QStringLiteral("INSERT INTO problems (at, peer, pilot, reason) VALUES (?, ?, ?, ?)"));
    q.addBindValue(isoUtc(problem.at));
    q.addBindValue(problem.peer.isNull() ? QStringLiteral("") : problem.peer);
    q.addBindValue(blob(problem.pilotId));
    q.addBindValue(problem.reason.isNull() ? QStringLiteral("") : problem.reason);
    if (q.exec())
        return true;
    if (error)
        *error = lastError(q);
    return false;
}

QList<Problem> UploadDb::problems(int limit, int *total) const
{
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (total) {
        QSqlQuery c(db);
        *total = c.exec(QStringLiteral("SELECT count(*) FROM problems")) && c.next() ? c.value(0).toInt() : 0;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT at, peer, pilot, reason FROM problems ORDER BY at DESC, id DESC LIMIT ?"));
    q.addBindValue(limit);
    QList<Problem> out;
    if (!q.exec())
        return out;
    while (q.next())
        out.append(Problem{fromIsoUtc(q.value(0)), q.value(1).toString(), q.value(2).toByteArray(), q.value(3).toString()});
    return out;
}

}  // namespace velmora::hq
