#pragma once
// The door of the web page: every connection's request head and body are read here, bounded
// in size and time, before Qt HTTP Server sees a byte of them. Oversized heads, bodies the
// page never takes, path tricks, line ends other than CR LF, more than one request and slow
// senders get their 4xx here and are closed; one complete request, exactly the bytes checked,
// is handed on, and its connection closed once the answer is written. No client address (an
// IPv6 /64 counts as one) holds more than its share of the connections.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>

class QTcpSocket;

namespace velmora::hq {

struct GateLimits {
    qsizetype maxHead = 8192;        // request line and headers
    qsizetype maxRequestLine = 2048;
    int maxHeaders = 64;
    qsizetype maxBody = 4096;        // the forms' bodies
    qsizetype maxFileBody = 1100 * 1024;  // the roster or task file sent to POST /roster or /task, with its form around it
    int headMs = 5000;               // from accept to the whole request
    int lifeMs = 60000;              // from accept to the close, whatever happens
    int maxConnections = 64;
    int maxPerAddress = 8;           // a browser opens six at most
};

// What identifies one client for the limits: an IPv4 address (also written as IPv6), or the
// /64 network of an IPv6 address, which one client usually has whole.
QByteArray clientKey(const QHostAddress &address);

struct RequestScan {
    enum class Verdict { NeedMore, Complete, Reject } verdict = Verdict::NeedMore;
    int status = 0;          // for Reject
    qsizetype length = 0;    // for Complete: head and body; for NeedMore, once the head is in: what the request needs
};

// Looks at what has arrived of one request so far. Complete only when the bytes are exactly one
// request: anything after it is refused, as is a CR or LF in the head that is not one CR LF.
RequestScan scanRequest(QByteArrayView bytes, const GateLimits &limits);

// A whole reply for a request the gate refuses: status line, headers, a short text.
QByteArray refusal(int status);
QByteArray reasonPhrase(int status);

class HttpGate : public QTcpServer {
    Q_OBJECT
public:
    explicit HttpGate(GateLimits limits, QObject *parent = nullptr);
    int connections() const { return m_connections; }

protected:
    void incomingConnection(qintptr handle) override;

private:
    void check(QTcpSocket *socket);
    void handOver(QTcpSocket *socket);

    GateLimits m_limits;
    int m_connections = 0;
    QHash<QByteArray, int> m_perClient;
};

}  // namespace velmora::hq
