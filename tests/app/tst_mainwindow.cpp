// The main workflow window driven as a user would: every state from Waiting to Reduced.
#include "appfixture.h"
#include "../transmit/scriptedserver.h"

#include "datawindow.h"
#include "flighttablemodel.h"
#include "disclosuretriangle.h"
#include "exporter.h"
#include "mainwindow.h"
#include "picture.h"
#include "plotwindow.h"
#include "prefswindow.h"
#include "reader.h"
#include "textutil.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>

#include <functional>

#include <unistd.h>

using velmora::main;

namespace {

// Three channels, `rows` data lines, then the end marker.
QByteArray flightFile(int rows)
{
    // The header line ends in CR LF and the rows in LF alone, so the reader meets both kinds of
    // line end in one file. Row 3 reads "3.5|103|3|".
    QByteArray text = "Time|Alt|Speed|\r\n";
    for (int r = 1; r <= rows; ++r)
        text += QByteArray::number(r) + ".5|" + QByteArray::number(100 + r) + "|" + QByteArray::number(r % 7) + "|\n";
    return text + "end of flight\n";
}

// Holds one window on its own session and finds its controls by object name. locate() and
// readAndReduce() bring it to the state that a test starts from.
struct MainFixture : AppFixture {
    main *window = nullptr;

    MainFixture()
    {
        window = new main(session);
        session.mainWindow = window;  // as the splash does
        window->show();
    }

    // The default type suits checks of geometry or visibility. A missing name or a wrong class
    // ends the run through qFatal, so results are used without a null check.
    template <typename W = QWidget>
    W *control(const char *name) const
    {
        W *w = window->findChild<W *>(QLatin1String(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    QPushButton *button(const char *name) const { return control<QPushButton>(name); }
    QString task() const { return control<QLabel>("taskText")->text(); }
    QColor taskColor() const { return control<QLabel>("taskText")->palette().color(QPalette::WindowText); }
    int picture(const char *name) const { return control<velmora::Picture>(name)->picture(); }
    QList<QRadioButton *> radios() const
    {
        // The four ratio buttons share one object name, so they are told apart by their place in
        // this list: 0 is 1:2, 1 is 1:10, 2 is 1:25 and 3 is 1:100.
        return window->findChildren<QRadioButton *>(QStringLiteral("RadioButton1"));
    }

    void locate(const QString &path)
    {
        // The answer has to be in place before the click, because the whole read has run by the
        // time mouseClick() returns. An empty path stands for a cancelled dialog.
        dialogs.openAnswers = {path};
        QTest::mouseClick(button("PushButton6"), Qt::LeftButton);
    }
    // The read comes first because the ratio buttons are disabled until it has succeeded. With
    // radioIndex at -1 no button is clicked and the default of 1:10 applies.
    void readAndReduce(int rows, int radioIndex = -1)
    {
        locate(write(QStringLiteral("flight.txt"), flightFile(rows)));
        if (radioIndex >= 0)
            radios().at(radioIndex)->click();
        QTest::mouseClick(button("PushButton3"), Qt::LeftButton);
    }
};

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void waitingLayout_data();
    void waitingLayout();
    void windowAndMenus();
    void readyToCompress();
    void noHeaders();
    void headerMismatchKeepsModel();
    void unreadableFile();
    void cancelledOpenQuits();
    void downsampleRatio_data();
    void downsampleRatio();
    void save_data();
    void save();
    void sendChoosesTheWay_data();
    void sendChoosesTheWay();
    void readingState();
    void stepsDoNotRestartWhileRunning_data();
    void stepsDoNotRestartWhileRunning();
    void closeDuringStepWaitsForIt();
    void tableToggle();
    void prefsToggle();
    void plotOpensNewWindowEachTime();
    void quitButton();
    void ratioChosenByLabelAndArea_data();
    void ratioChosenByLabelAndArea();
    void longSummaryReadable();
    void busyIndicatorStopsWhenReadFails_data();
    void busyIndicatorStopsWhenReadFails();
    void nextFlight_data();
    void nextFlight();
    void openCancelledKeepsFlight();
    void newRatioFollowedByWindows();
    void nextFlightRefusedWhileStepRuns();
    void flightKeptWhileUploadRuns();
};

void TestMainWindow::waitingLayout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("text");

    // The text is compared just for labels and push buttons; for the other controls the empty
    // string is a filler.
    auto row = [](const char *name, QRect r, bool visible, bool enabled, const char *text) {
        QTest::newRow(name) << QString::fromLatin1(name) << r << visible << enabled << QString::fromLatin1(text);
    };
    row("pb1", {10, 498, 217, 12}, false, true, "");
    row("StaticText4", {10, 482, 74, 12}, true, true, "Current task:");
    row("taskText", {86, 482, 139, 12}, true, true, "waiting for file selection...");
    row("dt1", {123, 247, 12, 12}, false, true, "");
    row("dt2", {123, 328, 12, 12}, false, true, "");
    row("StaticText2", {143, 246, 86, 12}, false, true, "Data in table form");
    row("StaticText3", {141, 327, 91, 12}, false, true, "Configure Network");
    row("PushButton1", {167, 520, 60, 20}, true, true, "Quit");
    row("PushButton6", {116, 99, 116, 20}, true, true, "Locate source file");
    row("PushButton3", {116, 203, 116, 20}, true, false, "Downsample Data");
    row("PushButton4", {116, 281, 116, 20}, true, false, "Plot Data");
    row("PushButton5", {116, 369, 116, 20}, true, false, "Send to Headquarters");
    row("PushButton2", {116, 432, 116, 20}, true, false, "Save new file");
    row("remText", {11, 461, 221, 16}, true, true, "");
    row("Canvas1", {40, 126, 32, 32}, true, true, "");
    row("Canvas7", {55, 2, 173, 62}, true, true, "");
    row("Canvas9", {35, 67, 46, 32}, true, true, "");
    row("Canvas2", {0, 59, 32, 456}, true, true, "");
}

void TestMainWindow::waitingLayout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    QFETCH(QString, text);

    MainFixture f;
    QWidget *w = f.control(name.toLatin1().constData());
    QCOMPARE(w->geometry(), geometry);
    // isVisible() is true only if the parents are shown too, so this relies on the fixture having
    // called show().
    QCOMPARE(w->isVisible(), visible);
    QCOMPARE(w->isEnabled(), enabled);
    if (auto *label = qobject_cast<QLabel *>(w))
        QCOMPARE(label->text(), text);
    if (auto *b = qobject_cast<QPushButton *>(w))
        QCOMPARE(b->text(), text);
}

void TestMainWindow::windowAndMenus()
{
    MainFixture f;
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Velmora Plotter"));
    QCOMPARE(f.window->centralWidget()->size(), QSize(main::kWidth, main::kHeight));
    QCOMPARE(f.window->pos(), QPoint(50, 50));
    QCOMPARE(f.window->minimumSize(), f.window->maximumSize());  // no grow box
    QCOMPARE(f.window->downsampleRatio, 10);
    QCOMPARE(f.window->prefsShown, false);

    // Pictures as the layout numbers them, each one found in the resources.
    const QList<QPair<const char *, int>> pictures = {{"Canvas1", 7},  {"Canvas4", 8},  {"Canvas3", 9},
                                                      {"Canvas5", 10}, {"Canvas6", 11}, {"Canvas7", 12},
                                                      {"Canvas8", 13}, {"Canvas9", 14}, {"Canvas2", 15}};
    for (const auto &[name, number] : pictures) {
        auto *p = f.control<velmora::Picture>(name);
        QCOMPARE(p->picture(), number);
        QVERIFY2(!p->isNull(), name);
    }

    // Only "1:10" is on, and all four ratio buttons wait for a read.
    const QList<QRadioButton *> radios = f.radios();
    QCOMPARE(radios.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(radios[i]->isChecked(), i == 1);
        QVERIFY(!radios[i]->isEnabled());
    }
    QCOMPARE(f.control<QLabel>("StaticText1")->text().simplified(), QStringLiteral("1:2 1:10 1:25 1:100"));
    QCOMPARE(f.control<QLabel>("remText")->palette().color(QPalette::WindowText), QColor(107, 107, 107));

    QStringList titles;
    for (QAction *a : f.window->menuBar()->actions())
        titles << a->text();
    QCOMPARE(titles, (QStringList{"Velmora Plotter", "File", "Edit"}));
    auto *about = f.window->findChild<QAction *>(QStringLiteral("AppleAboutVelmoraPlotter"));
    QVERIFY(about);
    QCOMPARE(about->text(), QStringLiteral("About Velmora Plotter"));
    QSignalSpy aboutSpy(f.window, &main::aboutRequested);
    about->trigger();
    QCOMPARE(aboutSpy.count(), 1);

    auto *quit = f.window->findChild<QAction *>(QStringLiteral("FileQuit"));
    QVERIFY(quit);
    QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    QSignalSpy quitSpy(f.window, &main::quitRequested);
    quit->trigger();
    QCOMPARE(quitSpy.count(), 1);

    QStringList edit;
    for (QAction *a : f.window->findChild<QMenu *>(QStringLiteral("EditMenu"))->actions())
        edit << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(edit, (QStringList{"Undo", "-", "Cut", "Copy", "Paste", "Clear"}));
}

void TestMainWindow::readyToCompress()
{
    MainFixture f;
    f.locate(f.write(QStringLiteral("flight.txt"), flightFile(12)));

    // The 3 is the number of channels, although the text says rows; the file has 12 data rows.
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));
    QCOMPARE(f.taskColor(), QColor(0, 120, 0));
    QVERIFY(!f.control("pb1")->isVisible());
    for (QRadioButton *r : f.radios())
        QVERIFY(r->isEnabled());
    QVERIFY(f.button("PushButton3")->isEnabled());
    // After a good read the Locate button is off, so the next step is to pick a ratio or
    // downsample. After a failed read it stays on.
    QVERIFY(!f.button("PushButton6")->isEnabled());
    for (const char *later : {"PushButton2", "PushButton4", "PushButton5"})
        QVERIFY2(!f.button(later)->isEnabled(), later);
    QCOMPARE(f.picture("Canvas1"), 5);
    QCOMPARE(f.picture("Canvas9"), 6);
    QCOMPARE(f.session.globals.flight.rowCount(), 12);
    // The expected line is built from the window's own character count. The points are 12 rows
    // times 3 channels plus 1, which is 37.
    const QByteArray summary = velmora::processedSummary(f.window->charsRead, 12, 3);
    QVERIFY(summary.endsWith("37 points]"));
    QCOMPARE(f.control<QLabel>("remText")->text(), QString::fromLatin1(summary));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestMainWindow::noHeaders()
{
    MainFixture f;
    f.locate(f.write(QStringLiteral("plain.txt"), "no bars at all\n1\n2\n"));

    QCOMPARE(f.task(), QStringLiteral("No headers found!"));
    QCOMPARE(f.taskColor(), QColor(180, 0, 0));
    // After a failed read the progress bar stays on screen, whereas a successful one hides it.
    QVERIFY(f.control("pb1")->isVisible());
    QVERIFY(f.button("PushButton6")->isEnabled());
    QVERIFY(f.button("PushButton6")->isDefault());
    QVERIFY(!f.button("PushButton3")->isEnabled());
    for (QRadioButton *r : f.radios())
        QVERIFY(!r->isEnabled());
    QCOMPARE(f.picture("Canvas9"), 6);
    QVERIFY(f.control<QLabel>("remText")->text().startsWith(QStringLiteral("Processed: ")));

    // Return presses the default button: the user locates again and this time succeeds.
    f.dialogs.openAnswers = {f.write(QStringLiteral("flight.txt"), flightFile(5))};
    // The key goes to the window and not to the button, so it works only because Locate is the
    // default button.
    QTest::keyClick(f.window, Qt::Key_Return);
    // The queued answer has been used up, which shows that the open dialog really came up again.
    QVERIFY(f.dialogs.openAnswers.isEmpty());
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));
    QCOMPARE(f.taskColor(), QColor(0, 120, 0));
}

void TestMainWindow::headerMismatchKeepsModel()
{
    MainFixture f;
    // A first read that finds no headers leaves one channel in the model.
    f.locate(f.write(QStringLiteral("plain.txt"), "lonely\n1\n"));
    const QList<QByteArray> namesBefore = f.session.globals.flight.channelNames;
    // The list has one entry more than there are channels, so its size must not be taken for the
    // channel count.
    QCOMPARE(namesBefore.size(), 2);

    // The third line is taken for a repeated header. It differs from the first line, so the read
    // stops there and reports three messages: the reason, the first header and the line found.
    f.locate(f.write(QStringLiteral("mismatch.txt"), "Time|Alt|\n1|100|\n   0.00000|5|\n2|101|\nend\n"));
    QCOMPARE(f.dialogs.messages,
             (QByteArrayList{"Yikes! Found a not matching header line! Aborting the process.", "first: Time|Alt|",
                             "this one:    0.00000|5|"}));
    QCOMPARE(f.picture("Canvas9"), 4);
    QVERIFY(f.button("PushButton6")->isEnabled());
    QVERIFY(f.control("pb1")->isVisible());
    QVERIFY(!f.button("PushButton3")->isEnabled());
    // An aborted read leaves the model as it was, so the names from the earlier attempt are still
    // there and none of the new file has come in.
    QCOMPARE(f.session.globals.flight.channelNames, namesBefore);

    // The same window must be able to go on after the abort, with nothing of the two failed reads
    // left in the row count.
    f.locate(f.write(QStringLiteral("flight.txt"), flightFile(4)));
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));
    QCOMPARE(f.picture("Canvas9"), 6);
    QCOMPARE(f.session.globals.flight.rowCount(), 4);
}

void TestMainWindow::unreadableFile()
{
    MainFixture f;
    QSignalSpy quitSpy(f.window, &main::quitRequested);
    // The file is never written, so the dialog returns a path that cannot be opened. This is a
    // different case from a cancelled dialog.
    f.locate(f.dir.filePath(QStringLiteral("vanished.txt")));

    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(!f.dialogs.messages.first().isEmpty());
    // A file that fails to open leaves the program running, so that the user can choose another; a
    // cancelled dialog asks to quit.
    QCOMPARE(quitSpy.count(), 0);
    QVERIFY(f.button("PushButton6")->isEnabled());
    QVERIFY(!f.button("PushButton3")->isEnabled());
    QCOMPARE(f.session.globals.flight.channelCount(), 0);

    f.locate(f.write(QStringLiteral("flight.txt"), flightFile(3)));
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));
}

void TestMainWindow::cancelledOpenQuits()
{
    MainFixture f;
    QSignalSpy quitSpy(f.window, &main::quitRequested);
    // The empty path means that the user cancelled. The window then shows one message and asks to
    // quit.
    f.locate(QString());
    QCOMPARE(f.dialogs.messages, QByteArrayList{"Sorry, could not open the file, aborting the process"});
    QCOMPARE(quitSpy.count(), 1);
    QCOMPARE(f.session.globals.flight.channelCount(), 0);
}

void TestMainWindow::downsampleRatio_data()
{
    QTest::addColumn<int>("radioIndex");  // -1: no ratio button clicked
    QTest::addColumn<int>("ratio");
    // The row numbers that survive, counted from 1.
    QTest::addColumn<QList<int>>("kept");

    // With 25 rows the multiples of 10 are kept, and also row 25, because the last row stays even
    // when it is no multiple.
    QTest::newRow("default 1:10") << -1 << 10 << QList<int>{10, 20, 25};
    QTest::newRow("1:2") << 0 << 2 << QList<int>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 25};
    QTest::newRow("1:10 clicked") << 1 << 10 << QList<int>{10, 20, 25};
    // Row 25 is both the multiple and the last row, and it must appear once.
    QTest::newRow("1:25") << 2 << 25 << QList<int>{25};
    // The ratio is larger than the number of rows, so no multiple exists and the last row alone is
    // left; the result is not empty.
    QTest::newRow("1:100") << 3 << 100 << QList<int>{25};
}

void TestMainWindow::downsampleRatio()
{
    QFETCH(int, radioIndex);
    QFETCH(int, ratio);
    QFETCH(QList<int>, kept);

    MainFixture f;
    f.readAndReduce(25, radioIndex);
    QCOMPARE(f.window->downsampleRatio, ratio);

    QList<int> actual;
    for (int r = 1; r <= f.session.globals.flight.rowCount(); ++r) {
        if (!f.session.globals.flight.dropped(r))
            actual << r;
    }
    QCOMPARE(actual, kept);

    // Reduced: the later steps and the toggles are there; another ratio may still be applied.
    QCOMPARE(f.task(), QStringLiteral("Ready to Plot/Send/Save"));
    QVERIFY(f.button("PushButton3")->isEnabled());
    QVERIFY(!f.button("PushButton7")->isEnabled());
    for (QRadioButton *r : f.radios())
        QVERIFY(r->isEnabled());
    for (const char *later : {"PushButton2", "PushButton4", "PushButton5"})
        QVERIFY2(f.button(later)->isEnabled(), later);
    for (const char *shown : {"dt1", "dt2", "StaticText2", "StaticText3"})
        QVERIFY2(f.control(shown)->isVisible(), shown);
    QVERIFY(!f.button("PushButton6")->isEnabled());
    QCOMPARE(f.picture("Canvas1"), 3);
}

void TestMainWindow::save_data()
{
    // The source column decides whether save() first puts a link to the open flight at the
    // answered path.
    QTest::addColumn<QString>("answer");  // relative to the fixture folder; empty = cancel
    QTest::addColumn<QString>("source");  // what the answer is made to be: "", "flight", "symlink", "hard link"
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("task");

    QTest::newRow("saved") << "out/FlightData.tab" << "" << true << "All right! File saved.";
    QTest::newRow("cancelled") << "" << "" << false << "Ready to Plot/Send/Save";
    // The folder is not created on the way; the save fails with a message and the task text stays
    // as it was.
    QTest::newRow("no such folder") << "missing/FlightData.tab" << "" << false << "Ready to Plot/Send/Save";
    // The open flight is never replaced, under its own name or another.
    QTest::newRow("the flight itself") << "flight.txt" << "flight" << false << "Ready to Plot/Send/Save";
    QTest::newRow("a symlink to the flight") << "link.tab" << "symlink" << false << "Ready to Plot/Send/Save";
    // A hard link has a path of its own and no target to resolve, so comparing paths cannot find
    // it; the two names must be recognised as one file.
    QTest::newRow("a hard link to the flight") << "hard.tab" << "hard link" << false << "Ready to Plot/Send/Save";
}

void TestMainWindow::save()
{
    QFETCH(QString, answer);
    QFETCH(QString, source);
    QFETCH(bool, written);
    QFETCH(QString, task);

    MainFixture f;
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("out")));
    f.readAndReduce(20);
    // A cancel has to reach the window as an empty string, not as a path made from the fixture
    // folder and an empty name.
    const QString path = answer.isEmpty() ? QString() : f.dir.filePath(answer);
    const QString flight = f.dir.filePath(QStringLiteral("flight.txt"));
    // The links are made here because readAndReduce() has written the flight by now, and a hard
    // link needs an existing file. QFile has no call for hard links, hence link() with encoded
    // names.
    if (source == QLatin1String("symlink"))
        QVERIFY(QFile::link(flight, path));
    else if (source == QLatin1String("hard link"))
        QCOMPARE(::link(QFile::encodeName(flight).constData(), QFile::encodeName(path).constData()), 0);
    f.dialogs.saveAnswers = {path};
    QTest::mouseClick(f.button("PushButton2"), Qt::LeftButton);

    QCOMPARE(f.dialogs.proposedNames, QStringList{"FlightData.tab"});
    QCOMPARE(f.task(), task);
    // The window keeps the answer whatever came of it: after a cancel the field is empty, and
    // after a refused or failed save it still holds the path.
    QCOMPARE(f.window->saveFile, path);
    if (!source.isEmpty()) {
        QCOMPARE(f.dialogs.messages.size(), 1);
        QVERIFY2(f.dialogs.messages.first().endsWith("(it is the flight file being read)"),
                 f.dialogs.messages.first().constData());
        QFile file(flight);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Opening the path for writing would already have emptied the flight, so its full content
        // is compared.
        QCOMPARE(file.readAll(), flightFile(20));
        // The symlink must still be a link: a save that puts a new file in its place would leave
        // the flight intact but destroy the link.
        QVERIFY(QFileInfo(path).isSymLink() == (source == QLatin1String("symlink")));
    } else if (written) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compared with the content that the core makes from the same model. What is checked is
        // that the window writes exactly this, not the format itself.
        QCOMPARE(file.readAll(), velmora::reducedFileContent(f.session.globals.flight));
        QVERIFY(f.dialogs.messages.isEmpty());
    } else if (answer.isEmpty()) {
        QVERIFY(!QFile::exists(path));
        QVERIFY(f.dialogs.messages.isEmpty());  // a cancel says nothing
    } else {
        QVERIFY(!QFile::exists(path));
        // In contrast to a cancel, a failed save has to tell the user, with one message.
        QCOMPARE(f.dialogs.messages.size(), 1);  // the failure is the core's to word
    }
    // The buttons stay as they were; saving again is allowed.
    QVERIFY(f.button("PushButton2")->isEnabled());
}

void TestMainWindow::sendChoosesTheWay_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("byMail");
    QTest::newRow("HQ") << QByteArray("HQ") << true;
    QTest::newRow("hq, case ignored") << QByteArray("hq") << true;
    QTest::newRow("CB") << QByteArray("CB") << false;
    // An empty mode goes the same way as CB; only HQ, in upper or lower case, sends by mail.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestMainWindow::sendChoosesTheWay()
{
    QFETCH(QByteArray, mode);
    QFETCH(bool, byMail);

    MainFixture f;
    f.readAndReduce(20);
    // Set after the downsampling and directly in the session, so the button has to look at the
    // mode when it is clicked.
    f.session.globals.prefs.transmissionMode = mode;
    QTest::mouseClick(f.button("PushButton5"), Qt::LeftButton);

    // The e-mail way always makes a preferences window (shown here: no settings yet);
    // the other way opens the transmission window.
    QCOMPARE(!f.session.prefsWindow.isNull(), byMail);
    // Together with the check above, exactly one of the two windows may exist.
    QCOMPARE(!f.session.transmitterWindow.isNull(), !byMail);
}

namespace {

// Answers every dialog with `answer`, after running `onCall`: a look at the window while the
// step waits for the user, or a click by an impatient user while a modal dialog runs its own
// event loop.
class ProbeDialogs final : public velmora::Dialogs {
public:
    // Takes over from the dialogs of the fixture, so a probe has to be made after it. The
    // destructor sets null and does not put the earlier object back; what needs f.dialogs comes
    // before the probe.
    ProbeDialogs() { velmora::setDialogs(this); }
    ~ProbeDialogs() override { velmora::setDialogs(nullptr); }

    std::function<void()> onCall;
    QString answer;
    QByteArrayList messages;
    // Counts messages, open dialogs and save dialogs together.
    int calls = 0;

    void message(QWidget *, const QByteArray &text) override
    {
        messages << text;
        called();
    }
    QString openFile(QWidget *, const QString &) override { return called(), answer; }
    QString saveFile(QWidget *, const QString &, const QString &) override { return called(), answer; }
    int exec(QDialog &) override { return called(), int(QDialog::Rejected); }

private:
    void called()
    {
        // Counted before the callback runs, so onCall sees 1 during the first dialog. The check in
        // stepsDoNotRestartWhileRunning() relies on this.
        ++calls;
        // Calling an empty std::function throws, and a probe may be used without a callback.
        if (onCall)
            onCall();
    }
};

}  // namespace

void TestMainWindow::readingState()
{
    MainFixture f;
    QByteArray header;
    for (int c = 1; c <= 21; ++c)
        header += "ch" + QByteArray::number(c) + "|";
    const QString path = f.write(QStringLiteral("wide.txt"), header + "\n1|2|3|\n2|3|4|\nend\n");

    ProbeDialogs probe;
    probe.answer = path;
    QStringList seen;
    probe.onCall = [&] {
        seen << f.task() + (f.control("pb1")->isVisible() ? QStringLiteral(" +pb1") : QString());
    };
    f.button("PushButton6")->click();

    // The status line shows the reader's texts as they come. More than 20 names: the message and
    // the channel choice (cancelled here: the first 20) come as the header line is read.
    QCOMPARE(seen, (QStringList{"Getting the file +pb1", "Checking for headers... +pb1", "Checking for headers... +pb1"}));
    QCOMPARE(probe.messages, QByteArrayList{"More than 20 rows detected. Skipping anything bejond 20. Sorry."});
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (20rows)"));
}

void TestMainWindow::stepsDoNotRestartWhileRunning_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("task");  // after the one run
    QTest::newRow("locate") << "PushButton6" << "Ready to compress (3rows)";
    QTest::newRow("save") << "PushButton2" << "All right! File saved.";
    QTest::newRow("send") << "PushButton5" << "Ready to Plot/Send/Save";
}

void TestMainWindow::stepsDoNotRestartWhileRunning()
{
    QFETCH(QString, step);
    QFETCH(QString, task);

    MainFixture f;
    const QString flight = f.write(QStringLiteral("flight.txt"), flightFile(30));
    QString answer = flight;
    // Save and send need a downsampled flight. It is prepared while the dialogs of the fixture
    // still answer, before the probe below replaces them. The locate step starts from the fresh
    // window.
    if (step != QLatin1String("PushButton6")) {
        f.readAndReduce(30);
        f.session.globals.prefs.transmissionMode = "HQ";  // no settings: one message, then it stops
        answer = f.dir.filePath(QStringLiteral("out.tab"));
    }

    ProbeDialogs again;
    QPushButton *button = f.button(step.toLatin1().constData());
    again.answer = answer;
    again.onCall = [&] {
        // Clicks again during the first dialog only. Without this condition, a window that did
        // start the step again would open dialogs inside dialogs without end.
        if (again.calls == 1)
            button->click();
    };
    button->click();

    // One dialog in all: the second click came while the first was open and started nothing.
    QCOMPARE(again.calls, 1);
    QCOMPARE(f.task(), task);
    // The mark that blocks a second start has to be cleared at the end, or the window would stay
    // blocked for later steps.
    QVERIFY(!f.window->busy());
}

void TestMainWindow::closeDuringStepWaitsForIt()
{
    MainFixture f;
    ProbeDialogs probe;
    probe.answer = f.write(QStringLiteral("flight.txt"), flightFile(10));
    // Becomes null when the window is deleted, while the plain pointer in the fixture would
    // dangle. The later checks therefore ask this one.
    QPointer<main> window = f.window;
    bool openWhileRunning = false;
    probe.onCall = [&] {
        window->close();  // the user closes the window while the open dialog is up
        // Deferred deletions normally wait for the event loop. Delivering them here would delete
        // the window under the running step if close() had already scheduled it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        openWhileRunning = window && window->isVisible();
    };
    f.button("PushButton6")->click();

    QVERIFY(openWhileRunning);
    // The window is hidden at this point but not yet deleted, so the fixture pointer used by
    // task() is still valid.
    QVERIFY(window);
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));  // the step ran to its end
    QVERIFY(!window->isVisible());  // and then the window closed
    // The deletion was left to a posted event, so it takes this call before the pointer turns
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!window);
}

void TestMainWindow::tableToggle()
{
    MainFixture f;
    f.readAndReduce(20);
    auto *dt1 = f.control<velmora::DisclosureTriangle>("dt1");

    QTest::mouseClick(dt1, Qt::LeftButton);
    QVERIFY(f.session.globals.tableShown);
    QPointer<QWidget> first = f.session.tableWindow;
    QVERIFY(first && qobject_cast<velmora::data *>(first.data()));
    QVERIFY(first->isVisible());
    if (auto *close = first->findChild<QPushButton *>(QStringLiteral("pb1")))
        QVERIFY(close->isVisible());
    QVERIFY(dt1->value());

    QTest::mouseClick(dt1, Qt::LeftButton);
    QVERIFY(!f.session.globals.tableShown);
    QVERIFY(!first || !first->isVisible());
    QVERIFY(!dt1->value());

    // The user closes the table window with its own button: the triangle closes with it, and
    // the next click opens a new table at once.
    QTest::mouseClick(dt1, Qt::LeftButton);
    QPointer<QWidget> second = f.session.tableWindow;
    QVERIFY(second && second != first);
    QTest::mouseClick(second->findChild<QPushButton *>(QStringLiteral("pb1")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!second);
    QVERIFY(!f.session.globals.tableShown);
    QVERIFY(!dt1->value());

    QTest::mouseClick(dt1, Qt::LeftButton);
    QVERIFY(f.session.globals.tableShown);
    QVERIFY(dt1->value());
    QVERIFY(f.session.tableWindow && f.session.tableWindow != second);
    QCOMPARE(AppFixture::windows<velmora::data>().size(), 1);
}

void TestMainWindow::prefsToggle()
{
    MainFixture f;
    f.readAndReduce(20);
    auto *dt2 = f.control<velmora::DisclosureTriangle>("dt2");

    QTest::mouseClick(dt2, Qt::LeftButton);
    QVERIFY(f.window->prefsShown);
    QPointer<QWidget> first = f.session.prefsWindow;
    QVERIFY(first && qobject_cast<velmora::SMTPPrefs *>(first.data()));
    QVERIFY(first->isVisible());

    QTest::mouseClick(dt2, Qt::LeftButton);
    QVERIFY(!f.window->prefsShown);
    QVERIFY(!first || !first->isVisible());

    // Closed by its close box, and by "Save Prefs": the triangle follows each time, and the
    // next click opens the window again.
    for (const bool bySave : {false, true}) {
        QTest::mouseClick(dt2, Qt::LeftButton);
        QPointer<QWidget> second = f.session.prefsWindow;
        QVERIFY(second && second != first);
        QVERIFY(dt2->value());
        if (bySave)
            QTest::mouseClick(second->findChild<QPushButton *>(QStringLiteral("savebutton")), Qt::LeftButton);
        else
            second->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!second);
        QVERIFY(!f.window->prefsShown);
        QVERIFY(!dt2->value());
    }
    QTest::mouseClick(dt2, Qt::LeftButton);
    QVERIFY(f.window->prefsShown);
    QCOMPARE(AppFixture::windows<velmora::SMTPPrefs>().size(), 1);
}

void TestMainWindow::plotOpensNewWindowEachTime()
{
    MainFixture f;
    f.readAndReduce(20);
    QTest::mouseClick(f.button("PushButton4"), Qt::LeftButton);
    // The session remembers the newest plot window only, so the first has to be noted before the
    // second click replaces it.
    QPointer<QWidget> first = f.session.plotWindow;
    QTest::mouseClick(f.button("PushButton4"), Qt::LeftButton);
    QPointer<QWidget> second = f.session.plotWindow;

    QVERIFY(first && second && first != second);
    // Opening the second plot does not close the first.
    QCOMPARE(AppFixture::windows<velmora::plotter2>().size(), 2);
    for (QWidget *w : {first.data(), second.data()}) {
        if (auto *draw = w->findChild<QPushButton *>(QStringLiteral("PushButton1")))
            QVERIFY(draw->isVisible());
    }
}

void TestMainWindow::quitButton()
{
    MainFixture f;
    QSignalSpy quitSpy(f.window, &main::quitRequested);
    // The button must request the quit once, through the same signal as the menu item.
    QTest::mouseClick(f.button("PushButton1"), Qt::LeftButton);
    QCOMPARE(quitSpy.count(), 1);
}

void TestMainWindow::ratioChosenByLabelAndArea_data()
{
    QTest::addColumn<QString>("control");  // where the click lands
    QTest::addColumn<QPoint>("at");        // in that control
    QTest::addColumn<int>("ratio");

    // The buttons have no caption: beside the circle is still the button.
    QTest::newRow("1:2 beside its circle") << "RadioButton1:0" << QPoint(34, 10) << 2;
    // The number after the colon is the index among the four buttons that share this name; the
    // point counts from the corner of that button.
    QTest::newRow("1:25 right of its circle") << "RadioButton1:2" << QPoint(40, 3) << 25;
    // The labels under the buttons choose the ratio above them.
    QTest::newRow("label 1:2") << "StaticText1" << QPoint(6, 9) << 2;
    QTest::newRow("label 1:25") << "StaticText1" << QPoint(109, 9) << 25;
    QTest::newRow("label 1:100") << "StaticText1" << QPoint(165, 9) << 100;
    // A click in the gap between two labels is not lost; the nearer ratio is taken, which at x =
    // 75 is 1:10.
    QTest::newRow("between 1:10 and 1:25, nearer 1:10") << "StaticText1" << QPoint(75, 9) << 10;
}

void TestMainWindow::ratioChosenByLabelAndArea()
{
    QFETCH(QString, control);
    QFETCH(QPoint, at);
    QFETCH(int, ratio);

    MainFixture f;
    f.locate(f.write(QStringLiteral("flight.txt"), flightFile(25)));
    QWidget *target = control == QLatin1String("StaticText1")
        ? f.control("StaticText1")
        : static_cast<QWidget *>(f.radios().at(control.section(QLatin1Char(':'), 1).toInt()));
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QCOMPARE(f.window->downsampleRatio, ratio);
    const int index = ratio == 2 ? 0 : ratio == 10 ? 1 : ratio == 25 ? 2 : 3;
    QVERIFY(f.radios().at(index)->isChecked());

    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);
    QVERIFY(!f.session.globals.flight.dropped(ratio < 25 ? ratio : 25));
    // After downsampling the labels still choose the ratio for the next reduction.
    QTest::mouseClick(f.control("StaticText1"), Qt::LeftButton, {}, QPoint(ratio == 2 ? 165 : 6, 9));
    QCOMPARE(f.window->downsampleRatio, ratio == 2 ? 100 : 2);
}

void TestMainWindow::longSummaryReadable()
{
    MainFixture f;
    // Over a million points: the figure is written with an exponent and the line is long.
    QByteArray text = "Time|Alt|\n";
    // A row takes 5 bytes, so 6 for each leaves room for the header and the end line, and the text
    // does not have to grow in the loop.
    text.reserve(6 * 500002);
    // 500001 rows times 2 channels plus 1 is 1000003, shown as 1.0000030e+06. The size fits a
    // count without line ends: 4 characters a row make 2000004, and divided by 1024 that is 1953.
    for (int r = 0; r < 500001; ++r)
        text += "1|2|\n";
    f.locate(f.write(QStringLiteral("long.txt"), text + "end\n"));

    auto *summary = f.control<QLabel>("remText");
    const QString whole = QStringLiteral("Processed: 1'953 kBytes [ = 1.0000030e+06 points]");
    QCOMPARE(summary->text(), whole);
    // The tooltip carries the full text as well, independent of how the label lays it out.
    QCOMPARE(summary->toolTip(), whole);
    // The whole text fits the label, on one line or wrapped.
    const QFontMetrics fm(summary->font());
    // With word wrap the width is fixed to that of the label and the height of 1000 leaves room,
    // so the result is the height that the wrapped text really needs.
    const QRect needed = summary->wordWrap()
        ? fm.boundingRect(QRect(0, 0, summary->width(), 1000), Qt::TextWordWrap, whole)
        : QRect(0, 0, fm.horizontalAdvance(whole), fm.height());
    QVERIFY2(needed.width() <= summary->width() && needed.height() <= summary->height(),
             qPrintable(QStringLiteral("needs %1 x %2").arg(needed.width()).arg(needed.height())));
    // Between the separator above and the status line below.
    QVERIFY(!summary->geometry().intersects(f.control("StaticText4")->geometry()));
    QVERIFY(summary->geometry().top() >= f.control("Separator5")->geometry().bottom());

    // A short summary stays on its one line.
    MainFixture g;
    g.locate(g.write(QStringLiteral("flight.txt"), flightFile(12)));
    // The same rectangle as in waitingLayout_data(), so the room made for a long summary must not
    // change the ordinary case.
    QCOMPARE(g.control<QLabel>("remText")->geometry(), QRect(11, 461, 221, 16));
}

void TestMainWindow::busyIndicatorStopsWhenReadFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("messages");

    QTest::newRow("no headers") << QByteArray("no bars at all\n1\n2\n") << 0;
    // The three messages are the reason for the abort, the first header and the line that does not
    // match it.
    QTest::newRow("header mismatch") << QByteArray("Time|Alt|\n1|100|\n   0.00000|5|\nend\n") << 3;
}

void TestMainWindow::busyIndicatorStopsWhenReadFails()
{
    QFETCH(QByteArray, content);
    QFETCH(int, messages);

    MainFixture f;
    auto *bar = f.control<QProgressBar>("pb1");
    f.locate(f.write(QStringLiteral("bad.txt"), content));
    QCOMPARE(f.dialogs.messages.size(), messages);
    // Still shown, as the step's end leaves it, but no longer busy.
    QVERIFY(bar->isVisible());
    // A QProgressBar with minimum and maximum both 0 shows the moving busy state, so a real range
    // means that it stands still.
    QVERIFY(bar->maximum() > bar->minimum());
    // At its minimum the bar is empty and does not suggest that part of the work was done.
    QCOMPARE(bar->value(), bar->minimum());

    // The next read is busy again while it runs.
    ProbeDialogs probe;
    probe.answer = f.write(QStringLiteral("flight.txt"), flightFile(3));
    // Starts as false and is set by the callback alone, so the check also fails if the open dialog
    // does not come up.
    bool busyWhileReading = false;
    // Looks at the bar while the open dialog waits, when the step has begun but no line has been
    // read. The range must be back at 0 to 0 by then.
    probe.onCall = [&] { busyWhileReading = bar->isVisible() && bar->minimum() == 0 && bar->maximum() == 0; };
    f.button("PushButton6")->click();
    QVERIFY(busyWhileReading);
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));
}

// Defines a function called main, which from here on hides the class of the same name brought in
// by the using line. Code that names the class has to stay above.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

void TestMainWindow::nextFlight_data()
{
    QTest::addColumn<bool>("byDrop");  // else File > Open
    QTest::newRow("File > Open") << false;
    QTest::newRow("dropped on the window") << true;
}

void TestMainWindow::nextFlight()
{
    QFETCH(bool, byDrop);
    MainFixture f;
    f.readAndReduce(20);
    QTest::mouseClick(f.control("dt1"), Qt::LeftButton);
    QTest::mouseClick(f.button("PushButton4"), Qt::LeftButton);
    QCOMPARE(AppFixture::windows<velmora::data>().size(), 1);
    QCOMPARE(AppFixture::windows<velmora::plotter2>().size(), 1);
    const QString second = f.write(QStringLiteral("second.txt"), "A|B|C|D|\n1|-5|6|7|\n2|-6|7|8|\nend\n");

    if (byDrop) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(second)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.window, &drop);
        QTRY_COMPARE(f.task(), QStringLiteral("Ready to compress (4rows)"));
    } else {
        f.dialogs.openAnswers = {second};
        f.window->findChild<QAction *>(QStringLiteral("FileOpen"))->trigger();
        QCOMPARE(f.task(), QStringLiteral("Ready to compress (4rows)"));
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The old flight's windows are gone; the new one starts at the ratio step.
    QVERIFY(AppFixture::windows<velmora::data>().isEmpty());
    QVERIFY(AppFixture::windows<velmora::plotter2>().isEmpty());
    QVERIFY(!f.session.globals.tableShown);
    QVERIFY(!f.control<velmora::DisclosureTriangle>("dt1")->value());
    const velmora::FlightData &flight = f.session.globals.flight;
    QCOMPARE(flight.channelCount(), 4);
    QCOMPARE(flight.rowCount(), 2);
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Velmora Plotter \u2014 second.txt"));
    for (const char *later : {"PushButton2", "PushButton4", "PushButton5"})
        QVERIFY2(!f.button(later)->isEnabled(), later);
    QVERIFY(f.button("PushButton3")->isEnabled());
    QVERIFY(!f.control("dt1")->isVisible());

    // The plot ranges are this flight's alone: B's -6 is there, the first flight's 120 is not.
    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);
    QTest::mouseClick(f.button("PushButton4"), Qt::LeftButton);
    QCOMPARE(f.session.globals.channelMin.at(2), -6.0);
    QCOMPARE(f.session.globals.channelMax.at(2), 0.0);
    QCOMPARE(f.session.globals.channelMax.at(1), 2.0);
    QCOMPARE(f.dialogs.messages, QByteArrayList{});
}

void TestMainWindow::openCancelledKeepsFlight()
{
    MainFixture f;
    f.readAndReduce(20);
    QSignalSpy quit(f.window, &main::quitRequested);
    f.window->findChild<QAction *>(QStringLiteral("FileOpen"))->trigger();  // no answer: cancelled
    QCOMPARE(quit.count(), 0);
    QCOMPARE(f.session.globals.flight.rowCount(), 20);
    QCOMPARE(f.task(), QStringLiteral("Ready to Plot/Send/Save"));
    QVERIFY(f.button("PushButton4")->isEnabled());

    // A next file without headers: the old flight is gone all the same, nothing later is enabled.
    f.dialogs.openAnswers = {f.write(QStringLiteral("words.txt"), "no bars here\n")};
    f.window->findChild<QAction *>(QStringLiteral("FileOpen"))->trigger();
    QCOMPARE(f.task(), QStringLiteral("No headers found!"));
    for (const char *later : {"PushButton3", "PushButton2", "PushButton4", "PushButton5"})
        QVERIFY2(!f.button(later)->isEnabled(), later);
    QVERIFY(f.button("PushButton6")->isEnabled());
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Velmora Plotter"));
}

void TestMainWindow::newRatioFollowedByWindows()
{
    MainFixture f;
    f.readAndReduce(12);  // 1:10 keeps rows 10 and 12
    QTest::mouseClick(f.control("dt1"), Qt::LeftButton);
    auto *table = qobject_cast<velmora::data *>(f.session.tableWindow.data());
    QVERIFY(table);
    QCOMPARE(table->model()->cellText(1, 0).left(1), QByteArray("X"));
    QCOMPARE(table->windowTitle(), QStringLiteral("Flight Data \u2014 flight.txt"));

    f.radios().at(0)->click();  // 1:2
    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);
    QCOMPARE(f.window->downsampleRatio, 2);
    // The same table window shows the new marks: row 2 is kept now, row 3 dropped.
    QCOMPARE(AppFixture::windows<velmora::data>(), QList<velmora::data *>{table});
    QCOMPARE(table->model()->cellText(1, 0).left(1), QByteArray("\x95"));
    QCOMPARE(table->model()->cellText(2, 0).left(1), QByteArray("X"));
    QCOMPARE(f.task(), QStringLiteral("Ready to Plot/Send/Save"));
}

void TestMainWindow::nextFlightRefusedWhileStepRuns()
{
    MainFixture f;
    const QString second = f.write(QStringLiteral("second.txt"), "A|B|\n1|2|\nend\n");
    ProbeDialogs probe;
    probe.answer = f.write(QStringLiteral("flight.txt"), flightFile(10));
    probe.onCall = [&] {
        if (probe.calls == 1)
            f.window->openFlightFile(second);  // a drop while the first read waits for its dialog
    };
    f.button("PushButton6")->click();
    QCOMPARE(probe.messages, QByteArrayList{"Please wait until the current step has finished."});
    QCOMPARE(f.task(), QStringLiteral("Ready to compress (3rows)"));
    QCOMPARE(f.session.globals.flight.channelCount(), 3);
}

void TestMainWindow::flightKeptWhileUploadRuns()
{
    // A server that takes the login and the header line, then keeps the upload waiting.
    ScriptedServer server;
    server.answer = [](QTcpSocket *s, const QByteArray &message) { answerPlainLogin(s, message); };
    MainFixture f;
    f.readAndReduce(20);
    f.session.globals.prefs.transmissionMode = "CB";
    f.session.globals.prefs.contestServer = "127.0.0.1";
    QTest::mouseClick(f.button("PushButton5"), Qt::LeftButton);
    QWidget *sender = f.session.transmitterWindow;
    QVERIFY(sender);
    sender->findChild<QLineEdit *>(QStringLiteral("portVal"))->setText(QString::number(server.port()));
    sender->findChild<QPushButton *>(QStringLiteral("connectButt"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.session.globals.connected, 5000);
    sender->findChild<QPushButton *>(QStringLiteral("sendButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(server.received.contains("CDATA="), 5000);

    // Neither another file nor another ratio may change the rows under the upload.
    const QByteArray why = "The flight is being sent to the contest server. Please wait until the upload has ended.";
    f.dialogs.openAnswers = {f.write(QStringLiteral("second.txt"), "A|B|\n1|2|\nend\n")};
    f.window->findChild<QAction *>(QStringLiteral("FileOpen"))->trigger();
    f.radios().at(0)->click();
    QTest::mouseClick(f.button("PushButton3"), Qt::LeftButton);
    QCOMPARE(f.dialogs.messages, (QByteArrayList{why, why}));
    QCOMPARE(f.session.globals.flight.channelCount(), 3);
    QVERIFY(f.session.globals.flight.dropped(2));  // still the marks of 1:10
    QCOMPARE(f.dialogs.openAnswers.size(), 1);      // the open dialog was not even shown
}
