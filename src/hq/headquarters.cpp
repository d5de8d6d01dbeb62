#include "headquarters.h"

#include "hqserver.h"
#include "uploadledger.h"
#include "websecurity.h"

#include <QDir>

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
    const ReconcileReport r = reconcile(m_db, options.folder);
    if (r.added > 0)
        say(QStringLiteral("added %1 upload file(s) of the folder that the database did not have").arg(r.added));
    if (r.restored > 0)
        say(QStringLiteral("wrote %1 missing upload file(s) again from the database").arg(r.restored));
    for (const QString &problem : r.problems)
        say(QStringLiteral("reconciling the folder with the database: ") + problem);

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
    m_web = std::make_unique<HttpFront>(m_db, web);
    if (!m_web->listen(options.httpAddress, quint16(options.httpPort), error)) {
        m_web.reset();
        return false;
    }
    return true;
}

}  // namespace velmora::hq
