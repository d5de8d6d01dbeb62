#pragma once
// The client side of an SMTP dialogue (RFC 821 subset: HELO, RSET, MAIL, RCPT, DATA, QUIT),
// without a socket: it is fed the bytes received and answers with what to show and write.
#include <QAbstractSocket>
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>

namespace velmora {

inline constexpr quint16 kSmtpPort = 25;

struct SmtpMessage {
    QByteArray recipientList;  // one or more addresses separated by ","
    QByteArray senderAddress;
    QByteArray subjectLine;
    QByteArray messageBody;  // lines end with CR
};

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
    enum class State { Connecting, Helo, Rset, MailFrom, RcptTo, Data, Send, Quit, Close, Failed };

    struct Action {
        enum Kind { Status, Failure };
        Kind kind = Status;
        QByteArray status;  // Status: text and progress step to show
        int progress = 0;
        QByteArray message;  // Failure: message box text, shown before write goes out
        QByteArray write;    // bytes for the socket
    };

    explicit SmtpSession(SmtpMessage message);

    // Bytes as they arrive; a reply is acted on once complete (its last line ended by CR LF,
    // continuation lines "nnn-" joined to it). Returns one action per reply handled.
    QList<Action> receive(QByteArrayView bytes);

    // A socket error with a code of socketErrorCode(); returns the message box text, or
    // nothing when the error is the server closing after QUIT or the dialogue already ended.
    std::optional<QByteArray> socketError(int code);

    // The user gave up; nothing more is answered.
    void cancel() { m_state = State::Failed; }

    State state() const { return m_state; }
    // "helo", "rset", "mail_from", "rcpt_to", "data", "send", "quit", "close"; empty before the
    // greeting and after a failure.
    QByteArray stateName() const;
    int recipientIndex() const { return m_recipientIndex; }
    const SmtpMessage &message() const { return m_message; }

    // The DATA part as written: headers, blank line, the body (whose lines already end with
    // CR LF) with leading dots doubled, then the closing ".".
    static QByteArray messageText(const SmtpMessage &message);

private:
    Action handleReply(const QByteArray &reply);

    SmtpMessage m_message;
    State m_state = State::Connecting;
    int m_recipientIndex = 0;
    QByteArray m_pending;
};

}  // namespace velmora
