#pragma once
// A contest server of the test's own making on 127.0.0.1: answers each read of the client as
// the test says, or streams bytes at it on a timer, for a bounded time.
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

// The plain dialogue's answers from the greeting to the signature, as a server that offers
// nothing more gives them; false for any other message.
inline bool answerPlainLogin(QTcpSocket *s, const QByteArray &message)
{
    if (message == "Helau")
        s->write("Login OK");
    else if (message.startsWith("BRISVANEID ="))
        s->write("BOTID OK");
    else if (message.startsWith("CPILOTID ="))
        s->write("CPILOT OK");
    else if (message.startsWith("CONTESTSIG ="))
        s->write("CONTESTSIG OK");
    else
        return false;
    return true;
}

class ScriptedServer : public QObject {
    Q_OBJECT
public:
    ScriptedServer()
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, [this] {
            socket = m_listener.nextPendingConnection();
            if (onConnection)
                onConnection(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                if (!readPaced)
                    onBytes(socket->readAll());
            });
        });
    }
    quint16 port() const { return m_listener.serverPort(); }

    // Called with each read of the client's bytes; the default answers nothing.
    std::function<void(QTcpSocket *, const QByteArray &)> answer;
    std::function<void(QTcpSocket *)> onConnection;
    QByteArray received;
    QPointer<QTcpSocket> socket;
    bool readPaced = false;  // the test reads the client's bytes itself (see readSlowly)

    // Writes `chunk` every `intervalMs` until the client leaves; after `forMs` the server
    // gives up and closes, so a client that never stops cannot hold the test.
    void stream(const QByteArray &chunk, int intervalMs, int forMs)
    {
        auto *timer = new QTimer(this);
        const QDeadlineTimer giveUp(forMs);
        connect(timer, &QTimer::timeout, this, [this, timer, giveUp, chunk] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState || giveUp.hasExpired()) {
                if (socket)
                    socket->abort();
                timer->stop();
                timer->deleteLater();
                return;
            }
            // Only as much as the client takes: a client that stops reading must not fill memory here.
            if (socket->bytesToWrite() < 1024 * 1024)
                socket->write(chunk);
        });
        timer->start(intervalMs);
    }

    // Takes at most `bytes` of the client's bytes every `intervalMs`.
    void readSlowly(qint64 bytes, int intervalMs)
    {
        readPaced = true;
        socket->setReadBufferSize(bytes);
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(bytes));
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, this, [this, bytes] {
            const QByteArray got = socket->read(bytes);
            if (!got.isEmpty())
                onBytes(got);
        });
        timer->start(intervalMs);
    }

private:
    void onBytes(const QByteArray &bytes)
    {
        received += bytes;
        if (answer)
            answer(socket, bytes);
    }

    QTcpServer m_listener;
};
