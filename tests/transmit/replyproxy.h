#pragma once
// Sits between the upload client and a contest data server on 127.0.0.1: records every
// message of the client as the server gets it and can reword, split, replace or cut the replies.
#include <QByteArrayList>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

class ReplyProxy : public QObject {
    Q_OBJECT
public:
    explicit ReplyProxy(quint16 serverPort) : m_serverPort(serverPort)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, &ReplyProxy::accept);
    }
    quint16 port() const { return m_listener.serverPort(); }

    QByteArrayList fromClient;  // one entry per read; the client writes one message per reply
    QByteArrayList fromServer;
    // The pieces written to the client for the n-th reply (0-based), each in its own write.
    std::function<QByteArrayList(const QByteArray &reply, int n)> mangle = [](const QByteArray &r, int) {
        return QByteArrayList{r};
    };
    int closeBeforeReply = -1;  // closes both connections instead of passing this reply on

private:
    void accept()
    {
        m_client = m_listener.nextPendingConnection();
        m_server = new QTcpSocket(this);
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_client->readAll();
            fromClient.append(bytes);
            m_server->write(bytes);
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] {
            const QByteArray reply = m_server->readAll();
            const int n = int(fromServer.size());
            fromServer.append(reply);
            if (n == closeBeforeReply) {
                m_client->disconnectFromHost();
                m_server->disconnectFromHost();
                return;
            }
            writePieces(mangle(reply, n));
        });
        m_server->connectToHost(QHostAddress::LocalHost, m_serverPort);
    }
    void writePieces(QByteArrayList pieces)
    {
        if (pieces.isEmpty() || !m_client)
            return;
        m_client->write(pieces.takeFirst());
        m_client->flush();
        // A pause, so the pieces arrive as separate reads.
        if (!pieces.isEmpty())
            QTimer::singleShot(50, this, [this, pieces] { writePieces(pieces); });
    }

    quint16 m_serverPort;
    QTcpServer m_listener;
    QPointer<QTcpSocket> m_client;
    QTcpSocket *m_server = nullptr;
};
