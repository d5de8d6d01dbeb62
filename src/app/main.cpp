#include "mainwindow.h"
#include "myapp.h"
#include "session.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMetaObject>

#include <cstdio>

int main(int argc, char **argv)
{
    // The command line is read before the window system is reached, so --help and --version
    // work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Reads a flight simulator's data file, thins it, shows it as a "
                                                    "table and as plots, saves it and sends it to the contest headquarters."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A flight data file to read at once."),
                                 QStringLiteral("[file]"));
    // Qt's own options (-platform, -style, …) are the toolkit's business.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const bool parsed = parser.parse(arguments);
    if (parsed && parser.isSet(help)) {
        // No application object yet to name the program.
        std::fputs(qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("velmora-plotter"))),
                   stdout);
        return 0;
    }
    if (parsed && parser.isSet(version)) {
        std::printf("velmora-plotter %s\n", VELMORA_VERSION);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora Plotter"));
    QApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // Ties the windows to the desktop entry (its icon and name in the task bar, Wayland's app id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velmora.plotter"));
    // QApplication has taken the toolkit's own options out of the arguments by now.
    if (!parser.parse(QApplication::arguments())) {
        std::fprintf(stderr, "velmora-plotter: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        std::fputs("velmora-plotter: give at most one flight data file\n", stderr);
        return 2;
    }
    int status = 0;
    {
        velmora::Session session;
        velmora::myApp application(session);
        application.Open(files.isEmpty() ? QString() : files.first());
        status = QApplication::exec();
        // Windows refer to the session, so they go before it does.
        velmora::myApp::deleteWindows();
    }
    return status;
}
