#include "options.h"

#include "secrets.h"

#include "flightdata.h"
#include "igcwriter.h"
#include "preferencefile.h"
#include "terminal.h"
#include "textutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace reduce {
namespace {

// Without a value name the option is a plain flag, asked for with isSet(); with one it takes a
// value. With no default given, value() returns an empty string for an option that is absent,
// which the steps read as "not wanted".
QCommandLineOption option(const QStringList &names, const QString &help, const QString &valueName = {},
                          const QString &defaultValue = {})
{
    return QCommandLineOption(names, help, valueName, defaultValue);
}

// A port from 1 to 65535, or nothing.
std::optional<quint16> portNumber(const QString &text)
{
    // toUInt() refuses signs and text such as "-1" or "25x" through ok. The range test has to run
    // on the wide type: cast first, 65536 would become port 0 and 65561 would pass as 25.
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

// Accepts space to tilde, so tabs, line ends and other control characters fail. Bytes from 0x80 up
// fail whether char is signed (negative) or not (above 0x7e). Empty text passes; callers that need
// a value test for that themselves.
bool plainAscii(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// The login of --mail: the user name from the command line, the password from a file or the
// environment, where other users cannot read it. A usage error text, or nothing.
std::optional<QString> readMailLogin(const QString &user, bool fromFile, const QString &passwordFile,
                                     MailOptions &mail)
{
    if (!user.isEmpty() && !plainAscii(user.toUtf8()))
        return QStringLiteral("--smtp-user may hold only plain ASCII characters");
    mail.user = user.toLatin1();
    if (fromFile || qEnvironmentVariableIsSet("VELMORA_SMTP_PASSWORD"))
        velmora::secrets::holding();  // before the password is read
    if (fromFile) {
        const QFileInfo info(passwordFile);
        QFile file(passwordFile);
        // A FIFO or device would block or never end: only a small regular file is read.
        if (!info.isFile() || info.size() > 4096 || !file.open(QIODevice::ReadOnly))
            return QStringLiteral("--smtp-password-file: '%1' is not a readable file of at most 4 KiB")
                .arg(passwordFile);
        QByteArray line = file.read(4096);
        const qsizetype end = line.indexOf('\n');
        if (end >= 0)
            line.truncate(end);
        if (line.endsWith('\r'))
            line.chop(1);
        mail.password = line;
    } else {
        mail.password = qgetenv("VELMORA_SMTP_PASSWORD");
    }
    if (mail.user.isEmpty())
        return std::nullopt;
    if (mail.security == velmora::SmtpSecurity::None)
        return QStringLiteral("--smtp-user needs --smtp-security starttls or tls: the password must not cross "
                              "the network in the clear");
    if (mail.password.isEmpty())
        return QStringLiteral("--smtp-user needs a password: set VELMORA_SMTP_PASSWORD or give "
                              "--smtp-password-file (an empty password cannot log in)");
    if (!plainAscii(mail.password))
        return QStringLiteral("the mail server password may hold only plain ASCII characters");
    return std::nullopt;
}

}  // namespace

std::optional<int> parseOptions(const QStringList &arguments, Options &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads a flight simulator's data file, keeps one row in N and saves the reduced file."));

    // ---- the reduction ------------------------------------------------------------------
    const auto ratio = option({"r", "ratio"}, "Keep one row in N: 2, 10, 25 or 100 (default 10).", "N", "10");
    const auto output = option({"o", "output"}, "Save the reduced file to FILE.", "FILE");
    const auto quiet = option({"q", "quiet"}, "Print nothing but errors.");
    parser.addOptions({ratio, output, quiet});
    const auto keep = option({"keep"},
                             "Channels to keep (2 to 20): names or 1-based column numbers, comma separated; "
                             "names (\"__lat,__deg\", \"lat\", \"kias\") match with case, \"_\" and blanks ignored. \"contest\" keeps the contest "
                             "set. Default: the first 20.",
                             "LIST");
    parser.addOption(keep);
    const auto follow = option({"follow"},
                               "Keep reading the file while the simulator still writes it, until its end line "
                               "is written or no row has come for --follow-idle seconds; then go on with the "
                               "rows read.");
    const auto followIdle = option({"follow-idle"}, "Seconds without a new row that end --follow (default 60).",
                                   "SECONDS", "60");
    parser.addOptions({follow, followIdle});

    // ---- IGC file -----------------------------------------------------------------------
    const auto igc = option({"igc"}, "Write the kept rows as an IGC flight file to FILE.", "FILE");
    const auto date = option({"date"}, "UTC date of the flight's first fix for --igc and the scores (default: the input "
                                       "file's modification date).", "YYYY-MM-DD");
    parser.addOptions({igc, date});

    // ---- scoring ------------------------------------------------------------------------
    const auto task = option({"task"}, "Score against the racing task of the SeeYou CUP file FILE (default: free "
                                       "distance under the XContest rules).", "FILE");
    const auto score = option({"score"}, "Print the flight's score (the kept rows) as text.");
    const auto scoreJson = option({"score-json"}, "Write the flight's score as JSON to FILE.", "FILE");
    parser.addOptions({task, score, scoreJson});

    // ---- report and e-mail --------------------------------------------------------------
    const auto report = option({"report"},
                               "Write the report after wrapping to 72 columns (CR line ends) to FILE.", "FILE");
    const auto mail = option({"mail"}, "Send the report by e-mail with the preference file's settings.");
    const auto smtpPort = option({"smtp-port"},
                                 "Mail server port for --mail (default 25, 587 with STARTTLS, 465 with TLS).", "N");
    const auto smtpSecurity = option({"smtp-security"},
                                     "Connection security for --mail: none (default), starttls or tls.", "MODE",
                                     "none");
    const auto smtpUser = option({"smtp-user"},
                                 "Log in to the mail server as NAME (needs starttls or tls); the password comes "
                                 "from the environment variable VELMORA_SMTP_PASSWORD or --smtp-password-file.",
                                 "NAME");
    const auto smtpPasswordFile = option({"smtp-password-file"},
                                         "Read the mail server password from the first line of FILE.", "FILE");
    const auto smtpCa = option({"smtp-ca"}, "Trust the PEM certificate(s) in FILE besides the system's store.",
                               "FILE");
    const auto attach = option({"attach"}, "Attach the reduced flight file to the e-mail report.");
    parser.addOptions({smtpSecurity, smtpUser, smtpPasswordFile, smtpCa, attach});
    const auto prefs = option({"prefs"},
                              "The preference file to use (default \"Brisvane Prefs\" beside the program; created "
                              "with the defaults when missing).",
                              "FILE");
    const auto timeout = option({"timeout"},
                                "Give up a dialogue that makes no progress for S seconds, 1 to 86400 (default 30).",
                                "S", "30");
    parser.addOptions({report, mail, smtpPort, prefs, timeout});

    // ---- contest server upload ----------------------------------------------------------
    const auto upload = option({"upload"},
                               "Upload to the contest data server at HOST, as the transmission window does after "
                               "\"Send\".",
                               "HOST");
    const auto port = option({"port"}, "Contest server port for --upload (default 83).", "N", "83");
    const auto pilot = option({"pilot"}, "Pilot ID for --upload and --igc (default empty).", "TEXT");
    const auto sig = option({"sig"}, "Contest signature for --upload (default empty).", "TEXT");
    parser.addOptions({upload, port, pilot, sig});

    // ---- plot ---------------------------------------------------------------------------
    const auto plot = option({"plot"},
                             "Render the plot as \"Draw\" paints it (820 x 580): PNG, or SVG or PDF by the name's "
                             "extension.",
                             "FILE");
    const auto channels = option({"channels"}, "Channels to plot, 1-based, comma separated (default: all).", "LIST");
    const auto points = option({"points"}, "Points mode instead of lines.");
    const auto grid = option({"grid"}, "Fine grid on.");
    const auto lineWidth = option({"line-width"}, "Line width 1, 2 or 3 (default 1).", "N", "1");
    const auto background = option({"background"}, "White, Sand, Green, Blue or Black (default Black).", "NAME",
                                    "Black");
    parser.addOptions({plot, channels, points, grid, lineWidth, background});

    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("The simulator's data file."));

    const auto usage = [](const QString &text) {
        Terminal::usage(text);
        return std::optional<int>(kUsage);
    };
    // A file option that is given must name a file.
    const auto fileValue = [&](const QCommandLineOption &o, QString &into) {
        into = parser.value(o);
        return !(parser.isSet(o) && into.isEmpty());
    };

    if (!parser.parse(arguments))
        return usage(parser.errorText());
    if (parser.isSet(help)) {
        std::fprintf(stdout, "%s", parser.helpText().toUtf8().constData());
        return kOk;
    }
    if (parser.isSet(version)) {
        std::fprintf(stdout, "velmora-reduce %s\n", qPrintable(QCoreApplication::applicationVersion()));
        return kOk;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() != 1)
        return usage(inputs.isEmpty() ? QStringLiteral("missing INPUT") : QStringLiteral("only one INPUT, please"));
    options.input = inputs.first();

    // ---- the reduction ------------------------------------------------------------------
    const QString ratioText = parser.value(ratio);
    options.ratio = ratioText == QLatin1String("2") ? 2
        : ratioText == QLatin1String("10")           ? 10
        : ratioText == QLatin1String("25")           ? 25
        : ratioText == QLatin1String("100")          ? 100
                                                     : 0;
    if (options.ratio == 0)
        return usage(QStringLiteral("the ratio must be 2, 10, 25 or 100, not '%1'").arg(ratioText));
    if (!fileValue(output, options.outputPath))
        return usage(QStringLiteral("--output needs a file name"));
    options.quiet = parser.isSet(quiet);
    if (parser.isSet(keep)) {
        options.keep = parser.value(keep);
        if (options.keep.trimmed().isEmpty())
            return usage(QStringLiteral("--keep needs channel names or numbers"));
    }

    options.follow = parser.isSet(follow);
    {
        bool ok = false;
        const int idle = parser.value(followIdle).toInt(&ok);
        if (!ok || idle < 1 || idle > 86400)
            return usage(QStringLiteral("--follow-idle needs a number of seconds from 1 to 86400, not '%1'")
                             .arg(parser.value(followIdle)));
        options.followIdleSeconds = idle;
    }

    // ---- IGC file -----------------------------------------------------------------------
    if (!fileValue(igc, options.igc.path))
        return usage(QStringLiteral("--igc needs a file name"));
    options.igc.date = parser.value(date);
    if (parser.isSet(date) && !velmora::parseIgcDate(options.igc.date.toLatin1()).isValid())
        return usage(QStringLiteral("--date needs a date YYYY-MM-DD, not '%1'").arg(options.igc.date));

    // ---- scoring ------------------------------------------------------------------------
    options.score.text = parser.isSet(score);
    if (!fileValue(scoreJson, options.score.jsonPath))
        return usage(QStringLiteral("--score-json needs a file name"));
    if (!fileValue(task, options.score.taskPath))
        return usage(QStringLiteral("--task needs a file name"));
    if (!options.score.taskPath.isEmpty()) {
        if (!options.score.wanted())
            return usage(QStringLiteral("--task needs --score or --score-json"));
        // Read here, so that a bad task stops the run before a long flight file is read.
        const velmora::CupRead read = velmora::readCupFile(options.score.taskPath);
        if (!read.ok)
            return usage(QStringLiteral("%1: %2").arg(options.score.taskPath, read.error));
        options.score.task = read.task;
    }

    // ---- report and e-mail --------------------------------------------------------------
    if (!velmora::parseSecurity(velmora::toCp1252(parser.value(smtpSecurity)), &options.mail.security))
        return usage(QStringLiteral("--smtp-security must be none, starttls or tls"));
    if (!parser.isSet(smtpPort))
        options.mail.smtpPort = velmora::defaultSmtpPort(options.mail.security);
    else if (const auto p = portNumber(parser.value(smtpPort)))
        options.mail.smtpPort = *p;
    else
        return usage(QStringLiteral("--smtp-port needs a port number from 1 to 65535"));
    if (const std::optional<QString> problem = readMailLogin(parser.value(smtpUser), parser.isSet(smtpPasswordFile),
                                                             parser.value(smtpPasswordFile), options.mail))
        return usage(*problem);
    options.mail.attach = parser.isSet(attach);
    if (parser.isSet(smtpCa)) {
        QByteArray error;
        if (!velmora::loadCaCertificates(parser.value(smtpCa), &options.mail.caCertificates, &error))
            return usage(velmora::fromCp1252(error));
    }
    // The waits count in milliseconds of an int: a day is far below where that overflows.
    bool timeoutOk = false;
    options.timeoutSeconds = parser.value(timeout).toInt(&timeoutOk);
    if (!timeoutOk || options.timeoutSeconds < 1 || options.timeoutSeconds > kMaxTimeoutSeconds)
        return usage(QStringLiteral("--timeout needs a number of seconds from 1 to %1").arg(kMaxTimeoutSeconds));
    if (!fileValue(report, options.mail.reportPath))
        return usage(QStringLiteral("--report needs a file name"));
    options.mail.send = parser.isSet(mail);
    options.mail.prefsPath = parser.isSet(prefs) ? parser.value(prefs) : velmora::defaultPreferencesPath();

    // ---- contest server upload ----------------------------------------------------------
    if (const auto p = portNumber(parser.value(port)))
        options.upload.port = *p;
    else
        return usage(QStringLiteral("--port needs a port number from 1 to 65535"));
    if (!fileValue(upload, options.upload.host))
        return usage(QStringLiteral("--upload needs a host"));
    options.upload.pilotId = parser.value(pilot);
    options.upload.signature = parser.value(sig);

    // ---- plot ---------------------------------------------------------------------------
    if (!fileValue(plot, options.plot.path))
        return usage(QStringLiteral("--plot needs a file name"));
    if (parser.isSet(channels)) {
        QList<int> &list = options.plot.channels;
        for (const QString &item : parser.value(channels).split(QLatin1Char(','))) {
            bool ok = false;
            const int n = item.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > velmora::FlightData::kMaxChannels)
                return usage(QStringLiteral("--channels needs channel numbers from 1 to 20, not '%1'").arg(item));
            list.append(n);
        }
        std::sort(list.begin(), list.end());  // drawn in channel order, as ticked boxes are
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    velmora::plot::PlotStyle &style = options.plot.style;
    style.points = parser.isSet(points);
    style.fineGrid = parser.isSet(grid);
    style.lineWidth = parser.value(lineWidth).toInt();
    if (style.lineWidth < 1 || style.lineWidth > 3)
        return usage(QStringLiteral("--line-width must be 1, 2 or 3"));
    const int backgroundIndex = velmora::plot::backgroundIndex(velmora::toCp1252(parser.value(background)));
    if (backgroundIndex < 0)
        return usage(QStringLiteral("--background must be White, Sand, Green, Blue or Black"));
    style.background = *velmora::plot::backgroundColor(backgroundIndex);
    style.blackSelected = backgroundIndex == velmora::plot::kBlackIndex;

    return std::nullopt;
}

}  // namespace reduce
