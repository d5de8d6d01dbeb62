// The "SMTP Status" window, the self-closing notice and mailReport, driven with QTest
// against scripted mail servers on 127.0.0.1.
#include "extrasettings.h"
#include "dialogs.h"
#include "hqreply.h"
#include "mailservers.h"
#include "prefswindow.h"
#include "report.h"
#include "scripteddialogs.h"
#include "smtpwindow.h"
#include "textutil.h"
#include "wrapper.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

using velmora::Session;
using velmora::SMTP;

namespace {

// The one byte that windows-1252 uses for an ellipsis. StatusLog stores its texts in that
// encoding, so the expected step names below end in this byte, not in the UTF-8 sequence.
const QByteArray kEll("\x85", 1);

// Only visible windows count here, so a window that is hidden, or still waiting to be deleted
// after closing, is not reported as open.
QList<QWidget *> openWindows(const char *name)
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            found << w;
    return found;
}

// Unlike openWindows() this takes hidden windows too. topLevelWidgets() returns a list by value,
// so deleting a widget does not change the list being walked.
void closeAll(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name))
            delete w;
}

// Status text and progress value each time the bar moves.
struct StatusLog {
    // The label is read at the moment the bar moves, so a text is paired with the right value only
    // if the window sets the label first. valueChanged fires on changes alone: the initial 0 is
    // not logged, nor is a text change that leaves the bar where it is. The lambda keeps a pointer
    // to this log, so the log must stay in place while the window is running.
    explicit StatusLog(SMTP *w)
    {
        auto *bar = w->findChild<QProgressBar *>("ProgressBar1");
        auto *text = w->findChild<QLabel *>("statusText");
        QObject::connect(bar, &QProgressBar::valueChanged, [this, text](int v) {
            texts << velmora::toCp1252(text->text());
            values << v;
        });
    }
    QByteArrayList texts;
    QList<int> values;
};

// Returns a filled-in window that is not connected yet, so a test can still attach a log or
// shorten the deadline before calling connectToServer(). The window deletes itself when it
// finishes, so callers hold it in a QPointer and wait for that to turn null.
SMTP *newStatusWindow(Session &s, const QByteArray &recipients)
{
    auto *w = new SMTP(s);
    w->show();
    w->setRecipientList(recipients);
    w->setSenderAddress("me@x.test");
    w->setSubjectLine("S");
    w->setMessageBody("x");
    return w;
}

}  // namespace

class TestWindows : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void statusWindowOpens();
    void dialogueToNotice();
    void failures_data();
    void failures();
    void cancelMidDialogue();
    void noticeClosesItself();
    void mailReportChecks_data();
    void mailReportChecks();
    void mailReportSendsTheWrappedReport();
    void stalledServerEndsTheWindow();
    void mailReportRefusesBadSettings_data();
    void mailReportRefusesBadSettings();
    void passwordPromptReadable();
};

// QTest runs this after each test function and after each data row, even when a check has failed.
// Without it, a window left behind by one failure would be counted by openWindows() in the next
// test.
void TestWindows::cleanup()
{
    closeAll("SMTP");
    closeAll("hqreply");
    closeAll("SMTPPrefs");
}

// Looks at the window as constructed, with no server given: the timer is already running while the
// protocol state is still empty. Nothing will end this window, so the test deletes it itself.
void TestWindows::statusWindowOpens()
{
    Session s;
    QPointer<SMTP> w = new SMTP(s);
    QCOMPARE(w->windowTitle(), QStringLiteral("SMTP Status"));
    QCOMPARE(w->size(), QSize(301, 93));
    QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(w->findChild<QLabel *>("statusText")->text(), QString::fromUtf8("Connecting\u2026"));
    auto *bar = w->findChild<QProgressBar *>("ProgressBar1");
    QCOMPARE(bar->value(), 0);
    QCOMPARE(bar->maximum(), 7);
    auto *timer = w->findChild<QTimer *>("Timer1");
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 500);
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(w->smtpState(), QByteArray());
    delete w;
}

// Follows a complete delivery to two recipients. The two RCPT TO commands share one progress step,
// so the log holds seven entries and "RCPT TO" appears once.
void TestWindows::dialogueToNotice()
{
    ScriptedDialogs dialogs;
    ScriptedSmtpServer server(acceptingReplies(2));
    Session s;
    QPointer<SMTP> w = newStatusWindow(s, "a@x.test,b@x.test");
    // Must exist before connectToServer(), or the first steps could go unrecorded.
    StatusLog log(w);
    w->connectToServer("127.0.0.1", server.port());

    QTRY_VERIFY_WITH_TIMEOUT(!w, 5000);
    QCOMPARE(log.texts, (QByteArrayList{"HELO" + kEll, "RSET", "MAIL FROM" + kEll, "RCPT TO" + kEll,
                                        "DATA" + kEll, "Sending message" + kEll, "QUIT"}));
    QCOMPARE(log.values, (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    QVERIFY(dialogs.messages.isEmpty());
    // The window may be gone before the server has read the last bytes from its socket, so the
    // closing QUIT is waited for and not compared at once.
    QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("QUIT\r\n"), 2000);
    const QList<QWidget *> notices = openWindows("hqreply");
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.first()->windowTitle(), QStringLiteral("Headquarter reply:"));
    QCOMPARE(notices.first()->findChild<QLabel *>("StaticText1")->text(),
             QStringLiteral("Transmission successfull-\nthanks for participating!"));
}

// Each inner list is what the server sends for one step: entry 0 is the greeting, entry 1 answers
// HELO, entry 2 answers RSET, and so on. An empty outer list tells failures() to aim at a port
// where nobody listens.
void TestWindows::failures_data()
{
    QTest::addColumn<QList<QByteArrayList>>("replies");
    QTest::addColumn<QByteArray>("expectedMessage");
    QTest::addColumn<QByteArray>("expectedReceived");

    // The code shows up twice because the message is "Error: ", the code, and then the whole reply
    // line, which begins with the code again and keeps its CR. A refused greeting is still
    // answered with QUIT.
    QTest::newRow("421 greeting") << QList<QByteArrayList>{{"421 mail.test busy\r\n"}}
                                  << QByteArray("Error: 421421 mail.test busy\r") << QByteArray("QUIT\r\n");
    QTest::newRow("550 recipient")
        << QList<QByteArrayList>{{"220 hi\r\n"}, {"250 a\r\n"}, {"250 b\r\n"}, {"250 c\r\n"}, {"550 unknown\r\n"}}
        << QByteArray("Error: 550550 unknown\r")
        << QByteArray("HELO me\r\nRSET\r\nMAIL FROM: <me@x.test>\r\nRCPT TO: <a@x.test>\r\nQUIT\r\n");
    QTest::newRow("dropped before QUIT") << QList<QByteArrayList>{{"220 hi\r\n"}, {"<drop>"}}
                                         << QByteArray("A TCP error occurred: 102") << QByteArray("HELO me\r\n");
    // The scripted server is never contacted in this row, so its received text stays empty.
    QTest::newRow("refused") << QList<QByteArrayList>{} << QByteArray("A TCP error occurred: 100") << QByteArray();
}

void TestWindows::failures()
{
    QFETCH(QList<QByteArrayList>, replies);
    QFETCH(QByteArray, expectedMessage);
    QFETCH(QByteArray, expectedReceived);
    ScriptedDialogs dialogs;
    ScriptedSmtpServer server(replies);
    quint16 port = server.port();
    // Listening on port 0 lets the system pick a free port. The probe is destroyed at the closing
    // brace, so the later connection to that number is refused.
    if (replies.isEmpty()) {
        QTcpServer probe;  // free a moment ago, closed now
        probe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
    }
    Session s;
    QPointer<SMTP> w = newStatusWindow(s, "a@x.test,b@x.test");
    w->connectToServer("127.0.0.1", port);
    QTRY_VERIFY_WITH_TIMEOUT(!w, 5000);
    QCOMPARE(dialogs.messages, QByteArrayList{expectedMessage});
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), expectedReceived, 2000);
    // The window's timer ticks every 500 ms, so 600 ms covers at least one full tick.
    QTest::qWait(600);  // a tick later there is still no notice
    QVERIFY(openWindows("hqreply").isEmpty());
}

// Cancels while a reply is outstanding. The server has RSET but holds back its answer, so the
// click lands at a known point in the dialogue.
void TestWindows::cancelMidDialogue()
{
    ScriptedDialogs dialogs;
    QList<QByteArrayList> replies = acceptingReplies(1);
    replies[2] = {"<wait>", "250 OK\r\n"};  // the reply to RSET comes late
    ScriptedSmtpServer server(replies);
    Session s;
    QPointer<SMTP> w = newStatusWindow(s, "a@x.test");
    w->connectToServer("127.0.0.1", server.port());
    QTRY_COMPARE_WITH_TIMEOUT(server.received(), QByteArray("HELO me\r\nRSET\r\n"), 5000);
    // The state names the command to be sent next, so it already reads mail_from while the answer
    // to RSET is awaited.
    QCOMPARE(w->smtpState(), QByteArray("mail_from"));
    QTest::mouseClick(w->findChild<QPushButton *>("PushButton1"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w, 2000);
    QTest::qWait(700);
    // Nothing was added after the click, neither MAIL FROM nor QUIT: cancelling just closes the
    // connection.
    QCOMPARE(server.received(), QByteArray("HELO me\r\nRSET\r\n"));
    QVERIFY(server.clientClosed());
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(openWindows("hqreply").isEmpty());
}

void TestWindows::noticeClosesItself()
{
    QPointer<velmora::hqreply> first = new velmora::hqreply;
    first->show();
    auto *timer = first->findChild<QTimer *>("Timer1");
    QVERIFY(timer->isActive());
    QVERIFY(timer->isSingleShot());
    QCOMPARE(timer->interval(), 5000);
    QCOMPARE(first->size(), QSize(205, 65));

    // Opening the second notice 1.5 s later makes the first close at about 5 s and the second at
    // about 6.5 s. The check that the second is still there falls into that gap, and would fail if
    // closing one notice took the other with it.
    QTest::qWait(1500);
    QPointer<velmora::hqreply> second = new velmora::hqreply;
    second->show();
    // Each closes five seconds after its own opening.
    QTRY_VERIFY_WITH_TIMEOUT(!first, 5000);
    QVERIFY(second);
    QTRY_VERIFY_WITH_TIMEOUT(!second, 3000);
}

// The fields are checked in the order recipient, sender, server, and only the first gap is
// reported, as "all missing" shows. An empty message marks the row in which the mail goes out.
void TestWindows::mailReportChecks_data()
{
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("all missing") << QByteArray() << QByteArray() << QByteArray()
                                 << QByteArray("Please enter a recipient in the To: field.");
    QTest::newRow("sender missing") << QByteArray("a@x.test") << QByteArray() << QByteArray("127.0.0.1")
                                    << QByteArray("Please enter your full email address in the From: field.");
    QTest::newRow("server missing") << QByteArray("a@x.test") << QByteArray("me@x.test") << QByteArray()
                                    << QByteArray("Please enter your SMTP server address in the SMTP server: field.");
    QTest::newRow("complete") << QByteArray("a@x.test") << QByteArray("me@x.test") << QByteArray("127.0.0.1")
                              << QByteArray();
}

void TestWindows::mailReportChecks()
{
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, message);
    ScriptedDialogs dialogs;
    ScriptedSmtpServer smtp(acceptingReplies(1));
    Session s;
    s.globals.prefs.toAddress = to;
    s.globals.prefs.fromAddress = from;
    s.globals.prefs.smtpServer = server;
    velmora::mailReport(s, nullptr, smtp.port());

    QVERIFY(s.prefsWindow);
    QCOMPARE(s.globals.prefs.transmissionMode, QByteArray("HQ"));  // its Open ran
    if (message.isEmpty()) {
        QVERIFY(dialogs.messages.isEmpty());
        // The settings window is created even when nothing is missing, but it stays hidden. The
        // status window is already up when mailReport() returns; the dialogue itself then runs in
        // the event loop.
        QVERIFY(!s.prefsWindow->isVisible());
        QCOMPARE(openWindows("SMTP").size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(openWindows("hqreply").size() == 1, 5000);
    } else {
        QCOMPARE(dialogs.messages, QByteArrayList{message});
        QVERIFY(s.prefsWindow->isVisible());
        QVERIFY(s.prefsWindow->findChild<QLineEdit *>("toField")->isEnabled());
        QVERIFY(openWindows("SMTP").isEmpty());
    }
}

// Checks the whole byte stream of one delivery. HELO takes the part of the sender address before
// the @, and maskedStamps() replaces the date and message ID, which differ from run to run.
void TestWindows::mailReportSendsTheWrappedReport()
{
    ScriptedDialogs dialogs;
    ScriptedSmtpServer smtp(acceptingReplies(1));
    Session s;
    s.globals.prefs.toAddress = "hq@contest.test";
    s.globals.prefs.fromAddress = "pilot@club.test";
    s.globals.prefs.mailSubject = "Day 4";
    s.globals.prefs.smtpServer = "127.0.0.1";
    velmora::FlightData &f = s.globals.flight;
    // The empty last name still gets its tab in the header line, which therefore ends in two tabs,
    // while the data rows carry two values and end in one.
    f.channelNames = {"Time", "Altitude", ""};
    // Even rows are dropped, so of the rows 1 to 4 only 1 and 3 reach the mail. Values are indexed
    // from 1, although channelNames is indexed from 0.
    for (int i = 1; i <= 4; ++i) {
        const int row = f.appendRow("raw");
        f.values(row)[1] = i;
        f.values(row)[2] = 1000 + i;
        f.setDropped(row, i % 2 == 0);
    }
    velmora::mailReport(s, nullptr, smtp.port());
    QTRY_VERIFY_WITH_TIMEOUT(smtp.received().endsWith("QUIT\r\n"), 5000);
    QCOMPARE(maskedStamps(smtp.received()), QByteArray("HELO pilot\r\nRSET\r\nMAIL FROM: <pilot@club.test>\r\n"
                                         "RCPT TO: <hq@contest.test>\r\nDATA\r\n"
                                         "From: pilot@club.test\r\nTo: hq@contest.test\r\nSubject: Day 4\r\n"
                                         "Date: <date>\r\nMessage-ID: <id>\r\nMIME-Version: 1.0\r\n"
                                         "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                                         "Time\tAltitude\t\t\r\n1\t1001\t\r\n3\t1003\t\r\n\r\n.\r\nQUIT\r\n"));
    QVERIFY(dialogs.messages.isEmpty());
}

void TestWindows::stalledServerEndsTheWindow()
{
    // The greeting trickles in a byte at a time: the step's deadline still ends it.
    QByteArrayList trickle;
    for (char c : QByteArray("220 slow greeting for the deadline\r\n"))
        trickle << QByteArray(1, c) << "<wait>";
    ScriptedDialogs dialogs;
    ScriptedSmtpServer server({trickle});
    Session s;
    QPointer<SMTP> w = newStatusWindow(s, "a@x.test");
    // Set before connecting, so that the wait for the greeting already runs under the one-second
    // deadline.
    w->setStepTimeout(1000);
    w->connectToServer("127.0.0.1", server.port());
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!w, 5000);
    // The limit lies well above the 1 s deadline and below the 5 s wait, so a deadline that each
    // arriving byte pushed back would show up here.
    QVERIFY(clock.elapsed() < 3000);
    QCOMPARE(dialogs.messages, QByteArrayList{"The mail server made no progress for 1 seconds."});
    QVERIFY(openWindows("hqreply").isEmpty());
}

// The passwords column holds the answers for the password prompt, and its length is also the
// number of prompts expected. A row with an empty list must therefore be refused before any
// password is asked for.
void TestWindows::mailReportRefusesBadSettings_data()
{
    QTest::addColumn<QByteArray>("settings");  // "Velmora Settings"
    QTest::addColumn<QByteArrayList>("passwords");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("a login without TLS")
        << QByteArray("smtp.security=none\nsmtp.user=pilot@club.test\n") << QByteArrayList{}
        << QByteArray("A login needs STARTTLS or TLS: without them the password would cross the network in the "
                      "clear. Nothing was sent.");
    // One answer is supplied, so the password is asked for before the user name is rejected.
    QTest::newRow("a user name outside ASCII")
        << QByteArray("smtp.security=tls\nsmtp.user=p\xFClot\n") << QByteArrayList{"secret"}
        << QByteArray("The user name may hold only plain ASCII characters (no accents, no control characters). "
                      "Nothing was sent.");
    QTest::newRow("an empty password typed")
        << QByteArray("smtp.security=starttls\nsmtp.user=pilot@club.test\n") << QByteArrayList{""}
        << QByteArray("The password is empty: a login needs one. Nothing was sent.");
    QTest::newRow("a password outside ASCII")
        << QByteArray("smtp.security=starttls\nsmtp.user=pilot@club.test\n") << QByteArrayList{"p\xC3\xA4ss"}
        << QByteArray("The password may hold only plain ASCII characters (no accents, no control characters). "
                      "Nothing was sent.");
    // "<unreadable>" is a marker for the test body, not a message: for this row only the number of
    // messages and their ending are checked.
    QTest::newRow("settings that cannot be read")
        << QByteArray(70 * 1024, 'x') << QByteArrayList{} << QByteArray("<unreadable>");
    QTest::newRow("a CA file that is missing")
        << QByteArray("smtp.security=tls\nsmtp.ca-file=/nonexistent/ca.pem\n") << QByteArrayList{}
        << QByteArray("The CA certificate file /nonexistent/ca.pem does not exist. Nothing was sent.");
}

void TestWindows::mailReportRefusesBadSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArrayList, passwords);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    dialogs.passwordAnswers = passwords;
    ScriptedSmtpServer smtp(acceptingReplies(1));
    Session s;
    s.prefsPath = dir.filePath("Brisvane Prefs");
    s.globals.prefs.toAddress = "hq@contest.test";
    s.globals.prefs.fromAddress = "pilot@club.test";
    s.globals.prefs.smtpServer = "127.0.0.1";
    QFile f(velmora::extraSettingsPath(s.prefsPath));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(settings);
    // Closing flushes the settings to disk before mailReport() reads them.
    f.close();
    // No keyring in this test's process: the password, when one is needed, is asked for.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(dir.filePath("no-bus")));
    velmora::mailReport(s, nullptr, smtp.port());
    if (expected == "<unreadable>") {
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().endsWith(" Nothing was sent."), dialogs.messages.first().constData());
    } else {
        QCOMPARE(dialogs.messages, QByteArrayList{expected});
    }
    QCOMPARE(dialogs.passwordPrompts.size(), passwords.size());
    QVERIFY(openWindows("SMTP").isEmpty());
    // Gives a stray connection time to arrive, so that the empty received text really means
    // nothing was sent.
    QTest::qWait(100);
    QCOMPARE(smtp.received(), QByteArray());
}

void TestWindows::passwordPromptReadable()
{
    // The prompt as the e-mail report asks it when no keyring answers: one long line of text.
    const QByteArray prompt = "No keyring answered (Failed to execute child process \x93" "dbus-launch\x94 (No such "
                              "file or directory)).\rEnter the mail server password for pilot@club.test@smtp.club.test. "
                              "It is kept for this run only.";
    std::unique_ptr<QInputDialog> dialog(velmora::newPasswordPrompt(nullptr, prompt));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QVERIFY2(dialog->width() <= 480, QByteArray::number(dialog->width()).constData());
    // All of it is there, wrapped, with the line break where the text has its CR.
    QCOMPARE(dialog->labelText(), velmora::fromCp1252(prompt).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    auto *field = dialog->findChild<QLineEdit *>();
    QVERIFY(field);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    for (QLabel *label : dialog->findChildren<QLabel *>())
        QVERIFY(label->wordWrap());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Password"));
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
