#pragma once
#include "session.h"

#include <QWidget>

class QPushButton;

namespace velmora {

class data : public QWidget {
    Q_OBJECT
public:
    explicit data(Session &session, QWidget *parent = nullptr);

private:
    Session &m_session;
};

}  // namespace velmora
