#pragma once
// One run of the desktop program: the shared store plus the most recent window of each kind
// that other windows must reach. Closing a window does not clear its reference.
#include "globals.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace velmora {

// What happens to the flight while windows show it, so each window can follow or close.
class FlightEvents : public QObject {
    Q_OBJECT
signals:
    // Another file is about to be read: windows of the old flight close.
    void replaced();
    // The kept and dropped marks changed (a new ratio): views of the kept rows redraw.
    void reduced();
    // A followed file grew: rows firstRow..rowCount() are new.
    void rowsAppended(int firstRow);
    // The time cursor of a plot stands at this row (1-based); 0 when it was wiped.
    void cursorRow(int row);
};

struct Session {
    Globals globals;
    QString prefsPath;  // "Brisvane Prefs" beside the program
    QPointer<QWidget> mainWindow;
    QPointer<QWidget> tableWindow;
    QPointer<QWidget> prefsWindow;
    QPointer<QWidget> plotWindow;
    QPointer<QWidget> logWindow;
    QPointer<QWidget> transmitterWindow;
    FlightEvents events;
};

}  // namespace velmora
