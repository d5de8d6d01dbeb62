/*
 * Draws a numbered SVG resource over the whole widget, with one QSvgRenderer reused for each
 * number. Painting and isNull both rely on whether the renderer's last load succeeded.
 */
#include "picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

namespace velmora {

Picture::Picture(int number, QWidget *parent) : QWidget(parent), m_renderer(new QSvgRenderer(this))
{
    setPicture(number);
}

QString Picture::resourcePath(int number)
{
    return QStringLiteral(":/images/picture%1.svg").arg(number);
}

void Picture::setPicture(int number)
{
    m_number = number;
    // Zero or a negative number loads empty data, which makes the renderer invalid, so the
    // previous picture disappears.
    if (number > 0)
        m_renderer->load(resourcePath(number));
    else
        m_renderer->load(QByteArray());
    update();
}

bool Picture::isNull() const
{
    return !m_renderer->isValid();
}

void Picture::paintEvent(QPaintEvent *)
{
    if (!m_renderer->isValid())
        return;
    QPainter p(this);
    // Each drawing is made at its control's size, so this is a 1:1 render.
    m_renderer->render(&p, QRectF(rect()));
}

void Picture::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit mouseDown();
    // The base class ignores the press, so it also reaches the parent widget.
    QWidget::mousePressEvent(event);
}

}  // namespace velmora
