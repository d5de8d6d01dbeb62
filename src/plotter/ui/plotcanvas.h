#pragma once
// The plot surface: it keeps its own picture, which the core draws onto; covering and
// uncovering the window repaints from that picture. Clicks are passed on with their modifiers.
#include <QImage>
#include <QWidget>

namespace velmora {

class PlotCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PlotCanvas(QWidget *parent = nullptr);

    QImage &picture() { return m_picture; }
    const QImage &picture() const { return m_picture; }
    // Shows what was drawn onto the picture.
    void refresh() { QWidget::update(); }

signals:
    void mouseDown(int x, int y, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QImage m_picture;
};

// A rectangle control: a fill colour inside a one-pixel black border.
class FilledRect : public QWidget {
    Q_OBJECT
public:
    FilledRect(int fillRgb, QWidget *parent = nullptr);
    int fillColor() const { return m_fill; }
    void setFillColor(int rgb);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_fill;
};

}  // namespace velmora
