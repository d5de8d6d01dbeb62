#include "smtpclient.h"

#include "secrets.h"

#include <QHostInfo>

#include <limits>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#if defined(Q_OS_LINUX)
#include <linux/sockios.h>
#include <sys/ioctl.h>
#endif

namespace velmora {
namespace {

// Several codes share one text so that certificateProblems(), which drops repeated texts, names a
// cause once: a self-signed certificate that is also reported as untrusted gives a single reason.
QByteArray reasonOf(const QSslError &error)
{
    switch (error.error()) {
    case QSslError::CertificateExpired: return "certificate expired";
    case QSslError::CertificateNotYetValid: return "certificate not yet valid";
    case QSslError::HostNameMismatch: return "host name mismatch";
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return "certificate not trusted (its issuer is not a known authority)";
    case QSslError::CertificateRevoked: return "certificate revoked";
    case QSslError::NoPeerCertificate: return "no certificate";
    case QSslError::CertificateSignatureFailed:
    case QSslError::CertificateRejected:
    case QSslError::InvalidCaCertificate:
    case QSslError::InvalidPurpose:
        return "certificate not valid for a server";
    default:
        return error.errorString().toUtf8();
    }
}

// Bytes written to the kernel that the peer has not yet acknowledged, or -1 where unknown.
qint64 unacknowledgedBytes(const QSslSocket *socket)
{
#if defined(Q_OS_LINUX)
    int queued = 0;
    const qintptr fd = socket->socketDescriptor();
    // Without a descriptor, or when the query fails, the result is -1, which makes the drain timer
    // stop.
    if (fd >= 0 && ::ioctl(int(fd), SIOCOUTQ, &queued) == 0)
        return queued;
#else
    Q_UNUSED(socket);
#endif
    return -1;
}

}  // namespace

QByteArray certificateProblems(const QList<QSslError> &errors)
{
    QByteArrayList reasons;
    for (const QSslError &e : errors) {
        const QByteArray r = reasonOf(e);
        if (!reasons.contains(r))
            reasons.append(r);
    }
    return reasons.join(", ");
}

SmtpClient::SmtpClient(SmtpMessage message, SmtpOptions options, QObject *parent)
    : QObject(parent),
      m_session(std::move(message), std::move(options)),
      m_socket(new QSslSocket(this)),
      m_deadline(new QTimer(this))
{
    m_socket->setObjectName(QStringLiteral("smtpSocket"));
    // What one read hands the session stays bounded however fast a server sends.
    m_socket->setReadBufferSize(64 * 1024);
    m_deadline->setSingleShot(true);
    connect(m_socket, &QSslSocket::connected, this, &SmtpClient::onConnected);
    connect(m_socket, &QSslSocket::readyRead, this, &SmtpClient::onReadyRead);
    connect(m_socket, &QSslSocket::errorOccurred, this, &SmtpClient::onError);
    connect(m_socket, &QSslSocket::sslErrors, this, &SmtpClient::onSslErrors);
    connect(m_socket, &QSslSocket::encrypted, this, [this] {
        restartDeadline();
        perform(m_session.tlsEstablished());
    });
    connect(m_socket, &QSslSocket::bytesWritten, this, &SmtpClient::onWritten);
    connect(m_socket, &QSslSocket::encryptedBytesWritten, this, &SmtpClient::onWritten);
    connect(m_deadline, &QTimer::timeout, this, &SmtpClient::onDeadline);
    // The message can still be on its way after the last write: the server acknowledging it
    // from the network buffers is progress too.
    m_drain = new QTimer(this);
    m_drain->setInterval(200);
    // A falling count restarts the deadline, a standing one lets it run: polls of 40000, 40000 and
    // 25000 bytes restart it at the first and third, the first because perform() sets m_lastQueued
    // to the largest value.
    connect(m_drain, &QTimer::timeout, this, [this] {
        const qint64 queued = unacknowledgedBytes(m_socket);
        if (queued < 0 || m_session.finished()) {
            m_drain->stop();
            return;
        }
        if (queued < m_lastQueued)
            restartDeadline();
        m_lastQueued = queued;
        if (queued == 0 && m_socket->bytesToWrite() == 0)
            m_drain->stop();
    });
}

SmtpClient::~SmtpClient()
{
    // Signals are cut first, so abort() cannot call slots of an object that is being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

void SmtpClient::connectToServer(const QString &host, quint16 port)
{
    m_host = host;
    restartDeadline();
    const SmtpSecurity security = m_session.options().security;
    if (security == SmtpSecurity::None) {
        m_socket->connectToHost(host, port);
        return;
    }
    if (!QSslSocket::supportsSsl()) {
        const QByteArray message = "TLS is not available: Qt's OpenSSL backend (libqt6network6 with libssl3) "
                                   "could not be loaded. Nothing was sent.";
        // Deferred to the event loop, so the failure signal comes after this call has returned.
        // With this as context, the call is dropped if the client is gone by then.
        QTimer::singleShot(0, this, [this, message] { failWith(message); });
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();  // the system's CA store
    if (!m_extraCas.isEmpty())
        config.addCaCertificates(m_extraCas);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    // The configuration and the name to verify must be in place before the handshake, which for
    // STARTTLS begins later on this same socket.
    m_socket->setSslConfiguration(config);
    m_socket->setPeerVerifyName(host);
    if (security == SmtpSecurity::Tls)
        m_socket->connectToHostEncrypted(host, port);  // RFC 8314: TLS from the first byte
    else
        m_socket->connectToHost(host, port);
}

// Removes the socket connections made in the constructor, so abort() reports no error and the
// client cannot serve another connection. A running drain timer stops at its next tick, when the
// closed socket has no descriptor.
void SmtpClient::cancel()
{
    m_session.cancel();
    m_deadline->stop();
    m_socket->disconnect(this);
    m_socket->abort();
}

void SmtpClient::onConnected()
{
    // Runs before the greeting is read, so the session has the name in time for EHLO. An IPv4
    // address carried in IPv6 form is turned into its plain form first.
    QHostAddress local = m_socket->localAddress();
    bool mapped = false;
    const quint32 v4 = local.toIPv4Address(&mapped);
    if (mapped)
        local = QHostAddress(v4);
    m_session.setClientName(ehloArgument(QHostInfo::localHostName(), local.toString()));
}

void SmtpClient::onReadyRead()
{
    QList<SmtpSession::Action> actions = m_session.receive(m_socket->readAll());
    emit activity();
    perform(std::move(actions));  // the one copy of a password line, wiped once written
}

void SmtpClient::perform(QList<SmtpSession::Action> actions)
{
    const QPointer<SmtpClient> self(this);
    for (SmtpSession::Action &a : actions) {
        if (!self)
            return;
        restartDeadline();  // a whole reply ends a step
        if (a.kind == SmtpSession::Action::Failure) {
            m_deadline->stop();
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
        if (a.kind == SmtpSession::Action::StartTls) {
            m_socket->startClientEncryption();
            continue;
        }
        m_socket->write(a.write);
        // Handed to the system now, not on the next pass of the event loop: the server waits for
        // it, and a caller may cancel, close or destroy the client at once, which would drop
        // what still waits in the socket's own buffer (a command it reports as sent, or QUIT).
        m_socket->flush();
        if (a.secret)
            secrets::wipe(a.write);
        if (m_session.state() == SmtpSession::State::Quit) {  // the message went out
            m_lastQueued = std::numeric_limits<qint64>::max();
            m_drain->start();
        }
    }
    if (self && m_session.state() == SmtpSession::State::Close)
        m_deadline->stop();
}

void SmtpClient::onWritten()
{
    // A server that takes the message slowly but steadily is making progress.
    if (!m_session.finished())
        restartDeadline();
}

void SmtpClient::onSslErrors(const QList<QSslError> &errors)
{
    // Never ignored: the handshake fails after this signal.
    m_certificateRefused = true;
    // The flag is set before this call so that the error following the failed handshake does not
    // bring a second message from onError().
    failWith("The mail server's certificate was refused: " + certificateProblems(errors)
             + ". Nothing was sent.");
}

void SmtpClient::onError()
{
    emit activity();
    const QAbstractSocket::SocketError error = m_socket->error();
    if (m_certificateRefused)
        return;
    if (error == QAbstractSocket::SslHandshakeFailedError || error == QAbstractSocket::SslInternalError) {
        QByteArray message = "The secure connection to the mail server could not be set up ("
            + m_socket->errorString().toUtf8() + ").";
        if (m_session.options().security == SmtpSecurity::Tls && !m_session.greeted())
            message += " Does the server speak TLS from the first byte on this port? Port 587 usually takes "
                       "STARTTLS, port 465 TLS.";
        failWith(message + " Nothing was sent.");
        return;
    }
    // The session decides whether the error is worth reporting; without a text from it the
    // deadline still stops, but no signal goes out.
    const auto message = m_session.socketError(socketErrorCode(error));
    m_deadline->stop();
    if (message)
        emit socketFailed(*message);
}

void SmtpClient::onDeadline()
{
    QByteArray message = "The mail server made no progress for " + QByteArray::number(m_stepTimeoutMs / 1000)
        + " seconds.";
    if (m_session.options().security != SmtpSecurity::None && !m_session.greeted())
        message += " It sent no greeting: a server that expects TLS from the first byte (port 465) needs "
                   "the security TLS.";
    failWith(message);
}

void SmtpClient::failWith(const QByteArray &message)
{
    // The session is ended before the socket is aborted, so signals raised by abort() meet a
    // session that has already failed. The emit comes last, when the connection is closed and no
    // member is needed any more.
    const auto text = m_session.fail(message);
    m_deadline->stop();
    m_socket->abort();
    if (text)
        emit socketFailed(*text);
}

void SmtpClient::restartDeadline()
{
    // Starting a running timer begins the full time anew. A timeout of 0 or less leaves the steps
    // without a deadline.
    if (m_stepTimeoutMs > 0)
        m_deadline->start(m_stepTimeoutMs);
}

}  // namespace velmora
