/*
 * Paints a stored picture, reports mouse presses on it as a signal, and draws bordered colour
 * boxes.
 */
#include "plotcanvas.h"

#include "render.h"

#include <QMouseEvent>
#include <QPainter>

namespace velmora {

PlotCanvas::PlotCanvas(QWidget *parent) : QWidget(parent), m_picture(plot::newCanvas())
{
    // Qt clears nothing beforehand, so paintEvent has to cover the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PlotCanvas::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.drawImage(event->rect().topLeft(), m_picture, event->rect());
}

void PlotCanvas::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit mouseDown(p.x(), p.y(), event->modifiers());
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
