#pragma once
// The HTML of the headquarters' pages. Every text that came with an upload is escaped here;
// the pages hold no script or style of their own (both are files under /static/).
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
};
QByteArray uploadPageHtml(const UploadPage &page);

QByteArray loginPageHtml(const QString &message);
QByteArray messagePageHtml(int status, const QString &text);

// The shared style sheet with one class per channel colour (.c1 .. .c20), the colours of the
// desktop plot.
QByteArray styleSheet();

}  // namespace velmora::hq
