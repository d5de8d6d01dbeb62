#pragma once
// Checks a save's target before anything is written: a save replaces its target with a new
// regular file, which must never happen to a device, a FIFO or a folder at that name, nor to
// the flight file the data is read from (a raw line of a row still lies there).
#include <QByteArray>
#include <QString>

namespace velmora {

// Why `path` must not be replaced by a save, as a message's reason in parentheses ("it is not
// a regular file", "it is the flight file being read"); empty when the save may go ahead, also
// when nothing is at `path` yet. `source` (may be empty) is the flight file: the same file under
// another name (a symlink or a hard link) is found by its device and inode.
QByteArray refusedSaveTarget(const QString &path, const QString &source = QString());

}  // namespace velmora
