#pragma once
#include "session.h"

#include <QWidget>

class QPushButton;

namespace velmora {

class plotter2 : public QWidget {
    Q_OBJECT
public:
    explicit plotter2(Session &session, QWidget *parent = nullptr);

private:
    Session &m_session;
};

}  // namespace velmora
