#include "uploadledger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::hq {
namespace {

// Some room above the upload limit; a larger file is reported and gets no row.
constexpr qint64 kMaxFile = kMaxUpload + 4096;

// The bytes are complete and synced before the final name appears, so a crash cannot leave half a
// table under it. The temporary file lies in the same folder because a rename works only within
// one file system. `error` must not be null.
bool writeNew(const QString &path, const QByteArray &bytes, QString *error)
{
    QTemporaryFile temp(QFileInfo(path).dir().filePath(QStringLiteral(".restoring-XXXXXX")));
    if (!temp.open() || temp.write(bytes) != bytes.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        *error = temp.errorString();
        return false;
    }
    temp.close();
    // rename refuses an existing target: whatever has taken the name since is kept.
    if (!temp.rename(path)) {
        *error = temp.errorString();
        return false;
    }
    // After the rename the object stands for the final file, which its destructor would otherwise
    // delete. On the early returns that same removal clears the temporary file.
    temp.setAutoRemove(false);
    return true;
}

}  // namespace

bool recordUpload(UploadDb &db, const UploadRecord &record, const StoredUpload &stored, QString *error)
{
    UploadEntry entry;
    entry.pilotId = record.upload.pilotId;
    entry.signature = record.upload.signature;
    entry.arrived = record.arrival.toUTC();
    entry.peer = record.peerAddress.isNull() ? QString()
                                             : record.peerAddress.toString() + u':' + QString::number(record.peerPort);
    entry.fileName = QFileInfo(stored.table).fileName();
    QString why;
    if (db.add(entry, record.upload.content, &why, record.upload.times) > 0)
        return true;
    if (error)
        *error = QStringLiteral("database: ") + why;
    return false;
}

namespace {

// The sidecar's "key=value" lines; empty when there is none or it is too large to be one.
QHash<QByteArray, QByteArray> readMeta(const QString &path)
{
    QHash<QByteArray, QByteArray> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return values;
    // One byte over the limit is enough to tell a file that is too large from one that just fits.
    const QByteArray bytes = f.read(4097);
    if (bytes.size() > 4096)
        return values;
    for (const QByteArray &line : bytes.split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // Splits at the first "=", so a value may hold more of them: "signature=a=b" gives "a=b".
        // Lines without a key are dropped, and a repeated key keeps its last value.
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

}  // namespace

ReconcileReport reconcile(UploadDb &db, const QString &folder)
{
    ReconcileReport report;
    const QDir dir(folder);
    const QSet<QString> known = db.fileNames();
    static const QRegularExpression stored(QStringLiteral("^(.*)_(\\d{8}-\\d{6})(?:-(\\d{1,3}))?\\.tab$"));
    // In the order of their arrival, so that the list's newest-first order holds for them too.
    QList<QPair<QString, QString>> found;  // (time stamp, name)
    for (const QString &name : dir.entryList({QStringLiteral("*.tab")}, QDir::Files, QDir::Name)) {
        const auto m = stored.match(name);
        if (m.hasMatch() && !known.contains(name))  // else not one of ours, or known
            found.append({m.captured(2) + m.captured(3).rightJustified(3, u'0'), name});  // "-2" after none
    }
    std::sort(found.begin(), found.end());
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto &[stamp, name] : found) {
        const auto m = stored.match(name);
        // Looked at without following a link, and opened so that a link put there in between
        // is refused: a link could serve any file the server can read as an upload.
        const QByteArray encoded = QFile::encodeName(name);
        struct stat st {};
        if (dirFd < 0 || ::fstatat(dirFd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            report.problems.append(QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno))));
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            report.skipped.append(QStringLiteral("%1 (%2)").arg(name, S_ISLNK(st.st_mode) ? QStringLiteral("a symbolic link")
                                                                                         : QStringLiteral("not a regular file")));
            continue;
        }
        const int fd = ::openat(dirFd, encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            if (fd >= 0)
                ::close(fd);
            report.skipped.append(QStringLiteral("%1 (not a regular file)").arg(name));
            continue;
        }
        QFile file;
        if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || file.size() > kMaxFile) {
            report.problems.append(QStringLiteral("%1: %2").arg(name, file.size() > kMaxFile ? QStringLiteral("too large")
                                                                                            : file.errorString()));
            continue;
        }
        UploadEntry record;
        const QHash<QByteArray, QByteArray> meta = readMeta(dir.filePath(name.chopped(4) + QStringLiteral(".meta")));
        if (meta.contains("pilot")) {
            record.pilotId = meta.value("pilot");
            record.signature = meta.value("signature");
            record.arrived = QDateTime::fromString(QString::fromLatin1(meta.value("received")), Qt::ISODateWithMs).toUTC();
            if (!meta.value("peer").isEmpty())
                record.peer = QString::fromLatin1(meta.value("peer") + ':' + meta.value("peer-port"));
        } else {
            // The name keeps only letters, digits and "-" of the pilot ID: the closest we have.
            record.pilotId = m.captured(1).toLatin1();
        }
        if (!record.arrived.isValid()) {
            const QDateTime when = QDateTime::fromString(m.captured(2), QStringLiteral("yyyyMMdd-HHmmss"));
            record.arrived = (when.isValid() ? when : QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec)).toUTC();
        }
        record.fileName = name;
        QString error;
        const QByteArray content = file.read(kMaxFile + 1);  // the size may have changed since it was seen
        if (content.size() > kMaxFile) {
            report.problems.append(QStringLiteral("%1: too large").arg(name));
            continue;
        }
        // The rows' times, when the upload came with them: one line per data line at most.
        QByteArray times;
        QFile timesFile(dir.filePath(name.chopped(4) + QStringLiteral(".times")));
        if (timesFile.open(QIODevice::ReadOnly)) {
            times = timesFile.read(kMaxFile + 1);
            if (times.size() > kMaxFile) {
                report.problems.append(QStringLiteral("%1: its times file is too large; stored without times").arg(name));
                times.clear();
            }
        }
        if (db.add(record, content, &error, times) > 0)
            ++report.added;
        else
            report.problems.append(QStringLiteral("%1: %2").arg(name, error));
    }
    if (dirFd >= 0)
        ::close(dirFd);
    for (const auto &[id, name] : db.files()) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        const std::optional<QByteArray> content = db.content(id);
        QString error;
        // The times before the table, as when it was stored.
        const QString timesPath = path.chopped(4) + QStringLiteral(".times");
        if (const std::optional<QByteArray> times = db.times(id);
            times && !QFileInfo::exists(timesPath) && !QFileInfo(timesPath).isSymLink() && !writeNew(timesPath, *times, &error))
            report.problems.append(QStringLiteral("%1: cannot write its times file again: %2").arg(name, error));
        if (content && writeNew(path, *content, &error))
            ++report.restored;
        else
            report.problems.append(QStringLiteral("%1: cannot write it again: %2").arg(name, content ? error : QStringLiteral("no text")));
    }
    const QSet<QString> recorded = db.fileNames();
    for (const QString &meta : dir.entryList({QStringLiteral("*.meta")}, QDir::Files | QDir::System, QDir::Name)) {
        const QString table = meta.chopped(5) + QStringLiteral(".tab");
        const QFileInfo tableInfo(dir.filePath(table));
        const QFileInfo metaInfo(dir.filePath(meta));
        if (!stored.match(table).hasMatch() || recorded.contains(table) || tableInfo.exists() || tableInfo.isSymLink()
            || metaInfo.isSymLink() || !metaInfo.isFile())
            continue;
        // Its times file too: placed after the .meta and before the table, it is no more than that.
        const QFileInfo timesInfo(dir.filePath(meta.chopped(5) + QStringLiteral(".times")));
        if (timesInfo.isFile() && !timesInfo.isSymLink() && QFile::remove(timesInfo.filePath()))
            report.orphans.append(timesInfo.fileName());
        if (QFile::remove(dir.filePath(meta)))
            report.orphans.append(meta);
    }
    return report;
}

}  // namespace velmora::hq
