#include "headquarters.h"

#include "hqserver.h"
#include "uploadledger.h"
#include "websecurity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::hq {

bool Headquarters::start(const HeadquartersOptions &options, HqServer &server,
                         const std::function<void(LogLevel, const QString &)> &say, QString *error)
{
    m_dbPath = options.dbPath.isEmpty() ? QDir(options.folder).filePath(QStringLiteral("uploads.sqlite")) : options.dbPath;
    if (options.httpPort >= 0) {
        // Read before anything is opened: a server without its token must not start at all.
        m_token = options.token.isEmpty() ? readTokenFile(options.tokenFile, error) : options.token;
        if (m_token.isEmpty())
            return false;
    }
    // Before the first pilot: what a stop in the middle of storing left is removed, never
    // taken for an upload (none of it was ever confirmed to a pilot).
    QStringList failed;
    const QStringList leftovers = removeLeftovers(options.folder, &failed);
    if (!leftovers.isEmpty())
        say(LogLevel::Notice, QStringLiteral("removed %1 temporary file(s) left by an earlier stop while storing: %2")
                .arg(leftovers.size())
                .arg(leftovers.join(QStringLiteral(", "))));
    for (const QString &f : failed)
        say(LogLevel::Warning, QStringLiteral("cannot remove the temporary file %1").arg(f));

    // The database belongs to the store thread, where every upload is committed.
    m_server = &server;
    QString why;
    bool opened = false;
    ReconcileReport r;
    server.runOnStoreThread([&] {
        m_db = std::make_unique<UploadDb>();
        opened = m_db->open(m_dbPath, &why);
        if (!opened) {
            m_db.reset();
            return;
        }
        r = reconcile(*m_db, options.folder);
        server.afterStore = [this](const UploadRecord &record, const StoredUpload &stored, QString *storeError) {
            return recordUpload(*m_db, record, stored, storeError);
        };
    });
    if (!opened) {
        *error = QStringLiteral("cannot use the upload database %1: %2").arg(QDir(m_dbPath).absolutePath(), why);
        return false;
    }
    m_rosterFile = options.rosterFile;
    if (!m_rosterFile.isEmpty()) {
        if (!reloadRoster(&why)) {
            *error = why;
            return false;
        }
        say(LogLevel::Info, QStringLiteral("roster: %1 pilot(s) from %2").arg(m_rosterSize).arg(m_rosterFile));
    }
    if (r.added > 0)
        say(LogLevel::Notice, QStringLiteral("added %1 upload file(s) of the folder that the database did not have").arg(r.added));
    if (r.restored > 0)
        say(LogLevel::Notice, QStringLiteral("wrote %1 missing upload file(s) again from the database").arg(r.restored));
    if (!r.orphans.isEmpty())
        say(LogLevel::Notice, QStringLiteral("removed %1 sidecar file(s) of uploads that were never stored: %2")
                .arg(r.orphans.size())
                .arg(r.orphans.join(QStringLiteral(", "))));
    for (const QString &skipped : r.skipped)
        say(LogLevel::Warning, QStringLiteral("reconciling the folder with the database: skipped %1").arg(skipped));
    for (const QString &problem : r.problems)
        say(LogLevel::Warning, QStringLiteral("reconciling the folder with the database: ") + problem);

    // Scoring: a thread of its own, told of every stored upload.
    m_scorer = std::make_unique<ContestScorer>(m_dbPath);
    m_scorer->say = [say](LogLevel level, const QString &line) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [say, level, line] { say(level, line); });
    };
    if (!m_scorer->start(options.taskFile, error)) {
        m_scorer.reset();
        return false;
    }
    ContestScorer *scorer = m_scorer.get();
    m_scorerWake = QObject::connect(&server, &HqServer::uploadStored, &server, [scorer] { scorer->wake(); });
    return true;
}

bool Headquarters::startWeb(const HeadquartersOptions &options, QString *error)
{
    if (options.httpPort < 0)
        return true;
    WebOptions web;
    web.folder = options.folder;
    web.token = m_token;
    web.scorer = m_scorer.get();
    web.zone = options.zone;
    web.sessionHours = options.sessionHours;
    m_webThread = std::make_unique<QThread>();
    m_webThread->setObjectName(QStringLiteral("web page"));
    m_webThread->start();
    m_webContext = new QObject;
    m_webContext->moveToThread(m_webThread.get());
    bool ok = false;
    QString why;
    // Everything of the page is made in its thread, so that it belongs there.
    QMetaObject::invokeMethod(
        m_webContext,
        [&] {
            auto *db = new UploadDb;
            auto *front = new HttpFront(*db, web);
            QObject::connect(m_webContext, &QObject::destroyed, [db, front] {
                delete front;
                delete db;
            });
            if (!db->open(m_dbPath, &why))
                return;
            m_webDb = db;
            ok = front->listen(options.httpAddress, quint16(options.httpPort), &why);
            m_webPort = front->port();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        *error = why;
        return false;
    }
    // The page's own connection notes the failed attempts for its problems view: a locked
    // database then holds up the page, never an upload.
    m_server->failed = [this](const FailedAttempt &a) {
        QMetaObject::invokeMethod(
            m_webContext, [db = m_webDb, a] { db->addProblem(Problem{a.at, a.peer, a.pilotId, a.reason}); }, Qt::QueuedConnection);
    };
    return true;
}

bool Headquarters::reloadRoster(QString *error)
{
    if (m_rosterFile.isEmpty()) {
        *error = QStringLiteral("no roster file was named (--roster)");
        return false;
    }
    const QFileInfo info(m_rosterFile);
    QFile file(m_rosterFile);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the roster %1: %2")
                     .arg(m_rosterFile, info.exists() && !info.isFile() ? QStringLiteral("not a regular file") : file.errorString());
        return false;
    }
    // One byte past the limit tells the reader it is too large.
    const RosterRead read = readRoster(file.read(kMaxRosterBytes + 1));
    if (!read.roster) {
        *error = QStringLiteral("the roster %1 was not loaded: %2").arg(m_rosterFile, read.message);
        return false;
    }
    bool stored = false;
    QString why;
    m_server->runOnStoreThread([&] {
        stored = m_db->replaceRoster(*read.roster, info.absoluteFilePath(), QDateTime::currentDateTimeUtc(), &why);
    });
    if (!stored) {
        *error = QStringLiteral("cannot store the roster: ") + why;
        return false;
    }
    m_rosterSize = int(read.roster->size());
    return true;
}

Headquarters::~Headquarters()
{
    // The server may outlive this object: it must not wake a scorer that is gone.
    QObject::disconnect(m_scorerWake);
    if (m_server)
        m_server->failed = nullptr;
    if (m_webThread) {
        QMetaObject::invokeMethod(m_webContext, [this] { delete m_webContext; }, Qt::BlockingQueuedConnection);
        m_webThread->quit();
        m_webThread->wait();
    }
    // After the uploads already handed over; on the thread the database was opened on.
    if (m_server)
        m_server->runOnStoreThread([this] {
            m_server->afterStore = nullptr;
            m_db.reset();
        });
}

}  // namespace velmora::hq
