#pragma once
#include "session.h"

#include <QWidget>

class QPushButton;

namespace velmora {

class SMTPPrefs : public QWidget {
    Q_OBJECT
public:
    explicit SMTPPrefs(Session &session, QWidget *parent = nullptr);

private:
    Session &m_session;
};

}  // namespace velmora
