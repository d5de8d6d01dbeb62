#pragma once
// What velmora-hq runs beside the upload server: the upload database (opened, migrated and
// reconciled with the folder before the first pilot is accepted) and, when asked for, the
// web page. The page runs in a thread of its own with its own reading connection to the
// database: the disk syncs of storing uploads never hold up an answer, and a slow page never
// holds up a pilot (the write-ahead log lets readers and the writer pass each other).
#include "contestscorer.h"
#include "httpfront.h"
#include "uploaddb.h"

#include <QHostAddress>
#include <QTimeZone>
#include <QThread>
#include <QString>
#include <functional>
#include <memory>

namespace velmora::hq {

class HqServer;

struct HeadquartersOptions {
    QString folder;
    QString dbPath;           // empty: uploads.sqlite in the folder
    int httpPort = -1;        // -1: no web page
    QHostAddress httpAddress = QHostAddress::LocalHost;
    QString tokenFile;
    QString taskFile;         // the day's task as a CUP file; empty: the one set last, or free distance
    QString rosterFile;       // empty: keep the roster the database has
    QTimeZone zone = QTimeZone::utc();
    int sessionHours = 18;
    QByteArray token;  // already read from tokenFile (readTokenFile()); empty: read it in start()
};

class Headquarters {
public:
    // Removes temporary files a stop left behind, opens the database, reconciles it with the
    // folder and hooks it into the server (`server` must outlive this object). Every line worth
    // telling goes to `say`. False and *error when the server must not start.
    bool start(const HeadquartersOptions &options, HqServer &server, const std::function<void(LogLevel, const QString &)> &say,
               QString *error);
    // The web page, after the upload server listens.
    bool startWeb(const HeadquartersOptions &options, QString *error);
    quint16 webPort() const { return m_webPort; }
    // Reads the --roster file again and, when it is sound, replaces the roster with it (for a
    // reload signal). False and *error, with the roster unchanged, when it is not.
    bool reloadRoster(QString *error);
    ~Headquarters();
    QString dbPath() const { return m_dbPath; }
    // Scores the uploads; null before start().
    ContestScorer *scorer() const { return m_scorer.get(); }
    // Reads the --task file again and scores every upload against it (for SIGHUP); false and
    // *error, the old task kept, when it is no task.
    bool reloadTask(QString *error) { return !m_scorer || m_scorer->reloadTask(error); }

private:
    HqServer *m_server = nullptr;
    std::unique_ptr<UploadDb> m_db;  // made, used and ended on the server's store thread
    std::unique_ptr<ContestScorer> m_scorer;
    QMetaObject::Connection m_scorerWake;
    QString m_dbPath;
    QString m_rosterFile;
    int m_rosterSize = 0;
    QByteArray m_token;
    std::unique_ptr<QThread> m_webThread;
    QObject *m_webContext = nullptr;  // lives in the web thread, owns its database and page
    UploadDb *m_webDb = nullptr;      // the web thread's database, used only there
    quint16 m_webPort = 0;
};

}  // namespace velmora::hq
