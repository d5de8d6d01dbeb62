#pragma once
// Thin QTcpSocket adapter around SmtpSession: feeds it what arrives, writes what it answers.
#include "smtpsession.h"

#include <QObject>
#include <QString>

class QTcpSocket;

namespace velmora {

class SmtpClient : public QObject {
    Q_OBJECT
public:
    explicit SmtpClient(SmtpMessage message, QObject *parent = nullptr);
    ~SmtpClient() override;

    void connectToServer(const QString &host, quint16 port = kSmtpPort);
    // Ends the connection at once; nothing more is written.
    void cancel();

    const SmtpSession &session() const { return m_session; }
    QTcpSocket *socket() const { return m_socket; }

signals:
    void statusChanged(const QByteArray &status, int progress);
    // An error reply; QUIT is written once the receivers return, then finished() follows.
    void replyRejected(const QByteArray &message);
    void socketFailed(const QByteArray &message);
    // Any reply or socket event, for watchers of a stalled dialogue.
    void activity();
    void finished();

private:
    void onReadyRead();
    void onError();

    SmtpSession m_session;
    QTcpSocket *m_socket;
};

}  // namespace velmora
