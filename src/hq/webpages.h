#pragma once
// The HTML of the headquarters' pages. Every text that came with an upload is escaped here;
// the pages hold no script or style of their own (both are files under /static/).
#include "contestresults.h"
#include "uploaddb.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>

namespace velmora::hq {

// & < > " ' as character references; the upload's single-byte text decoded first.
QString escapeHtml(const QString &text);
QString escapeHtml(const QByteArray &cp1252);

// "1:02:03" for seconds; "–" without a value.
QString formatDuration(const std::optional<double> &seconds);
QString formatNumber(const std::optional<double> &v);
// "2026-12-18 20:40:04" (UTC).
QString formatArrival(const QDateTime &utc);

struct ListPage {
    QList<UploadEntry> uploads;
    int total = 0;
    int page = 1;
    int pages = 1;
    qint64 latest = 0;
    QByteArray pilotFilter;
    bool lastPerPilot = false;
};
QByteArray listPageHtml(const ListPage &page);

struct UploadPage {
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

QByteArray loginPageHtml(const QString &message);
QByteArray messagePageHtml(int status, const QString &text);

// The shared style sheet with one class per channel colour (.c1 .. .c20), the colours of the
// desktop plot.
QByteArray styleSheet();

}  // namespace velmora::hq
