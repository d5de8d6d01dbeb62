// The mail server password in a real Secret Service: gnome-keyring in a private D-Bus session
// that this test starts and ends. Without any keyring the password is asked for at sending
// time and kept for the run only.
#include "disclosuretriangle.h"
#include "extrasettings.h"
#include "mailservers.h"
#include "passwordstore.h"
#include "prefswindow.h"
#include "preferencefile.h"
#include "scripteddialogs.h"
#include "smtpwindow.h"

#include <QApplication>
#include <QRadioButton>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include <sys/prctl.h>

using velmora::Session;

namespace {

// The same login goes into the settings file, into the server's --login argument and into the
// account name of the password store, so one constant keeps the three equal.
const QByteArray kUser = "pilot@club.test";
// Searched for byte by byte in the files of the home folder and in the server's transcript, so it
// must be a text that cannot turn up there by chance.
const QByteArray kPassword = "keyring-pass 42";
// Set in the child run that has no keyring at all.
const char *const kChildVariable = "VELMORA_KEYRING_TEST_CHILD";

// The mere presence of the variable counts, not its value. Each case asks this first and skips
// itself in the process it is not meant for.
bool isChild()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

// A hidden window of that name does not count. The cases poll this while a sending runs in the
// event loop.
bool openWindow(const char *name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return true;
    return false;
}

// Collects first and deletes afterwards. Deleting a window also deletes the widgets it owns, and
// one of those may be in the list too; its QPointer is then null, and deleting null does nothing.
void closeAll()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (QStringList{"SMTP", "hqreply", "SMTPPrefs"}.contains(w->objectName()))
            windows << w;
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
}

// An existing file is replaced. QVERIFY returns from this helper alone: the running case is marked
// as failed, but its caller goes on with the next line.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

class TestKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { closeAll(); }
    void prefsWindowStoresInTheKeyring();
    void sendingTakesThePasswordFromTheKeyring();
    void refusedKeyringPasswordIsAskedFor();
    void withoutKeyringTheUserIsAsked_data();
    void withoutKeyringTheUserIsAsked();
    // Runs in the child process only (no D-Bus session at all).
    void childAskedAtSending();

private:
    void prepareSession(Session &s, quint16 port);
    // Both daemons serve several cases, so they are members and live until cleanupTestCase().
    QProcess m_bus;
    QProcess m_keyring;
    // Home folder of the keyring and place of the preferences file at once. The folder is deleted
    // with this object.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TestCertificates> m_certs;
};

// The order matters: the bus must have given its address before the keyring can connect, and the
// keyring must own its name before a case asks for a password. The child needs the certificates
// and the folder, so it returns after those two.
void TestKeyring::initTestCase()
{
    m_certs = std::make_unique<TestCertificates>();
    QVERIFY2(m_certs->ok(), m_certs->problem().constData());
    m_home = std::make_unique<QTemporaryDir>();
    if (isChild())
        return;
    // A private session bus: nothing of the machine's desktop (if any) is touched.
    m_bus.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(m_bus.waitForStarted(5000), "dbus-daemon is missing: run tools/deps.sh test");
    QByteArray address;
    QElapsedTimer clock;
    clock.start();
    // The address may arrive in pieces; its line end shows that it is complete. The loop also ends
    // after 10 seconds or when the daemon has stopped.
    while (!address.contains('\n') && clock.elapsed() < 10000 && m_bus.state() == QProcess::Running) {
        m_bus.waitForReadyRead(200);
        address += m_bus.readAllStandardOutput();
    }
    // The line end must go, or it would become part of the address in the environment.
    address = address.trimmed();
    QVERIFY2(!address.isEmpty(), "dbus-daemon gave no address");
    // Set for this process too, so that the password store and the tools started later, such as
    // secret-tool, reach the private bus. It has to happen before the first use of D-Bus here.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    // These folders are for the keyring alone; this process keeps its own HOME. The data folder
    // set here is the one that the search for the password in prefsWindowStoresInTheKeyring()
    // leaves out.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home->path());
    env.insert("XDG_DATA_HOME", m_home->filePath("data"));
    env.insert("XDG_RUNTIME_DIR", m_home->path());
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLatin1(address));
    env.remove("DISPLAY");
    m_keyring.setProcessEnvironment(env);
    // --unlock reads the login keyring's password from stdin and creates it unlocked.
    m_keyring.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
    QVERIFY2(m_keyring.waitForStarted(5000), "gnome-keyring-daemon is missing: run tools/deps.sh test");
    m_keyring.write("test-keyring-password");
    // Closes the pipe once the password is written, which gives the daemon its end of input.
    m_keyring.closeWriteChannel();

    // Ready once the Secret Service owns its name on the bus.
    bool owned = false;
    // Started anew, so the time spent on waiting for the bus address does not shorten these 15
    // seconds.
    clock.restart();
    while (!owned && clock.elapsed() < 15000) {
        QProcess ask;
        ask.setProcessEnvironment(env);
        ask.start(QStringLiteral("dbus-send"), {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                                "string:org.freedesktop.secrets"});
        ask.waitForFinished(3000);
        // A dbus-send that failed or gave no answer in time has no such text in its output and
        // simply counts as "not yet", so the loop asks again.
        owned = ask.readAllStandardOutput().contains("boolean true");
        if (!owned)
            QTest::qWait(200);
    }
    QVERIFY2(owned, "gnome-keyring did not take org.freedesktop.secrets");
}

// The keyring goes first, while the bus it is connected to still runs. In the child neither
// process was started, so nothing happens. A process that ignores terminate() is killed after 3
// seconds.
void TestKeyring::cleanupTestCase()
{
    for (QProcess *p : {&m_keyring, &m_bus}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(2000);
            }
        }
    }
}

// Addresses, subject and server go straight into the session; security, port, user and CA file go
// through the extra settings file. The path of that file is derived from prefsPath, so prefsPath
// must be set first. With port 587 the file holds the line "smtp.port=587".
void TestKeyring::prepareSession(Session &s, quint16 port)
{
    s.prefsPath = m_home->filePath("Brisvane Prefs");
    s.globals.prefs.fromAddress = "pilot@club.test";
    s.globals.prefs.toAddress = "hq@contest.test";
    s.globals.prefs.mailSubject = "Day 3";
    s.globals.prefs.smtpServer = "127.0.0.1";
    writeFile(velmora::extraSettingsPath(s.prefsPath),
              "smtp.security=starttls\nsmtp.port=" + QByteArray::number(port) + "\nsmtp.user=" + kUser
                  + "\nsmtp.ca-file=" + m_certs->path("ca.pem").toUtf8() + "\n");
}

// Types the password into the window and saves, then looks from three sides: the program's files
// must not hold it, the password store must find it, and a separate tool must list its entry. No
// server runs here; port 587 is just a value to be shown.
void TestKeyring::prefsWindowStoresInTheKeyring()
{
    if (isChild())
        QSKIP("the parent's case");
    ScriptedDialogs dialogs;
    Session s;
    prepareSession(s, 587);
    auto *w = new velmora::SMTPPrefs(s);
    w->show();
    auto *dt = w->findChild<velmora::DisclosureTriangle *>("dtMail");
    // With a point given, the click lands there and not in the middle of the widget.
    QTest::mouseClick(dt, Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(w->findChild<QWidget *>("GroupBox4")->isVisible());
    QVERIFY(w->findChild<QRadioButton *>("smtpStartTls")->isChecked());  // as the file has it
    QCOMPARE(w->findChild<QSpinBox *>("smtpPort")->value(), 587);
    w->findChild<QLineEdit *>("smtpPassword")->setText(QString::fromLatin1(kPassword));
    QTest::mouseClick(w->findChild<QPushButton *>("savebutton"), Qt::LeftButton);
    // Without a keyring the same click brings one message, as childAskedAtSending() shows, so an
    // empty list means that the password was stored.
    QCOMPARE(dialogs.messages, QByteArrayList{});

    // Nowhere in a file of the program, and found again in the keyring alone.
    QDirIterator files(m_home->path(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile f(files.next());
        if (f.open(QIODevice::ReadOnly) && !f.fileName().contains("/data/"))
            QVERIFY2(!f.readAll().contains(kPassword), qPrintable(f.fileName()));
    }
    const QByteArray settings = [&] {
        QFile f(velmora::extraSettingsPath(s.prefsPath));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QVERIFY(settings.contains("smtp.user=" + kUser + "\n"));
    QVERIFY(settings.contains("smtp.security=starttls\n"));
    // Drops the copy kept for the run. Otherwise find() could answer from memory and prove nothing
    // about the keyring.
    velmora::passwords::forgetRun();
    const velmora::passwords::Lookup found =
        velmora::passwords::find(velmora::passwords::account(kUser, "127.0.0.1"));
    QCOMPARE(found.problem, QByteArray());
    // The substitute text makes a missing password readable in the failure message.
    QCOMPARE(found.password.value_or("(none)"), kPassword);
    // The Secret Service itself holds the entry.
    QProcess look;
    look.start(QStringLiteral("secret-tool"), {"search", "--all", "server", "Velmora Plotter SMTP"});
    QVERIFY2(look.waitForFinished(10000), "secret-tool is missing: run tools/deps.sh test");
    // Both channels are joined, so it does not matter on which one the tool prints the attributes.
    const QByteArray listed = look.readAllStandardOutput() + look.readAllStandardError();
    QVERIFY2(listed.contains("attribute.user = " + kUser + "@127.0.0.1"), listed.constData());
}

// The server demands a login, so a delivered report without any prompt shows that the password
// came from the store.
void TestKeyring::sendingTakesThePasswordFromTheKeyring()
{
    if (isChild())
        QSKIP("the parent's case");
    velmora::passwords::forgetRun();
    // Stored here as well, so that the case can run alone. An empty answer means no problem.
    QCOMPARE(velmora::passwords::store(velmora::passwords::account(kUser, "127.0.0.1"), kPassword), QByteArray());
    START_AIOSMTPD(server, m_certs->serverArgs("starttls") + QStringList{"--login", kUser + ':' + kPassword});
    ScriptedDialogs dialogs;
    Session s;
    prepareSession(s, server.port());
    velmora::mailReport(s, nullptr);
    // EHLO, STARTTLS, EHLO, login, MAIL FROM, RCPT TO, DATA, the message, QUIT.
    QPointer<QProgressBar> bar;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("SMTP"))
            bar = w->findChild<QProgressBar *>("ProgressBar1");
    QVERIFY(bar);
    // One step for each item listed above, with a single RCPT TO because toAddress holds one
    // address.
    QCOMPARE(bar->maximum(), 9);
    QTRY_VERIFY_WITH_TIMEOUT(openWindow("hqreply"), 15000);
    QCOMPARE(dialogs.messages, QByteArrayList{});
    QCOMPARE(dialogs.passwordPrompts, QByteArrayList{});
    QVERIFY(server.parsed().contains("\"Subject\": \"Day 3\""));
    QVERIFY(!server.transcript().contains(kPassword));
}

void TestKeyring::refusedKeyringPasswordIsAskedFor()
{
    if (isChild())
        QSKIP("the parent's case");
    // The keyring holds an old password: after the server's 535 the next sending asks, the
    // keyring's entry stays, and saving a new one makes the keyring's count again.
    const QByteArray account = velmora::passwords::account(kUser, "127.0.0.1");
    velmora::passwords::forgetRun();
    QCOMPARE(velmora::passwords::store(account, "an old password"), QByteArray());
    START_AIOSMTPD(server, m_certs->serverArgs("starttls") + QStringList{"--login", kUser + ':' + kPassword});
    ScriptedDialogs dialogs;
    Session s;
    prepareSession(s, server.port());
    velmora::mailReport(s, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, 15000);
    QVERIFY2(dialogs.messages.first().startsWith("The mail server refused the login of " + kUser + ": 535"),
             dialogs.messages.first().constData());
    QCOMPARE(dialogs.passwordPrompts, QByteArrayList{});
    QTRY_VERIFY_WITH_TIMEOUT(!openWindow("SMTP"), 5000);

    dialogs.passwordAnswers = {kPassword};
    velmora::mailReport(s, nullptr);
    QCOMPARE(dialogs.passwordPrompts.size(), 1);
    QVERIFY2(dialogs.passwordPrompts.first().startsWith("The mail server refused the password for " + account + "."),
             dialogs.passwordPrompts.first().constData());
    QTRY_VERIFY_WITH_TIMEOUT(openWindow("hqreply"), 15000);
    QCOMPARE(dialogs.messages.size(), 1);
    QProcess look;
    // QtKeychain keeps binary data in Base64.
    look.start(QStringLiteral("secret-tool"), {"lookup", "server", "Velmora Plotter SMTP", "user", account});
    QVERIFY(look.waitForFinished(10000));
    QCOMPARE(QByteArray::fromBase64(look.readAllStandardOutput().trimmed()), QByteArray("an old password"));

    // A new password saved: the keyring's is taken again, without asking.
    closeAll();
    QCOMPARE(velmora::passwords::store(account, kPassword), QByteArray());
    velmora::passwords::forgetRun();
    velmora::mailReport(s, nullptr);
    QTRY_VERIFY2_WITH_TIMEOUT(openWindow("hqreply"), dialogs.messages.join('|').constData(), 15000);
    QCOMPARE(dialogs.passwordPrompts.size(), 1);
    QCOMPARE(dialogs.messages.size(), 1);
}

void TestKeyring::withoutKeyringTheUserIsAsked_data()
{
    QTest::addColumn<bool>("busAddress");
    QTest::newRow("a bus address that leads nowhere") << true;
    // The keyring library then tries to start a bus with dbus-launch, and its reason quotes that.
    QTest::newRow("no bus address") << false;
}

void TestKeyring::withoutKeyringTheUserIsAsked()
{
    QFETCH(bool, busAddress);
    if (isChild())
        QSKIP("the parent's case");
    // D-Bus keeps its first session for the process: the case without one runs in a child.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, "1");
    if (busAddress) {
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home->filePath("no-bus-here"));
    } else {
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("DISPLAY", ":97");  // no such display: a bus started for it cannot come up
    }
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"childAskedAtSending"});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitCode() == 0 && output.contains("PASS   : TestKeyring::childAskedAtSending()"),
             output.constData());
}

void TestKeyring::childAskedAtSending()
{
    if (!isChild())
        QSKIP("runs in the child without a keyring");
    START_AIOSMTPD(server, m_certs->serverArgs("starttls") + QStringList{"--login", kUser + ':' + kPassword});
    ScriptedDialogs dialogs;
    Session s;
    prepareSession(s, server.port());

    // Saving a password tells why it is not stored.
    {
        auto *w = new velmora::SMTPPrefs(s);
        w->findChild<QLineEdit *>("smtpPassword")->setText(QStringLiteral("typed in the window"));
        QTest::mouseClick(w->findChild<QPushButton *>("savebutton"), Qt::LeftButton);
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().startsWith("No keyring answered (")
                     && dialogs.messages.first().endsWith("so the password is not stored: it is kept for this run only."),
                 dialogs.messages.first().constData());
        dialogs.messages.clear();
        velmora::passwords::forgetRun();
    }

    // A mistyped password: the server's 535 is shown, and the next sending asks again instead of
    // trying the refused one.
    dialogs.passwordAnswers = {"mistyped", kPassword};
    velmora::mailReport(s, nullptr);
    QCOMPARE(dialogs.passwordPrompts.size(), 1);
    QVERIFY2(dialogs.passwordPrompts.first().startsWith("No keyring answered ("),
             dialogs.passwordPrompts.first().constData());
    QVERIFY(dialogs.passwordPrompts.first().endsWith("It is kept for this run only."));
    // The keyring's reason is shown in the code page: no UTF-8 bytes read as it ("\xE2\x80\x9C"
    // would show as three characters), its curly quotes the code page's own.
    const QByteArray prompt = dialogs.passwordPrompts.first();
    QVERIFY2(!prompt.contains("\xE2\x80"), prompt.constData());
    if (prompt.contains("dbus-launch"))
        QVERIFY2(prompt.contains("\x93" "dbus-launch") || prompt.contains("\"dbus-launch"), prompt.constData());
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages.size(), 1, 15000);
    QVERIFY2(dialogs.messages.first().startsWith("The mail server refused the login of " + kUser + ": 535"),
             dialogs.messages.first().constData());
    QTRY_VERIFY_WITH_TIMEOUT(!openWindow("SMTP"), 5000);
    dialogs.messages.clear();
    velmora::mailReport(s, nullptr);
    QCOMPARE(dialogs.passwordPrompts.size(), 2);
    QVERIFY2(dialogs.passwordPrompts.last().startsWith("The mail server refused the password for " + kUser + "@127.0.0.1."),
             dialogs.passwordPrompts.last().constData());
    QTRY_VERIFY_WITH_TIMEOUT(openWindow("hqreply"), 15000);
    QCOMPARE(dialogs.messages, QByteArrayList{});
    // The process is kept out of core dumps while it holds the password.
    QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    closeAll();

    // The next sending of the run asks no more.
    velmora::mailReport(s, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(openWindow("hqreply"), 15000);
    QCOMPARE(dialogs.passwordPrompts.size(), 2);
    QCOMPARE(server.parsed().count("\"Subject\": \"Day 3\""), 2);

    // Cancelled: nothing is sent, and the user is told.
    closeAll();
    velmora::passwords::forgetRun();
    velmora::mailReport(s, nullptr);
    QCOMPARE(dialogs.passwordPrompts.size(), 3);
    QCOMPARE(dialogs.messages, QByteArrayList{"No password was given, so nothing was sent."});
    QVERIFY(!openWindow("SMTP"));
}

// Creates a QApplication, which the windows need. The included moc file is required because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKeyring)
#include "tst_keyring.moc"
