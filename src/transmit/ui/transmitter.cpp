#include "transmitter.h"

namespace velmora {

transmitter::transmitter(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("transmitter"));
}

}  // namespace velmora

namespace velmora {
void sendToContestServer(Session &) {}  // placeholder until the contest upload lands
}  // namespace velmora
