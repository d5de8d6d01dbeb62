#include "hqserver.h"

#include "uploadstore.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace velmora::hq {

HqServer::HqServer(ServerOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    connect(&m_server, &QTcpServer::newConnection, this, &HqServer::onNewConnection);
}

bool HqServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void HqServer::say(const QString &line) const
{
    if (report)
        report(line);
}

void HqServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QString peer = socket->peerAddress().toString() + u':' + QString::number(socket->peerPort());
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_clients >= m_options.maxClients) {
            say(QStringLiteral("refused %1: too many pilots connected").arg(peer));
            socket->write("ERR server busy");
            socket->disconnectFromHost();
            continue;
        }
        ++m_clients;
        say(QStringLiteral("connection from %1").arg(peer));

        // Everything of one connection lives as long as its socket.
        auto session = std::make_shared<HqSession>(m_options.maxMessage);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(m_options.idleMs);
        auto *settle = new QTimer(socket);
        settle->setSingleShot(true);
        settle->setInterval(m_options.settleMs);

        const auto apply = [this, socket, session, peer](SessionOutput out) {
            for (const QByteArray &reply : out.replies)
                socket->write(reply);
            if (out.upload) {
                QString error;
                const QDateTime when = QDateTime::currentDateTime();
                QString path = storeUpload(m_options.folder, *out.upload, when, &error);
                if (!path.isEmpty() && record && !record(*out.upload, path, when, peer, &error))
                    path.clear();
                if (path.isEmpty()) {
                    say(QStringLiteral("could not store the upload of %1: %2").arg(peer, error));
                    socket->write("ERR upload not stored");
                } else {
                    say(QStringLiteral("stored %1 (%2 data lines) from %3").arg(path).arg(out.upload->dataLines).arg(peer));
                    socket->write(kFarewell);
                    emit uploadStored(path);
                }
            }
            if (out.close)
                socket->disconnectFromHost();
        };

        connect(socket, &QTcpSocket::readyRead, socket, [socket, session, idle, settle, apply] {
            idle->start();
            apply(session->feed(socket->readAll()));
            if (session->waitingForSettle())
                settle->start();
            else
                settle->stop();
        });
        connect(settle, &QTimer::timeout, socket, [session, apply] { apply(session->settle()); });
        connect(idle, &QTimer::timeout, socket, [this, socket, peer] {
            say(QStringLiteral("closing %1: idle too long").arg(peer));
            socket->write("ERR idle time-out");
            socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, session, peer] {
            --m_clients;
            if (session->uploadInProgress())
                say(QStringLiteral("%1 left mid-upload; the partial upload is discarded").arg(peer));
            else
                say(QStringLiteral("%1 disconnected").arg(peer));
        });
        idle->start();
    }
}

}  // namespace velmora::hq
