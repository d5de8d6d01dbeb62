/*
 * Builds the modal dialog in which the user checks the file columns to keep as the flight's
 * channels. The check marks in the list are the only record of the choice: columns() reads them
 * back and the count is recomputed from them after a change. Presets and the initial choice go
 * through setColumns(), single clicks through itemChanged(), and both end in updateCount(), which
 * also decides whether OK is enabled. A list row's index is the file's column index from 0, while
 * the label shows it from 1.
 */
#include "channelchoicewindow.h"

#include "channelchoice.h"
#include "flightdata.h"
#include "textutil.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace velmora {

namespace {

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Otherwise a focused preset or Cancel button would take over Enter from OK, the dialog's
    // default button.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

ChannelChoiceWindow::ChannelChoiceWindow(const QList<QByteArray> &names, const QList<int> &checked,
                                         const QList<int> &remembered, QWidget *parent)
    : QDialog(parent), m_names(names), m_remembered(remembered)
{
    setObjectName(QStringLiteral("channelChoice"));
    setWindowTitle(QStringLiteral("Choose Channels"));
    setModal(true);

    // Two lines of its own rather than word wrap, which the layout sizes too small.
    auto *intro = new QLabel(QStringLiteral("The file has %1 channels. Check the ones to keep (at most %2):\n"
                                            "they become the flight's channels, in file order.")
                                 .arg(names.size())
                                 .arg(FlightData::kMaxChannels),
                             this);
    intro->setObjectName(QStringLiteral("StaticText1"));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("channelList"));
    m_list->setMinimumSize(320, 300);
    // Width of the largest number, so that shorter ones are padded on the left: with 120 columns,
    // column 7 gets two blanks before it. The fixed-pitch font below keeps the names aligned.
    const int digits = int(QString::number(names.size()).size());
    for (int c = 0; c < names.size(); ++c) {
        // The names as the file has them, blanks and doubles included: the number tells them apart.
        QString shown = fromCp1252(names[c]).trimmed();
        if (shown.isEmpty())
            shown = QStringLiteral("(blank)");
        // The name is put in last, so a "%1" inside a channel name stays as it is.
        auto *item = new QListWidgetItem(QStringLiteral("%1   %2").arg(c + 1, digits).arg(shown), m_list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    }

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("countText"));

    auto *first = button(this, "firstButton", QStringLiteral("First 20"));
    auto *contest = button(this, "contestButton", QStringLiteral("Contest set"));
    auto *last = button(this, "lastButton", QStringLiteral("Last choice"));
    last->setEnabled(!remembered.isEmpty());
    last->setToolTip(remembered.isEmpty() ? QStringLiteral("No choice made yet")
                                          : fromCp1252(rememberedChoice(names, remembered)).replace('|', ", "));
    m_ok = button(this, "okButton", QStringLiteral("OK"));
    m_ok->setDefault(true);
    auto *cancel = button(this, "cancelButton", QStringLiteral("Cancel"));

    auto *presets = new QHBoxLayout;
    presets->addWidget(first);
    presets->addWidget(contest);
    presets->addWidget(last);
    presets->addStretch();
    auto *ends = new QHBoxLayout;
    ends->addWidget(m_count);
    ends->addStretch();
    ends->addWidget(cancel);
    ends->addWidget(m_ok);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(presets);
    layout->addWidget(m_list, 1);
    layout->addLayout(ends);
    resize(sizeHint().width(), 560);

    // Connected only now, so that filling the list above does not call the handler.
    connect(m_list, &QListWidget::itemChanged, this, &ChannelChoiceWindow::itemChanged);
    connect(first, &QPushButton::clicked, this, [this] { setColumns(firstColumns(int(m_names.size()))); });
    connect(contest, &QPushButton::clicked, this, [this] { setColumns(contestColumns(m_names)); });
    connect(last, &QPushButton::clicked, this, [this] { setColumns(m_remembered); });
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Must come after m_list, m_count and m_ok are created, since it uses all three; it also sets
    // the first count and the state of OK.
    setColumns(checked);
}

QList<int> ChannelChoiceWindow::columns() const
{
    QList<int> out;
    for (int c = 0; c < m_list->count(); ++c)
        if (m_list->item(c)->checkState() == Qt::Checked)
            out.append(c);
    return out;
}

// Replaces the whole choice. Past the limit, the columns latest in file order are dropped; indexes
// outside the list have no effect and duplicates count once.
void ChannelChoiceWindow::setColumns(const QList<int> &columns)
{
    // setCheckState() emits itemChanged at once, while old and new marks are still mixed. With
    // rows 1 to 20 checked and 0 to 19 wanted, checking row 0 would briefly make 21, and the
    // handler would undo it.
    m_setting = true;
    int taken = 0;
    for (int c = 0; c < m_list->count(); ++c) {
        const bool on = columns.contains(c) && taken < FlightData::kMaxChannels;
        taken += on;
        m_list->item(c)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    m_setting = false;
    updateCount();
}

void ChannelChoiceWindow::itemChanged(QListWidgetItem *item)
{
    if (m_setting)
        return;
    // The new mark is already set when the signal arrives, so columns() includes it: a 21st check
    // counts 21 and is taken back.
    if (item->checkState() == Qt::Checked && columns().size() > FlightData::kMaxChannels) {
        // Without the flag, unchecking would re-enter this handler and run updateCount() for
        // nothing.
        m_setting = true;
        item->setCheckState(Qt::Unchecked);
        m_setting = false;
        m_count->setText(QStringLiteral("At most %1 channels can be kept.").arg(FlightData::kMaxChannels));
        // Skips updateCount(), which would overwrite the message; the choice is back to what it
        // was, so OK needs no change.
        return;
    }
    updateCount();
}

void ChannelChoiceWindow::updateCount()
{
    const qsizetype n = columns().size();
    m_count->setText(QStringLiteral("%1 of %2 chosen").arg(n).arg(FlightData::kMaxChannels));
    // Fewer than two channels would read as a file without headers.
    m_ok->setEnabled(n >= 2);
}

}  // namespace velmora
