/*
 * Turns the e-mail settings into typed values and back, and checks login data and CA files before
 * a connection is made. mailSettingsFrom() and storeMailSettings() work on the same five keys, so
 * a key or spelling changed in one must change in the other. Problems come back as message text:
 * loginProblem() returns it, with an empty text meaning no objection, and loadCaCertificates()
 * writes it through a pointer beside a false result.
 */
#include "mailsettings.h"

#include "textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>

namespace velmora {
namespace {

constexpr qint64 kMaxCaFile = 1024 * 1024;

// Accepts 0x20 to 0x7e, so a space passes while a tab, DEL or an accented byte does not. An empty
// text passes too, which is why loginProblem() tests the password for emptiness separately.
bool plainAscii(const QByteArray &text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return false;
    }
    return true;
}

}  // namespace

quint16 defaultSmtpPort(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls: return 587;
    case SmtpSecurity::Tls: return 465;
    case SmtpSecurity::None: break;
    }
    return 25;
}

QByteArray securityName(SmtpSecurity security)
{
    switch (security) {
    case SmtpSecurity::StartTls: return "starttls";
    case SmtpSecurity::Tls: return "tls";
    case SmtpSecurity::None: break;
    }
    return "none";
}

bool parseSecurity(QByteArrayView text, SmtpSecurity *security)
{
    const QByteArray t = text.toByteArray().trimmed().toLower();
    if (t == "none")
        *security = SmtpSecurity::None;
    else if (t == "starttls")
        *security = SmtpSecurity::StartTls;
    else if (t == "tls")
        *security = SmtpSecurity::Tls;
    else
        return false;
    return true;
}

MailSettings mailSettingsFrom(const ExtraSettings &settings)
{
    MailSettings mail;
    // A false result needs no handling: parseSecurity() then leaves its target untouched, so an
    // unknown word such as "ssl" keeps the None that MailSettings starts with.
    parseSecurity(settings.value("smtp.security", "none"), &mail.security);
    bool ok = false;
    const uint port = settings.value("smtp.port").toUInt(&ok);
    // The range is tested before the cast, since 65561 would otherwise wrap to 25. Text that is no
    // number, or a number out of range, becomes 0, which effectivePort() replaces by the default
    // of the security.
    mail.port = ok && port <= 65535 ? quint16(port) : 0;
    mail.user = settings.value("smtp.user");
    mail.attach = settings.value("smtp.attach") == "1";
    mail.caFile = fromCp1252(settings.value("smtp.ca-file"));
    return mail;
}

void storeMailSettings(ExtraSettings &settings, const MailSettings &mail)
{
    settings.setValue("smtp.security", securityName(mail.security));
    // A port of 0 is stored by removing the key, so no earlier number stays behind.
    if (mail.port)
        settings.setValue("smtp.port", QByteArray::number(mail.port));
    else
        settings.remove("smtp.port");
    settings.setValue("smtp.user", mail.user);
    settings.setValue("smtp.attach", mail.attach ? "1" : "0");
    settings.setValue("smtp.ca-file", toCp1252(mail.caFile));
}

QByteArray loginProblem(SmtpSecurity security, const QByteArray &user, const QByteArray &password)
{
    // Without a user there is no login, so the password is not looked at.
    if (user.isEmpty())
        return QByteArray();
    if (security == SmtpSecurity::None)
        return "A login needs STARTTLS or TLS: without them the password would cross the network in the clear. "
               "Nothing was sent.";
    if (!plainAscii(user))
        return "The user name may hold only plain ASCII characters (no accents, no control characters). "
               "Nothing was sent.";
    if (password.isEmpty())
        return "The password is empty: a login needs one. Nothing was sent.";
    if (!plainAscii(password))
        return "The password may hold only plain ASCII characters (no accents, no control characters). "
               "Nothing was sent.";
    return QByteArray();
}

bool loadCaCertificates(const QString &path, QList<QSslCertificate> *certificates, QByteArray *error)
{
    const QByteArray shown = toCp1252(QDir::toNativeSeparators(path));
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = "The CA certificate file " + shown + " does not exist.";
        return false;
    }
    // A FIFO or device would block or never end: only a regular file is read.
    if (!info.isFile() || info.size() > kMaxCaFile) {
        *error = "The CA certificate file " + shown + " is not a regular file of at most 1 MiB.";
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "The CA certificate file " + shown + " could not be read (" + toCp1252(file.errorString()) + ").";
        return false;
    }
    // Bounds the read even if the file has grown since its size was checked.
    const QByteArray pem = file.read(kMaxCaFile + 1);
    const QList<QSslCertificate> found = QSslCertificate::fromData(pem, QSsl::Pem);
    if (found.isEmpty() || !pem.contains("-----BEGIN CERTIFICATE-----")) {
        *error = "The CA certificate file " + shown + " holds no PEM certificate.";
        return false;
    }
    *certificates = found;
    return true;
}

}  // namespace velmora
