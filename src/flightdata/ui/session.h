#pragma once
// One run of the desktop program: the shared store plus the most recent window of each kind
// that other windows must reach. Closing a window does not clear its reference.
#include "globals.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace velmora {

struct Session {
    Globals globals;
    QString prefsPath;  // "Brisvane Prefs" beside the program
    QPointer<QWidget> mainWindow;
    QPointer<QWidget> tableWindow;
    QPointer<QWidget> prefsWindow;
    QPointer<QWidget> plotWindow;
    QPointer<QWidget> logWindow;
    QPointer<QWidget> transmitterWindow;
};

}  // namespace velmora
