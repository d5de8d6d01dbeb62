#pragma once
// Access to the web page: the token, its comparison, and the headers every answer carries.
#include <QByteArray>
#include <QByteArrayView>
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

// The token: the first line of the file, without its line end or surrounding blanks. The
// file is read at most 4 KiB and must be a regular file; an empty token is an error.
QByteArray readTokenFile(const QString &path, QString *error);

}  // namespace velmora::hq
