#pragma once
// A picture control: shows one of the program's numbered pictures (":/images/pictureN.svg"),
// scaled to the control, and reports mouse presses on it.
#include <QWidget>

class QSvgRenderer;

namespace velmora {

class Picture : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int picture READ picture WRITE setPicture)
public:
    explicit Picture(int number, QWidget *parent = nullptr);

    int picture() const { return m_number; }
    void setPicture(int number);  // 0 shows nothing
    bool isNull() const;          // the picture could not be loaded

    static QString resourcePath(int number);

signals:
    void mouseDown();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_number = 0;
    QSvgRenderer *m_renderer = nullptr;
};

}  // namespace velmora
