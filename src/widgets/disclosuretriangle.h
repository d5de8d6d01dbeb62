#pragma once
// A small triangle that points right when closed and down when open; a click flips it and
// reports the click, like the disclosure control of the classic appearance pack.
#include <QWidget>

namespace velmora {

class DisclosureTriangle : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool value READ value WRITE setValue NOTIFY valueChanged)
public:
    explicit DisclosureTriangle(QWidget *parent = nullptr);

    bool value() const { return m_open; }  // false = closed, true = open
    void setValue(bool open);

    QSize sizeHint() const override { return {12, 12}; }

signals:
    void valueChanged(bool open);
    void action();  // the user clicked it (after the value flipped)

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void click();
    bool m_open = false;
    bool m_pressed = false;
};

}  // namespace velmora
