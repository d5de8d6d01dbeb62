#pragma once
// Access to the web page: the token, its comparison, and the headers every answer carries.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace velmora::hq {

// No inline script or style, nothing from elsewhere, no framing.
inline constexpr const char *kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
    "form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

QList<QPair<QByteArray, QByteArray>> securityHeaders();

// Equal or not in a time that depends on neither text's bytes nor length: both are hashed
// and the digests compared in full.
bool sameSecret(QByteArrayView a, QByteArrayView b);

// The shortest token the page accepts.
inline constexpr qsizetype kMinTokenLength = 16;

// The token: the first line of the file, without its line end or surrounding blanks. The
// file is read at most 4 KiB and must be a regular file that neither its group nor others
// may read; a token shorter than kMinTokenLength is an error.
QByteArray readTokenFile(const QString &path, QString *error);

// Wrong tokens counted per client (clientKey()): one that has sent `limit` wrong ones within
// a minute is refused every try, right or wrong, until the oldest of them is a minute old.
// A client that has sent none is never refused. At most `maxClients` are remembered; past
// that, the one whose last failure is oldest is forgotten.
class FailureThrottle {
public:
    explicit FailureThrottle(int limit, int maxClients = 4096) : m_limit(limit), m_maxClients(maxClients) {}
    bool refused(const QByteArray &client, qint64 nowMs);
    void failed(const QByteArray &client, qint64 nowMs);
    // Seconds until `client` may try again (at least 1).
    int retryAfter(const QByteArray &client, qint64 nowMs) const;

private:
    int m_limit;
    int m_maxClients;
    QHash<QByteArray, QList<qint64>> m_failures;  // times of the last failures, oldest first
};

}  // namespace velmora::hq
