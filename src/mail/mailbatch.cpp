#include "mailbatch.h"

#include "report.h"
#include "savetarget.h"
#include "smtpclient.h"
#include "textutil.h"

#include <QDir>
#include <QEventLoop>
#include <QSaveFile>
#include <QTimer>

namespace velmora {

bool writeReportFile(const QString &path, const QByteArray &wrappedReport, QByteArray *error)
{
    const QByteArray refused = refusedSaveTarget(path);
    if (!refused.isEmpty()) {
        if (error)
            *error = "The report could not be written to " + toCp1252(QDir::toNativeSeparators(path)) + " (" + refused
                + ")";
        return false;
    }
    QSaveFile file(path);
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

bool mailReportBatch(const Preferences &prefs, const QByteArray &wrappedReport, quint16 port, int timeoutSeconds,
                     const MailBatchOutput &output)
{
    const QByteArray missing = missingMailSetting(prefs);
    if (!missing.isEmpty()) {
        output.message(missing);
        return false;
    }

    SmtpClient client({prefs.toAddress, prefs.fromAddress, prefs.mailSubject, wrappedReport});
    QEventLoop loop;
    bool delivered = false;
    output.status("Connecting\x85");

    QObject::connect(&client, &SmtpClient::statusChanged, &loop,
                     [&](const QByteArray &status, int) { output.status(status); });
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
        if (client.session().state() == SmtpSession::State::Close) {
            delivered = true;
            for (const QByteArray &line : QByteArray(kDeliveredNotice).split('\r'))
                output.status(line);
            loop.exit(0);
        }
    });

    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(qMax(1, timeoutSeconds) * 1000);
    QObject::connect(&client, &SmtpClient::activity, &stall, qOverload<>(&QTimer::start));
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        output.message("The mail server made no progress for " + QByteArray::number(timeoutSeconds) + " seconds.");
        loop.exit(1);
    });

    tick.start();
    stall.start();
    client.connectToServer(fromCp1252(prefs.smtpServer), port);
    loop.exec();
    return delivered;
}

}  // namespace velmora
