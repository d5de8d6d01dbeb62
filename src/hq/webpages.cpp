#include "webpages.h"

#include "plotter.h"
#include "textutil.h"
#include "trackdrawing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QFile>
#include <QUrlQuery>

#include <cmath>

namespace velmora::hq {
namespace {

QString pageStart(const QString &title, bool signedIn, const QString &scripts = {})
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                 "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\">%2</head><body>\n"
                                 "<header><a class=\"home\" href=\"/\">Velmora HQ</a>")
                      .arg(escapeHtml(title), scripts);
    if (signedIn)
        out += QStringLiteral("<a class=\"nav\" id=\"nav-results\" href=\"/results\">Results</a>"
                              "<form class=\"logout\" method=\"post\" action=\"/logout\"><button type=\"submit\">Sign out"
                              "</button></form>");
    out += QStringLiteral("</header>\n<main>\n");
    return out;
}

QByteArray pageEnd(QString html)
{
    html += QStringLiteral("</main>\n</body></html>\n");
    return html.toUtf8();
}

QString listQuery(const ListPage &p, int page)
{
    QUrlQuery q;
    if (!p.pilotFilter.isEmpty())
        q.addQueryItem(QStringLiteral("pilot"), QString::fromLatin1(QUrl::toPercentEncoding(fromCp1252(p.pilotFilter))));
    if (p.lastPerPilot)
        q.addQueryItem(QStringLiteral("view"), QStringLiteral("last"));
    if (page > 1)
        q.addQueryItem(QStringLiteral("page"), QString::number(page));
    const QString s = q.toString(QUrl::FullyEncoded);
    return s.isEmpty() ? QStringLiteral("/") : QStringLiteral("/?") + s;
}

QString signatureCell(const QByteArray &signature)
{
    if (signature.isEmpty())
        return QStringLiteral("<td class=\"sig missing\">none</td>");
    return QStringLiteral("<td class=\"sig given\">%1</td>").arg(escapeHtml(signature));
}

QString channelList(const QList<int> &channels)
{
    QStringList parts;
    for (int c : channels)
        parts.append(QString::number(c));
    return parts.join(u',');
}

QString km(double metres)
{
    return QString::number(metres / 1000, 'f', 2);
}

bool scoresNothing(const ScoreResult &r)
{
    return r.status == ScoreStatus::NoValidStart || r.status == ScoreStatus::NoPositionData;
}

// Speed for a finisher, else the distance.
QString performance(const ScoreResult &r)
{
    if (scoresNothing(r))
        return QStringLiteral("\u2013");
    if (r.rules == ScoreRules::Task && r.speedKmh)
        return QStringLiteral("%1 km/h").arg(*r.speedKmh, 0, 'f', 2);
    return QStringLiteral("%1 km").arg(km(r.distanceM));
}

QString scoreSection(const UploadPage &p);

}  // namespace

QString formatScoreTime(const ScoreResult &r, const std::optional<double> &timeS)
{
    if (!timeS || !std::isfinite(*timeS))
        return QStringLiteral("\u2013");
    if (!r.utc)
        return formatDuration(*timeS);
    const qint64 s = qint64(std::floor(*timeS + 0.5));
    const qint64 day = ((s % 86400) + 86400) % 86400;
    return QStringLiteral("%1:%2:%3")
        .arg(day / 3600, 2, 10, QChar(u'0'))
        .arg(day / 60 % 60, 2, 10, QChar(u'0'))
        .arg(day % 60, 2, 10, QChar(u'0'));
}

namespace {

QString scoreSection(const UploadPage &p)
{
    if (!p.scoring)
        return {};
    QString h = QStringLiteral("<section class=\"score\"><h2>Score</h2>\n");
    if (!p.score) {
        h += QStringLiteral("<p class=\"status\" id=\"score-pending\">Being scored \u2013 reload the page in a moment.</p></section>\n");
        return h;
    }
    const ScoreResult &r = p.score->score;
    const bool task = r.rules == ScoreRules::Task;
    h += QStringLiteral("<dl class=\"figures\" id=\"score\">");
    const auto item = [&h](const QString &term, const QString &value) {
        h += QStringLiteral("<dt>%1</dt><dd>%2</dd>").arg(term, value);
    };
    item(QStringLiteral("Rules"), task ? QStringLiteral("Task") : QStringLiteral("Free distance (XContest)"));
    item(QStringLiteral("Status"), escapeHtml(QString::fromLatin1(statusName(r.status))));
    if (!scoresNothing(r)) {
        if (!task)
            item(QStringLiteral("Type"), escapeHtml(QString::fromLatin1(r.type)) + (r.closed ? QStringLiteral(" (closed)") : QString()));
        item(QStringLiteral("Distance"), km(r.distanceM) + QStringLiteral(" km"));
        if (task) {
            item(QStringLiteral("Start"), formatScoreTime(r, r.startS));
            item(QStringLiteral("Finish"), formatScoreTime(r, r.finishS));
            item(QStringLiteral("Speed"), r.speedKmh ? QStringLiteral("%1 km/h").arg(*r.speedKmh, 0, 'f', 2) : QStringLiteral("\u2013"));
            item(QStringLiteral("Turnpoints reached"), QString::number(r.turnpointsReached));
        } else {
            item(QStringLiteral("Points"), QString::number(r.points, 'f', 2));
        }
    }
    h += QStringLiteral("</dl>\n");
    // The legs with their times, from the stored result.
    const QJsonArray legs = QJsonDocument::fromJson(p.score->json).object().value(QStringLiteral("legs")).toArray();
    if (!legs.isEmpty()) {
        h += QStringLiteral("<table id=\"legs\"><thead><tr><th class=\"num\">Leg</th><th class=\"num\">Distance</th>"
                            "<th>From</th><th>To</th></tr></thead><tbody>\n");
        const auto timeText = [](const QJsonValue &v) {
            if (v.isString()) {
                const QString t = v.toString();
                const qsizetype at = t.indexOf(u'T');
                return escapeHtml(at >= 0 ? t.mid(at + 1) : t);
            }
            return v.isDouble() ? formatDuration(v.toDouble()) : QStringLiteral("\u2013");
        };
        for (qsizetype i = 0; i < legs.size(); ++i) {
            const QJsonObject leg = legs[i].toObject();
            h += QStringLiteral("<tr><td class=\"num\">%1</td><td class=\"num\">%2 km</td><td>%3</td><td>%4</td></tr>\n")
                     .arg(i + 1)
                     .arg(leg.value(QStringLiteral("distance_km")).toDouble(), 0, 'f', 2)
                     .arg(timeText(leg.value(QStringLiteral("start_time"))), timeText(leg.value(QStringLiteral("end_time"))));
        }
        h += QStringLiteral("</tbody></table>\n");
    }
    h += QStringLiteral("<img id=\"track\" src=\"/upload/%1/track.svg\" width=\"%2\" height=\"%3\" "
                        "alt=\"Track of upload %1 with the task and the scored route\"></section>\n")
             .arg(p.upload.id)
             .arg(kTrackWidth)
             .arg(kTrackHeight);
    return h;
}

}  // namespace

QString escapeHtml(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += ch;
        }
    }
    return out;
}

QString escapeHtml(const QByteArray &cp1252)
{
    return escapeHtml(fromCp1252(cp1252));
}

QString formatDuration(const std::optional<double> &seconds)
{
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e9)
        return QStringLiteral("\u2013");
    const qint64 s = qint64(*seconds + 0.5);
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

QString formatNumber(const std::optional<double> &v)
{
    if (!v)
        return QStringLiteral("\u2013");
    return fromCp1252(Str(*v));
}

QString formatArrival(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A pilot who was not told the upload went in sends the same flight again.
static QString repeatMark(qint64 repeatOf)
{
    return repeatOf > 0 ? QStringLiteral("<span class=\"repeat\">repeat of #%1</span>").arg(repeatOf) : QString();
}

QByteArray listPageHtml(const ListPage &p)
{
    QString h = pageStart(QStringLiteral("Uploads \u2013 Velmora HQ"), true,
                          QStringLiteral("<script src=\"/static/list.js\" defer></script>"));
    h += QStringLiteral("<h1>Uploads</h1>\n<form class=\"filter\" method=\"get\" action=\"/\">"
                        "<label>Pilot <input type=\"search\" name=\"pilot\" maxlength=\"64\" value=\"%1\"></label> "
                        "<label><input type=\"checkbox\" name=\"view\" value=\"last\"%2> Last upload per pilot</label> "
                        "<button type=\"submit\">Show</button></form>\n")
             .arg(escapeHtml(p.pilotFilter), p.lastPerPilot ? QStringLiteral(" checked") : QString());
    h += QStringLiteral("<p class=\"status\"><span id=\"count\">%1</span> <span id=\"live\"></span></p>\n")
             .arg(p.total == 1 ? QStringLiteral("1 upload") : QStringLiteral("%1 uploads").arg(p.total));
    h += QStringLiteral("<table id=\"uploads\" data-latest=\"%1\" data-page=\"%2\"><thead><tr><th>#</th><th>Pilot</th>"
                        "<th>Arrival (UTC)</th><th class=\"num\">Rows</th><th class=\"num\">Duration</th>"
                        "<th>Signature</th></tr></thead>\n<tbody>\n")
             .arg(p.latest)
             .arg(p.page);
    for (const UploadEntry &u : p.uploads) {
        h += QStringLiteral("<tr data-id=\"%1\"><td><a href=\"/upload/%1\">%1</a></td><td class=\"pilot\">"
                            "<a href=\"/upload/%1\">%2</a>%7</td><td>%3</td><td class=\"num\">%4</td>"
                            "<td class=\"num\">%5</td>%6</tr>\n")
                 // One call: a "%n" in a pilot ID must not be taken for a later argument.
                 .arg(QString::number(u.id), escapeHtml(u.pilotId), formatArrival(u.arrived),
                      QString::number(u.figures.rows), formatDuration(u.figures.duration), signatureCell(u.signature),
                      repeatMark(u.repeatOf));
    }
    h += QStringLiteral("</tbody></table>\n");
    if (p.pages > 1) {
        h += QStringLiteral("<nav class=\"pages\">");
        if (p.page > 1)
            h += QStringLiteral("<a rel=\"prev\" href=\"%1\">\u2190 newer</a> ").arg(escapeHtml(listQuery(p, p.page - 1)));
        h += QStringLiteral("page %1 of %2").arg(p.page).arg(p.pages);
        if (p.page < p.pages)
            h += QStringLiteral(" <a rel=\"next\" href=\"%1\">older \u2192</a>").arg(escapeHtml(listQuery(p, p.page + 1)));
        h += QStringLiteral("</nav>\n");
    }
    return pageEnd(h);
}

QByteArray uploadPageHtml(const UploadPage &p)
{
    const UploadEntry &u = p.upload;
    const auto &f = u.figures;
    QString h = pageStart(QStringLiteral("Upload %1 \u2013 Velmora HQ").arg(u.id), true);
    h += QStringLiteral("<h1>Upload %1: <span class=\"pilot\">%2</span></h1>\n").arg(u.id).arg(escapeHtml(u.pilotId));
    h += QStringLiteral("<dl class=\"figures\">");
    const auto item = [&h](const QString &term, const QString &escapedValue, const QString &id = {}) {
        h += QStringLiteral("<dt>%1</dt><dd%3>%2</dd>").arg(term, escapedValue, id.isEmpty() ? QString() : QStringLiteral(" id=\"%1\"").arg(id));
    };
    item(QStringLiteral("Pilot"), escapeHtml(u.pilotId), QStringLiteral("pilot"));
    item(QStringLiteral("Signature"), u.signature.isEmpty() ? QStringLiteral("none") : escapeHtml(u.signature));
    if (u.repeatOf > 0)
        item(QStringLiteral("Repeat of"), QStringLiteral("<a href=\"/upload/%1\">upload %1</a> (the same flight sent again)").arg(u.repeatOf));
    item(QStringLiteral("Arrival (UTC)"), formatArrival(u.arrived));
    item(QStringLiteral("From"), u.peer.isEmpty() ? QStringLiteral("\u2013") : escapeHtml(u.peer));
    item(QStringLiteral("Rows"), QString::number(f.rows));
    item(QStringLiteral("Source rows"), f.firstRow ? formatNumber(f.firstRow) + QStringLiteral(" \u2013 ") + formatNumber(f.lastRow)
                                                   : QStringLiteral("\u2013"));
    item(QStringLiteral("Duration"), formatDuration(f.duration));
    item(QStringLiteral("Altitude"), formatNumber(f.altitudeMin) + QStringLiteral(" \u2013 ") + formatNumber(f.altitudeMax));
    item(QStringLiteral("Speed"), formatNumber(f.speedMin) + QStringLiteral(" \u2013 ") + formatNumber(f.speedMax));
    h += QStringLiteral("</dl>\n");

    h += scoreSection(p);

    h += QStringLiteral("<p class=\"downloads\"><a id=\"tab\" href=\"/upload/%1/file.tab\" download=\"%2\">TAB file (%2)</a>")
             .arg(u.id)
             .arg(escapeHtml(u.fileName));
    if (p.igcAvailable)
        h += QStringLiteral(" <a id=\"igc\" href=\"/upload/%1/file.igc\" download>IGC file</a>").arg(u.id);
    h += QStringLiteral("</p>\n");

    // The plot and its channel choice: a plain form, so it works without the script too.
    h += QStringLiteral("<section class=\"plot\"><h2>Plot</h2><form method=\"get\" action=\"/upload/%1\" class=\"channels\">").arg(u.id);
    for (int c = 1; c <= p.channels.size() && c <= 20; ++c) {
        h += QStringLiteral("<label class=\"c%1\"><input type=\"checkbox\" name=\"ch\" value=\"%1\"%2> %3</label> ")
                 .arg(c)
                 .arg(p.plotted.contains(c) ? QStringLiteral(" checked") : QString(), escapeHtml(p.channels[c - 1]));
    }
    h += QStringLiteral("<button type=\"submit\">Draw</button></form>\n");
    h += QStringLiteral("<img id=\"plot\" src=\"/upload/%1/plot.png?ch=%2\" width=\"%3\" height=\"%4\" alt=\"Plot of upload %1\">"
                        "</section>\n")
             .arg(u.id)
             .arg(channelList(p.plotted))
             .arg(plot::kCanvasWidth)
             .arg(plot::kCanvasHeight);

    h += QStringLiteral("<section class=\"data\"><h2>Data</h2><table id=\"rows\"><thead><tr><th class=\"num\">Line</th>");
    for (const QByteArray &name : p.channels)
        h += QStringLiteral("<th>%1</th>").arg(escapeHtml(name));
    h += QStringLiteral("</tr></thead><tbody>\n");
    for (int i = 0; i < p.rows.size(); ++i) {
        h += QStringLiteral("<tr><td class=\"num\">%1</td>").arg(p.firstRowIndex + i + 1);
        for (const QByteArray &cell : p.rows[i])
            h += QStringLiteral("<td class=\"num\">%1</td>").arg(escapeHtml(cell));
        h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</tbody></table>\n");
    if (p.pages > 1) {
        const QString ch = channelList(p.plotted);
        const auto link = [&](int page) { return QStringLiteral("/upload/%1?page=%2&amp;ch=%3").arg(u.id).arg(page).arg(ch); };
        h += QStringLiteral("<nav class=\"pages\">");
        if (p.page > 1)
            h += QStringLiteral("<a rel=\"prev\" href=\"%1\">\u2190 previous</a> ").arg(link(p.page - 1));
        h += QStringLiteral("page %1 of %2").arg(p.page).arg(p.pages);
        if (p.page < p.pages)
            h += QStringLiteral(" <a rel=\"next\" href=\"%1\">next \u2192</a>").arg(link(p.page + 1));
        h += QStringLiteral("</nav>\n");
    }
    h += QStringLiteral("</section>\n");
    return pageEnd(h);
}

QByteArray resultsPageHtml(const ResultsPage &p)
{
    QString h = pageStart(QStringLiteral("Results \u2013 Velmora HQ"), true,
                          QStringLiteral("<script src=\"/static/results.js\" defer></script>"));
    const bool task = p.task != nullptr;
    h += QStringLiteral("<h1>Results</h1>\n<section class=\"task\" id=\"task\">");
    if (task) {
        const Task &t = p.task->task;
        QStringList names;
        for (const TaskPoint &point : t.points)
            names.append(escapeHtml(point.name));
        h += QStringLiteral("<p><b>Task</b> <span id=\"task-name\">%1</span> (%2): %3 km, %4")
                 .arg(escapeHtml(t.name.isEmpty() ? QStringLiteral("no name") : t.name), escapeHtml(p.task->source),
                      km(t.distanceM()), names.join(QStringLiteral(" \u2013 ")));
        if (t.gateOpenS)
            h += QStringLiteral("; start gate opens %1 UTC").arg(formatScoreTime(ScoreResult{.utc = true}, double(*t.gateOpenS)));
        h += QStringLiteral("</p>");
    } else {
        h += QStringLiteral("<p><b>No task</b>: every flight is scored by free distance (XContest rules).</p>");
    }
    // The office replaces the task: a plain form, so it works without the script too.
    h += QStringLiteral("<form class=\"taskfile\" method=\"post\" action=\"/task\" enctype=\"multipart/form-data\">"
                        "<label>Task file (CUP) <input type=\"file\" name=\"task\" accept=\".cup\" required></label> "
                        "<button type=\"submit\">Set task</button></form>");
    if (task)
        h += QStringLiteral("<form class=\"taskfile\" method=\"post\" action=\"/task/clear\"><button type=\"submit\">"
                            "Free distance instead</button></form>");
    if (!p.message.isEmpty())
        h += QStringLiteral("<p class=\"%1\" id=\"message\">%2</p>")
                 .arg(p.messageIsError ? QStringLiteral("error") : QStringLiteral("done"), escapeHtml(p.message));
    h += QStringLiteral("</section>\n");
    h += QStringLiteral("<p class=\"status\"><span id=\"pending\">%1</span> <span id=\"live\"></span> "
                        "<a id=\"csv\" href=\"/results.csv\" download>CSV file</a></p>\n")
             .arg(p.pending > 0 ? QStringLiteral("%1 upload(s) still being scored.").arg(p.pending) : QString());
    h += QStringLiteral("<div id=\"results\" data-version=\"%1\" data-task=\"%2\">\n")
             .arg(QString::fromLatin1(p.version), task ? QStringLiteral("1") : QStringLiteral("0"));
    if (p.classes.isEmpty())
        h += QStringLiteral("<p class=\"empty\">No results yet.</p>\n");
    for (const ClassResults &c : p.classes) {
        if (!c.className.isEmpty() || p.classes.size() > 1)
            h += QStringLiteral("<h2>%1</h2>\n").arg(escapeHtml(c.className.isEmpty() ? QStringLiteral("No class") : c.className));
        h += QStringLiteral("<table class=\"results\"><thead><tr><th class=\"num\">Rank</th><th>Pilot</th>"
                            "<th class=\"num\">%1</th><th class=\"num\">Points</th><th>Status</th>"
                            "<th class=\"num\">Handicap</th></tr></thead><tbody>\n")
                 .arg(task ? QStringLiteral("Speed or distance") : QStringLiteral("Distance"));
        for (const RankedResult &r : c.rows) {
            const ScoreResult &s = r.result.score;
            QString status = QString::fromLatin1(statusName(s.status));
            if (!task && !scoresNothing(s))
                status = QString::fromLatin1(s.type) + (s.closed ? QStringLiteral(" (closed)") : QString());
            h += QStringLiteral("<tr data-upload=\"%1\"><td class=\"num\">%2</td><td class=\"pilot\"><a href=\"/upload/%1\">%3</a></td>"
                                "<td class=\"num\">%4</td><td class=\"num\">%5</td><td class=\"status-%6\">%7</td>"
                                "<td class=\"num\">%8</td></tr>\n")
                     .arg(QString::number(r.result.upload), QString::number(r.rank), escapeHtml(r.pilot.name), performance(s),
                          QString::number(r.points, 'f', 0), QString::fromLatin1(statusName(s.status)).replace(u' ', u'-'),
                          escapeHtml(status), QString::number(r.pilot.handicap, 'f', 1));
        }
        h += QStringLiteral("</tbody></table>\n");
    }
    h += QStringLiteral("</div>\n");
    return pageEnd(h);
}

QByteArray loginPageHtml(const QString &message)
{
    QString h = pageStart(QStringLiteral("Sign in \u2013 Velmora HQ"), false);
    h += QStringLiteral("<h1>Sign in</h1>\n");
    if (!message.isEmpty())
        h += QStringLiteral("<p class=\"error\" id=\"message\">%1</p>\n").arg(escapeHtml(message));
    h += QStringLiteral("<form class=\"login\" method=\"post\" action=\"/login\"><label>Access token "
                        "<input type=\"password\" name=\"token\" autocomplete=\"current-password\" required autofocus></label> "
                        "<button type=\"submit\">Sign in</button></form>\n");
    return pageEnd(h);
}

QByteArray messagePageHtml(int status, const QString &text)
{
    QString h = pageStart(QStringLiteral("%1 \u2013 Velmora HQ").arg(status), false);
    h += QStringLiteral("<h1>%1</h1><p><a href=\"/\">To the list of uploads</a></p>\n").arg(escapeHtml(text));
    return pageEnd(h);
}

QByteArray styleSheet()
{
    QFile base(QStringLiteral(":/web/style.css"));
    QByteArray css = base.open(QIODevice::ReadOnly) ? base.readAll() : QByteArray();
    css += "\n/* Channel colours of the plot. */\n";
    for (int c = 1; c <= 20; ++c) {
        const int rgb = plot::channelColor(c);
        css += ".c" + QByteArray::number(c) + "::before { background: #"
               + QByteArray::number(rgb, 16).rightJustified(6, '0') + "; }\n";
    }
    return css;
}

}  // namespace velmora::hq
