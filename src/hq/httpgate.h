#pragma once
// The door of the web page: every connection's request head and body are read here, bounded
// in size and time, before Qt HTTP Server sees a byte of them. Oversized heads, bodies the
// page never takes, path tricks and slow senders get their 4xx here and are closed; a
// complete request is handed on, and its connection closed once the answer is written.
#include <QByteArray>
#include <QByteArrayView>
#include <QTcpServer>

class QTcpSocket;

namespace velmora::hq {

struct GateLimits {
    qsizetype maxHead = 8192;        // request line and headers
    qsizetype maxRequestLine = 2048;
    int maxHeaders = 64;
    qsizetype maxBody = 4096;        // the login form's body, and any other but the task file's
    qsizetype maxTaskBody = 1024 * 1024;  // the day's task uploaded as a CUP file (POST /task)
    int headMs = 10000;              // from accept to the whole request
    int lifeMs = 60000;              // from accept to the close, whatever happens
    int maxConnections = 64;
};

struct RequestScan {
    enum class Verdict { NeedMore, Complete, Reject } verdict = Verdict::NeedMore;
    int status = 0;          // for Reject
    qsizetype length = 0;    // for Complete: head and body
};

// Looks at what has arrived of one request so far.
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
};

}  // namespace velmora::hq
