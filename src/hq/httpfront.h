#pragma once
// Headquarters' web page and JSON API over the upload database, served by Qt HTTP Server
// behind HttpGate. Every page and API call needs the token: "Authorization: Bearer TOKEN",
// or the session cookie the login form sets.
#include "contestresults.h"
#include "httpgate.h"
#include "uploaddb.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponse;

namespace velmora::hq {

class ContestScorer;

struct WebOptions {
    QString folder;     // where the TAB files are
    QByteArray token;   // never empty
    GateLimits limits;
    int pageSize = 100;        // uploads per list page
    int tablePageSize = 100;   // data lines per table page
    int sessionHours = 12;
    int maxSessions = 1000;
    int loginFailuresPerMinute = 20;  // past it the login form refuses tries until the minute is over
    // The day's task and results; none: the results pages say there is no scoring.
    ContestScorer *scorer = nullptr;
    // The roster's pilot names, classes and handicaps; none: every pilot is their ID.
    PilotLookup pilots;
};

class HttpFront : public QObject {
    Q_OBJECT
public:
    HttpFront(UploadDb &db, WebOptions options, QObject *parent = nullptr);
    ~HttpFront() override;

    bool listen(const QHostAddress &address, quint16 port, QString *error);
    quint16 port() const;

private:
    enum class Access { Denied, Granted };
    Access access(const QHttpServerRequest &request);
    QByteArray newSession();

    QHttpServerResponse listPage(const QHttpServerRequest &request);
    QHttpServerResponse uploadPage(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse plotImage(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse tabFile(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse igcFile(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse login(const QHttpServerRequest &request);
    QHttpServerResponse logout(const QHttpServerRequest &request);
    QHttpServerResponse apiList(const QHttpServerRequest &request);
    QHttpServerResponse apiLatest(const QHttpServerRequest &request);
    QHttpServerResponse apiUpload(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse apiRows(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse trackImage(const QString &id, const QHttpServerRequest &request);
    QHttpServerResponse resultsPage(const QHttpServerRequest &request, const QString &message = {}, bool error = false);
    QHttpServerResponse resultsCsvFile(const QHttpServerRequest &request);
    QHttpServerResponse apiResults(const QHttpServerRequest &request);
    QHttpServerResponse postTask(const QHttpServerRequest &request);
    QHttpServerResponse clearTask(const QHttpServerRequest &request);
    // The ranking under the day's task as it stands; *error when the database cannot be read.
    QList<ClassResults> ranking(int *pending, QString *error);

    std::shared_ptr<const QByteArray> contentOf(qint64 id);

    UploadDb &m_db;
    WebOptions m_options;
    HttpGate *m_gate = nullptr;
    std::unique_ptr<QHttpServer> m_http;
    QHash<QByteArray, QDateTime> m_sessions;  // SHA-256 of the cookie value -> expiry
    QList<qint64> m_loginFailures;            // when, in ms since the epoch, within the last minute
    // The text of the upload looked at last: the page, its plot and its table pages ask in turn.
    qint64 m_cachedId = 0;
    std::shared_ptr<const QByteArray> m_cached;
};

}  // namespace velmora::hq
