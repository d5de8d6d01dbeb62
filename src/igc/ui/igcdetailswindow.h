#pragma once
// What an IGC file says beyond the fixes, asked before it is saved: the flight's date (and its
// start time when the flight has no UTC time channel), the pilot, the glider type and ID.
#include <QDate>
#include <QDialog>
#include <QString>
#include <QTime>

class QDateEdit;
class QLineEdit;
class QTimeEdit;

namespace velmora {

struct IgcDetails {
    QDate date;
    QTime start;             // the first kept row's UTC time; used only when startUsed
    bool startUsed = false;
    QString pilot;
    QString gliderType;
    QString gliderId;
};

class IgcDetailsWindow : public QDialog {
    Q_OBJECT
public:
    explicit IgcDetailsWindow(const IgcDetails &details, QWidget *parent = nullptr);
    IgcDetails details() const;

private:
    IgcDetails m_details;
    QDateEdit *m_date = nullptr;
    QTimeEdit *m_start = nullptr;
    QLineEdit *m_pilot = nullptr;
    QLineEdit *m_gliderType = nullptr;
    QLineEdit *m_gliderId = nullptr;
};

}  // namespace velmora
