#pragma once
#include "session.h"

#include <QWidget>

class QPushButton;

namespace velmora {

class SMTP : public QWidget {
    Q_OBJECT
public:
    explicit SMTP(Session &session, QWidget *parent = nullptr);

private:
    Session &m_session;
};

}  // namespace velmora
