#include "myapp.h"
#include "session.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Plotter"));
    int status = 0;
    {
        velmora::Session session;
        velmora::myApp application(session);
        application.Open();
        status = QApplication::exec();
        // Windows refer to the session, so they go before it does.
        velmora::myApp::deleteWindows();
    }
    return status;
}
