#include "myapp.h"

#include "aboutwindow.h"
#include "dialogs.h"
#include "extrasettings.h"
#include "transmitsettings.h"
#include "mainwindow.h"
#include "preferencefile.h"
#include "splashwindow.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace velmora {

myApp::myApp(Session &session, QObject *parent) : QObject(parent), m_session(session) {}

void myApp::Open(const QString &flightFile)
{
    if (m_session.prefsPath.isEmpty())
        m_session.prefsPath = defaultPreferencesPath();
    QByteArray error;
    if (!loadOrCreatePreferences(m_session.prefsPath, m_session.globals.prefs, &error) && !error.isEmpty())
        dialogs().message(nullptr, error);
    // The transmission choice and contest server of the last "Save Prefs"; a settings file that
    // cannot be read leaves them empty, and the windows that use it say why.
    ExtraSettings extra;
    if (loadExtraSettings(extraSettingsPath(m_session.prefsPath), extra))
        restoreTransmitSettings(extra, m_session.globals.prefs);
    m_session.globals.tableShown = false;

    m_splash = new splash(m_session);
    connect(m_splash, &splash::mainWindowOpened, this, &myApp::adoptMainWindow);
    m_splash->show();
    if (!flightFile.isEmpty()) {
        m_splash->Canvas1_MouseDown();
        if (auto *window = qobject_cast<main *>(m_session.mainWindow.data())) {
            // Once the event loop runs, so that the window is on screen while the file is read.
            QMetaObject::invokeMethod(window, [window, flightFile] { window->openFlightFile(flightFile); },
                                      Qt::QueuedConnection);
        }
    }
}

about *myApp::AppleAboutVelmoraPlotter()
{
    auto *window = new about;
    window->show();
    return window;
}

void myApp::deleteWindows()
{
    // Only windows without a parent: menus and popups go with the window that owns them.
    for (;;) {
        QWidget *victim = nullptr;
        // The list is fetched anew after each delete, because deleting one window may destroy
        // others and leave stale pointers.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (!w->parentWidget()) {
                victim = w;
                break;
            }
        }
        if (!victim)
            return;
        delete victim;
    }
}

void myApp::adoptMainWindow(main *window)
{
    connect(window, &main::aboutRequested, this, [] { AppleAboutVelmoraPlotter(); });
    // Queued, so the handler that emitted the request returns before the application quits.
    connect(window, &main::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace velmora
