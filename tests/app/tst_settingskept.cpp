// The transmission choice and the contest server's fields across a restart of the program:
// saved beside the e-mail settings, restored at start, and the same in "Configure Network" and
// "Send to Headquarters".
#include "appfixture.h"

#include "extrasettings.h"
#include "mainwindow.h"
#include "preferencefile.h"
#include "prefswindow.h"
#include "transmitter.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

using velmora::SMTPPrefs;

namespace {

QLineEdit *edit(QWidget *w, const char *name)
{
    auto *e = w->findChild<QLineEdit *>(QLatin1String(name));
    if (!e)
        qFatal("no field %s", name);
    return e;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TestSettingsKept : public QObject {
    Q_OBJECT
private slots:
    void keptAcrossRestart_data();
    void keptAcrossRestart();
    void portOfLastConnectionKept();
};

void TestSettingsKept::keptAcrossRestart_data()
{
    QTest::addColumn<QString>("way");  // the radio button chosen before "Save Prefs"
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("contest server") << "rb2" << QByteArray("CB");
    QTest::newRow("e-mail") << "rb1" << QByteArray("HQ");
}

void TestSettingsKept::keptAcrossRestart()
{
    QFETCH(QString, way);
    QFETCH(QByteArray, mode);
    QTemporaryDir folder;
    const QString prefsPath = folder.filePath(QStringLiteral("Brisvane Prefs"));

    {  // The first run: choose the way, fill the contest fields, save.
        AppFixture f;
        f.session.prefsPath = prefsPath;
        velmora::myApp app(f.session);
        app.Open();
        QPointer<SMTPPrefs> w = new SMTPPrefs(f.session);
        w->show();
        w->findChild<QRadioButton *>(QStringLiteral("rb2"))->click();
        edit(w, "callsign")->setText(QStringLiteral("D-KAB"));
        edit(w, "serverField")->setText(QStringLiteral("127.0.0.1"));
        edit(w, "contestID")->setText(QStringLiteral("C42"));
        w->findChild<QRadioButton *>(way)->click();
        w->findChild<QPushButton *>(QStringLiteral("savebutton"))->click();
        QCOMPARE(f.dialogs.messages, QByteArrayList{});
        // "Brisvane Prefs" keeps its sixteen fields; the rest is in the companion file.
        QCOMPARE(fileBytes(prefsPath), velmora::savedPreferencesFile(f.session.globals.prefs));
        const QByteArray extra = fileBytes(velmora::extraSettingsPath(prefsPath));
        QVERIFY2(extra.contains("transmit.mode=" + mode + "\n") && extra.contains("contest.callsign=D-KAB\n")
                     && extra.contains("contest.id=C42\n") && extra.contains("contest.server=127.0.0.1\n"),
                 extra.constData());
    }

    // The next run: restored at start, before any window has opened.
    AppFixture f;
    f.session.prefsPath = prefsPath;
    velmora::myApp app(f.session);
    app.Open();
    QCOMPARE(f.session.globals.prefs.transmissionMode, mode);
    QCOMPARE(f.session.globals.prefs.contestServer, QByteArray("127.0.0.1"));

    // "Configure Network" shows that way and the fields as saved.
    {
        SMTPPrefs w(f.session);
        QVERIFY(w.findChild<QRadioButton *>(way)->isChecked());
        QCOMPARE(edit(&w, "callsign")->text(), QStringLiteral("D-KAB"));
        QCOMPARE(edit(&w, "contestID")->text(), QStringLiteral("C42"));
        QCOMPARE(edit(&w, "serverField")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(f.session.globals.prefs.transmissionMode, mode);
    }

    // And "Send to Headquarters" takes the same way.
    auto *window = new velmora::main(f.session);
    f.session.mainWindow = window;
    window->show();
    f.dialogs.openAnswers = {f.write(QStringLiteral("flight.txt"), "Time|Alt|\n1|100|\n2|110|\nend\n")};
    window->findChild<QPushButton *>(QStringLiteral("PushButton6"))->click();
    window->findChild<QPushButton *>(QStringLiteral("PushButton3"))->click();
    window->findChild<QPushButton *>(QStringLiteral("PushButton5"))->click();
    const bool byServer = mode == "CB";
    QCOMPARE(!f.session.transmitterWindow.isNull(), byServer);
    if (byServer)
        QCOMPARE(edit(f.session.transmitterWindow, "serverName")->text(), QStringLiteral("127.0.0.1"));
    else
        QVERIFY(f.session.prefsWindow);  // the e-mail report's settings check
}

void TestSettingsKept::portOfLastConnectionKept()
{
    AppFixture f;
    velmora::sendToContestServer(f.session);
    auto *first = qobject_cast<velmora::transmitter *>(f.session.transmitterWindow.data());
    QVERIFY(first);
    QCOMPARE(edit(first, "portVal")->text(), QStringLiteral("83"));
    edit(first, "portVal")->setText(QStringLiteral("8083"));
    first->findChild<QPushButton *>(QStringLiteral("connectButt"))->click();
    edit(first, "portVal")->setText(QStringLiteral("not a port"));
    first->findChild<QPushButton *>(QStringLiteral("connectButt"))->click();  // not kept
    delete first;

    velmora::transmitter second(f.session);
    QCOMPARE(edit(&second, "portVal")->text(), QStringLiteral("8083"));
}

QTEST_MAIN(TestSettingsKept)
#include "tst_settingskept.moc"
