// The standard message: dates, quoted-printable, base64, encoded subjects and the whole
// message with and without the attachment, as exact bytes.
#include "mime.h"

#include <QTest>
#include <QTimeZone>

namespace mime = velmora::mime;

// Most cases come as tables: a _data function fills in input and expected bytes, and the function
// of the same name without the suffix runs once for each row. Date, message ID and boundary are
// handed in as fixed values, so a whole message can be compared byte by byte; newMessageId()
// differs at each call and is checked by its form.
class TestMime : public QObject {
    Q_OBJECT
private slots:
    void date_data();
    void date();
    void messageId();
    void quotedPrintable_data();
    void quotedPrintable();
    void base64Lines();
    void headerText_data();
    void headerText();
    void message_data();
    void message();
};

// Offsets are given in seconds: 2 * 3600 becomes +0200, and -(3 * 3600 + 1800) = -12600 becomes
// -0330. The day has no leading zero, while hours, minutes and seconds have two digits.
void TestMime::date_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("UTC") << QDateTime(QDate(2026, 12, 18), QTime(20, 40, 4), QTimeZone::utc())
                         << QByteArray("Fri, 18 Dec 2026 20:40:04 +0000");
    QTest::newRow("east, one-digit day") << QDateTime(QDate(2026, 7, 5), QTime(9, 5, 0), QTimeZone(2 * 3600))
                                         << QByteArray("Sun, 5 Jul 2026 09:05:00 +0200");
    QTest::newRow("west, half hour") << QDateTime(QDate(2027, 1, 1), QTime(0, 0, 59), QTimeZone(-(3 * 3600 + 1800)))
                                     << QByteArray("Fri, 1 Jan 2027 00:00:59 -0330");
}

void TestMime::date()
{
    QFETCH(QDateTime, when);
    QFETCH(QByteArray, expected);
    QCOMPARE(mime::rfc5322Date(when), expected);
}

// The same sender must give two different IDs. In the address with the line break, ">", CR, LF,
// ":" and the blank are dropped from the domain, so "evil.test>\r\nBcc: y" becomes "evil.testBccy"
// and stays on one line.
void TestMime::messageId()
{
    const QByteArray a = mime::newMessageId("pilot@club.test");
    const QByteArray b = mime::newMessageId("pilot@club.test");
    QVERIFY(a.startsWith('<') && a.endsWith("@club.test>"));
    QVERIFY(a != b);
    // A domain that could break the header is cleaned; no domain at all gets a reserved one.
    QVERIFY(mime::newMessageId("x@evil.test>\r\nBcc: y").endsWith("@evil.testBccy>"));
    // There is no "@" in the sender, so no domain can be taken from it.
    QVERIFY(mime::newMessageId("nobody").endsWith("@velmora.invalid>"));
}

void TestMime::quotedPrintable_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plain lines unchanged") << QByteArray("Alt\t12\r\n3\t4\r\n") << QByteArray("Alt\t12\r\n3\t4\r\n");
    // Blanks at a line end could be lost on the way, so the last one is written as an escape;
    // those inside a line stay as they are.
    QTest::newRow("TAB and blank before a line end") << QByteArray("a\t\r\nb \r\n") << QByteArray("a=09\r\nb=20\r\n");
    QTest::newRow("blank at the very end") << QByteArray("a ") << QByteArray("a=20");
    // With the dot written as =2E no line begins with a dot, so SMTP has nothing to double there.
    QTest::newRow("8-bit, = and a leading dot") << QByteArray("\xFC=1\r\n.x\r\n") << QByteArray("=FC=3D1\r\n=2Ex\r\n");
    QTest::newRow("bare CR and LF encoded") << QByteArray("a\rb\nc") << QByteArray("a=0Db=0Ac");
    // 75 characters and the "=" of the soft break make 76; the other 5 go to the next line.
    QTest::newRow("soft breaks at 76") << QByteArray(80, 'x') + "\r\n"
                                       << QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x') + "\r\n";
    // After 74 characters the three of "=E9" would reach 77, so the break comes before the escape.
    QTest::newRow("an escape is never split") << QByteArray(74, 'x') + "\xE9y"
                                              << QByteArray(74, 'x') + "=\r\n=E9y";
}

void TestMime::quotedPrintable()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    const QByteArray got = mime::quotedPrintable(text);
    QCOMPARE(got, expected);
    // Splitting at LF leaves the CR on the line, hence one more than 76.
    for (const QByteArray &line : got.split('\n'))
        QVERIFY(line.size() <= 77);  // 76 and the CR
}

// 200 bytes make 67 groups of 4, which is 268 characters: three lines of 76 and one of 40. The
// values 0 to 199 include the zero byte and bytes above 127.
void TestMime::base64Lines()
{
    QByteArray data;
    for (int i = 0; i < 200; ++i)
        data += char(i);
    const QByteArray got = mime::base64Lines(data);
    QVERIFY(got.endsWith("\r\n"));
    // Without trimming, the last line end would add an empty fifth entry.
    const QList<QByteArray> lines = got.trimmed().split('\n');
    QCOMPARE(lines.size(), 4);  // 268 characters
    QCOMPARE(lines.first().size(), 77);
    QCOMPARE(QByteArray::fromBase64(QByteArray(got).replace("\r\n", "")), data);
    // Empty input gives no line end either.
    QCOMPARE(mime::base64Lines(QByteArray()), QByteArray());
}

void TestMime::headerText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("ASCII as it stands") << QByteArray("Day 1: 120 km") << QByteArray("Day 1: 120 km");
    // CR and LF become one blank each, so the text after them cannot start a header of its own.
    QTest::newRow("line ends kept out") << QByteArray("S\r\nBcc: x") << QByteArray("S  Bcc: x");
    // One byte above 127 is enough to encode the whole text; blanks then become "_".
    QTest::newRow("Windows-1252 encoded") << QByteArray("Fl\xFCge \x96 Tag 1")
                                          << QByteArray("=?windows-1252?Q?Fl=FCge_=96_Tag_1?=");
    // The first word has 17 characters of prefix, 3 for "=E9", 53 letters and 2 at the end,
    // together 75. The remaining 17 letters go into a second word on a line that begins with a
    // blank, which marks it as a continuation.
    QTest::newRow("long text folded into words of at most 75")
        << QByteArray("\xE9") + QByteArray(70, 'a')
        << QByteArray("=?windows-1252?Q?=E9") + QByteArray(53, 'a') + "?=\r\n =?windows-1252?Q?" + QByteArray(17, 'a')
               + "?=";
}

void TestMime::headerText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(mime::headerText(text, 9), expected);
}

void TestMime::message_data()
{
    QTest::addColumn<bool>("attach");
    QTest::addColumn<bool>("eightBit");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray head = "From: me@x.test\r\nTo: a@x.test\r\nSubject: S\r\nDate: Fri, 18 Dec 2026 20:40:04 +0000\r\n"
                            "Message-ID: <1@x.test>\r\nMIME-Version: 1.0\r\n";
    // The CR line ends of the report become CR LF. The TAB before a line end stays in 8bit, while
    // the next row needs =09 for it.
    QTest::newRow("report alone, 8bit") << false << true
                                        << head + "Content-Type: text/plain; charset=windows-1252\r\n"
                                                  "Content-Transfer-Encoding: 8bit\r\n\r\nA\t\xFC\t\r\n1\t2\t\r\n";
    QTest::newRow("report alone, quoted-printable")
        << false << false
        << head + "Content-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                  "A\t=FC=09\r\n1\t2=09\r\n";
    // The text part ends with its own CR LF; the empty line after it belongs to the boundary. The
    // attachment is 11 bytes, so 16 characters of base64, and it keeps its bare CRs.
    QTest::newRow("with the flight attached")
        << true << true
        << head + "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n\r\n"
                  "This is a message in MIME format: the flight report, then the reduced flight file.\r\n"
                  "--=_b\r\nContent-Type: text/plain; charset=windows-1252\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                  "A\t\xFC\t\r\n1\t2\t\r\n\r\n"
                  "--=_b\r\nContent-Type: text/tab-separated-values; charset=windows-1252; name=\"day_1_.tab\"\r\n"
                  "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"day_1_.tab\"\r\n\r\n"
                  "CUEJ/AkNMQkyCQ0=\r\n--=_b--\r\n";
}

void TestMime::message()
{
    QFETCH(bool, attach);
    QFETCH(bool, eightBit);
    QFETCH(QByteArray, expected);
    mime::Content c;
    c.from = "me@x.test";
    c.to = "a@x.test";
    c.subject = "S";
    c.date = "Fri, 18 Dec 2026 20:40:04 +0000";
    c.messageId = "<1@x.test>";
    c.report = "A\t\xFC\t\r1\t2\t\r";
    c.attach = attach;
    // The quote and the byte above 127 each become "_" in the header, giving day_1_.tab; a quote
    // left in would end the quoted name too early.
    c.attachmentName = "day\"1\xFC.tab";
    c.attachment = "\tA\t\xFC\t\r1\t2\t\r";
    c.boundary = "=_b";
    QCOMPARE(mime::composeMessage(c, eightBit), expected);
}

QTEST_GUILESS_MAIN(TestMime)
#include "tst_mime.moc"
