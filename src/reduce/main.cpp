// velmora-reduce: the main window's read, downsample and save steps, from the command line.
// It prints to stdout each status text that ends a step, to stderr every message box text.
#include "downsample.h"
#include "exporter.h"
#include "flightdata.h"
#include "reader.h"

#include "mailbatch.h"
#include "preferencefile.h"
#include "report.h"
#include "wrapper.h"

#include "batchupload.h"

#include "render.h"

#include "backgroundtask.h"
#include "textutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

struct Terminal {
    bool quiet = false;
    void status(const QByteArray &text) const
    {
        if (!quiet)
            write(stdout, text);
    }
    void message(const QByteArray &text) const { write(stderr, text); }
    // Windows-1252 texts become UTF-8 on the terminal. They can quote the input file or a
    // server's reply, so control bytes are shown as '?' rather than passed on as terminal
    // commands (or NULs cutting a line short); CR, LF and CR LF become the terminal's line end.
    static void write(std::FILE *to, const QByteArray &text)
    {
        QByteArray shown;
        shown.reserve(text.size() + 1);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const auto u = static_cast<unsigned char>(text[i]);
            if (u == '\r' || u == '\n') {
                if (u == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                    ++i;
                shown += '\n';
            } else {
                shown += (u < 0x20 && u != '\t') || u == 0x7f ? '?' : char(u);
            }
        }
        while (shown.endsWith('\n'))
            shown.chop(1);
        const QByteArray utf8 = velmora::fromCp1252(shown).toUtf8() + '\n';
        std::fwrite(utf8.constData(), 1, std::size_t(utf8.size()), to);
    }
    static void usage(const QString &text)
    {
        std::fprintf(stderr, "velmora-reduce: %s\n", text.toUtf8().constData());
        std::fprintf(stderr, "Try 'velmora-reduce --help'.\n");
    }
};

// Message boxes go out as they come; of the status line only the text that ends the read.
class TerminalReadObserver final : public velmora::ReadObserver {
public:
    explicit TerminalReadObserver(const Terminal &terminal) : m_terminal(terminal) {}
    void status(const QByteArray &text) override { last = text; }
    void message(const QByteArray &text) override { m_terminal.message(text); }
    QByteArray last;

private:
    const Terminal &m_terminal;
};

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora-reduce"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // No windows to repaint and no sockets yet: the loops need not run the event loop.
    velmora::BackgroundTask::setEnabled(false);

    // ---- options -------------------------------------------------------------------------
    // Further steps add their options here and read them in "after the reduction" below.
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Reads a flight simulator's data file, keeps one row in N and saves the reduced file."));
    const QCommandLineOption ratioOption(QStringList{QStringLiteral("r"), QStringLiteral("ratio")},
        QStringLiteral("Keep one row in N: 2, 10, 25 or 100 (default 10)."), QStringLiteral("N"),
        QStringLiteral("10"));
    const QCommandLineOption outputOption(QStringList{QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Save the reduced file to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption quietOption(QStringList{QStringLiteral("q"), QStringLiteral("quiet")},
        QStringLiteral("Print nothing but errors."));
    parser.addOption(ratioOption);
    parser.addOption(outputOption);
    parser.addOption(quietOption);
    const QCommandLineOption reportOption(QStringLiteral("report"),
        QStringLiteral("Write the report after wrapping to 72 columns (CR line ends) to FILE."), QStringLiteral("FILE"));
    const QCommandLineOption mailOption(QStringLiteral("mail"),
        QStringLiteral("Send the report by e-mail with the preference file's settings."));
    const QCommandLineOption smtpPortOption(QStringLiteral("smtp-port"),
        QStringLiteral("Mail server port for --mail (default 25)."), QStringLiteral("N"), QStringLiteral("25"));
    const QCommandLineOption prefsOption(QStringLiteral("prefs"),
        QStringLiteral("The preference file to use (default \"Brisvane Prefs\" beside the program; created with "
                       "the defaults when missing)."), QStringLiteral("FILE"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
        QStringLiteral("Give up a dialogue that makes no progress for S seconds (default 30)."), QStringLiteral("S"),
        QStringLiteral("30"));
    parser.addOption(reportOption);
    parser.addOption(mailOption);
    parser.addOption(smtpPortOption);
    parser.addOption(prefsOption);
    parser.addOption(timeoutOption);
    const QCommandLineOption uploadOption(QStringLiteral("upload"),
        QStringLiteral("Upload to the contest data server at HOST, as the transmission window does after \"Send\"."),
        QStringLiteral("HOST"));
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Contest server port for --upload (default 83)."), QStringLiteral("N"), QStringLiteral("83"));
    const QCommandLineOption pilotOption(QStringLiteral("pilot"),
        QStringLiteral("Pilot ID for --upload (default empty)."), QStringLiteral("TEXT"));
    const QCommandLineOption sigOption(QStringLiteral("sig"),
        QStringLiteral("Contest signature for --upload (default empty)."), QStringLiteral("TEXT"));
    parser.addOption(uploadOption);
    parser.addOption(portOption);
    parser.addOption(pilotOption);
    parser.addOption(sigOption);
    const QCommandLineOption plotOption(QStringLiteral("plot"),
                                        QStringLiteral("Render the plot as \"Draw\" paints it, as PNG (820 x 580)."),
                                        QStringLiteral("FILE.png"));
    const QCommandLineOption channelsOption(QStringLiteral("channels"),
                                            QStringLiteral("Channels to plot, 1-based, comma separated (default: all)."),
                                            QStringLiteral("LIST"));
    const QCommandLineOption pointsOption(QStringLiteral("points"), QStringLiteral("Points mode instead of lines."));
    const QCommandLineOption gridOption(QStringLiteral("grid"), QStringLiteral("Fine grid on."));
    const QCommandLineOption lineWidthOption(QStringLiteral("line-width"),
                                             QStringLiteral("Line width 1, 2 or 3 (default 1)."), QStringLiteral("N"),
                                             QStringLiteral("1"));
    const QCommandLineOption backgroundOption(
        QStringLiteral("background"), QStringLiteral("White, Sand, Green, Blue or Black (default Black)."),
        QStringLiteral("NAME"), QStringLiteral("Black"));
    parser.addOption(plotOption);
    parser.addOption(channelsOption);
    parser.addOption(pointsOption);
    parser.addOption(gridOption);
    parser.addOption(lineWidthOption);
    parser.addOption(backgroundOption);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("The simulator's data file."));

    if (!parser.parse(QCoreApplication::arguments())) {
        Terminal::usage(parser.errorText());
        return kUsage;
    }
    if (parser.isSet(helpOption)) {
        std::fprintf(stdout, "%s", parser.helpText().toUtf8().constData());
        return kOk;
    }
    if (parser.isSet(versionOption)) {
        std::fprintf(stdout, "velmora-reduce %s\n", VELMORA_VERSION);
        return kOk;
    }
    const QStringList inputs = parser.positionalArguments();
    if (inputs.size() != 1) {
        Terminal::usage(inputs.isEmpty() ? QStringLiteral("missing INPUT") : QStringLiteral("only one INPUT, please"));
        return kUsage;
    }
    const QString ratioText = parser.value(ratioOption);
    const int ratio = ratioText == QLatin1String("2") ? 2
        : ratioText == QLatin1String("10")            ? 10
        : ratioText == QLatin1String("25")            ? 25
        : ratioText == QLatin1String("100")           ? 100
                                                      : 0;
    if (ratio == 0) {
        Terminal::usage(QStringLiteral("the ratio must be 2, 10, 25 or 100, not '%1'").arg(ratioText));
        return kUsage;
    }
    const QString output = parser.value(outputOption);
    if (parser.isSet(outputOption) && output.isEmpty()) {
        Terminal::usage(QStringLiteral("--output needs a file name"));
        return kUsage;
    }
    bool portOk = false;
    const uint smtpPort = parser.value(smtpPortOption).toUInt(&portOk);
    if (!portOk || smtpPort == 0 || smtpPort > 65535) {
        Terminal::usage(QStringLiteral("--smtp-port needs a port number from 1 to 65535"));
        return kUsage;
    }
    bool timeoutOk = false;
    const int timeoutSeconds = parser.value(timeoutOption).toInt(&timeoutOk);
    if (!timeoutOk || timeoutSeconds <= 0) {
        Terminal::usage(QStringLiteral("--timeout needs a number of seconds above 0"));
        return kUsage;
    }
    const uint uploadPort = parser.value(portOption).toUInt(&portOk);
    if (!portOk || uploadPort == 0 || uploadPort > 65535) {
        Terminal::usage(QStringLiteral("--port needs a port number from 1 to 65535"));
        return kUsage;
    }
    if (parser.isSet(uploadOption) && parser.value(uploadOption).isEmpty()) {
        Terminal::usage(QStringLiteral("--upload needs a host"));
        return kUsage;
    }
    const QString reportPath = parser.value(reportOption);
    if (parser.isSet(reportOption) && reportPath.isEmpty()) {
        Terminal::usage(QStringLiteral("--report needs a file name"));
        return kUsage;
    }
    const QString plotPath = parser.value(plotOption);
    if (parser.isSet(plotOption) && plotPath.isEmpty()) {
        Terminal::usage(QStringLiteral("--plot needs a file name"));
        return kUsage;
    }
    QList<int> plotChannels;  // empty: all channels
    if (parser.isSet(channelsOption)) {
        for (const QString &item : parser.value(channelsOption).split(QLatin1Char(','))) {
            bool ok = false;
            const int n = item.trimmed().toInt(&ok);
            if (!ok || n < 1 || n > velmora::FlightData::kMaxChannels) {
                Terminal::usage(QStringLiteral("--channels needs channel numbers from 1 to 20, not '%1'").arg(item));
                return kUsage;
            }
            plotChannels.append(n);
        }
        std::sort(plotChannels.begin(), plotChannels.end());  // drawn in channel order, as ticked boxes are
        plotChannels.erase(std::unique(plotChannels.begin(), plotChannels.end()), plotChannels.end());
    }
    velmora::plot::PlotStyle plotStyle;
    plotStyle.points = parser.isSet(pointsOption);
    plotStyle.fineGrid = parser.isSet(gridOption);
    plotStyle.lineWidth = parser.value(lineWidthOption).toInt();
    if (plotStyle.lineWidth < 1 || plotStyle.lineWidth > 3) {
        Terminal::usage(QStringLiteral("--line-width must be 1, 2 or 3"));
        return kUsage;
    }
    const int backgroundIndex = velmora::plot::backgroundIndex(velmora::toCp1252(parser.value(backgroundOption)));
    if (backgroundIndex < 0) {
        Terminal::usage(QStringLiteral("--background must be White, Sand, Green, Blue or Black"));
        return kUsage;
    }
    plotStyle.background = *velmora::plot::backgroundColor(backgroundIndex);
    plotStyle.blackSelected = backgroundIndex == velmora::plot::kBlackIndex;
    Terminal terminal;
    terminal.quiet = parser.isSet(quietOption);

    // ---- the reduction: read, downsample -------------------------------------------------
    velmora::FlightData data;
    TerminalReadObserver readObserver(terminal);
    // The ratio is known before the read: only the rows the reduction keeps are parsed.
    // The plot's ranges and time range take every row, dropped or not: then all are parsed.
    const velmora::ReadResult read = parser.isSet(plotOption)
        ? velmora::readFlightFile(inputs.first(), data, readObserver)
        : velmora::readFlightFile(inputs.first(), data, readObserver, ratio);
    if (read.outcome == velmora::ReadOutcome::HeaderMismatch || read.outcome == velmora::ReadOutcome::Unreadable)
        return kFailed;
    terminal.status(readObserver.last);
    terminal.status(read.summary);
    if (read.outcome != velmora::ReadOutcome::Ready)
        return kFailed;

    velmora::downsample(data, ratio);
    terminal.status("Ready to Plot/Send/Save");

    // ---- after the reduction -------------------------------------------------------------
    // Each further step (plots, report/e-mail, upload) runs here on `data`, in the order the
    // main window offers them; a failed step prints its message and sets `status`.
    int status = kOk;

    if (!plotPath.isEmpty()) {
        QList<int> channels = plotChannels;
        if (channels.isEmpty()) {
            for (int n = 1; n <= data.channelCount(); ++n)
                channels.append(n);
        }
        const QImage plot = velmora::plot::renderFlight(data, channels, plotStyle);
        if (!plot.save(plotPath, "PNG")) {
            terminal.message("sorry, failed to write the plot: " + velmora::toCp1252(plotPath));
            status = kFailed;
        }
    }

    if (!output.isEmpty()) {
        const velmora::SaveResult saved = velmora::saveReducedFile(output, data);
        if (saved.ok) {
            terminal.status("All right! File saved.");
        } else {
            terminal.message(saved.message);
            status = kFailed;
        }
    }

    if (!reportPath.isEmpty() || parser.isSet(mailOption)) {
        const QByteArray wrapped = velmora::Wrapper::wrapText(velmora::composeReport(data), velmora::kReportWidth);
        QByteArray error;
        if (!reportPath.isEmpty() && !velmora::writeReportFile(reportPath, wrapped, &error)) {
            terminal.message(error);
            status = kFailed;
        }
        if (parser.isSet(mailOption)) {
            velmora::Preferences prefs;
            const QString prefsPath =
                parser.isSet(prefsOption) ? parser.value(prefsOption) : velmora::defaultPreferencesPath();
            if (!velmora::loadOrCreatePreferences(prefsPath, prefs, &error))
                terminal.message(error);  // the defaults in memory still serve, as at start-up
            const velmora::MailBatchOutput output{[&](const QByteArray &t) { terminal.status(t); },
                                                  [&](const QByteArray &t) { terminal.message(t); }};
            if (!velmora::mailReportBatch(prefs, wrapped, quint16(smtpPort), timeoutSeconds, output))
                status = kFailed;
        }
    }

    if (parser.isSet(uploadOption)) {
        velmora::BatchUploadOptions upload;
        upload.host = velmora::toCp1252(parser.value(uploadOption));
        upload.portText = QByteArray::number(uploadPort);
        upload.pilotId = velmora::toCp1252(parser.value(pilotOption));
        upload.signature = velmora::toCp1252(parser.value(sigOption));
        upload.timeoutMs = timeoutSeconds * 1000;
        velmora::Globals globals;
        std::swap(globals.flight, data);  // the upload reads the flight through the shared store
        const velmora::BatchUploadResult sent =
            velmora::runBatchUpload(globals, upload, [&](const QByteArray &line) { terminal.status(line); });
        std::swap(globals.flight, data);
        if (sent != velmora::BatchUploadResult::Sent) {
            terminal.message(sent == velmora::BatchUploadResult::Refused     ? "The contest server refused the connection."
                             : sent == velmora::BatchUploadResult::Dropped   ? "The connection to the contest server was lost."
                             : sent == velmora::BatchUploadResult::Unrecognised
                                 ? "The contest server's reply was not understood, and nothing followed it."
                                 : "The contest server did not answer in time.");
            status = kFailed;
        }
    }
    return status;
}
