#include "uploaddb.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>

namespace velmora::hq {
namespace {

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

// The step after which the digests of the uploads already there are filled in.
constexpr int kDigestStep = 2;

QByteArray contentDigest(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256);
}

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

// The list's columns; the duration of an upload with times is that of its times.
const char *const kColumns = "id, pilot, signature, arrived, peer, file, header, rows, first_row, last_row,"
                             " coalesce(uploads.duration, upload_times.duration),"
                             " alt_min, alt_max, speed_min, speed_max, repeat_of, upload_times.upload IS NOT NULL";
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
    return r;
}

}  // namespace

QByteArray pilotKey(QByteArrayView pilotId)
{
    QByteArray key = pilotId.toByteArray();
    for (char &ch : key)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return key;
}

UploadDb::UploadDb() : m_name(QStringLiteral("velmora-uploads-%1").arg(g_connections.fetchAndAddRelaxed(1))) {}

UploadDb::~UploadDb()
{
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

bool UploadDb::isOpen() const
{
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
    q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(QLatin1String(kColumns), QLatin1String(kFrom)));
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
        where = QStringLiteral(" WHERE id IN (SELECT max(id) FROM uploads GROUP BY pilot)");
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
    q.prepare(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY id DESC LIMIT ? OFFSET ?")
                  .arg(QLatin1String(kColumns), QLatin1String(kFrom), where));
    if (!query.pilot.isEmpty())
        q.addBindValue(key);
    q.addBindValue(query.limit);
    q.addBindValue(query.offset);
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

QSet<QString> UploadDb::fileNames() const
{
    QSet<QString> names;
    for (const auto &entry : files())
        names.insert(entry.second);
    return names;
}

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

}  // namespace velmora::hq
