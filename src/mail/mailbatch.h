#pragma once
// The e-mail report without windows, for the batch tool: the same checks, dialogue and texts
// as the desktop program, with status texts on one stream and message box texts on another.
#include "mailsettings.h"
#include "preferences.h"
#include "smtpsession.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace velmora {

// The notice of a delivered report, lines separated by CR.
inline constexpr const char *kDeliveredNotice = "Transmission successfull-\rthanks for participating!";

// Writes the wrapped report unchanged (CR line ends) atomically; refuses a target that is not a
// regular file. False with a message text on failure.
bool writeReportFile(const QString &path, const QByteArray &wrappedReport, QByteArray *error = nullptr);

// Where the batch mail goes: status texts (and the notice lines), message box texts.
struct MailBatchOutput {
    std::function<void(const QByteArray &)> status;
    std::function<void(const QByteArray &)> message;
};

// How the batch mail is sent, besides the preference record.
struct MailBatchOptions {
    SmtpSecurity security = SmtpSecurity::None;
    quint16 port = kSmtpPort;
    QByteArray user;
    QByteArray password;
    QList<QSslCertificate> caCertificates;
    bool attach = false;
    QByteArray attachmentName = "FlightData.tab";
    QByteArray attachment;  // the reduced file's bytes
    int timeoutSeconds = 30;  // the deadline of each step
};

// The message the desktop program and the batch tool send: security None without the
// attachment keeps the plain form of From, To, Subject and the report; everything else the
// standard form with Date, Message-ID and MIME.
SmtpMessage reportMessage(const Preferences &prefs, const QByteArray &wrappedReport, bool attach,
                          const QByteArray &attachmentName, const QByteArray &attachment);

// Mails the wrapped report with the settings of prefs to the port of prefs.smtpServer.
// Gives up a step that does not end within timeoutSeconds. Needs a QCoreApplication;
// returns true on delivery.
bool mailReportBatch(const Preferences &prefs, const QByteArray &wrappedReport, const MailBatchOptions &options,
                     const MailBatchOutput &output);

}  // namespace velmora
