#pragma once
// The database of every stored upload (SQLite through Qt SQL, WAL journal): who sent it, when,
// from where, its file in the upload folder, its text and the figures the web page shows.
// One transaction per upload. The schema's version is PRAGMA user_version; open() brings an
// older database up to date step by step and refuses a newer one.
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
};

struct ListQuery {
    QByteArray pilot;           // part of the pilot ID, letters compared regardless of case
    bool lastPerPilot = false;  // only each pilot's newest upload
    int offset = 0;
    int limit = 100;
};

class UploadDb {
public:
    static constexpr int kSchemaVersion = 5;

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

private:
    bool migrate(int from, int to, QString *error);
    bool fillDigests(QString *error);

    QString m_name;
};

// The ASCII letters of a pilot ID in lower case: the key of the pilot filter.
QByteArray pilotKey(QByteArrayView pilotId);

}  // namespace velmora::hq
