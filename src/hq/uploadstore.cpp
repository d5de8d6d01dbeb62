#include "uploadstore.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velmora::hq {
namespace {

QString reason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Writes `bytes` to a new hidden file in the folder and syncs it. Returns 0 or the errno.
int writeTemp(int dir, const QByteArray &bytes, QByteArray *name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray n = kIncomingPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::openat(dir, n.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        int err = 0;
        const char *p = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t w = ::write(fd, p, size_t(left));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                err = errno;
                break;
            }
            p += w;
            left -= w;
        }
        if (err == 0 && ::fsync(fd) != 0)
            err = errno;
        if (::close(fd) != 0 && err == 0)
            err = errno;
        if (err != 0) {
            ::unlinkat(dir, n.constData(), 0);
            return err;
        }
        *name = n;
        return 0;
    }
    return EEXIST;
}

// Moves `from` to `to` inside the folder unless `to` exists in any form (a dangling link too).
int placeNew(int dir, const char *from, const char *to)
{
    if (::renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean that the file system or the kernel does not know the flag. Other errors,
    // EEXIST among them, go straight to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link refuses any existing name as well.
    if (::linkat(dir, from, dir, to, 0) != 0)
        return errno;
    ::unlinkat(dir, from, 0);
    return 0;
}

// An error other than ENOENT counts as taken: a name that cannot be examined is passed over.
bool taken(int dir, const char *name)
{
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

QString fileNamePart(const QByteArray &pilotId)
{
    QString part;
    // Different IDs can give the same part: "A.1" and "A 1" both become "A_1". The sidecar keeps
    // the ID as sent.
    for (char ch : pilotId) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
        part.append(keep ? QChar::fromLatin1(ch) : QChar(u'_'));
    }
    return part.isEmpty() ? QStringLiteral("pilot") : part;
}

// reconcile reads these keys and this time format back, so a change here needs one there. It
// ignores a sidecar of more than 4096 bytes.
QByteArray metaFile(const UploadRecord &record)
{
    QByteArray out;
    out += "pilot=" + record.upload.pilotId + '\n';
    out += "signature=" + record.upload.signature + '\n';
    out += "received=" + record.arrival.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    out += "peer=" + record.peerAddress.toString().toLatin1() + '\n';
    out += "peer-port=" + QByteArray::number(record.peerPort) + '\n';
    out += "data-lines=" + QByteArray::number(record.upload.dataLines) + '\n';
    return out;
}

PendingUpload::PendingUpload(PendingUpload &&other) noexcept
{
    *this = std::move(other);
}

PendingUpload &PendingUpload::operator=(PendingUpload &&other) noexcept
{
    if (this != &other) {
        discard();
        m_dir = std::exchange(other.m_dir, -1);
        m_tableTemp = std::move(other.m_tableTemp);
        m_table = std::move(other.m_table);
        m_meta = std::move(other.m_meta);
        m_times = std::move(other.m_times);
        m_placed = std::exchange(other.m_placed, false);
        m_paths = std::move(other.m_paths);
    }
    return *this;
}

PendingUpload::~PendingUpload()
{
    discard();
}

int PendingUpload::place()
{
    if (m_dir < 0)
        return EBADF;
    const int e = placeNew(m_dir, m_tableTemp.constData(), m_table.constData());
    if (e == 0)
        m_placed = true;
    return e;
}

void PendingUpload::sync() const
{
    if (m_dir >= 0)
        ::fsync(m_dir);
}

void PendingUpload::discard()
{
    if (m_dir < 0)
        return;
    if (!m_placed) {
        ::unlinkat(m_dir, m_tableTemp.constData(), 0);
        if (!m_times.isEmpty())
            ::unlinkat(m_dir, m_times.constData(), 0);
        ::unlinkat(m_dir, m_meta.constData(), 0);
    }
    reset();
}

void PendingUpload::dropTable()
{
    if (m_dir >= 0 && !m_placed)
        ::unlinkat(m_dir, m_tableTemp.constData(), 0);
    reset();
}

void PendingUpload::reset()
{
    if (m_dir >= 0)
        ::close(m_dir);
    m_dir = -1;
    m_placed = false;
}

PendingUpload prepareUpload(const QString &folder, const UploadRecord &record, QString *error)
{
    const auto fail = [error](const QString &what, int err) {
        if (error)
            *error = what + QStringLiteral(": ") + reason(err);
        return PendingUpload();
    };
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(QStringLiteral("cannot open the folder %1").arg(folder), errno);
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd >= 0)
                ::close(fd);
        }
    } closer{dir};

    QByteArray metaTemp, tableTemp, timesTemp;
    const bool timed = !record.upload.times.isEmpty();
    if (const int e = writeTemp(dir, metaFile(record), &metaTemp))
        return fail(QStringLiteral("cannot write the sidecar file"), e);
    if (timed) {
        if (const int e = writeTemp(dir, record.upload.times, &timesTemp)) {
            ::unlinkat(dir, metaTemp.constData(), 0);
            return fail(QStringLiteral("cannot write the times file"), e);
        }
    }
    if (const int e = writeTemp(dir, record.upload.content, &tableTemp)) {
        ::unlinkat(dir, metaTemp.constData(), 0);
        if (timed)
            ::unlinkat(dir, timesTemp.constData(), 0);
        return fail(QStringLiteral("cannot write the table"), e);
    }
    const auto giveUp = [&](const QString &what, int err) {
        ::unlinkat(dir, metaTemp.constData(), 0);
        ::unlinkat(dir, tableTemp.constData(), 0);
        if (timed)
            ::unlinkat(dir, timesTemp.constData(), 0);
        return fail(what, err);
    };

    const QString stem = fileNamePart(record.upload.pilotId) + u'_'
                         + record.arrival.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString base = n == 1 ? stem : stem + u'-' + QString::number(n);
        const QByteArray table = QFile::encodeName(base + QStringLiteral(".tab"));
        const QByteArray meta = QFile::encodeName(base + QStringLiteral(".meta"));
        const QByteArray times = QFile::encodeName(base + QStringLiteral(".times"));
        if (taken(dir, table.constData()) || taken(dir, meta.constData()) || (timed && taken(dir, times.constData())))
            continue;
        // The sidecars take their names now; the table's comes last.
        int e = placeNew(dir, metaTemp.constData(), meta.constData());
        if (e == EEXIST)
            continue;
        if (e != 0)
            return giveUp(QStringLiteral("cannot store the sidecar file"), e);
        if (timed) {
            e = placeNew(dir, timesTemp.constData(), times.constData());
            if (e != 0) {
                // Someone took the name in between: the sidecar goes back, and the next name is tried.
                const bool back = ::renameat(dir, meta.constData(), dir, metaTemp.constData()) == 0;
                if (!back)
                    ::unlinkat(dir, meta.constData(), 0);
                if (e == EEXIST && back)
                    continue;
                return giveUp(QStringLiteral("cannot store the times file"), e);
            }
        }
        PendingUpload pending;
        pending.m_dir = std::exchange(closer.fd, -1);
        pending.m_tableTemp = tableTemp;
        pending.m_table = table;
        pending.m_meta = meta;
        pending.m_times = timed ? times : QByteArray();
        const QDir d(folder);
        pending.m_paths = {d.filePath(base + QStringLiteral(".tab")), d.filePath(base + QStringLiteral(".meta")),
                           timed ? d.filePath(base + QStringLiteral(".times")) : QString()};
        return pending;
    }
    return giveUp(QStringLiteral("no free file name for %1").arg(stem), EEXIST);
}

StoredUpload storeUpload(const QString &folder, const UploadRecord &record, QString *error)
{
    PendingUpload pending = prepareUpload(folder, record, error);
    if (!pending.ok())
        return {};
    if (const int e = pending.place()) {
        if (error)
            *error = QStringLiteral("cannot store the table: ") + reason(e);
        return {};
    }
    pending.sync();  // the new names survive a power cut too
    return pending.paths();
}

QStringList removeLeftovers(const QString &folder, QStringList *failed)
{
    QStringList removed;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return removed;
    const QStringList names = QDir(folder).entryList({QString::fromLatin1(kIncomingPrefix) + u'*',
                                                      QStringLiteral(".restoring-*")},
                                                     QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &name : names) {
        const QByteArray n = QFile::encodeName(name);
        struct stat st {};
        // Only plain files (or links, which unlinking removes, never their targets).
        if (::fstatat(dir, n.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            continue;
        if (::unlinkat(dir, n.constData(), 0) == 0)
            removed.append(name);
        else if (failed)
            failed->append(name + QStringLiteral(": ") + reason(errno));
    }
    ::close(dir);
    return removed;
}

}  // namespace velmora::hq
