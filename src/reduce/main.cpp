// velmora-reduce: the main window's read, downsample and save steps, from the command line.
// It prints to stdout each status text that ends a step, to stderr every message box text.
#include "downsample.h"
#include "exporter.h"
#include "flightdata.h"
#include "reader.h"

#include "backgroundtask.h"
#include "textutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

namespace {

enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

struct Terminal {
    bool quiet = false;
    // Windows-1252 texts become UTF-8 on the terminal.
    void status(const QByteArray &text) const
    {
        if (!quiet)
            std::fprintf(stdout, "%s\n", velmora::fromCp1252(text).toUtf8().constData());
    }
    void message(const QByteArray &text) const
    {
        std::fprintf(stderr, "%s\n", velmora::fromCp1252(text).toUtf8().constData());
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
    Terminal terminal;
    terminal.quiet = parser.isSet(quietOption);

    // ---- the reduction: read, downsample -------------------------------------------------
    velmora::FlightData data;
    TerminalReadObserver readObserver(terminal);
    const velmora::ReadResult read = velmora::readFlightFile(inputs.first(), data, readObserver);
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

    if (!output.isEmpty()) {
        const velmora::SaveResult saved = velmora::saveReducedFile(output, data);
        if (saved.ok) {
            terminal.status("All right! File saved.");
        } else {
            terminal.message(saved.message);
            status = kFailed;
        }
    }
    return status;
}
