// velmora-hq: the contest data server that receives the pilots' flight uploads.
#include "headquarters.h"
#include "hqserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-hq"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Contest data server: receives flight uploads and stores each "
                                                    "as a TAB-separated file."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (default 83, 0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("83"));
    const QCommandLineOption dirOption(QStringLiteral("dir"), QStringLiteral("Folder for the stored uploads (default: the current folder)."),
                                       QStringLiteral("FOLDER"), QStringLiteral("."));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on (default: every address)."),
                                          QStringLiteral("ADDRESS"));
    const QCommandLineOption idleOption(QStringLiteral("idle"),
                                        QStringLiteral("Seconds without a complete message before a connection is closed (default 120)."),
                                        QStringLiteral("SECONDS"), QStringLiteral("120"));
    const QCommandLineOption messageTimeoutOption(
        QStringLiteral("message-timeout"),
        QStringLiteral("Seconds from a message's first byte to its end before the connection is closed (default 30)."),
        QStringLiteral("SECONDS"), QStringLiteral("30"));
    const QCommandLineOption uploadTimeoutOption(
        QStringLiteral("upload-timeout"),
        QStringLiteral("Seconds from the connection to its stored upload before it is closed (default 7200)."),
        QStringLiteral("SECONDS"), QStringLiteral("7200"));
    const QCommandLineOption maxMessageOption(QStringLiteral("max-message"),
                                              QStringLiteral("Longest accepted message in bytes (default 8192)."),
                                              QStringLiteral("BYTES"), QString::number(velmora::hq::kDefaultMaxMessage));
    const QCommandLineOption maxClientsOption(QStringLiteral("max-clients"),
                                              QStringLiteral("Most pilots connected at once (default 100)."),
                                              QStringLiteral("N"), QStringLiteral("100"));
    parser.addOptions({portOption, dirOption, listenOption, idleOption, messageTimeoutOption, uploadTimeoutOption,
                       maxMessageOption, maxClientsOption});
    const QCommandLineOption dbOption(QStringLiteral("db"),
                                      QStringLiteral("Upload database (default: uploads.sqlite in the upload folder)."),
                                      QStringLiteral("FILE"));
    const QCommandLineOption httpOption(QStringLiteral("http"), QStringLiteral("Serve the web page on this port (default: off)."),
                                        QStringLiteral("PORT"));
    const QCommandLineOption httpListenOption(QStringLiteral("http-listen"),
                                              QStringLiteral("Address of the web page (default 127.0.0.1)."),
                                              QStringLiteral("ADDRESS"));
    const QCommandLineOption tokenOption(QStringLiteral("http-token-file"),
                                         QStringLiteral("File whose first line is the web page's access token."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption taskOption(QStringLiteral("task"),
                                        QStringLiteral("The day's task as a SeeYou CUP file; every upload is scored against it "
                                                       "(default: the task set last, else free distance)."),
                                        QStringLiteral("FILE.cup"));
    parser.addOptions({dbOption, httpOption, httpListenOption, tokenOption, taskOption});
    parser.process(app);

    QTextStream err(stderr);
    const auto number = [&](const QCommandLineOption &option, qint64 low, qint64 high) -> qint64 {
        bool ok = false;
        const qint64 v = parser.value(option).toLongLong(&ok);
        if (!ok || v < low || v > high) {
            err << "velmora-hq: --" << option.names().first() << " must be a number from " << low << " to " << high
                << Qt::endl;
            std::exit(2);
        }
        return v;
    };

    velmora::hq::ServerOptions options;
    options.folder = parser.value(dirOption);
    options.idleMs = int(number(idleOption, 1, 86400) * 1000);
    options.messageMs = int(number(messageTimeoutOption, 1, 86400) * 1000);
    options.uploadMs = int(number(uploadTimeoutOption, 1, 86400 * 7) * 1000);
    options.maxMessage = number(maxMessageOption, 64, 1 << 20);
    options.maxClients = int(number(maxClientsOption, 1, 10000));
    const auto port = static_cast<quint16>(number(portOption, 0, 65535));

    QHostAddress address = QHostAddress::Any;
    if (parser.isSet(listenOption) && !address.setAddress(parser.value(listenOption))) {
        err << "velmora-hq: not an address: " << parser.value(listenOption) << Qt::endl;
        return 2;
    }
    if (!QDir().mkpath(options.folder)) {
        err << "velmora-hq: cannot create the folder " << options.folder << Qt::endl;
        return 1;
    }

    velmora::hq::HeadquartersOptions hqOptions;
    hqOptions.folder = options.folder;
    hqOptions.dbPath = parser.value(dbOption);
    hqOptions.taskFile = parser.value(taskOption);
    if (parser.isSet(httpOption)) {
        hqOptions.httpPort = int(number(httpOption, 0, 65535));
        if (!parser.isSet(tokenOption)) {
            err << "velmora-hq: --http needs --http-token-file (the token is never given on the command line)" << Qt::endl;
            return 2;
        }
        hqOptions.tokenFile = parser.value(tokenOption);
        if (parser.isSet(httpListenOption) && !hqOptions.httpAddress.setAddress(parser.value(httpListenOption))) {
            err << "velmora-hq: not an address: " << parser.value(httpListenOption) << Qt::endl;
            return 2;
        }
    } else if (parser.isSet(httpListenOption) || parser.isSet(tokenOption)) {
        err << "velmora-hq: --http-listen and --http-token-file go with --http" << Qt::endl;
        return 2;
    }

    // One descriptor per pilot: raise the soft limit as far as needed and allowed, and serve no
    // more pilots than it leaves room for (past it, accepting would fail over and over).
    // The web page's connections come out of the same budget (the database's three files fit in
    // the spare ones).
    const qint64 webFiles = hqOptions.httpPort >= 0 ? velmora::hq::GateLimits().maxConnections + 1 : 0;
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const rlim_t wanted = rlim_t(options.maxClients) + velmora::hq::kSpareFiles + rlim_t(webFiles);
        if (files.rlim_cur < wanted) {
            rlimit raised = files;
            raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
            if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
                files = raised;
        }
        const int allowed = velmora::hq::clientsWithinFileLimit(options.maxClients, qint64(files.rlim_cur) - webFiles);
        if (allowed < options.maxClients) {
            err << "velmora-hq: --max-clients lowered from " << options.maxClients << " to " << allowed
                << ": the process may open only " << qint64(files.rlim_cur) << " files (ulimit -n)" << Qt::endl;
            options.maxClients = allowed;
        }
    }

    velmora::hq::HqServer server(options);
    QTextStream out(stdout);
    server.report = [&out](const QString &line) { out << line << Qt::endl; };
    velmora::hq::Headquarters headquarters;
    QString startError;
    if (!headquarters.start(hqOptions, server, server.report, &startError)) {
        err << "velmora-hq: " << startError << Qt::endl;
        return 1;
    }
    if (!server.listen(address, port)) {
        err << "velmora-hq: cannot listen on port " << port << ": " << server.errorString() << Qt::endl;
        return 1;
    }
    out << "velmora-hq listening on port " << server.port() << ", storing uploads in "
        << QDir(options.folder).absolutePath() << ", database " << QDir(headquarters.dbPath()).absolutePath() << Qt::endl;
    if (!headquarters.startWeb(hqOptions, &startError)) {
        err << "velmora-hq: cannot serve the web page on port " << hqOptions.httpPort << ": " << startError << Qt::endl;
        return 1;
    }
    if (headquarters.webPort() != 0)
        out << "web page at http://" << hqOptions.httpAddress.toString() << ':' << headquarters.webPort() << '/' << Qt::endl;
    return app.exec();
}
