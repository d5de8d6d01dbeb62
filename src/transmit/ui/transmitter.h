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
