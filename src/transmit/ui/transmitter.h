#pragma once
#include "session.h"

#include <QWidget>

class QPushButton;

namespace velmora {

class transmitter : public QWidget {
    Q_OBJECT
public:
    explicit transmitter(Session &session, QWidget *parent = nullptr);

private:
    Session &m_session;
};

}  // namespace velmora

namespace velmora {
// "Send to Headquarters" in any mode but "HQ": opens the run's one transmission window and
// connects to the contest data server.
void sendToContestServer(Session &session);
}  // namespace velmora
