#include "smtpwindow.h"

#include "dialogs.h"
#include "exporter.h"
#include "extrasettings.h"
#include "mailbatch.h"
#include "mailsettings.h"
#include "passwordstore.h"
#include "preferencefile.h"
#include "hqreply.h"
#include "prefswindow.h"
#include "report.h"
#include "secrets.h"
#include "smtpclient.h"
#include "textutil.h"
#include "wrapper.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace velmora {

SMTP::SMTP(Session &session, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_session(session)
{
    setObjectName(QStringLiteral("SMTP"));
    // Any close() also deletes the window, and the client and timer go with it as its children.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("SMTP Status"));
    setFixedSize(301, 93);

    m_statusText = new QLabel(fromCp1252("Connecting\x85"), this);
    m_statusText->setObjectName(QStringLiteral("statusText"));
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);  // the layout is measured for 9-point text at 72 dpi
    m_statusText->setFont(font);
    m_statusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_statusText->setGeometry(13, 13, 198, 35);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("ProgressBar1"));
    // Seven steps suit security None; connectToServer() replaces the range with the session's own
    // count, for example 9 for STARTTLS with a login.
    m_progress->setRange(0, 7);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(13, 66, 267, 14);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("PushButton1"));
    cancel->setGeometry(228, 20, 60, 20);
    connect(cancel, &QPushButton::clicked, this, &SMTP::cancelAction);

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &SMTP::timer1Action);
    m_timer->start();
}

void SMTP::connectToServer(const QByteArray &host, quint16 port)
{
    delete m_client;
    m_client = new SmtpClient(m_message, m_options, this);
    m_client->addCaCertificates(m_caCertificates);
    m_client->setStepTimeout(m_stepTimeoutMs);
    m_progress->setRange(0, m_client->session().progressSteps());
    connect(m_client, &SmtpClient::statusChanged, this, &SMTP::updateStatus);
    // The client's session holds the password now, and wipes it once sent.
    m_options.password = QByteArray();
    connect(m_client, &SmtpClient::replyRejected, this, [this](const QByteArray &m) {
        // A wrong password is not tried again: the next sending asks for it.
        if (m_client->session().passwordRefused() && !m_passwordAccount.isEmpty())
            passwords::refused(m_passwordAccount);
        dialogs().message(this, m);
    });
    connect(m_client, &SmtpClient::finished, this, &QWidget::close);
    connect(m_client, &SmtpClient::socketFailed, this, &SMTP::showAndClose);
    m_client->connectToServer(fromCp1252(host), port);
}

void SMTP::updateStatus(const QByteArray &status, int step)
{
    m_statusText->setText(fromCp1252(status));
    m_progress->setValue(step);
}

QByteArray SMTP::smtpState() const
{
    return m_client ? m_client->session().stateName() : QByteArray();
}

void SMTP::timer1Action()
{
    // Close is reached when the reply to the message was accepted and QUIT was handed out. A
    // failed or cancelled dialogue is in Failed and never opens the reply window.
    if (!m_client || m_client->session().state() != SmtpSession::State::Close)
        return;
    // Stopped first, so that another tick before the window is deleted cannot open a second reply
    // window.
    m_timer->stop();
    (new hqreply(parentWidget()))->show();
    close();
}

void SMTP::cancelAction()
{
    // Nothing more may go out, even from events that arrive before the window is gone.
    if (m_client)
        m_client->cancel();
    m_timer->stop();
    close();
}

void SMTP::showAndClose(const QByteArray &message)
{
    // The box comes before close(), since this window is its parent and closing it leads to its
    // deletion.
    dialogs().message(this, message);
    close();
}

void mailReport(Session &session, QWidget *mainWindow, const QString &savedFile)
{
    // Port 0 stands for the port that follows from the mail settings.
    mailReport(session, mainWindow, 0, savedFile);
}

void mailReport(Session &session, QWidget *mainWindow, quint16 port, const QString &savedFile)
{
    const QByteArray report = composeReport(session.globals.flight);

    // Its Open selects the e-mail way; it shows only when a setting is missing.
    auto *prefs = new SMTPPrefs(session, mainWindow);
    session.prefsWindow = prefs;
    prefs->hide();

    const Preferences &p = session.globals.prefs;
    const QByteArray missing = missingMailSetting(p);
    if (!missing.isEmpty()) {
        dialogs().message(mainWindow, missing);
        if (session.prefsWindow)
            session.prefsWindow->show();
        return;
    }

    ExtraSettings extra;
    QByteArray error;
    const QString prefsPath = session.prefsPath.isEmpty() ? defaultPreferencesPath() : session.prefsPath;
    if (!loadExtraSettings(extraSettingsPath(prefsPath), extra, &error)) {
        // Its defaults would mean no encryption: never a silent step down from what was chosen.
        dialogs().message(mainWindow, error + " Nothing was sent.");
        return;
    }
    const MailSettings mail = mailSettingsFrom(extra);

    QList<QSslCertificate> cas;
    if (!mail.caFile.isEmpty() && !loadCaCertificates(mail.caFile, &cas, &error)) {
        dialogs().message(mainWindow, error + " Nothing was sent.");
        return;
    }

    SmtpOptions options{mail.security, mail.user, QByteArray()};
    if (!mail.user.isEmpty() && mail.security != SmtpSecurity::None) {
        const QByteArray account = passwords::account(mail.user, p.smtpServer);
        const passwords::Lookup found = passwords::find(account);
        if (found.password) {
            options.password = *found.password;
        } else {
            const QByteArray why = found.refused ? "The mail server refused the password for " + account + "."
                : found.problem.isEmpty()        ? "The keyring holds no password for " + account + "."
                                                 : "No keyring answered (" + found.problem + ").";
            secrets::holding();  // before the first key is typed
            const std::optional<QByteArray> typed = dialogs().password(
                mainWindow, why + "\rEnter the mail server password for " + account
                                + ". It is kept for this run only.");
            if (!typed) {
                dialogs().message(mainWindow, "No password was given, so nothing was sent.");
                return;
            }
            options.password = *typed;
            if (!typed->isEmpty())
                passwords::keepForRun(account, *typed);
        }
    }
    const QByteArray login = loginProblem(mail.security, mail.user, options.password);
    if (!login.isEmpty()) {
        dialogs().message(mainWindow, login);
        return;
    }

    const QByteArray attachmentName =
        savedFile.isEmpty() ? QByteArray("FlightData.tab") : toCp1252(QFileInfo(savedFile).fileName());
    const QByteArray wrapped = Wrapper::wrapText(report, kReportWidth);
    auto *window = new SMTP(session, mainWindow);
    window->show();
    window->setStandardMessage(reportMessage(p, wrapped, mail.attach, attachmentName,
                                             mail.attach ? reducedFileContent(session.globals.flight) : QByteArray()));
    if (!options.password.isEmpty())
        window->setPasswordAccount(passwords::account(mail.user, p.smtpServer));
    window->setOptions(options);
    window->addCaCertificates(cas);
    window->connectToServer(p.smtpServer, port ? port : mail.effectivePort());
}

}  // namespace velmora
