#pragma once
// The standard form of the report message (RFC 5322 headers, MIME): Date, Message-ID,
// MIME-Version, the report as text/plain in Windows-1252 and, when asked, the reduced file
// attached in base64. Every encoder is one linear pass into a reserved buffer.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

namespace velmora::mime {

// "Fri, 18 Dec 2026 20:40:04 +0100" (RFC 5322 3.3), in English whatever the locale.
QByteArray rfc5322Date(const QDateTime &when);
// "<random.time@domain>" with the domain of the sender's address ("velmora.invalid" without one).
QByteArray newMessageId(QByteArrayView senderAddress);

// Quoted-printable (RFC 2045 6.7) of text whose lines end with CR LF; the line ends stay hard
// line ends, blanks before them and every byte outside printable ASCII (and "=") are encoded,
// lines are soft-broken to at most 76 characters.
QByteArray quotedPrintable(QByteArrayView text);
// Base64 in lines of 76 characters, each ended by CR LF.
QByteArray base64Lines(QByteArrayView data);
// The text as it stands when it is printable ASCII, else RFC 2047 encoded words
// ("=?windows-1252?Q?...?=") of at most 75 characters, folded onto continuation lines.
QByteArray headerText(QByteArrayView text, int firstLineUsed);

struct Content {
    QByteArray from;
    QByteArray to;
    QByteArray subject;
    QByteArray date;       // rfc5322Date()
    QByteArray messageId;  // newMessageId()
    QByteArray report;     // lines end with CR alone
    bool attach = false;
    QByteArray attachmentName;
    QByteArray attachment;
    QByteArray boundary;  // multipart boundary; made from the message ID when empty
};

// The whole message, headers and body, with CR LF line ends and no dot-stuffing.
// eightBit: the report goes as 8bit (its bytes unchanged), otherwise quoted-printable.
QByteArray composeMessage(const Content &content, bool eightBit);

}  // namespace velmora::mime
