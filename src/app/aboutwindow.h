#pragma once
// The About window: what the program does; a click anywhere closes it.
#include <QByteArray>
#include <QWidget>

namespace velmora {

class about : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 275;

    explicit about(QWidget *parent = nullptr);

    // The text of StaticText1, lines separated by CR.
    static QByteArray text();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

}  // namespace velmora
