#pragma once
// Every option of velmora-reduce, parsed in one place (options.cpp) into one struct. A new step
// adds its own group here and its parsing there; the steps read only this struct.
#include "cuptask.h"
#include "mailsettings.h"
#include "render.h"

#include <QSslCertificate>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace reduce {

struct PlotOptions {
    QString path;         // empty: no plot
    QList<int> channels;  // 1-based, sorted, unique; empty: all channels
    velmora::plot::PlotStyle style;
};

struct MailOptions {
    QString reportPath;   // empty: no report file
    bool send = false;    // --mail
    quint16 smtpPort = 25;  // --smtp-port, or the default of the security
    QString prefsPath;    // the preference file
    velmora::SmtpSecurity security = velmora::SmtpSecurity::None;
    QByteArray user;      // --smtp-user; empty: no login
    QByteArray password;  // VELMORA_SMTP_PASSWORD or --smtp-password-file, never a command-line value
    bool attach = false;  // --attach: the reduced file goes with the report
    QList<QSslCertificate> caCertificates;  // --smtp-ca
};

struct UploadOptions {
    QString host;         // empty: no upload
    quint16 port = 83;
    QString pilotId;
    QString signature;
};

struct IgcOptions {
    QString path;         // empty: no IGC file
    QString date;         // "YYYY-MM-DD", checked; empty: the input file's modification date (UTC)
};

struct ScoreOptions {
    QString taskPath;     // --task; empty: free-distance (XContest) scoring
    velmora::Task task;   // read from taskPath while the options are parsed
    bool text = false;    // --score: the result as text on stdout
    QString jsonPath;     // --score-json; empty: none
    bool wanted() const { return text || !jsonPath.isEmpty(); }
};

inline constexpr int kMaxTimeoutSeconds = 86400;

struct Options {
    QString input;
    int ratio = 10;
    bool quiet = false;
    int timeoutSeconds = 30;  // longest wait of a network dialogue without progress
    QString outputPath;       // empty: the reduced file is not saved
    PlotOptions plot;
    MailOptions mail;
    UploadOptions upload;
    QString keep;             // --keep: names or 1-based columns, or "contest"; empty: the first 20
    IgcOptions igc;
    ScoreOptions score;
    bool follow = false;      // --follow: read on while the simulator still writes the file
    int followIdleSeconds = 60;  // --follow ends after this long without a new row
};

// Parses the command line (arguments[0] is the program). Returns an exit status when the run
// ends here: help or version printed (kOk) or a usage error already reported (kUsage).
std::optional<int> parseOptions(const QStringList &arguments, Options &options);

}  // namespace reduce
