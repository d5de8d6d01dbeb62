// --report and --mail: the e-mail report, written to a file and/or sent.
#include "steps.h"

#include "exporter.h"
#include "mailbatch.h"
#include "preferencefile.h"
#include "report.h"
#include "textutil.h"

#include <QFileInfo>

namespace reduce {

bool reportStep(Run &run)
{
    const QString &path = run.options.mail.reportPath;
    if (path.isEmpty())
        return true;
    QByteArray error;
    if (!velmora::writeReportFile(path, run.wrappedReport(), &error)) {
        run.terminal.message(error);
        return false;
    }
    return true;
}

bool mailStep(Run &run)
{
    const MailOptions &o = run.options.mail;
    if (!o.send)
        return true;
    velmora::Preferences prefs;
    QByteArray error;
    if (!velmora::loadOrCreatePreferences(o.prefsPath, prefs, &error))
        run.terminal.message(error);  // the defaults in memory still serve, as at start-up
    const Terminal &terminal = run.terminal;
    const velmora::MailBatchOutput output{[&](const QByteArray &t) { terminal.status(t); },
                                          [&](const QByteArray &t) { terminal.message(t); }};
    velmora::MailBatchOptions mail;
    mail.security = o.security;
    mail.port = o.smtpPort;
    mail.user = o.user;
    mail.password = o.password;
    mail.caCertificates = o.caCertificates;
    mail.timeoutSeconds = run.options.timeoutSeconds;
    mail.attach = o.attach;
    if (o.attach) {
        // Named like the saved file, as the desktop program names it.
        if (!run.options.outputPath.isEmpty())
            mail.attachmentName = velmora::toCp1252(QFileInfo(run.options.outputPath).fileName());
        mail.attachment = velmora::reducedFileContent(run.data);
    }
    return velmora::mailReportBatch(prefs, run.wrappedReport(), mail, output);
}

}  // namespace reduce
