#include "datawindow.h"

#include "flighttablemodel.h"

#include <QHeaderView>
#include <QFileInfo>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace velmora {

namespace {

// The layout's sizes are classic 72 dpi points, one pixel each; DejaVu reads best one larger.
QFont smallFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

}  // namespace

data::data(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("data"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tableTitle(m_session.globals.flight));
    resize(kWidth, kHeight);

    m_listBox1 = new QTableView(this);
    m_listBox1->setObjectName(QStringLiteral("ListBox1"));
    m_listBox1->setGeometry(13, 13, 691, 569);
    m_listBox1->setFont(smallFont());
    m_listBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listBox1->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listBox1->setDragEnabled(false);
    m_listBox1->setWordWrap(false);
    m_listBox1->setShowGrid(false);
    m_listBox1->verticalHeader()->hide();
    // Fixed line heights: the view never measures a line, whatever the number of rows.
    m_listBox1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_listBox1->verticalHeader()->setDefaultSectionSize(QFontMetrics(smallFont()).height() + 4);
    m_listBox1->horizontalHeader()->setFont(smallFont());
    m_listBox1->horizontalHeader()->setDefaultSectionSize(80);
    m_listBox1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    m_model = new FlightTableModel(m_session.globals.flight, this);
    m_listBox1->setModel(m_model);

    m_pb1 = new QPushButton(QStringLiteral("Close"), this);
    m_pb1->setObjectName(QStringLiteral("pb1"));
    m_pb1->setGeometry(644, 594, 60, 20);
    m_pb1->setFont(smallFont());
    m_pb1->setVisible(false);
    connect(m_pb1, &QPushButton::clicked, this, &QWidget::close);

    // A table shows one flight: it follows a new ratio and a growing file, and closes when
    // another file is opened.
    connect(&m_session.events, &FlightEvents::replaced, this, &QWidget::close);
    connect(&m_session.events, &FlightEvents::reduced, m_model, &FlightTableModel::marksChanged);
    connect(&m_session.events, &FlightEvents::rowsAppended, m_model, [this](int firstRow) {
        QScrollBar *bar = m_listBox1->verticalScrollBar();
        const bool atEnd = bar->value() == bar->maximum();
        m_model->rowsAppended(firstRow);
        if (atEnd)
            m_listBox1->scrollToBottom();  // a reader at the end keeps up with the new rows
    });
}

QString tableTitle(const FlightData &flight)
{
    const QString file = QFileInfo(flight.rawSource()).fileName();
    return file.isEmpty() ? QStringLiteral("Flight Data") : QStringLiteral("Flight Data \u2014 ") + file;
}

void data::resizeEvent(QResizeEvent *event)
{
    // The list grows and shrinks with the window, keeping its margins from the layout's size;
    // "Close" stays in the bottom right corner under it.
    const int w = width(), h = height();
    m_listBox1->setGeometry(13, 13, std::max(0, w - kWidth + 691), std::max(0, h - kHeight + 569));
    m_pb1->move(w - kWidth + 644, h - kHeight + 594);
    QWidget::resizeEvent(event);
}

}  // namespace velmora
