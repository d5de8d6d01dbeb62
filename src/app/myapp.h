#pragma once
// The application object: start-up and the application-wide menu handler.
#include "session.h"
#include "splashwindow.h"

#include <QObject>
#include <QPointer>

namespace velmora {

class about;
class main;

class myApp : public QObject {
    Q_OBJECT
public:
    explicit myApp(Session &session, QObject *parent = nullptr);

    // Loads or creates the preference file, clears tableShown and shows the splash window.
    // With a flight file (given on the command line: "Open with"), the main window opens at
    // once and reads it, as if it had been chosen in the open dialog.
    void Open(const QString &flightFile = QString());
    // Opens a new About window; every use opens another one.
    static about *AppleAboutVelmoraPlotter();

    splash *splashWindow() const { return m_splash; }

    // Deletes every window of the run (at its end: windows refer to the session).
    static void deleteWindows();

private:
    void adoptMainWindow(main *window);

    Session &m_session;
    QPointer<splash> m_splash;
};

}  // namespace velmora
