#pragma once
#include "session.h"
#include "smtpsession.h"

#include <QPointer>
#include <QSslCertificate>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace velmora {

class SmtpClient;

// "SMTP Status": carries one e-mail message through the SMTP dialogue and shows its progress.
class SMTP : public QWidget {
    Q_OBJECT
public:
    explicit SMTP(Session &session, QWidget *parent = nullptr);

    void setMessageBody(const QByteArray &text) { m_message.messageBody = text; }
    void setRecipientList(const QByteArray &text) { m_message.recipientList = text; }
    void setSenderAddress(const QByteArray &text) { m_message.senderAddress = text; }
    void setSubjectLine(const QByteArray &text) { m_message.subjectLine = text; }

    // The standard form of the message (Date, Message-ID, MIME, attachment).
    void setStandardMessage(const SmtpMessage &message) { m_message = message; }
    void setOptions(const SmtpOptions &options) { m_options = options; }
    // The keyring account of the password in the options: a 535 makes the next sending ask.
    void setPasswordAccount(const QByteArray &account) { m_passwordAccount = account; }
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_caCertificates += certificates; }
    // The deadline of each step of the dialogue (60 s unless set).
    void setStepTimeout(int milliseconds) { m_stepTimeoutMs = milliseconds; }

    // Starts the connection with the message set above.
    void connectToServer(const QByteArray &host, quint16 port = kSmtpPort);

    void updateStatus(const QByteArray &status, int step);
    // The dialogue state ("helo" ... "close"); empty while connecting.
    QByteArray smtpState() const;

private:
    void timer1Action();
    void cancelAction();
    void showAndClose(const QByteArray &message);

    Session &m_session;
    SmtpMessage m_message;
    SmtpOptions m_options;
    QByteArray m_passwordAccount;
    QList<QSslCertificate> m_caCertificates;
    int m_stepTimeoutMs = 60000;
    SmtpClient *m_client = nullptr;
    QLabel *m_statusText;
    QProgressBar *m_progress;
    QTimer *m_timer;
};

// "Send to Headquarters" in mode "HQ": composes the report, checks the settings (those of
// "Velmora Settings" too), finds the password and starts the SMTP status window. savedFile
// names the attachment (FlightData.tab when empty).
void mailReport(Session &session, QWidget *mainWindow, const QString &savedFile = QString());
// The same, to another port of the mail server than the settings give.
void mailReport(Session &session, QWidget *mainWindow, quint16 port, const QString &savedFile = QString());

}  // namespace velmora
