#pragma once
// The HTML of the headquarters' pages. Every text that came with an upload is escaped here;
// the pages hold no script or style of their own (both are files under /static/).
#include "contestresults.h"
#include "roster.h"
#include "uploaddb.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace velmora::hq {

// What every page of a signed-in visitor carries: the token its forms send back (empty for a
// script with the bearer token, whose pages have no forms to forge) and the zone its times are in.
struct PageContext {
    QString formToken;
    QTimeZone zone = QTimeZone::utc();
};

// & < > " ' as character references; the upload's single-byte text decoded first.
QString escapeHtml(const QString &text);
QString escapeHtml(const QByteArray &cp1252);

// "1:02:03" for seconds; "–" without a value.
QString formatDuration(const std::optional<double> &seconds);
QString formatNumber(const std::optional<double> &v);
// "2026-12-18 20:40:04" (UTC).
QString formatArrival(const QDateTime &utc);
// "2026-12-18 21:40:04 CET": the time in `zone`, with the zone's abbreviation ("UTC" for UTC).
QString formatTime(const QDateTime &utc, const QTimeZone &zone);
QString zoneAbbreviation(const QTimeZone &zone, const QDateTime &at);

// What the signature column says: against the roster's expected signature "matches",
// "differs" or "none"; where the roster expects none (or there is no roster) "given" or "none".
QString signatureCheck(const QByteArray &signature, const RosterEntry *entry);

// The list's columns that can be sorted by, by their name in the address ("pilot", ...).
struct SortColumn {
    const char *name;
    ListSort sort;
};
QList<SortColumn> sortColumns();
// Newest first by arrival; every other column from its smallest.
bool defaultAscending(ListSort sort);

struct ListPage {
    PageContext context;
    Roster roster;
    QList<UploadEntry> uploads;
    int total = 0;
    int page = 1;
    int pages = 1;
    qint64 latest = 0;
    QByteArray pilotFilter;
    bool lastPerPilot = false;
    ListSort sort = ListSort::Arrival;
    bool ascending = false;
    int perPage = 100;
    qint64 decisionMark = 0;  // UploadDb::lastDecisionId(): the script reloads when it changes
};
QByteArray listPageHtml(const ListPage &page);

struct RosterPilot {
    RosterEntry entry;
    bool uploaded = false;                // a valid upload came today
    std::optional<UploadEntry> counting;  // the upload that counts, when it came today
};
struct RosterPage {
    PageContext context;
    QList<RosterPilot> pilots;  // in the roster's order; only the missing ones when missingOnly
    int missing = 0;            // of the whole roster
    int total = 0;
    bool missingOnly = false;
    QString source;             // where the roster came from; empty: none loaded
    QDateTime loaded;
    QString day;                // "2026-07-01", in the contest's zone
    QString message;            // why an uploaded file was refused
    bool error = false;
};
QByteArray rosterPageHtml(const RosterPage &page);

struct ProblemsPage {
    PageContext context;
    QList<Problem> problems;  // newest first
    int total = 0;
};
QByteArray problemsPageHtml(const ProblemsPage &page);

struct UploadPage {
    PageContext context;
    const RosterEntry *rosterEntry = nullptr;
    bool haveRoster = false;
    QList<DecisionEntry> decisions;
    std::optional<qint64> countingId;  // the upload that counts for this pilot now
    UploadEntry upload;
    QByteArrayList channels;     // the header's column names
    QList<int> plotted;          // 1-based channel numbers in the plot
    QList<QByteArrayList> rows;  // this page of the data table
    int page = 1;
    int pages = 1;
    int firstRowIndex = 0;       // 0-based index of rows[0]
    bool igcAvailable = false;
    // The upload's score under the day's task (or free distance); none while it waits for one.
    bool scoring = false;
    std::optional<StoredResult> score;
};
QByteArray uploadPageHtml(const UploadPage &page);

struct ResultsPage {
    PageContext context;
    const ContestTask *task = nullptr;  // null: free distance
    QList<ClassResults> classes;
    int pending = 0;       // uploads still to be scored
    QByteArray version;    // changes whenever the ranking does (the script compares it)
    QString message;       // what became of a task the office sent
    bool messageIsError = false;
};
QByteArray resultsPageHtml(const ResultsPage &page);
// "12:34:56" of a result's time: UTC time of day, or elapsed h:mm:ss.
QString formatScoreTime(const ScoreResult &r, const std::optional<double> &timeS);

// `next`: the address the visitor asked for, to land on after signing in.
QByteArray loginPageHtml(const QString &message, const QString &next = {});
QByteArray messagePageHtml(int status, const QString &text);

// The shared style sheet with one class per channel colour (.c1 .. .c20), the chart's colours.
QByteArray styleSheet();

}  // namespace velmora::hq
