#pragma once
#include "session.h"

#include <QWidget>

class QCheckBox;
class QButtonGroup;
class QGroupBox;
class QSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace velmora {

class DisclosureTriangle;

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
    void buildMailSection();
    void dtMailAction();
    void securityChange(int index);
    void saveMailSettings(const QString &prefsPath);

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

    // The mail server section below the buttons, opened by its disclosure triangle.
    DisclosureTriangle *m_dtMail;
    QGroupBox *m_mailGroup;
    QButtonGroup *m_security;  // ids: SmtpSecurity
    QSpinBox *m_port;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLineEdit *m_caFile;
    QPushButton *m_caChoose;
    QCheckBox *m_attach;
    int m_shownSecurity = 0;
};

}  // namespace velmora
