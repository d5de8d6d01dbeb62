#pragma once
#include "session.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {

// "Transmission Preferences": edits the transmission settings of the session and saves them.
class SMTPPrefs : public QWidget {
    Q_OBJECT
public:
    explicit SMTPPrefs(Session &session, QWidget *parent = nullptr);

private:
    void rb1Action();
    void rb2Action();
    void updateSaveButton();
    void savebuttonAction();

    Session &m_session;
    QRadioButton *m_rb1;
    QRadioButton *m_rb2;
    QLineEdit *m_toField;
    QLineEdit *m_mailhost;
    QLineEdit *m_fromField;
    QLineEdit *m_subjectField;
    QLineEdit *m_callsign;
    QLineEdit *m_serverField;
    QLineEdit *m_contestID;
    QPushButton *m_savebutton;
};

}  // namespace velmora
