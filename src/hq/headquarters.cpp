#include "headquarters.h"

#include "hqserver.h"
#include "uploadledger.h"
#include "websecurity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velmora::hq {

bool Headquarters::start(const HeadquartersOptions &options, HqServer &server,
                         const std::function<void(const QString &)> &say, QString *error)
{
    m_dbPath = options.dbPath.isEmpty() ? QDir(options.folder).filePath(QStringLiteral("uploads.sqlite")) : options.dbPath;
    if (options.httpPort >= 0) {
        // Read before anything is opened: a server without its token must not start at all.
        m_token = readTokenFile(options.tokenFile, error);
        if (m_token.isEmpty())
            return false;
        if (m_token.size() < 16)
            say(QStringLiteral("warning: the web page's token is shorter than 16 characters; a longer one is safer"));
    }
    QString why;
    if (!m_db.open(m_dbPath, &why)) {
        *error = QStringLiteral("cannot use the upload database %1: %2").arg(QDir(m_dbPath).absolutePath(), why);
        return false;
    }
    m_rosterFile = options.rosterFile;
    if (!m_rosterFile.isEmpty()) {
        if (!reloadRoster(&why)) {
            *error = why;
            return false;
        }
        say(QStringLiteral("roster: %1 pilots from %2").arg(m_db.roster().size()).arg(m_rosterFile));
    }
    const ReconcileReport r = reconcile(m_db, options.folder);
    if (r.added > 0)
        say(QStringLiteral("added %1 upload file(s) of the folder that the database did not have").arg(r.added));
    if (r.restored > 0)
        say(QStringLiteral("wrote %1 missing upload file(s) again from the database").arg(r.restored));
    for (const QString &problem : r.problems)
        say(QStringLiteral("reconciling the folder with the database: ") + problem);

    server.failed = [this, say](const FailedAttempt &a) {
        QString why;
        if (!m_db.addProblem(Problem{a.at, a.peer, a.pilotId, a.reason}, &why))
            say(QStringLiteral("cannot note the failed attempt of %1 in the database: %2").arg(a.peer, why));
    };
    server.afterStore = [this](const UploadRecord &record, const StoredUpload &stored, QString *storeError) {
        return recordUpload(m_db, record, stored, storeError);
    };
    return true;
}

bool Headquarters::startWeb(const HeadquartersOptions &options, QString *error)
{
    if (options.httpPort < 0)
        return true;
    WebOptions web;
    web.folder = options.folder;
    web.token = m_token;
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
            ok = front->listen(options.httpAddress, quint16(options.httpPort), &why);
            m_webPort = front->port();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        *error = why;
        return false;
    }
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
    QString why;
    if (!m_db.replaceRoster(*read.roster, QFileInfo(m_rosterFile).absoluteFilePath(), QDateTime::currentDateTimeUtc(), &why)) {
        *error = QStringLiteral("cannot store the roster: ") + why;
        return false;
    }
    return true;
}

Headquarters::~Headquarters()
{
    if (!m_webThread)
        return;
    QMetaObject::invokeMethod(m_webContext, [this] { delete m_webContext; }, Qt::BlockingQueuedConnection);
    m_webThread->quit();
    m_webThread->wait();
}

}  // namespace velmora::hq
