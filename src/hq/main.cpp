// velmora-hq: the contest data server that receives the pilots' flight uploads.
#include "headquarters.h"
#include "hqconfig.h"
#include "hqserver.h"
#include "log.h"
#include "unixsignals.h"
#include "websecurity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-hq"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    using velmora::hq::logError;
    using velmora::hq::logInfo;
    // Caught from the start: a stop or reload that comes before the server listens is handled
    // once the event loop runs, not the default death.
    velmora::hq::UnixSignals unixSignals;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Contest data server: receives flight uploads and stores each "
                                                    "as a TAB-separated file."));
    parser.addHelpOption();
    parser.addVersionOption();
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
    const QCommandLineOption rosterOption(QStringLiteral("roster"),
                                          QStringLiteral("The contest's roster, a CSV file (pilot, name, competition_id, class, "
                                                         "handicap, signature); read at start, replacing the stored one."),
                                          QStringLiteral("FILE.csv"));
    const QCommandLineOption zoneOption(QStringLiteral("time-zone"),
                                        QStringLiteral("The contest's time zone for the web page's times and its day, an IANA "
                                                       "name such as Europe/Berlin (default UTC)."),
                                        QStringLiteral("NAME"), QStringLiteral("UTC"));
    const QCommandLineOption sessionOption(QStringLiteral("session-hours"),
                                           QStringLiteral("How long a sign-in on the web page lasts, in hours (default 18)."),
                                           QStringLiteral("HOURS"), QStringLiteral("18"));
    const QCommandLineOption taskOption(QStringLiteral("task"),
                                        QStringLiteral("The day's task as a SeeYou CUP file; every upload is scored against it "
                                                       "(default: the task set last, else free distance)."),
                                        QStringLiteral("FILE.cup"));
    parser.addOptions({dbOption, httpOption, httpListenOption, tokenOption, rosterOption, zoneOption, sessionOption, taskOption});
    const QCommandLineOption configOption(
        QStringLiteral("config"),
        QStringLiteral("Reads options from FILE, one \"key = value\" a line (the long options without their "
                       "dashes); the command line wins."),
        QStringLiteral("FILE"));
    parser.addOption(configOption);
    // Options are added above this line: each is a key of the configuration file at once.
    const QStringList commandLine = QCoreApplication::arguments();
    parser.process(commandLine);

    // Where an option's value came from, for the messages about it.
    QHash<QString, int> configLine;
    QString configPath;
    const auto where = [&](const QCommandLineOption &option) -> QString {
        const auto line = configLine.constFind(option.names().first());
        return line == configLine.cend() ? QString() : QStringLiteral(" (%1, line %2)").arg(configPath).arg(*line);
    };
    if (parser.isSet(configOption)) {
        configPath = parser.value(configOption);
        const QStringList onCommandLine = parser.optionNames();
        QByteArray text;
        bool othersMayRead = false;
        QString why;
        QList<velmora::hq::ConfigEntry> entries;
        velmora::hq::ConfigArguments fromFile;
        const QStringList forbidden{QStringLiteral("config"), QStringLiteral("help"), QStringLiteral("h"),
                                    QStringLiteral("?"), QStringLiteral("help-all"), QStringLiteral("version"),
                                    QStringLiteral("v")};
        if (!velmora::hq::readConfigFile(configPath, &text, &othersMayRead, &why)) {
            logError(QStringLiteral("cannot read the configuration file %1: %2").arg(configPath, why));
            return 2;
        }
        if (!velmora::hq::parseConfigText(text, &entries, &why)
            || !velmora::hq::configArguments(parser, commandLine.first(), entries, forbidden, &fromFile, &why)) {
            logError(QStringLiteral("%1, %2").arg(configPath, why));
            return 2;
        }
        for (const auto &entry : entries) {
            if (othersMayRead && velmora::hq::namesSecret(entry.key)) {
                logError(QStringLiteral("%1, line %2: names %3, but every user may read the file (chmod o-r %1)")
                             .arg(configPath)
                             .arg(entry.line)
                             .arg(entry.key));
                return 2;
            }
        }
        for (auto it = fromFile.lineOf.cbegin(); it != fromFile.lineOf.cend(); ++it) {
            if (!onCommandLine.contains(it.key()))
                configLine.insert(it.key(), it.value());
        }
        // The file's options first: where one is also on the command line, its last value wins.
        parser.process(QStringList{commandLine.first()} + fromFile.arguments + commandLine.mid(1));
    }

    const auto number = [&](const QCommandLineOption &option, qint64 low, qint64 high) -> qint64 {
        bool ok = false;
        const qint64 v = parser.value(option).toLongLong(&ok);
        if (!ok || v < low || v > high) {
            logError(QStringLiteral("--%1 must be a number from %2 to %3%4")
                         .arg(option.names().first())
                         .arg(low)
                         .arg(high)
                         .arg(where(option)));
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
        logError(QStringLiteral("--listen: not an address: %1%2").arg(parser.value(listenOption), where(listenOption)));
        return 2;
    }
    if (!QDir().mkpath(options.folder)) {
        logError(QStringLiteral("cannot create the folder ") + options.folder);
        return 1;
    }
    // Said plainly here rather than by the first store that fails (a service's state folder
    // owned by another user, a read-only mount).
    if (!QFileInfo(options.folder).isWritable()) {
        logError(QStringLiteral("the upload folder %1 is not writable by this user (uid %2)")
                     .arg(QDir(options.folder).absolutePath())
                     .arg(::getuid()));
        return 1;
    }

    velmora::hq::HeadquartersOptions hqOptions;
    hqOptions.folder = options.folder;
    hqOptions.dbPath = parser.value(dbOption);
    hqOptions.rosterFile = parser.value(rosterOption);
    hqOptions.taskFile = parser.value(taskOption);
    hqOptions.sessionHours = int(number(sessionOption, 1, 24 * 14));
    {
        const QByteArray zoneName = parser.value(zoneOption).toUtf8();
        const QTimeZone zone = zoneName == "UTC" ? QTimeZone::utc() : QTimeZone(zoneName);
        if (!zone.isValid()) {
            logError(QStringLiteral("--time-zone: not a time zone: %1 (an IANA name such as Europe/Berlin)%2")
                         .arg(parser.value(zoneOption), where(zoneOption)));
            return 2;
        }
        hqOptions.zone = zone;
    }
    if (parser.isSet(httpOption)) {
        hqOptions.httpPort = int(number(httpOption, 0, 65535));
        if (!parser.isSet(tokenOption)) {
            logError(QStringLiteral("--http needs --http-token-file (the token is never given on the command line)"));
            return 2;
        }
        hqOptions.tokenFile = parser.value(tokenOption);
        // A token that is easy to guess or to read is a mistake in the options: refuse it.
        QString why;
        hqOptions.token = velmora::hq::readTokenFile(hqOptions.tokenFile, &why);
        if (hqOptions.token.isEmpty()) {
            logError(why);
            return 2;
        }
        if (parser.isSet(httpListenOption) && !hqOptions.httpAddress.setAddress(parser.value(httpListenOption))) {
            logError(QStringLiteral("--http-listen: not an address: %1%2")
                         .arg(parser.value(httpListenOption), where(httpListenOption)));
            return 2;
        }
    } else if (parser.isSet(httpListenOption) || parser.isSet(tokenOption)) {
        logError(QStringLiteral("--http-listen and --http-token-file go with --http"));
        return 2;
    }

    // One descriptor per pilot: raise the soft limit as far as needed and allowed, and serve no
    // more pilots than it leaves room for (past it, accepting would fail over and over).
    // The web page's connections come out of the same budget (the database's three files fit in
    // the spare ones).
    // So does the scoring thread's database connection (three files) and the task file it reads.
    const qint64 webFiles = (hqOptions.httpPort >= 0 ? velmora::hq::GateLimits().maxConnections + 1 : 0) + 4;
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
            velmora::hq::logWarning(QStringLiteral("--max-clients lowered from %1 to %2: the process may open only %3 files (ulimit -n)")
                                        .arg(options.maxClients)
                                        .arg(allowed)
                                        .arg(qint64(files.rlim_cur)));
            options.maxClients = allowed;
        }
    }

    velmora::hq::HqServer server(options);
    server.report = [](velmora::hq::LogLevel level, const QString &line) { velmora::hq::log(level, line); };
    velmora::hq::Headquarters headquarters;
    QString startError;
    if (!headquarters.start(hqOptions, server, server.report, &startError)) {
        logError(QStringLiteral("") + startError);
        return 1;
    }
    if (!server.listen(address, port)) {
        logError(QStringLiteral("cannot listen on port %1: %2").arg(port).arg(server.errorString()));
        return 1;
    }
    logInfo(QStringLiteral("velmora-hq %1 listening on port %2, storing uploads in %3, database %4")
                .arg(QStringLiteral(VELMORA_VERSION))
                .arg(server.port())
                .arg(QDir(options.folder).absolutePath(), QDir(headquarters.dbPath()).absolutePath()));
    if (!headquarters.startWeb(hqOptions, &startError)) {
        logError(QStringLiteral("cannot serve the web page on port %1: %2").arg(hqOptions.httpPort).arg(startError));
        return 1;
    }
    if (headquarters.webPort() != 0)
        logInfo(QStringLiteral("web page at http://%1:%2/").arg(hqOptions.httpAddress.toString()).arg(headquarters.webPort()));

    // SIGTERM (systemctl stop): take no new pilot, give the connected ones most of a second to
    // finish, and leave. An upload already handed to the store thread is waited for (its store
    // ends within the database's busy time-out), so its pilot is told the outcome before the
    // process ends; the web thread is stopped on the way out.
    QTimer drain;
    QElapsedTimer stopping;
    bool answered = true;  // no store was pending at the last tick, so every reply had a turn to go out
    QObject::connect(&drain, &QTimer::timeout, &app, [&] {
        const bool storing = server.storesPending() > 0;
        const bool waitForPilots = server.clientCount() > 0 && stopping.elapsed() < 800;
        if (storing || !answered || waitForPilots) {
            answered = !storing;
            return;
        }
        if (server.clientCount() > 0)
            velmora::hq::logWarning(QStringLiteral("%1 pilot(s) cut off before their upload was stored").arg(server.clientCount()));
        drain.stop();
        QCoreApplication::exit(0);
    });
    QObject::connect(&unixSignals, &velmora::hq::UnixSignals::terminateRequested, &app, [&] {
        if (stopping.isValid())
            return;
        stopping.start();
        server.stopAccepting();
        logInfo(QStringLiteral("stopping: no new connections, %1 pilot(s) connected").arg(server.clientCount()));
        if (server.storesPending() > 0)
            logInfo(QStringLiteral("stopping: waiting for %1 upload(s) being stored").arg(server.storesPending()));
        drain.start(20);
    });
    // SIGHUP (systemctl reload): every file the office edits while the server runs is read again
    // here, in one place.
    QObject::connect(&unixSignals, &velmora::hq::UnixSignals::reloadRequested, &app, [&] {
        // A file that is not sound is reported and the one in use kept: the server goes on.
        QStringList reloaded;
        QString why;
        if (!hqOptions.rosterFile.isEmpty()) {
            if (headquarters.reloadRoster(&why))
                reloaded << QStringLiteral("the roster");
            else
                velmora::hq::logWarning(QStringLiteral("reload: ") + why);
        }
        if (!hqOptions.taskFile.isEmpty()) {
            if (headquarters.reloadTask(&why))
                reloaded << QStringLiteral("the task");
            else
                velmora::hq::logWarning(QStringLiteral("reload: %1 is no task the server can use (%2); the old task stays")
                                            .arg(hqOptions.taskFile, why));
        }
        logInfo(reloaded.isEmpty() ? QStringLiteral("reload: no roster or task file read again")
                                   : QStringLiteral("reloaded ") + reloaded.join(QStringLiteral(", ")));
    });
    const int status = app.exec();
    logInfo(QStringLiteral("stopped"));
    return status;
}
