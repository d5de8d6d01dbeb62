#pragma once
// The e-mail settings added to the preference record: connection security, port, login,
// an extra trusted certificate and the attachment. Kept in "Velmora Settings" under "smtp.";
// the password is never among them.
#include "extrasettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QSslCertificate;

namespace velmora {

enum class SmtpSecurity { None, StartTls, Tls };

// 25 for None, 587 for STARTTLS (RFC 6409), 465 for TLS (RFC 8314).
quint16 defaultSmtpPort(SmtpSecurity security);
// "none", "starttls", "tls"; parse is case-insensitive and false for anything else.
QByteArray securityName(SmtpSecurity security);
bool parseSecurity(QByteArrayView text, SmtpSecurity *security);

struct MailSettings {
    SmtpSecurity security = SmtpSecurity::None;
    quint16 port = 0;  // 0: the default of the security
    QByteArray user;   // empty: no login
    bool attach = false;
    QString caFile;  // one extra trusted PEM certificate; empty: the system's store only

    quint16 effectivePort() const { return port ? port : defaultSmtpPort(security); }
};

// Keys: smtp.security, smtp.port, smtp.user, smtp.attach, smtp.ca-file. Values that do not
// parse fall back to their defaults.
MailSettings mailSettingsFrom(const ExtraSettings &settings);
void storeMailSettings(ExtraSettings &settings, const MailSettings &mail);

// Checks what can be checked before connecting; an empty text when all is well.
// A login needs TLS (a password never crosses the network in the clear), plain ASCII
// user and password, and a password that is not empty.
QByteArray loginProblem(SmtpSecurity security, const QByteArray &user, const QByteArray &password);

// Reads one or more PEM certificates from path (at most 1 MiB, a regular file).
// False with a message text when the file is missing, unreadable or holds no PEM certificate.
bool loadCaCertificates(const QString &path, QList<QSslCertificate> *certificates, QByteArray *error);

}  // namespace velmora
