// The preferences window: its Open, the two ways, the save button's rule and "Save Prefs".
#include "disclosuretriangle.h"
#include "extrasettings.h"
#include "preferencefile.h"
#include "prefswindow.h"
#include "scripteddialogs.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using velmora::Session;
using velmora::SMTPPrefs;

namespace {

// Finds a descendant of w by object name and type. A control of another type under that name
// counts as missing too, and qFatal() then ends the whole run, so callers can use the pointer
// without checking it.
template <typename T>
T *control(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    if (!c)
        qFatal("no control %s", name);
    return c;
}

QLineEdit *edit(QWidget *w, const char *name)
{
    return control<QLineEdit>(w, name);
}

// Sets just the four texts that the e-mail way shows. The mode and the contest server keep their
// initial values, which openShowsTheRecord() relies on.
void fillRecord(Session &s)
{
    s.globals.prefs.fromAddress = "pilot@club.test";
    s.globals.prefs.toAddress = "hq@contest.test";
    s.globals.prefs.mailSubject = "Day 2";
    s.globals.prefs.smtpServer = "smtp.club.test";
}

}  // namespace

// Each test builds a Session, opens an SMTPPrefs window on it and works the controls by object
// name, with simulated clicks and keys or by setting them directly. Results are read back from the
// controls, from s.globals.prefs, which the window changes in place, and from the two files next
// to each other in a temporary folder. Tests that save also hold a ScriptedDialogs, whose message
// list shows what the user would have been told.
class TestPrefsWindow : public QObject {
    Q_OBJECT
private slots:
    void openShowsTheRecord();
    void ways_data();
    void ways();
    void saveButtonRule_data();
    void saveButtonRule();
    void save_data();
    void save();
    void saveFailureIsShown();
    void mailSection();
    void mailSectionSaved_data();
    void mailSectionSaved();
};

void TestPrefsWindow::openShowsTheRecord()
{
    Session s;
    fillRecord(s);
    SMTPPrefs w(s);
    QCOMPARE(w.windowTitle(), QStringLiteral("Transmission Preferences"));
    QCOMPARE(w.size(), QSize(430, 425));
    QCOMPARE(edit(&w, "fromField")->text(), QStringLiteral("pilot@club.test"));
    QCOMPARE(edit(&w, "toField")->text(), QStringLiteral("hq@contest.test"));
    QCOMPARE(edit(&w, "subjectField")->text(), QStringLiteral("Day 2"));
    QCOMPARE(edit(&w, "mailhost")->text(), QStringLiteral("smtp.club.test"));
    // The record has no contest server here, so the text in this field is supplied by the window.
    QVERIFY(!edit(&w, "serverField")->text().isEmpty());
    QVERIFY(control<QRadioButton>(&w, "rb1")->isChecked());
    // Opening the window is enough to write the mode into the record; nothing has been clicked
    // yet.
    QCOMPARE(s.globals.prefs.transmissionMode, QByteArray("HQ"));
    QVERIFY(control<QPushButton>(&w, "savebutton")->isEnabled());
    QVERIFY(!control<QPushButton>(&w, "PushButton1")->isEnabled());
}

void TestPrefsWindow::ways_data()
{
    QTest::addColumn<QString>("click");
    QTest::addColumn<bool>("mailEnabled");
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("contest server") << "rb2" << false << QByteArray("CB");
    QTest::newRow("back to e-mail") << "rb1" << true << QByteArray("HQ");
}

void TestPrefsWindow::ways()
{
    QFETCH(QString, click);
    QFETCH(bool, mailEnabled);
    QFETCH(QByteArray, mode);
    Session s;
    SMTPPrefs w(s);
    w.show();
    // Both rows go to the contest server way first. The window opens with rb1 checked, so clicking
    // it straight away would change nothing and the second row would prove little.
    QTest::mouseClick(control<QRadioButton>(&w, "rb2"), Qt::LeftButton);
    if (click == "rb1")
        QTest::mouseClick(control<QRadioButton>(&w, "rb1"), Qt::LeftButton);
    for (const char *name : {"toField", "mailhost", "fromField", "subjectField"})
        QCOMPARE(edit(&w, name)->isEnabled(), mailEnabled);
    // These three are the counterpart of the e-mail fields: exactly one of the two groups is
    // enabled at a time.
    for (const char *name : {"callsign", "serverField", "contestID"})
        QCOMPARE(edit(&w, name)->isEnabled(), !mailEnabled);
    QCOMPARE(s.globals.prefs.transmissionMode, mode);
}

void TestPrefsWindow::saveButtonRule_data()
{
    // Steps: "field=text" sets a field's text as typing would; the rule runs only on
    // changes of callsign and serverField.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("all present") << QStringList{"callsign=X1"} << true;
    // Emptying the recipient does not run the rule. Typing the callsign does, and the rule then
    // finds the recipient empty and disables the button.
    QTest::newRow("recipient empty, callsign typed") << QStringList{"toField=", "callsign=X1"} << false;
    QTest::newRow("sender empty, server typed") << QStringList{"fromField=", "serverField=1.2.3.4"} << false;
    QTest::newRow("server emptied") << QStringList{"serverField="} << false;
    // At the end all fields are filled again, but the last change was to toField, which does not
    // run the rule, so the button keeps its disabled state.
    QTest::newRow("recipient refilled does not re-enable")
        << QStringList{"toField=", "callsign=X", "toField=hq@x"} << false;
    QTest::newRow("until callsign changes again")
        << QStringList{"toField=", "callsign=X", "toField=hq@x", "callsign=XY"} << true;
    QTest::newRow("other fields alone leave it enabled") << QStringList{"toField=", "fromField="} << true;
}

void TestPrefsWindow::saveButtonRule()
{
    QFETCH(QStringList, steps);
    QFETCH(bool, enabled);
    Session s;
    fillRecord(s);
    SMTPPrefs w(s);
    w.show();
    QTest::mouseClick(control<QRadioButton>(&w, "rb2"), Qt::LeftButton);
    control<QRadioButton>(&w, "rb1")->setChecked(true);  // every field editable for the steps
    // Each way disables the fields of the other, and a disabled field ignores typed keys, so all
    // are enabled by hand before the steps run.
    for (QLineEdit *e : w.findChildren<QLineEdit *>())
        e->setEnabled(true);
    for (const QString &step : steps) {
        // Everything before the first = is the field name and everything after it the text.
        // "toField=" therefore gives an empty text, and the field is just cleared.
        const QString name = step.section('=', 0, 0);
        QLineEdit *e = edit(&w, name.toLatin1().constData());
        // Clearing and typing change the text as a user would, one character at a time. For
        // callsign and serverField the rule therefore runs several times in a step, and the state
        // after the last change is the one that counts.
        e->selectAll();
        e->del();
        QTest::keyClicks(e, step.section('=', 1));
    }
    QCOMPARE(control<QPushButton>(&w, "savebutton")->isEnabled(), enabled);
}

// A row names the field to empty just before saving, or none. An empty sender, recipient or host
// leaves the record's old value in place, while an empty subject is stored as it is.
void TestPrefsWindow::save_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArrayList>("expected");  // from, to, subject, server afterwards

    QTest::newRow("all edited") << "" << ""
                                << QByteArrayList{"pilot@club.test", "hq@contest.test", "Day 2", "smtp.club.test"};
    QTest::newRow("empty sender keeps the old one")
        << "fromField" << "" << QByteArrayList{"old@x.test", "hq@contest.test", "Day 2", "smtp.club.test"};
    QTest::newRow("empty recipient keeps the old one")
        << "toField" << "" << QByteArrayList{"pilot@club.test", "old-hq@x.test", "Day 2", "smtp.club.test"};
    QTest::newRow("empty host keeps the old one")
        << "mailhost" << "" << QByteArrayList{"pilot@club.test", "hq@contest.test", "Day 2", "old.smtp.test"};
    QTest::newRow("empty subject empties it")
        << "subjectField" << "" << QByteArrayList{"pilot@club.test", "hq@contest.test", "", "smtp.club.test"};
}

// The record starts with "old" values and the fields are then given new ones. Every text in the
// expected list therefore tells whether it was taken from the window or kept.
void TestPrefsWindow::save()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QByteArrayList, expected);
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Session s;
    s.prefsPath = dir.filePath("Brisvane Prefs");
    s.globals.prefs.fromAddress = "old@x.test";
    s.globals.prefs.toAddress = "old-hq@x.test";
    s.globals.prefs.mailSubject = "old subject";
    s.globals.prefs.smtpServer = "old.smtp.test";
    // The window deletes itself after closing, so it has to be on the heap. The QPointer turns
    // null when that happens and makes it visible to the test.
    QPointer<SMTPPrefs> w = new SMTPPrefs(s);
    w->show();
    edit(w, "fromField")->setText("pilot@club.test");
    edit(w, "toField")->setText("hq@contest.test");
    edit(w, "subjectField")->setText("Day 2");
    edit(w, "mailhost")->setText("smtp.club.test");
    edit(w, "serverField")->setText("10.1.2.3");
    // Emptied after the server field, whose change would disable the button for an empty
    // sender or recipient.
    if (!field.isEmpty())
        edit(w, field.toLatin1().constData())->setText(text);
    QTest::mouseClick(control<QPushButton>(w, "savebutton"), Qt::LeftButton);

    const velmora::Preferences &p = s.globals.prefs;
    QCOMPARE((QByteArrayList{p.fromAddress, p.toAddress, p.mailSubject, p.smtpServer}), expected);
    QCOMPARE(p.contestServer, QByteArray("10.1.2.3"));
    QFile file(s.prefsPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file must match the record as it stands after the save, which covers the kept values as
    // well as the edited ones.
    QCOMPARE(file.readAll(), velmora::savedPreferencesFile(p));
    QVERIFY(dialogs.messages.isEmpty());
    // The deletion may wait for the event loop, which this macro keeps running for up to two
    // seconds while it checks.
    QTRY_VERIFY_WITH_TIMEOUT(!w, 2000);  // closed and gone
}

// The folder "missing" is never created, so the file cannot be written. The save must then show
// one message, keep the edits in the record and still close the window.
void TestPrefsWindow::saveFailureIsShown()
{
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Session s;
    s.prefsPath = dir.filePath("missing/Brisvane Prefs");
    QPointer<SMTPPrefs> w = new SMTPPrefs(s);
    w->show();
    edit(w, "fromField")->setText("pilot@club.test");
    QTest::mouseClick(control<QPushButton>(w, "savebutton"), Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().startsWith("The preferences could not be saved to "));
    QCOMPARE(s.globals.prefs.fromAddress, QByteArray("pilot@club.test"));  // kept for this run
    QTRY_VERIFY_WITH_TIMEOUT(!w, 2000);
}

void TestPrefsWindow::mailSection()
{
    Session s;
    SMTPPrefs w(s);
    w.show();
    auto *dt = control<velmora::DisclosureTriangle>(&w, "dtMail");
    auto *group = control<QWidget>(&w, "GroupBox4");
    QVERIFY(!group->isVisible());
    // Every control of before stays where it was.
    QCOMPARE(control<QPushButton>(&w, "savebutton")->geometry(), QRect(334, 388, 68, 20));
    QTest::mouseClick(dt, Qt::LeftButton, {}, QPoint(6, 6));
    QVERIFY(group->isVisible());
    // Beside the other settings, not below them: the window stays 425 high and fits 1366 x 768.
    QCOMPARE(w.size(), QSize(800, 425));
    QVERIFY(QRect(QPoint(0, 0), w.size()).contains(group->geometry()));
    QVERIFY(!group->geometry().intersects(control<QWidget>(&w, "GroupBox1")->geometry()));
    QCOMPARE(control<QPushButton>(&w, "savebutton")->geometry(), QRect(334, 388, 68, 20));
    QCOMPARE(edit(&w, "smtpUser")->font(), edit(&w, "fromField")->font());

    // A port at the default follows the security; a port typed in stays.
    auto *port = control<QSpinBox>(&w, "smtpPort");
    QCOMPARE(port->value(), 25);
    QTest::mouseClick(control<QRadioButton>(&w, "smtpStartTls"), Qt::LeftButton);
    QCOMPARE(port->value(), 587);
    QTest::mouseClick(control<QRadioButton>(&w, "smtpTls"), Qt::LeftButton);
    QCOMPARE(port->value(), 465);
    port->setValue(2465);
    QTest::mouseClick(control<QRadioButton>(&w, "smtpNone"), Qt::LeftButton);
    QCOMPARE(port->value(), 2465);
    QCOMPARE(port->minimum(), 1);
    QCOMPARE(port->maximum(), 65535);
    QCOMPARE(edit(&w, "smtpPassword")->echoMode(), QLineEdit::Password);

    // The contest server way greys them out with the other e-mail fields.
    QTest::mouseClick(control<QRadioButton>(&w, "rb2"), Qt::LeftButton);
    for (const char *name : {"smtpUser", "smtpPassword", "smtpCaFile"})
        QVERIFY(!edit(&w, name)->isEnabled());
    QVERIFY(!control<QRadioButton>(&w, "smtpTls")->isEnabled());
    QVERIFY(!port->isEnabled());
    QTest::mouseClick(dt, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(w.size(), QSize(430, 425));
    QVERIFY(!group->isVisible());
}

void TestPrefsWindow::mailSectionSaved_data()
{
    QTest::addColumn<QByteArray>("before");  // "Velmora Settings" before the window opens
    QTest::addColumn<QString>("security");   // the radio button clicked
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("attach");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("STARTTLS at its default port, another feature's key kept")
        << QByteArray("igc.glider-type=ASW 20\n") << "smtpStartTls" << 587 << true
        << QByteArray("contest.server=192.0.2.83\nigc.glider-type=ASW 20\nsmtp.attach=1\nsmtp.ca-file=\n"
                      "smtp.security=starttls\nsmtp.user=pilot@club.test\ntransmit.mode=HQ\n");
    QTest::newRow("TLS on another port")
        << QByteArray("smtp.security=none\n") << "smtpTls" << 2465 << false
        << QByteArray("contest.server=192.0.2.83\nsmtp.attach=0\nsmtp.ca-file=\nsmtp.port=2465\nsmtp.security=tls\n"
                      "smtp.user=pilot@club.test\ntransmit.mode=HQ\n");
}

void TestPrefsWindow::mailSectionSaved()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, security);
    QFETCH(int, port);
    QFETCH(bool, attach);
    QFETCH(QByteArray, expected);
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    Session s;
    fillRecord(s);
    s.prefsPath = dir.filePath("Brisvane Prefs");
    const QString extra = velmora::extraSettingsPath(s.prefsPath);
    {
        // The inner block closes f, and so flushes the bytes, before the window is built.
        QFile f(extra);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(before);
    }
    QPointer<SMTPPrefs> w = new SMTPPrefs(s);
    w->show();
    // Security comes before the port because this click moves a port that is at its default. In
    // the STARTTLS row it already turns 25 into 587; in the TLS row 465 is then replaced by 2465.
    QTest::mouseClick(control<QRadioButton>(w, qPrintable(security)), Qt::LeftButton);
    control<QSpinBox>(w, "smtpPort")->setValue(port);
    edit(w, "smtpUser")->setText("pilot@club.test");
    control<QCheckBox>(w, "smtpAttach")->setChecked(attach);
    QTest::mouseClick(control<QPushButton>(w, "savebutton"), Qt::LeftButton);
    QCOMPARE(dialogs.messages, QByteArrayList{});
    QFile f(extra);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), expected);
    // "Brisvane Prefs" keeps its bytes of before.
    QFile prefs(s.prefsPath);
    QVERIFY(prefs.open(QIODevice::ReadOnly));
    // The mail options belong in the companion file alone, so the preference file is exactly what
    // the record gives.
    QCOMPARE(prefs.readAll(), velmora::savedPreferencesFile(s.globals.prefs));
}

// Widgets need a QApplication, which this main function creates before the tests run.
QTEST_MAIN(TestPrefsWindow)
#include "tst_prefswindow.moc"
