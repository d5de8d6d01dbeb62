#include "prefswindow.h"

#include "dialogs.h"
#include "disclosuretriangle.h"
#include "extrasettings.h"
#include "mailsettings.h"
#include "passwordstore.h"
#include "preferencefile.h"
#include "secrets.h"
#include "textutil.h"
#include "transmitsettings.h"

#include <QCheckBox>
#include <QButtonGroup>
#include <QFontDatabase>
#include <QSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

namespace velmora {
namespace {

// Shown until the window's Open replaces it, and in the contest server field.
constexpr const char *kDefaultContestServer = "192.0.2.83";

// The window's size with the mail server section closed; open, the section stands beside the
// other settings, so the window grows in width and still fits a 1366 x 768 screen.
constexpr int kClosedWidth = 430;
constexpr int kHeight = 425;
constexpr int kOpenWidth = 800;
const QRect kMailGroup(422, 7, 362, 176);

QFont sansFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPixelSize(10);  // the layout is measured for 9-point text at 72 dpi
    return f;
}

QFont monoFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(10);  // the layout is measured for 9-point text at 72 dpi
    return f;
}

QLabel *label(QWidget *parent, const char *name, const char *text, QRect geometry,
              Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    // Texts pass through fromCp1252 because some literals hold Windows-1252 bytes such as 0xA0.
    auto *l = new QLabel(fromCp1252(text), parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(sansFont());
    l->setAlignment(align);
    l->setGeometry(geometry);
    return l;
}

QLineEdit *field(QWidget *parent, const char *name, const QByteArray &text, QRect geometry, bool mono = true)
{
    auto *e = new QLineEdit(fromCp1252(text), parent);
    e->setObjectName(QLatin1String(name));
    e->setFont(mono ? monoFont() : sansFont());
    e->setGeometry(geometry);
    // Fields start disabled; rb1Action and rb2Action enable the ones that belong to the chosen
    // way.
    e->setEnabled(false);
    return e;
}

QByteArray textOf(const QLineEdit *e)
{
    return toCp1252(e->text());
}

}  // namespace

SMTPPrefs::SMTPPrefs(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("SMTPPrefs"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Transmission Preferences"));
    setFixedSize(kClosedWidth, kHeight);

    auto *group3 = new QWidget(this);  // invisible: it only makes rb1 and rb2 one radio group
    group3->setObjectName(QStringLiteral("GroupBox3"));
    group3->setGeometry(11, -1, 31, 227);
    m_rb1 = new QRadioButton(group3);
    m_rb1->setObjectName(QStringLiteral("rb1"));
    m_rb1->setGeometry(19 - 11, 13 + 1, 20, 20);
    m_rb2 = new QRadioButton(group3);
    m_rb2->setObjectName(QStringLiteral("rb2"));
    m_rb2->setGeometry(19 - 11, 199 + 1, 20, 20);

    auto *group1 = new QGroupBox(fromCp1252("\xA0" "eMail" "\xA0"), this);
    group1->setObjectName(QStringLiteral("GroupBox1"));
    group1->setGeometry(46, 7, 362, 171);
    auto *group2 = new QGroupBox(fromCp1252("\xA0" "Brisvane Server" "\xA0"), this);
    group2->setObjectName(QStringLiteral("GroupBox2"));
    group2->setGeometry(46, 191, 362, 175);

    const Preferences defaults = defaultPreferences();
    label(this, "StaticText1", "Send the Data report to :", {43, 37, 141, 12});
    m_toField = field(this, "toField", defaults.toAddress, {188, 35, 192, 18});
    label(this, "StaticText8", "Mail host :", {93, 64, 91, 12});
    m_mailhost = field(this, "mailhost", defaults.smtpServer, {188, 62, 192, 18});
    label(this, "StaticText12", "Your Name / Callsign :", {60, 104, 121, 12});
    m_fromField = field(this, "fromField", QByteArray(), {188, 102, 192, 18});
    label(this, "StaticText5", "Subject line : ", {63, 132, 121, 12});
    m_subjectField = field(this, "subjectField", "Glider Contest Data", {188, 129, 192, 18});
    label(this, "StaticText2", "Your Morlund Callsign:", {63, 219, 121, 12});
    m_callsign = field(this, "callsign", QByteArray(), {188, 217, 192, 18});
    label(this, "StaticText4", "Brisvane Server IP:", {83, 247, 101, 12});
    m_serverField = field(this, "serverField", kDefaultContestServer, {188, 245, 192, 18});
    label(this, "StaticText7", "Your Contest ID : ", {92, 285, 92, 12});
    m_contestID = field(this, "contestID", QByteArray(), {188, 282, 80, 18}, false);
    label(this, "StaticText3", "Contest Signature : ", {71, 313, 113, 12});
    const QString grey = QStringLiteral("color: rgb(137, 137, 137);");
    label(this, "StaticText11", "N/A - flight will not be accepted", {188, 313, 166, 12},
          Qt::AlignLeft | Qt::AlignVCenter)->setStyleSheet(grey);
    label(this, "StaticText9", "Aircraft controll data : ", {63, 334, 121, 12});
    label(this, "StaticText10", "Collected / Ready to send", {188, 334, 166, 12},
          Qt::AlignLeft | Qt::AlignVCenter)->setStyleSheet(grey);

    auto *readProfile = new QPushButton(QStringLiteral("Read Profile"), this);
    readProfile->setObjectName(QStringLiteral("PushButton1"));
    readProfile->setGeometry(210, 388, 115, 20);
    readProfile->setEnabled(false);
    m_savebutton = new QPushButton(QStringLiteral("Save Prefs"), this);
    m_savebutton->setObjectName(QStringLiteral("savebutton"));
    m_savebutton->setGeometry(334, 388, 68, 20);

    buildMailSection();

    group3->raise();
    connect(m_rb1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rb1Action();
    });
    connect(m_rb2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            rb2Action();
    });
    connect(m_callsign, &QLineEdit::textChanged, this, &SMTPPrefs::updateSaveButton);
    connect(m_serverField, &QLineEdit::textChanged, this, &SMTPPrefs::updateSaveButton);
    connect(m_savebutton, &QPushButton::clicked, this, &SMTPPrefs::savebuttonAction);

    // Open: show the record, then select the e-mail way (which sets the mode).
    const Preferences &p = m_session.globals.prefs;
    m_fromField->setText(fromCp1252(p.fromAddress));
    m_mailhost->setText(fromCp1252(p.smtpServer));
    m_subjectField->setText(fromCp1252(p.mailSubject));
    m_toField->setText(fromCp1252(p.toAddress));
    ExtraSettings extra;
    loadExtraSettings(extraSettingsPath(m_session.prefsPath.isEmpty() ? defaultPreferencesPath() : m_session.prefsPath),
                      extra);  // a file that cannot be read leaves the defaults; sending says why
    const MailSettings mail = mailSettingsFrom(extra);
    const TransmitSettings transmit = transmitSettingsFrom(extra);
    if (!p.contestServer.isEmpty())
        m_serverField->setText(fromCp1252(p.contestServer));
    m_callsign->setText(fromCp1252(transmit.callsign));
    m_contestID->setText(fromCp1252(transmit.contestId));
    m_shownSecurity = int(mail.security);
    m_security->button(int(mail.security))->setChecked(true);
    m_port->setValue(mail.effectivePort());
    m_user->setText(fromCp1252(mail.user));
    m_caFile->setText(mail.caFile);
    m_attach->setChecked(mail.attach);
    // The way "Send to Headquarters" takes now; e-mail when none has been chosen yet (opening
    // the window then chooses it, so the two agree either way).
    const QByteArray mode = m_session.globals.prefs.transmissionMode;
    if (!mode.isEmpty() && !TextEquals(mode, "HQ"))
        m_rb2->setChecked(true);
    else
        m_rb1->setChecked(true);
}

void SMTPPrefs::buildMailSection()
{
    m_dtMail = new DisclosureTriangle(this);
    m_dtMail->setObjectName(QStringLiteral("dtMail"));
    m_dtMail->setGeometry(19, 392, 12, 12);
    auto *title = label(this, "StaticText13", "Mail server security and login", {35, 392, 166, 12},
                        Qt::AlignLeft | Qt::AlignVCenter);
    Q_UNUSED(title);

    m_mailGroup = new QGroupBox(fromCp1252("\xA0" "Mail server" "\xA0"), this);
    m_mailGroup->setObjectName(QStringLiteral("GroupBox4"));
    m_mailGroup->setGeometry(kMailGroup);
    QWidget *g = m_mailGroup;
    const auto at = [](QRect r) { return r.translated(-46, -418); };

    label(g, "StaticText14", "Connection security :", at({43, 441, 141, 12}));
    // Radio buttons rather than a popup menu: the window keeps no top-level children.
    m_security = new QButtonGroup(this);
    m_security->setObjectName(QStringLiteral("smtpSecurity"));
    const char *const names[] = {"smtpNone", "smtpStartTls", "smtpTls"};
    const char *const texts[] = {"None", "STARTTLS", "TLS"};
    const int lefts[] = {188, 240, 318};
    const int widths[] = {50, 76, 50};
    for (int i = 0; i < 3; ++i) {
        auto *b = new QRadioButton(QLatin1String(texts[i]), g);
        b->setObjectName(QLatin1String(names[i]));
        b->setFont(sansFont());
        b->setGeometry(at({lefts[i], 438, widths[i], 18}));
        b->setEnabled(false);
        m_security->addButton(b, i);
    }
    label(g, "StaticText15", "Port :", at({93, 466, 91, 12}));
    m_port = new QSpinBox(g);
    m_port->setObjectName(QStringLiteral("smtpPort"));
    m_port->setFont(monoFont());
    m_port->setRange(1, 65535);
    m_port->setValue(25);
    m_port->setGeometry(at({188, 463, 80, 18}));
    label(g, "StaticText16", "User name :", at({93, 492, 91, 12}));
    m_user = field(g, "smtpUser", QByteArray(), at({188, 489, 192, 18}));
    label(g, "StaticText17", "Password :", at({93, 518, 91, 12}));
    m_password = field(g, "smtpPassword", QByteArray(), at({188, 515, 192, 18}));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("kept in the keyring"));
    // Out of core dumps from the first key typed.
    connect(m_password, &QLineEdit::textEdited, this, [] { secrets::holding(); });
    label(g, "StaticText18", "Extra CA certificate :", at({43, 544, 141, 12}));
    m_caFile = field(g, "smtpCaFile", QByteArray(), at({188, 541, 140, 18}));
    m_caChoose = new QPushButton(fromCp1252("Choose\x85"), g);
    m_caChoose->setObjectName(QStringLiteral("smtpCaChoose"));
    m_caChoose->setFont(sansFont());
    m_caChoose->setGeometry(at({332, 540, 60, 20}));
    m_attach = new QCheckBox(QStringLiteral("Attach the flight file"), g);
    m_attach->setObjectName(QStringLiteral("smtpAttach"));
    m_attach->setFont(sansFont());
    m_attach->setGeometry(at({188, 566, 192, 18}));
    for (QWidget *w : std::initializer_list<QWidget *>{m_port, m_caChoose, m_attach})
        w->setEnabled(false);
    m_mailGroup->hide();

    connect(m_dtMail, &DisclosureTriangle::action, this, &SMTPPrefs::dtMailAction);
    connect(m_security, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            securityChange(id);
    });
    connect(m_caChoose, &QPushButton::clicked, this, [this] {
        const QString path = dialogs().openFile(this, QStringLiteral("PEM certificates (*.pem *.crt);;All files (*)"));
        if (!path.isEmpty())
            m_caFile->setText(path);
    });
}

void SMTPPrefs::dtMailAction()
{
    const bool open = m_dtMail->value();
    m_mailGroup->setVisible(open);
    setFixedSize(open ? kOpenWidth : kClosedWidth, kHeight);
    // Wider now: moved left as far as needed to stay on its screen.
    if (const QScreen *screen = this->screen(); screen && open && isVisible()) {
        const QRect room = screen->availableGeometry();
        const QRect frame = frameGeometry();
        if (frame.right() > room.right())
            move(qMax(room.left(), pos().x() - (frame.right() - room.right())), pos().y());
    }
}

void SMTPPrefs::securityChange(int index)
{
    // A port left at the old security's default follows the new one; a port typed in stays.
    if (m_port->value() == defaultSmtpPort(SmtpSecurity(m_shownSecurity)))
        m_port->setValue(defaultSmtpPort(SmtpSecurity(index)));
    // Updated last, since the check above needs the security that was shown before. For the same
    // reason a second change in a row compares with the first one's default.
    m_shownSecurity = index;
}

void SMTPPrefs::saveMailSettings(const QString &prefsPath)
{
    const QString path = extraSettingsPath(prefsPath);
    ExtraSettings extra;
    QByteArray error;
    if (!loadExtraSettings(path, extra, &error)) {
        dialogs().message(this, error);  // the other features' settings would be lost: keep the file
        return;
    }
    MailSettings mail;
    mail.security = SmtpSecurity(qMax(0, m_security->checkedId()));
    mail.port = quint16(m_port->value()) == defaultSmtpPort(mail.security) ? 0 : quint16(m_port->value());
    mail.user = textOf(m_user);
    mail.caFile = m_caFile->text();
    mail.attach = m_attach->isChecked();
    storeMailSettings(extra, mail);
    TransmitSettings transmit = transmitSettingsFrom(extra);
    transmit.mode = TextEquals(m_session.globals.prefs.transmissionMode, "HQ") ? "HQ" : "CB";
    transmit.server = textOf(m_serverField);
    transmit.callsign = textOf(m_callsign);
    transmit.contestId = textOf(m_contestID);
    storeTransmitSettings(extra, transmit);
    if (!saveExtraSettings(path, extra, &error))
        dialogs().message(this, error);

    if (m_password->text().isEmpty() || mail.user.isEmpty())
        return;
    const QByteArray account = passwords::account(mail.user, m_session.globals.prefs.smtpServer);
    const QByteArray problem = passwords::store(account, m_password->text().toUtf8());
    if (!problem.isEmpty())
        dialogs().message(this, "No keyring answered (" + problem
                                    + "), so the password is not stored: it is kept for this run only.");
}

// Enables the e-mail fields and the mail server section, disables the contest server fields and
// records the mode. A field added to the window must be listed both here and in rb2Action, or it
// keeps its state when the user switches.
void SMTPPrefs::rb1Action()
{
    for (QLineEdit *e : {m_toField, m_mailhost, m_fromField, m_subjectField, m_user, m_password, m_caFile})
        e->setEnabled(true);
    for (QAbstractButton *b : m_security->buttons())
        b->setEnabled(true);
    for (QWidget *w : std::initializer_list<QWidget *>{m_port, m_caChoose, m_attach})
        w->setEnabled(true);
    m_session.globals.prefs.transmissionMode = "HQ";
    for (QLineEdit *e : {m_callsign, m_serverField, m_contestID})
        e->setEnabled(false);
}

void SMTPPrefs::rb2Action()
{
    for (QLineEdit *e : {m_toField, m_mailhost, m_fromField, m_subjectField, m_user, m_password, m_caFile})
        e->setEnabled(false);
    for (QAbstractButton *b : m_security->buttons())
        b->setEnabled(false);
    for (QWidget *w : std::initializer_list<QWidget *>{m_port, m_caChoose, m_attach})
        w->setEnabled(false);
    for (QLineEdit *e : {m_callsign, m_serverField, m_contestID})
        e->setEnabled(true);
    // Any value other than "HQ" selects the contest data server.
    m_session.globals.prefs.transmissionMode = "CB";
}

void SMTPPrefs::updateSaveButton()
{
    // The check reads text and not the enabled state, so the e-mail fields count even while the
    // contest server way has them disabled.
    m_savebutton->setEnabled(!m_toField->text().isEmpty() && !m_fromField->text().isEmpty()
                             && !m_serverField->text().isEmpty());
}

void SMTPPrefs::savebuttonAction()
{
    Preferences &p = m_session.globals.prefs;
    // An empty sender, recipient or mail host leaves the earlier value in place. The subject has
    // no such test and may be saved empty.
    if (!m_fromField->text().isEmpty())
        p.fromAddress = textOf(m_fromField);
    if (!m_toField->text().isEmpty())
        p.toAddress = textOf(m_toField);
    p.mailSubject = textOf(m_subjectField);
    if (!m_mailhost->text().isEmpty())
        p.smtpServer = textOf(m_mailhost);

    // The same fallback as in the constructor, so saving goes to the folder the mail settings were
    // loaded from.
    const QString path = m_session.prefsPath.isEmpty() ? defaultPreferencesPath() : m_session.prefsPath;
    QByteArray error;
    if (!savePreferences(path, p, &error))
        dialogs().message(this, error);  // the settings stay in memory for this run
    else
        saveMailSettings(path);  // beside it; after a failed save there the same message covers both

    // savedPreferencesFile does not write this member, so it is set in the session record whether
    // or not the save worked.
    p.contestServer = textOf(m_serverField);
    // Must stay the last step, because closing the window also deletes it.
    close();
}

}  // namespace velmora
