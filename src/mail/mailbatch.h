#pragma once
// The e-mail report without windows, for the batch tool: the same checks, dialogue and texts
// as the desktop program, with status texts on one stream and message box texts on another.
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

// Mails the wrapped report with the settings of prefs to port of prefs.smtpServer.
// Gives up when the dialogue makes no progress for timeoutSeconds. Needs a
// QCoreApplication; returns true on delivery.
bool mailReportBatch(const Preferences &prefs, const QByteArray &wrappedReport, quint16 port, int timeoutSeconds,
                     const MailBatchOutput &output);

}  // namespace velmora
