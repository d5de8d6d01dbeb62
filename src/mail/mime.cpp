/*
 * Builds the complete text of a report mail from a filled Content. composeMessage() drives the
 * rest: it converts the report's line ends, picks 8bit or quoted-printable, writes the headers
 * and, with an attachment, wraps both parts in a multipart. The caller makes the date and the
 * message ID beforehand with rfc5322Date() and newMessageId(); the ID also supplies the default
 * boundary. The encoders depend on their arguments alone, and their line limits count the
 * characters already encoded, not the source bytes.
 */
#include "mime.h"

#include <QRandomGenerator>

namespace velmora::mime {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// A header value must not end its line early.
QByteArray oneLine(QByteArrayView value)
{
    QByteArray out = value.toByteArray();
    out.replace('\r', ' ');
    out.replace('\n', ' ');
    return out;
}

bool printableAscii(QByteArrayView text)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7e)
            return false;
    }
    return true;
}

// A file name for the Content-Disposition parameter: quotes, backslashes, control bytes and
// bytes outside ASCII become "_" so the header stays one plain quoted string.
QByteArray safeFileName(QByteArrayView name)
{
    QByteArray out;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u > 0x7e || c == '"' || c == '\\') ? '_' : c;
    }
    return out.isEmpty() ? QByteArray("FlightData.tab") : out;
}

// The report with CR line ends as CR LF text, copied run by run.
QByteArray crlf(QByteArrayView report)
{
    // Text after the last CR is kept without a line end: "a\rb" gives "a\r\nb". The input must use
    // CR alone, since an LF is copied as it is and CR LF would come out as CR LF LF.
    QByteArray out;
    out.reserve(report.size() + report.count('\r') + 2);
    qsizetype pos = 0;
    while (pos < report.size()) {
        const qsizetype cr = report.indexOf('\r', pos);
        const qsizetype end = cr < 0 ? report.size() : cr;
        out.append(report.sliced(pos, end - pos));
        if (cr < 0)
            break;
        out.append("\r\n", 2);
        pos = cr + 1;
    }
    return out;
}

}  // namespace

// The time must be valid: day and month index the tables, and an invalid date gives 0 for both,
// which would read before their start. The sign is written apart from the absolute offset, so +330
// minutes becomes "+0530" and -210 becomes "-0330".
QByteArray rfc5322Date(const QDateTime &when)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = when.date();
    const QTime t = when.time();
    const int offsetMinutes = when.offsetFromUtc() / 60;
    const int absOffset = qAbs(offsetMinutes);
    QByteArray out = QByteArray(days[d.dayOfWeek() - 1]) + ", " + QByteArray::number(d.day()) + ' '
        + months[d.month() - 1] + ' ' + QByteArray::number(d.year()) + ' ';
    const auto two = [](int v) { return QByteArray::number(v).rightJustified(2, '0'); };
    out += two(t.hour()) + ':' + two(t.minute()) + ':' + two(t.second()) + ' ';
    out += offsetMinutes < 0 ? '-' : '+';
    out += two(absOffset / 60) + two(absOffset % 60);
    return out;
}

QByteArray newMessageId(QByteArrayView senderAddress)
{
    QByteArray domain;
    const qsizetype at = senderAddress.lastIndexOf('@');
    if (at >= 0) {
        // Keeping just letters, digits, dots and hyphens drops, for example, the ">" that follows
        // an address in angle brackets and would end the ID early.
        for (char c : senderAddress.sliced(at + 1)) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-')
                domain += c;
        }
    }
    if (domain.isEmpty())
        domain = "velmora.invalid";
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    QByteArray id = "<";
    for (quint32 r : random)
        id += QByteArray::number(r, 16).rightJustified(8, '0');
    id += '.' + QByteArray::number(QDateTime::currentMSecsSinceEpoch(), 36) + '@' + domain + '>';
    return id;
}

QByteArray quotedPrintable(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 8 + 16);
    int column = 0;
    // A piece is placed whole, so an escape like "=E4" is not split across lines. At column 72
    // three characters still fit and reach 75; at column 73 the soft break comes first.
    const auto put = [&](QByteArrayView piece) {
        // Room for the piece and a soft break "=" within 76 columns.
        if (column + piece.size() > 75) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += int(piece.size());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        // A full CR LF is needed for a line end; a lone CR or LF falls through and is encoded as
        // "=0D" or "=0A".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            column = 0;
            ++i;
            continue;
        }
        // The end of the text counts as a line end, because a blank left bare there could be
        // stripped on the way.
        const bool atLineEnd = i + 1 == text.size() || (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
        const bool blank = c == ' ' || c == '\t';
        // A leading "." is encoded too, so no line of the body is a lone "." or needs stuffing.
        if ((u >= 33 && u <= 126 && c != '=' && !(c == '.' && column == 0)) || (blank && !atLineEnd)) {
            const char one[1] = {c};
            put(QByteArrayView(one, 1));
        } else {
            const char three[3] = {'=', kHex[u >> 4], kHex[u & 15]};
            put(QByteArrayView(three, 3));
        }
    }
    return out;
}

QByteArray base64Lines(QByteArrayView data)
{
    const QByteArray encoded = data.toByteArray().toBase64();
    QByteArray out;
    out.reserve(encoded.size() + (encoded.size() / 76 + 1) * 2);
    // One full line holds 57 bytes of data. 100 bytes encode to 136 characters, written as lines
    // of 76 and 60; empty data gives no line at all.
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += QByteArrayView(encoded).sliced(i, qMin<qsizetype>(76, encoded.size() - i));
        out += "\r\n";
    }
    return out;
}

QByteArray headerText(QByteArrayView text, int firstLineUsed)
{
    const QByteArray clean = oneLine(text);
    if (printableAscii(clean))
        return clean;
    // RFC 2047 4.2: "Q" encoding; "_" stands for a space.
    const QByteArray open = "=?windows-1252?Q?";
    const QByteArray close = "?=";
    QByteArray out;
    QByteArray word;
    int used = firstLineUsed;
    // Closes the current word. Later words go on a new line that begins with a space; a reader
    // drops the white space between encoded words, so the text joins up again.
    const auto flush = [&] {
        if (!out.isEmpty()) {
            out += "\r\n ";
            used = 1;
        }
        out += open + word + close;
        used += int(open.size() + word.size() + close.size());
        word.clear();
    };
    for (char c : clean) {
        const auto u = static_cast<unsigned char>(c);
        QByteArray piece;
        // An underscore in the text is itself encoded, as "=5F", since a plain one reads as a
        // space.
        if (c == ' ')
            piece = "_";
        else if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '!' || c == '*'
                 || c == '+' || c == '-' || c == '/')
            piece = QByteArray(1, c);
        else
            piece = QByteArray{"=", 1} + kHex[u >> 4] + kHex[u & 15];
        // The opening takes 17 characters and the closing 2, which leaves 56 for the text of a
        // word. Testing before the piece is added keeps a three-character escape within one word.
        if (open.size() + word.size() + piece.size() + close.size() > 75)
            flush();
        word += piece;
    }
    if (!word.isEmpty() || out.isEmpty())
        flush();
    (void)used;
    return out;
}

QByteArray composeMessage(const Content &c, bool eightBit)
{
    const QByteArray body = crlf(c.report);
    // 8bit needs a server that offers 8BITMIME, so the caller has to know this before composing;
    // quoted-printable also passes servers limited to seven bits.
    const QByteArray reportPart = eightBit ? body : quotedPrintable(body);
    const QByteArray encoding = eightBit ? "8bit" : "quoted-printable";

    QByteArray out;
    out.reserve(reportPart.size() + (c.attach ? c.attachment.size() * 4 / 3 + c.attachment.size() / 38 : 0) + 1024);
    out += "From: " + oneLine(c.from) + "\r\n";
    out += "To: " + oneLine(c.to) + "\r\n";
    out += "Subject: " + headerText(c.subject, 9) + "\r\n";
    out += "Date: " + oneLine(c.date) + "\r\n";
    out += "Message-ID: " + oneLine(c.messageId) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    const QByteArray textType = "Content-Type: text/plain; charset=windows-1252\r\n"
                                "Content-Transfer-Encoding: " + encoding + "\r\n";
    if (!c.attach) {
        out += textType + "\r\n";
        out += reportPart;
        return out;
    }
    // A boundary given by the caller is used unchanged and must not occur in a part.
    QByteArray boundary = c.boundary;
    if (boundary.isEmpty()) {
        // Base64 and quoted-printable never hold "=_", so no line of a part can match.
        boundary = "=_velmora_";
        // Punctuation of the ID is left out: "<1f.a@b>" adds "1fab".
        for (char ch : c.messageId)
            if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z'))
                boundary += ch;
    }
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a message in MIME format: the flight report, then the reduced flight file.\r\n";
    out += "--" + boundary + "\r\n" + textType + "\r\n";
    out += reportPart;
    out += "\r\n";  // RFC 2046 5.1.1: this line end belongs to the delimiter, not to the report
    const QByteArray name = safeFileName(c.attachmentName);
    out += "--" + boundary + "\r\n";
    out += "Content-Type: text/tab-separated-values; charset=windows-1252; name=\"" + name + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n";
    out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n\r\n";
    out += base64Lines(c.attachment);
    out += "--" + boundary + "--\r\n";
    return out;
}

}  // namespace velmora::mime
