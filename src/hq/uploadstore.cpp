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
        const QByteArray n = ".incoming-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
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
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link refuses any existing name as well.
    if (::linkat(dir, from, dir, to, 0) != 0)
        return errno;
    ::unlinkat(dir, from, 0);
    return 0;
}

bool taken(int dir, const char *name)
{
    struct stat st {};
    return ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

}  // namespace

QString fileNamePart(const QByteArray &pilotId)
{
    QString part;
    for (char ch : pilotId) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
        part.append(keep ? QChar::fromLatin1(ch) : QChar(u'_'));
    }
    return part.isEmpty() ? QStringLiteral("pilot") : part;
}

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

StoredUpload storeUpload(const QString &folder, const UploadRecord &record, QString *error)
{
    const auto fail = [error](const QString &what, int err) {
        if (error)
            *error = what + QStringLiteral(": ") + reason(err);
        return StoredUpload();
    };
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(QStringLiteral("cannot open the folder %1").arg(folder), errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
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
        if (taken(dir, table.constData()) || taken(dir, meta.constData()) || taken(dir, times.constData()))
            continue;
        // The sidecars first, the table last: a table in the folder always has its sidecars.
        int e = placeNew(dir, metaTemp.constData(), meta.constData());
        if (e == EEXIST)
            continue;
        if (e != 0)
            return giveUp(QStringLiteral("cannot store the sidecar file"), e);
        // Someone took a name in between: what is placed goes back, and the next name is tried.
        const auto takeBack = [&](const QByteArray &placed, const QByteArray &temp) {
            if (::renameat(dir, placed.constData(), dir, temp.constData()) == 0)
                return true;
            ::unlinkat(dir, placed.constData(), 0);
            return false;
        };
        if (timed) {
            e = placeNew(dir, timesTemp.constData(), times.constData());
            if (e != 0) {
                const bool back = takeBack(meta, metaTemp);
                if (e == EEXIST && back)
                    continue;
                return giveUp(QStringLiteral("cannot store the times file"), e);
            }
        }
        e = placeNew(dir, tableTemp.constData(), table.constData());
        if (e != 0) {
            const bool back = (!timed || takeBack(times, timesTemp)) && takeBack(meta, metaTemp);
            if (e == EEXIST && back)
                continue;
            return giveUp(QStringLiteral("cannot store the table"), e);
        }
        ::fsync(dir);  // the new names survive a power cut too
        const QDir d(folder);
        return {d.filePath(base + QStringLiteral(".tab")), d.filePath(base + QStringLiteral(".meta")),
                timed ? d.filePath(base + QStringLiteral(".times")) : QString()};
    }
    return giveUp(QStringLiteral("no free file name for %1").arg(stem), EEXIST);
}

}  // namespace velmora::hq
