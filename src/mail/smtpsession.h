#pragma once
// The client side of an SMTP dialogue, without a socket: it is fed the bytes received and
// answers with what to show and write. Security None speaks the RFC 821 subset (HELO, RSET,
// MAIL, RCPT, DATA, QUIT); STARTTLS and TLS speak ESMTP (RFC 5321) with STARTTLS (RFC 3207),
// AUTH PLAIN / LOGIN (RFC 4954), SIZE (RFC 1870) and 8BITMIME (RFC 6152).
#include "mailsettings.h"
#include "mime.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace velmora {

inline constexpr quint16 kSmtpPort = 25;
// A reply line longer than this, or a reply of more lines, ends the dialogue (RFC 5321
// 4.5.3.1.5 allows 512 bytes a line; servers list a few dozen extensions at most).
inline constexpr qsizetype kMaxReplyLine = 4096;
inline constexpr int kMaxReplyLines = 256;
// The dialogue only moves forward: a server may start it again with a new greeting this many
// times, and send at most this many replies beyond one per recipient; past that it would never
// let the dialogue end.
inline constexpr int kMaxSmtpRestarts = 3;
inline constexpr int kSpareSmtpReplies = 16;

struct SmtpMessage {
    QByteArray recipientList;  // one or more addresses separated by ","
    QByteArray senderAddress;
    QByteArray subjectLine;
    QByteArray messageBody;  // lines end with CR
    // The standard form (Date, Message-ID, MIME, attachment); without it, and with security
    // None, the message goes as From, To, Subject and the body alone.
    bool standard = false;
    QByteArray date = {};
    QByteArray messageId = {};
    bool attach = false;
    QByteArray attachmentName = {};
    QByteArray attachment = {};
};

struct SmtpOptions {
    SmtpSecurity security = SmtpSecurity::None;
    QByteArray user;  // empty: no AUTH
    QByteArray password;
};

// What the server offers in its reply to EHLO.
struct SmtpExtensions {
    bool startTls = false;
    bool eightBitMime = false;
    qint64 size = 0;  // 0: no limit given
    QByteArrayList auth;  // mechanisms, upper case
};
SmtpExtensions parseEhloReply(QByteArrayView reply);

// The EHLO argument (RFC 5321 4.1.1.1): the host's name when it is a full domain name,
// otherwise the address literal of the connection's local end ("[192.0.2.1]", "[IPv6:...]").
QByteArray ehloArgument(const QString &hostName, const QString &localAddress);

// Fixed codes for socket errors; 102 = the connection was closed or lost.
enum SmtpSocketCode : int {
    kSocketRefused = 100,
    kSocketOther = 101,
    kSocketClosed = 102,
    kSocketHostNotFound = 103,
    kSocketTimeout = 104,
    kSocketAddressInUse = 105,
    kSocketAccess = 106,
    kSocketProxy = 107,
    kSocketTls = 108,
};
int socketErrorCode(QAbstractSocket::SocketError error);

class SmtpSession {
public:
    // Each state names what the next reply makes the client send.
    enum class State {
        Connecting, Helo, Rset, MailFrom, RcptTo, Data, Send, Quit, Close, Failed,
        // ESMTP only
        Ehlo, Extensions, StartTls, Handshake, AuthLoginUser, AuthLoginPassword, Authenticated
    };

    struct Action {
        enum Kind { Status, Failure, StartTls };
        Kind kind = Status;
        QByteArray status;  // Status, StartTls: text and progress step to show
        int progress = 0;
        QByteArray message;  // Failure: message box text, shown before write goes out
        QByteArray write;    // bytes for the socket
        bool secret = false; // write carries the password: wiped once written
    };

    // A password in the options marks the process not dumpable (secrets::holding()); it is
    // wiped once sent, and with the session.
    explicit SmtpSession(SmtpMessage message, SmtpOptions options = {});
    ~SmtpSession();
    SmtpSession(const SmtpSession &) = delete;
    SmtpSession &operator=(const SmtpSession &) = delete;

    // Bytes as they arrive; a reply is acted on once complete (its last line ended by CR LF,
    // continuation lines "nnn-" joined to it). Returns one action per reply handled.
    QList<Action> receive(QByteArrayView bytes);

    // The TLS handshake after STARTTLS has succeeded: EHLO again.
    QList<Action> tlsEstablished();
    // The EHLO argument; set by the socket adapter once the connection's local end is known.
    void setClientName(const QByteArray &name) { m_clientName = name; }

    // A socket error with a code of socketErrorCode(); returns the message box text, or
    // nothing when the error is the server closing after QUIT or the dialogue already ended.
    std::optional<QByteArray> socketError(int code);
    // Any other end (a deadline, a refused certificate): the text, or nothing when already ended.
    std::optional<QByteArray> fail(const QByteArray &message);

    // The user gave up; nothing more is answered.
    void cancel() { m_state = State::Failed; }

    State state() const { return m_state; }
    bool finished() const { return m_state == State::Close || m_state == State::Failed; }
    // "helo", "rset", "mail_from", "rcpt_to", "data", "send", "quit", "close" (and "ehlo",
    // "extensions", "starttls", "tls", "auth_user", "auth_password", "auth"); empty before
    // the greeting and after a failure.
    QByteArray stateName() const;
    int recipientIndex() const { return m_recipientIndex; }
    const SmtpMessage &message() const { return m_message; }
    const SmtpOptions &options() const { return m_options; }
    bool greeted() const { return m_greeted; }
    // The server refused the login with 535: the password is wrong.
    bool passwordRefused() const { return m_passwordRefused; }
    // The progress bar's maximum: 7 for security None, one step per command otherwise.
    int progressSteps() const;

    // The DATA part as written in security None without the standard form: headers, blank
    // line, the body (whose lines already end with CR LF) with leading dots doubled, then ".".
    static QByteArray messageText(const SmtpMessage &message);
    // Any message text (CR LF lines) with leading dots doubled and the closing "." line.
    static QByteArray dataText(QByteArrayView text);

private:
    Action handleReply(const QByteArray &reply);
    Action handleEsmtpReply(const QByteArray &reply);
    Action failure(const QByteArray &message);
    Action afterExtensions();
    Action mailFrom();
    int stepOf(State command) const;

    SmtpMessage m_message;
    SmtpOptions m_options;
    State m_state = State::Connecting;
    int m_recipientIndex = 0;
    QByteArray m_pending;
    qsizetype m_lineStart = 0;  // where the incomplete line of m_pending starts
    int m_lines = 0;            // complete lines of the reply being received
    int m_replies = 0;          // replies handled
    int m_restarts = 0;         // greetings after the first
    QByteArray m_clientName = "[127.0.0.1]";
    SmtpExtensions m_extensions;
    bool m_tls = false;
    bool m_greeted = false;
    bool m_passwordRefused = false;
    QByteArray m_wire;  // the DATA part, composed with MAIL FROM
};

}  // namespace velmora
