#include "httpfront.h"

#include "igcwriter.h"

#include "contestscorer.h"
#include "hqsession.h"
#include "trackdrawing.h"
#include "render.h"
#include "textutil.h"
#include "uploadfigures.h"
#include "webpages.h"
#include "exports.h"
#include "roster.h"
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
#include <QLocale>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

namespace velmora::hq {
namespace {

using Status = QHttpServerResponse::StatusCode;
// Shared by access(), login() and logout(), which each add the '=' themselves when they build or
// match a cookie.
constexpr const char *kCookie = "velmora_session";
// It also lies below 2^53 (9007199254740992), so a JSON client that keeps numbers as doubles still
// gets every accepted id exactly.
constexpr qint64 kMaxId = 999999999999999;  // 15 digits; more is no id of ours
// Channel numbers count from 1, as in the "ch" query value; channelChoice() leaves out those the
// upload does not have.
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

// API callers get the same shape for every failure, {"error": text}, with the status on the
// response itself. A 401 must also name the scheme the client should use, hence the extra header.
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
    // The query is taken still encoded, because after decoding a typed plus could not be told from
    // a blank. "a+b%2Bc" becomes "a%20b%2Bc" here and reads as "a b+c" once an item is decoded.
    QString raw = request.url().query(QUrl::FullyEncoded);
    raw.replace(u'+', QStringLiteral("%20"));
    return QUrlQuery(raw);
}

// Digits only, no sign, at most `max`.
std::optional<qint64> number(const QString &text, qint64 max)
{
    // Fifteen digits always fit a qint64, so toLongLong() below cannot overflow. The limit counts
    // leading zeros too: "007" gives 7, but sixteen digits are refused whatever their value.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    // Compared with '0' and '9' rather than with isDigit(), which would also accept the digits of
    // other scripts.
    for (QChar ch : text)
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
    const qint64 v = text.toLongLong();
    // Ids, pages and channels all count from 1, so "0" is refused like any other bad text. With
    // `max` 0 nothing passes.
    if (v < 1 || v > max)
        return std::nullopt;
    return v;
}

std::optional<qint64> uploadId(const QString &text)
{
    return number(text, kMaxId);
}

// JSON has no NaN or infinity. A figure that is absent or not finite becomes null, so the key is
// still there for the client.
QJsonValue jsonNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QJsonObject uploadJson(const UploadEntry &u, const Roster &roster)
{
    const auto &f = u.figures;
    const RosterEntry *entry = roster.find(u.pilotId);
    return QJsonObject{{QStringLiteral("id"), u.id},
                       {QStringLiteral("name"), entry ? QJsonValue(entry->name) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("competition_id"), entry ? QJsonValue(entry->competitionId) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("in_roster"), roster.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(entry != nullptr)},
                       {QStringLiteral("signature_check"), signatureCheck(u.signature, entry)},
                       {QStringLiteral("invalid"), u.invalid()},
                       {QStringLiteral("invalid_reason"), u.invalid() ? QJsonValue(u.invalidReason) : QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("counts"), u.counts},
                       {QStringLiteral("chosen"), u.chosen},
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
    int perPage = 100;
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
    if (q.hasQueryItem(QStringLiteral("sort"))) {
        const QString sort = q.queryItemValue(QStringLiteral("sort"), QUrl::FullyDecoded);
        bool known = false;
        for (const SortColumn &c : sortColumns())
            if (sort == QLatin1String(c.name)) {
                r.query.sort = c.sort;
                known = true;
            }
        if (!known)
            r.error = QStringLiteral("sort: id, pilot, arrival, rows, duration or signature");
    }
    r.query.ascending = defaultAscending(r.query.sort);
    if (q.hasQueryItem(QStringLiteral("dir"))) {
        const QString dir = q.queryItemValue(QStringLiteral("dir"), QUrl::FullyDecoded);
        if (dir == QLatin1String("asc") || dir == QLatin1String("desc"))
            r.query.ascending = dir == QLatin1String("asc");
        else
            r.error = QStringLiteral("dir: \"asc\" or \"desc\"");
    }
    r.perPage = pageSize;
    if (q.hasQueryItem(QStringLiteral("per"))) {
        const auto n = number(q.queryItemValue(QStringLiteral("per")), 1000);
        if (!n || (*n != 25 && *n != 50 && *n != 100 && *n != 250))
            r.error = QStringLiteral("per: 25, 50, 100 or 250");
        else
            r.perPage = int(*n);
    }
    r.query.limit = r.perPage;
    r.query.offset = (r.page - 1) * r.perPage;
    return r;
}

// Channels 1..count from "ch" values, each a number or a comma list; none given: `fallback`.
std::optional<QList<int>> channelChoice(const QUrlQuery &q, int count, const QList<int> &fallback)
{
    // Keeps the order of the request and drops repeats: "ch=8,4&ch=8" gives 8, 4. One bad number
    // refuses the whole choice instead of being skipped.
    QList<int> out;
    for (const QString &value : q.allQueryItemValues(QStringLiteral("ch"), QUrl::FullyDecoded)) {
        for (const QString &part : value.split(u',', Qt::SkipEmptyParts)) {
            const auto n = number(part.trimmed(), count);
            // Checked before the test for repeats, so once 20 channels are chosen any further
            // value is refused, even one already in the list.
            if (!n || out.size() >= 20)
                return std::nullopt;
            if (!out.contains(int(*n)))
                out.append(int(*n));
        }
    }
    // Depends on whether "ch" was sent, not on `out` being empty: "ch=" yields an empty choice,
    // and only an address without "ch" gets the fallback. With 5 channels the fallback 8, 4
    // shrinks to 4.
    if (!q.hasQueryItem(QStringLiteral("ch")))
        for (int c : fallback)
            if (c <= count)
                out.append(c);
    return out;
}

// Returns every value, since a header may occur more than once and access() has to look at each.
// Header names do not depend on case.
QList<QByteArray> headerValues(const QHttpServerRequest &request, QByteArrayView name)
{
    QList<QByteArray> out;
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            out.append(value);
    return out;
}

// The 32 raw bytes of the SHA-256 hash are the key of the session map, so the map never holds a
// cookie value itself.
QByteArray digest(QByteArrayView text)
{
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256);
}

// The form token of a session: derived from the cookie, which a page of another site can
// neither read nor guess, so the token needs no storage of its own.
QString formTokenOf(const QByteArray &session)
{
    if (session.isEmpty())
        return {};
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash("velmora-hq form token", session, QCryptographicHash::Sha256).toHex());
}

// A form's fields (application/x-www-form-urlencoded), '+' being a blank.
QUrlQuery formOf(const QByteArray &body)
{
    QByteArray b = body;
    b.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(b));
}

QString formValue(const QUrlQuery &form, const QString &name)
{
    return form.queryItemValue(name, QUrl::FullyDecoded);
}

// Where a sign-in may lead: a path of this site, never another host ("//evil", "/\\evil").
bool localTarget(const QString &next)
{
    if (!next.startsWith(u'/') || next.startsWith(QLatin1String("//")) || next.size() > 1000)
        return false;
    for (QChar ch : next)
        if (ch.unicode() <= 0x20 || ch.unicode() >= 0x7F || ch == u'\\')
            return false;
    return !next.startsWith(QLatin1String("/login")) && !next.startsWith(QLatin1String("/logout"));
}

// The parts of a multipart/form-data body (RFC 7578): name -> content.
std::optional<QHash<QString, QByteArray>> multipartOf(const QHttpServerRequest &request, const QByteArray &contentType)
{
    const qsizetype at = contentType.indexOf("boundary=");
    if (!contentType.trimmed().startsWith("multipart/form-data") || at < 0)
        return std::nullopt;
    QByteArray boundary = contentType.mid(at + 9);
    if (const qsizetype semi = boundary.indexOf(';'); semi >= 0)
        boundary.truncate(semi);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    if (boundary.isEmpty() || boundary.size() > 70)
        return std::nullopt;
    const QByteArray body = request.body();
    const QByteArray delimiter = "--" + boundary;
    QHash<QString, QByteArray> parts;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            return parts;
        if (body.mid(pos, 2) != "\r\n")
            return std::nullopt;
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (headEnd < 0 || next < 0 || headEnd > next)
            return std::nullopt;
        const QByteArray head = body.mid(pos, headEnd - pos);
        QString name;
        for (const QByteArray &line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (!l.toLower().startsWith("content-disposition:"))
                continue;
            const qsizetype n = l.indexOf("name=\"");
            if (n >= 0) {
                const qsizetype end = l.indexOf('"', n + 6);
                name = QString::fromUtf8(l.mid(n + 6, end - n - 6));
            }
        }
        if (!name.isEmpty() && !parts.contains(name))
            parts.insert(name, body.mid(headEnd + 4, next - headEnd - 4));
        pos = next + 2;
    }
    return std::nullopt;
}

QByteArray headerValue(const QHttpServerRequest &request, QByteArrayView name)
{
    for (const auto &[key, value] : request.headers())
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// Every data line at once, one array of numbers per column (null where a cell is no number),
// for the chart: written directly, since a QJsonArray of a long flight's values is slow.
QByteArray rowsAsColumns(const UploadEntry &upload, const QByteArray &content, const RowTimes &times)
{
    const QByteArrayList names = columnNames(content);
    const int n = int(names.size());
    QList<QByteArray> columns(n);
    int rows = 0;
    for (QByteArray &c : columns)
        c.reserve(upload.figures.rows * 8);
    for (const QByteArrayList &row : dataRows(content, 0, upload.figures.rows)) {
        for (int c = 0; c < n; ++c) {
            QByteArray &out = columns[c];
            if (rows > 0)
                out += ',';
            bool ok = false;
            const double v = c < row.size() ? row[c].trimmed().toDouble(&ok) : 0.0;
            out += ok && std::isfinite(v) ? QByteArray::number(v, 'g', QLocale::FloatingPointShortest) : QByteArray("null");
        }
        ++rows;
    }
    QByteArray out = "{\"id\":" + QByteArray::number(upload.id) + ",\"arrived\":\""
                     + upload.arrived.toUTC().toString(Qt::ISODateWithMs).toLatin1() + "\",\"count\":" + QByteArray::number(rows)
                     + ",\"channels\":" + QJsonDocument(textArray(names)).toJson(QJsonDocument::Compact) + ",\"columns\":[";
    for (int c = 0; c < n; ++c) {
        if (c > 0)
            out += ',';
        out += '[' + columns[c] + ']';
    }
    out += ']';
    // The rows' times the client sent beside them, when it did: UTC seconds of the day, or
    // seconds from the first row.
    if (!times.empty()) {
        out += ",\"times\":{\"kind\":\"" + QByteArray(times.utc ? "utc" : "elapsed") + "\",\"seconds\":[";
        for (qsizetype i = 0; i < times.seconds.size(); ++i) {
            if (i > 0)
                out += ',';
            const double t = times.seconds[i];
            out += std::isfinite(t) ? QByteArray::number(t, 'g', QLocale::FloatingPointShortest) : QByteArray("null");
        }
        out += "]}";
    }
    out += '}';
    return out;
}

}  // namespace

HttpFront::HttpFront(UploadDb &db, WebOptions options, QObject *parent)
    : QObject(parent), m_db(db), m_options(std::move(options)), m_http(std::make_unique<QHttpServer>()),
      m_throttle(m_options.wrongTokensPerMinute)
{
    QHttpServer &h = *m_http;
    using Method = QHttpServerRequest::Method;
    h.route(QStringLiteral("/"), Method::Get, [this](const QHttpServerRequest &r) { return listPage(r); });
    h.route(QStringLiteral("/login"), Method::Get, [this](const QHttpServerRequest &r) {
        return access(r) == Access::Granted ? listPage(r) : html(loginPageHtml({}), Status::Ok);
    });
    h.route(QStringLiteral("/roster"), Method::Get, [this](const QHttpServerRequest &r) { return rosterPage(r); });
    h.route(QStringLiteral("/problems"), Method::Get, [this](const QHttpServerRequest &r) { return problemsPage(r); });
    h.route(QStringLiteral("/export/uploads.csv"), Method::Get, [this](const QHttpServerRequest &r) { return uploadsCsv(r); });
    h.route(QStringLiteral("/export/roster.csv"), Method::Get, [this](const QHttpServerRequest &r) { return rosterExport(r, false); });
    h.route(QStringLiteral("/api/roster"), Method::Get, [this](const QHttpServerRequest &r) { return rosterExport(r, true); });
    h.route(QStringLiteral("/export/files.zip"), Method::Get, [this](const QHttpServerRequest &r) { return filesZip(r); });
    h.route(QStringLiteral("/roster"), Method::Post, [this](const QHttpServerRequest &r) { return rosterUpload(r); });
    h.route(QStringLiteral("/upload/<arg>/decide"), Method::Post,
            [this](const QString &id, const QHttpServerRequest &r) { return decide(id, r); });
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
    // The chart: uPlot (built in from its npm package) and the page's script around it.
    const auto asset = [&h](const QString &path, const QString &resource, const QByteArray &type) {
        h.route(path, Method::Get, [resource, type] {
            static QHash<QString, QByteArray> made;
            auto it = made.find(resource);
            if (it == made.end()) {
                QFile f(resource);
                it = made.insert(resource, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            }
            return QHttpServerResponse(type, *it);
        });
    };
    asset(QStringLiteral("/static/chart.js"), QStringLiteral(":/web/chart.js"), "text/javascript; charset=utf-8");
    asset(QStringLiteral("/static/results.js"), QStringLiteral(":/web/results.js"), "text/javascript; charset=utf-8");
    asset(QStringLiteral("/static/uPlot.iife.min.js"), QStringLiteral(":/web/uplot/uPlot.iife.min.js"), "text/javascript; charset=utf-8");
    asset(QStringLiteral("/static/uPlot.min.css"), QStringLiteral(":/web/uplot/uPlot.min.css"), "text/css; charset=utf-8");
    // Browsers ask for it on every page; there is none.
    h.route(QStringLiteral("/favicon.ico"), Method::Get, [] { return QHttpServerResponse(Status::NoContent); });
    h.route(QStringLiteral("/static/style.css"), Method::Get,
            [] {
                static const QByteArray css = styleSheet();
                return QHttpServerResponse(QByteArrayLiteral("text/css; charset=utf-8"), css);
            });

    h.afterRequest([this](QHttpServerResponse &&answer, const QHttpServerRequest &request) {
        QHttpServerResponse response = std::move(answer);
        if (!m_throttledClient.isNull()) {
            // Whatever the route would have said: the token was not even looked at.
            const QString text = QStringLiteral("Too many wrong tokens from your address; try again in a minute.");
            response = request.url().path().startsWith(QLatin1String("/api/"))
                           ? apiError(Status::TooManyRequests, text)
                           : html(loginPageHtml(text), Status::TooManyRequests);
            response.setHeader(QByteArrayLiteral("Retry-After"),
                               QByteArray::number(m_throttle.retryAfter(m_throttledClient, QDateTime::currentMSecsSinceEpoch())));
            m_throttledClient.clear();
        }
        if (m_dropCookie)
            response.setHeader(QByteArrayLiteral("Set-Cookie"),
                               QByteArray(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        m_dropCookie = false;
        for (const auto &[name, value] : securityHeaders())
            response.setHeader(name, value);
        response.setHeader(QByteArrayLiteral("Connection"), QByteArrayLiteral("close"));
        return response;
    });
    h.setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        const QByteArray body = refusal(404);
        responder.socket()->write(body);
    });
}

// Defined here, where QHttpServer is a complete type, as the deleter of the unique_ptr needs.
HttpFront::~HttpFront() = default;

bool HttpFront::listen(const QHostAddress &address, quint16 port, QString *error)
{
    // Owned by this function until bind() takes it over, so the failure path must delete it. Meant
    // to be called once: a second call would replace the pointer while the first gate stays bound
    // to the server.
    m_gate = new HttpGate(m_options.limits);
    if (!m_gate->listen(address, port)) {
        // The text has to be copied out before the gate that holds it is deleted.
        if (error)
            *error = m_gate->errorString();
        delete m_gate;
        // A null gate is what tells port() that nothing is listening.
        m_gate = nullptr;
        return false;
    }
    m_http->bind(m_gate);  // takes ownership
    return true;
}

// The port really in use, which matters when listen() was given 0 and the system chose one; 0
// while not listening.
quint16 HttpFront::port() const
{
    return m_gate ? m_gate->serverPort() : 0;
}

HttpFront::Visitor HttpFront::visitor(const QHttpServerRequest &request)
{
    Visitor v;
    const QByteArray client = clientKey(request.remoteAddress());
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // A guesser's tries are not looked at, so they tell nothing, not even a right token.
    if (m_throttle.refused(client, nowMs)) {
        m_throttledClient = client;
        return v;
    }
    bool presented = false;
    for (const QByteArray &value : headerValues(request, "Authorization")) {
        if (value.size() > 7 && value.first(7).compare("Bearer ", Qt::CaseInsensitive) == 0) {
            presented = true;
            const bool right = sameSecret(value.mid(7).trimmed(), m_options.token);
            v.bearer = v.bearer || right;
            v.wrongBearer = v.wrongBearer || !right;
        }
    }
    if (v.bearer) {
        v.granted = true;
        v.wrongBearer = false;
        return v;
    }
    const QDateTime now = QDateTime::currentDateTimeUtc();
    bool cookie = false;
    for (const QByteArray &header : headerValues(request, "Cookie")) {
        for (const QByteArray &pair : header.split(';')) {
            const QByteArray item = pair.trimmed();
            if (!item.startsWith(QByteArray(kCookie) + '='))
                continue;
            cookie = true;
            // Looked up by its digest: the database never holds a value that would sign anyone in.
            const QByteArray value = item.mid(qsizetype(qstrlen(kCookie)) + 1);
            if (!value.isEmpty() && m_db.sessionValid(digest(value), now)) {
                v.granted = true;
                v.session = value;
                return v;
            }
        }
    }
    // No credentials at all is no guess; a wrong one is, on every path.
    if (presented || cookie)
        m_throttle.failed(client, nowMs);
    m_dropCookie = cookie;
    return v;
}

HttpFront::Access HttpFront::access(const QHttpServerRequest &request)
{
    return visitor(request).granted ? Access::Granted : Access::Denied;
}

PageContext HttpFront::context(const Visitor &v) const
{
    PageContext c;
    c.formToken = formTokenOf(v.session);
    c.zone = m_options.zone;
    return c;
}

std::optional<QHttpServerResponse> HttpFront::refuseForgery(const QHttpServerRequest &request, const Visitor &v,
                                                            const QString &formToken)
{
    if (!v.granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    // A browser names the page a form came from; it must be one of ours (RFC 6454 7.3).
    const QByteArray origin = headerValue(request, "Origin");
    const QByteArray host = headerValue(request, "Host");
    if (!origin.isEmpty() && (host.isEmpty() || origin != "http://" + host))
        return pageError(Status::Forbidden, QStringLiteral("This form was sent from another site, and is refused."));
    const QByteArray site = headerValue(request, "Sec-Fetch-Site");
    if (!site.isEmpty() && site != "same-origin" && site != "none")
        return pageError(Status::Forbidden, QStringLiteral("This form was sent from another site, and is refused."));
    // A script with the bearer token has no page that another site could make it post from.
    if (!v.bearer && (formToken.isEmpty() || !sameSecret(formToken.toLatin1(), formTokenOf(v.session).toLatin1())))
        return pageError(Status::Forbidden, QStringLiteral("The form's token is missing or out of date: reload the page and try again."));
    return std::nullopt;
}

QHttpServerResponse HttpFront::signInFirst(const QHttpServerRequest &request)
{
    // Signing in then leads back to the page asked for.
    const QString next = request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded);
    return html(loginPageHtml({}, localTarget(next) && next != QLatin1String("/") ? next : QString()), Status::Unauthorized);
}

void HttpFront::today(QDateTime *from, QDateTime *to, QString *day) const
{
    const QDate date = QDateTime::currentDateTimeUtc().toTimeZone(m_options.zone).date();
    *from = QDateTime(date, QTime(0, 0), m_options.zone).toUTC();
    *to = QDateTime(date.addDays(1), QTime(0, 0), m_options.zone).toUTC();
    if (day)
        *day = date.toString(Qt::ISODate);
}

QByteArray HttpFront::newSession()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    quint32 words[8];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray value = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
    m_db.addSession(digest(value), now.addSecs(qint64(m_options.sessionHours) * 3600), m_options.maxSessions);
    return value;
}

QHttpServerResponse HttpFront::login(const QHttpServerRequest &request)
{
    const QByteArray client = clientKey(request.remoteAddress());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_throttle.refused(client, now)) {
        m_throttledClient = client;
        return html(loginPageHtml({}), Status::TooManyRequests);
    }
    QByteArray body = request.body();
    body.replace('+', "%20");
    const QUrlQuery form(QString::fromLatin1(body));
    const QByteArray token = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
    QString next = form.queryItemValue(QStringLiteral("next"), QUrl::FullyDecoded);
    if (!localTarget(next))
        next = QStringLiteral("/");
    if (!sameSecret(token.trimmed(), m_options.token)) {
        m_throttle.failed(client, now);
        return html(loginPageHtml(QStringLiteral("Wrong token."), next == QLatin1String("/") ? QString() : next),
                    Status::Unauthorized);
    }
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), next.toLatin1());
    response.setHeader(QByteArrayLiteral("Set-Cookie"),
                       QByteArray(kCookie) + '=' + newSession() + "; Path=/; Max-Age="
                           + QByteArray::number(qint64(m_options.sessionHours) * 3600) + "; HttpOnly; SameSite=Strict");
    return response;
}

QHttpServerResponse HttpFront::logout(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    if (v.granted && !v.bearer) {
        if (auto refused = refuseForgery(request, v, formValue(formOf(request.body()), QStringLiteral("form_token"))))
            return std::move(*refused);
    }
    // Gone from the store: every browser and window that carries this cookie is signed out,
    // and a restart does not bring it back.
    if (!v.session.isEmpty())
        m_db.removeSession(digest(v.session));
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/login"));
    response.setHeader(QByteArrayLiteral("Set-Cookie"),
                       QByteArray(kCookie) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    return response;
}

// Keeps the text of one upload, since a page view is usually followed by requests for its plot or
// file. The shared pointer keeps a caller's text alive when another id replaces the entry. Nothing
// here discards an entry because the database changed, so a stored text must not change under its
// id.
std::shared_ptr<const QByteArray> HttpFront::contentOf(qint64 id)
{
    if (m_cached && m_cachedId == id)
        return m_cached;
    std::optional<QByteArray> text = m_db.content(id);
    if (!text)
        return nullptr;
    // Set only once the text was found: a failed lookup leaves the earlier entry valid and is
    // tried anew next time.
    m_cachedId = id;
    m_cached = std::make_shared<const QByteArray>(std::move(*text));
    return m_cached;
}

QHttpServerResponse HttpFront::listPage(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    if (!v.granted)
        return signInFirst(request);
    const ListRequest r = listRequest(request, m_options.pageSize);
    if (!r.error.isEmpty())
        return pageError(Status::BadRequest, r.error);
    ListPage page;
    QString error;
    page.uploads = m_db.list(r.query, &page.total, &error);
    if (!error.isEmpty())
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read: ") + error);
    page.page = r.page;
    page.pages = std::max(1, (page.total + r.perPage - 1) / r.perPage);
    if (r.page > page.pages)
        return pageError(Status::NotFound, QStringLiteral("There is no page %1.").arg(r.page));
    page.latest = m_db.latestId();
    if (page.latest < 0)
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read."));
    page.pilotFilter = r.query.pilot;
    page.lastPerPilot = r.query.lastPerPilot;
    page.sort = r.query.sort;
    page.ascending = r.query.ascending;
    page.perPage = r.perPage;
    page.context = context(v);
    page.roster = m_db.roster();
    page.decisionMark = m_db.lastDecisionId();
    return html(listPageHtml(page));
}

QHttpServerResponse HttpFront::uploadPage(const QString &idText, const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    if (!v.granted)
        return signInFirst(request);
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
    page.context = context(v);
    const Roster roster = m_db.roster();
    page.haveRoster = !roster.isEmpty();
    page.rosterEntry = roster.find(upload->pilotId);
    page.decisions = m_db.decisions(upload->id);
    ListQuery counting;
    counting.lastPerPilot = true;
    counting.pilot = upload->pilotId;
    counting.limit = 1000;
    for (const UploadEntry &c : m_db.list(counting))
        if (c.pilotId == upload->pilotId)
            page.countingId = c.id;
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
    // Answers with an error page rather than the login form, as this address is fetched as an
    // image, not opened as a page. The other downloads do the same.
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto id = uploadId(idText);
    const std::shared_ptr<const QByteArray> content = id ? contentOf(*id) : nullptr;
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const FlightData data = toFlightData(*content);
    // Checked against the channels of the parsed data, so every number passed on to renderFlight()
    // exists there.
    const auto channels = channelChoice(queryOf(request), data.channelCount(), kDefaultPlot);
    if (!channels)
        return pageError(Status::BadRequest, QStringLiteral("ch: channel numbers from 1 to %1").arg(data.channelCount()));
    // As the desktop's first plot window draws it: black background, lines one pixel wide.
    plot::PlotStyle style;
    style.background = *plot::backgroundColor(plot::kBlackIndex);
    const QImage image = plot::renderFlight(data, *channels, style);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save() needs a device that is open for writing; the bytes end up in `png`.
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
    // Only a plain name is used as a path or put in a header. Without slashes and without a
    // leading dot it cannot leave the folder, and without quotes or line breaks it cannot break
    // the header. "a/b.tab" fails, so the database's text is sent under a name made from the id.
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
    // A symbolic link is passed over because it could lead out of the folder despite its plain
    // name.
    if (plain && info.isFile() && !info.isSymLink() && file.open(QIODevice::ReadOnly)) {
        // One byte more than allowed is asked for, so a file that is too long shows itself by a
        // result above kMaxFile and is not sent cut off.
        bytes = file.read(kMaxFile + 1);
        fromFile = bytes.size() <= kMaxFile;
    }
    if (!fromFile) {
        const auto content = contentOf(*id);
        if (!content)
            return pageError(Status::NotFound, QStringLiteral("The file of this upload is missing."));
        // Replaces whatever was read from a file that proved too long.
        bytes = *content;
    }
    if (!plain)
        name = QStringLiteral("upload-%1.tab").arg(*id);
    QHttpServerResponse response(QByteArrayLiteral("text/tab-separated-values; charset=windows-1252"), bytes);
    response.setHeader(QByteArrayLiteral("Content-Disposition"), "attachment; filename=\"" + name.toLatin1() + '"');
    return response;
}

// The upload `idText` names and its stored file; no file when there is no such upload or its
// file cannot be read.
std::pair<std::optional<UploadEntry>, std::shared_ptr<const QByteArray>> HttpFront::storedUpload(const QString &idText)
{
    const auto id = uploadId(idText);
    std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    std::shared_ptr<const QByteArray> content = upload ? contentOf(*id) : nullptr;
    return {std::move(upload), std::move(content)};
}

// The upload as an IGC file, when its columns carry what a fix needs: a position and a time.
// The contest upload's own nine columns have no time: it comes from the rows' times the
// client sent beside them. Without either the page shows no link and the address says why.
QHttpServerResponse HttpFront::igcFile(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto [upload, content] = storedUpload(idText);
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    QString why;
    const std::optional<QByteArray> igc = igcOf(*upload, *content, &why);
    if (!igc)
        return pageError(Status::NotFound, QStringLiteral("No IGC file can be made of this upload: ") + why);
    QString name = QStringLiteral("upload-%1.igc").arg(upload->id);
    QHttpServerResponse response(QByteArrayLiteral("application/vnd.fai.igc"), *igc);
    response.setHeader(QByteArrayLiteral("Content-Disposition"), "attachment; filename=\"" + name.toLatin1() + '"');
    return response;
}

std::optional<QByteArray> HttpFront::igcOf(const UploadEntry &upload, const QByteArray &content, QString *why)
{
    const FlightData data = toFlightData(content, parseRowTimes(m_db.times(upload.id).value_or(QByteArray())));
    IgcChannels channels;
    QByteArray missing;
    if (!findIgcChannels(data, channels, missing)) {
        *why = fromCp1252(missing);
        return std::nullopt;
    }
    // The upload's arrival ends the flight, as a simulator file's modification time does.
    IgcOptions options;
    igcTimesFromFile(data, upload.arrived, options.date, options.startSecond);
    options.pilot = upload.pilotId;
    IgcResult result;
    const QByteArray igc = igcFileContent(data, options, result);
    if (!result.ok) {
        *why = fromCp1252(result.message);
        return std::nullopt;
    }
    return igc;
}

QHttpServerResponse HttpFront::apiList(const QHttpServerRequest &request)
{
    if (const Visitor v = visitor(request); !v.granted)
        return apiError(Status::Unauthorized, v.wrongBearer ? QStringLiteral("wrong token") : QStringLiteral("a token is needed"));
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
    const Roster roster = m_db.roster();
    QJsonArray uploads;
    for (const UploadEntry &u : found) {
        QJsonObject o = uploadJson(u, roster);
        o.insert(QStringLiteral("arrived_shown"), formatTime(u.arrived, m_options.zone));
        uploads.append(o);
    }
    return json(QJsonObject{{QStringLiteral("total"), total},
                            {QStringLiteral("page"), r.page},
                            {QStringLiteral("per_page"), r.perPage},
                            {QStringLiteral("decisions"), m_db.lastDecisionId()},
                            {QStringLiteral("latest"), latest},
                            {QStringLiteral("uploads"), uploads}});
}

QHttpServerResponse HttpFront::apiLatest(const QHttpServerRequest &request)
{
    if (const Visitor v = visitor(request); !v.granted)
        return apiError(Status::Unauthorized, v.wrongBearer ? QStringLiteral("wrong token") : QStringLiteral("a token is needed"));
    // An unreadable database is an error, never an empty day.
    const qint64 latest = m_db.latestId();
    const int total = m_db.count();
    if (latest < 0 || total < 0)
        return apiError(Status::ServiceUnavailable, QStringLiteral("the upload database cannot be read"));
    return json(QJsonObject{{QStringLiteral("latest"), latest},
                            {QStringLiteral("total"), total},
                            {QStringLiteral("decisions"), m_db.lastDecisionId()}});
}

QHttpServerResponse HttpFront::apiUpload(const QString &idText, const QHttpServerRequest &request)
{
    if (const Visitor v = visitor(request); !v.granted)
        return apiError(Status::Unauthorized, v.wrongBearer ? QStringLiteral("wrong token") : QStringLiteral("a token is needed"));
    const auto id = uploadId(idText);
    const std::optional<UploadEntry> upload = id ? m_db.find(*id) : std::nullopt;
    if (!upload)
        return apiError(Status::NotFound, QStringLiteral("no such upload"));
    QJsonObject out = uploadJson(*upload, m_db.roster());
    QJsonArray history;
    for (const DecisionEntry &d : m_db.decisions(upload->id))
        history.append(QJsonObject{{QStringLiteral("decision"), decisionName(d.decision)},
                                   {QStringLiteral("reason"), d.reason},
                                   {QStringLiteral("at"), d.at.toUTC().toString(Qt::ISODateWithMs)}});
    out.insert(QStringLiteral("decisions"), history);
    out.insert(QStringLiteral("channels"), textArray(upload->header.split('\t')));
    return json(out);
}

QHttpServerResponse HttpFront::apiRows(const QString &idText, const QHttpServerRequest &request)
{
    if (const Visitor v = visitor(request); !v.granted)
        return apiError(Status::Unauthorized, v.wrongBearer ? QStringLiteral("wrong token") : QStringLiteral("a token is needed"));
    const auto [upload, content] = storedUpload(idText);
    if (!content)
        return apiError(Status::NotFound, QStringLiteral("no such upload"));
    const int perPage = m_options.tablePageSize;
    const int pages = std::max(1, (upload->figures.rows + perPage - 1) / perPage);
    const QUrlQuery q = queryOf(request);
    if (q.hasQueryItem(QStringLiteral("format"))) {
        if (q.queryItemValue(QStringLiteral("format")) != QLatin1String("columns"))
            return apiError(Status::BadRequest, QStringLiteral("format: \"columns\""));
        return QHttpServerResponse(QByteArrayLiteral("application/json"),
                                   rowsAsColumns(*upload, *content, parseRowTimes(m_db.times(upload->id).value_or(QByteArray()))));
    }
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

RosterPage HttpFront::rosterView(const Visitor &v, bool missingOnly)
{
    RosterPage page;
    page.context = context(v);
    page.missingOnly = missingOnly;
    page.source = m_db.rosterSource(&page.loaded);
    QDateTime from, to;
    today(&from, &to, &page.day);
    // Today's upload that counts for each pilot (decisions followed), by pilot ID.
    QHash<QByteArray, UploadEntry> counting;
    ListQuery q;
    q.lastPerPilot = true;
    q.limit = 1000000;
    for (const UploadEntry &u : m_db.list(q))
        if (u.arrived >= from && u.arrived < to)
            counting.insert(u.pilotId, u);
    // A pilot has uploaded when any valid upload came today, even if the office made an
    // upload of another day the one that counts.
    const QSet<QByteArray> uploaded = m_db.pilotsWithValidUpload(from, to);
    const Roster roster = m_db.roster();
    page.total = int(roster.size());
    for (const RosterEntry &e : roster.entries()) {
        RosterPilot p;
        p.entry = e;
        p.uploaded = uploaded.contains(e.pilot);
        if (const auto it = counting.constFind(e.pilot); it != counting.constEnd())
            p.counting = *it;
        if (!p.uploaded)
            ++page.missing;
        if (!missingOnly || !p.uploaded)
            page.pilots.append(p);
    }
    return page;
}

QHttpServerResponse HttpFront::rosterPage(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    if (!v.granted)
        return signInFirst(request);
    const QString view = queryOf(request).queryItemValue(QStringLiteral("view"), QUrl::FullyDecoded);
    if (!view.isEmpty() && view != QLatin1String("missing") && view != QLatin1String("all"))
        return pageError(Status::BadRequest, QStringLiteral("view: \"all\" or \"missing\""));
    RosterPage page = rosterView(v, view == QLatin1String("missing"));
    if (queryOf(request).hasQueryItem(QStringLiteral("loaded")))
        page.message = QStringLiteral("The roster is loaded.");
    return html(rosterPageHtml(page));
}

QHttpServerResponse HttpFront::problemsPage(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    if (!v.granted)
        return signInFirst(request);
    ProblemsPage page;
    page.context = context(v);
    page.problems = m_db.problems(500, &page.total);
    return html(problemsPageHtml(page));
}

QHttpServerResponse HttpFront::rosterUpload(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    const auto parts = multipartOf(request, headerValue(request, "Content-Type"));
    const QString formToken = parts ? QString::fromLatin1(parts->value(QStringLiteral("form_token"))) : QString();
    if (auto refused = refuseForgery(request, v, formToken))
        return std::move(*refused);
    if (!parts || !parts->contains(QStringLiteral("roster")))
        return pageError(Status::BadRequest, QStringLiteral("The form holds no roster file."));
    const RosterRead read = readRoster(parts->value(QStringLiteral("roster")));
    const auto refusedPage = [&](const QString &message, Status status) {
        RosterPage page = rosterView(v, false);
        page.message = message;
        page.error = true;
        return html(rosterPageHtml(page), status);
    };
    if (!read.roster)
        return refusedPage(QStringLiteral("The roster was not loaded, nothing changed: ") + read.message,
                           Status::UnprocessableEntity);
    QString error;
    if (!m_db.replaceRoster(*read.roster, QStringLiteral("the web page"), QDateTime::currentDateTimeUtc(), &error))
        return refusedPage(QStringLiteral("The roster could not be stored, nothing changed: ") + error, Status::ServiceUnavailable);
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/roster?loaded=1"));
    return response;
}

QHttpServerResponse HttpFront::decide(const QString &idText, const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    const QUrlQuery form = formOf(request.body());
    if (auto refused = refuseForgery(request, v, formValue(form, QStringLiteral("form_token"))))
        return std::move(*refused);
    const auto id = uploadId(idText);
    if (!id || !m_db.find(*id))
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const auto decision = decisionFromName(formValue(form, QStringLiteral("decision")));
    if (!decision)
        return pageError(Status::BadRequest, QStringLiteral("decision: invalid, valid, counts or default"));
    const QString reason = formValue(form, QStringLiteral("reason")).trimmed().left(200);
    QString message;
    switch (m_db.decide(*id, *decision, reason, QDateTime::currentDateTimeUtc(), &message)) {
    case DecideResult::Done: break;
    case DecideResult::NoSuchUpload: return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    case DecideResult::AlreadySo:
    case DecideResult::NotAllowed: return pageError(Status::Conflict, QStringLiteral("Nothing changed: ") + message + u'.');
    case DecideResult::Failed:
        return pageError(Status::ServiceUnavailable, QStringLiteral("The decision could not be stored: ") + message);
    }
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QStringLiteral("/upload/%1#decisions").arg(*id).toLatin1());
    return response;
}

QHttpServerResponse HttpFront::trackImage(const QString &idText, const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const auto [upload, content] = storedUpload(idText);
    if (!content)
        return pageError(Status::NotFound, QStringLiteral("There is no such upload."));
    const FlightData data = toFlightData(*content, parseRowTimes(m_db.times(upload->id).value_or(QByteArray())));
    QDate date;
    int startSecond = 0;
    igcTimesFromFile(data, upload->arrived, date, startSecond);
    // The plausible fixes: what the scoring saw.
    const std::vector<Fix> fixes = plausibleFixes(trackFromFlight(data, date).fixes);
    std::shared_ptr<const ContestTask> task = m_options.scorer ? m_options.scorer->task() : nullptr;
    std::vector<RoutePoint> route;
    if (m_options.scorer) {
        if (const auto result = resultOf(m_db, upload->id, m_options.scorer->key())) {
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
    const QList<StoredResult> results = dayResults(m_db, m_options.scorer->key(), pending, error);
    if (m_options.pilots)
        return rankResults(results, m_options.pilots);
    // The roster's names, classes and handicaps; a pilot it does not list is their ID.
    const Roster roster = m_db.roster();
    return rankResults(results, [&roster](const QByteArray &id) -> std::optional<PilotInfo> {
        const RosterEntry *e = roster.find(id);
        if (!e)
            return std::nullopt;
        return PilotInfo{e->name, e->pilotClass, e->handicap.value_or(100), e->competitionId};
    });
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

namespace {

QHttpServerResponse csvFile(const QByteArray &body, const QString &name)
{
    QHttpServerResponse response(QByteArrayLiteral("text/csv; charset=utf-8"), body);
    response.setHeader(QByteArrayLiteral("Content-Disposition"), "attachment; filename=\"" + name.toLatin1() + '"');
    return response;
}

QString plainNumber(const std::optional<double> &v)
{
    return v && std::isfinite(*v) ? QString::number(*v, 'g', 12) : QString();
}

// A file name of ours as the folder holds it, or nothing: never a path.
bool plainName(const QString &name)
{
    bool plain = !name.isEmpty() && !name.startsWith(u'.');
    for (QChar ch : name)
        plain = plain && ch.unicode() < 0x7F && (ch.isLetterOrNumber() || ch == u'-' || ch == u'_' || ch == u'.');
    return plain;
}

// A sidecar beside the table, read bounded; empty when there is none that is a regular file.
QByteArray sidecar(const QString &folder, const QString &name)
{
    const QFileInfo info(QDir(folder).filePath(name));
    QFile file(info.filePath());
    if (!plainName(name) || !info.isFile() || info.isSymLink() || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.read(kMaxUpload + 1);
    return bytes.size() > kMaxUpload ? QByteArray() : bytes;
}

}  // namespace

QHttpServerResponse HttpFront::resultsPage(const QHttpServerRequest &request, const QString &message, bool error)
{
    const Visitor v = visitor(request);
    if (!v.granted)
        return signInFirst(request);
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    ResultsPage page;
    page.context = context(v);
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
                            {QStringLiteral("competition_id"), r.pilot.competitionId},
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
QHttpServerResponse HttpFront::postTask(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    const auto parts = multipartOf(request, headerValue(request, "Content-Type"));
    const QString formToken = parts ? QString::fromLatin1(parts->value(QStringLiteral("form_token"))) : QString();
    if (auto refused = refuseForgery(request, v, formToken))
        return std::move(*refused);
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    if (!parts || !parts->contains(QStringLiteral("task")))
        return resultsPage(request, QStringLiteral("No task file came with the form; the task is unchanged."), true);
    QString why;
    if (!m_options.scorer->setTask(parts->value(QStringLiteral("task")), QStringLiteral("the web page"), &why))
        return resultsPage(request, QStringLiteral("The file is no task the server can use: %1. The task is unchanged.").arg(why), true);
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/results"));
    return response;
}

QHttpServerResponse HttpFront::clearTask(const QHttpServerRequest &request)
{
    const Visitor v = visitor(request);
    if (auto refused = refuseForgery(request, v, formValue(formOf(request.body()), QStringLiteral("form_token"))))
        return std::move(*refused);
    if (!m_options.scorer)
        return pageError(Status::NotFound, QStringLiteral("This server scores no flights."));
    m_options.scorer->clearTask();
    QHttpServerResponse response(Status::SeeOther);
    response.setHeader(QByteArrayLiteral("Location"), QByteArrayLiteral("/results"));
    return response;
}

QHttpServerResponse HttpFront::uploadsCsv(const QHttpServerRequest &request)
{
    if (const Visitor v = visitor(request); !v.granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    ListRequest r = listRequest(request, m_options.pageSize);
    if (!r.error.isEmpty())
        return pageError(Status::BadRequest, r.error);
    // The list as it is filtered and sorted, every page of it.
    r.query.offset = 0;
    r.query.limit = 1000000;
    QString error;
    const QList<UploadEntry> uploads = m_db.list(r.query, nullptr, &error);
    if (!error.isEmpty())
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read: ") + error);
    const Roster roster = m_db.roster();
    QByteArray out = csvStart();
    out += csvLine({QStringLiteral("id"), QStringLiteral("pilot"), QStringLiteral("name"), QStringLiteral("competition_id"),
                    QStringLiteral("class"), QStringLiteral("roster"), QStringLiteral("arrived_utc"),
                    QStringLiteral("arrived_local"), QStringLiteral("rows"), QStringLiteral("duration_s"),
                    QStringLiteral("signature"), QStringLiteral("signature_check"), QStringLiteral("decision"),
                    QStringLiteral("reason"), QStringLiteral("counts"), QStringLiteral("repeat_of"), QStringLiteral("file"),
                    QStringLiteral("peer")});
    for (const UploadEntry &u : uploads) {
        const RosterEntry *e = roster.find(u.pilotId);
        out += csvLine({QString::number(u.id), fromCp1252(u.pilotId), e ? e->name : QString(), e ? e->competitionId : QString(),
                        e ? e->pilotClass : QString(),
                        roster.isEmpty() ? QString() : (e ? QStringLiteral("in the roster") : QStringLiteral("not in the roster")),
                        u.arrived.toUTC().toString(Qt::ISODateWithMs), formatTime(u.arrived, m_options.zone),
                        QString::number(u.figures.rows), plainNumber(u.figures.duration), fromCp1252(u.signature),
                        signatureCheck(u.signature, e), u.invalid() ? QStringLiteral("invalid") : QStringLiteral("valid"),
                        u.invalidReason, u.counts ? QStringLiteral("yes") : QStringLiteral("no"),
                        u.repeatOf > 0 ? QString::number(u.repeatOf) : QString(), u.fileName, u.peer});
    }
    return csvFile(out, QStringLiteral("uploads.csv"));
}

QHttpServerResponse HttpFront::rosterExport(const QHttpServerRequest &request, bool asJson)
{
    const Visitor v = visitor(request);
    if (!v.granted)
        return asJson ? apiError(Status::Unauthorized, v.wrongBearer ? QStringLiteral("wrong token") : QStringLiteral("a token is needed"))
                      : pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    const RosterPage view = rosterView(v, false);
    // The expected signatures stay in the office: they are what a pilot proves to be one.
    if (asJson) {
        QJsonArray pilots;
        for (const RosterPilot &p : view.pilots) {
            const RosterEntry &e = p.entry;
            pilots.append(QJsonObject{{QStringLiteral("pilot"), fromCp1252(e.pilot)},
                                      {QStringLiteral("name"), e.name},
                                      {QStringLiteral("competition_id"), e.competitionId},
                                      {QStringLiteral("class"), e.pilotClass},
                                      {QStringLiteral("handicap"), jsonNumber(e.handicap)},
                                      {QStringLiteral("status"), p.uploaded ? QStringLiteral("uploaded") : QStringLiteral("missing")},
                                      {QStringLiteral("upload"), p.counting ? QJsonValue(p.counting->id) : QJsonValue(QJsonValue::Null)}});
        }
        return json(QJsonObject{{QStringLiteral("day"), view.day},
                                {QStringLiteral("zone"), QString::fromLatin1(m_options.zone.id())},
                                {QStringLiteral("total"), view.total},
                                {QStringLiteral("missing"), view.missing},
                                {QStringLiteral("pilots"), pilots}});
    }
    QByteArray out = csvStart();
    out += csvLine({QStringLiteral("pilot"), QStringLiteral("name"), QStringLiteral("competition_id"), QStringLiteral("class"),
                    QStringLiteral("handicap"), QStringLiteral("status"), QStringLiteral("upload")});
    for (const RosterPilot &p : view.pilots) {
        const RosterEntry &e = p.entry;
        out += csvLine({fromCp1252(e.pilot), e.name, e.competitionId, e.pilotClass, plainNumber(e.handicap),
                        p.uploaded ? QStringLiteral("uploaded") : QStringLiteral("missing"),
                        p.counting ? QString::number(p.counting->id) : QString()});
    }
    return csvFile(out, QStringLiteral("roster-%1.csv").arg(view.day));
}

QHttpServerResponse HttpFront::filesZip(const QHttpServerRequest &request)
{
    if (access(request) != Access::Granted)
        return pageError(Status::Unauthorized, QStringLiteral("Sign in first."));
    QDateTime from, to;
    QString day;
    today(&from, &to, &day);
    const QUrlQuery q = queryOf(request);
    if (q.hasQueryItem(QStringLiteral("day"))) {
        day = q.queryItemValue(QStringLiteral("day"));
        const QDate date = QDate::fromString(day, Qt::ISODate);
        if (!date.isValid() || day.size() != 10)
            return pageError(Status::BadRequest, QStringLiteral("day: a date such as 2026-07-14"));
        from = QDateTime(date, QTime(0, 0), m_options.zone).toUTC();
        to = QDateTime(date.addDays(1), QTime(0, 0), m_options.zone).toUTC();
    }
    QString error;
    const QList<UploadEntry> uploads = m_db.arrivedBetween(from, to, &error);
    if (!error.isEmpty())
        return pageError(Status::ServiceUnavailable, QStringLiteral("The upload database cannot be read: ") + error);
    // The whole archive is made in memory: a day that would not fit is refused, not half sent.
    constexpr qint64 kMaxArchive = 512LL * 1024 * 1024;
    QList<ArchiveFile> files;
    qint64 size = 0;
    for (const UploadEntry &u : uploads) {
        const std::optional<QByteArray> content = m_db.content(u.id);
        if (!content)
            continue;
        const QString base = plainName(u.fileName) && u.fileName.endsWith(QLatin1String(".tab"))
                                 ? u.fileName.chopped(4)
                                 : QStringLiteral("upload-%1").arg(u.id);
        const auto add = [&](const QString &name, const QByteArray &bytes) {
            files.append({name, bytes, u.arrived});
            size += bytes.size();
        };
        add(base + QStringLiteral(".tab"), *content);
        for (const char *extension : {".meta", ".times"}) {
            const QByteArray side = sidecar(m_options.folder, base + QLatin1String(extension));
            if (!side.isEmpty())
                add(base + QLatin1String(extension), side);
        }
        QString why;
        if (const std::optional<QByteArray> igc = igcOf(u, *content, &why))
            add(base + QStringLiteral(".igc"), *igc);
        if (size > kMaxArchive)
            return pageError(Status::PayloadTooLarge,
                             QStringLiteral("The files of %1 are more than 512 MiB; copy them from the upload folder instead.").arg(day));
    }
    const std::optional<QByteArray> zip = zipArchive(files, &error);
    if (!zip)
        return pageError(Status::InternalServerError, QStringLiteral("The archive could not be made: ") + error);
    QHttpServerResponse response(QByteArrayLiteral("application/zip"), *zip);
    response.setHeader(QByteArrayLiteral("Content-Disposition"), "attachment; filename=\"uploads-" + day.toLatin1() + ".zip\"");
    return response;
}

}  // namespace velmora::hq
