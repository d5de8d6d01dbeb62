#include "smtpclient.h"

#include <QPointer>
#include <QTcpSocket>

namespace velmora {

SmtpClient::SmtpClient(SmtpMessage message, QObject *parent)
    : QObject(parent), m_session(std::move(message)), m_socket(new QTcpSocket(this))
{
    m_socket->setObjectName(QStringLiteral("smtpSocket"));
    connect(m_socket, &QTcpSocket::readyRead, this, &SmtpClient::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &SmtpClient::onError);
}

SmtpClient::~SmtpClient()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void SmtpClient::connectToServer(const QString &host, quint16 port)
{
    m_socket->connectToHost(host, port);
}

void SmtpClient::cancel()
{
    m_session.cancel();
    m_socket->disconnect(this);
    m_socket->abort();
}

void SmtpClient::onReadyRead()
{
    const QPointer<SmtpClient> self(this);
    const auto actions = m_session.receive(m_socket->readAll());
    emit activity();
    for (const SmtpSession::Action &a : actions) {
        if (!self)
            return;
        if (a.kind == SmtpSession::Action::Failure) {
            emit replyRejected(a.message);  // the message box closes before QUIT goes out
            if (!self)
                return;
            if (m_socket->state() == QAbstractSocket::ConnectedState) {
                m_socket->write(a.write);
                m_socket->flush();
                m_socket->disconnectFromHost();
            }
            emit finished();
            return;
        }
        emit statusChanged(a.status, a.progress);
        if (!self)
            return;
        m_socket->write(a.write);
    }
}

void SmtpClient::onError()
{
    const auto message = m_session.socketError(socketErrorCode(m_socket->error()));
    emit activity();
    if (message)
        emit socketFailed(*message);
}

}  // namespace velmora
