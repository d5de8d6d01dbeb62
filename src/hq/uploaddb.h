#pragma once
// The database of every stored upload (SQLite through Qt SQL, WAL journal): who sent it, when,
// from where, its file in the upload folder, its text and the figures the web page shows.
// One transaction per upload. The schema's version is PRAGMA user_version; open() brings an
// older database up to date step by step and refuses a newer one.
#include "roster.h"
#include "uploadfigures.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace velmora::hq {

struct UploadEntry {
    qint64 id = 0;
    QByteArray pilotId;
    QByteArray signature;
    QDateTime arrived;  // UTC
    QString peer;       // address:port, empty when not known
    QString fileName;   // the TAB file's name in the upload folder
    QByteArray header;  // the header line without its CR
    // The figures of the text; the duration from the rows' times when the upload came with them.
    UploadFigures figures;
    qint64 repeatOf = 0;  // the first upload of the same pilot with the same text, 0 when none
    bool timed = false;   // the upload came with its rows' times (see times())
    // The office's decisions: why the upload is invalid (empty: valid), whether it was made the
    // one that counts for its pilot, and whether it counts (chosen, else the pilot's latest valid).
    QString invalidReason;
    bool chosen = false;
    bool counts = false;
    bool invalid() const { return !invalidReason.isEmpty(); }
};

// The list's orders (each also reversed); ties fall back to the arrival, newest first.
enum class ListSort { Arrival, Pilot, Rows, Duration, Signature, Id };

struct ListQuery {
    QByteArray pilot;           // part of the pilot ID, letters compared regardless of case
    bool lastPerPilot = false;  // only the upload that counts for each pilot
    ListSort sort = ListSort::Arrival;
    bool ascending = false;
    int offset = 0;
    int limit = 100;
};

enum class Decision { Invalid, Valid, Counts, Default };
// As stored and shown: "invalid", "valid", "counts", "default".
QString decisionName(Decision d);
std::optional<Decision> decisionFromName(QStringView name);

struct DecisionEntry {
    qint64 upload = 0;
    Decision decision = Decision::Invalid;
    QString reason;
    QDateTime at;  // UTC
};

enum class DecideResult { Done, NoSuchUpload, AlreadySo, NotAllowed, Failed };

// A connection that failed or was cut off before its upload was stored.
struct Problem {
    QDateTime at;  // UTC
    QString peer;
    QByteArray pilotId;  // empty when the dialogue had not got that far
    QString reason;
};

class UploadDb {
public:
    static constexpr int kSchemaVersion = 6;

    UploadDb();
    ~UploadDb();
    UploadDb(const UploadDb &) = delete;
    UploadDb &operator=(const UploadDb &) = delete;

    // Opens or creates the database and migrates it to kSchemaVersion (at most `upTo`, for
    // tests of the migration path). False and *error when the file is not a database, is
    // locked, is from a newer program or cannot be written.
    bool open(const QString &path, QString *error, int upTo = kSchemaVersion);
    bool isOpen() const;
    QString connectionName() const { return m_name; }
    int schemaVersion() const;

    // Adds one upload in one transaction; returns its id, or 0 and *error. Figures and header
    // are taken from `content`; an earlier upload of the same pilot ID with the same content
    // makes it a repeat of that one (a pilot who was not told and sent it again). The rows'
    // times, when the upload came with them, go into a table of their own: the upload's own
    // row is the same whether or not it had times.
    qint64 add(const UploadEntry &record, const QByteArray &content, QString *error, const QByteArray &times = {});

    std::optional<UploadEntry> find(qint64 id) const;
    std::optional<QByteArray> content(qint64 id) const;
    // The ".times" text of an upload that came with times; nullopt for one that did not.
    std::optional<QByteArray> times(qint64 id) const;
    // Newest first. *total: how many match the query without offset and limit. *error is set
    // (and the list empty) when the database could not be read.
    QList<UploadEntry> list(const ListQuery &query, int *total = nullptr, QString *error = nullptr) const;
    // Both -1 when the database cannot be read.
    qint64 latestId() const;
    int count() const;
    // Every file name the database knows, for the start-up reconciliation.
    QSet<QString> fileNames() const;
    // (id, file name) of every upload, oldest first.
    QList<QPair<qint64, QString>> files() const;

    // Every upload that arrived in [from, to), oldest first.
    QList<UploadEntry> arrivedBetween(const QDateTime &from, const QDateTime &to, QString *error = nullptr) const;

    // The roster, replaced as a whole; `source` says where it came from (a file, the page).
    bool replaceRoster(const Roster &roster, const QString &source, const QDateTime &at, QString *error);
    Roster roster() const;
    // When and from where the roster was loaded; empty without one.
    QString rosterSource(QDateTime *at = nullptr) const;
    // The pilot IDs with a valid upload in [from, to).
    QSet<QByteArray> pilotsWithValidUpload(const QDateTime &from, const QDateTime &to) const;

    // One decision of the office, stored with its time beside the state it sets, in one
    // transaction. *message says why when it is not Done.
    DecideResult decide(qint64 upload, Decision decision, const QString &reason, const QDateTime &at, QString *message);
    // The upload's decisions, oldest first.
    QList<DecisionEntry> decisions(qint64 upload) const;
    // Changes whenever a decision is taken: with latestId() it tells a page that its list is stale.
    qint64 lastDecisionId() const;

    // Signed-in browsers, by the digest of their cookie: kept here so that a restart keeps them.
    bool addSession(const QByteArray &digest, const QDateTime &expires, int maxSessions);
    bool sessionValid(const QByteArray &digest, const QDateTime &now) const;
    void removeSession(const QByteArray &digest);

    bool addProblem(const Problem &problem, QString *error = nullptr);
    // Newest first, at most `limit`.
    QList<Problem> problems(int limit, int *total = nullptr) const;

private:
    bool migrate(int from, int to, QString *error);
    bool fillDigests(QString *error);

    QString m_name;
};

// The pilot ID case folded (beyond ASCII: "MÜLLER" and "Müller" meet), as UTF-8: the key of
// the pilot filter.
// The SELECT of the uploads that count, one id a pilot: the one the office chose, else the
// latest valid one. For "id IN (...)" in queries of other tables.
QString countingUploadsSql();

QByteArray pilotKey(QByteArrayView pilotId);

}  // namespace velmora::hq
