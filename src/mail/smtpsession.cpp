#include "smtpsession.h"

#include "secrets.h"
#include "textutil.h"

#include <utility>

namespace velmora {
namespace {

// The ellipsis of Windows-1252 as a single byte; status texts stay in that code page until the
// window converts them with fromCp1252().
constexpr char kEllipsis = char(0x85);

// A value placed in a command or header line must not end that line early.
QByteArray oneLine(QByteArrayView value)
{
    QByteArray out = value.toByteArray();
    // Each break becomes one space, so the length stays the same: "a\r\nb" turns into "a", two
    // spaces and "b" on one line.
    out.replace('\r', ' ');
    out.replace('\n', ' ');
    return out;
}

QByteArray withEllipsis(const char *text)
{
    return QByteArray(text) + kEllipsis;
}

// The reply text for a message box: the LFs removed, CRs kept, as the error path shows it.
QByteArray shownReply(const QByteArray &reply)
{
    QByteArray text = reply;
    text.replace('\n', QByteArray());
    return text;
}

// Three digits, or -1.
int replyNumber(const QByteArray &reply)
{
    // Even a line of just CR LF ends up here as -1. The callers compare with an exact code or test
    // code / 100 for 2, and -1 / 100 is 0, so -1 fails each of those checks.
    if (reply.size() < 3)
        return -1;
    for (int i = 0; i < 3; ++i)
        if (reply[i] < '0' || reply[i] > '9')
            return -1;
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

// Requires at least two labels of 1 to 63 ASCII letters, digits or inner hyphens, 253 characters
// in all. A bare "myhost" fails for want of a dot, and "host.example." fails because splitting
// leaves an empty last label.
bool validDomainName(const QString &name)
{
    if (name.size() > 253 || !name.contains(QLatin1Char('.')))
        return false;
    for (const QString &label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        // isLetterOrNumber() also accepts letters outside ASCII, hence the bound of 128. It also
        // guarantees that toLatin1() in ehloArgument() loses nothing.
        for (QChar c : label)
            if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
                return false;
    }
    return true;
}

// The standard flag is not carried over: by the time this is called, the caller has already
// settled on the composed form.
mime::Content contentOf(const SmtpMessage &m)
{
    mime::Content c;
    c.from = m.senderAddress;
    c.to = m.recipientList;
    c.subject = m.subjectLine;
    c.date = m.date;
    c.messageId = m.messageId;
    c.report = m.messageBody;
    c.attach = m.attach;
    c.attachmentName = m.attachmentName;
    c.attachment = m.attachment;
    return c;
}

}  // namespace

// Folds Qt's errors into the fixed numbers shown to the user. Membership of the kSocketClosed
// group matters beyond the text: socketError() ignores that code after QUIT, so a lost network
// counts there as a normal end, just like the server closing.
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

// Each line loses its four-character prefix before its words are read: "250-AUTH PLAIN LOGIN"
// yields AUTH, PLAIN and LOGIN. Unknown keywords are passed over, and a reply of a single line
// leaves all fields at their defaults.
SmtpExtensions parseEhloReply(QByteArrayView reply)
{
    SmtpExtensions ext;
    const QList<QByteArray> lines = reply.toByteArray().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {  // the first line greets with the server's name
        QByteArray line = lines[i].trimmed();
        if (line.size() < 4)
            continue;
        line = line.mid(4).trimmed();
        line.replace('=', ' ');  // "AUTH=LOGIN" of older servers
        const QList<QByteArray> words = line.simplified().split(' ');
        const QByteArray keyword = words.value(0).toUpper();
        if (keyword == "STARTTLS") {
            ext.startTls = true;
        } else if (keyword == "8BITMIME") {
            ext.eightBitMime = true;
        } else if (keyword == "SIZE") {
            bool ok = false;
            const qint64 size = words.value(1).toLongLong(&ok);
            // A missing, unreadable, negative or zero value becomes 0, which mailFrom() takes as
            // no limit.
            ext.size = ok && size > 0 ? size : 0;
        } else if (keyword == "AUTH") {
            // Several AUTH lines are merged without duplicates: "AUTH PLAIN LOGIN" followed by
            // "AUTH=LOGIN" leaves PLAIN and LOGIN.
            for (qsizetype w = 1; w < words.size(); ++w)
                if (!ext.auth.contains(words[w].toUpper()))
                    ext.auth.append(words[w].toUpper());
        }
    }
    return ext;
}

QByteArray ehloArgument(const QString &hostName, const QString &localAddress)
{
    if (validDomainName(hostName))
        return hostName.toLatin1();
    if (localAddress.isEmpty())
        return "[127.0.0.1]";
    if (localAddress.contains(QLatin1Char(':')))
        return "[IPv6:" + localAddress.toLatin1() + "]";
    return "[" + localAddress.toLatin1() + "]";
}

SmtpSession::SmtpSession(SmtpMessage message, SmtpOptions options)
    : m_message(std::move(message)), m_options(std::move(options))
{
    // A copy of its own, so the wipe reaches it whatever the caller keeps.
    m_options.password = secrets::ownCopy(m_options.password);
    if (m_options.security != SmtpSecurity::None)
        m_message.standard = true;
    m_tls = m_options.security == SmtpSecurity::Tls;  // the socket is encrypted before the greeting
    if (!m_options.password.isEmpty())
        secrets::holding();
}

SmtpSession::~SmtpSession()
{
    secrets::wipe(m_options.password);
}

QByteArray SmtpSession::stateName() const
{
    // There is no default label, so a compiler can warn when a new state has been left without a
    // name.
    switch (m_state) {
    case State::Helo: return "helo";
    case State::Rset: return "rset";
    case State::MailFrom: return "mail_from";
    case State::RcptTo: return "rcpt_to";
    case State::Data: return "data";
    case State::Send: return "send";
    case State::Quit: return "quit";
    case State::Close: return "close";
    case State::Ehlo: return "ehlo";
    case State::Extensions: return "extensions";
    case State::StartTls: return "starttls";
    case State::Handshake: return "tls";
    case State::AuthLoginUser: return "auth_user";
    case State::AuthLoginPassword: return "auth_password";
    case State::Authenticated: return "auth";
    case State::Connecting:
    case State::Failed: break;
    }
    return QByteArray();
}

// STARTTLS with a user gives EHLO 1, STARTTLS 2, the second EHLO 3, the login 4, MAIL FROM 5 and
// QUIT 9; direct TLS without a user gives MAIL FROM 2 and QUIT 6. QUIT must remain the highest
// step, because progressSteps() takes it as the bar's maximum.
int SmtpSession::stepOf(State command) const
{
    // EHLO, [STARTTLS, EHLO], [AUTH], MAIL FROM, RCPT TO, DATA, the message, QUIT
    const int tlsSteps = m_options.security == SmtpSecurity::StartTls ? 2 : 0;
    const int authSteps = m_options.user.isEmpty() ? 0 : 1;
    switch (command) {
    case State::Ehlo: return 1;
    case State::StartTls: return 2;
    case State::Handshake: return 1 + tlsSteps;
    case State::Authenticated: return 1 + tlsSteps + 1;
    case State::MailFrom: return 1 + tlsSteps + authSteps + 1;
    case State::RcptTo: return 1 + tlsSteps + authSteps + 2;
    case State::Data: return 1 + tlsSteps + authSteps + 3;
    case State::Send: return 1 + tlsSteps + authSteps + 4;
    case State::Quit: return 1 + tlsSteps + authSteps + 5;
    default: return 0;
    }
}

int SmtpSession::progressSteps() const
{
    return m_options.security == SmtpSecurity::None ? 7 : stepOf(State::Quit);
}

QList<SmtpSession::Action> SmtpSession::receive(QByteArrayView bytes)
{
    QList<Action> actions;
    if (m_state == State::Failed)
        return actions;
    m_pending.append(bytes);
    while (m_state != State::Failed) {
        // RFC 5321 4.2.1: "nnn-" lines continue the reply, the first other line ends it.
        const qsizetype crlf = m_pending.indexOf("\r\n", m_lineStart);
        if (crlf < 0) {
            if (m_pending.size() - m_lineStart > kMaxReplyLine)
                actions.append(failure("The mail server sent a reply line longer than "
                                       + QByteArray::number(kMaxReplyLine) + " bytes; the dialogue was ended."));
            break;
        }
        if (crlf - m_lineStart + 2 > kMaxReplyLine) {
            actions.append(failure("The mail server sent a reply line longer than "
                                   + QByteArray::number(kMaxReplyLine) + " bytes; the dialogue was ended."));
            break;
        }
        const bool continues = crlf - m_lineStart >= 4 && m_pending[m_lineStart + 3] == '-';
        m_lineStart = crlf + 2;
        ++m_lines;
        if (continues) {
            if (m_lines >= kMaxReplyLines) {
                actions.append(failure("The mail server sent a reply of more than "
                                       + QByteArray::number(kMaxReplyLines) + " lines; the dialogue was ended."));
                break;
            }
            continue;
        }
        const QByteArray reply = m_pending.left(m_lineStart);
        m_pending.remove(0, m_lineStart);
        m_lineStart = 0;
        m_lines = 0;
        if (m_state != State::Close && ++m_replies > CountFields(m_message.recipientList, ",") + kSpareSmtpReplies) {
            actions.append(failure("The mail server sent more replies than the dialogue needs ("
                                   + QByteArray::number(m_replies - 1) + "); the dialogue was ended."));
            break;
        }
        Action a = m_options.security == SmtpSecurity::None ? handleReply(reply) : handleEsmtpReply(reply);
        if (a.kind == Action::StartTls && !m_pending.isEmpty()) {
            // RFC 3207 6: what came before the handshake could have been injected.
            a = failure("The mail server sent more after agreeing to STARTTLS, before the connection was "
                        "secured; the dialogue was ended.");
        }
        const bool startTls = a.kind == Action::StartTls;
        if (a.kind != Action::Status || !a.write.isEmpty())
            actions.append(std::move(a));
        if (startTls)
            break;  // the rest arrives encrypted
    }
    return actions;
}

// The state becomes Failed at once, so later bytes are ignored, yet the action still carries a
// QUIT for the caller to write. socketError() and fail() return text alone.
SmtpSession::Action SmtpSession::failure(const QByteArray &message)
{
    Action a;
    a.kind = Action::Failure;
    a.message = message;
    a.write = "QUIT\r\n";
    m_state = State::Failed;
    return a;
}

SmtpSession::Action SmtpSession::handleReply(const QByteArray &reply)
{
    Action a;
    const QByteArray replyCode = reply.left(3);
    if (Val(replyCode) > 354)
        return failure("Error: " + replyCode + shownReply(reply));
    if (replyCode == "220") {
        // A greeting in the middle starts the dialogue again, a few times at most.
        if (m_greeted && ++m_restarts > kMaxSmtpRestarts)
            return failure("The mail server started the dialogue again " + QByteArray::number(m_restarts)
                           + " times; the dialogue was ended.");
        m_state = State::Helo;
        m_greeted = true;
    }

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
        if (m_message.standard) {
            // Security None keeps today's body bytes: the line end before the closing "." comes
            // on top of the body's own, as in the plain message.
            QByteArray text = mime::composeMessage(contentOf(m_message), true);
            if (!m_message.attach)
                text += "\r\n";
            a.write = dataText(text);
        } else {
            m_message.messageBody = ReplaceAll(m_message.messageBody, "\r", "\r\n");
            a.write = messageText(m_message);
        }
        m_state = State::Quit;
        break;
    case State::Quit:
        a.status = "QUIT";
        a.progress = 7;
        a.write = "QUIT\r\n";
        m_state = State::Close;
        break;
    default:
        break;
    }
    return a;
}

SmtpSession::Action SmtpSession::handleEsmtpReply(const QByteArray &reply)
{
    Action a;
    const int code = replyNumber(reply);
    const auto refused = [&] { return failure("Error: " + reply.left(3) + shownReply(reply)); };
    const auto loginRefused = [&] {
        // RFC 4954 6: 535, the credentials are wrong; other codes say nothing of the password.
        m_passwordRefused = code == 535;
        return failure("The mail server refused the login of " + oneLine(m_options.user) + ": " + shownReply(reply));
    };
    switch (m_state) {
    case State::Connecting:
        if (code != 220)
            return refused();
        m_greeted = true;
        a.status = withEllipsis("EHLO");
        a.progress = stepOf(State::Ehlo);
        a.write = "EHLO " + m_clientName + "\r\n";
        m_state = State::Extensions;
        return a;
    case State::Extensions:
        if (code != 250)
            return refused();
        m_extensions = parseEhloReply(reply);
        return afterExtensions();
    case State::StartTls:
        if (code != 220)
            return failure("The mail server refused STARTTLS: " + shownReply(reply));
        a.kind = Action::StartTls;
        a.status = withEllipsis("Securing the connection");
        a.progress = stepOf(State::StartTls);
        m_state = State::Handshake;
        return a;
    case State::Handshake:
        return failure("The mail server answered before the connection was secured; the dialogue was ended.");
    case State::AuthLoginUser:
        if (code != 334)
            return loginRefused();
        a.status = withEllipsis("Logging in");
        a.progress = stepOf(State::Authenticated);
        a.write = m_options.user.toBase64() + "\r\n";
        m_state = State::AuthLoginPassword;
        return a;
    case State::AuthLoginPassword: {
        if (code != 334)
            return loginRefused();
        a.status = withEllipsis("Logging in");
        a.progress = stepOf(State::Authenticated);
        QByteArray encoded = m_options.password.toBase64();
        a.write = encoded + "\r\n";
        a.secret = true;
        secrets::wipe(encoded);
        secrets::wipe(m_options.password);  // sent: no longer needed
        m_state = State::Authenticated;
        return a;
    }
    case State::Authenticated:
        if (code != 235)
            return loginRefused();
        return mailFrom();
    case State::RcptTo: {
        if (code / 100 != 2)
            return refused();
        QByteArrayList recipients;
        for (const QByteArray &r : m_message.recipientList.split(','))
            if (!r.trimmed().isEmpty())
                recipients.append(oneLine(r.trimmed()));
        if (recipients.isEmpty())
            return failure("Please enter a recipient in the To: field.");
        ++m_recipientIndex;
        a.status = withEllipsis("RCPT TO");
        a.progress = stepOf(State::RcptTo);
        a.write = "RCPT TO:<" + recipients.value(m_recipientIndex - 1) + ">\r\n";
        if (m_recipientIndex >= recipients.size()) {
            m_recipientIndex = 0;
            m_state = State::Data;
        }
        return a;
    }
    case State::Data:
        if (code / 100 != 2)
            return refused();
        a.status = withEllipsis("DATA");
        a.progress = stepOf(State::Data);
        a.write = "DATA\r\n";
        m_state = State::Send;
        return a;
    case State::Send:
        if (code != 354)
            return refused();
        a.status = withEllipsis("Sending message");
        a.progress = stepOf(State::Send);
        a.write = std::exchange(m_wire, QByteArray());
        m_state = State::Quit;
        return a;
    case State::Quit:
        if (code / 100 != 2)
            return refused();
        a.status = "QUIT";
        a.progress = stepOf(State::Quit);
        a.write = "QUIT\r\n";
        m_state = State::Close;
        return a;
    default:
        return a;
    }
}

SmtpSession::Action SmtpSession::afterExtensions()
{
    Action a;
    if (m_options.security == SmtpSecurity::StartTls && !m_tls) {
        // No silent downgrade: without STARTTLS nothing more goes out in the clear.
        if (!m_extensions.startTls)
            return failure("The mail server does not offer STARTTLS, so the connection cannot be secured. "
                           "Nothing was sent.");
        a.status = withEllipsis("STARTTLS");
        a.progress = stepOf(State::StartTls);
        a.write = "STARTTLS\r\n";
        m_state = State::StartTls;
        return a;
    }
    if (m_options.user.isEmpty())
        return mailFrom();
    a.status = withEllipsis("Logging in");
    a.progress = stepOf(State::Authenticated);
    if (m_extensions.auth.contains("PLAIN")) {
        // RFC 4616: authorization identity empty, then user and password.
        QByteArray plain = '\0' + m_options.user + '\0' + m_options.password;
        QByteArray encoded = plain.toBase64();
        a.write = "AUTH PLAIN " + encoded + "\r\n";
        a.secret = true;
        secrets::wipe(plain);
        secrets::wipe(encoded);
        secrets::wipe(m_options.password);  // sent: no longer needed
        m_state = State::Authenticated;
    } else if (m_extensions.auth.contains("LOGIN")) {
        a.write = "AUTH LOGIN\r\n";
        m_state = State::AuthLoginUser;
    } else {
        return failure(m_extensions.auth.isEmpty()
                           ? "The mail server offers no login (AUTH), but a user name is set. Nothing was sent."
                           : "The mail server offers no login this program knows (AUTH PLAIN or LOGIN), only "
                               + m_extensions.auth.join(' ') + ". Nothing was sent.");
    }
    return a;
}

// Composes the whole message before MAIL FROM is written, because its length is needed for the
// server's limit and for the SIZE parameter. The result waits in m_wire until the server answers
// DATA.
SmtpSession::Action SmtpSession::mailFrom()
{
    // One flag drives both the composing and the BODY parameter below. They must agree, so that
    // the declared body type matches what the composer was told it may use.
    const bool eightBit = m_extensions.eightBitMime;
    m_wire = dataText(mime::composeMessage(contentOf(m_message), eightBit));
    if (m_extensions.size > 0 && m_wire.size() > m_extensions.size) {
        // The length is read before m_wire is cleared, since the message text quotes it.
        const QByteArray size = QByteArray::number(m_wire.size());
        m_wire.clear();
        return failure("The message is " + size + " bytes, more than the mail server takes (at most "
                       + QByteArray::number(m_extensions.size) + " bytes). Nothing was sent.");
    }
    Action a;
    a.status = withEllipsis("MAIL FROM");
    a.progress = stepOf(State::MailFrom);
    a.write = "MAIL FROM:<" + oneLine(m_message.senderAddress) + ">";
    if (eightBit)
        a.write += " BODY=8BITMIME";
    if (m_extensions.size > 0)
        a.write += " SIZE=" + QByteArray::number(m_wire.size());  // RFC 1870
    a.write += "\r\n";
    m_state = State::RcptTo;
    return a;
}

// Does nothing outside Handshake. A call after the handshake of a direct TLS connection, still in
// Connecting, thus writes no EHLO ahead of the greeting.
QList<SmtpSession::Action> SmtpSession::tlsEstablished()
{
    if (m_state != State::Handshake)
        return {};
    m_tls = true;
    m_extensions = SmtpExtensions();  // RFC 3207 4.2: forget what was said in the clear
    Action a;
    a.status = withEllipsis("EHLO");
    a.progress = stepOf(State::Handshake);
    a.write = "EHLO " + m_clientName + "\r\n";
    m_state = State::Extensions;
    return {a};
}

// Code 102 in state Close is the expected end and gives nothing, whereas 104 in Close or 102 in
// Data gives a text. Moving to Failed keeps a second error from being reported again.
std::optional<QByteArray> SmtpSession::socketError(int code)
{
    if (m_state == State::Failed || (code == kSocketClosed && m_state == State::Close))
        return std::nullopt;
    m_state = State::Failed;
    return QByteArray("A TCP error occurred: ") + Str(code);
}

// Unlike socketError(), this stays silent in Close whatever the cause: the server has answered the
// message by then, so a deadline running out while QUIT is pending is no news for the user.
std::optional<QByteArray> SmtpSession::fail(const QByteArray &message)
{
    if (finished())
        return std::nullopt;
    m_state = State::Failed;
    return message;
}

QByteArray SmtpSession::messageText(const SmtpMessage &m)
{
    QByteArray out = "From: " + oneLine(m.senderAddress) + "\r\nTo: " + oneLine(m.recipientList)
        + "\r\nSubject: " + oneLine(m.subjectLine) + "\r\n\r\n";
    out += m.messageBody;
    out += "\r\n";  // the line end before the closing "." comes on top of the body's own
    return dataText(out);
}

QByteArray SmtpSession::dataText(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 64 + 8);
    // RFC 5321 4.5.2: a line that begins with "." gets one more in front. Copied run by run
    // between line starts that hold a dot.
    if (text.startsWith('.'))
        out += '.';
    qsizetype pos = 0;
    while (true) {
        // For "a\r\n.b" the match is at 1: the run "a\r\n" is copied, a dot is added, and the next
        // run starts at 3 with ".b", which gives "a\r\n..b".
        const qsizetype at = text.indexOf("\r\n.", pos);
        if (at < 0) {
            out.append(text.sliced(pos));
            break;
        }
        out.append(text.sliced(pos, at + 2 - pos));
        out += '.';
        pos = at + 2;  // the line's own dot comes with the next run
    }
    // The closing dot must stand alone on its line, so text without a final CR LF gets one. Empty
    // text needs none and yields just ".\r\n".
    if (!out.isEmpty() && !out.endsWith("\r\n"))
        out += "\r\n";
    out += ".\r\n";
    return out;
}

}  // namespace velmora
