#pragma once
// The contest data server: one connection object per pilot, all on the event loop. Uploads are
// stored on a thread of their own, so that a slow disk or a database locked by another program
// never holds up the dialogue of any pilot; the pilot who sent one hears its answer once it is
// stored.
#include "hqsession.h"
#include "log.h"
#include "uploadstore.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <functional>

namespace velmora::hq {

struct ServerOptions {
    QString folder = QStringLiteral(".");
    int idleMs = 120000;        // a connection that completes no message this long is closed
    int messageMs = 30000;      // from a message's first byte to its end
    int uploadMs = 7200000;     // from the connection (or the last stored upload) to a stored upload
    int settleMs = 40;          // quiet time before a pilot ID or signature is answered
    qsizetype maxMessage = kDefaultMaxMessage;
    int maxClients = 100;
};

// Descriptors the server needs besides one per pilot: its own, the listening socket, a refused
// connection, and the files of an upload being stored.
inline constexpr int kSpareFiles = 16;
// The most pilots a process allowed `fileLimit` open files can serve (at least one).
int clientsWithinFileLimit(int wanted, qint64 fileLimit);

// A connection that ended without its upload stored: cut off, timed out, refused, not stored.
struct FailedAttempt {
    QDateTime at;  // UTC
    QString peer;  // address:port
    QByteArray pilotId;  // empty when the pilot had not sent one
    QString reason;
};

class HqServer : public QObject {
    Q_OBJECT
public:
    explicit HqServer(ServerOptions options, QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    // Closes the listening socket: no new pilot is taken; the connected ones go on.
    void stopAccepting();
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }
    int clientCount() const { return m_clients; }
    // Uploads handed to the store thread whose pilot has not been answered yet.
    int storesPending() const { return m_storesPending; }

    // One line per event worth an operator's eye (connections, stored uploads, failures), with
    // its priority: failures to store are errors, cut-off pilots and refusals warnings.
    std::function<void(LogLevel, const QString &)> report;
    // Runs on the store thread once an upload's files are written and before its table gets its
    // name (`stored` holds the names they will have): this is where the upload is committed.
    // False (with *error) means the upload is not stored after all: its files are removed and
    // the pilot hears so. Set it, and make what it uses, with runOnStoreThread().
    std::function<bool(const UploadRecord &record, const StoredUpload &stored, QString *error)> afterStore;
    // Every failed or cut-off attempt, for the office to see. Runs on the server's thread: it
    // must not wait (for a database, say).
    std::function<void(const FailedAttempt &attempt)> failed;
    // Runs `job` on the store thread after every upload handed to it so far, and waits for it.
    void runOnStoreThread(const std::function<void()> &job);
    ~HqServer() override;

signals:
    // After both files of an upload are in place.
    void uploadStored(const QString &tablePath, const velmora::hq::UploadRecord &record);

private:
    friend class Connection;
    void acceptPending();
    void takeConnection(QTcpSocket *socket);
    struct StoreResult {
        bool ok = false;
        QString table;
        QString error;    // when not ok
        QString warning;  // stored, but worth a line in the log
    };
    // The one place where a complete upload is stored, on the store thread; `done` runs on the
    // server's thread afterwards (unless `receiver` has gone by then).
    void store(UploadRecord record, QObject *receiver, std::function<void(const StoreResult &)> done);
    StoreResult storeNow(const UploadRecord &record);
    void connectionClosed() { --m_clients; }
    void say(const QString &line, LogLevel level = LogLevel::Info) const;
    void fail(const QString &peer, const QByteArray &pilotId, const QString &reason) const;

    ServerOptions m_options;
    QTcpServer m_server;  // listens; the connections are accepted by acceptPending()
    QSocketNotifier *m_acceptor = nullptr;
    QTimer m_resumeAccepting;
    QThread m_storeThread;
    QObject *m_storeContext = nullptr;  // lives on the store thread
    bool m_acceptPaused = false;
    int m_clients = 0;
    int m_storesPending = 0;
};

}  // namespace velmora::hq
