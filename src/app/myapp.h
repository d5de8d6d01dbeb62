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
    void Open();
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
