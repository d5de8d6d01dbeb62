#pragma once
// What the office takes away: CSV files a spreadsheet opens safely, and one archive of files.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace velmora::hq {

// One CSV cell (RFC 4180): quoted when it holds a comma, quote, line break or edge blank. A
// text a spreadsheet would take for a formula ("=", "+", "-", "@", TAB or CR first) gets a
// leading apostrophe, so that opening the file never runs anything.
QString csvCell(const QString &text);
// A whole line with its CR LF.
QByteArray csvLine(const QStringList &cells);
// The start of every exported CSV: UTF-8's byte order mark, which spreadsheets need to read
// the file as UTF-8.
QByteArray csvStart();

struct ArchiveFile {
    QString name;  // path inside the archive
    QByteArray bytes;
    QDateTime modified;
};

// A ZIP archive of the files, written by libarchive. Empty and *error when it fails.
std::optional<QByteArray> zipArchive(const QList<ArchiveFile> &files, QString *error);

}  // namespace velmora::hq
