#include "splashwindow.h"

#include "mainwindow.h"
#include "picture.h"

#include <QCloseEvent>
#include <QLabel>

namespace velmora {

splash::splash(Session &session, QWidget *parent) : QWidget(parent, Qt::Window), m_session(session)
{
    setObjectName(QStringLiteral("splash"));
    setWindowTitle(QStringLiteral("Brisvane 1.2"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kWidth, kHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    m_canvas1 = new Picture(17, this);
    m_canvas1->setObjectName(QStringLiteral("Canvas1"));
    m_canvas1->setGeometry(0, 0, 354, 271);
    m_canvas1->setCursor(Qt::PointingHandCursor);
    connect(m_canvas1, &Picture::mouseDown, this, &splash::Canvas1_MouseDown);

    auto *version = new QLabel(QStringLiteral("1.2b2"), this);
    version->setObjectName(QStringLiteral("StaticText1"));
    version->setGeometry(272, 250, 27, 12);
    version->setFont(smallFont(9));
    QPalette gold = version->palette();
    gold.setColor(QPalette::WindowText, QColor(170, 166, 90));
    version->setPalette(gold);
    // The version sits on the picture; a click on it is a click on the picture.
    version->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void splash::Canvas1_MouseDown()
{
    openMainWindow();
    close();
}

void splash::openMainWindow()
{
    // A second press that arrives before the window has gone must not open a second main window.
    if (m_opened)
        return;
    m_opened = true;
    auto *window = new main(m_session);
    m_session.mainWindow = window;
    window->show();
    emit mainWindowOpened(window);
}

void splash::closeEvent(QCloseEvent *event)
{
    // The splash is the only door to the main window: closing it must not leave the user
    // with no window at all (and the program ending as its last window went).
    openMainWindow();
    QWidget::closeEvent(event);
}

}  // namespace velmora
