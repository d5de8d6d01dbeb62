#include "plotwindow.h"

namespace velmora {

plotter2::plotter2(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("plotter2"));
}

}  // namespace velmora
