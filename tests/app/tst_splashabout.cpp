// Start-up, the splash window as the door to the main window, and the About window.
#include "appfixture.h"

#include "aboutwindow.h"
#include "mainwindow.h"
#include "picture.h"
#include "splashwindow.h"

#include <QAction>
#include <QLabel>
#include <QSignalSpy>

using velmora::about;
using velmora::main;
using velmora::splash;

class TestSplashAbout : public QObject {
    Q_OBJECT
private slots:
    void startUpShowsSplash();
    void startUpReportsPreferenceTrouble();
    void splashLayout();
    void splashClickOpensOneMainWindow();
    void splashCloseBoxOpensMainWindow();
    void startUpWithFlightFile_data();
    void startUpWithFlightFile();
    void aboutText();
    void aboutEachUseOpensAnother();
};

void TestSplashAbout::startUpShowsSplash()
{
    AppFixture f;
    f.session.globals.tableShown = true;
    velmora::myApp app(f.session);
    app.Open();

    QVERIFY(!f.session.globals.tableShown);
    QCOMPARE(AppFixture::windows<splash>().size(), 1);
    QCOMPARE(app.splashWindow(), AppFixture::windows<splash>().first());
    QVERIFY(AppFixture::windows<main>().isEmpty());
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestSplashAbout::startUpReportsPreferenceTrouble()
{
    AppFixture f;
    // The preference file cannot be created in a folder that does not exist.
    f.session.prefsPath = f.dir.filePath(QStringLiteral("missing/Brisvane Prefs"));
    velmora::myApp app(f.session);
    app.Open();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(AppFixture::windows<splash>().size(), 1);  // the program goes on with the defaults
}

void TestSplashAbout::splashLayout()
{
    AppFixture f;
    splash window(f.session);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(window.windowTitle(), QStringLiteral("Brisvane 1.2"));
    QCOMPARE(window.size(), QSize(350, 265));
    QCOMPARE(window.palette().color(QPalette::Window), QColor(Qt::black));

    auto *picture = window.findChild<velmora::Picture *>(QStringLiteral("Canvas1"));
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), QRect(0, 0, 354, 271));
    QCOMPARE(picture->picture(), 17);
    QVERIFY(!picture->isNull());

    auto *version = window.findChild<QLabel *>(QStringLiteral("StaticText1"));
    QVERIFY(version);
    QCOMPARE(version->text(), QStringLiteral("1.2b2"));
    QCOMPARE(version->geometry(), QRect(272, 250, 27, 12));
    QCOMPARE(version->palette().color(QPalette::WindowText), QColor(170, 166, 90));
}

void TestSplashAbout::splashClickOpensOneMainWindow()
{
    AppFixture f;
    velmora::myApp app(f.session);
    app.Open();
    QPointer<splash> door = app.splashWindow();
    auto *picture = door->findChild<velmora::Picture *>(QStringLiteral("Canvas1"));

    // A press on the version text is a press on the picture; a second press must not count.
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(285, 256));
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(100, 100));

    const QList<main *> mains = AppFixture::windows<main>();
    QCOMPARE(mains.size(), 1);
    QCOMPARE(f.session.mainWindow.data(), mains.first());
    QVERIFY(!door || !door->isVisible());

    // The main window's About item reaches the application's handler.
    mains.first()->findChild<QAction *>(QStringLiteral("AppleAboutVelmoraPlotter"))->trigger();
    QCOMPARE(AppFixture::windows<about>().size(), 1);
}

void TestSplashAbout::splashCloseBoxOpensMainWindow()
{
    AppFixture f;
    velmora::myApp app(f.session);
    app.Open();
    QSignalSpy lastClosed(qApp, &QGuiApplication::lastWindowClosed);
    // The close box asks the window to close, as close() does.
    app.splashWindow()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!app.splashWindow());
    const QList<main *> mains = AppFixture::windows<main>();
    QCOMPARE(mains.size(), 1);
    QCOMPARE(f.session.mainWindow.data(), mains.first());
    // The run goes on: the main window's Quit reaches the application as after a click.
    QCOMPARE(lastClosed.count(), 0);
    QSignalSpy quit(mains.first(), &main::quitRequested);
    QTest::mouseClick(mains.first()->findChild<QWidget *>(QStringLiteral("PushButton1")), Qt::LeftButton);
    QCOMPARE(quit.count(), 1);
}

void TestSplashAbout::startUpWithFlightFile_data()
{
    QTest::addColumn<QByteArray>("content");  // empty: the file does not exist
    QTest::addColumn<QString>("task");
    QTest::addColumn<int>("messages");
    QTest::newRow("flight file") << QByteArray("Time|Alt|Speed|\r\n1|100|2|\n2|101|3|\nend\n")
                                 << QStringLiteral("Ready to compress (3rows)") << 0;
    // The reader says why; the window stays for another choice instead of the program ending.
    QTest::newRow("missing file") << QByteArray() << QString() << 1;
}

void TestSplashAbout::startUpWithFlightFile()
{
    // A file named on the command line ("Open with" in a file manager) is read at once, without
    // the splash's click and without the open dialog.
    QFETCH(QByteArray, content);
    QFETCH(QString, task);
    QFETCH(int, messages);
    AppFixture f;
    const QString path = content.isEmpty() ? f.dir.filePath(QStringLiteral("none.txt"))
                                           : f.write(QStringLiteral("flight.txt"), content);
    f.dialogs.openAnswers = {QStringLiteral("/not/to/be/asked")};
    velmora::myApp app(f.session);
    QSignalSpy quit(qApp, &QCoreApplication::aboutToQuit);
    app.Open(path);
    QTRY_VERIFY(!app.splashWindow());
    const QList<main *> mains = AppFixture::windows<main>();
    QCOMPARE(mains.size(), 1);
    auto *taskText = mains.first()->findChild<QLabel *>(QStringLiteral("taskText"));
    if (!task.isEmpty())
        QTRY_COMPARE(taskText->text(), task);
    QTRY_COMPARE(int(f.dialogs.messages.size()), messages);
    QCOMPARE(f.dialogs.openAnswers.size(), 1);
    QCOMPARE(mains.first()->sourceFile, path);
    QVERIFY(mains.first()->findChild<QWidget *>(QStringLiteral("PushButton6"))->isEnabled() == task.isEmpty());
}

void TestSplashAbout::aboutText()
{
    const QByteArrayList lines = about::text().split('\r');
    QCOMPARE(lines.first(), QByteArray("Velmora Plotter 1.1"));
    QCOMPARE(lines.at(1), QByteArray(18, '-'));
    QCOMPARE(lines.at(2), QByteArray());
    QCOMPARE(lines.at(3), QByteArray("This tool reads the XP 5.31 output file, compresses the datapoints and lets you "
                                     "preview a couple of interesting "));
    QCOMPARE(lines.at(4), QByteArray("X-Y-Plots of the data."));
    QCOMPARE(lines.at(5), QByteArray());
    QCOMPARE(lines.size(), 11);  // three lines of configuration advice, an empty line, the closing hint
    QCOMPARE(lines.at(9), QByteArray());
    QCOMPARE(lines.last(), QByteArray("     - click to close -"));
}

void TestSplashAbout::aboutEachUseOpensAnother()
{
    AppFixture f;
    QPointer<about> first = velmora::myApp::AppleAboutVelmoraPlotter();
    QPointer<about> second = velmora::myApp::AppleAboutVelmoraPlotter();
    QVERIFY(first && second && first != second);
    QCOMPARE(first->windowTitle(), QStringLiteral("About Velmora Plotter 1.0"));
    QCOMPARE(first->size(), QSize(280, 275));
    auto *label = first->findChild<QLabel *>(QStringLiteral("StaticText1"));
    QVERIFY(label);
    QCOMPARE(label->geometry(), QRect(13, 13, 260, 218));
    QCOMPARE(AppFixture::windows<about>().size(), 2);

    // A click on the text closes its own window only.
    QTest::mouseClick(label, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first);
    QVERIFY(second && second->isVisible());
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(270, 265));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!second);
}

QTEST_MAIN(TestSplashAbout)
#include "tst_splashabout.moc"
