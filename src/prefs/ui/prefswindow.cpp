#include "prefswindow.h"

namespace velmora {

SMTPPrefs::SMTPPrefs(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("SMTPPrefs"));
}

}  // namespace velmora
