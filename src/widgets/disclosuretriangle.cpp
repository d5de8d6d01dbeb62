/*
 * Paints a two-state triangle and turns mouse and keyboard input into clicks. A left press only
 * marks the triangle as pressed; the release, or Space, Return or Enter, leads to click(), which
 * flips the state through setValue and then emits action. A setValue call from code emits
 * valueChanged alone.
 */
#include "disclosuretriangle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace velmora {

DisclosureTriangle::DisclosureTriangle(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void DisclosureTriangle::setValue(bool open)
{
    // Setting the current value again emits nothing, so two controls that follow each other do not
    // loop.
    if (open == m_open)
        return;
    m_open = open;
    update();
    emit valueChanged(m_open);
}

void DisclosureTriangle::click()
{
    setValue(!m_open);
    emit action();
}

void DisclosureTriangle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    if (m_open) {
        // At the 12 by 12 size hint r runs from 1.5 to 10.5, so the upper edge lies at 3.75 and
        // the tip at (6, 9.6).
        path.moveTo(r.left(), r.top() + r.height() * 0.25);
        path.lineTo(r.right(), r.top() + r.height() * 0.25);
        path.lineTo(r.center().x(), r.bottom() - r.height() * 0.1);
    } else {
        path.moveTo(r.left() + r.width() * 0.25, r.top());
        path.lineTo(r.right() - r.width() * 0.1, r.center().y());
        path.lineTo(r.left() + r.width() * 0.25, r.bottom());
    }
    path.closeSubpath();
    const QColor fill = !isEnabled() ? QColor(170, 170, 170) : m_pressed ? QColor(20, 40, 70) : QColor(60, 80, 110);
    p.setPen(QPen(QColor(30, 40, 55), 1.0));
    p.setBrush(fill);
    p.drawPath(path);
    if (hasFocus()) {
        p.setPen(QPen(palette().highlight().color(), 1.0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the one-pixel line on the outermost pixels instead of
        // cutting it at the edge.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void DisclosureTriangle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void DisclosureTriangle::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Like a button: releasing outside the triangle cancels the click.
    if (rect().contains(event->position().toPoint()))
        click();
}

void DisclosureTriangle::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        click();
    else
        QWidget::keyPressEvent(event);
}

}  // namespace velmora
