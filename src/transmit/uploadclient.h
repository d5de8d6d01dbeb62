#pragma once
// The socket side of a contest server upload: connects, feeds each read to handleReply and
// performs what it returns. Shared by the transmission window and the batch tool, which only
// show what it reports.
#include "globals.h"
#include "protocol.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

namespace velmora {

// The socket error numbers quoted in the log, the same as the e-mail status shows: 0 none,
// 100 refused, 101 other, 102 closed or lost, 103 address not resolved, 104 timed out,
// 105 address in use, 106 access or resources.
int connectionErrorCode(QAbstractSocket::SocketError error);

// A port field read as a number and truncated (a text without a number gives 0).
int portFromText(QByteArrayView portText);

class UploadClient : public QObject {
    Q_OBJECT
public:
    // How a dialogue ended without the upload being stored.
    enum class Failure {
        NoReply,        // nothing came back to a message in time
        NotUnderstood,  // what came back in time was no reply the dialogue knows
        ReplyTooLong,   // the reply broke its bounds
        Endless,        // the server kept sending the dialogue back, or answered past the upload's end
    };
    Q_ENUM(Failure)

    // Each message must be answered within this time, counted from when it went out (or from
    // its last byte going out on a slow link); received bytes do not extend it.
    static constexpr int kDefaultStepTimeoutMs = 30000;

    explicit UploadClient(Globals &globals, QObject *parent = nullptr);

    // Starts the log with the port text as typed, then asks for a connection. A connection that
    // is open or pending is dropped first.
    void requestConnection(const QByteArray &host, const QByteArray &portText);
    // "Send": the greeting when connected, otherwise "NOT CONNECTED" and the last error.
    void send();

    // Read when a reply asks for them, so later edits of the fields count.
    void setPilotId(const QByteArray &pilotId) { m_identity.pilotId = pilotId; }
    void setSignature(const QByteArray &signature) { m_identity.signature = signature; }
    void setStepTimeout(int ms) { m_stepTimer.setInterval(ms); }

    // The error of the current connection attempt; 0 when it has had none.
    int lastErrorCode() const { return m_lastErrorCode; }
    const UploadPosition &position() const { return m_position; }
    QTcpSocket &socket() { return m_socket; }

signals:
    void logStarted(const QByteArray &line);
    void logAppended(const QByteArray &line);
    void replyTextChanged(const QByteArray &text);
    void progressed(int steps);
    void uploadComplete();
    // The dialogue is over and the connection closed; the log says why.
    void dialogueFailed(velmora::UploadClient::Failure failure);
    // Not shown by the window; the batch tool ends on it.
    void connectionFailed(int code);

private:
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onStepTimeout();
    void writeMessage(const QByteArray &message);
    void fail(Failure failure);
    void stopWaiting();

    Globals &m_globals;
    QTcpSocket m_socket;
    QTimer m_stepTimer;
    // Keeps the event loop awake for a moment after each message (see writeMessage).
    QTimer m_busyLook;
    QElapsedTimer m_sinceWrite;
    UploadPosition m_position;
    UploadIdentity m_identity;
    int m_lastErrorCode = 0;
    bool m_unrecognisedInStep = false;
};

}  // namespace velmora
