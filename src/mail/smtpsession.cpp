#include "smtpsession.h"

#include "textutil.h"

namespace velmora {
namespace {

constexpr char kEllipsis = char(0x85);

// A value placed in a command or header line must not end that line early.
QByteArray oneLine(QByteArrayView value)
{
    QByteArray out = value.toByteArray();
    out.replace('\r', ' ');
    out.replace('\n', ' ');
    return out;
}

QByteArray withEllipsis(const char *text)
{
    return QByteArray(text) + kEllipsis;
}

// Length of the first complete reply in buffer, or 0. RFC 5321 4.2.1: "nnn-" lines continue
// the reply, the first other line ends it.
qsizetype completeReplyLength(const QByteArray &buffer)
{
    qsizetype start = 0;
    while (true) {
        const qsizetype crlf = buffer.indexOf("\r\n", start);
        if (crlf < 0)
            return 0;
        const qsizetype lineLength = crlf - start;
        const bool continues = lineLength >= 4 && buffer[start + 3] == '-';
        start = crlf + 2;
        if (!continues)
            return start;
    }
}

}  // namespace

int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::NetworkError:
        return kSocketClosed;
    case QAbstractSocket::ConnectionRefusedError:
        return kSocketRefused;
    case QAbstractSocket::HostNotFoundError:
        return kSocketHostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return kSocketTimeout;
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAddressNotAvailableError:
        return kSocketAddressInUse;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::UnsupportedSocketOperationError:
        return kSocketAccess;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return kSocketProxy;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return kSocketTls;
    default:
        return kSocketOther;
    }
}

SmtpSession::SmtpSession(SmtpMessage message) : m_message(std::move(message)) {}

QByteArray SmtpSession::stateName() const
{
    switch (m_state) {
    case State::Helo: return "helo";
    case State::Rset: return "rset";
    case State::MailFrom: return "mail_from";
    case State::RcptTo: return "rcpt_to";
    case State::Data: return "data";
    case State::Send: return "send";
    case State::Quit: return "quit";
    case State::Close: return "close";
    case State::Connecting:
    case State::Failed: break;
    }
    return QByteArray();
}

QList<SmtpSession::Action> SmtpSession::receive(QByteArrayView bytes)
{
    QList<Action> actions;
    if (m_state == State::Failed)
        return actions;
    m_pending.append(bytes);
    while (m_state != State::Failed) {
        const qsizetype length = completeReplyLength(m_pending);
        if (length == 0)
            break;
        const QByteArray reply = m_pending.left(length);
        m_pending.remove(0, length);
        Action a = handleReply(reply);
        if (a.kind == Action::Failure || !a.write.isEmpty())
            actions.append(std::move(a));
    }
    return actions;
}

SmtpSession::Action SmtpSession::handleReply(const QByteArray &reply)
{
    Action a;
    const QByteArray replyCode = reply.left(3);
    if (Val(replyCode) > 354) {
        QByteArray text = reply;
        text.replace('\n', QByteArray());
        a.kind = Action::Failure;
        a.message = "Error: " + replyCode + text;
        a.write = "QUIT\r\n";
        m_state = State::Failed;
        return a;
    }
    if (replyCode == "220")
        m_state = State::Helo;

    const QByteArray &sender = m_message.senderAddress;
    switch (m_state) {
    case State::Helo: {
        const qsizetype at = sender.indexOf('@');
        a.status = withEllipsis("HELO");
        a.progress = 1;
        a.write = "HELO " + oneLine(at < 0 ? QByteArray() : sender.left(at)) + "\r\n";
        m_state = State::Rset;
        break;
    }
    case State::Rset:
        a.status = "RSET";
        a.progress = 2;
        a.write = "RSET\r\n";
        m_state = State::MailFrom;
        break;
    case State::MailFrom:
        a.status = withEllipsis("MAIL FROM");
        a.progress = 3;
        a.write = "MAIL FROM: <" + oneLine(sender) + ">\r\n";
        m_state = State::RcptTo;
        break;
    case State::RcptTo: {
        ++m_recipientIndex;
        a.status = withEllipsis("RCPT TO");
        a.progress = 4;
        a.write = "RCPT TO: <" + oneLine(NthField(m_message.recipientList, ",", m_recipientIndex)) + ">\r\n";
        if (CountFields(m_message.recipientList, ",") <= m_recipientIndex) {
            m_recipientIndex = 0;
            m_state = State::Data;
        }
        break;
    }
    case State::Data:
        a.status = withEllipsis("DATA");
        a.progress = 5;
        a.write = "DATA\r\n";
        m_state = State::Send;
        break;
    case State::Send:
        a.status = withEllipsis("Sending message");
        a.progress = 6;
        m_message.messageBody = ReplaceAll(m_message.messageBody, "\r", "\r\n");
        a.write = messageText(m_message);
        m_state = State::Quit;
        break;
    case State::Quit:
        a.status = "QUIT";
        a.progress = 7;
        a.write = "QUIT\r\n";
        m_state = State::Close;
        break;
    case State::Connecting:
    case State::Close:
    case State::Failed:
        break;
    }
    return a;
}

std::optional<QByteArray> SmtpSession::socketError(int code)
{
    if (m_state == State::Failed || (code == kSocketClosed && m_state == State::Close))
        return std::nullopt;
    m_state = State::Failed;
    return QByteArray("A TCP error occurred: ") + Str(code);
}

QByteArray SmtpSession::messageText(const SmtpMessage &m)
{
    QByteArray out = "From: " + oneLine(m.senderAddress) + "\r\nTo: " + oneLine(m.recipientList)
        + "\r\nSubject: " + oneLine(m.subjectLine) + "\r\n\r\n";
    out.reserve(out.size() + m.messageBody.size() + m.messageBody.size() / 64 + 8);
    // RFC 5321 4.5.2: a line that begins with "." gets one more in front.
    bool lineStart = true;
    const QByteArray &body = m.messageBody;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n' && i > 0 && body[i - 1] == '\r';
    }
    out += "\r\n.\r\n";
    return out;
}

}  // namespace velmora
