#pragma once
// The contest data server: one HqSession per pilot connection, all on the event loop.
#include "hqsession.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

namespace velmora::hq {

struct ServerOptions {
    QString folder = QStringLiteral(".");
    int idleMs = 120000;    // a connection silent this long is closed
    int settleMs = 40;      // quiet time that completes a pilot or signature message
    qsizetype maxMessage = kDefaultMaxMessage;
    int maxClients = 100;
};

class HqServer : public QObject {
    Q_OBJECT
public:
    explicit HqServer(ServerOptions options, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    int clientCount() const { return m_clients; }

    // One line per event worth an operator's eye (connections, stored uploads, failures).
    std::function<void(const QString &)> report;
    // Runs once an upload's file is written, before the pilot is told: false (with *error) means
    // the upload is not stored after all, and the pilot hears so.
    std::function<bool(const CompletedUpload &upload, const QString &path, const QDateTime &when, const QString &peer,
                       QString *error)>
        record;

signals:
    void uploadStored(const QString &path);

private:
    void onNewConnection();
    void say(const QString &line) const;

    ServerOptions m_options;
    QTcpServer m_server;
    int m_clients = 0;
};

}  // namespace velmora::hq
