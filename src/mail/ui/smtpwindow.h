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

namespace velmora {
// "Send to Headquarters" in mode "HQ": composes the report, checks the settings and starts
// the SMTP status window.
void mailReport(Session &session, QWidget *mainWindow);
}  // namespace velmora
