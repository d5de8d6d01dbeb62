#include "websecurity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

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
    // Both digests are 32 bytes whatever the inputs' lengths, so the loop can index hb by ha's
    // size.
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    // Differences are gathered with OR instead of leaving at the first one; a single differing bit
    // keeps diff nonzero.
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
    // The mode of the file opened, not of whatever the name pointed to a moment before.
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("the token file %1 is not a regular file").arg(path);
        return {};
    }
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        *error = QStringLiteral("the token file %1 can be read by other users (mode %2); make it readable by its owner "
                                "only: chmod 600 %1")
                     .arg(path)
                     .arg(st.st_mode & 07777, 4, 8, QChar(u'0'));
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
    if (text.size() < kMinTokenLength) {
        *error = QStringLiteral("the token in %1 has %2 characters, fewer than the %3 needed to withstand guessing; "
                                "make a longer one: head -c 24 /dev/urandom | base64 > %1")
                     .arg(path)
                     .arg(text.size())
                     .arg(kMinTokenLength);
        return {};
    }
    return text;
}

bool FailureThrottle::refused(const QByteArray &client, qint64 nowMs)
{
    const auto it = m_failures.find(client);
    if (it == m_failures.end())
        return false;
    while (!it->isEmpty() && it->first() <= nowMs - 60000)
        it->removeFirst();
    if (it->isEmpty()) {
        m_failures.erase(it);
        return false;
    }
    return it->size() >= m_limit;
}

void FailureThrottle::failed(const QByteArray &client, qint64 nowMs)
{
    if (!m_failures.contains(client) && m_failures.size() >= m_maxClients) {
        auto oldest = m_failures.begin();
        for (auto it = m_failures.begin(); it != m_failures.end(); ++it)
            if (it->last() < oldest->last())
                oldest = it;
        m_failures.erase(oldest);
    }
    QList<qint64> &times = m_failures[client];
    times.append(nowMs);
    while (times.size() > m_limit)  // only the last `limit` matter
        times.removeFirst();
}

int FailureThrottle::retryAfter(const QByteArray &client, qint64 nowMs) const
{
    const QList<qint64> times = m_failures.value(client);
    if (times.isEmpty())
        return 1;
    return int(std::max<qint64>(1, (times.first() + 60000 - nowMs + 999) / 1000));
}

}  // namespace velmora::hq
