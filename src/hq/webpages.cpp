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

QString tokenField(const PageContext &c)
{
    return QStringLiteral("<input type=\"hidden\" name=\"form_token\" value=\"%1\">").arg(escapeHtml(c.formToken));
}

QString pageStart(const QString &title, const PageContext *signedIn, const QString &scripts = {})
{
    QString out = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                                 "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                                 "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\">%2</head><body>\n"
                                 "<header><a class=\"home\" href=\"/\">Velmora HQ</a>")
                      .arg(escapeHtml(title), scripts);
    if (signedIn) {
        out += QStringLiteral("<nav class=\"site\"><a href=\"/\">Uploads</a><a href=\"/results\">Results</a>"
                              "<a href=\"/roster\">Roster</a><a href=\"/problems\">Problems</a></nav>");
        out += QStringLiteral("<form class=\"logout\" method=\"post\" action=\"/logout\">%1<button type=\"submit\">Sign out"
                              "</button></form>")
                   .arg(tokenField(*signedIn));
    }
    out += QStringLiteral("</header>\n<main>\n");
    return out;
}

// Closes the elements pageStart left open, so the two belong together. The encoding must match the
// charset named in the head.
QByteArray pageEnd(QString html)
{
    html += QStringLiteral("</main>\n</body></html>\n");
    return html.toUtf8();
}

// The list's address with its filter, order and page size; `sort` and `ascending` may differ
// from the page's own, for the column headers' links.
QString listQuery(const ListPage &p, int page, ListSort sort, bool ascending)
{
    QUrlQuery q;
    if (!p.pilotFilter.isEmpty())
        q.addQueryItem(QStringLiteral("pilot"), QString::fromLatin1(QUrl::toPercentEncoding(fromCp1252(p.pilotFilter))));
    if (p.lastPerPilot)
        q.addQueryItem(QStringLiteral("view"), QStringLiteral("last"));
    for (const SortColumn &c : sortColumns())
        if (c.sort == sort && sort != ListSort::Arrival)
            q.addQueryItem(QStringLiteral("sort"), QLatin1String(c.name));
    if (ascending != defaultAscending(sort))
        q.addQueryItem(QStringLiteral("dir"), ascending ? QStringLiteral("asc") : QStringLiteral("desc"));
    if (p.perPage != 100)
        q.addQueryItem(QStringLiteral("per"), QString::number(p.perPage));
    if (page > 1)
        q.addQueryItem(QStringLiteral("page"), QString::number(page));
    const QString s = q.toString(QUrl::FullyEncoded);
    return s.isEmpty() ? QStringLiteral("/") : QStringLiteral("/?") + s;
}

QString listQuery(const ListPage &p, int page)
{
    return listQuery(p, page, p.sort, p.ascending);
}

QString signatureCell(const QByteArray &signature, const RosterEntry *entry)
{
    const QString check = signatureCheck(signature, entry);
    return QStringLiteral("<td class=\"sig %1\" title=\"%2\">%1</td>")
        .arg(check, signature.isEmpty() ? QStringLiteral("no signature sent") : escapeHtml(signature));
}

// The pilot's roster name and competition ID under the ID, or the mark of a stranger.
QString pilotNote(const RosterEntry *entry, bool haveRoster)
{
    if (entry) {
        QString note = escapeHtml(entry->name);
        if (!entry->competitionId.isEmpty())
            note += (note.isEmpty() ? QString() : QStringLiteral(" \u00B7 ")) + escapeHtml(entry->competitionId);
        return note.isEmpty() ? QString() : QStringLiteral("<span class=\"who\">%1</span>").arg(note);
    }
    return haveRoster ? QStringLiteral("<span class=\"mark stranger\">not in the roster</span>") : QString();
}

QString historyLine(const DecisionEntry &d, const QTimeZone &zone)
{
    QString what;
    switch (d.decision) {
    case Decision::Invalid: what = QStringLiteral("marked invalid: ") + escapeHtml(d.reason); break;
    case Decision::Valid: what = QStringLiteral("marked valid again"); break;
    case Decision::Counts: what = QStringLiteral("made the upload that counts"); break;
    case Decision::Default: what = QStringLiteral("back to the default (the latest valid upload counts)"); break;
    }
    return QStringLiteral("<li><time>%1</time> %2</li>").arg(formatTime(d.at, zone), what);
}

QString decisionSection(const UploadPage &p)
{
    const UploadEntry &u = p.upload;
    QString h = QStringLiteral("<section class=\"decisions\" id=\"decisions\"><h2>Decision</h2><p id=\"state\">");
    if (u.invalid())
        h += QStringLiteral("<span class=\"mark invalid\">invalid</span> %1").arg(escapeHtml(u.invalidReason));
    else if (u.counts)
        h += u.chosen ? QStringLiteral("<span class=\"mark counts\">counts</span> chosen by the office as the pilot's upload that counts")
                      : QStringLiteral("<span class=\"mark counts\">counts</span> the pilot's latest valid upload");
    else if (p.countingId)
        h += QStringLiteral("valid; the pilot's upload that counts is <a href=\"/upload/%1\">%1</a>").arg(*p.countingId);
    else
        h += QStringLiteral("valid");
    h += QStringLiteral("</p>\n<div class=\"actions\">");
    const QString action = QStringLiteral("/upload/%1/decide").arg(u.id);
    const QString token = tokenField(p.context);
    if (u.invalid()) {
        h += QStringLiteral("<form method=\"post\" action=\"%1\">%2<input type=\"hidden\" name=\"decision\" value=\"valid\">"
                            "<button type=\"submit\" id=\"undo-invalid\">Undo: mark valid</button></form>")
                 .arg(action, token);
    } else {
        h += QStringLiteral("<form method=\"post\" action=\"%1\" class=\"invalid\">%2<input type=\"hidden\" name=\"decision\" "
                            "value=\"invalid\"><label>Reason <input type=\"text\" name=\"reason\" maxlength=\"200\" required></label> "
                            "<button type=\"submit\" id=\"mark-invalid\">Mark invalid</button></form>")
                 .arg(action, token);
        if (u.chosen)
            h += QStringLiteral("<form method=\"post\" action=\"%1\">%2<input type=\"hidden\" name=\"decision\" value=\"default\">"
                                "<button type=\"submit\" id=\"undo-counts\">Undo: the latest valid upload counts</button></form>")
                     .arg(action, token);
        else
            h += QStringLiteral("<form method=\"post\" action=\"%1\">%2<input type=\"hidden\" name=\"decision\" value=\"counts\">"
                                "<button type=\"submit\" id=\"make-counts\">Make this the upload that counts</button></form>")
                     .arg(action, token);
    }
    h += QStringLiteral("</div>\n");
    if (!p.decisions.isEmpty()) {
        h += QStringLiteral("<h3>History</h3><ol id=\"history\">");
        for (const DecisionEntry &d : p.decisions)
            h += historyLine(d, p.context.zone);
        h += QStringLiteral("</ol>");
    }
    h += QStringLiteral("</section>\n");
    return h;
}

QString decisionMarks(const UploadEntry &u)
{
    if (u.invalid())
        return QStringLiteral("<span class=\"mark invalid\" title=\"%1\">invalid</span>").arg(escapeHtml(u.invalidReason));
    if (u.counts)
        return QStringLiteral("<span class=\"mark counts\">%1</span>")
            .arg(u.chosen ? QStringLiteral("counts (chosen)") : QStringLiteral("counts"));
    return {};
}

// Channels 1 and 3 give "1,3", the form used in the plot's address and the page links.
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

// Both kinds of quote are replaced too, so the result fits a quoted attribute as well as running
// text. Apply it once only: "a<b" becomes "a&lt;b", and a second pass would turn that into
// "a&amp;lt;b", which shows the entity as text.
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
    // A missing, non-finite, negative or huge value shows as a dash. The upper bound also keeps
    // the cast below within the range of qint64.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 0 || *seconds > 1e9)
        return QStringLiteral("\u2013");
    // Rounds to the nearest second; the cast alone would cut the fraction off. 3725.6 becomes
    // 3726, shown as "1:02:06". Hours are not wrapped at 24.
    const qint64 s = qint64(*seconds + 0.5);
    return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar(u'0')).arg(s % 60, 2, 10, QChar(u'0'));
}

QString formatNumber(const std::optional<double> &v)
{
    if (!v)
        return QStringLiteral("\u2013");
    return fromCp1252(Str(*v));
}

// The text carries no zone, so the pages say "UTC" beside it.
QString formatArrival(const QDateTime &utc)
{
    return utc.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString zoneAbbreviation(const QTimeZone &zone, const QDateTime &at)
{
    if (zone == QTimeZone::utc() || zone.id() == "UTC")
        return QStringLiteral("UTC");
    const QString a = zone.abbreviation(at);
    return a.isEmpty() ? QString::fromLatin1(zone.id()) : a;
}

QString formatTime(const QDateTime &utc, const QTimeZone &zone)
{
    if (!utc.isValid())
        return QStringLiteral("\u2013");
    return utc.toTimeZone(zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + zoneAbbreviation(zone, utc);
}

QString signatureCheck(const QByteArray &signature, const RosterEntry *entry)
{
    if (signature.isEmpty())
        return QStringLiteral("none");
    if (!entry || entry->signature.isEmpty())
        return QStringLiteral("given");
    return signature == entry->signature ? QStringLiteral("matches") : QStringLiteral("differs");
}

bool defaultAscending(ListSort sort)
{
    return sort != ListSort::Arrival;
}

QList<SortColumn> sortColumns()
{
    return {{"id", ListSort::Id},           {"pilot", ListSort::Pilot},         {"arrival", ListSort::Arrival},
            {"rows", ListSort::Rows},       {"duration", ListSort::Duration},   {"signature", ListSort::Signature}};
}

// A pilot who was not told the upload went in sends the same flight again.
static QString repeatMark(qint64 repeatOf)
{
    return repeatOf > 0 ? QStringLiteral("<span class=\"repeat\">repeat of #%1</span>").arg(repeatOf) : QString();
}

QByteArray listPageHtml(const ListPage &p)
{
    QString h = pageStart(QStringLiteral("Uploads \u2013 Velmora HQ"), &p.context,
                          QStringLiteral("<script src=\"/static/list.js\" defer></script>"));
    const bool haveRoster = !p.roster.isEmpty();
    h += QStringLiteral("<h1>Uploads</h1>\n<form class=\"filter\" method=\"get\" action=\"/\">"
                        "<label>Pilot <input type=\"search\" name=\"pilot\" maxlength=\"64\" value=\"%1\"></label> "
                        "<label><input type=\"checkbox\" name=\"view\" value=\"last\"%2> The upload that counts, per pilot</label> "
                        "<label>Per page <select name=\"per\">")
             .arg(escapeHtml(p.pilotFilter), p.lastPerPilot ? QStringLiteral(" checked") : QString());
    for (int n : {25, 50, 100, 250})
        h += QStringLiteral("<option value=\"%1\"%2>%1</option>").arg(n).arg(n == p.perPage ? QStringLiteral(" selected") : QString());
    h += QStringLiteral("</select></label>");
    if (p.sort != ListSort::Arrival || p.ascending) {
        for (const SortColumn &c : sortColumns())
            if (c.sort == p.sort)
                h += QStringLiteral("<input type=\"hidden\" name=\"sort\" value=\"%1\">").arg(QLatin1String(c.name));
        h += QStringLiteral("<input type=\"hidden\" name=\"dir\" value=\"%1\">").arg(p.ascending ? "asc" : "desc");
    }
    h += QStringLiteral(" <button type=\"submit\">Show</button></form>\n");
    const QString counted = p.lastPerPilot ? (p.total == 1 ? QStringLiteral("1 pilot") : QStringLiteral("%1 pilots").arg(p.total))
                                           : (p.total == 1 ? QStringLiteral("1 upload") : QStringLiteral("%1 uploads").arg(p.total));
    h += QStringLiteral("<p class=\"status\"><span id=\"count\">%1</span> <span id=\"live\"></span>"
                        " <a class=\"export\" href=\"/export/uploads.csv%2\">CSV</a>"
                        " <a class=\"export\" href=\"/export/files.zip\">Today's files (ZIP)</a></p>\n")
             .arg(counted, escapeHtml(listQuery(p, 1).mid(1)));
    const QString zone = zoneAbbreviation(p.context.zone, QDateTime::currentDateTimeUtc());
    h += QStringLiteral("<table id=\"uploads\" data-latest=\"%1\" data-page=\"%2\" data-decisions=\"%3\" data-zone=\"%4\""
                        " data-roster=\"%5\" data-last=\"%6\"><thead><tr>")
             .arg(p.latest)
             .arg(p.page)
             .arg(p.decisionMark)
             .arg(escapeHtml(QString::fromLatin1(p.context.zone.id())), haveRoster ? QStringLiteral("1") : QStringLiteral("0"),
                  p.lastPerPilot ? QStringLiteral("1") : QStringLiteral("0"));
    // Each header sorts by its column; the sorted one says which way and turns it round.
    const auto header = [&](const QString &label, ListSort sort, const QString &cls) {
        const bool current = p.sort == sort;
        const bool asc = current ? !p.ascending : defaultAscending(sort);
        QString mark;
        if (current)
            mark = p.ascending ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC");
        h += QStringLiteral("<th%1%2><a href=\"%3\">%4%5</a></th>")
                 .arg(cls.isEmpty() ? QString() : QStringLiteral(" class=\"%1\"").arg(cls),
                      current ? QStringLiteral(" aria-sort=\"%1\"").arg(p.ascending ? "ascending" : "descending") : QString(),
                      escapeHtml(listQuery(p, 1, sort, asc)), label, mark);
    };
    header(QStringLiteral("#"), ListSort::Id, QStringLiteral("opt"));
    header(QStringLiteral("Pilot"), ListSort::Pilot, {});
    header(QStringLiteral("Arrival (%1)").arg(escapeHtml(zone)), ListSort::Arrival, {});
    header(QStringLiteral("Rows"), ListSort::Rows, QStringLiteral("num opt"));
    header(QStringLiteral("Duration"), ListSort::Duration, QStringLiteral("num opt"));
    header(QStringLiteral("Signature"), ListSort::Signature, {});
    h += QStringLiteral("<th>Decision</th></tr></thead>\n<tbody>\n");
    for (const UploadEntry &u : p.uploads) {
        const RosterEntry *entry = p.roster.find(u.pilotId);
        h += QStringLiteral("<tr data-id=\"%1\"%8><td class=\"opt\"><a href=\"/upload/%1\">%1</a></td><td class=\"pilot\">"
                            "<a href=\"/upload/%1\">%2</a>%3</td><td>%4</td><td class=\"num opt\">%5</td>"
                            "<td class=\"num opt\">%6</td>%7<td class=\"decision\">%9</td></tr>\n")
                 // One call: a "%n" in a pilot ID must not be taken for a later argument.
                 .arg(QString::number(u.id), escapeHtml(u.pilotId), pilotNote(entry, haveRoster) + repeatMark(u.repeatOf),
                      formatTime(u.arrived, p.context.zone), QString::number(u.figures.rows),
                      formatDuration(u.figures.duration), signatureCell(u.signature, entry),
                      u.invalid() ? QStringLiteral(" class=\"invalid\"") : QString(), decisionMarks(u));
    }
    h += QStringLiteral("</tbody></table>\n");
    if (p.uploads.isEmpty())
        h += p.pilotFilter.isEmpty() && !p.lastPerPilot
                 ? QStringLiteral("<p class=\"empty\" id=\"empty\">No upload has arrived yet.</p>\n")
                 : QStringLiteral("<p class=\"empty\" id=\"empty\">No upload matches.</p>\n");
    if (p.pages > 1) {
        h += QStringLiteral("<nav class=\"pages\">");
        if (p.page > 1)
            h += QStringLiteral("<a rel=\"prev\" href=\"%1\">\u2190 previous</a> ").arg(escapeHtml(listQuery(p, p.page - 1)));
        h += QStringLiteral("page %1 of %2").arg(p.page).arg(p.pages);
        if (p.page < p.pages)
            h += QStringLiteral(" <a rel=\"next\" href=\"%1\">next \u2192</a>").arg(escapeHtml(listQuery(p, p.page + 1)));
        h += QStringLiteral("</nav>\n");
    }
    return pageEnd(h);
}

QByteArray rosterPageHtml(const RosterPage &p)
{
    QString h = pageStart(QStringLiteral("Roster \u2013 Velmora HQ"), &p.context);
    h += QStringLiteral("<h1>Roster</h1>\n");
    if (!p.message.isEmpty())
        h += QStringLiteral("<p class=\"%1\" id=\"message\">%2</p>\n")
                 .arg(p.error ? QStringLiteral("error") : QStringLiteral("done"), escapeHtml(p.message));
    if (p.source.isEmpty()) {
        h += QStringLiteral("<p class=\"status\">No roster is loaded: every upload is kept, and the signature column says "
                            "only whether one was given.</p>\n");
    } else {
        h += QStringLiteral("<p class=\"status\">%1 pilots from %2, loaded %3. <span id=\"missing-count\">%4 without a valid "
                            "upload on %5</span>. <a class=\"export\" href=\"/export/roster.csv\">CSV</a> "
                            "<a class=\"export\" href=\"/api/roster\">JSON</a></p>\n")
                 .arg(p.total)
                 .arg(escapeHtml(p.source), formatTime(p.loaded, p.context.zone))
                 .arg(p.missing)
                 .arg(escapeHtml(p.day));
        h += QStringLiteral("<p class=\"views\">%1 %2</p>\n")
                 .arg(p.missingOnly ? QStringLiteral("<a href=\"/roster\">Every pilot</a>") : QStringLiteral("<b>Every pilot</b>"),
                      p.missingOnly ? QStringLiteral("<b>Not yet uploaded</b>")
                                    : QStringLiteral("<a href=\"/roster?view=missing\">Not yet uploaded</a>"));
        h += QStringLiteral("<table id=\"roster\"><thead><tr><th>Pilot</th><th>Name</th><th>Comp. ID</th><th class=\"opt\">Class</th>"
                            "<th class=\"num opt\">Handicap</th><th>Today</th></tr></thead>\n<tbody>\n");
        for (const RosterPilot &r : p.pilots) {
            const RosterEntry &e = r.entry;
            QString today = QStringLiteral("<span class=\"mark missing\">missing</span>");
            if (r.uploaded)
                today = r.counting ? QStringLiteral("<a class=\"mark uploaded\" href=\"/upload/%1\">uploaded</a>").arg(r.counting->id)
                                   : QStringLiteral("<span class=\"mark uploaded\">uploaded</span>");
            h += QStringLiteral("<tr><td class=\"pilot\">%1</td><td>%2</td><td>%3</td><td class=\"opt\">%4</td><td class=\"num opt\">%5</td>"
                                "<td>%6</td></tr>\n")
                     .arg(escapeHtml(e.pilot), escapeHtml(e.name), escapeHtml(e.competitionId), escapeHtml(e.pilotClass),
                          e.handicap ? formatNumber(e.handicap) : QStringLiteral("\u2013"), today);
        }
        h += QStringLiteral("</tbody></table>\n");
        if (p.pilots.isEmpty())
            h += QStringLiteral("<p class=\"empty\">Every pilot of the roster has a valid upload today.</p>\n");
    }
    h += QStringLiteral("<h2>Load a roster</h2>\n<form class=\"roster\" method=\"post\" action=\"/roster\" enctype=\"multipart/form-data\">"
                        "%1<label>CSV file <input type=\"file\" name=\"roster\" accept=\".csv,text/csv\" required></label> "
                        "<button type=\"submit\">Load</button></form>\n"
                        "<p class=\"hint\">One line per pilot under a header naming the columns pilot, name, competition_id, "
                        "class, handicap, signature (any order; only pilot is needed). UTF-8, comma or semicolon. "
                        "A file with a bad line changes nothing.</p>\n")
             .arg(tokenField(p.context));
    return pageEnd(h);
}

QByteArray uploadPageHtml(const UploadPage &p)
{
    const UploadEntry &u = p.upload;
    const auto &f = u.figures;
    QString h = pageStart(QStringLiteral("Upload %1 \u2013 Velmora HQ").arg(u.id), &p.context,
                          QStringLiteral("<link rel=\"stylesheet\" href=\"/static/uPlot.min.css\">"
                                         "<script src=\"/static/uPlot.iife.min.js\" defer></script>"
                                         "<script src=\"/static/chart.js\" defer></script>"));
    h += QStringLiteral("<h1>Upload %1: <span class=\"pilot\">%2</span></h1>\n").arg(u.id).arg(escapeHtml(u.pilotId));
    h += QStringLiteral("<dl class=\"figures\">");
    const auto item = [&h](const QString &term, const QString &escapedValue, const QString &id = {}) {
        h += QStringLiteral("<dt>%1</dt><dd%3>%2</dd>").arg(term, escapedValue, id.isEmpty() ? QString() : QStringLiteral(" id=\"%1\"").arg(id));
    };
    item(QStringLiteral("Pilot"), escapeHtml(u.pilotId), QStringLiteral("pilot"));
    if (p.rosterEntry) {
        const RosterEntry &e = *p.rosterEntry;
        item(QStringLiteral("Name"), e.name.isEmpty() ? QStringLiteral("\u2013") : escapeHtml(e.name), QStringLiteral("name"));
        item(QStringLiteral("Competition ID"), e.competitionId.isEmpty() ? QStringLiteral("\u2013") : escapeHtml(e.competitionId));
        if (!e.pilotClass.isEmpty())
            item(QStringLiteral("Class"), escapeHtml(e.pilotClass));
    } else if (p.haveRoster) {
        item(QStringLiteral("Roster"), QStringLiteral("<span class=\"mark stranger\">not in the roster</span>"));
    }
    item(QStringLiteral("Signature"),
         QStringLiteral("<span class=\"sig %1\">%1</span>%2")
             .arg(signatureCheck(u.signature, p.rosterEntry),
                  u.signature.isEmpty() ? QString() : QStringLiteral(" <code>%1</code>").arg(escapeHtml(u.signature))),
         QStringLiteral("signature"));
    if (u.repeatOf > 0)
        item(QStringLiteral("Repeat of"), QStringLiteral("<a href=\"/upload/%1\">upload %1</a> (the same flight sent again)").arg(u.repeatOf));
    item(QStringLiteral("Arrival"), formatTime(u.arrived, p.context.zone));
    item(QStringLiteral("From"), u.peer.isEmpty() ? QStringLiteral("\u2013") : escapeHtml(u.peer));
    item(QStringLiteral("Rows"), QString::number(f.rows));
    item(QStringLiteral("Source rows"), f.firstRow ? formatNumber(f.firstRow) + QStringLiteral(" \u2013 ") + formatNumber(f.lastRow)
                                                   : QStringLiteral("\u2013"));
    item(QStringLiteral("Duration"), formatDuration(f.duration));
    item(QStringLiteral("Altitude"), formatNumber(f.altitudeMin) + QStringLiteral(" \u2013 ") + formatNumber(f.altitudeMax));
    item(QStringLiteral("Speed"), formatNumber(f.speedMin) + QStringLiteral(" \u2013 ") + formatNumber(f.speedMax));
    h += QStringLiteral("</dl>\n");

    h += QStringLiteral("<p class=\"downloads\"><a id=\"tab\" href=\"/upload/%1/file.tab\" download=\"%2\">TAB file (%2)</a>")
             .arg(u.id)
             .arg(escapeHtml(u.fileName));
    if (p.igcAvailable)
        h += QStringLiteral(" <a id=\"igc\" href=\"/upload/%1/file.igc\" download>IGC file</a>").arg(u.id);
    h += QStringLiteral("</p>\n");

    h += decisionSection(p);

    // The plot and its channel choice: a plain form, so it works without the script too.
    h += QStringLiteral("<section class=\"plot\"><h2>Plot</h2><form method=\"get\" action=\"/upload/%1\" class=\"channels\">").arg(u.id);
    for (int c = 1; c <= p.channels.size() && c <= 20; ++c) {
        h += QStringLiteral("<label class=\"c%1\"><input type=\"checkbox\" name=\"ch\" value=\"%1\"%2> %3</label> ")
                 .arg(c)
                 .arg(p.plotted.contains(c) ? QStringLiteral(" checked") : QString(), escapeHtml(p.channels[c - 1]));
    }
    h += QStringLiteral("<button type=\"submit\">Draw</button></form>\n");
    // The chart is drawn in the browser over the rows API; the server's picture stays for a
    // page without scripts and for scripts that want a PNG.
    h += QStringLiteral("<div id=\"chart\" data-upload=\"%1\" data-channels=\"%2\" data-zone=\"%5\"></div>"
                        "<noscript><img id=\"plot\" src=\"/upload/%1/plot.png?ch=%2\" width=\"%3\" height=\"%4\" alt=\"Plot of upload %1\">"
                        "</noscript><p class=\"hint\"><a id=\"png\" href=\"/upload/%1/plot.png?ch=%2\">The plot as a picture (PNG)</a></p>"
                        "</section>\n")
             .arg(u.id)
             .arg(channelList(p.plotted))
             .arg(plot::kCanvasWidth)
             .arg(plot::kCanvasHeight)
             .arg(escapeHtml(QString::fromLatin1(p.context.zone.id())));

    h += scoreSection(p);
    h += QStringLiteral("<section class=\"data\" id=\"data\"><h2>Data</h2><div class=\"scroll\"><table id=\"rows\"><thead><tr><th class=\"num\">Line</th>");
    for (const QByteArray &name : p.channels)
        h += QStringLiteral("<th>%1</th>").arg(escapeHtml(name));
    h += QStringLiteral("</tr></thead><tbody>\n");
    for (int i = 0; i < p.rows.size(); ++i) {
        h += QStringLiteral("<tr><td class=\"num\">%1</td>").arg(p.firstRowIndex + i + 1);
        for (const QByteArray &cell : p.rows[i])
            h += QStringLiteral("<td class=\"num\">%1</td>").arg(escapeHtml(cell));
        h += QStringLiteral("</tr>\n");
    }
    h += QStringLiteral("</tbody></table></div>\n");
    if (p.pages > 1) {
        // Every link and the jump land on the table, not the top of the page.
        const QString ch = channelList(p.plotted);
        const auto link = [&](int page) { return QStringLiteral("/upload/%1?page=%2&amp;ch=%3#data").arg(u.id).arg(page).arg(ch); };
        h += QStringLiteral("<nav class=\"pages\">");
        if (p.page > 1)
            h += QStringLiteral("<a rel=\"first\" href=\"%1\">\u21E4 first</a> <a rel=\"prev\" href=\"%2\">\u2190 previous</a> ")
                     .arg(link(1), link(p.page - 1));
        h += QStringLiteral("page %1 of %2").arg(p.page).arg(p.pages);
        if (p.page < p.pages)
            h += QStringLiteral(" <a rel=\"next\" href=\"%1\">next \u2192</a> <a rel=\"last\" href=\"%2\">last \u21E5</a>")
                     .arg(link(p.page + 1), link(p.pages));
        h += QStringLiteral("</nav>\n<form class=\"jump\" method=\"get\" action=\"/upload/%1#data\">"
                            "<input type=\"hidden\" name=\"ch\" value=\"%2\"><label>Page <input type=\"number\" name=\"page\" "
                            "min=\"1\" max=\"%3\" value=\"%4\" required></label> <button type=\"submit\">Go</button></form>\n")
                 .arg(u.id)
                 .arg(ch)
                 .arg(p.pages)
                 .arg(p.page);
    }
    h += QStringLiteral("</section>\n");
    return pageEnd(h);
}

QByteArray problemsPageHtml(const ProblemsPage &p)
{
    QString h = pageStart(QStringLiteral("Problems \u2013 Velmora HQ"), &p.context);
    h += QStringLiteral("<h1>Problems</h1>\n<p class=\"status\">Connections that failed or were cut off before their upload "
                        "was stored: %1.</p>\n")
             .arg(p.total == 1 ? QStringLiteral("1 attempt") : QStringLiteral("%1 attempts").arg(p.total));
    if (p.problems.isEmpty()) {
        h += QStringLiteral("<p class=\"empty\" id=\"empty\">No attempt has failed.</p>\n");
        return pageEnd(h);
    }
    h += QStringLiteral("<table id=\"problems\"><thead><tr><th>Time (%1)</th><th>Pilot</th><th>Reason</th><th class=\"opt\">From</th>"
                        "</tr></thead>\n<tbody>\n")
             .arg(escapeHtml(zoneAbbreviation(p.context.zone, QDateTime::currentDateTimeUtc())));
    for (const Problem &problem : p.problems)
        h += QStringLiteral("<tr><td>%1</td><td class=\"pilot\">%2</td><td>%3</td><td class=\"opt\">%4</td></tr>\n")
                 .arg(formatTime(problem.at, p.context.zone),
                      problem.pilotId.isEmpty() ? QStringLiteral("\u2013") : escapeHtml(problem.pilotId), escapeHtml(problem.reason),
                      escapeHtml(problem.peer));
    h += QStringLiteral("</tbody></table>\n");
    if (p.total > p.problems.size())
        h += QStringLiteral("<p class=\"hint\">The newest %1 are shown.</p>\n").arg(p.problems.size());
    return pageEnd(h);
}

QByteArray resultsPageHtml(const ResultsPage &p)
{
    QString h = pageStart(QStringLiteral("Results \u2013 Velmora HQ"), &p.context,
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
        if (t.gateOpenS) {
            ScoreResult utcTimes;
            utcTimes.utc = true;
            h += QStringLiteral("; start gate opens %1 UTC").arg(formatScoreTime(utcTimes, double(*t.gateOpenS)));
        }
        h += QStringLiteral("</p>");
    } else {
        h += QStringLiteral("<p><b>No task</b>: every flight is scored by free distance (XContest rules).</p>");
    }
    // The office replaces the task: a plain form, so it works without the script too.
    h += QStringLiteral("<form class=\"taskfile\" method=\"post\" action=\"/task\" enctype=\"multipart/form-data\">%1"
                        "<label>Task file (CUP) <input type=\"file\" name=\"task\" accept=\".cup\" required></label> "
                        "<button type=\"submit\">Set task</button></form>")
             .arg(tokenField(p.context));
    if (task)
        h += QStringLiteral("<form class=\"taskfile\" method=\"post\" action=\"/task/clear\">%1<button type=\"submit\">"
                            "Free distance instead</button></form>")
                 .arg(tokenField(p.context));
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
                            "<th class=\"num opt\">Handicap</th></tr></thead><tbody>\n")
                 .arg(task ? QStringLiteral("Speed or distance") : QStringLiteral("Distance"));
        for (const RankedResult &r : c.rows) {
            const ScoreResult &s = r.result.score;
            QString status = QString::fromLatin1(statusName(s.status));
            if (!task && !scoresNothing(s))
                status = QString::fromLatin1(s.type) + (s.closed ? QStringLiteral(" (closed)") : QString());
            h += QStringLiteral("<tr data-upload=\"%1\"><td class=\"num\">%2</td><td class=\"pilot\"><a href=\"/upload/%1\">%3</a>%9</td>"
                                "<td class=\"num\">%4</td><td class=\"num\">%5</td><td class=\"status-%6\">%7</td>"
                                "<td class=\"num opt\">%8</td></tr>\n")
                     .arg(QString::number(r.result.upload), QString::number(r.rank),
                          escapeHtml(r.pilot.name), performance(s),
                          QString::number(r.points, 'f', 0), QString::fromLatin1(statusName(s.status)).replace(u' ', u'-'),
                          escapeHtml(status), QString::number(r.pilot.handicap, 'f', 1),
                          r.pilot.competitionId.isEmpty()
                              ? QString()
                              : QStringLiteral("<span class=\"who\">%1</span>").arg(escapeHtml(r.pilot.competitionId)));
        }
        h += QStringLiteral("</tbody></table>\n");
    }
    h += QStringLiteral("</div>\n");
    return pageEnd(h);
}

QByteArray loginPageHtml(const QString &message, const QString &next)
{
    QString h = pageStart(QStringLiteral("Sign in \u2013 Velmora HQ"), nullptr);
    h += QStringLiteral("<h1>Sign in</h1>\n");
    if (!message.isEmpty())
        h += QStringLiteral("<p class=\"error\" id=\"message\">%1</p>\n").arg(escapeHtml(message));
    h += QStringLiteral("<form class=\"login\" method=\"post\" action=\"/login\">%1<label>Access token ")
             .arg(next.isEmpty() ? QString() : QStringLiteral("<input type=\"hidden\" name=\"next\" value=\"%1\">").arg(escapeHtml(next)));
    h += QStringLiteral("<input type=\"password\" name=\"token\" autocomplete=\"current-password\" required autofocus></label> "
                        "<button type=\"submit\">Sign in</button></form>\n");
    return pageEnd(h);
}

QByteArray messagePageHtml(int status, const QString &text)
{
    QString h = pageStart(QStringLiteral("%1 \u2013 Velmora HQ").arg(status), nullptr);
    h += QStringLiteral("<h1>%1</h1><p><a href=\"/\">To the list of uploads</a></p>\n").arg(escapeHtml(text));
    return pageEnd(h);
}

QByteArray styleSheet()
{
    QFile base(QStringLiteral(":/web/style.css"));
    QByteArray css = base.open(QIODevice::ReadOnly) ? base.readAll() : QByteArray();
    // The chart's line colours, dark enough to read on the page's white: the desktop's own
    // (yellow, light green on black) would not be. chart.js takes them from these swatches.
    static const char *const palette[20] = {"1f5fbf", "c62828", "2e7d32", "6a1b9a", "e65100", "00838f", "ad1457",
                                            "5d4037", "455a64", "827717", "283593", "00695c", "8e24aa", "bf360c",
                                            "1565c0", "4e342e", "558b2f", "d81b60", "37474f", "6d4c41"};
    css += "\n/* Channel colours of the chart. */\n";
    for (int c = 1; c <= 20; ++c)
        css += ".c" + QByteArray::number(c) + "::before { background: #" + palette[c - 1] + "; }\n";
    return css;
}

}  // namespace velmora::hq
