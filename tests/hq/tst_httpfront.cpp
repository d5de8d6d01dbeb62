// The web page's door and pages over real loopback connections: the request checks of the
// gate, access with and without the token, escaping of what pilots sent, the policy header,
// bad paths and values, oversized and slow requests.
#include "contestscorer.h"
#include "exports.h"
#include "httpfront.h"
#include "httpgate.h"
#include "uploaddb.h"
#include "webpages.h"

#include <archive.h>
#include <archive_entry.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

using namespace velmora::hq;

namespace {

const QByteArray kToken = "front-test-token-0123456789";
const QByteArray kHostile = "<script>alert(1)</script>";
const QByteArray kHeader = "N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r";

struct Reply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray header(QByteArrayView name) const
    {
        for (const auto &[k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// Sends raw bytes and reads until the server closes; every wait spins the event loop, since
// the server runs in this thread.
// `from`: a loopback address of the client's own (127.0.0.2, ...), to be another client.
Reply send(quint16 port, const QByteArray &raw, int waitMs = 5000, const QHostAddress &from = {})
{
    QTcpSocket s;
    if (!from.isNull())
        s.bind(from);
    s.connectToHost(QHostAddress::LocalHost, port);
    QDeadlineTimer deadline(waitMs);
    while (s.state() != QAbstractSocket::ConnectedState && !deadline.hasExpired())
        QTest::qWait(5);
    s.write(raw);
    QByteArray all;
    while (s.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        QTest::qWait(5);
        all += s.readAll();
    }
    all += s.readAll();
    Reply r;
    const qsizetype end = all.indexOf("\r\n\r\n");
    if (end < 0)
        return r;
    const QByteArrayList lines = all.left(end).split('\n');
    r.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    r.body = all.mid(end + 4);
    return r;
}

QByteArray get(const QByteArray &target, const QByteArray &extra = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

QByteArray bearer()
{
    return "Authorization: Bearer " + kToken + "\r\n";
}

// The form token of a session, as its pages carry it.
QByteArray formToken(quint16 port, const QByteArray &sessionCookie)
{
    const QByteArray page = send(port, get("/", "Cookie: " + sessionCookie + "\r\n")).body;
    const QByteArray mark = "name=\"form_token\" value=\"";
    const qsizetype at = page.indexOf(mark);
    if (at < 0)
        return {};
    const qsizetype from = at + mark.size();
    return page.mid(from, page.indexOf('"', from) - from);
}

}  // namespace

class TestHttpFront : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scan_data();
    void scan();
    void texts_data();
    void texts();
    void pages_data();
    void pages();
    void escapedEverywhere();
    void loginSession();
    void tabDownload();
    void slowClient();
    void tooManyConnections();
    void clientKeys_data();
    void clientKeys();
    void tricklerDoesNotLockOthersOut();
    void oneRequestPerConnection();
    void wrongTokensPerClient();
    void sessionEnds();
    void unreadableDatabase();
    void igcDownload_data();
    void resultsPages();
    void igcDownload();
    void forgedWrites_data();
    void forgedWrites();
    void rosterThroughThePage();
    void sessionsSurviveRestart();
    void signInFromDeepLink();
    void csvCells_data();
    void csvCells();
    void exports();

private:
    QTemporaryDir m_dir;
    UploadDb m_db;
    std::unique_ptr<HttpFront> m_front;
    quint16 m_port = 0;
};

void TestHttpFront::initTestCase()
{
    QString error;
    QVERIFY(m_db.open(m_dir.filePath("u.sqlite"), &error));
    QByteArray content = kHeader;
    for (int i = 1; i <= 250; ++i)
        content += QByteArray::number(i) + "\t1\t2\t3\t4\t5\t6\t" + QByteArray::number(1000 + i) + "\t8\r";
    UploadEntry r;
    r.pilotId = "D-KAAA";
    r.signature = "sig";
    r.arrived = QDateTime::currentDateTimeUtc();
    r.fileName = "D-KAAA_20260701-100000.tab";
    QVERIFY(m_db.add(r, content, &error) == 1);
    QFile f(m_dir.filePath(r.fileName));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    r.pilotId = kHostile;
    r.signature = "\"><img src=x onerror=alert(2)>";
    r.fileName = "_script_20260701-100100.tab";
    QVERIFY(m_db.add(r, "N\xB0\t<b>AGL</b>\r1\t<i>2\r", &error) == 2);
    QVERIFY(m_db.addProblem({QDateTime(QDate(2026, 7, 1), QTime(9, 5, 7), Qt::UTC), QStringLiteral("127.0.0.1:4000"), kHostile,
                             QStringLiteral("cut off mid-upload; the partial upload is discarded")},
                            &error));

    WebOptions options;
    options.folder = m_dir.path();
    options.token = kToken;
    options.limits.headMs = 400;
    options.limits.maxConnections = 8;
    options.limits.maxPerAddress = 4;
    m_front = std::make_unique<HttpFront>(m_db, options);
    QVERIFY(m_front->listen(QHostAddress::LocalHost, 0, &error));
    m_port = m_front->port();
}

void TestHttpFront::scan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("verdict");  // 0 more, 1 complete, 2 refused
    QTest::addColumn<int>("status");
    QTest::newRow("whole GET") << get("/") << 1 << 0;
    QTest::newRow("head not yet ended") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n") << 0 << 0;
    QTest::newRow("request line not yet ended") << QByteArray("GET /upl") << 0 << 0;
    QTest::newRow("POST with its body") << QByteArray("POST /login HTTP/1.1\r\nContent-Length: 7\r\n\r\ntoken=x") << 1 << 0;
    QTest::newRow("POST body still coming") << QByteArray("POST /login HTTP/1.1\r\nContent-Length: 7\r\n\r\ntok") << 0 << 0;
    QTest::newRow("POST without length") << QByteArray("POST /login HTTP/1.1\r\n\r\n") << 2 << 411;
    QTest::newRow("body too large") << QByteArray("POST /login HTTP/1.1\r\nContent-Length: 1000000000\r\n\r\n") << 2 << 413;
    QTest::newRow("two lengths") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n") << 2 << 400;
    QTest::newRow("length not a number") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 2 << 400;
    QTest::newRow("chunked body") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 2 << 501;
    QTest::newRow("huge header") << get("/", "X-Big: " + QByteArray(9000, 'a') + "\r\n") << 2 << 431;
    QTest::newRow("huge header still coming") << QByteArray("GET / HTTP/1.1\r\nX: ") + QByteArray(9000, 'a') << 2 << 431;
    QTest::newRow("too many headers") << get("/", QByteArray("X: 1\r\n").repeated(70)) << 2 << 431;
    QTest::newRow("endless request line") << QByteArray("GET /") + QByteArray(3000, 'a') << 2 << 414;
    QTest::newRow("climbing path") << get("/upload/../../etc/passwd") << 2 << 400;
    QTest::newRow("climbing path, encoded") << get("/upload/%2e%2E/%2e%2e/etc/passwd") << 2 << 400;
    QTest::newRow("dot segment") << get("/./upload/1") << 2 << 400;
    QTest::newRow("absolute form") << get("http://evil/") << 2 << 400;
    QTest::newRow("other method") << QByteArray("DELETE /upload/1 HTTP/1.1\r\n\r\n") << 2 << 405;
    QTest::newRow("unknown method") << QByteArray("BREW / HTTP/1.1\r\n\r\n") << 2 << 501;
    QTest::newRow("HTTP/2 line") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 2 << 505;
    QTest::newRow("not HTTP") << QByteArray("Helau\r\n\r\n") << 2 << 400;
    QTest::newRow("control byte in target") << QByteArray("GET /\x01 HTTP/1.1\r\n\r\n") << 2 << 400;
    QTest::newRow("header without colon") << get("/", "Broken header\r\n") << 2 << 400;
    // Only CR LF ends a line: what the HTTP server behind would split differently is refused.
    QTest::newRow("bare LF hides a header") << get("/", "X: a\nTransfer-Encoding: chunked\r\n") << 2 << 400;
    QTest::newRow("bare LF ends the request line") << QByteArray("GET / HTTP/1.1\nHost: x\r\n\r\n") << 2 << 400;
    QTest::newRow("head of bare LFs") << QByteArray("GET / HTTP/1.1\n\n") << 2 << 400;
    QTest::newRow("bare CR hides a header") << get("/", "X: a\rAuthorization: Bearer x\r\n") << 2 << 400;
    QTest::newRow("bare LF still coming in") << QByteArray("GET / HTTP/1.1\r\nX: a\nY") << 2 << 400;
    QTest::newRow("CR at the end waits for its LF") << QByteArray("GET / HTTP/1.1\r\nX: a\r") << 0 << 0;
    QTest::newRow("control byte in a header value") << get("/", "X: a\x01b\r\n") << 2 << 400;
    QTest::newRow("folded header line") << get("/", "X: a\r\n b\r\n") << 2 << 400;
    QTest::newRow("bad character in a header name") << get("/", "X(y): 1\r\n") << 2 << 400;
    // One request per connection: a second one in the same bytes is not handed on unseen.
    QTest::newRow("second request behind the first") << get("/favicon.ico") + get("/api/latest") << 2 << 400;
    QTest::newRow("bytes after the body")
        << QByteArray("POST /login HTTP/1.1\r\nContent-Length: 7\r\n\r\ntoken=xGET / HTTP/1.1\r\n\r\n") << 2 << 400;
}

void TestHttpFront::scan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, verdict);
    QFETCH(int, status);
    const RequestScan s = scanRequest(bytes, GateLimits());
    QCOMPARE(int(s.verdict), verdict);
    QCOMPARE(s.status, status);
    if (verdict == 1)
        QCOMPARE(s.length, bytes.size());
}

void TestHttpFront::texts_data()
{
    QTest::addColumn<QString>("got");
    QTest::addColumn<QString>("want");
    QTest::newRow("markup") << escapeHtml(QByteArray("<a href=\"x\" onclick='y'>&amp;</a>"))
                            << "&lt;a href=&quot;x&quot; onclick=&#39;y&#39;&gt;&amp;amp;&lt;/a&gt;";
    QTest::newRow("single-byte text") << escapeHtml(QByteArray("N\xB0 \x80")) << QString::fromUtf8("N\u00B0 \u20AC");
    QTest::newRow("no duration") << formatDuration(std::nullopt) << QString::fromUtf8("\u2013");
    QTest::newRow("negative duration") << formatDuration(-1.0) << QString::fromUtf8("\u2013");
    QTest::newRow("seconds") << formatDuration(59.4) << "0:00:59";
    QTest::newRow("rounded up to the hour") << formatDuration(3599.6) << "1:00:00";
    QTest::newRow("long flight") << formatDuration(36000.0 + 61) << "10:01:01";
    QTest::newRow("number") << formatNumber(2500.75) << "2500.75";
    QTest::newRow("arrival in UTC") << formatArrival(QDateTime(QDate(2026, 7, 1), QTime(9, 5, 7), Qt::UTC))
                                    << "2026-07-01 09:05:07";
}

void TestHttpFront::texts()
{
    QFETCH(QString, got);
    QFETCH(QString, want);
    QCOMPARE(got, want);
}

void TestHttpFront::pages_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contains");
    QTest::newRow("list without token: the login form") << QByteArray("/") << false << 401 << QByteArray("name=\"token\"");
    QTest::newRow("upload without token") << QByteArray("/upload/1") << false << 401 << QByteArray("name=\"token\"");
    QTest::newRow("plot without token") << QByteArray("/upload/1/plot.png") << false << 401 << QByteArray();
    QTest::newRow("file without token") << QByteArray("/upload/1/file.tab") << false << 401 << QByteArray();
    QTest::newRow("API without token") << QByteArray("/api/uploads") << false << 401 << QByteArray("\"error\"");
    QTest::newRow("list") << QByteArray("/") << true << 200 << QByteArray("2 uploads");
    QTest::newRow("list, one pilot") << QByteArray("/?pilot=d-kaa") << true << 200 << QByteArray("1 upload<");
    QTest::newRow("list, last per pilot") << QByteArray("/?view=last") << true << 200 << QByteArray("2 pilots");
    QTest::newRow("list page 0") << QByteArray("/?page=0") << true << 400 << QByteArray();
    QTest::newRow("list page not a number") << QByteArray("/?page=abc") << true << 400 << QByteArray();
    QTest::newRow("list page past the end") << QByteArray("/?page=7") << true << 404 << QByteArray();
    QTest::newRow("list page huge") << QByteArray("/?page=99999999999999999999") << true << 400 << QByteArray();
    QTest::newRow("unknown view") << QByteArray("/?view=%00") << true << 400 << QByteArray();
    QTest::newRow("long pilot filter") << "/?pilot=" + QByteArray(100, 'a') << true << 400 << QByteArray();
    QTest::newRow("upload") << QByteArray("/upload/1") << true << 200 << QByteArray("id=\"plot\"");
    QTest::newRow("upload table page 3") << QByteArray("/upload/1?page=3") << true << 200 << QByteArray("<td class=\"num\">250</td>");
    QTest::newRow("upload table page 4") << QByteArray("/upload/1?page=4") << true << 400 << QByteArray();
    QTest::newRow("upload -1") << QByteArray("/upload/-1") << true << 404 << QByteArray();
    QTest::newRow("upload 0") << QByteArray("/upload/0") << true << 404 << QByteArray();
    QTest::newRow("upload 999999999999") << QByteArray("/upload/999999999999") << true << 404 << QByteArray();
    QTest::newRow("upload id too long") << QByteArray("/upload/99999999999999999999999") << true << 404 << QByteArray();
    QTest::newRow("upload not a number") << QByteArray("/upload/abc") << true << 404 << QByteArray();
    QTest::newRow("channel 0") << QByteArray("/upload/1?ch=0") << true << 400 << QByteArray();
    QTest::newRow("channel past the header") << QByteArray("/upload/1/plot.png?ch=10") << true << 400 << QByteArray();
    QTest::newRow("channel not a number") << QByteArray("/upload/1/plot.png?ch=x") << true << 400 << QByteArray();
    QTest::newRow("plot") << QByteArray("/upload/1/plot.png?ch=2,8") << true << 200 << QByteArray("\x89PNG");
    QTest::newRow("IGC without a time column")
        << QByteArray("/upload/1/file.igc") << true << 404 << QByteArray("No IGC file can be made of this upload");
    QTest::newRow("IGC without token") << QByteArray("/upload/1/file.igc") << false << 401 << QByteArray();
    QTest::newRow("API list") << QByteArray("/api/uploads") << true << 200 << QByteArray("\"total\":2");
    QTest::newRow("API latest") << QByteArray("/api/latest") << true << 200 << QByteArray("\"latest\":2");
    QTest::newRow("API rows") << QByteArray("/api/uploads/1/rows?page=2") << true << 200 << QByteArray("\"101\"");
    QTest::newRow("API rows bad page") << QByteArray("/api/uploads/1/rows?page=-1") << true << 400 << QByteArray();
    QTest::newRow("API missing upload") << QByteArray("/api/uploads/5") << true << 404 << QByteArray();
    QTest::newRow("unknown path") << QByteArray("/etc/passwd") << true << 404 << QByteArray();
    QTest::newRow("script") << QByteArray("/static/list.js") << false << 200 << QByteArray("textContent");
    QTest::newRow("chart library") << QByteArray("/static/uPlot.iife.min.js") << false << 200 << QByteArray("uPlot");
    QTest::newRow("problems") << QByteArray("/problems") << true << 200
                              << QByteArray("<td>2026-07-01 09:05:07 UTC</td><td class=\"pilot\">&lt;script&gt;");
    QTest::newRow("problems without token") << QByteArray("/problems") << false << 401 << QByteArray("name=\"token\"");
    QTest::newRow("roster, none loaded") << QByteArray("/roster") << true << 200 << QByteArray("No roster is loaded");
    QTest::newRow("roster, unknown view") << QByteArray("/roster?view=x") << true << 400 << QByteArray();
    QTest::newRow("list sorted by pilot") << QByteArray("/?sort=pilot&dir=desc") << true << 200 << QByteArray("aria-sort=\"descending\"");
    QTest::newRow("list, unknown sort") << QByteArray("/?sort=secret") << true << 400 << QByteArray();
    QTest::newRow("list, 25 per page") << QByteArray("/?per=25") << true << 200 << QByteArray("<option value=\"25\" selected>");
    QTest::newRow("list, odd page size") << QByteArray("/?per=7") << true << 400 << QByteArray();
    QTest::newRow("upload page, jump form") << QByteArray("/upload/1?page=2") << true << 200
                                            << QByteArray("<input type=\"number\" name=\"page\" min=\"1\" max=\"3\" value=\"2\"");
    QTest::newRow("rows as columns") << QByteArray("/api/uploads/1/rows?format=columns") << true << 200
                                     << QByteArray("\"count\":250,");
    QTest::newRow("rows, unknown format") << QByteArray("/api/uploads/1/rows?format=xml") << true << 400 << QByteArray();
}

void TestHttpFront::pages()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, token);
    QFETCH(int, status);
    QFETCH(QByteArray, contains);
    const Reply r = send(m_port, get(target, token ? bearer() : QByteArray()));
    QCOMPARE(r.status, status);
    QVERIFY2(r.body.contains(contains), r.body.left(300).constData());
    // Every answer, refusals included, forbids inline script.
    QVERIFY(r.header("Content-Security-Policy").contains("script-src 'self'"));
    QVERIFY(!r.header("Content-Security-Policy").contains("unsafe-inline"));
    if (status == 401 && target.startsWith("/api/")) {
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(r.header("WWW-Authenticate"), QByteArray("Bearer"));
    }
}

void TestHttpFront::escapedEverywhere()
{
    const Reply list = send(m_port, get("/", bearer()));
    QCOMPARE(list.status, 200);
    QVERIFY(list.body.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QVERIFY(!list.body.contains(kHostile));
    QVERIFY(list.body.contains("&quot;&gt;&lt;img src=x onerror=alert(2)&gt;"));
    QVERIFY(!list.body.contains("<img"));

    const Reply page = send(m_port, get("/upload/2", bearer()));
    QCOMPARE(page.status, 200);
    QVERIFY(!page.body.contains(kHostile));
    QVERIFY(!page.body.contains("<b>AGL</b>"));  // channel names too
    QVERIFY(page.body.contains("&lt;b&gt;AGL&lt;/b&gt;"));
    QVERIFY(!page.body.contains("<i>2"));  // and the cells of the table
    QVERIFY(page.body.contains("N\xC2\xB0"));  // the page is UTF-8; the upload's 0xB0 is "°"

    // JSON carries the texts as they are, as JSON strings.
    const Reply api = send(m_port, get("/api/uploads/2", bearer()));
    const QJsonObject o = QJsonDocument::fromJson(api.body).object();
    QCOMPARE(o.value("pilot").toString(), QString::fromLatin1(kHostile));
    QCOMPARE(o.value("channels").toArray().at(1).toString(), QStringLiteral("<b>AGL</b>"));
    // The chart's columns: numbers where a cell is one, null where it is not.
    const QJsonObject c = QJsonDocument::fromJson(send(m_port, get("/api/uploads/2/rows?format=columns", bearer())).body).object();
    QCOMPARE(c.value("columns").toArray(), (QJsonArray{QJsonArray{1}, QJsonArray{QJsonValue::Null}}));
    QCOMPARE(c.value("channels").toArray().at(1).toString(), QStringLiteral("<b>AGL</b>"));
}

void TestHttpFront::loginSession()
{
    const auto post = [this](const QByteArray &body, const QByteArray &extra = {}) {
        return send(m_port, "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body);
    };
    QCOMPARE(post("token=wrong").status, 401);
    QCOMPARE(post("token=" + kToken.left(kToken.size() - 1)).status, 401);
    QCOMPARE(post("").status, 401);
    const Reply ok = post("token=" + kToken);
    QCOMPARE(ok.status, 303);
    QCOMPARE(ok.header("Location"), QByteArray("/"));
    const QByteArray cookie = ok.header("Set-Cookie");
    QVERIFY(cookie.startsWith("velmora_session="));
    QVERIFY(cookie.contains("; HttpOnly"));
    QVERIFY(cookie.contains("; SameSite=Strict"));
    const QByteArray session = cookie.left(cookie.indexOf(';'));
    QCOMPARE(send(m_port, get("/", "Cookie: other=1; " + session + "\r\n")).status, 200);
    QCOMPARE(send(m_port, get("/api/latest", "Cookie: " + session + "\r\n")).status, 200);
    QCOMPARE(send(m_port, get("/", "Cookie: " + session + "x\r\n")).status, 401);
    QCOMPARE(send(m_port, get("/", "Cookie: velmora_session=\r\n")).status, 401);
    // Signing out is a form like any other: without the page's token it is refused.
    QCOMPARE(send(m_port, "POST /logout HTTP/1.1\r\nContent-Length: 0\r\nCookie: " + session + "\r\n\r\n").status, 403);
    QCOMPARE(send(m_port, get("/", "Cookie: " + session + "\r\n")).status, 200);
    const QByteArray body = "form_token=" + formToken(m_port, session);
    QCOMPARE(send(m_port, "POST /logout HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nCookie: " + session
                              + "\r\n\r\n" + body)
                 .status,
             303);
    QCOMPARE(send(m_port, get("/", "Cookie: " + session + "\r\n")).status, 401);
}

void TestHttpFront::tabDownload()
{
    const Reply r = send(m_port, get("/upload/1/file.tab", bearer()));
    QCOMPARE(r.status, 200);
    QFile f(m_dir.filePath("D-KAAA_20260701-100000.tab"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(r.body, f.readAll());
    QCOMPARE(r.header("Content-Disposition"), QByteArray("attachment; filename=\"D-KAAA_20260701-100000.tab\""));
    // Without its file the database's copy of the same bytes is served.
    const Reply fromDb = send(m_port, get("/upload/2/file.tab", bearer()));
    QCOMPARE(fromDb.status, 200);
    QCOMPARE(fromDb.body, QByteArray("N\xB0\t<b>AGL</b>\r1\t<i>2\r"));
}

void TestHttpFront::slowClient()
{
    // A head that trickles in is cut off at the deadline, however often bytes come.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(s.waitForConnected(2000));
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    const QByteArray head = "GET / HTTP/1.1\r\nX-Slow: " + QByteArray(200, 'a');
    for (qsizetype i = 0; i < head.size() && s.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 3000; ++i) {
        s.write(head.mid(i, 1));
        QTest::qWait(10);
        got += s.readAll();
    }
    QTRY_VERIFY_WITH_TIMEOUT(s.state() == QAbstractSocket::UnconnectedState, 3000);
    got += s.readAll();
    QVERIFY2(got.startsWith("HTTP/1.1 408"), got.constData());
    QVERIFY(clock.elapsed() < 2000);
    // The page still answers everyone else.
    QCOMPARE(send(m_port, get("/api/latest", bearer())).status, 200);
}

void TestHttpFront::tooManyConnections()
{
    // Two clients with their full share each fill the page's connections: the next is turned away.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->bind(QHostAddress(i % 2 ? "127.0.0.2" : "127.0.0.3"));
        idle.back()->connectToHost(QHostAddress::LocalHost, m_port);
        QVERIFY(idle.back()->waitForConnected(2000));
    }
    QTest::qWait(50);
    QCOMPARE(send(m_port, get("/api/latest", bearer())).status, 503);
    idle.clear();
    QTRY_COMPARE_WITH_TIMEOUT(send(m_port, get("/api/latest", bearer())).status, 200, 3000);
}

void TestHttpFront::clientKeys_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("two IPv4 addresses") << "192.0.2.1" << "192.0.2.2" << false;
    QTest::newRow("IPv4 written as IPv6") << "::ffff:192.0.2.1" << "192.0.2.1" << true;
    QTest::newRow("one IPv6 /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
    QTest::newRow("neighbouring IPv6 /64s") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
}

void TestHttpFront::clientKeys()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(clientKey(QHostAddress(a)) == clientKey(QHostAddress(b)), same);
}

void TestHttpFront::tricklerDoesNotLockOthersOut()
{
    // One client keeps opening connections and trickles a byte into each now and then, more
    // of them than the page has; meanwhile another client asks as browsers do.
    std::vector<std::unique_ptr<QTcpSocket>> slow(12);
    int turnedAway = 0;
    QElapsedTimer clock;
    clock.start();
    int served = 0;
    while (clock.elapsed() < 1200) {
        for (auto &s : slow) {
            if (s && s->state() == QAbstractSocket::ConnectedState) {
                s->write("G");
                continue;
            }
            if (s)  // closed by the server: count why, and open the next one at once
                turnedAway += s->readAll().startsWith("HTTP/1.1 429");
            s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress("127.0.0.2"));
            s->connectToHost(QHostAddress::LocalHost, m_port);
        }
        QTest::qWait(30);
        if (send(m_port, get("/api/latest", bearer()), 2000).status == 200)
            ++served;
        else
            QFAIL("the well-behaved client was not served while another one trickled");
    }
    QVERIFY(served > 0);
    QVERIFY2(turnedAway >= 8, qPrintable(QString::number(turnedAway)));  // past its own share
}

void TestHttpFront::oneRequestPerConnection()
{
    // Two requests in one packet: one answer, a refusal, not two answers.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(s.waitForConnected(2000));
    s.write(get("/favicon.ico") + "DELETE /upload/1 HTTP/1.1\r\n\r\n");
    QByteArray all;
    QTRY_VERIFY_WITH_TIMEOUT((all += s.readAll(), s.state() == QAbstractSocket::UnconnectedState), 3000);
    all += s.readAll();
    QVERIFY2(all.startsWith("HTTP/1.1 400"), all.constData());
    QCOMPARE(all.count("HTTP/1.1 "), 1);

    // A second request that comes later on the same connection is not read either.
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(late.waitForConnected(2000));
    late.write("GET /favicon.ico HTTP/1.1\r\n\r");
    late.flush();
    QTest::qWait(50);
    late.write("\nGET /api/latest HTTP/1.1\r\n" + bearer() + "\r\n");
    all.clear();
    QTRY_VERIFY_WITH_TIMEOUT((all += late.readAll(), late.state() == QAbstractSocket::UnconnectedState), 3000);
    all += late.readAll();
    QVERIFY2(all.startsWith("HTTP/1.1 400") || all.startsWith("HTTP/1.1 204"), all.constData());
    QCOMPARE(all.count("HTTP/1.1 "), 1);
}

void TestHttpFront::wrongTokensPerClient()
{
    // A front of its own, so that the failures of other tests do not count here.
    WebOptions options;
    options.folder = m_dir.path();
    options.token = kToken;
    options.wrongTokensPerMinute = 3;
    HttpFront front(m_db, options);
    QString error;
    QVERIFY(front.listen(QHostAddress::LocalHost, 0, &error));
    const auto post = [&](const QByteArray &body, const char *from) {
        return send(front.port(), "POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                    5000, QHostAddress(QString::fromLatin1(from)))
            .status;
    };
    const auto ask = [&](const QByteArray &credentials, const char *from) {
        return send(front.port(), get("/api/latest", credentials), 5000, QHostAddress(QString::fromLatin1(from)));
    };
    // The form, a bearer token and a session cookie: three wrong ones on any path, and that
    // client is refused every try, the right token too.
    QCOMPARE(post("token=a", "127.0.0.2"), 401);
    QCOMPARE(ask("Authorization: Bearer b\r\n", "127.0.0.2").status, 401);
    const Reply cookie = ask("Cookie: velmora_session=c\r\n", "127.0.0.2");
    QCOMPARE(cookie.status, 401);
    QVERIFY2(cookie.header("Set-Cookie").startsWith("velmora_session=; "), cookie.header("Set-Cookie").constData());
    QCOMPARE(post("token=" + kToken, "127.0.0.2"), 429);
    const Reply refused = ask(bearer(), "127.0.0.2");
    QCOMPARE(refused.status, 429);
    QVERIFY(refused.header("Retry-After").toInt() >= 1);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ask("Authorization: Bearer guess" + QByteArray::number(i) + "\r\n", "127.0.0.3").status, 401);
    QCOMPARE(ask(bearer(), "127.0.0.3").status, 429);
    // Clients that have not failed are never refused, and asking without a token is no failure.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(ask({}, "127.0.0.4").status, 401);
    QCOMPARE(ask(bearer(), "127.0.0.4").status, 200);
    QCOMPARE(post("token=" + kToken, "127.0.0.1"), 303);
    QCOMPARE(ask(bearer(), "127.0.0.1").status, 200);
}

void TestHttpFront::sessionEnds()
{
    // Sessions of no length: the cookie the form sets is over by the time it comes back.
    WebOptions options;
    options.folder = m_dir.path();
    options.token = kToken;
    options.sessionHours = 0;
    HttpFront front(m_db, options);
    QString error;
    QVERIFY(front.listen(QHostAddress::LocalHost, 0, &error));
    const QByteArray body = "token=" + kToken;
    const Reply ok = send(front.port(), "POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QCOMPARE(ok.status, 303);
    const QByteArray cookie = ok.header("Set-Cookie");
    QVERIFY2(cookie.contains("; Max-Age=0;"), cookie.constData());
    QTest::qWait(5);
    QCOMPARE(send(front.port(), get("/api/latest", "Cookie: " + cookie.left(cookie.indexOf(';')) + "\r\n")).status, 401);
}

void TestHttpFront::unreadableDatabase()
{
    // A database that cannot answer is an error, not an empty list.
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    QSqlQuery q(QSqlDatabase::database(db.connectionName()));
    QVERIFY(q.exec("DROP TABLE upload_text"));
    QVERIFY(q.exec("DROP TABLE uploads"));
    WebOptions options;
    options.folder = dir.path();
    options.token = kToken;
    HttpFront front(db, options);
    QVERIFY(front.listen(QHostAddress::LocalHost, 0, &error));
    QCOMPARE(send(front.port(), get("/", bearer())).status, 503);
    QCOMPARE(send(front.port(), get("/api/uploads", bearer())).status, 503);
    // Scripts and the live list ask this one: an empty day is not the same as an error.
    const Reply latest = send(front.port(), get("/api/latest", bearer()));
    QCOMPARE(latest.status, 503);
    QVERIFY2(latest.body.contains("cannot be read"), latest.body.constData());
}

// The results: the page, its CSV and JSON, the task sent as a CUP file (a bad one refused with
// its line, the old task kept), the upload page's score and track picture.
void TestHttpFront::resultsPages()
{
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    QByteArray content = kHeader, times;
    for (int i = 0; i < 40; ++i) {
        content += QByteArray::number(i + 1) + "\t\t\t\t\t" + QByteArray::number(51 + i * 0.0003, 'f', 6) + "\t7.000000\t3000\t\r";
        times += QByteArray::number(i * 10) + '\n';
    }
    UploadEntry r;
    r.pilotId = kHostile;
    r.arrived = QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    r.fileName = "x_20260701-120000.tab";
    QCOMPARE(db.add(r, content, &error, times), 1);
    r.pilotId = "D-KNOP";
    r.fileName = "D-KNOP_20260701-120001.tab";
    QCOMPARE(db.add(r, kHeader + "1\t\t\t\t\t\t\t3000\t\r", &error), 2);
    ContestScorer scorer(dir.filePath("u.sqlite"));
    QVERIFY2(scorer.start({}, &error), qPrintable(error));
    QVERIFY(scorer.waitIdle(20000));

    WebOptions options;
    options.folder = dir.path();
    options.token = kToken;
    options.scorer = &scorer;
    options.pilots = [](const QByteArray &id) -> std::optional<PilotInfo> {
        if (id == "D-KNOP")
            return PilotInfo{QStringLiteral("Nora <b>Op</b>"), QStringLiteral("Club"), 95, QStringLiteral("N<1>")};
        return std::nullopt;
    };
    HttpFront front(db, options);
    QVERIFY(front.listen(QHostAddress::LocalHost, 0, &error));

    QCOMPARE(send(front.port(), get("/api/results")).status, 401);
    QCOMPARE(send(front.port(), get("/results")).status, 401);
    const Reply page = send(front.port(), get("/results", bearer()));
    QCOMPARE(page.status, 200);
    QVERIFY(page.body.contains("<script src=\"/static/results.js\" defer></script>"));
    QVERIFY(page.body.contains("No task"));
    QVERIFY(page.body.contains("Nora &lt;b&gt;Op&lt;/b&gt;</a><span class=\"who\">N&lt;1&gt;</span>"));
    QVERIFY(!page.body.contains(kHostile));
    QVERIFY(page.body.contains("action=\"/task\" enctype=\"multipart/form-data\""));
    QCOMPARE(send(front.port(), get("/static/results.js")).status, 200);

    const QJsonObject api = QJsonDocument::fromJson(send(front.port(), get("/api/results", bearer())).body).object();
    QCOMPARE(api.value("rules").toString(), QStringLiteral("xcontest"));
    QCOMPARE(api.value("pending").toInt(), 0);
    QVERIFY(api.value("task").isNull());
    const QJsonArray classes = api.value("classes").toArray();
    QCOMPARE(classes.size(), 2);  // no class, and "Club"
    QCOMPARE(classes.at(1).toObject().value("class").toString(), QStringLiteral("Club"));
    const QJsonObject nora = classes.at(1).toObject().value("results").toArray().at(0).toObject();
    QCOMPARE(nora.value("pilot_id").toString(), QStringLiteral("D-KNOP"));
    QCOMPARE(nora.value("handicap").toDouble(), 95.0);
    QCOMPARE(nora.value("status").toString(), QStringLiteral("no position data"));
    QCOMPARE(nora.value("score").toObject().value("rules").toString(), QStringLiteral("xcontest"));

    const Reply csv = send(front.port(), get("/results.csv", bearer()));
    QCOMPARE(csv.status, 200);
    QCOMPARE(csv.header("Content-Type"), QByteArray("text/csv; charset=utf-8"));
    QVERIFY(csv.body.startsWith("class,rank,pilot_id,pilot,status,type,distance_km,handicap,points\r\n"));
    QVERIFY(csv.body.contains("Club,1,D-KNOP,Nora <b>Op</b>,no position data,,,95.0,0\r\n"));

    // The task as a CUP file from the form.
    const auto postTask = [&](const QByteArray &cup) {
        const QByteArray body = "--xyz\r\nContent-Disposition: form-data; name=\"task\"; filename=\"day.cup\"\r\n"
                                "Content-Type: application/octet-stream\r\n\r\n" + cup + "\r\n--xyz--\r\n";
        return send(front.port(), "POST /task HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer()
                                      + "Content-Type: multipart/form-data; boundary=xyz\r\nContent-Length: "
                                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    };
    const QByteArray waypoints = "name,code,country,lat,lon,elev,style,rwdir,rwlen,freq,desc\r\n"
                                 "\"Home\",\"HOM\",DE,5100.000N,00700.000E,100.0m,2,,,,\r\n"
                                 "\"North\",\"NOR\",DE,5130.000N,00700.000E,100.0m,1,,,,\r\n"
                                 "-----Related Tasks-----\r\n";
    const Reply bad = postTask(waypoints + "\"Day\",\"Home\",\"Nowhere\",\"Home\"\r\n");
    QCOMPARE(bad.status, 400);
    QVERIFY2(bad.body.contains("The file is no task the server can use: CUP file, line 5"), bad.body.constData());
    QVERIFY(bad.body.contains("The task is unchanged."));
    QVERIFY(!scorer.task());
    const Reply good = postTask(waypoints + "\"Out and back\",\"Home\",\"Home\",\"North\",\"Home\",\"Home\"\r\n");
    QCOMPARE(good.status, 303);
    QCOMPARE(good.header("Location"), QByteArray("/results"));
    QVERIFY(scorer.task());
    QCOMPARE(scorer.task()->source, QStringLiteral("the web page"));
    QVERIFY(scorer.waitIdle(20000));
    const QJsonObject scored = QJsonDocument::fromJson(send(front.port(), get("/api/results", bearer())).body).object();
    QCOMPARE(scored.value("rules").toString(), QStringLiteral("task"));
    QCOMPARE(scored.value("task").toObject().value("name").toString(), QStringLiteral("Out and back"));
    QVERIFY(send(front.port(), get("/results", bearer())).body.contains("Out and back"));

    // The upload page: its score and its track with the task's zones.
    const QByteArray upload = send(front.port(), get("/upload/1", bearer())).body;
    QVERIFY(upload.contains("<section class=\"score\"><h2>Score</h2>"));
    QVERIFY(upload.contains("<img id=\"track\" src=\"/upload/1/track.svg\""));
    const Reply track = send(front.port(), get("/upload/1/track.svg", bearer()));
    QCOMPARE(track.status, 200);
    QCOMPARE(track.header("Content-Type"), QByteArray("image/svg+xml"));
    QVERIFY(track.body.startsWith("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    QVERIFY(!track.body.contains("<script"));
    QCOMPARE(int(track.body.count("<circle cx=")), 3);  // the 500 m cylinders of start, turnpoint and finish
    QVERIFY(track.header("Content-Security-Policy").startsWith("default-src 'none'"));

    // Back to free distance.
    QCOMPARE(send(front.port(), "POST /task/clear HTTP/1.1\r\nHost: 127.0.0.1\r\n" + bearer() + "Content-Length: 0\r\n\r\n").status,
             303);
    QVERIFY(!scorer.task());
}

// An upload whose columns carry a time and a position is offered as an IGC file too, and so is
// one of the contest client's nine columns that came with its rows' times.
void TestHttpFront::igcDownload_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("times");
    QTest::addColumn<QByteArray>("duration");  // as the list shows it
    QTest::addColumn<QByteArray>("firstFix");  // the first B record up to its validity
    QTest::addColumn<QByteArray>("date");
    QTest::addColumn<int>("fixes");
    QByteArray columns = "N\xB0\t_zulu,_time\t__lat,__deg\t__lon,__deg\t__alt,ftmsl\r";
    for (int i = 1; i <= 3; ++i)
        columns += QByteArray::number(i) + "\t" + QByteArray::number(10.0 + i / 3600.0, 'f', 6) + "\t47.5\t-11.25\t3280.84\r";
    // 10:00:01, 47°30.000' N, 11°15.000' W, valid, GNSS altitude 1000 m.
    QTest::newRow("time column") << columns << QByteArray() << QByteArray("0:00:02") << QByteArray("B1000014730000N01115000WA")
                                 << QByteArray("HFDTEDATE:010726") << 3;
    QByteArray contest = kHeader;
    for (int i = 1; i <= 3; ++i)
        contest += QByteArray::number(i) + "\t\t\t\t\t47.5\t-11.25\t3280.84\t\r";
    // Past midnight before an arrival at noon: the flight was the day before's.
    QTest::newRow("contest columns, UTC times") << contest << QByteArray("23:59:58.000Z\n\n00:00:30.000Z\n")
                                                << QByteArray("0:00:32") << QByteArray("B2359584730000N01115000WA")
                                                << QByteArray("HFDTEDATE:300626") << 2;  // a row without a time is no fix
    // Elapsed seconds end at the arrival.
    QTest::newRow("contest columns, elapsed times") << contest << QByteArray("0\n30\n60\n") << QByteArray("0:01:00")
                                                    << QByteArray("B1159004730000N01115000WA")
                                                    << QByteArray("HFDTEDATE:010726") << 3;
}

void TestHttpFront::igcDownload()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, times);
    QFETCH(QByteArray, duration);
    QFETCH(QByteArray, firstFix);
    QFETCH(QByteArray, date);
    QFETCH(int, fixes);
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    UploadEntry r;
    r.pilotId = "D-KIGC";
    r.arrived = QDateTime(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    r.fileName = "D-KIGC_20260701-120000.tab";
    QCOMPARE(db.add(r, content, &error, times), 1);
    // The same text without times: the contest columns alone make no IGC file.
    r.fileName = "D-KIGC_20260701-120001.tab";
    QCOMPARE(db.add(r, content, &error), 2);
    WebOptions options;
    options.folder = dir.path();
    options.token = kToken;
    HttpFront front(db, options);
    QVERIFY(front.listen(QHostAddress::LocalHost, 0, &error));

    const QJsonObject listed = QJsonDocument::fromJson(send(front.port(), get("/api/uploads/1", bearer())).body).object();
    // (the column's six decimals of an hour are 3.6 ms)
    QVERIFY(std::abs(listed.value("duration_s").toDouble(-1) - QTime::fromString(duration, "H:mm:ss").msecsSinceStartOfDay() / 1000.0) < 0.01);
    const bool ownTime = times.isEmpty();
    QCOMPARE(send(front.port(), get("/upload/2", bearer())).body.contains("/upload/2/file.igc"), ownTime);
    QCOMPARE(send(front.port(), get("/upload/2/file.igc", bearer())).status, ownTime ? 200 : 404);
    const QByteArray page = send(front.port(), get("/upload/1", bearer())).body;
    QVERIFY(page.contains("/upload/1/file.igc"));
    QVERIFY(page.contains("<dd>" + duration + "</dd>"));
    const Reply igc = send(front.port(), get("/upload/1/file.igc", bearer()));
    QCOMPARE(igc.status, 200);
    QCOMPARE(igc.header("Content-Disposition"), QByteArray("attachment; filename=\"upload-1.igc\""));
    QVERIFY(igc.body.startsWith("AXVP"));
    QVERIFY2(igc.body.contains(date), igc.body.constData());
    QVERIFY(igc.body.contains("HFPLTPILOTINCHARGE:D-KIGC\r\n"));
    QVERIFY2(igc.body.contains("\r\n" + firstFix), igc.body.constData());
    QCOMPARE(int(igc.body.count("\r\nB")), fixes);
}

namespace {

// A page of its own over a database of one upload, with a signed-in browser.
struct Office {
    QTemporaryDir dir;
    UploadDb db;
    std::unique_ptr<HttpFront> front;
    QByteArray cookie;  // "velmora_session=..."
    QByteArray token;   // its form token

    bool start()
    {
        QString error;
        if (!db.open(dir.filePath("u.sqlite"), &error))
            return false;
        UploadEntry r;
        r.pilotId = "D-KAAA";
        r.arrived = QDateTime::currentDateTimeUtc();
        r.fileName = "a.tab";
        if (db.add(r, kHeader + "1\t2\r", &error) != 1)
            return false;
        WebOptions options;
        options.folder = dir.path();
        options.token = kToken;
        front = std::make_unique<HttpFront>(db, options);
        if (!front->listen(QHostAddress::LocalHost, 0, &error))
            return false;
        const QByteArray body = "token=" + kToken;
        const Reply login = send(front->port(), "POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size())
                                                    + "\r\n\r\n" + body);
        cookie = login.header("Set-Cookie");
        cookie.truncate(cookie.indexOf(';'));
        token = formToken(front->port(), cookie);
        return !token.isEmpty();
    }
    Reply post(const QByteArray &target, const QByteArray &body, const QByteArray &headers)
    {
        return send(front->port(), "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(front->port())
                                       + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                                       + QByteArray::number(body.size()) + "\r\n" + headers + "\r\n" + body);
    }
};

}  // namespace

// Every write route refuses what another site could make a signed-in browser send, and what
// makes no sense; a refused write changes nothing.
void TestHttpFront::forgedWrites_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");      // TOKEN stands for the session's form token
    QTest::addColumn<QByteArray>("headers");   // COOKIE stands for the session cookie
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("decisions");        // stored afterwards
    const QByteArray invalid = "decision=invalid&reason=late+landing&form_token=TOKEN";
    const QByteArray cookie = "Cookie: COOKIE\r\n";
    QTest::newRow("the page's own form") << QByteArray("/upload/1/decide") << invalid << cookie + "Origin: http://HOST\r\n" << 303 << 1;
    QTest::newRow("without an Origin header") << QByteArray("/upload/1/decide") << invalid << cookie << 303 << 1;
    QTest::newRow("without the form token") << QByteArray("/upload/1/decide") << QByteArray("decision=invalid&reason=x") << cookie << 403 << 0;
    QTest::newRow("a wrong form token") << QByteArray("/upload/1/decide") << QByteArray("decision=invalid&reason=x&form_token=00")
                                        << cookie << 403 << 0;
    QTest::newRow("from another origin") << QByteArray("/upload/1/decide") << invalid << cookie + "Origin: http://evil.example\r\n"
                                         << 403 << 0;
    QTest::newRow("from another port") << QByteArray("/upload/1/decide") << invalid << cookie + "Origin: http://127.0.0.1:1\r\n"
                                       << 403 << 0;
    QTest::newRow("from an opaque origin") << QByteArray("/upload/1/decide") << invalid << cookie + "Origin: null\r\n" << 403 << 0;
    QTest::newRow("a cross-site fetch") << QByteArray("/upload/1/decide") << invalid << cookie + "Sec-Fetch-Site: cross-site\r\n"
                                        << 403 << 0;
    QTest::newRow("not signed in") << QByteArray("/upload/1/decide") << invalid << QByteArray() << 401 << 0;
    QTest::newRow("a script with the bearer token") << QByteArray("/upload/1/decide") << QByteArray("decision=invalid&reason=x")
                                                    << bearer() << 303 << 1;
    QTest::newRow("an upload that does not exist") << QByteArray("/upload/7/decide") << invalid << cookie << 404 << 0;
    QTest::newRow("not an upload id") << QByteArray("/upload/x/decide") << invalid << cookie << 404 << 0;
    QTest::newRow("an unknown decision") << QByteArray("/upload/1/decide") << QByteArray("decision=delete&form_token=TOKEN")
                                         << cookie << 400 << 0;
    QTest::newRow("invalid without a reason") << QByteArray("/upload/1/decide") << QByteArray("decision=invalid&form_token=TOKEN")
                                              << cookie << 409 << 0;
    QTest::newRow("undo with nothing to undo") << QByteArray("/upload/1/decide") << QByteArray("decision=valid&form_token=TOKEN")
                                               << cookie << 409 << 0;
    QTest::newRow("a roster without the form token") << QByteArray("/roster") << QByteArray("x") << cookie << 403 << 0;
    QTest::newRow("sign out from another origin") << QByteArray("/logout") << QByteArray("form_token=TOKEN")
                                                  << cookie + "Origin: http://evil.example\r\n" << 403 << 0;
}

void TestHttpFront::forgedWrites()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    QFETCH(int, decisions);
    Office office;
    QVERIFY(office.start());
    body.replace("TOKEN", office.token);
    headers.replace("COOKIE", office.cookie);
    headers.replace("HOST", "127.0.0.1:" + QByteArray::number(office.front->port()));
    QCOMPARE(office.post(target, body, headers).status, status);
    QCOMPARE(office.db.decisions(1).size(), decisions);
    QCOMPARE(office.db.find(1)->invalid(), decisions > 0);
    // The session outlives every refused write.
    QCOMPARE(send(office.front->port(), get("/api/latest", "Cookie: " + office.cookie + "\r\n")).status, 200);
}

void TestHttpFront::rosterThroughThePage()
{
    Office office;
    QVERIFY(office.start());
    const auto upload = [&](const QByteArray &csv, const QByteArray &token) {
        const QByteArray boundary = "----b0undary";
        const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"form_token\"\r\n\r\n" + token
                                + "\r\n--" + boundary
                                + "\r\nContent-Disposition: form-data; name=\"roster\"; filename=\"r.csv\"\r\n"
                                  "Content-Type: text/csv\r\n\r\n"
                                + csv + "\r\n--" + boundary + "--\r\n";
        return send(office.front->port(), "POST /roster HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=" + boundary
                                              + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nCookie: "
                                              + office.cookie + "\r\n\r\n" + body);
    };
    QCOMPARE(upload("pilot,name\nD-KAAA,Anna\n", "wrong").status, 403);
    QVERIFY(office.db.roster().isEmpty());
    const Reply bad = upload("pilot,handicap\nD-KAAA,abc\n", office.token);
    QCOMPARE(bad.status, 422);
    QVERIFY2(bad.body.contains("nothing changed: line 2: the handicap &quot;abc&quot;"), bad.body.constData());
    QVERIFY(office.db.roster().isEmpty());
    // A file past the body limit never reaches the reader.
    QCOMPARE(upload(QByteArray(2 * 1024 * 1024, 'x'), office.token).status, 413);
    const Reply good = upload("pilot,name,competition_id,signature\nD-KAAA,Anna,AB,s\nD-KMIS,Mia,MM,\n", office.token);
    QCOMPARE(good.status, 303);
    QCOMPARE(office.db.roster().size(), 2);
    const QByteArray cookie = "Cookie: " + office.cookie + "\r\n";
    const Reply missing = send(office.front->port(), get("/roster?view=missing", cookie));
    QVERIFY(missing.body.contains("<td class=\"pilot\">D-KMIS</td>"));
    QVERIFY(!missing.body.contains("<td class=\"pilot\">D-KAAA</td>"));
    // An upload marked invalid is none: the pilot is missing again.
    QString message;
    QCOMPARE(office.db.decide(1, Decision::Invalid, QStringLiteral("no task"), QDateTime::currentDateTimeUtc(), &message),
             DecideResult::Done);
    QVERIFY(send(office.front->port(), get("/roster?view=missing", cookie)).body.contains("<td class=\"pilot\">D-KAAA</td>"));
    QCOMPARE(office.db.decide(1, Decision::Valid, {}, QDateTime::currentDateTimeUtc(), &message), DecideResult::Done);
    // The upload has no signature, which the roster expects.
    const QJsonObject u = QJsonDocument::fromJson(send(office.front->port(), get("/api/uploads/1", bearer())).body).object();
    QCOMPARE(u.value("name").toString(), QStringLiteral("Anna"));
    QCOMPARE(u.value("competition_id").toString(), QStringLiteral("AB"));
    QCOMPARE(u.value("signature_check").toString(), QStringLiteral("none"));
    QCOMPARE(u.value("in_roster").toBool(), true);
}

void TestHttpFront::sessionsSurviveRestart()
{
    Office office;
    QVERIFY(office.start());
    // Another page over the same database file: the server after a restart.
    UploadDb again;
    QString error;
    QVERIFY(again.open(office.dir.filePath("u.sqlite"), &error));
    WebOptions options;
    options.folder = office.dir.path();
    options.token = kToken;
    HttpFront restarted(again, options);
    QVERIFY(restarted.listen(QHostAddress::LocalHost, 0, &error));
    const QByteArray cookie = "Cookie: " + office.cookie + "\r\n";
    QCOMPARE(send(restarted.port(), get("/api/latest", cookie)).status, 200);
    // The form token is the same after the restart: an open page's forms still work.
    QCOMPARE(formToken(restarted.port(), office.cookie), office.token);
    // Signing out on one ends it on both.
    const QByteArray body = "form_token=" + office.token;
    QCOMPARE(send(restarted.port(), "POST /logout HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"
                                        + cookie + "\r\n" + body)
                 .status,
             303);
    QCOMPARE(send(office.front->port(), get("/api/latest", cookie)).status, 401);
    QCOMPARE(send(restarted.port(), get("/api/latest", cookie)).status, 401);
}

void TestHttpFront::signInFromDeepLink()
{
    const Reply asked = send(m_port, get("/upload/1?page=2&ch=8"));
    QCOMPARE(asked.status, 401);
    QVERIFY2(asked.body.contains("name=\"next\" value=\"/upload/1?page=2&amp;ch=8\""), asked.body.constData());
    const auto login = [this](const QByteArray &next) {
        const QByteArray body = "token=" + kToken + "&next=" + next;
        return send(m_port, "POST /login HTTP/1.1\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body)
            .header("Location");
    };
    QCOMPARE(login("%2Fupload%2F1%3Fpage%3D2%26ch%3D8"), QByteArray("/upload/1?page=2&ch=8"));
    // Never to another site.
    QCOMPARE(login("%2F%2Fevil.example%2F"), QByteArray("/"));
    QCOMPARE(login("http%3A%2F%2Fevil.example%2F"), QByteArray("/"));
    QCOMPARE(login("%2F%5Cevil.example"), QByteArray("/"));
    QCOMPARE(login("%2Flogout"), QByteArray("/"));
    // A wrong Bearer token is told so.
    const Reply wrong = send(m_port, get("/api/latest", "Authorization: Bearer nope\r\n"));
    QCOMPARE(wrong.status, 401);
    QVERIFY(wrong.body.contains("wrong token"));
    QVERIFY(send(m_port, get("/api/latest")).body.contains("a token is needed"));
}

void TestHttpFront::csvCells_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "D-KXYZ" << "D-KXYZ";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("formula") << "=cmd|' /C calc'!A0" << "'=cmd|' /C calc'!A0";
    QTest::newRow("plus") << "+49 171" << "'+49 171";
    QTest::newRow("minus") << "-1" << "'-1";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("tab first") << "\tx" << "'\tx";
    QTest::newRow("comma") << "Berg, Anna" << "\"Berg, Anna\"";
    QTest::newRow("semicolon") << "a;b" << "\"a;b\"";
    QTest::newRow("quotes doubled") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("formula with a comma") << "=A1,B1" << "\"'=A1,B1\"";
    QTest::newRow("line break") << "a\nb" << "\"a\nb\"";
    QTest::newRow("edge blank") << " x" << "\" x\"";
    QTest::newRow("formula sign inside") << "a=b" << "a=b";
}

void TestHttpFront::csvCells()
{
    QFETCH(QString, text);
    QFETCH(QString, cell);
    QCOMPARE(csvCell(text), cell);
}

namespace {

// name -> bytes of every entry of a ZIP archive, read with libarchive.
QMap<QString, QByteArray> unzip(const QByteArray &zip)
{
    QMap<QString, QByteArray> out;
    archive *a = archive_read_new();
    archive_read_support_format_zip(a);
    if (archive_read_open_memory(a, zip.constData(), size_t(zip.size())) == ARCHIVE_OK) {
        archive_entry *entry = nullptr;
        while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
            QByteArray bytes(qsizetype(archive_entry_size(entry)), '\0');
            archive_read_data(a, bytes.data(), size_t(bytes.size()));
            out.insert(QString::fromUtf8(archive_entry_pathname(entry)), bytes);
        }
    }
    archive_read_free(a);
    return out;
}

}  // namespace

// The list, the roster view and the day's files as the office takes them away: behind the
// token, spreadsheet-safe, and the archive holding each upload's files.
void TestHttpFront::exports()
{
    QTemporaryDir dir;
    UploadDb db;
    QString error;
    QVERIFY(db.open(dir.filePath("u.sqlite"), &error));
    const QByteArray content = kHeader + "1\t2\t3\t4\t5\t6\t7\t8\t9\r";
    UploadEntry r;
    r.pilotId = "=HYPERLINK(\"http://x\")";
    r.signature = "s";
    r.arrived = QDateTime::currentDateTimeUtc();
    r.fileName = "_HYPERLINK_http_x__20260701-100000.tab";
    QCOMPARE(db.add(r, content, &error), qint64(1));
    QFile meta(dir.filePath("_HYPERLINK_http_x__20260701-100000.meta"));
    QVERIFY(meta.open(QIODevice::WriteOnly));
    meta.write("pilot==HYPERLINK\n");
    meta.close();
    r.pilotId = "D-KAAA";
    r.fileName = "D-KAAA_20260701-100100.tab";
    QCOMPARE(db.add(r, content + "2\t2\t3\t4\t5\t6\t7\t8\t9\r", &error), qint64(2));
    r.arrived = r.arrived.addDays(-3);  // another day
    r.fileName = "D-KAAA_20260628-100100.tab";
    QCOMPARE(db.add(r, kHeader, &error), qint64(3));
    const RosterRead read = readRoster("pilot,name,handicap,signature\nD-KAAA,\"Berg, Anna\",100,s\nD-KMIS,Mia,,x\n");
    QVERIFY(read.roster);
    QVERIFY(db.replaceRoster(*read.roster, QStringLiteral("r.csv"), QDateTime::currentDateTimeUtc(), &error));
    WebOptions options;
    options.folder = dir.path();
    options.token = kToken;
    HttpFront front(db, options);
    QVERIFY(front.listen(QHostAddress::LocalHost, 0, &error));

    for (const QByteArray target : {"/export/uploads.csv", "/export/roster.csv", "/api/roster", "/export/files.zip"})
        QCOMPARE(send(front.port(), get(target)).status, 401);

    const Reply list = send(front.port(), get("/export/uploads.csv", bearer()));
    QCOMPARE(list.status, 200);
    QCOMPARE(list.header("Content-Type"), QByteArray("text/csv; charset=utf-8"));
    QVERIFY(list.body.startsWith("\xEF\xBB\xBFid,pilot,name,"));
    QVERIFY2(list.body.contains("\r\n1,\"'=HYPERLINK(\"\"http://x\"\")\",,,,not in the roster,"), list.body.constData());
    QVERIFY(list.body.contains("\r\n2,D-KAAA,\"Berg, Anna\",,,in the roster,"));
    QVERIFY(list.body.contains(",matches,valid,,yes,"));
    QCOMPARE(list.body.count("\r\n"), 4);  // the header and every upload, not one page
    // The list's filter applies.
    QCOMPARE(send(front.port(), get("/export/uploads.csv?pilot=kaaa", bearer())).body.count("\r\n"), 3);

    const Reply roster = send(front.port(), get("/export/roster.csv", bearer()));
    QCOMPARE(roster.status, 200);
    QVERIFY2(roster.body.contains("\r\nD-KAAA,\"Berg, Anna\",,,100,uploaded,2\r\nD-KMIS,Mia,,,,missing,\r\n"), roster.body.constData());
    QVERIFY(!roster.body.contains(",s,") && !roster.body.contains(",x,"));  // no expected signature leaves the office
    const QJsonObject o = QJsonDocument::fromJson(send(front.port(), get("/api/roster", bearer())).body).object();
    QCOMPARE(o.value("missing").toInt(), 1);
    QCOMPARE(o.value("pilots").toArray().at(1).toObject().value("status").toString(), QStringLiteral("missing"));
    QCOMPARE(o.value("pilots").toArray().at(0).toObject().value("upload").toInt(), 2);

    const Reply zip = send(front.port(), get("/export/files.zip", bearer()));
    QCOMPARE(zip.status, 200);
    QCOMPARE(zip.header("Content-Type"), QByteArray("application/zip"));
    const QMap<QString, QByteArray> files = unzip(zip.body);
    QCOMPARE(files.keys(), (QStringList{"D-KAAA_20260701-100100.tab", "_HYPERLINK_http_x__20260701-100000.meta",
                                        "_HYPERLINK_http_x__20260701-100000.tab"}));
    QCOMPARE(files.value("_HYPERLINK_http_x__20260701-100000.tab"), content);
    QCOMPARE(files.value("_HYPERLINK_http_x__20260701-100000.meta"), QByteArray("pilot==HYPERLINK\n"));
    // Another day by its date; a bad date is refused.
    const QString other = r.arrived.toUTC().date().toString(Qt::ISODate);
    QCOMPARE(unzip(send(front.port(), get("/export/files.zip?day=" + other.toLatin1(), bearer())).body).keys(),
             QStringList{"D-KAAA_20260628-100100.tab"});
    QCOMPARE(send(front.port(), get("/export/files.zip?day=2026-13-01", bearer())).status, 400);
}

QTEST_GUILESS_MAIN(TestHttpFront)
#include "tst_httpfront.moc"
