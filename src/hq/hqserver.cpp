#include "hqserver.h"

#include "contestwords.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/socket.h>

namespace velmora::hq {
namespace {

// What one connection may hold: bytes read from the socket but not handled, and replies the
// pilot has not read yet. A pilot that stops reading is not read from until its replies drain.
constexpr qint64 kReadBuffer = 64 * 1024;
constexpr qint64 kMaxQueued = 64 * 1024;
constexpr qint64 kChunk = 16 * 1024;

QHostAddress plainAddress(const QHostAddress &a)
{
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip) : a;
}

// Hands what is queued to the system and closes. A peer that does not read what is left is not
// waited for: the connection is aborted and its memory freed at once.
void closeNow(QTcpSocket *socket)
{
    socket->flush();
    if (socket->bytesToWrite() > 0)
        socket->abort();
    else
        socket->disconnectFromHost();
}

}  // namespace

int clientsWithinFileLimit(int wanted, qint64 fileLimit)
{
    return int(std::clamp<qint64>(fileLimit - kSpareFiles, 1, wanted));
}

// One pilot's connection: the socket, the dialogue, and the deadlines that trickling cannot extend.
class Connection : public QObject {
public:
    Connection(HqServer *server, QTcpSocket *socket)
        : QObject(server), m_server(server), m_socket(socket), m_session(server->m_options.maxMessage),
          m_chunk(kChunk, Qt::Uninitialized)
    {
        socket->setParent(this);
        m_address = plainAddress(socket->peerAddress());
        m_port = socket->peerPort();
        m_peer = m_address.toString() + u':' + QString::number(m_port);
        // Replies are small and each waits for the next message: send them at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(kReadBuffer);

        m_settle.setSingleShot(true);
        m_settle.setInterval(server->m_options.settleMs);
        m_watch.setSingleShot(true);
        connect(&m_settle, &QTimer::timeout, this, [this] {
            m_out.clear();
            m_session.settle(m_out);
            apply();
            afterInput();
        });
        connect(&m_watch, &QTimer::timeout, this, &Connection::checkDeadlines);
        connect(socket, &QTcpSocket::readyRead, this, &Connection::readSome);
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (!m_reading && queued() < kMaxQueued && m_socket->bytesAvailable() > 0)
                readSome();
        });
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (m_storing)
                m_server->say(QStringLiteral("%1 left while its upload was being stored").arg(m_peer), LogLevel::Warning);
            else if (m_session.uploadInProgress()) {
                m_server->say(QStringLiteral("%1 %2 mid-upload; the partial upload is discarded")
                                  .arg(m_peer, m_closing ? QStringLiteral("closed") : QStringLiteral("left")),
                              LogLevel::Warning);
                if (!m_failed)
                    m_server->fail(m_peer, m_session.pilotId(), QStringLiteral("cut off mid-upload; the partial upload is discarded"));
            } else if (!m_closing)
                m_server->say(QStringLiteral("%1 disconnected").arg(m_peer));
            m_server->connectionClosed();
            m_watch.stop();
            m_settle.stop();
            deleteLater();
        });

        m_clock.start();
        m_idleAt = m_server->m_options.idleMs;
        m_uploadAt = m_server->m_options.uploadMs;
        armWatch();
    }

    const QString &peer() const { return m_peer; }

private:
    void readSome()
    {
        // While an upload is being stored nothing more is handled: its answer goes out first.
        if (m_storing)
            return;
        // Replies not read by the pilot stop the reading; the socket's bounded buffer then holds
        // the pilot back. Reading goes on once they drain (bytesWritten).
        m_reading = true;
        do {
            while (!m_closing && !m_storing && queued() < kMaxQueued) {
                const qint64 n = m_socket->read(m_chunk.data(), m_chunk.size());
                if (n <= 0)
                    break;
                m_out.clear();
                m_session.feed(QByteArrayView(m_chunk.constData(), n), m_out);
                apply();
            }
            if (!m_closing)
                afterInput();
            // The replies may all have gone out: no bytesWritten will come for what is left.
        } while (!m_closing && !m_storing && queued() < kMaxQueued && m_socket->bytesAvailable() > 0);
        m_reading = false;
    }

    // Writes the replies and hands a completed upload to the store thread.
    void apply()
    {
        // Only accepted messages keep a connection alive, never refused ones.
        bool progress = false;
        for (const QByteArray &reply : std::as_const(m_out.replies)) {
            queue(reply);
            progress = progress || !reply.startsWith(contest::kErrorPrefix);
        }
        if (m_out.upload) {
            progress = true;
            m_storing = true;
            UploadRecord record{std::move(*m_out.upload), QDateTime::currentDateTimeUtc(), m_address, m_port};
            m_server->store(std::move(record), this, [this](const HqServer::StoreResult &result) { stored(result); });
        }
        if (progress) {
            m_idleAt = m_clock.elapsed() + m_server->m_options.idleMs;
            m_progressed = true;
        }
        if (m_out.close) {
            // The server ends the dialogue only over a broken rule; its last reply says which.
            QString why = QStringLiteral("closed by the server");
            for (const QByteArray &reply : std::as_const(m_out.replies))
                if (reply.startsWith(contest::kErrorPrefix))
                    why = QString::fromLatin1(reply);
            m_server->fail(m_peer, m_session.pilotId(), why);
            m_failed = true;
            m_closing = true;
            sendQueued();
            closeNow(m_socket);
        }
    }

    // The store thread is done with this connection's upload: "EDATA OK" only now.
    void stored(const HqServer::StoreResult &result)
    {
        m_storing = false;
        if (result.ok) {
            queue(kFarewell);
            m_uploadAt = m_clock.elapsed() + m_server->m_options.uploadMs;
        } else {
            m_server->say(QStringLiteral("could not store the upload of %1: %2").arg(m_peer, result.error), LogLevel::Error);
            m_server->fail(m_peer, m_session.pilotId(), QStringLiteral("not stored: ") + result.error);
            queue("ERR upload not stored");
        }
        m_idleAt = m_clock.elapsed() + m_server->m_options.idleMs;
        if (m_closing)
            return;
        // What came after "EDATA" in the same read, then the socket again.
        m_out.clear();
        m_session.feed({}, m_out);
        apply();
        if (m_closing)
            return;
        afterInput();
        if (!m_storing && queued() < kMaxQueued && m_socket->bytesAvailable() > 0)
            readSome();
    }

    void afterInput()
    {
        sendQueued();
        if (m_session.waitingForSettle())
            m_settle.start();
        else
            m_settle.stop();
        // A message's time runs from its first byte; trickling more bytes does not extend it.
        const bool mid = m_session.midMessage();
        if (mid && (!m_inMessage || m_progressed))
            m_messageAt = m_clock.elapsed() + m_server->m_options.messageMs;
        m_inMessage = mid;
        m_progressed = false;
        armWatch();
    }

    // The replies of one read go out in one system call, straight to the socket while nothing
    // waits in its buffer: QTcpSocket's own write arms and disarms a write notifier for each
    // reply, three more system calls a row. Whatever the system does not take at once is left to
    // the socket's buffer, in order.
    void queue(QByteArrayView bytes) { m_replies.append(bytes.data(), bytes.size()); }
    qint64 queued() const { return m_socket->bytesToWrite() + m_replies.size(); }
    void sendQueued()
    {
        if (m_replies.isEmpty())
            return;
        qsizetype sent = 0;
        if (m_socket->bytesToWrite() == 0) {
            const ssize_t n = ::send(int(m_socket->socketDescriptor()), m_replies.constData(), size_t(m_replies.size()),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            sent = n > 0 ? qsizetype(n) : 0;  // errors show on the socket's own next write or read
        }
        if (sent < m_replies.size())
            m_socket->write(m_replies.constData() + sent, m_replies.size() - sent);
        m_replies.resize(0);
    }

    // One timer for every deadline: it fires at the nearest, which most reads only move later.
    void armWatch()
    {
        qint64 next = std::min(m_idleAt, m_uploadAt);
        if (m_inMessage)
            next = std::min(next, m_messageAt);
        if (m_watch.isActive() && m_watchAt <= next)
            return;
        m_watchAt = next;
        m_watch.start(int(std::clamp<qint64>(next - m_clock.elapsed(), 0, std::numeric_limits<int>::max())));
    }

    void checkDeadlines()
    {
        // A stored upload's answer is on its way; the deadlines count again after it.
        if (m_closing || m_storing)
            return;
        const qint64 now = m_clock.elapsed();
        const char *why = nullptr;
        if (m_uploadAt <= now)
            why = "upload time-out";
        else if (m_inMessage && m_messageAt <= now)
            why = "message time-out";
        else if (m_idleAt <= now)
            why = "idle time-out";
        if (!why) {
            m_watch.stop();
            armWatch();
            return;
        }
        m_server->say(QStringLiteral("closing %1: %2").arg(m_peer, QLatin1String(why)), LogLevel::Warning);
        m_server->fail(m_peer, m_session.pilotId(),
                       m_session.uploadInProgress() ? QLatin1String(why) + QStringLiteral(" mid-upload") : QLatin1String(why));
        m_failed = true;
        m_closing = true;
        queue(contest::kErrorPrefix.toByteArray() + why);
        sendQueued();
        closeNow(m_socket);
    }

    HqServer *m_server;
    QTcpSocket *m_socket;
    HqSession m_session;
    SessionOutput m_out;
    QByteArray m_chunk;
    QByteArray m_replies;  // of the read being handled, not yet sent
    QHostAddress m_address;
    quint16 m_port = 0;
    QString m_peer;
    QTimer m_settle;
    QTimer m_watch;
    QElapsedTimer m_clock;
    qint64 m_idleAt = 0, m_uploadAt = 0, m_messageAt = 0, m_watchAt = 0;  // ms on m_clock
    bool m_inMessage = false;
    bool m_progressed = false;  // a message was accepted since the last afterInput()
    bool m_reading = false;
    bool m_closing = false;
    bool m_storing = false;  // the upload is with the store thread
    bool m_failed = false;   // told as a failed attempt already
};

HqServer::HqServer(ServerOptions options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    m_storeThread.setObjectName(QStringLiteral("store"));
    m_storeThread.start();
    m_storeContext = new QObject;
    m_storeContext->moveToThread(&m_storeThread);
    // The thread's event loop is made now, not when the first upload comes (it needs descriptors
    // of its own, which a busy server may not have then).
    runOnStoreThread([] {});
    m_resumeAccepting.setSingleShot(true);
    m_resumeAccepting.setInterval(250);
    connect(&m_resumeAccepting, &QTimer::timeout, this, [this] {
        if (m_acceptor)
            m_acceptor->setEnabled(true);
    });
}

bool HqServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    // QTcpServer takes a failed accept for a passing one and tries again at once, over and over,
    // when the process is out of descriptors: accept here instead, and wait a little then.
    m_server.pauseAccepting();
    delete m_acceptor;
    m_acceptor = new QSocketNotifier(m_server.socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_acceptor, &QSocketNotifier::activated, this, &HqServer::acceptPending);
    return true;
}

void HqServer::fail(const QString &peer, const QByteArray &pilotId, const QString &reason) const
{
    if (failed)
        failed(FailedAttempt{QDateTime::currentDateTimeUtc(), peer, pilotId, reason});
}

void HqServer::stopAccepting()
{
    delete m_acceptor;
    m_acceptor = nullptr;
    m_resumeAccepting.stop();
    m_server.close();
}

void HqServer::say(const QString &line, LogLevel level) const
{
    if (report)
        report(level, line);
}

void HqServer::acceptPending()
{
    const int listening = int(m_server.socketDescriptor());
    for (int i = 0; i < 64; ++i) {  // then the other connections get a turn
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            // Out of descriptors or memory: the pilot waits in the queue; try again shortly.
            if (!m_acceptPaused)
                say(QStringLiteral("cannot take a new connection: %1; trying again").arg(QString::fromLocal8Bit(std::strerror(errno))),
                    LogLevel::Warning);
            m_acceptPaused = true;
            m_acceptor->setEnabled(false);
            m_resumeAccepting.start();
            return;
        }
        m_acceptPaused = false;
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        takeConnection(socket);
    }
}

HqServer::~HqServer()
{
    // Uploads already handed over are stored before the thread ends.
    runOnStoreThread([this] { delete m_storeContext; });
    m_storeThread.quit();
    m_storeThread.wait();
}

void HqServer::runOnStoreThread(const std::function<void()> &job)
{
    QMetaObject::invokeMethod(m_storeContext, job, Qt::BlockingQueuedConnection);
}

void HqServer::store(UploadRecord record, QObject *receiver, std::function<void(const StoreResult &)> done)
{
    QPointer<QObject> to(receiver);
    ++m_storesPending;
    QMetaObject::invokeMethod(m_storeContext, [this, record = std::move(record), to, done = std::move(done)] {
        const StoreResult result = storeNow(record);
        QMetaObject::invokeMethod(this, [this, result, record, to, done] {
            --m_storesPending;
            if (!result.warning.isEmpty())
                say(result.warning, LogLevel::Warning);
            if (result.ok) {
                say(QStringLiteral("stored %1 (%2 data lines) from %3:%4")
                        .arg(result.table)
                        .arg(record.upload.dataLines)
                        .arg(record.peerAddress.toString())
                        .arg(record.peerPort));
                emit uploadStored(result.table, record);
            }
            if (to)
                done(result);
            else if (!result.ok) {
                const QString peer = QStringLiteral("%1:%2").arg(record.peerAddress.toString()).arg(record.peerPort);
                say(QStringLiteral("could not store the upload of %1: %2").arg(peer, result.error), LogLevel::Error);
                fail(peer, record.upload.pilotId, QStringLiteral("not stored: ") + result.error);
            }
        });
    });
}

HqServer::StoreResult HqServer::storeNow(const UploadRecord &record)
{
    StoreResult result;
    PendingUpload pending = prepareUpload(m_options.folder, record, &result.error);
    if (!pending.ok())
        return result;
    // The commit decides; the table gets its name right after it, so a stop in between
    // leaves at most a committed upload whose file the next start writes again.
    if (afterStore && !afterStore(record, pending.paths(), &result.error))
        return result;  // `pending` removes the files
    if (const int e = pending.place()) {
        // The upload is committed all the same; its table is written again at the next start.
        result.warning = QStringLiteral("the table %1 could not be given its name: %2; it is written again at the next start")
                             .arg(pending.paths().table, QString::fromLocal8Bit(std::strerror(e)));
        if (!afterStore) {
            result.error = QStringLiteral("cannot store the table: ") + QString::fromLocal8Bit(std::strerror(e));
            return result;
        }
        pending.dropTable();
    }
    result.ok = true;
    result.table = pending.paths().table;
    // The pilot need not wait for the folder's sync: the upload is committed already.
    QMetaObject::invokeMethod(m_storeContext, [pending = std::make_shared<PendingUpload>(std::move(pending))] { pending->sync(); },
                              Qt::QueuedConnection);
    return result;
}

void HqServer::takeConnection(QTcpSocket *socket)
{
    if (m_clients >= m_options.maxClients) {
        say(QStringLiteral("refused %1:%2: too many pilots connected")
                .arg(plainAddress(socket->peerAddress()).toString())
                .arg(socket->peerPort()),
            LogLevel::Warning);
        fail(QStringLiteral("%1:%2").arg(plainAddress(socket->peerAddress()).toString()).arg(socket->peerPort()), {},
             QStringLiteral("refused: too many pilots connected"));
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("ERR server busy");
        closeNow(socket);
        return;
    }
    ++m_clients;
    const auto *connection = new Connection(this, socket);
    say(QStringLiteral("connection from %1").arg(connection->peer()));
}

}  // namespace velmora::hq
