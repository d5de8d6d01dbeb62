// The transmission and log windows, driven as a user would, against the contest data server
// on loopback.
#include "flightfixture.h"
#include "hqserver.h"
#include "scripteddialogs.h"
#include "scriptedserver.h"
#include "session.h"
#include "tlogwindow.h"
#include "transmitter.h"
#include "uploadclient.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace velmora;

class TestTransmitter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void windowOpens();
    void sendBeforeConnected();
    void secondSendToHeadquartersWhileConnected();
    void reconnectRestartsLogWithPortAsTyped();
    void reconnectWhileConnected();
    void completeUploadThroughTheWindow();
    void logCaretFollowsNewestLine();
    void noRowsBarEndsFull();
    void errorCodesOfThisAttemptOnly();
    void silentServerStepDeadline();
    void reconnectToDeadPortSaysSo();
    void barFollowsTheFlight();

private:
    // Looked up anew on each call, since the session owns the reference and the window may not
    // exist yet; it is null until the first upload is requested.
    transmitter *window() { return qobject_cast<transmitter *>(m_session->transmitterWindow.data()); }
    tLogWindow *log() { return qobject_cast<tLogWindow *>(m_session->logWindow.data()); }
    // Finds a control by type and object name and gives null when either differs, so renaming a
    // control in the window breaks the tests that use it.
    template <typename T> T *control(const char *name) { return window()->findChild<T *>(QString::fromLatin1(name)); }
    void openConnected();

    ScriptedDialogs m_dialogs;
    QTemporaryDir *m_folder = nullptr;
    hq::HqServer *m_server = nullptr;
    Session *m_session = nullptr;
    QWidget *m_main = nullptr;
};

// Runs before every test function. Neither window exists yet; `sendToContestServer` creates them.
void TestTransmitter::init()
{
    m_folder = new QTemporaryDir;
    hq::ServerOptions options;
    options.folder = m_folder->path();
    m_server = new hq::HqServer(options);
    // Port 0 lets the system pick a free one, so parallel runs do not collide. The tests type the
    // number into the port field.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_session = new Session;
    m_main = new QWidget;
    m_session->mainWindow = m_main;
    m_session->globals.prefs.contestServer = "127.0.0.1";
    // Six rows with 2 and 3 dropped leave 1, 4, 5 and 6, hence the 4 steps expected of the bar.
    m_session->globals.flight = fixture::flight(fixture::simulatorNames(), 6, {2, 3});
}

// Runs after every test function, also after a failed one. The windows go first, as they work with
// the session and may hold a connection to the server; the folder goes last, because its
// destructor removes the files the server stored.
void TestTransmitter::cleanup()
{
    delete m_main;  // owns the transmission and log windows
    delete m_session;
    delete m_server;
    delete m_folder;
}

// Opening the window already starts an attempt on port 83. The second attempt, with the test
// server's port, replaces it, and the connection then comes about in the event loop.
void TestTransmitter::openConnected()
{
    sendToContestServer(*m_session);
    control<QLineEdit>("portVal")->setText(QString::number(m_server->port()));
    control<QPushButton>("connectButt")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->globals.connected, 5000);
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("Connected"));
}

void TestTransmitter::windowOpens()
{
    m_session->globals.connected = true;  // left over from an earlier upload
    sendToContestServer(*m_session);
    QVERIFY(window());
    QVERIFY(log());
    QCOMPARE(window()->windowTitle(), QStringLiteral("Contest Server Upload"));
    QCOMPARE(window()->size(), QSize(352, 292));
    QCOMPARE(log()->windowTitle(), QStringLiteral("Transmission Log"));
    QCOMPARE(control<QLineEdit>("serverName")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(control<QLineEdit>("portVal")->text(), QStringLiteral("83"));
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("Connecting..."));
    QCOMPARE(control<QProgressBar>("ProgressBar1")->maximum(), 4);  // rows 1, 4, 5, 6
    QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 0);
    QCOMPARE(m_session->globals.serverPort, 83);
    QCOMPARE(log()->logText(), QByteArray("connecting to port: 83\rconnecting to IP: 127.0.0.1\rRequesting connection"));
}

void TestTransmitter::sendBeforeConnected()
{
    sendToContestServer(*m_session);
    // No event has been processed since the window opened, so the attempt cannot have finished.
    // That is why the log gives code 0, for no error so far, instead of a failure.
    control<QPushButton>("sendButton")->click();
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("NOT CONNECTED"));
    QVERIFY(log()->logText().endsWith("\rRequesting connection\rConnection failed: 0 (still connecting)"));
}

void TestTransmitter::secondSendToHeadquartersWhileConnected()
{
    openConnected();
    QWidget *first = window();
    const QByteArray logBefore = log()->logText();
    const int portBefore = m_session->globals.serverPort;
    // A telltale: if the second request were not ignored, this port would turn up in the log or in
    // `serverPort`.
    control<QLineEdit>("portVal")->setText(QStringLiteral("1"));
    sendToContestServer(*m_session);
    QCOMPARE(window(), first);
    QCOMPARE(log()->logText(), logBefore);
    QCOMPARE(m_session->globals.serverPort, portBefore);
    QVERIFY(m_session->globals.connected);
}

void TestTransmitter::reconnectRestartsLogWithPortAsTyped()
{
    sendToContestServer(*m_session);
    // Not a valid number, to show that the log quotes the field as typed and not the number read
    // from it.
    control<QLineEdit>("portVal")->setText(QStringLiteral("8x3"));
    control<QPushButton>("connectButt")->click();
    QVERIFY(log()->logText().startsWith("connecting to port: 8x3\rconnecting to IP: 127.0.0.1\r"));
    QCOMPARE(m_session->globals.serverPort, 83);  // only "Send to Headquarters" stores the port
}

void TestTransmitter::reconnectWhileConnected()
{
    openConnected();
    // The old connection is dropped at once, so "Send" cannot write into it.
    control<QPushButton>("connectButt")->click();
    // Checked before any event is processed: the flag must fall with the click itself, not when
    // the socket reports the loss.
    QVERIFY(!m_session->globals.connected);
    QTRY_VERIFY_WITH_TIMEOUT(m_session->globals.connected, 5000);
    // The server has noticed that the old client left, and counts only the new one.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, 5000);
    control<QPushButton>("sendButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("replyText")->text(), QStringLiteral("Data sent successfully"), 10000);
}

void TestTransmitter::completeUploadThroughTheWindow()
{
    openConnected();
    QTest::keyClicks(control<QLineEdit>("PID"), QStringLiteral("D-KXYZ"));
    QTest::keyClicks(control<QLineEdit>("SIG"), QStringLiteral("s1g"));
    control<QPushButton>("sendButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("replyText")->text(), QStringLiteral("Data sent successfully"), 10000);
    QCOMPARE(control<QProgressBar>("ProgressBar1")->value(), 4);
    QVERIFY(!m_session->globals.connected);
    QVERIFY(log()->logText().endsWith("\rSent Data successfully. Best whishes from the server!"
                                      "\rGood bye, thank you, see you at the next contest!"));
    const QStringList stored = QDir(m_folder->path()).entryList({QStringLiteral("D-KXYZ_*.tab")}, QDir::Files);
    QCOMPARE(stored.size(), 1);
    // With the rows' times beside the table: "_totl,_time" of rows 1, 4, 5, 6 from row 1 on.
    QFile times(QDir(m_folder->path()).filePath(stored.first().chopped(4) + ".times"));
    QVERIFY(times.open(QIODevice::ReadOnly));
    QCOMPARE(times.readAll(), QByteArray("0\n30\n40\n50\n"));

    // The upload has ended: "Send" no longer talks to the server.
    control<QPushButton>("sendButton")->click();
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("NOT CONNECTED"));
    // And "Send to Headquarters" connects again in the same window, with a fresh log.
    QWidget *first = window();
    sendToContestServer(*m_session);
    QCOMPARE(window(), first);
    QVERIFY(log()->logText().startsWith("connecting to port: "));
    QVERIFY(!log()->logText().contains("Good bye"));
}

void TestTransmitter::logCaretFollowsNewestLine()
{
    sendToContestServer(*m_session);
    log()->show();
    // Until the window is really on screen the field has no final layout, and the scroll bar's
    // range would mean nothing.
    QVERIFY(QTest::qWaitForWindowExposed(log()));
    QPlainTextEdit *edit = log()->tLog();
    QScrollBar *bar = edit->verticalScrollBar();
    // Lines reach the field in blocks, within a screen refresh or two.
    const auto atEnd = [&] {
        // The document counts a closing paragraph mark as a character, so the last place for the
        // caret is one less than the count.
        return edit->textCursor().position() == edit->document()->characterCount() - 1
            && bar->value() == bar->maximum();
    };
    // Waiting after each line checks that the view follows every time and not just at the end.
    for (int i = 0; i < 40; ++i) {
        log()->appendLog("line " + QByteArray::number(i));
        QTRY_VERIFY_WITH_TIMEOUT(edit->toPlainText().endsWith(QStringLiteral("line %1").arg(i)) && atEnd(), 1000);
    }
    // Without this the scroll checks could pass on a log short enough to need no scrolling, where
    // value and maximum are both 0.
    QVERIFY(bar->maximum() > 0);
    // Even when the user has scrolled away from the end.
    bar->setValue(0);
    log()->appendLog("line 40");
    QTRY_VERIFY_WITH_TIMEOUT(edit->toPlainText().endsWith(QStringLiteral("line 40")) && atEnd(), 1000);

    // Typed text stays, and the next line follows it, also when lines were still on their way.
    log()->appendLog("line 41");
    QTest::keyClicks(edit, QStringLiteral(" typed"));
    log()->appendLog("after");
    QVERIFY(log()->logText().endsWith("\rline 40\rline 41 typed\rafter"));
    QTRY_VERIFY_WITH_TIMEOUT(atEnd(), 1000);
}

void TestTransmitter::noRowsBarEndsFull()
{
    // Must come before the window opens, which sets up the bar for the rows then left to send,
    // here none.
    for (int r = 1; r <= m_session->globals.flight.rowCount(); ++r)
        m_session->globals.flight.setDropped(r, true);
    openConnected();
    auto *bar = control<QProgressBar>("ProgressBar1");
    control<QPushButton>("sendButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("replyText")->text(), QStringLiteral("Data sent successfully"), 10000);
    // The upload has ended: the bar shows it done instead of busy.
    QVERIFY(bar->maximum() > bar->minimum());
    QCOMPARE(bar->value(), bar->maximum());
}

void TestTransmitter::errorCodesOfThisAttemptOnly()
{
    // Listening and closing again yields a port that nothing serves, so the connection is refused
    // at once instead of timing out.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    sendToContestServer(*m_session);
    control<QLineEdit>("portVal")->setText(QString::number(closedPort));
    control<QPushButton>("connectButt")->click();
    // The refusal arrives through the event loop; only after it does "Send" have a code to quote.
    QTRY_COMPARE_WITH_TIMEOUT(window()->client().lastErrorCode(), 100, 5000);
    control<QPushButton>("sendButton")->click();
    QVERIFY(log()->logText().endsWith("\rConnection failed: 100 (connection refused)"));

    // A new attempt that succeeds: the refusal before it is no longer quoted.
    control<QLineEdit>("portVal")->setText(QString::number(m_server->port()));
    control<QPushButton>("connectButt")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->globals.connected, 5000);
    control<QPushButton>("sendButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("replyText")->text(), QStringLiteral("Data sent successfully"), 10000);
    // This second click comes after a finished upload. It gets code 0 with its own reason, showing
    // that the 100 of the first attempt was cleared.
    control<QPushButton>("sendButton")->click();
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("NOT CONNECTED"));
    QVERIFY(log()->logText().endsWith("\rConnection failed: 0 (upload ended; connect again)"));
    QVERIFY(!log()->logText().contains("Connection failed: 100"));
}

void TestTransmitter::silentServerStepDeadline()
{
    // Without an `answer` function it accepts the connection and keeps what it receives, but never
    // replies.
    ScriptedServer silent;
    sendToContestServer(*m_session);
    // Shortens the wait to 300 ms, which the log message later gives as 0.3 seconds.
    window()->client().setStepTimeout(300);
    control<QLineEdit>("portVal")->setText(QString::number(silent.port()));
    control<QPushButton>("connectButt")->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_session->globals.connected, 5000);
    control<QPushButton>("sendButton")->click();
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("replyText")->text(), QStringLiteral("No reply in time"), 5000);
    QVERIFY(log()->logText().endsWith(
        "\rSending : Helau\rNo reply from the server within 0.3 seconds; the connection is closed."));
    QVERIFY(!m_session->globals.connected);
    // The client sent its first message and nothing more: without a reply the dialogue does not
    // move on.
    QCOMPARE(silent.received, QByteArray("Helau"));
}

void TestTransmitter::reconnectToDeadPortSaysSo()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();

    openConnected();
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("Connected"));
    control<QLineEdit>("portVal")->setText(QString::number(closedPort));
    control<QPushButton>("connectButt")->click();
    // The earlier connection is gone: the line no longer claims it.
    QCOMPARE(control<QLabel>("replyText")->text(), QStringLiteral("Connecting..."));
    QTRY_COMPARE_WITH_TIMEOUT(control<QLabel>("replyText")->text(), QStringLiteral("NOT CONNECTED"), 5000);
    QVERIFY(!m_session->globals.connected);
}

void TestTransmitter::barFollowsTheFlight()
{
    sendToContestServer(*m_session);
    auto *bar = control<QProgressBar>("ProgressBar1");
    QCOMPARE(bar->maximum(), 4);
    // Another ratio keeps every row: the bar measures what will be sent now.
    FlightData &flight = m_session->globals.flight;
    for (int r = 1; r <= flight.rowCount(); ++r)
        flight.setDropped(r, false);
    emit m_session->events.reduced();
    QCOMPARE(bar->maximum(), flight.rowCount());
    QCOMPARE(bar->value(), 0);
}

// Widgets need an application object and its event loop, which this macro sets up.
QTEST_MAIN(TestTransmitter)
#include "tst_transmitter.moc"
