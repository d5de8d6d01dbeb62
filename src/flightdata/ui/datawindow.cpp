#include "datawindow.h"

namespace velmora {

data::data(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("data"));
}

}  // namespace velmora
