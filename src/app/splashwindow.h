#pragma once
// The first window of a run and the only door to the main workflow window.
#include "session.h"

#include <QWidget>

namespace velmora {

class Picture;
class main;

class splash : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    static constexpr int kHeight = 265;

    explicit splash(Session &session, QWidget *parent = nullptr);

    // A click on the picture: opens a new main window, stores it and closes the splash.
    void Canvas1_MouseDown();

signals:
    void mainWindowOpened(velmora::main *window);

protected:
    // The close box opens the main window, as a click on the picture does.
    void closeEvent(QCloseEvent *event) override;

private:
    void openMainWindow();

    Session &m_session;
    Picture *m_canvas1 = nullptr;
    bool m_opened = false;
};

}  // namespace velmora
