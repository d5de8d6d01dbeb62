// The report text, its wrapping to 72 columns and the checks of the e-mail settings.
#include "report.h"
#include "textutil.h"
#include "wrapper.h"

#include <QTest>

using velmora::FlightData;

// Tables of exact results for the functions that turn a flight into mail text, from composing to
// wrapping, and for the check of the settings. CR is the line end throughout.
// wrappedLinesFitTheWidth() adds a longer generated text, checked by rules instead of by a fixed
// result.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void wrapParagraph_data();
    void wrapParagraph();
    void wrapText_data();
    void wrapText();
    void wrappedLinesFitTheWidth();
    void composeReport_data();
    void composeReport();
    void missingSetting_data();
    void missingSetting();
};

void TestReport::wrapParagraph_data()
{
    QTest::addColumn<QByteArray>("paragraph");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");

    // The first 10 characters are "aaaa bbbb " and the last blank among them is the tenth, so the
    // line ends before it and the blank is dropped.
    QTest::newRow("breaks at the last space") << QByteArray("aaaa bbbb cccc") << 10 << QByteArray("aaaa bbbb\rcccc\r");
    QTest::newRow("hard cut without a space") << QByteArray("abcdefghijkl") << 5 << QByteArray("abcde\rfghij\rkl\r");
    // A rest as long as the width is still cut, which leaves an empty rest with a CR of its own.
    // Only a rest shorter than the width ends the paragraph.
    QTest::newRow("exactly width gives an empty line") << QByteArray("abcde") << 5 << QByteArray("abcde\r\r");
    // The blank found within the first 5 characters is the very first one, so the line before it
    // is empty.
    QTest::newRow("space only at the start gives an empty line first")
        << QByteArray(" abcdefgh") << 5 << QByteArray("\rabcde\rfgh\r");
    // Only the TAB at the break goes; the one between 12 and 34 stays.
    QTest::newRow("TAB breaks and disappears") << QByteArray("12\t34\t56") << 6 << QByteArray("12\t34\r56\r");
    // The blank is the sixth character and so out of sight: "abcde" is cut hard and the blank
    // stays in front of "fg".
    QTest::newRow("space right after the limit starts the next line")
        << QByteArray("abcde fg") << 5 << QByteArray("abcde\r fg\r");
    QTest::newRow("empty paragraph") << QByteArray() << 72 << QByteArray("\r");
    QTest::newRow("width 1") << QByteArray("ab") << 1 << QByteArray("a\rb\r\r");
}

void TestReport::wrapParagraph()
{
    QFETCH(QByteArray, paragraph);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(velmora::Wrapper::wrapParagraph(paragraph, width), expected);
}

void TestReport::wrapText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("expected");

    // Length is compared for the text as a whole, before it is split into paragraphs, so a short
    // text keeps its CRs and gets none added.
    QTest::newRow("shorter than width: unchanged, no CR") << QByteArray("short\ttext") << 72 << QByteArray("short\ttext");
    QTest::newRow("shorter even with CR inside") << QByteArray("a\rb\r") << 72 << QByteArray("a\rb\r");
    QTest::newRow("no CR: one paragraph") << QByteArray("aaaa bbbb cccc") << 10 << QByteArray("aaaa bbbb\rcccc\r");
    // Splitting at CR gives three paragraphs, the last one empty, and each ends with a CR.
    QTest::newRow("ending CR adds an empty line")
        << QByteArray("aaaa bbbb cccc\rdd\r") << 10 << QByteArray("aaaa bbbb\rcccc\rdd\r\r");
    // The first paragraph is exactly 10 long and gives "abcdefghij" and an empty line; the empty
    // paragraph adds one more CR, so three stand in a row.
    QTest::newRow("empty paragraphs stay") << QByteArray("abcdefghij\r\rxy") << 10
                                          << QByteArray("abcdefghij\r\r\rxy\r");
    // Not shorter than the width: wrapped, so the line gets its CR and an empty line follows.
    QTest::newRow("exactly 72 characters") << QByteArray(72, 'x') << 72 << QByteArray(QByteArray(72, 'x') + "\r\r");
    QTest::newRow("71 characters: unchanged") << QByteArray(71, 'x') << 72 << QByteArray(71, 'x');
    QTest::newRow("exactly 72 with a blank") << QByteArray(QByteArray(40, 'a') + ' ' + QByteArray(31, 'b')) << 72
                                             << QByteArray(QByteArray(40, 'a') + '\r' + QByteArray(31, 'b') + '\r');
    // The first TAB is character 71 and the second one character 74, beyond the limit, so the
    // break comes at the first. The CR at the end gives the empty line.
    QTest::newRow("value row broken at its last TAB within 72")
        << QByteArray(QByteArray(70, '1') + "\t22\t" + QByteArray(10, '3') + "\t\r") << 72
        << QByteArray(QByteArray(70, '1') + "\r22\t" + QByteArray(10, '3') + "\t\r\r");
}

void TestReport::wrapText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QFETCH(QByteArray, expected);
    QCOMPARE(velmora::Wrapper::wrapText(text, width), expected);
}

void TestReport::wrappedLinesFitTheWidth()
{
    QByteArray text;
    // Fixed arithmetic instead of random numbers, so a failure can be repeated. Every third number
    // is followed by a TAB and the others by a blank; the runs of x are 0 to 12 long.
    for (int i = 0; i < 40; ++i)
        text += QByteArray::number(i * 7919 % 1000003) + (i % 3 ? " " : "\t") + QByteArray(i % 13, 'x');
    text += '\r';
    const QByteArray wrapped = velmora::Wrapper::wrapText(text, 72);
    for (const QByteArray &line : wrapped.split('\r'))
        QVERIFY2(line.size() <= 72, line.constData());
    // Only the breaking blanks are gone; every other byte is there, in order.
    QByteArray kept = text;
    // The wrapping removes blanks and adds CRs, so both are taken out on each side before
    // comparing.
    kept.replace(' ', "").replace('\t', "").replace('\r', "");
    QByteArray got = wrapped;
    got.replace(' ', "").replace('\t', "").replace('\r', "");
    QCOMPARE(got, kept);
}

void TestReport::composeReport_data()
{
    QTest::addColumn<QList<bool>>("dropped");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("kept rows only") << QList<bool>{false, true, false}
                                    << QByteArray("Time\tAlt\t\t\r1\t100\t\r3\t-2.5\t\r");
    QTest::newRow("all dropped: names only") << QList<bool>{true, true, true} << QByteArray("Time\tAlt\t\t\r");
}

void TestReport::composeReport()
{
    QFETCH(QList<bool>, dropped);
    QFETCH(QByteArray, expected);

    FlightData flight;
    // The names line carries a TAB after each of the three names, also after the empty one, while
    // the rows below report two values.
    flight.channelNames = {"Time", "Alt", ""};
    const double values[3][2] = {{1, 100}, {2, 105}, {3, -2.5}};
    for (int i = 0; i < 3; ++i) {
        const int row = flight.appendRow("raw");
        // The reported values begin at index 1.
        flight.values(row)[1] = values[i][0];
        flight.values(row)[2] = values[i][1];
        flight.values(row)[3] = 99;  // beyond the channels: never reported
        flight.setDropped(row, dropped[i]);
    }
    QCOMPARE(velmora::composeReport(flight), expected);
}

// Each row fills in one field more than the row before, so the messages also prove the order of
// the checks: recipient, sender, server. An empty answer means that nothing is missing.
void TestReport::missingSetting_data()
{
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("all empty: recipient first") << QByteArray() << QByteArray() << QByteArray()
                                                << QByteArray("Please enter a recipient in the To: field.");
    QTest::newRow("sender") << QByteArray("a@x") << QByteArray() << QByteArray()
                            << QByteArray("Please enter your full email address in the From: field.");
    QTest::newRow("server") << QByteArray("a@x") << QByteArray("b@x") << QByteArray()
                            << QByteArray("Please enter your SMTP server address in the SMTP server: field.");
    QTest::newRow("complete") << QByteArray("a@x") << QByteArray("b@x") << QByteArray("smtp.x") << QByteArray();
}

void TestReport::missingSetting()
{
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, expected);
    velmora::Preferences p;
    p.toAddress = to;
    p.fromAddress = from;
    p.smtpServer = server;
    QCOMPARE(velmora::missingMailSetting(p), expected);
}

// No window is involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
