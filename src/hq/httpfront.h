#pragma once
// Headquarters' web page and JSON API over the upload database, served by Qt HTTP Server
// behind HttpGate. Every page and API call needs the token: "Authorization: Bearer TOKEN",
// or the session cookie the login form sets. A client that sends wrong tokens (in the form, as
// a bearer token or as a cookie) is slowed down by FailureThrottle; other clients are not.
#include "contestresults.h"
#include "httpgate.h"
#include "uploaddb.h"
#include "webpages.h"
#include "websecurity.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <utility>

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
    int sessionHours = 18;     // a contest day
    int maxSessions = 1000;
    QTimeZone zone = QTimeZone::utc();  // the contest's: every time on the pages, and "today"
    int wrongTokensPerMinute = 20;  // per client; past it that client is refused every try for a while
    // The day's task and results; none: the results pages say there is no scoring.
    ContestScorer *scorer = nullptr;
    // Pilot names, classes and handicaps for the ranking; none: the roster in the database.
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
    // Who asks: a script with the bearer token, a browser with its session, or no one known.
    struct Visitor {
        bool granted = false;
        bool bearer = false;
        bool wrongBearer = false;  // a bearer token was sent, and it is not ours
        QByteArray session;        // the cookie's value
    };
    Visitor visitor(const QHttpServerRequest &request);
    Access access(const QHttpServerRequest &request);
    QByteArray newSession();
    PageContext context(const Visitor &v) const;
    // A write's checks against requests forged by another site: the session's form token and
    // the Origin header. An answer when refused.
    std::optional<QHttpServerResponse> refuseForgery(const QHttpServerRequest &request, const Visitor &v,
                                                     const QString &formToken);
    QHttpServerResponse signInFirst(const QHttpServerRequest &request);
    // The contest day's bounds in UTC: today in the contest's zone.
    void today(QDateTime *from, QDateTime *to, QString *day = nullptr) const;

    QHttpServerResponse rosterPage(const QHttpServerRequest &request);
    QHttpServerResponse problemsPage(const QHttpServerRequest &request);
    QHttpServerResponse uploadsCsv(const QHttpServerRequest &request);
    QHttpServerResponse rosterExport(const QHttpServerRequest &request, bool asJson);
    QHttpServerResponse filesZip(const QHttpServerRequest &request);
    // The upload as an IGC file; empty and *why when its columns cannot make one.
    std::optional<QByteArray> igcOf(const UploadEntry &upload, const QByteArray &content, QString *why);
    QHttpServerResponse rosterUpload(const QHttpServerRequest &request);
    QHttpServerResponse decide(const QString &id, const QHttpServerRequest &request);
    RosterPage rosterView(const Visitor &v, bool missingOnly);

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
    std::pair<std::optional<UploadEntry>, std::shared_ptr<const QByteArray>> storedUpload(const QString &idText);

    UploadDb &m_db;
    WebOptions m_options;
    HttpGate *m_gate = nullptr;
    std::unique_ptr<QHttpServer> m_http;
    FailureThrottle m_throttle;
    // Of the request being answered (one at a time): refused as a guesser, or sent a session
    // cookie that is no more (the answer tells the browser to drop it).
    QByteArray m_throttledClient;
    bool m_dropCookie = false;
    // The text of the upload looked at last: the page, its plot and its table pages ask in turn.
    qint64 m_cachedId = 0;
    std::shared_ptr<const QByteArray> m_cached;
};

}  // namespace velmora::hq
