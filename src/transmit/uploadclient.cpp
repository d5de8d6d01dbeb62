#include "uploadclient.h"

#include "textutil.h"

namespace velmora {

int connectionErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return 100;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return 102;
    case QAbstractSocket::HostNotFoundError:
        return 103;
    case QAbstractSocket::SocketTimeoutError:
        return 104;
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 105;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 106;
    default:
        return 101;
    }
}

int portFromText(QByteArrayView portText)
{
    return FPToInt(Val(portText));
}

UploadClient::UploadClient(Globals &globals, QObject *parent) : QObject(parent), m_globals(globals)
{
    m_socket.setObjectName(QStringLiteral("sender"));
    connect(&m_socket, &QTcpSocket::connected, this, &UploadClient::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &UploadClient::onReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &UploadClient::onError);
}

void UploadClient::requestConnection(const QByteArray &host, const QByteArray &portText)
{
    emit logStarted("connecting to port: " + portText);
    const auto port = static_cast<quint16>(portFromText(portText) & 0xFFFF);
    emit logAppended("connecting to IP: " + host);
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        // The old connection is gone; "Send" must not write into it.
        m_socket.abort();
        m_globals.connected = false;
    }
    m_position.unmatched.clear();
    m_socket.connectToHost(fromCp1252(host), port);
    emit logAppended("Requesting connection");
}

void UploadClient::send()
{
    if (!m_globals.connected) {
        emit replyTextChanged("NOT CONNECTED");
        emit logAppended("Connection failed: " + Str(m_lastErrorCode));
        return;
    }
    m_position.unmatched.clear();
    m_socket.write(kGreeting);
    emit logAppended("Sending : Helau");
}

void UploadClient::onConnected()
{
    m_globals.connected = true;
    emit replyTextChanged("Connected");
    emit logAppended("Connection established");
}

void UploadClient::onReadyRead()
{
    const QByteArray received = m_socket.readAll();
    if (received.isEmpty())
        return;
    const ReplyOutcome out = handleReply(received, m_position, m_globals.flight, m_identity, m_lastErrorCode);
    if (out.write)
        m_socket.write(*out.write);
    for (const QByteArray &line : out.log)
        emit logAppended(line);
    if (out.progressSteps > 0)
        emit progressed(out.progressSteps);
    if (out.replyText)
        emit replyTextChanged(*out.replyText);
    if (out.uploadComplete) {
        m_globals.connected = false;
        emit uploadComplete();
    }
    if (out.recognised)
        emit replyRecognised();
    else
        emit replyUnrecognised();
}

void UploadClient::onError(QAbstractSocket::SocketError error)
{
    m_lastErrorCode = connectionErrorCode(error);
    emit connectionFailed(m_lastErrorCode);
}

}  // namespace velmora
