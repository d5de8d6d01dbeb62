#pragma once
// The socket side of a contest server upload: connects, feeds each read to handleReply and
// performs what it returns. Shared by the transmission window and the batch tool, which only
// show what it reports.
#include "globals.h"
#include "protocol.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QTcpSocket>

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
    explicit UploadClient(Globals &globals, QObject *parent = nullptr);

    // Starts the log with the port text as typed, then asks for a connection. A connection that
    // is open or pending is dropped first.
    void requestConnection(const QByteArray &host, const QByteArray &portText);
    // "Send": the greeting when connected, otherwise "NOT CONNECTED" and the last error.
    void send();

    // Read when a reply asks for them, so later edits of the fields count.
    void setPilotId(const QByteArray &pilotId) { m_identity.pilotId = pilotId; }
    void setSignature(const QByteArray &signature) { m_identity.signature = signature; }

    int lastErrorCode() const { return m_lastErrorCode; }
    const UploadPosition &position() const { return m_position; }
    QTcpSocket &socket() { return m_socket; }

signals:
    void logStarted(const QByteArray &line);
    void logAppended(const QByteArray &line);
    void replyTextChanged(const QByteArray &text);
    void progressed(int steps);
    void uploadComplete();
    // Not shown by the window; the batch tool ends on these.
    void replyUnrecognised();
    void replyRecognised();
    void connectionFailed(int code);

private:
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);

    Globals &m_globals;
    QTcpSocket m_socket;
    UploadPosition m_position;
    UploadIdentity m_identity;
    int m_lastErrorCode = 0;
};

}  // namespace velmora
