#include "smtpwindow.h"

namespace velmora {

SMTP::SMTP(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("SMTP"));
}

}  // namespace velmora

namespace velmora {
void mailReport(Session &, QWidget *) {}  // placeholder until the e-mail report lands
}  // namespace velmora
