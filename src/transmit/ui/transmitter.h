#pragma once
// The transmission window: address, port, pilot ID and signature of a contest server upload,
// the server's latest state and the progress of the data lines.
#include "session.h"

#include <QByteArray>
#include <QTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velmora {

class UploadClient;

class transmitter : public QWidget {
    Q_OBJECT
public:
    explicit transmitter(Session &session, QWidget *parent = nullptr);

    // Starts the log and asks for a connection to the address and port of the fields;
    // "Send to Headquarters" also stores the port in the session.
    void requestConnection(bool storePort);

    UploadClient &client() { return *m_client; }
    // An upload of the kept rows is under way (the greeting has been answered, the end not yet).
    bool uploading() const;

    static constexpr int kProgressRepaintMs = 20;

private:
    void sendButtonAction();
    void showProgress();
    void endOfUpload(bool complete);
    void startLog(const QByteArray &line);
    void appendLog(const QByteArray &line);
    // The flight changed under an idle window: the bar measures the new kept rows.
    void followFlight();
    // Keeps a port that is a number for the next run.
    void rememberPort(const QByteArray &portText);

    Session &m_session;
    UploadClient *m_client;
    QLineEdit *m_serverName;
    QLineEdit *m_portVal;
    QLabel *m_replyText;
    QLineEdit *m_pid;
    QLineEdit *m_sig;
    QProgressBar *m_progress;
    QPushButton *m_connectButt;
    QPushButton *m_sendButton;
    QTimer m_progressTimer;
    qint64 m_pendingSteps = 0;
    bool m_connecting = false;  // a connection was asked for and has neither come nor failed
};

}  // namespace velmora

namespace velmora {
// "Send to Headquarters" in any mode but "HQ": opens the run's one transmission window and
// connects to the contest data server.
void sendToContestServer(Session &session);
}  // namespace velmora
