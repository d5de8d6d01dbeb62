#pragma once
// Thin QSslSocket adapter around SmtpSession: feeds it what arrives, writes what it answers,
// runs the TLS handshakes and keeps each step within its deadline.
#include "smtpsession.h"

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

class QSslSocket;
class QTimer;

namespace velmora {

// The reasons a certificate was refused, e.g. "certificate expired, host name mismatch".
QByteArray certificateProblems(const QList<QSslError> &errors);

class SmtpClient : public QObject {
    Q_OBJECT
public:
    explicit SmtpClient(SmtpMessage message, SmtpOptions options = {}, QObject *parent = nullptr);
    ~SmtpClient() override;

    // Certificates trusted besides the system's store (a private contest server's).
    void addCaCertificates(const QList<QSslCertificate> &certificates) { m_extraCas += certificates; }
    // Each step (connecting, the handshake, a command until its whole reply, the message while
    // it is being written) must end within this time; bytes of a reply that is not complete do
    // not extend it, bytes of the message taken by the server do. 0: no deadline.
    void setStepTimeout(int milliseconds) { m_stepTimeoutMs = milliseconds; }

    void connectToServer(const QString &host, quint16 port = kSmtpPort);
    // Ends the connection at once; nothing more is written.
    void cancel();

    const SmtpSession &session() const { return m_session; }
    QSslSocket *socket() const { return m_socket; }

signals:
    void statusChanged(const QByteArray &status, int progress);
    // An error reply; QUIT is written once the receivers return, then finished() follows.
    void replyRejected(const QByteArray &message);
    void socketFailed(const QByteArray &message);
    // Any reply or socket event, for watchers of a stalled dialogue.
    void activity();
    void finished();

private:
    void onConnected();
    void onReadyRead();
    void onError();
    void onSslErrors(const QList<QSslError> &errors);
    void onWritten();
    void onDeadline();
    void perform(QList<SmtpSession::Action> actions);
    void failWith(const QByteArray &message);
    void restartDeadline();

    SmtpSession m_session;
    QSslSocket *m_socket;
    QTimer *m_deadline;
    QTimer *m_drain;
    qint64 m_lastQueued = 0;
    QString m_host;
    QList<QSslCertificate> m_extraCas;
    int m_stepTimeoutMs = 0;
    bool m_certificateRefused = false;
};

}  // namespace velmora
