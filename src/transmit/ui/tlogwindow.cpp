#include "tlogwindow.h"

#include "textutil.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextCursor>

namespace velmora {

tLogWindow::tLogWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("tLogWindow"));
    setWindowTitle(QStringLiteral("Transmission Log"));
    resize(196, 218);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(216, 216, 216));
    setPalette(pal);
    setAutoFillBackground(true);

    m_tLog = new QPlainTextEdit(this);
    m_tLog->setObjectName(QStringLiteral("tLog"));
    m_tLog->setGeometry(4, 5, 186, 205);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(10);  // the layout is measured for 9-point text at 72 dpi
    m_tLog->setFont(font);
    m_tLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_tLog->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QPalette logPal = m_tLog->palette();
    logPal.setColor(QPalette::Base, Qt::white);
    logPal.setColor(QPalette::Text, Qt::black);
    m_tLog->setPalette(logPal);
    // Whoever changed the text, the newest line is the one to see.
    connect(m_tLog, &QPlainTextEdit::textChanged, this, [this] {
        QTextCursor cursor = m_tLog->textCursor();
        if (!cursor.atEnd()) {
            cursor.movePosition(QTextCursor::End);
            m_tLog->setTextCursor(cursor);
        }
        m_tLog->ensureCursorVisible();
    });
    m_tLog->installEventFilter(this);
    m_tLog->viewport()->installEventFilter(this);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kFlushMs);
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flushPending(); });
}

void tLogWindow::startLog(const QByteArray &line)
{
    m_pending.clear();
    m_flushTimer.stop();
    m_tLog->setPlainText(fromCp1252(line));
    showNewestLine();
}

void tLogWindow::showNewestLine() const
{
    // The text change comes before the new line is laid out; scroll again now that it is.
    QScrollBar *bar = m_tLog->verticalScrollBar();
    bar->setValue(bar->maximum());
    m_tLog->ensureCursorVisible();
}

void tLogWindow::appendLog(const QByteArray &line)
{
    m_pending.append(line);
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void tLogWindow::flushPending() const
{
    if (m_pending.isEmpty())
        return;
    // One block of lines at the end, instead of setting the whole text, keeps a long log cheap.
    const QByteArray block = m_pending.join('\n');
    m_pending.clear();
    m_tLog->appendPlainText(fromCp1252(block));
    showNewestLine();
}

QByteArray tLogWindow::logText() const
{
    flushPending();
    QByteArray text = toCp1252(m_tLog->toPlainText());
    text.replace('\n', '\r');
    return text;
}

bool tLogWindow::eventFilter(QObject *watched, QEvent *event)
{
    // What the user types goes after the lines that were already written.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::Drop:
        flushPending();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void tLogWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_tLog->setGeometry(4, 5, qMax(0, width() - 10), qMax(0, height() - 13));
}

}  // namespace velmora
