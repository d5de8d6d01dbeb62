#include "plotcanvas.h"

#include "render.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QWheelEvent>

namespace velmora {

PlotCanvas::PlotCanvas(QWidget *parent) : QWidget(parent), m_picture(plot::newCanvas())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(QStringLiteral("Wheel or + and -: zoom · drag or arrows: move · Shift-drag: zoom to a span · "
                              "double-click or Home: the whole flight"));
}

void PlotCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), m_picture, event->rect());
}

void PlotCanvas::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_gesture != Gesture::None) {
        event->ignore();
        return;
    }
    m_pressAt = event->position().toPoint();
    m_pressModifiers = event->modifiers();
    m_gesture = Gesture::Pressed;
}

void PlotCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    if (m_gesture == Gesture::Pressed && (at - m_pressAt).manhattanLength() >= kDragDistance &&
        !(m_pressModifiers & (Qt::ControlModifier | Qt::MetaModifier))) {
        if (m_pressModifiers & Qt::ShiftModifier) {
            m_gesture = Gesture::Band;
            if (!m_band)
                m_band = new QRubberBand(QRubberBand::Rectangle, this);
            m_band->show();
        } else {
            m_gesture = Gesture::Panning;
            setCursor(Qt::ClosedHandCursor);
            emit panStarted();
        }
    }
    if (m_gesture == Gesture::Panning)
        emit panMoved(at.x() - m_pressAt.x());
    else if (m_gesture == Gesture::Band)
        m_band->setGeometry(QRect(QPoint(std::min(at.x(), m_pressAt.x()), 0),
                                  QPoint(std::max(at.x(), m_pressAt.x()), height() - 1)));
}

void PlotCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const Gesture gesture = std::exchange(m_gesture, Gesture::None);
    const QPoint at = event->position().toPoint();
    switch (gesture) {
    case Gesture::Pressed:
        emit mouseDown(m_pressAt.x(), m_pressAt.y(), m_pressModifiers);
        break;
    case Gesture::Panning:
        unsetCursor();
        emit panMoved(at.x() - m_pressAt.x());
        break;
    case Gesture::Band:
        m_band->hide();
        emit spanChosen(m_pressAt.x(), at.x());
        break;
    case Gesture::None:
    case Gesture::Ignored:
        break;
    }
}

void PlotCanvas::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The first click of the pair has made its mark; the second press makes none.
    m_gesture = Gesture::Ignored;
    emit resetRequested();
}

void PlotCanvas::wheelEvent(QWheelEvent *event)
{
    // 120 units are one notch of a wheel; touchpads send fractions of that.
    const QPoint angle = event->angleDelta();
    if (angle.y() != 0)
        emit wheelTurned(event->position().x(), angle.y() / 120.0);
    if (angle.x() != 0)
        emit wheelTilted(angle.x() / 120.0);
    event->accept();
}

void PlotCanvas::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:  // + without Shift on many keyboards
        emit zoomKey(1);
        break;
    case Qt::Key_Minus:
        emit zoomKey(-1);
        break;
    case Qt::Key_Left:
        emit panKey(-1);
        break;
    case Qt::Key_Right:
        emit panKey(1);
        break;
    case Qt::Key_Home:
        emit resetRequested();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

FilledRect::FilledRect(int fillRgb, QWidget *parent) : QWidget(parent), m_fill(fillRgb) {}

void FilledRect::setFillColor(int rgb)
{
    m_fill = rgb;
    QWidget::update();
}

void FilledRect::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgb(0xFF000000u | QRgb(m_fill)));
    painter.setPen(Qt::black);
    // drawRect reaches one pixel past the given size, so a 10 x 8 box passes 9 x 7.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace velmora
