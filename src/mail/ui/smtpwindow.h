#pragma once
#include "session.h"
#include "smtpsession.h"

#include <QPointer>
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
    SmtpClient *m_client = nullptr;
    QLabel *m_statusText;
    QProgressBar *m_progress;
    QTimer *m_timer;
};

// "Send to Headquarters" in mode "HQ": composes the report, checks the settings and starts
// the SMTP status window.
void mailReport(Session &session, QWidget *mainWindow);
// The same, to another port of the mail server than 25.
void mailReport(Session &session, QWidget *mainWindow, quint16 port);

}  // namespace velmora
