#include "httpfront.h"

#include "igcwriter.h"

#include "contestscorer.h"
#include "hqsession.h"
#include "render.h"
#include "trackdrawing.h"
#include "textutil.h"
#include "uploadfigures.h"
#include "webpages.h"
#include "websecurity.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace velmora::hq {
namespace {

using Status = QHttpServerResponse::StatusCode;
constexpr const char *kCookie = "velmora_session";
constexpr qint64 kMaxId = 999999999999999;  // 15 digits; more is no id of ours
const QList<int> kDefaultPlot = {8, 4};      // MSL and Kias of the upload's header

QHttpServerResponse html(const QByteArray &body, Status status = Status::Ok)
{
    return QHttpServerResponse(QByteArrayLiteral("text/html; charset=utf-8"), body, status);
}

QHttpServerResponse json(const QJsonObject &object, Status status = Status::Ok)
{
    return QHttpServerResponse(QByteArrayLiteral("application/json"), QJsonDocument(object).toJson(QJsonDocument::Compact),
                               status);
}

QHttpServerResponse pageError(Status status, const QString &text)
{
    return html(messagePageHtml(int(status), text), status);
}

QHttpServerResponse apiError(Status status, const QString &text)
{
    QHttpServerResponse response = json(QJsonObject{{QStringLiteral("error"), text}}, status);
    if (status == Status::Unauthorized)
        response.setHeader(QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer"));  // RFC 6750 3
    return response;
}

// A query as the browser sends it: '+' in a form value stands for a blank.
QUrlQuery queryOf(const QHttpServerRequest &request)
{
    QString raw = request.url().query(QUrl::FullyEncoded);
    raw.replace(u'+', QStringLiteral("%20"));
    return QUrlQuery(raw);
}

// Digits only, no sign, at most `max`.
std::optional<qint64> number(const QString &text, qint64 max)
{
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    for (QChar ch : text)
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    const qint64 v = text.toLongLong();
    if (v < 1 || v > max)
        return std::nullopt;
    return v;
}

std::optional<qint64> uploadId(const QString &text)
{
    return number(text, kMaxId);
}

QJsonValue jsonNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject uploadJson(const UploadEntry &u)
{
    const auto &f = u.figures;
    return QJsonObject{{QStringLiteral("id"), u.id},
                       {QStringLiteral("pilot"), fromCp1252(u.pilotId)},
                       {QStringLiteral("signature"), fromCp1252(u.signature)},
                       {QStringLiteral("signature_given"), !u.signature.isEmpty()},
                       {QStringLiteral("arrived"), u.arrived.toUTC().toString(Qt::ISODateWithMs)},
                       {QStringLiteral("peer"), u.peer},
                       {QStringLiteral("file"), u.fileName},
                       {QStringLiteral("rows"), f.rows},
                       {QStringLiteral("first_row"), jsonNumber(f.firstRow)},
                       {QStringLiteral("last_row"), jsonNumber(f.lastRow)},
                       {QStringLiteral("duration_s"), jsonNumber(f.duration)},
                       {QStringLiteral("altitude_min"), jsonNumber(f.altitudeMin)},
                       {QStringLiteral("altitude_max"), jsonNumber(f.altitudeMax)},
                       {QStringLiteral("speed_min"), jsonNumber(f.speedMin)},
                       {QStringLiteral("speed_max"), jsonNumber(f.speedMax)},
                       {QStringLiteral("repeat_of"), u.repeatOf > 0 ? QJsonValue(u.repeatOf) : QJsonValue(QJsonValue::Null)}};
}

QJsonArray textArray(const QByteArrayList &texts)
{
    QJsonArray out;
    for (const QByteArray &t : texts)
        out.append(fromCp1252(t));
    return out;
}

struct ListRequest {
    ListQuery query;
    int page = 1;
    QString error;  // a bad value: 400
};

ListRequest listRequest(const QHttpServerRequest &request, int pageSize)
{
    ListRequest r;
    const QUrlQuery q = queryOf(request);
    const QString pilot = q.queryItemValue(QStringLiteral("pilot"), QUrl::FullyDecoded);
    const QString view = q.queryItemValue(QStringLiteral("view"), QUrl::FullyDecoded);
    const QString page = q.queryItemValue(QStringLiteral("page"), QUrl::FullyDecoded);
    r.query.pilot = toCp1252(pilot.trimmed());
    if (r.query.pilot.size() > kMaxPilotId)
        r.error = QStringLiteral("pilot: at most %1 characters").arg(kMaxPilotId);
    if (view == QLatin1String("last"))
        r.query.lastPerPilot = true;
    else if (!view.isEmpty() && view != QLatin1String("all"))
        r.error = QStringLiteral("view: \"all\" or \"last\"");
    if (q.hasQueryItem(QStringLiteral("page"))) {
        const auto n = number(page, 1000000);
        if (!n)
            r.error = QStringLiteral("page: a number from 1");
        else
            r.page = int(*n);
    }
    r.query.limit = pageSize;
    r.query.offset = (r.page - 1) * pageSize;
    return r;
}

// Channels 1..count from "ch" values, each a number or a comma list; none given: `fallback`.
std::optional<QList<int>> channelChoice(const QUrlQuery &q, int count, const QList<int> &fallback)
{
    QList<int> out;
    for (const QString &value : q.allQueryItemValues(QStringLiteral("ch"), QUrl::FullyDecoded)) {
        for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
            const auto n = number(part.trimmed(), count);
            if (!n || out.size() >= 20)
                return std::nullopt;
            if (!out.contains(int(*n)))
                out.append(int(*n));
        }
    }
    if (!q.hasQueryItem(QStringLiteral("ch")))
        for (int c : fallback)
            if (c <= count)
                out.append(c);
    return out;
}

QList<QByteArray> headerValues(const QHttpServerRequest &request, QByteArrayView name)
{
    QList<QByteArray> out;
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            out.append(value);
    return out;
}

QByteArray digest(QByteArrayView text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

}  // namespace

HttpFront::HttpFront(UploadDb &db, WebOptions options, QObject *parent)
    : QObject(parent), m_db(db), m_options(std::move(options)), m_http(std::make_unique<QHttpServer>())
{
    QHttpServer &h = *m_http;
    using Method = QHttpServerRequest::Method;
    h.route(QStringLiteral("/"), Method::Get, [this](const QHttpServerRequest &r) { return listPage(r); });
    h.route(QStringLiteral("/login"), Method::Get, [this](const QHttpServerRequest &r) {
        return access(r) == Access::Granted ? listPage(r) : html(loginPageHtml({}), Status::Ok);
    });
    h.route(QStringLiteral("/login"), Method::Post, [this](const QHttpServerRequest &r) { return login(r); });
    h.route(QStringLiteral("/logout"), Method::Post, [this](const QHttpServerRequest &r) { return logout(r); });
    h.route(QStringLiteral("/upload/<arg>"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return uploadPage(id, r); });
    h.route(QStringLiteral("/upload/<arg>/plot.png"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return plotImage(id, r); });
    h.route(QStringLiteral("/upload/<arg>/file.tab"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return tabFile(id, r); });
    h.route(QStringLiteral("/upload/<arg>/file.igc"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return igcFile(id, r); });
    h.route(QStringLiteral("/api/uploads"), Method::Get, [this](const QHttpServerRequest &r) { return apiList(r); });
    h.route(QStringLiteral("/api/latest"), Method::Get, [this](const QHttpServerRequest &r) { return apiLatest(r); });
    h.route(QStringLiteral("/api/uploads/<arg>"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return apiUpload(id, r); });
    h.route(QStringLiteral("/api/uploads/<arg>/rows"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return apiRows(id, r); });
    h.route(QStringLiteral("/upload/<arg>/track.svg"), Method::Get,
            [this](const QString &id, const QHttpServerRequest &r) { return trackImage(id, r); });
    h.route(QStringLiteral("/results"), Method::Get, [this](const QHttpServerRequest &r) { return resultsPage(r); });
    h.route(QStringLiteral("/results.csv"), Method::Get, [this](const QHttpServerRequest &r) { return resultsCsvFile(r); });
    h.route(QStringLiteral("/api/results"), Method::Get, [this](const QHttpServerRequest &r) { return apiResults(r); });
    h.route(QStringLiteral("/task"), Method::Post, [this](const QHttpServerRequest &r) { return postTask(r); });
    h.route(QStringLiteral("/task/clear"), Method::Post, [this](const QHttpServerRequest &r) { return clearTask(r); });
    h.route(QStringLiteral("/static/results.js"), Method::Get, [] {
        static const QByteArray script = [] {
            QFile f(QStringLiteral(":/web/results.js"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        return QHttpServerResponse(QByteArrayLiteral("text/javascript; charset=utf-8"), script);
    });
    // The script and the style sheet are files of their own: the policy forbids inline ones.
    // They hold nothing secret, so the login page can use them too.
    // Both are built into the program and never change: made once, not on every request.
    h.route(QStringLiteral("/static/list.js"), Method::Get, [] {
        static const QByteArray script = [] {
            QFile f(QStringLiteral(":/web/list.js"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        return QHttpServerResponse(QByteArrayLiteral("text/javascript; charset=utf-8"), script);
    });
    // Browsers ask for it on every page; there is none.
    h.route(QStringLiteral("/favicon.ico"), Method::Get, [] { return QHttpServerResponse(Status::NoContent); });
    h.route(QStringLiteral("/static/style.css"), Method::Get,
            [] {
                static const QByteArray css = styleSheet();
                return QHttpServerResponse(QByteArrayLiteral("text/css; charset=utf-8"), css);
            });

    h.afterRequest([](QHttpServerResponse &&response) {
        for (const auto &[name, value] : securityHeaders())
            response.setHeader(name, value);
        response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        return std::move(response);
    });
    h.setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        const QByteArray body = refusal(404);
        responder.socket()->write(body);
    });
}

HttpFront::~HttpFront() = default;

bool HttpFront::listen(const QHostAddress &address, quint16 port, QString *error)
{
    m_gate = new HttpGate(m_options.limits);
    if (!m_gate->listen(address, port)) {
        if (error)
            *error = m_gate->errorString();
        delete m_gate;
        m_gate = nullptr;
        return false;
    }
    m_http->bind(m_gate);  // takes ownership
    return true;
}

quint16 HttpFront::port() const
{
    return m_gate ? m_gate->serverPort() : 0;
}

HttpFront::Access HttpFront::access(const QHttpServerRequest &request)
{
    bool granted = false;
    for (const QByteArray &value : headerValues(request, "Authorization")) {
        if (value.size() > 7 && value.first(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
            granted = sameSecret(value.mid(7).trimmed(), m_options.token) || granted;
    }
    if (granted)
        return Access::Granted;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QByteArray &header : headerValues(request, "Cookie")) {
        for (const QByteArray &pair : header.split(';')) {
            const QByteArray item = pair.trimmed();
            if (!item.startsWith(QByteArray(kCookie) + '='))
                continue;
            // Looked up by its digest: the time a lookup takes says nothing about the values.
            const auto it = m_sessions.constFind(digest(item.mid(qsizetype(qstrlen(kCookie)) + 1)));
            if (it != m_sessions.constEnd() && *it > now)
                return Access::Granted;
        }
    }
    return Access::Denied;
}

QByteArray HttpFront::newSession()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = *it <= now ? m_sessions.erase(it) : std::next(it);
    while (m_sessions.size() >= m_options.maxSessions) {
        auto oldest = std::min_element(m_sessions.begin(), m_sessions.end());
        m_sessions.erase(oldest);
    }
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray value = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    m_sessions.insert(digest(value), now.addSecs(qint64(m_options.sessionHours) * 3600));
    return value;
}

QHttpServerResponse HttpFront::login(const QHttpServerRequest &request)
{
    // Guessing the token through the form is slowed to a few tries a minute for everyone.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (!m_loginFailures.isEmpty() && m_loginFailures.first() <= now - 60000)
        m_loginFailures.removeFirst();
    if (m_loginFailures.size() >= m_options.loginFailuresPerMinute) {
        QHttpServerResponse busy = html(loginPageHtml(QStringLiteral("Too many wrong tokens; try again in a minute.")),
                                        Status::TooManyRequests);
        busy.setHeader(QByteArrayLiteral("Retry-After"), QByteArrayLiteral("60"));
        return busy;
    }
    QByteArray body = request.body();
    body.replace('+', "%20");
    const QUrlQuery form(QString::fromLatin1(body));
    const QByteArray token = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
    if (!sameSecret(token.trimmed(), m_options.token)) {
        m_loginFailures.append(now);
        return html(loginPageHtml(QStringLiteral("Wrong token.")), Status::Unauthorized);
    }
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/"));
    response.setHeader(QByteArrayLiteral("Set-Cookie"),
                       QByteArray(kCookie) + '=' + newSession() + "; Path=/; Max-Age="
                           + QByteArray::number(qint64(m_options.sessionHours) * 3600) + "; HttpOnly; SameSite=Strict");
    return response;
}

QHttpServerResponse HttpFront::logout(const QHttpServerRequest &request)
{
    for (const QByteArray &header : headerValues(request, "Cookie"))
        for (const QByteArray &pair : header.split(';'))
            if (pair.trimmed().startsWith(QByteArray(kCookie) + '='))
                m_sessions.remove(digest(pair.trimmed().mid(qsizetype(qstrlen(kCookie)) + 1)));
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/login"));
    response.setHeader(QByteArrayLiteral("Set-Cookie"),
                       QByteArray(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    return response;
}

std::shared_ptr<const QByteArray> HttpFront::contentOf(qint64 id)
{
    if (m_cached && m_cachedId == id)
        return m_cached;
    std::optional<QByteArray> text = m_db.content(id);
    if (!text)
        return nullptr;
    m_cachedId = id;
    m_cached = std::make_shared<const QByteArray>(std::move(*text));
    return m_cached;
}

QHttpServerResponse HttpFront::listPage(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return html(loginPageHtml({}), Status::Unauthorized);
    const ListRequest r = listRequest(request, m_options.pageSize);
    if (!r.error.isEmpty())
        return pageError(Status::BadRequest, r.error);
    ListPage page;
    QString error;
    page.uploads = m_db.list(r.query, &page.total, &error);
    if (!error.isEmpty())
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read: ") + error);
    page.page = r.page;
    page.pages = std::max(1, (page.total + m_options.pageSize - 1) / m_options.pageSize);
    if (r.page > page.pages)
        return pageError(Status::NotFound, QStringLiteral("There is no page %1.").arg(r.page));
    page.latest = m_db.latestId();
    if (page.latest < 0)
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read."));
    page.pilotFilter = r.query.pilot;
    page.lastPerPilot = r.query.lastPerPilot;
    return html(listPageHtml(page));
}

QHttpServerResponse HttpFront::uploadPage(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return html(loginPageHtml({}), Status::Unauthorized);
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    if (!upload)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const std::shared_ptr<const QByteArray> content = contentOf(*id);
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("The text of this upload is missing."));

    const QUrlQuery q = queryOf(request);
    UploadPage page;
    page.upload = *upload;
    page.channels = columnNames(*content);
    const auto plotted = channelChoice(q, int(std::min<qsizetype>(page.channels.size(), 20)), kDefaultPlot);
    if (!plotted)
        return pageError(Status::BadRequest, QStringLiteral("ch: channel numbers from 1 to %1").arg(page.channels.size()));
    page.plotted = *plotted;
    const int perPage = m_options.tablePageSize;
    page.pages = std::max(1, (upload->figures.rows + perPage - 1) / perPage);
    if (q.hasQueryItem(QStringLiteral("page"))) {
        const auto n = number(q.queryItemValue(QStringLiteral("page")), page.pages);
        if (!n)
            return pageError(Status::BadRequest, QStringLiteral("page: a number from 1 to %1").arg(page.pages));
        page.page = int(*n);
    }
    page.firstRowIndex = (page.page - 1) * perPage;
    page.rows = dataRows(*content, page.firstRowIndex, perPage);
    // Only the names decide whether igcFile() can make a file; the rows' times, when the upload
    // came with them, are a channel of their own.
    FlightData names;
    names.channelNames = columnNames(*content).mid(0, FlightData::kMaxChannels - (upload->timed ? 1 : 0));
    if (upload->timed)
        names.channelNames.append(timeChannelName(parseRowTimes(m_db.times(*id).value_or(QByteArray()))));
    names.channelNames.append(QByteArray());
    IgcChannels channels;
    QByteArray why;
    page.igcAvailable = findIgcChannels(names, channels, why);
    if (m_options.scorer) {
        page.scoring = true;
        page.score = resultOf(m_db, *id, m_options.scorer->key());
    }
    return html(uploadPageHtml(page));
}

QHttpServerResponse HttpFront::plotImage(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto id = uploadId(idText);
    const std::shared_ptr<const QByteArray> content = id ? contentOf(*id) : nullptr;
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const FlightData data = toFlightData(*content);
    const auto channels = channelChoice(queryOf(request), data.channelCount(), kDefaultPlot);
    if (!channels)
        return pageError(Status::BadRequest, QStringLiteral("ch: channel numbers from 1 to %1").arg(data.channelCount()));
    // As the desktop's first plot window draws it: black background, lines one pixel wide.
    plot::PlotStyle style;
    style.background = *plot::backgroundColor(plot::kBlackIndex);
    const QImage image = plot::renderFlight(data, *channels, style);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QHttpServerResponse(QByteArrayLiteral("image/png"), png);
}

QHttpServerResponse HttpFront::tabFile(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    if (!upload)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    QString name = upload->fileName;
    bool plain = !name.isEmpty() && !name.startsWith(u'.');
    for (QChar ch : name)
        plain = plain && ch.unicode() < 0x7F && (ch.isLetterOrNumber() || ch == u'-' || ch == u'_' || ch == u'.');
    QByteArray bytes;
    // The stored file itself when it is one of ours; the database's copy of the same bytes else.
    const QFileInfo info(QDir(m_options.folder).filePath(name));
    QFile file(info.filePath());
    // Bounded by what is read, not by the size seen before: the file may grow in between.
    constexpr qint64 kMaxFile = kMaxUpload + 4096;
    bool fromFile = false;
    if (plain && info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)) {
        bytes = file.read(kMaxFile + 1);
        fromFile = bytes.size() <= kMaxFile;
    }
    if (!fromFile) {
        const auto content = contentOf(*id);
        if (!content)
            return pageError(Status::NotFound, QStringLiteral("The file of this upload is missing."));
        bytes = *content;
    }
    if (!plain)
        name = QStringLiteral("upload-%1.tab").arg(*id);
    QHttpServerResponse response(QByteArrayLiteral("text/tab-separated-values; charset=windows-1252"), bytes);
    response.setHeader(QByteArrayLiteral("Content-Disposition"), "attachment; filename=\"" + name.toLatin1() + '"');
    return response;
}

// The upload as an IGC file, when its columns carry what a fix needs: a position and a time.
// The contest upload's own nine columns have no time: it comes from the rows' times the
// client sent beside them. Without either the page shows no link and the address says why.
QHttpServerResponse HttpFront::igcFile(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    const std::shared_ptr<const QByteArray> content = upload ? contentOf(*id) : nullptr;
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const FlightData data = toFlightData(*content, parseRowTimes(m_db.times(*id).value_or(QByteArray())));
    IgcChannels channels;
    QByteArray why;
    if (!findIgcChannels(data, channels, why))
        return pageError(Status::NotFound, QStringLiteral("No IGC file can be made of this upload: ") + fromCp1252(why));
    // The upload's arrival ends the flight, as a simulator file's modification time does.
    IgcOptions options;
    igcTimesFromFile(data, upload->arrived, options.date, options.startSecond);
    options.pilot = upload->pilotId;
    IgcResult result;
    const QByteArray igc = igcFileContent(data, options, result);
    if (!result.ok)
        return pageError(Status::NotFound, QStringLiteral("No IGC file can be made of this upload: ")
                                               + fromCp1252(result.message));
    QString name = QStringLiteral("upload-%1.igc").arg(*id);
    QHttpServerResponse response(QByteArrayLiteral("application/vnd.fai.igc"), igc);
    response.setHeader(QByteArrayLiteral("Content-Disposition"), "attachment; filename=\"" + name.toLatin1() + '"');
    return response;
}

QHttpServerResponse HttpFront::apiList(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return apiError(Status::Unauthorized, QStringLiteral("a token is needed"));
    const ListRequest r = listRequest(request, m_options.pageSize);
    if (!r.error.isEmpty())
        return apiError(Status::BadRequest, r.error);
    int total = 0;
    QString error;
    const QList<UploadEntry> found = m_db.list(r.query, &total, &error);
    if (!error.isEmpty())
        return apiError(Status::ServiceUnavailable, QStringLiteral("the upload database cannot be read: ") + error);
    const qint64 latest = m_db.latestId();
    if (latest < 0)
        return apiError(Status::ServiceUnavailable, QStringLiteral("the upload database cannot be read"));
    QJsonArray uploads;
    for (const UploadEntry &u : found)
        uploads.append(uploadJson(u));
    return json(QJsonObject{{QStringLiteral("total"), total},
                            {QStringLiteral("page"), r.page},
                            {QStringLiteral("per_page"), m_options.pageSize},
                            {QStringLiteral("latest"), latest},
                            {QStringLiteral("uploads"), uploads}});
}

QHttpServerResponse HttpFront::apiLatest(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return apiError(Status::Unauthorized, QStringLiteral("a token is needed"));
    // An unreadable database is an error, never an empty day.
    const qint64 latest = m_db.latestId();
    const int total = m_db.count();
    if (latest < 0 || total < 0)
        return apiError(Status::ServiceUnavailable, QStringLiteral("the upload database cannot be read"));
    return json(QJsonObject{{QStringLiteral("latest"), latest}, {QStringLiteral("total"), total}});
}

QHttpServerResponse HttpFront::apiUpload(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return apiError(Status::Unauthorized, QStringLiteral("a token is needed"));
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    if (!upload)
        return apiError(Status::NotFound, QStringLiteral("no such upload"));
    QJsonObject out = uploadJson(*upload);
    out.insert(QStringLiteral("channels"), textArray(upload->header.split('\t')));
    return json(out);
}

QHttpServerResponse HttpFront::apiRows(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return apiError(Status::Unauthorized, QStringLiteral("a token is needed"));
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    const std::shared_ptr<const QByteArray> content = upload ? contentOf(*id) : nullptr;
    if (!content)
        return apiError(Status::NotFound, QStringLiteral("no such upload"));
    const int perPage = m_options.tablePageSize;
    const int pages = std::max(1, (upload->figures.rows + perPage - 1) / perPage);
    const QUrlQuery q = queryOf(request);
    int page = 1;
    if (q.hasQueryItem(QStringLiteral("page"))) {
        const auto n = number(q.queryItemValue(QStringLiteral("page")), pages);
        if (!n)
            return apiError(Status::BadRequest, QStringLiteral("page: a number from 1 to %1").arg(pages));
        page = int(*n);
    }
    QJsonArray rows;
    for (const QByteArrayList &row : dataRows(*content, (page - 1) * perPage, perPage))
        rows.append(textArray(row));
    return json(QJsonObject{{QStringLiteral("id"), upload->id},
                            {QStringLiteral("page"), page},
                            {QStringLiteral("pages"), pages},
                            {QStringLiteral("channels"), textArray(columnNames(*content))},
                            {QStringLiteral("rows"), rows}});
}

QHttpServerResponse HttpFront::trackImage(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    const std::shared_ptr<const QByteArray> content = upload ? contentOf(*id) : nullptr;
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const FlightData data = toFlightData(*content, parseRowTimes(m_db.times(*id).value_or(QByteArray())));
    QDate date;
    int startSecond = 0;
    igcTimesFromFile(data, upload->arrived, date, startSecond);
    // The plausible fixes: what the scoring saw.
    const std::vector<Fix> fixes = plausibleFixes(trackFromFlight(data, date).fixes);
    std::shared_ptr<const ContestTask> task = m_options.scorer ? m_options.scorer->task() : nullptr;
    std::vector<RoutePoint> route;
    if (m_options.scorer) {
        if (const auto result = resultOf(m_db, *id, m_options.scorer->key())) {
            for (const QJsonValue &v : QJsonDocument::fromJson(result->json).object().value(QStringLiteral("route")).toArray()) {
                const QJsonObject o = v.toObject();
                route.push_back({o.value(QStringLiteral("lat")).toDouble(), o.value(QStringLiteral("lon")).toDouble(), 0});
            }
        }
    }
    return QHttpServerResponse(QByteArrayLiteral("image/svg+xml"), trackSvg(fixes, task ? &task->task : nullptr, route));
}

QList<ClassResults> HttpFront::ranking(int *pending, QString *error)
{
    if (!m_options.scorer)
        return {};
    return rankResults(dayResults(m_db, m_options.scorer->key(), pending, error), m_options.pilots);
}

namespace {

// Changes whenever what the ranking shows does.
QByteArray rankingVersion(const QByteArray &key, const QList<ClassResults> &classes, int pending)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(key);
    hash.addData(QByteArray::number(pending));
    for (const ClassResults &c : classes)
        for (const RankedResult &r : c.rows)
            hash.addData(QByteArray::number(r.result.upload) + ':' + QByteArray::number(r.points) + ':' + r.result.json
                         + c.className.toUtf8() + r.pilot.name.toUtf8() + QByteArray::number(r.pilot.handicap));
    return hash.result().toHex().left(16);
}

}  // namespace

QHttpServerResponse HttpFront::resultsPage(const QHttpServerRequest &request, const QString &message, bool error)
{
    if (access(request) != Access::Granted)
        return html(loginPageHtml({}), Status::Unauthorized);
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    ResultsPage page;
    QString why;
    page.classes = ranking(&page.pending, &why);
    if (!why.isEmpty())
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read: ") + why);
    const std::shared_ptr<const ContestTask> task = m_options.scorer->task();
    page.task = task.get();
    page.version = rankingVersion(m_options.scorer->key(), page.classes, page.pending);
    page.message = message;
    page.messageIsError = error;
    return html(resultsPageHtml(page), error ? Status::BadRequest : Status::Ok);
}

QHttpServerResponse HttpFront::resultsCsvFile(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    QString why;
    const QList<ClassResults> classes = ranking(nullptr, &why);
    if (!why.isEmpty())
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read: ") + why);
    QHttpServerResponse response(QByteArrayLiteral("text/csv; charset=utf-8"),
                                 resultsCsv(classes, m_options.scorer->task() != nullptr));
    response.setHeader(QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("attachment; filename=\"results.csv\""));
    return response;
}

QHttpServerResponse HttpFront::apiResults(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return apiError(Status::Unauthorized, QStringLiteral("a token is needed"));
    if (!m_options.scorer)
        return apiError(Status::NotFound, QStringLiteral("this server scores no flights"));
    int pending = 0;
    QString why;
    const QList<ClassResults> classes = ranking(&pending, &why);
    if (!why.isEmpty())
        return apiError(Status::ServiceUnavailable, QStringLiteral("the upload database cannot be read: ") + why);
    const std::shared_ptr<const ContestTask> task = m_options.scorer->task();
    QJsonArray outClasses;
    for (const ClassResults &c : classes) {
        QJsonArray rows;
        for (const RankedResult &r : c.rows) {
            const ScoreResult &s = r.result.score;
            QJsonObject row{{QStringLiteral("rank"), r.rank},
                            {QStringLiteral("upload"), r.result.upload},
                            {QStringLiteral("pilot_id"), fromCp1252(r.result.pilotId)},
                            {QStringLiteral("pilot"), r.pilot.name},
                            {QStringLiteral("status"), QString::fromLatin1(statusName(s.status))},
                            {QStringLiteral("handicap"), r.pilot.handicap},
                            {QStringLiteral("points"), r.points}};
            // The stored result's own keys: type, distance, speed, times, route and legs.
            const QJsonObject score = QJsonDocument::fromJson(r.result.json).object();
            row.insert(QStringLiteral("score"), score);
            rows.append(row);
        }
        outClasses.append(QJsonObject{{QStringLiteral("class"), c.className}, {QStringLiteral("results"), rows}});
    }
    QJsonValue taskValue(QJsonValue::Null);
    if (task) {
        QJsonArray points;
        for (const TaskPoint &p : task->task.points)
            points.append(QJsonObject{{QStringLiteral("name"), p.name}, {QStringLiteral("lat"), p.latDeg}, {QStringLiteral("lon"), p.lonDeg}});
        taskValue = QJsonObject{{QStringLiteral("name"), task->task.name},
                                {QStringLiteral("source"), task->source},
                                {QStringLiteral("distance_km"), task->task.distanceM() / 1000},
                                {QStringLiteral("points"), points}};
    }
    return json(QJsonObject{{QStringLiteral("rules"), task ? QStringLiteral("task") : QStringLiteral("xcontest")},
                            {QStringLiteral("task"), taskValue},
                            {QStringLiteral("pending"), pending},
                            {QStringLiteral("version"), QString::fromLatin1(rankingVersion(m_options.scorer->key(), classes, pending))},
                            {QStringLiteral("classes"), outClasses}});
}

namespace {

// The first file of a multipart/form-data body (RFC 7578): its name and bytes; nullopt when
// the body is not one.
std::optional<QPair<QString, QByteArray>> uploadedFile(const QHttpServerRequest &request)
{
    QByteArray type;
    for (const auto &[name, value] : request.headers())
        if (name.compare("Content-Type", Qt::CaseInsensitive) == 0)
            type = value;
    const qsizetype at = type.indexOf("boundary=");
    if (!type.trimmed().toLower().startsWith("multipart/form-data") || at < 0)
        return std::nullopt;
    QByteArray boundary = type.mid(at + 9);
    if (const qsizetype semi = boundary.indexOf(';'); semi >= 0)
        boundary.truncate(semi);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty() || boundary.size() > 200)
        return std::nullopt;
    const QByteArray body = request.body();
    const QByteArray delimiter = "--" + boundary;
    qsizetype start = body.indexOf(delimiter);
    while (start >= 0) {
        const qsizetype headStart = start + delimiter.size() + 2;  // past the CRLF
        const qsizetype headEnd = body.indexOf("\r\n\r\n", headStart);
        if (headEnd < 0)
            return std::nullopt;
        const QByteArray head = body.mid(headStart, headEnd - headStart);
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            return std::nullopt;
        if (head.toLower().contains("filename=")) {
            QString name;
            const qsizetype f = head.indexOf("filename=\"");
            if (f >= 0) {
                const qsizetype end = head.indexOf('"', f + 10);
                name = QString::fromUtf8(head.mid(f + 10, end - f - 10));
            }
            return QPair<QString, QByteArray>(name, body.mid(headEnd + 4, next - headEnd - 4));
        }
        start = next + 2;
    }
    return std::nullopt;
}

}  // namespace

QHttpServerResponse HttpFront::postTask(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return html(loginPageHtml({}), Status::Unauthorized);
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    const auto file = uploadedFile(request);
    if (!file)
        return resultsPage(request, QStringLiteral("No task file came with the form; the task is unchanged."), true);
    QString why;
    const QString source = file->first.isEmpty() ? QStringLiteral("the web page") : file->first;
    if (!m_options.scorer->setTask(file->second, source, &why))
        return resultsPage(request, QStringLiteral("%1 is no task the server can use: %2. The task is unchanged.").arg(source, why), true);
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/results"));
    return response;
}

QHttpServerResponse HttpFront::clearTask(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return html(loginPageHtml({}), Status::Unauthorized);
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    m_options.scorer->clearTask();
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/results"));
    return response;
}

}  // namespace velmora::hq
