/*
 * Writes the flight report to a file, or mails it and waits for the outcome. mailReportBatch
 * checks the settings, builds the message with reportMessage and runs an SmtpClient inside a local
 * event loop, so the call blocks while the client's signals arrive. Progress goes to output.status
 * and problems to output.message; the return value alone tells whether the mail went out.
 */
#include "mailbatch.h"

#include "mime.h"
#include "report.h"
#include "savetarget.h"
#include "smtpclient.h"
#include "textutil.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QSaveFile>
#include <QTimer>

namespace velmora {

bool writeReportFile(const QString &path, const QByteArray &wrappedReport, QByteArray *error)
{
    const QByteArray refused = refusedSaveTarget(path);
    if (!refused.isEmpty()) {
        // A null error is allowed; the caller then learns of the failure from the return value
        // only.
        if (error)
            *error = "The report could not be written to " + toCp1252(QDir::toNativeSeparators(path)) + " (" + refused
                + ")";
        return false;
    }
    QSaveFile file(path);
    // The order matters: each step runs only if the one before succeeded, so commit never puts an
    // incomplete report in place of the old file.
    if (!file.open(QIODevice::WriteOnly) || file.write(wrappedReport) != wrappedReport.size() || !file.flush()
        || !file.commit()) {
        if (error)
            *error = "The report could not be written to " + toCp1252(QDir::toNativeSeparators(path)) + " ("
                + toCp1252(file.errorString()) + ")";
        file.cancelWriting();
        return false;
    }
    return true;
}

SmtpMessage reportMessage(const Preferences &prefs, const QByteArray &wrappedReport, bool attach,
                          const QByteArray &attachmentName, const QByteArray &attachment)
{
    SmtpMessage m{prefs.toAddress, prefs.fromAddress, prefs.mailSubject, wrappedReport};
    m.date = mime::rfc5322Date(QDateTime::currentDateTime());
    m.messageId = mime::newMessageId(prefs.fromAddress);
    m.standard = true;  // Date, Message-ID and MIME in every mode (RFC 5322 requires Date)
    m.attach = attach;
    // An empty name gets the default even when nothing is attached; the content itself is copied
    // only with attach set.
    m.attachmentName = attachmentName.isEmpty() ? QByteArray("FlightData.tab") : attachmentName;
    if (attach)
        m.attachment = attachment;
    return m;
}

bool mailReportBatch(const Preferences &prefs, const QByteArray &wrappedReport, const MailBatchOptions &options,
                     const MailBatchOutput &output)
{
    // Both checks come before the client exists, so an incomplete setup is reported without a
    // connection.
    const QByteArray missing = missingMailSetting(prefs);
    if (!missing.isEmpty()) {
        output.message(missing);
        return false;
    }
    const QByteArray login = loginProblem(options.security, options.user, options.password);
    if (!login.isEmpty()) {
        output.message(login);
        return false;
    }

    SmtpClient client(reportMessage(prefs, wrappedReport, options.attach, options.attachmentName, options.attachment),
                      {options.security, options.user, options.password});
    client.addCaCertificates(options.caCertificates);
    // Seconds to milliseconds, with one second as the least: 30 gives 30000, while 0 or a negative
    // number gives 1000.
    client.setStepTimeout(qMax(1, options.timeoutSeconds) * 1000);
    QEventLoop loop;
    bool delivered = false;
    output.status("Connecting\x85");

    QObject::connect(&client, &SmtpClient::statusChanged, &loop,
                     [&](const QByteArray &status, int) { output.status(status); });
    // Shared by rejected replies and socket errors. It leaves delivered false, which is what the
    // caller gets; the loop's exit code is not read.
    const auto fail = [&](const QByteArray &message) {
        output.message(message);
        loop.exit(1);
    };
    QObject::connect(&client, &SmtpClient::replyRejected, &loop, fail);
    QObject::connect(&client, &SmtpClient::socketFailed, &loop, fail);

    // The desktop program ends the dialogue on a 500 ms tick once QUIT has gone out.
    QTimer tick;
    tick.setInterval(500);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        // Success is found by polling the session's state, not by a signal, so the call can return
        // up to about half a second after the dialogue ended.
        if (client.session().state() == SmtpSession::State::Close) {
            delivered = true;
            for (const QByteArray &line : QByteArray(kDeliveredNotice).split('\r'))
                output.status(line);
            loop.exit(0);
        }
    });

    // The timer and all connections are in place before the connection starts, so its first status
    // already has a receiver.
    tick.start();
    client.connectToServer(fromCp1252(prefs.smtpServer), options.port);
    loop.exec();
    return delivered;
}

}  // namespace velmora
