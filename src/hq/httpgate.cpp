#include "httpgate.h"

#include "websecurity.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace velmora::hq {
namespace {

using Verdict = RequestScan::Verdict;

RequestScan reject(int status)
{
    RequestScan s;
    s.verdict = Verdict::Reject;
    s.status = status;
    return s;
}

bool equalsNoCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A path segment ".." (also written with %2e) could climb out of any folder a handler maps.
bool climbs(QByteArrayView target)
{
    // The query is left out of the test: "/list?from=.." passes, "/a/..?x" does not.
    const qsizetype query = target.indexOf('?');
    // Lower case first, so that %2E and %2e meet the same replacement. "/a/%2E%2e%5Cb" becomes
    // "/a/../b" and its middle segment is caught, while "/a..b" passes because whole segments are
    // compared.
    QByteArray plain = target.first(query < 0 ? target.size() : query).toByteArray().toLower();
    plain.replace("%2e", ".");
    plain.replace("%2f", "/");
    plain.replace("%5c", "/");
    plain.replace('\\', '/');
    for (const QByteArray &segment : plain.split('/'))
        if (segment == ".." || segment == ".")
            return true;
    return false;
}

// RFC 9110 5.6.2: the characters of a header field's name.
bool tokenChar(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
           || QByteArrayView("!#$%&'*+-.^_`|~").contains(ch);
}

// Index of the first CR or LF in `head` that is not part of a CR LF, or -1. A CR at the very
// end may still get its LF.
qsizetype strayLineEnd(QByteArrayView head)
{
    for (qsizetype i = 0; i < head.size(); ++i) {
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            return i;
        if (head[i] == '\r' && i + 1 < head.size() && head[i + 1] != '\n')
            return i;
    }
    return -1;
}

}  // namespace

QByteArray clientKey(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    if (v4)
        return QByteArray::number(ip);
    const Q_IPV6ADDR ip6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(ip6.c), 8).toHex() + "/64";
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
    }
}

// The length is taken from the body itself: 404 gives "404 Not Found\n", 14 bytes. "Connection:
// close" fits the callers here, which disconnect right after writing this.
QByteArray refusal(int status)
{
    const QByteArray body = QByteArray::number(status) + ' ' + reasonPhrase(status) + '\n';
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : securityHeaders())
        out += name + ": " + value + "\r\n";
    out += "Content-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

RequestScan scanRequest(QByteArrayView bytes, const GateLimits &limits)
{
    // Qt HTTP Server also ends lines at a bare LF: a header hidden behind one would pass
    // unseen here. Only CR LF ends a line of the head, and nothing else may hold a CR or LF.
    const qsizetype headSoFar = bytes.indexOf("\r\n\r\n");
    if (strayLineEnd(headSoFar < 0 ? bytes : bytes.first(headSoFar + 4)) >= 0)
        return reject(400);
    const qsizetype lineEnd = bytes.indexOf("\r\n");
    if (lineEnd < 0)
        return bytes.size() > limits.maxRequestLine ? reject(414) : RequestScan{};
    if (lineEnd > limits.maxRequestLine)
        return reject(414);

    // Request line: METHOD SP target SP HTTP/1.x (RFC 9112 3).
    const QByteArrayView line = bytes.first(lineEnd);
    const qsizetype sp1 = line.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : line.indexOf(' ', sp1 + 1);
    if (sp1 <= 0 || sp2 < 0 || line.indexOf(' ', sp2 + 1) >= 0)
        return reject(400);
    const QByteArrayView method = line.first(sp1);
    const QByteArrayView target = line.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = line.sliced(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return version.startsWith("HTTP/") ? reject(505) : reject(400);
    if (method != "GET" && method != "POST")
        return reject(method == "HEAD" || method == "PUT" || method == "DELETE" || method == "OPTIONS" ? 405 : 501);
    if (!target.startsWith('/') || target.startsWith("//"))
        return reject(400);
    for (char ch : target)
        if (static_cast<unsigned char>(ch) <= 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
            return reject(400);
    if (climbs(target))
        return reject(400);

    const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return bytes.size() > limits.maxHead ? reject(431) : RequestScan{};
    if (headEnd + 4 > limits.maxHead)
        return reject(431);

    qsizetype bodyLength = 0;
    bool haveLength = false;
    int headers = 0;
    qsizetype pos = lineEnd + 2;
    while (pos < headEnd + 2) {
        const qsizetype end = bytes.indexOf("\r\n", pos);
        const QByteArrayView field = bytes.sliced(pos, end - pos);
        pos = end + 2;
        if (++headers > limits.maxHeaders)
            return reject(431);
        const qsizetype colon = field.indexOf(':');
        if (colon <= 0)
            return reject(400);
        const QByteArrayView name = field.first(colon);
        for (char ch : name)
            if (!tokenChar(ch))
                return reject(400);
        const QByteArrayView value = field.sliced(colon + 1).trimmed();
        for (char ch : value)
            if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || ch == 0x7F)
                return reject(400);
        if (equalsNoCase(name, "Transfer-Encoding"))
            return reject(501);
        if (equalsNoCase(name, "Content-Length")) {
            if (value.isEmpty() || value.size() > 12)
                return value.isEmpty() ? reject(400) : reject(413);
            qsizetype n = 0;
            for (char ch : value) {
                if (ch < '0' || ch > '9')
                    return reject(400);
                n = n * 10 + (ch - '0');
            }
            if (haveLength && n != bodyLength)
                return reject(400);
            haveLength = true;
            bodyLength = n;
        }
    }
    // Only the roster's and the task's forms carry a file.
    const bool fileForm = method == "POST" && (target == "/roster" || target.startsWith("/roster?") || target == "/task");
    if (bodyLength > (fileForm ? limits.maxFileBody : limits.maxBody))
        return reject(413);
    if (method == "POST" && !haveLength)
        return reject(411);
    const qsizetype total = headEnd + 4 + bodyLength;
    if (bytes.size() < total)
        return RequestScan{RequestScan::Verdict::NeedMore, 0, total};
    // One request per connection: a second one behind it would reach the server unchecked.
    if (bytes.size() > total)
        return reject(400);
    RequestScan done;
    done.verdict = Verdict::Complete;
    done.length = total;
    return done;
}

HttpGate::HttpGate(GateLimits limits, QObject *parent) : QTcpServer(parent), m_limits(limits)
{
    // Out of descriptors: wait a little instead of failing on the same pending connection at
    // full speed.
    connect(this, &QTcpServer::acceptError, this, [this] {
        pauseAccepting();
        QTimer::singleShot(500, this, &QTcpServer::resumeAccepting);
    });
}

void HttpGate::incomingConnection(qintptr handle)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    const QByteArray client = clientKey(socket->peerAddress());
    const bool full = m_connections >= m_limits.maxConnections;
    if (full || m_perClient.value(client) >= m_limits.maxPerAddress) {
        // One client's share is used up: that client waits, everyone else is still served.
        socket->write(refusal(full ? 503 : 429));
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QTimer::singleShot(2000, socket, &QTcpSocket::abort);
        return;
    }
    ++m_connections;
    ++m_perClient[client];
    // What the socket holds for a request stays within one request's limits; a client that
    // sends more just waits in TCP until the deadline.
    socket->setReadBufferSize(m_limits.maxHead + m_limits.maxBody + 1024);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket, client] {
        --m_connections;
        if (--m_perClient[client] <= 0)
            m_perClient.remove(client);
        socket->deleteLater();
    });
    socket->setProperty("velmoraGate", true);

    auto *head = new QTimer(socket);
    head->setSingleShot(true);
    connect(head, &QTimer::timeout, socket, [socket] {
        if (socket->property("velmoraGate").toBool()) {
            socket->write(refusal(408));
            socket->disconnectFromHost();
        }
    });
    head->start(m_limits.headMs);
    // Nothing a client does, slow reading included, keeps a connection past this.
    QTimer::singleShot(m_limits.lifeMs, socket, &QTcpSocket::abort);

    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { check(socket); });
    if (socket->bytesAvailable() > 0)
        check(socket);
}

void HttpGate::check(QTcpSocket *socket)
{
    if (!socket->property("velmoraGate").toBool())
        return;
    const RequestScan s = scanRequest(socket->peek(socket->bytesAvailable()), m_limits);
    if (s.verdict == RequestScan::Verdict::NeedMore) {
        // A body larger than the buffer, within the limits scanRequest() checked: room for it.
        if (s.length > socket->readBufferSize())
            socket->setReadBufferSize(s.length + 1024);
        // A full buffer without a whole request cannot become one.
        if (socket->bytesAvailable() >= socket->readBufferSize()) {
            socket->setProperty("velmoraGate", false);
            socket->write(refusal(431));
            socket->disconnectFromHost();
        }
        return;
    }
    socket->setProperty("velmoraGate", false);
    if (s.verdict == RequestScan::Verdict::Reject) {
        socket->write(refusal(s.status));
        socket->disconnectFromHost();
        return;
    }
    handOver(socket);
}

void HttpGate::handOver(QTcpSocket *socket)
{
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    QPointer<QTcpSocket> guard(socket);
    // The HTTP server takes the socket and reads the request already waiting in it; it answers
    // before the signal returns.
    addPendingConnection(socket);
    if (guard && guard->state() == QAbstractSocket::ConnectedState)
        emit guard->readyRead();
    if (!guard)
        return;
    // One request per connection: whatever comes later is never read by the HTTP server, only
    // the request the gate has checked.
    disconnect(guard, &QIODevice::readyRead, nullptr, nullptr);
    if (guard->state() == QAbstractSocket::ConnectedState)
        guard->disconnectFromHost();
}

}  // namespace velmora::hq
