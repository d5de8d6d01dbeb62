#include "websecurity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace velmora::hq {

QList<QPair<QByteArray, QByteArray>> securityHeaders()
{
    return {{"Content-Security-Policy", kContentSecurityPolicy},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            // Nothing goes to other sites; our own forms keep a true Origin header (under
            // "no-referrer" a browser sends "Origin: null", which the forgery check must refuse).
            {"Referrer-Policy", "same-origin"},
            {"Cache-Control", "no-store"}};
}

bool sameSecret(QByteArrayView a, QByteArrayView b)
{
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    for (qsizetype i = 0; i < ha.size(); ++i)
        diff |= static_cast<unsigned char>(ha[i] ^ hb[i]);
    return diff == 0;
}

QByteArray readTokenFile(const QString &path, QString *error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *error = QStringLiteral("the token file %1 does not exist").arg(path);
        return {};
    }
    if (!info.isFile()) {
        *error = QStringLiteral("the token file %1 is not a regular file").arg(path);
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the token file %1: %2").arg(path, file.errorString());
        return {};
    }
    QByteArray text = file.read(4096);
    const qsizetype end = text.indexOf('\n');
    if (end >= 0)
        text.truncate(end);
    else if (text.size() == 4096) {
        *error = QStringLiteral("the token file %1 has no line end in its first 4096 bytes").arg(path);
        return {};
    }
    text = text.trimmed();
    if (text.isEmpty()) {
        *error = QStringLiteral("the token file %1 has an empty first line").arg(path);
        return {};
    }
    return text;
}

}  // namespace velmora::hq
