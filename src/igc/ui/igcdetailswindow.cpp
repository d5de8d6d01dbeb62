/*
 * Shows a modal form for the details of an IGC file and hands the edited values back. The
 * constructor copies the given details, fills the fields from them and ties the two buttons to
 * accept and reject; details() then reads the fields again. Nothing is saved here, so the caller
 * must look at the dialog's result before using the values.
 */
#include "igcdetailswindow.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>

namespace velmora {

namespace {

// The parent owns the returned edit. The limit also cuts a longer initial text to 60 characters.
QLineEdit *field(QWidget *parent, const char *name, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(60);
    edit->setMinimumWidth(200);
    return edit;
}

}  // namespace

IgcDetailsWindow::IgcDetailsWindow(const IgcDetails &details, QWidget *parent) : QDialog(parent), m_details(details)
{
    setObjectName(QStringLiteral("igcDetails"));
    setWindowTitle(QStringLiteral("Save as IGC"));
    setModal(true);

    m_date = new QDateEdit(details.date, this);
    m_date->setObjectName(QStringLiteral("dateEdit"));
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The same years that igcFileContent accepts; change both together, or the form offers dates
    // the writer refuses.
    m_date->setDateRange(QDate(1980, 1, 1), QDate(2079, 12, 31));
    m_date->setCalendarPopup(true);
    m_start = new QTimeEdit(details.start, this);
    m_start->setObjectName(QStringLiteral("startEdit"));
    m_start->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    // With a UTC channel the field stays visible but locked, and the tooltip tells why.
    m_start->setEnabled(details.startUsed);
    m_start->setToolTip(details.startUsed ? QStringLiteral("The flight has no UTC time channel: its fixes are this "
                                                           "time plus the elapsed seconds")
                                          : QStringLiteral("The fixes take their time from the UTC time channel"));
    m_pilot = field(this, "pilotEdit", details.pilot);
    m_gliderType = field(this, "gliderTypeEdit", details.gliderType);
    m_gliderId = field(this, "gliderIdEdit", details.gliderId);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Date (UTC):"), m_date);
    form->addRow(QStringLiteral("Start time (UTC):"), m_start);
    form->addRow(QStringLiteral("Pilot:"), m_pilot);
    form->addRow(QStringLiteral("Glider type:"), m_gliderType);
    form->addRow(QStringLiteral("Glider ID:"), m_gliderId);

    auto *note = new QLabel(QStringLiteral("Glider type and ID are kept for the next flight."), this);
    note->setObjectName(QStringLiteral("StaticText1"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Push buttons in a dialog are auto-default otherwise, and Enter would then cancel while this
    // one has the focus.
    cancel->setAutoDefault(false);
    auto *ok = new QPushButton(QStringLiteral("Save..."), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    auto *layout = new QVBoxLayout(this);
    // The inner layouts were made without a parent; adding them here passes their ownership on.
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Starts from the stored copy so that startUsed, which has no field, survives. The start time is
// returned even when its field is locked, so check startUsed before relying on it.
IgcDetails IgcDetailsWindow::details() const
{
    IgcDetails out = m_details;
    out.date = m_date->date();
    out.start = m_start->time();
    out.pilot = m_pilot->text().trimmed();
    out.gliderType = m_gliderType->text().trimmed();
    out.gliderId = m_gliderId->text().trimmed();
    return out;
}

}  // namespace velmora
