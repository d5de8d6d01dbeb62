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

namespace {

// Replies are a few words; one read takes at most this much, so a server that floods the
// connection cannot fill memory between two reads.
constexpr qint64 kReadBufferSize = 64 * 1024;

// How long the event loop looks for a reply without sleeping, after a message went out.
constexpr qint64 kBusyLookNs = 200 * 1000;

QByteArray secondsText(int ms)
{
    return Str(ms / 1000.0) + (ms == 1000 ? " second" : " seconds");
}

}  // namespace

UploadClient::UploadClient(Globals &globals, QObject *parent) : QObject(parent), m_globals(globals)
{
    m_socket.setObjectName(QStringLiteral("sender"));
    m_stepTimer.setSingleShot(true);
    m_stepTimer.setInterval(kDefaultStepTimeoutMs);
    connect(&m_socket, &QTcpSocket::connected, this, &UploadClient::onConnected);
    connect(&m_socket, &QTcpSocket::readyRead, this, &UploadClient::onReadyRead);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &UploadClient::onError);
    // A message still going out on a slow link is progress: the step's time starts again.
    connect(&m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_stepTimer.isActive())
            m_stepTimer.start();
    });
    connect(&m_stepTimer, &QTimer::timeout, this, &UploadClient::onStepTimeout);
    m_busyLook.setInterval(0);
    connect(&m_busyLook, &QTimer::timeout, this, [this] {
        if (m_sinceWrite.nsecsElapsed() > kBusyLookNs)
            m_busyLook.stop();
    });
}

void UploadClient::requestConnection(const QByteArray &host, const QByteArray &portText)
{
    emit logStarted("connecting to port: " + portText);
    const auto port = static_cast<quint16>(portFromText(portText) & 0xFFFF);
    emit logAppended("connecting to IP: " + host);
    stopWaiting();
    if (m_socket.state() != QAbstractSocket::UnconnectedState) {
        // The old connection is gone; "Send" must not write into it.
        m_socket.abort();
        m_globals.connected = false;
    }
    // A new attempt: an error of an earlier one no longer says anything.
    m_lastErrorCode = 0;
    m_position.messageSent();
    // Unbuffered: a message goes straight to the system in write(), instead of through a
    // buffer whose flushing costs the event loop two wake-ups per round trip.
    m_socket.connectToHost(fromCp1252(host), port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    emit logAppended("Requesting connection");
}

void UploadClient::send()
{
    if (!m_globals.connected || m_socket.state() != QAbstractSocket::ConnectedState) {
        emit replyTextChanged("NOT CONNECTED");
        QByteArray code = errorCodeText(m_lastErrorCode);
        if (m_lastErrorCode == 0) {
            // No socket error: say what the state is instead.
            code = Str(0) + (m_socket.state() == QAbstractSocket::ConnectedState ? " (upload ended; connect again)"
                             : m_socket.state() == QAbstractSocket::UnconnectedState
                                 ? " (not connected)"
                                 : " (still connecting)");
        }
        emit logAppended("Connection failed: " + code);
        return;
    }
    m_position.greetingSent();
    writeMessage(kGreeting);
    emit logAppended("Sending : Helau");
}

void UploadClient::writeMessage(const QByteArray &message)
{
    m_unrecognisedInStep = false;
    m_stepTimer.start();
    m_socket.write(message);
    // Out now rather than on the next pass of the event loop: the server waits for it.
    m_socket.flush();
    // A server nearby answers within microseconds, sooner than a sleeping process wakes up
    // again: for a moment the event loop keeps looking instead of sleeping. A distant or slow
    // server finds it asleep after that, and costs no processor time.
    m_sinceWrite.start();
    if (!m_busyLook.isActive())
        m_busyLook.start();
}

void UploadClient::stopWaiting()
{
    m_stepTimer.stop();
    m_busyLook.stop();
}

void UploadClient::onConnected()
{
    // One small message per round trip: Nagle's algorithm would only hold it back.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_globals.connected = true;
    emit replyTextChanged("Connected");
    emit logAppended("Connection established");
}

void UploadClient::onReadyRead()
{
    const QByteArray received = m_socket.read(kReadBufferSize);
    if (received.isEmpty()) {
        // An unbuffered socket finds the connection closed in this read and says so nowhere else.
        if (m_socket.state() == QAbstractSocket::UnconnectedState
            && m_socket.error() != QAbstractSocket::UnknownSocketError)
            onError(m_socket.error());
        return;
    }
    const ReplyOutcome out = handleReply(received, m_position, m_globals.flight, m_identity, m_lastErrorCode);
    if (out.write)
        writeMessage(*out.write);
    for (const QByteArray &line : out.log)
        emit logAppended(line);
    if (out.progressSteps > 0)
        emit progressed(out.progressSteps);
    if (out.replyText)
        emit replyTextChanged(*out.replyText);
    if (out.failure != ReplyOutcome::Failure::None) {
        fail(out.failure == ReplyOutcome::Failure::Endless ? Failure::Endless : Failure::ReplyTooLong);
        return;
    }
    if (out.uploadComplete) {
        stopWaiting();
        m_globals.connected = false;
        emit uploadComplete();
    }
    if (!out.recognised)
        m_unrecognisedInStep = true;
}

void UploadClient::onStepTimeout()
{
    const QByteArray within = secondsText(m_stepTimer.interval());
    if (m_unrecognisedInStep) {
        emit logAppended("No reply that could be understood came within " + within + "; the connection is closed.");
        emit replyTextChanged("No valid reply");
        fail(Failure::NotUnderstood);
    } else {
        emit logAppended("No reply from the server within " + within + "; the connection is closed.");
        emit replyTextChanged("No reply in time");
        fail(Failure::NoReply);
    }
}

void UploadClient::fail(Failure failure)
{
    stopWaiting();
    m_socket.abort();
    m_globals.connected = false;
    emit dialogueFailed(failure);
}

void UploadClient::onError(QAbstractSocket::SocketError error)
{
    m_lastErrorCode = connectionErrorCode(error);
    // The dialogue cannot go on; its deadline has nothing left to guard.
    stopWaiting();
    emit connectionFailed(m_lastErrorCode);
}

}  // namespace velmora
