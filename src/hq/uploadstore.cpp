#include "uploadstore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <unistd.h>

namespace velmora::hq {

QString fileNamePart(const QByteArray &pilotId)
{
    QString part;
    for (char ch : pilotId) {
        const bool keep = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-';
        part.append(keep ? QChar::fromLatin1(ch) : QChar(u'_'));
    }
    return part.isEmpty() ? QStringLiteral("pilot") : part;
}

QString storeUpload(const QString &folder, const CompletedUpload &upload, const QDateTime &when, QString *error)
{
    const QDir dir(folder);
    QTemporaryFile temp(dir.filePath(QStringLiteral(".incoming-XXXXXX")));
    if (!temp.open()) {
        if (error)
            *error = temp.errorString();
        return {};
    }
    if (temp.write(upload.content) != upload.content.size() || !temp.flush() || ::fsync(temp.handle()) != 0) {
        if (error)
            *error = temp.errorString();
        return {};
    }
    temp.close();

    const QString stem = fileNamePart(upload.pilotId) + u'_' + when.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? stem + QStringLiteral(".tab") : stem + u'-' + QString::number(n) + QStringLiteral(".tab");
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            continue;
        // QFile::rename refuses an existing target (RENAME_NOREPLACE on Linux), so two servers on
        // one folder cannot replace each other's files either.
        if (temp.rename(path)) {
            temp.setAutoRemove(false);
            return path;
        }
        if (!QFileInfo::exists(path))
            break;
    }
    if (error)
        *error = temp.errorString();
    return {};
}

}  // namespace velmora::hq
