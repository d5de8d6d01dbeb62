#include "savetarget.h"

#include <QFile>

#include <sys/stat.h>

namespace velmora {

QByteArray refusedSaveTarget(const QString &path, const QString &source)
{
    struct stat target {};
    // stat follows a symlink: what counts is the file it leads to.
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return {};  // nothing there (or nothing reachable): the save itself reports what fails
    if (!S_ISREG(target.st_mode))
        return "it is not a regular file";
    struct stat flight {};
    if (!source.isEmpty() && ::stat(QFile::encodeName(source).constData(), &flight) == 0
        && flight.st_dev == target.st_dev && flight.st_ino == target.st_ino)
        return "it is the flight file being read";
    return {};
}

}  // namespace velmora
