#pragma once
// One run of the desktop program for a test: scripted dialogs, a session, a folder of fixtures.
#include "myapp.h"
#include "scripteddialogs.h"
#include "session.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

struct AppFixture {
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    velmora::Session session;

    AppFixture() { session.prefsPath = dir.filePath(QStringLiteral("Brisvane Prefs")); }
    ~AppFixture()
    {
        // Windows refer to the session: they go first, pending deletions included.
        velmora::myApp::deleteWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString write(const QString &name, const QByteArray &content) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

    // Visible top-level windows of one class.
    template <typename W>
    static QList<W *> windows()
    {
        QList<W *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *typed = qobject_cast<W *>(w); typed && typed->isVisible())
                found.append(typed);
        }
        return found;
    }
};
