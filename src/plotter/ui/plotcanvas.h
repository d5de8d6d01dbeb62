#pragma once
// The plot surface: it keeps its own picture, which the core draws onto; covering and
// uncovering the window repaints from that picture. It turns the mouse and the keys into the
// plot's gestures: a click (the button released where it was pressed), a drag that pans, a
// Shift-drag that marks a span (shown as a band), the wheel, a double-click, zoom and pan keys.
#include <QImage>
#include <QPoint>
#include <QWidget>

class QRubberBand;

namespace velmora {

class PlotCanvas : public QWidget {
    Q_OBJECT
public:
    // A press moved this far (in pixels) is a drag, not a click.
    static constexpr int kDragDistance = 4;

    explicit PlotCanvas(QWidget *parent = nullptr);

    QImage &picture() { return m_picture; }
    const QImage &picture() const { return m_picture; }
    // Shows what was drawn onto the picture.
    void refresh() { QWidget::update(); }

signals:
    // A press and release without a drag, at the press's point, with the press's modifiers.
    void mouseDown(int x, int y, Qt::KeyboardModifiers modifiers);
    void panStarted();
    void panMoved(int dx);  // from where the drag started
    void spanChosen(int x0, int x1);
    void wheelTurned(double x, double notches);  // notches > 0: away from the user
    void wheelTilted(double notches);            // a sideways wheel or swipe, > 0 to the left
    void resetRequested();                       // double-click
    void zoomKey(int steps);                     // + and -
    void panKey(int steps);                      // arrows: > 0 moves to later samples

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum class Gesture { None, Pressed, Panning, Band, Ignored };
    QImage m_picture;
    Gesture m_gesture = Gesture::None;
    QPoint m_pressAt;
    Qt::KeyboardModifiers m_pressModifiers;
    QRubberBand *m_band = nullptr;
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
