#pragma once
// Stores each complete upload as its own TAB-separated file, named by pilot ID and time, with a
// small sidecar file that says who sent it.
#include "hqsession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace velmora::hq {

// One complete upload and what headquarters knows of its sender.
struct UploadRecord {
    CompletedUpload upload;  // pilot ID, signature, the table and its count of data lines
    QDateTime arrival;       // when "EDATA" came, in UTC
    QHostAddress peerAddress;
    quint16 peerPort = 0;
};

struct StoredUpload {
    QString table;  // "<name>.tab": the header line and data lines as received
    QString meta;   // "<name>.meta": pilot ID, signature, arrival, peer
    QString times;  // "<name>.times": the rows' times, for an upload that came with them; else empty
    bool ok() const { return !table.isEmpty(); }
};

// The pilot ID as a file name part: letters, digits and "-" kept, anything else "_"; an
// empty ID gives "pilot". Never a path or a hidden name.
QString fileNamePart(const QByteArray &pilotId);

// The sidecar's bytes: Windows-1252 "key=value" lines (pilot, signature, received, peer,
// peer-port, data-lines), LF line ends. The pilot ID and signature are as sent; they hold no
// control characters, so a value never spans lines.
QByteArray metaFile(const UploadRecord &record);

// An upload on its way into the folder: its files written in full and synced under hidden
// temporary names ("<prefix>*"), the sidecars (the .meta, and the .times of an upload that came
// with its rows' times) already renamed to their own names (which hold the name for the
// table), the table not yet. Whatever else must record the upload does so before
// place(): until then a crash leaves only a temporary file and a sidecar without its table,
// never a table that the next start would take for a stored upload.
class PendingUpload {
public:
    PendingUpload() = default;
    PendingUpload(PendingUpload &&other) noexcept;
    PendingUpload &operator=(PendingUpload &&other) noexcept;
    ~PendingUpload();  // discard() unless placed

    bool ok() const { return m_dir >= 0; }
    // The names the files have once placed.
    const StoredUpload &paths() const { return m_paths; }
    // Renames the table into place without replacing anything; 0 or the errno.
    int place();
    // Makes the new names durable (a power cut after it keeps them).
    void sync() const;
    // Removes every file of it.
    void discard();
    // Removes the table's temporary file and keeps the sidecars: for an upload recorded
    // elsewhere whose table could not be placed.
    void dropTable();

private:
    friend PendingUpload prepareUpload(const QString &, const UploadRecord &, QString *);
    void reset();

    int m_dir = -1;
    QByteArray m_tableTemp, m_table, m_meta, m_times;  // m_times empty without times
    bool m_placed = false;
    StoredUpload m_paths;
};

// The hidden names under which files are written before they are renamed into place.
inline constexpr const char *kIncomingPrefix = ".incoming-";

// Writes the upload to `folder` for "<pilot>_<yyyyMMdd-HHmmss>.tab", ".meta" and, when it came
// with times, ".times" (local time of arrival; "-2", "-3", ... before the extension when any of
// the names is taken by anything, a dangling link included) and renames the sidecars into place
// without replacing anything.
// Nothing is ever written outside `folder`. Not ok() and *error with the system's reason when
// it cannot be done.
PendingUpload prepareUpload(const QString &folder, const UploadRecord &record, QString *error);

// prepareUpload() and place() in one: the .meta first (the .times next) and the .tab last, so a
// .tab always has its complete sidecars beside it. Returns both paths, or none and *error.
StoredUpload storeUpload(const QString &folder, const UploadRecord &record, QString *error);

// Removes what a stop in the middle of storing left in `folder`: temporary files, which never
// hold a confirmed upload. Returns their names; *failed gets those that could not be removed.
QStringList removeLeftovers(const QString &folder, QStringList *failed);

}  // namespace velmora::hq
