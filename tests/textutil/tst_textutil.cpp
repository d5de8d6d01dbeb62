// Number formatting and parsing, field splits, searches and comparison over Windows-1252 text.
#include "textutil.h"

#include <QLocale>
#include <QTest>

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace velmora;

namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
// minMax() compares it by its bits, since a NaN is not equal even to itself with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Doubles are compared by their bits: a "close enough" result or a lost sign of zero is a fault.
quint64 bits(double x) { return std::bit_cast<quint64>(x); }
}  // namespace

// The class has no data members, so the tests pass nothing to each other. What they share is the
// German locale that main() sets before the object is built.
class TstTextutil : public QObject {
    Q_OBJECT
private slots:
    void str_data();
    void str();
    void strRoundsLikeExactConversion();
    void format_data();
    void format();
    void formatReadsLocaleSeparator();
    void val_data();
    void val();
    void countFields_data();
    void countFields();
    void nthField_data();
    void nthField();
    void inStr_data();
    void inStr();
    void replaceAll_data();
    void replaceAll();
    void trim_data();
    void trim();
    void leftRight_data();
    void leftRight();
    void mid_data();
    void mid();
    void lenAndChr();
    void minMax_data();
    void minMax();
    void fpToInt_data();
    void fpToInt();
    void textCompare_data();
    void textCompare();
    void caseMappingFollowsUnicode();
    void whiteSpace();
    void fromCp1252Table_data();
    void fromCp1252Table();
    void cp1252RoundTrip();
    void toCp1252Unmappable_data();
    void toCp1252Unmappable();
};

// Sizes from 0.00001 to 1000000, both ends included, are written in plain notation with at most
// seven decimals and no trailing zeros. Other values get an exponent and exactly seven decimals.
// Zero lies outside the range but is written as "0".
void TstTextutil::str_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("exponent large") << 1234567.0 << QByteArray("1.2345670e+06");
    QTest::newRow("exponent small") << 0.000004 << QByteArray("4.0000000e-06");
    QTest::newRow("exponent negative") << -25000000000.0 << QByteArray("-2.5000000e+10");
    QTest::newRow("exponent negative small") << -0.000004 << QByteArray("-4.0000000e-06");
    QTest::newRow("exponent three digits") << 1e300 << QByteArray("1.0000000e+300");
    QTest::newRow("smallest subnormal") << 5e-324 << QByteArray("4.9406565e-324");
    QTest::newRow("one million and one") << 1000001.0 << QByteArray("1.0000010e+06");
    // Half a unit above the bound is enough to switch to the exponent form, although the value
    // still fits in seven decimals.
    QTest::newRow("just over a million") << 1000000.5 << QByteArray("1.0000005e+06");
    QTest::newRow("0.000009") << 0.000009 << QByteArray("9.0000000e-06");
    QTest::newRow("integer") << 3.0 << QByteArray("3");
    QTest::newRow("five") << 5.0 << QByteArray("5");
    QTest::newRow("half") << 2.5 << QByteArray("2.5");
    QTest::newRow("third") << 1.0 / 3 << QByteArray("0.3333333");
    QTest::newRow("negative tenth") << -0.1 << QByteArray("-0.1");
    QTest::newRow("lower bound") << 0.00001 << QByteArray("0.00001");
    QTest::newRow("negative lower bound") << -0.00001 << QByteArray("-0.00001");
    QTest::newRow("upper bound") << 1000000.0 << QByteArray("1000000");
    QTest::newRow("negative upper bound") << -1000000.0 << QByteArray("-1000000");
    QTest::newRow("rounds up") << 0.123456789 << QByteArray("0.1234568");
    // 1/256 is exactly 0.00390625, so the eighth decimal is an exact half. The seventh digit 2 is
    // even and stays, giving 0.0039062.
    QTest::newRow("tie to even down") << 1.0 / 256 << QByteArray("0.0039062");
    // 3/256 is exactly 0.01171875. The seventh digit 7 is odd, so the half rounds it up to 8.
    QTest::newRow("tie to even up") << 3.0 / 256 << QByteArray("0.0117188");
    // The notation is chosen from the value before rounding. This one is below the bound, so it is
    // printed plainly even though rounding carries it to 1000000.
    QTest::newRow("rounds into integer") << 999999.99999999 << QByteArray("1000000");
    QTest::newRow("zero") << 0.0 << QByteArray("0");
    // The sign of a negative zero is dropped in the text, whereas Val keeps it when reading "-0".
    QTest::newRow("negative zero") << -0.0 << QByteArray("0");
    QTest::newRow("trailing zero") << 12.30 << QByteArray("12.3");
    QTest::newRow("negative quarter") << -7.25 << QByteArray("-7.25");
    QTest::newRow("seven decimals only") << 0.00001234 << QByteArray("0.0000123");
    QTest::newRow("typical altitude") << 1523.4567891 << QByteArray("1523.4567891");
}

void TstTextutil::str()
{
    QFETCH(double, x);
    QFETCH(QByteArray, expected);
    QCOMPARE(Str(x), expected);
    // strTo writes into the caller's buffer and returns the length, which is used here instead of
    // a terminating NUL. The longest texts in these two notations have 15 characters, such as
    // -2.5000000e+300, so 32 bytes leave room.
    char buf[32];
    const int n = strTo(x, buf);
    QCOMPARE(QByteArray(buf, n), expected);
}

void TstTextutil::strRoundsLikeExactConversion()
{
    // Exact halves at the seventh decimal, values near the notation bounds and a spread of
    // ordinary values, against the library's correctly rounded fixed notation.
    std::vector<double> xs;
    // For odd k, k/256 has exactly eight decimals and the last one is 5, which makes it a true tie
    // at the seventh. The third series climbs towards the upper bound and the fourth starts just
    // above the lower one.
    for (int k = 1; k < 4096; ++k) {
        xs.push_back(k / 256.0);
        xs.push_back(k / 1048576.0 * 3);
        xs.push_back(999999.0 + k / 4096.0);
        xs.push_back(0.00001 + k * 1e-12);
    }
    // A fixed seed gives the same 20000 values in each run, so a failure can be repeated.
    quint64 seed = 12345;
    for (int i = 0; i < 20000; ++i) {
        // The product is meant to exceed 64 bits. Unsigned arithmetic wraps modulo 2^64, which is
        // part of how this generator works.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the upper 53 bits, as many as a double's mantissa holds, so the division is exact
        // and the result lies in the range from 0 up to but not including 1.
        const double unit = double(seed >> 11) / double(1ull << 53);
        xs.push_back(std::pow(10.0, unit * 11 - 5));  // 1e-5 .. 1e6
    }
    for (double x : xs) {
        for (double v : {x, -x}) {
            // Leaves out values that Str writes with an exponent, because the reference below is
            // in fixed notation. For example 3/1048576 is about 0.0000029 and is skipped.
            if (!(std::fabs(v) <= 1000000.0 && std::fabs(v) >= 0.00001))
                continue;
            char ref[64];
            // to_chars returns a pointer past the last character and writes no NUL, so the end
            // pointer is the only record of the length.
            char *e = std::to_chars(ref, ref + sizeof ref, v, std::chars_format::fixed, 7).ptr;
            // With seven decimals there is a point in the text, so this loop stops there at the
            // latest. 1000000.0000000 shrinks to "1000000." and the zeros of the whole part stay;
            // the point itself is removed next.
            while (e[-1] == '0')
                --e;
            if (e[-1] == '.')
                --e;
            QCOMPARE(Str(v), QByteArray(ref, e - ref));
        }
    }
}

void TstTextutil::format_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<QByteArray>("mask");
    QTest::addColumn<char>("separator");
    QTest::addColumn<QByteArray>("expected");
    // In the source the mask reads ###\\'###, which is ###\'### at run time. The backslash makes
    // the following character a literal, so the apostrophe comes from the mask and not from a
    // locale's digit grouping.
    const QByteArray two("#.00"), one("#.#"), group("###\\'###");
    // Format prints the size of the number only. A caller that needs the minus sign has to add it.
    QTest::newRow("two: no sign") << -3.14159 << two << '.' << QByteArray("3.14");
    QTest::newRow("two: negative pads") << -2.5 << two << '.' << QByteArray("2.50");
    // 0.125 is exact in binary, so this is a true tie and goes to the even digit 2.
    QTest::newRow("two: tie to even") << 0.125 << two << '.' << QByteArray("0.12");
    // The double nearest to 1.005 is slightly smaller than 1.005, so this is no tie and rounds
    // down.
    QTest::newRow("two: below tie") << 1.005 << two << '.' << QByteArray("1.00");
    QTest::newRow("two: whole") << 7.0 << two << '.' << QByteArray("7.00");
    QTest::newRow("two: one decimal") << 1.5 << two << '.' << QByteArray("1.50");
    QTest::newRow("two: zero") << 0.0 << two << '.' << QByteArray("0.00");
    QTest::newRow("two: carry") << 9.999 << two << '.' << QByteArray("10.00");
    QTest::newRow("two: comma") << 1.25 << two << ',' << QByteArray("1,25");
    // A # after the point prints nothing for a trailing zero, but the point itself stays. The 0
    // placeholders of the mask "#.00" are what force digits to appear.
    QTest::newRow("one: whole keeps point") << 2.0 << one << '.' << QByteArray("2.");
    QTest::newRow("one: hundred") << 100.0 << one << '.' << QByteArray("100.");
    // The double nearest to 0.05 is slightly larger than 0.05, so it rounds up to 0.1 and not to
    // the even digit 0.
    QTest::newRow("one: above tie") << 0.05 << one << '.' << QByteArray("0.1");
    QTest::newRow("one: zero integer part") << 0.5 << one << '.' << QByteArray("0.5");
    QTest::newRow("one: rounds to zero") << 0.04 << one << '.' << QByteArray("0.");
    QTest::newRow("one: all integer digits") << 1234.5 << one << '.' << QByteArray("1234.5");
    QTest::newRow("one: comma") << 12.25 << one << ',' << QByteArray("12,2");
    QTest::newRow("group: four digits") << 1234.0 << group << '.' << QByteArray("1'234");
    QTest::newRow("group: six digits") << 123456.0 << group << '.' << QByteArray("123'456");
    // Rounds to 1234568 first. The last three digits go behind the apostrophe, and the digits
    // beyond the six placeholders are all put in front, so nothing is cut off.
    QTest::newRow("group: seven digits") << 1234567.8 << group << '.' << QByteArray("1234'568");
    QTest::newRow("group: nine digits") << 123456789.0 << group << '.' << QByteArray("123456'789");
    QTest::newRow("group: full") << 999999.0 << group << '.' << QByteArray("999'999");
    // Digits fill the placeholders from the right. The three in front stay empty, but the literal
    // apostrophe is printed all the same.
    QTest::newRow("group: two digits") << 12.0 << group << '.' << QByteArray("'12");
    QTest::newRow("group: rounds down") << 0.4 << group << '.' << QByteArray("'0");
    QTest::newRow("group: zero") << 0.0 << group << '.' << QByteArray("'0");
    QTest::newRow("group: tie to even 2") << 2.5 << group << '.' << QByteArray("'2");
    QTest::newRow("group: tie to even 4") << 3.5 << group << '.' << QByteArray("'4");
    QTest::newRow("group: no sign") << -1234.0 << group << ',' << QByteArray("1'234");
    // A 0 placeholder prints a zero where the number has no digit, before the point as well as
    // after it.
    QTest::newRow("zero placeholders pad") << 5.0 << QByteArray("00.00") << '.' << QByteArray("05.00");
    // Only the first point is printed, but the # after the second one still counts as a decimal
    // place. The mask therefore allows two decimals and 1.25 is shown in full.
    QTest::newRow("second point prints nothing") << 1.25 << QByteArray("#.#.#") << '.' << QByteArray("1.25");
    // A backslash with nothing after it has no character to make literal and prints nothing.
    QTest::newRow("backslash at end") << 5.0 << QByteArray("#\\") << '.' << QByteArray("5");
    // At run time the mask is \##: the first # is printed as it is and only the second one takes a
    // digit.
    QTest::newRow("escaped hash is literal") << 5.0 << QByteArray("\\##") << '.' << QByteArray("#5");
}

void TstTextutil::format()
{
    QFETCH(double, x);
    QFETCH(QByteArray, mask);
    QFETCH(char, separator);
    QFETCH(QByteArray, expected);
    // Passing the separator makes these rows independent of the German locale that main() sets.
    QCOMPARE(Format(x, mask, separator), expected);
}

void TstTextutil::formatReadsLocaleSeparator()
{
    // main() starts the test under a German locale, whose separator is a comma.
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    // Proves that the separator is really taken from the locale. If the environment had not been
    // set in time, the Format checks below would say nothing about the comma.
    QCOMPARE(localeDecimalSeparator(), ',');
    // Without a separator argument Format uses the locale's one. 12.25 is an exact tie and goes to
    // the even digit 2.
    QCOMPARE(Format(12.25, "#.#"), QByteArray("12,2"));
    QCOMPARE(Format(1234.0, "###\\'###"), QByteArray("1'234"));
    // Only Format follows the locale.
    QCOMPARE(Str(2.5), QByteArray("2.5"));
    QCOMPARE(Val("2.5"), 2.5);
}

// Val reads the longest number at the start of the text and ignores the rest, so text without a
// number gives zero and not an error. The expected values are compared bit by bit, which also
// fixes the sign of zero.
void TstTextutil::val_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<double>("expected");
    QTest::newRow("empty") << QByteArray() << 0.0;
    QTest::newRow("letters") << QByteArray("abc") << 0.0;
    QTest::newRow("integer") << QByteArray("83") << 83.0;
    QTest::newRow("field then bar") << QByteArray(" 12.5|x") << 12.5;
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0;
    QTest::newRow("upper exponent") << QByteArray("1E2") << 100.0;
    QTest::newRow("negative exponent") << QByteArray("1e-2") << 0.01;
    // The comma ends the number even under a German locale, so a decimal comma is not understood.
    QTest::newRow("comma ends") << QByteArray("3,7") << 3.0;
    QTest::newRow("sign exponent tail") << QByteArray("  -4.5e1xyz") << -45.0;
    QTest::newRow("plus sign") << QByteArray("+5") << 5.0;
    QTest::newRow("negative zero") << QByteArray("-0") << -0.0;
    // Without any digit the result is plain positive zero. The minus sign counts only once a digit
    // follows, as in "-0".
    QTest::newRow("sign alone") << QByteArray("-") << 0.0;
    QTest::newRow("point alone") << QByteArray(".") << 0.0;
    QTest::newRow("sign and point") << QByteArray("-.e5") << 0.0;
    QTest::newRow("leading point") << QByteArray(".5") << 0.5;
    QTest::newRow("trailing point") << QByteArray("5.") << 5.0;
    QTest::newRow("second point ends") << QByteArray("1.5.3") << 1.5;
    // An e belongs to the number only if at least one digit follows it, after an optional sign.
    // Otherwise reading goes back to the digits before the e.
    QTest::newRow("bare e") << QByteArray("1e") << 1.0;
    QTest::newRow("e and sign") << QByteArray("2e+") << 2.0;
    QTest::newRow("e then letter") << QByteArray("2ex") << 2.0;
    // White space may come before the sign but not between the sign and the digits.
    QTest::newRow("space before sign only") << QByteArray("- 5") << 0.0;
    // The literal is split because a hex escape takes all hex digits that follow it, so "\xA07"
    // would not mean the byte A0 and then a 7.
    QTest::newRow("white space kinds") << QByteArray("\t\n\v\f\r \xA0" "7") << 7.0;
    // Library number parsers usually accept words such as inf and nan. These rows require that
    // such words in a field read as zero.
    QTest::newRow("inf is no number") << QByteArray("inf") << 0.0;
    QTest::newRow("nan is no number") << QByteArray("nan") << 0.0;
    QTest::newRow("infinity is no number") << QByteArray("-Infinity") << 0.0;
    QTest::newRow("hex is no decimal") << QByteArray("0x1A") << 0.0;
    QTest::newRow("typical field") << QByteArray("  12.34567") << 12.34567;
    QTest::newRow("tenth exact") << QByteArray("0.1") << 0.1;
    QTest::newRow("many leading zeros") << QByteArray("0000000000000000000000000001.5") << 1.5;
    QTest::newRow("tiny fraction") << QByteArray("0.000000000000000000000000000001") << 1e-30;
    // This is 2^53 + 1, halfway between two neighbouring doubles. The tie goes to the one with the
    // even mantissa, which is 2^53.
    QTest::newRow("above 2^53 ties to even") << QByteArray("9007199254740993") << 9007199254740992.0;
    QTest::newRow("long mantissa") << QByteArray("123456789012345678901234567890") << 1.2345678901234568e29;
    // This text lies just above the midpoint between two neighbouring doubles. The digits that
    // decide come after the seventeenth, so dropping them would give 0.3 and not the next double
    // up.
    QTest::newRow("long fraction") << QByteArray("0.30000000000000001665334536938") << 0.30000000000000004;
    QTest::newRow("large power") << QByteArray("1.7976931348623157e308") << 1.7976931348623157e308;
    QTest::newRow("subnormal") << QByteArray("4.9406564584124654e-324") << 5e-324;
    QTest::newRow("smallest normal") << QByteArray("2.2250738585072014e-308") << 2.2250738585072014e-308;
    // A result too large for a double becomes infinity and one too small becomes zero. The two
    // cases must be told apart, whether the size comes from the exponent or from a long row of
    // digits.
    QTest::newRow("overflow") << QByteArray("1e400") << kInf;
    QTest::newRow("negative overflow") << QByteArray("-1e400") << -kInf;
    QTest::newRow("overflow by digits") << QByteArray("1" + QByteArray(400, '0')) << kInf;
    // This exponent does not fit in 32 bits, so gathering it in an int without a limit would
    // overflow before the number is even built.
    QTest::newRow("huge exponent") << QByteArray("1e99999999999") << kInf;
    QTest::newRow("underflow") << QByteArray("1e-400") << 0.0;
    QTest::newRow("underflow by digits") << QByteArray("0." + QByteArray(400, '0') + "1") << 0.0;
    QTest::newRow("underflow large mantissa") << QByteArray("123e-99999999999") << 0.0;
    // A zero mantissa decides the result, however large the exponent is.
    QTest::newRow("zero huge exponent") << QByteArray("0e99999999999") << 0.0;
    // Leading zeros in the exponent must not count towards a limit on its digits, because the
    // value here is only 3.
    QTest::newRow("exponent leading zeros") << QByteArray("1e0000000000000000000003") << 1000.0;
    QTest::newRow("hex upper") << QByteArray("&H1F") << 31.0;
    QTest::newRow("hex lower") << QByteArray("&h1F") << 31.0;
    QTest::newRow("hex lower digits") << QByteArray("&hff") << 255.0;
    // Numbers with a base prefix are taken as signed 32-bit values, so 32 set bits read as -1 and
    // &H80000000 as the smallest int.
    QTest::newRow("hex wraps to -1") << QByteArray("&HFFFFFFFF") << -1.0;
    QTest::newRow("hex sign bit") << QByteArray("&H80000000") << -2147483648.0;
    // The value has 33 bits. The highest is lost and the low 32 bits leave 5.
    QTest::newRow("hex keeps low 32 bits") << QByteArray("&H100000005") << 5.0;
    // Letters go on counting past F, so G is 16 and Z is 35, although neither is a hexadecimal
    // digit.
    QTest::newRow("hex letters beyond F") << QByteArray("&HG") << 16.0;
    QTest::newRow("hex letter Z") << QByteArray("&Hz") << 35.0;
    // Characters that are no digits are passed over and do not end the number. What remains is 1F,
    // or 1 * 16 + 15 = 31.
    QTest::newRow("hex skips others") << QByteArray("&H1 -F.") << 31.0;
    QTest::newRow("hex without digits") << QByteArray("&H") << 0.0;
    QTest::newRow("octal") << QByteArray("&O17") << 15.0;
    // The 8 is no octal digit and is skipped without shifting the value, so only the 7 counts.
    QTest::newRow("octal skips 8") << QByteArray("&o78") << 7.0;
    QTest::newRow("binary") << QByteArray("&B101") << 5.0;
    QTest::newRow("binary skips 2") << QByteArray("&b1021") << 5.0;
    // Of the 33 ones the low 32 are kept, which again reads as -1.
    QTest::newRow("binary wraps") << QByteArray("&B" + QByteArray(33, '1')) << -1.0;
    QTest::newRow("unknown base") << QByteArray("&X12") << 0.0;
    QTest::newRow("ampersand alone") << QByteArray("&") << 0.0;
    // The base prefix counts only at the very start of the text. Leading white space is skipped
    // for decimal numbers but not here.
    QTest::newRow("ampersand after space") << QByteArray(" &H1F") << 0.0;
}

void TstTextutil::val()
{
    QFETCH(QByteArray, text);
    QFETCH(double, expected);
    QCOMPARE(bits(Val(text)), bits(expected));
    // The reader hands out pieces of a longer line: nothing past the end may be read.
    const QByteArray line = text + "9";
    // The 9 lies right behind the end pointer. A reader that went one byte too far would turn "83"
    // into 839 and "1e" into a billion.
    QCOMPARE(bits(valPrefix(line.constData(), line.constData() + text.size())), bits(expected));
}

// The result is the number of delimiters found plus one, except that an empty text has no fields
// at all. Matching ignores case, and the search goes on behind the match it has just found.
void TstTextutil::countFields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty text") << QByteArray() << QByteArray("|") << 0;
    QTest::newRow("empty text and delimiter") << QByteArray() << QByteArray() << 0;
    QTest::newRow("empty delimiter") << QByteArray("abc") << QByteArray() << 1;
    QTest::newRow("no delimiter") << QByteArray("abc") << QByteArray("|") << 1;
    QTest::newRow("trailing delimiter") << QByteArray("a|b|") << QByteArray("|") << 3;
    QTest::newRow("empty fields") << QByteArray("a||b|") << QByteArray("|") << 4;
    QTest::newRow("delimiter only") << QByteArray("|") << QByteArray("|") << 2;
    QTest::newRow("letter ignores case") << QByteArray("aXbxc") << QByteArray("x") << 3;
    // The literals are split so that the letter after a hex escape is not read as one more hex
    // digit.
    QTest::newRow("accented letter ignores case") << QByteArray("a\xC9" "b\xE9" "c") << QByteArray("\xE9") << 3;
    QTest::newRow("S caron ignores case") << QByteArray("a\x8A" "b\x9A" "c") << QByteArray("\x9A") << 3;
    QTest::newRow("multi-byte") << QByteArray("1<>2<>3") << QByteArray("<>") << 3;
    QTest::newRow("multi-byte letters") << QByteArray("aENDbendc") << QByteArray("End") << 3;
    // The match takes the first two letters and leaves a single a, so there are two fields.
    // Overlapping matches would give three.
    QTest::newRow("no overlap") << QByteArray("aaa") << QByteArray("aa") << 2;
    QTest::newRow("partial at end") << QByteArray("a<>b<") << QByteArray("<>") << 2;
    QTest::newRow("tab") << QByteArray("a\tb\t\tc") << QByteArray("\t") << 4;
    // The length is given because a NUL would otherwise end the literal. The text functions must
    // treat that byte like any other.
    QTest::newRow("nul bytes") << QByteArray("a\0b", 3) << QByteArray("\0", 1) << 2;
}

void TstTextutil::countFields()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiter);
    QFETCH(int, expected);
    QCOMPARE(CountFields(text, delimiter), expected);
}

// Fields count from 1. An empty result can mean an empty field or a number outside the range, as
// rows 2 and 5 of the same text show, so a caller who needs the difference has to ask CountFields.
void TstTextutil::nthField_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiter");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("first") << QByteArray("a||b|") << QByteArray("|") << 1 << QByteArray("a");
    QTest::newRow("empty between") << QByteArray("a||b|") << QByteArray("|") << 2 << QByteArray();
    QTest::newRow("third") << QByteArray("a||b|") << QByteArray("|") << 3 << QByteArray("b");
    QTest::newRow("empty last") << QByteArray("a||b|") << QByteArray("|") << 4 << QByteArray();
    QTest::newRow("beyond") << QByteArray("a||b|") << QByteArray("|") << 5 << QByteArray();
    QTest::newRow("after trailing") << QByteArray("a|b|") << QByteArray("|") << 3 << QByteArray();
    QTest::newRow("zero") << QByteArray("a|b") << QByteArray("|") << 0 << QByteArray();
    QTest::newRow("negative") << QByteArray("a|b") << QByteArray("|") << -1 << QByteArray();
    QTest::newRow("five of two") << QByteArray("a|b") << QByteArray("|") << 5 << QByteArray();
    QTest::newRow("last runs to end") << QByteArray("a|bc") << QByteArray("|") << 2 << QByteArray("bc");
    QTest::newRow("no delimiter") << QByteArray("abc") << QByteArray("|") << 1 << QByteArray("abc");
    // CountFields reports one field for the same text with an empty delimiter, yet asking for that
    // field gives nothing. Code that loops over the count has to expect this.
    QTest::newRow("empty delimiter") << QByteArray("abc") << QByteArray() << 1 << QByteArray();
    QTest::newRow("empty text") << QByteArray() << QByteArray("|") << 1 << QByteArray();
    QTest::newRow("letter ignores case") << QByteArray("aXbxc") << QByteArray("x") << 3 << QByteArray("c");
    QTest::newRow("Y diaeresis ignores case") << QByteArray("1\x9F" "2\xFF" "3") << QByteArray("\xFF") << 2 << QByteArray("2");
    QTest::newRow("multi-byte letters") << QByteArray("aENDbendc") << QByteArray("end") << 2 << QByteArray("b");
    QTest::newRow("no overlap") << QByteArray("aaa") << QByteArray("aa") << 2 << QByteArray("a");
    QTest::newRow("keeps blanks") << QByteArray(" 1 | 2 ") << QByteArray("|") << 2 << QByteArray(" 2 ");
}

void TstTextutil::nthField()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiter);
    QFETCH(int, n);
    QFETCH(QByteArray, expected);
    QCOMPARE(NthField(text, delimiter, n), expected);
    // The variant that returns a view must agree with the copying one on all rows, the empty
    // results included.
    QCOMPARE(nthFieldView(text, delimiter, n).toByteArray(), expected);
}

// Positions count from 1, and 0 means not found. A start below 1 is treated as 1.
void TstTextutil::inStr_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("find");
    QTest::addColumn<int>("expected");
    QTest::newRow("ignores case") << 1 << QByteArray("xx login ok") << QByteArray("Login OK") << 4;
    QTest::newRow("empty text") << 1 << QByteArray() << QByteArray("OK") << 0;
    QTest::newRow("empty text and find") << 1 << QByteArray() << QByteArray() << 0;
    QTest::newRow("not found") << 1 << QByteArray("denied") << QByteArray("OK") << 0;
    QTest::newRow("at start") << 1 << QByteArray("OK go") << QByteArray("ok") << 1;
    QTest::newRow("at end") << 1 << QByteArray("go OK") << QByteArray("ok") << 4;
    QTest::newRow("longer than text") << 1 << QByteArray("O") << QByteArray("OK") << 0;
    QTest::newRow("cut at end") << 1 << QByteArray("xxO") << QByteArray("OK") << 0;
    QTest::newRow("start skips earlier") << 2 << QByteArray("ab ab") << QByteArray("AB") << 4;
    QTest::newRow("start on match") << 4 << QByteArray("ab ab") << QByteArray("ab") << 4;
    QTest::newRow("start below one") << 0 << QByteArray("ab") << QByteArray("b") << 2;
    // Subtracting 1 from this start to get an offset would overflow an int, so it has to be raised
    // to 1 first.
    QTest::newRow("start very negative") << INT_MIN << QByteArray("ab") << QByteArray("a") << 1;
    QTest::newRow("start at last") << 2 << QByteArray("ab") << QByteArray("b") << 2;
    QTest::newRow("start beyond") << 3 << QByteArray("ab") << QByteArray("b") << 0;
    // A start behind the end gives 0 even for an empty search text, which is otherwise found right
    // at the start position, as the next row shows.
    QTest::newRow("start beyond, empty find") << 3 << QByteArray("ab") << QByteArray() << 0;
    QTest::newRow("empty find") << 2 << QByteArray("abc") << QByteArray() << 2;
    QTest::newRow("empty find, start below one") << -4 << QByteArray("abc") << QByteArray() << 1;
    QTest::newRow("single byte") << 1 << QByteArray("a|b") << QByteArray("|") << 2;
    QTest::newRow("single letter") << 1 << QByteArray("xyz") << QByteArray("Z") << 3;
    QTest::newRow("OE ligature") << 1 << QByteArray("c\x9C" "ur") << QByteArray("\x8C" "UR") << 2;
    // D7 and F7 differ by 0x20 just as many upper and lower case letters do, but they are the
    // multiplication and division signs. Folding case by that bit alone would make them match.
    QTest::newRow("multiplication sign has no case") << 1 << QByteArray("\xF7") << QByteArray("\xD7") << 0;
    QTest::newRow("sharp s has no upper case") << 1 << QByteArray("SS") << QByteArray("\xDF") << 0;
    // The first four letters match before the X breaks the comparison. The search must then go on
    // and find the full word at position 7.
    QTest::newRow("mismatch late") << 1 << QByteArray("EDATX EDATA") << QByteArray("edata") << 7;
}

void TstTextutil::inStr()
{
    QFETCH(int, start);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, find);
    QFETCH(int, expected);
    QCOMPARE(InStr(start, text, find), expected);
}

void TstTextutil::replaceAll_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("find");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("line ends") << QByteArray("a\rb\r") << QByteArray("\r") << QByteArray("\r\n") << QByteArray("a\r\nb\r\n");
    QTest::newRow("ignores case") << QByteArray("Xa x") << QByteArray("x") << QByteArray("y") << QByteArray("ya y");
    // Inserted text is not searched again. Otherwise replacing a by aa would never come to an end.
    QTest::newRow("never rescans") << QByteArray("aaa") << QByteArray("a") << QByteArray("aa") << QByteArray("aaaaaa");
    QTest::newRow("no overlap") << QByteArray("aaa") << QByteArray("aa") << QByteArray("b") << QByteArray("ba");
    // Removing the ab in the middle brings an a and a b together. That new pair stays, because the
    // replacement makes a single pass from left to right.
    QTest::newRow("new match not formed") << QByteArray("aabb") << QByteArray("ab") << QByteArray("") << QByteArray("ab");
    QTest::newRow("no match") << QByteArray("abc") << QByteArray("z") << QByteArray("y") << QByteArray("abc");
    QTest::newRow("whole text") << QByteArray("abc") << QByteArray("ABC") << QByteArray("") << QByteArray();
    QTest::newRow("empty text") << QByteArray() << QByteArray("a") << QByteArray("b") << QByteArray();
    QTest::newRow("empty find unchanged") << QByteArray("abc") << QByteArray() << QByteArray("x") << QByteArray("abc");
    // In SMTP a line of the message that starts with a dot gets a second one, since a lone dot
    // ends the message. This is the replacement that step needs.
    QTest::newRow("dot-stuffing form") << QByteArray("\r\n.\r\n") << QByteArray("\r\n.") << QByteArray("\r\n..") << QByteArray("\r\n..\r\n");
}

void TstTextutil::replaceAll()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, find);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(ReplaceAll(text, find, replacement), expected);
}

void TstTextutil::trim_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("blanks only") << QByteArray(" \t\r\n\v\f\xA0") << QByteArray();
    QTest::newRow("both ends") << QByteArray("\t\r a b \xA0\n") << QByteArray("a b");
    QTest::newRow("nothing to trim") << QByteArray("a") << QByteArray("a");
    // Byte 85 is the ellipsis in Windows-1252, while U+0085 is a line break in Unicode. A trim
    // based on Unicode's view of the raw byte would wrongly remove it.
    QTest::newRow("other bytes stay") << QByteArray("\x01x\x85") << QByteArray("\x01x\x85");
    QTest::newRow("nul stays") << QByteArray(" \0 ", 3) << QByteArray("\0", 1);
}

void TstTextutil::trim()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(Trim(text), expected);
}

// A count larger than the text gives the whole text, and zero or a negative one gives an empty
// text. The extreme counts check that the arithmetic on lengths does not overflow.
void TstTextutil::leftRight_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("right");
    QTest::newRow("more than length") << QByteArray("abc") << 5 << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("length") << QByteArray("abc") << 3 << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("part") << QByteArray("abc") << 2 << QByteArray("ab") << QByteArray("bc");
    QTest::newRow("zero") << QByteArray("abc") << 0 << QByteArray() << QByteArray();
    QTest::newRow("negative") << QByteArray("abc") << -1 << QByteArray() << QByteArray();
    QTest::newRow("most negative") << QByteArray("abc") << INT_MIN << QByteArray() << QByteArray();
    QTest::newRow("largest") << QByteArray("abc") << INT_MAX << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("empty text") << QByteArray() << 2 << QByteArray() << QByteArray();
}

void TstTextutil::leftRight()
{
    QFETCH(QByteArray, text);
    QFETCH(int, n);
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, right);
    QCOMPARE(Left(text, n), left);
    QCOMPARE(Right(text, n), right);
}

void TstTextutil::mid_data()
{
    // withCount false: Mid with a start only.
    QTest::addColumn<QByteArray>("text");
    // Counts from 1. Values below that are allowed, but they mean different things with and
    // without a count, as the rows for start 0 show.
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("withCount");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("to end") << QByteArray("abc") << 2 << false << 0 << QByteArray("bc");
    QTest::newRow("to end from 1") << QByteArray("abc") << 1 << false << 0 << QByteArray("abc");
    QTest::newRow("to end from 0") << QByteArray("abc") << 0 << false << 0 << QByteArray("abc");
    QTest::newRow("to end from last") << QByteArray("abc") << 3 << false << 0 << QByteArray("c");
    QTest::newRow("to end beyond") << QByteArray("abc") << 4 << false << 0 << QByteArray();
    QTest::newRow("to end most negative") << QByteArray("abc") << INT_MIN << false << 0 << QByteArray("abc");
    QTest::newRow("count") << QByteArray("abcd") << 2 << true << 2 << QByteArray("bc");
    QTest::newRow("count past end") << QByteArray("abc") << 2 << true << 5 << QByteArray("bc");
    // A range of two from position 0 covers positions 0 and 1. Only position 1 exists, so a single
    // character comes back; without a count the same start gives the whole text.
    QTest::newRow("start 0 reduces count") << QByteArray("abc") << 0 << true << 2 << QByteArray("a");
    QTest::newRow("start -1 eats count") << QByteArray("abc") << -1 << true << 2 << QByteArray();
    QTest::newRow("count zero") << QByteArray("abc") << 1 << true << 0 << QByteArray();
    QTest::newRow("count negative") << QByteArray("abc") << 1 << true << -3 << QByteArray();
    QTest::newRow("count beyond") << QByteArray("abc") << 4 << true << 1 << QByteArray();
    // INT_MIN + INT_MAX is -1, so the range ends before the text begins and the result is empty.
    QTest::newRow("extremes") << QByteArray("abc") << INT_MIN << true << INT_MAX << QByteArray();
    // Adding start and count as ints would overflow here, so the end of the range has to be
    // limited or worked out in a wider type.
    QTest::newRow("largest count") << QByteArray("abc") << 3 << true << INT_MAX << QByteArray("c");
    QTest::newRow("largest start") << QByteArray("abc") << INT_MAX << true << INT_MAX << QByteArray();
}

void TstTextutil::mid()
{
    QFETCH(QByteArray, text);
    QFETCH(int, start);
    QFETCH(bool, withCount);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    // The count column has no meaning when withCount is false, and the rows simply leave it at 0.
    QCOMPARE(withCount ? Mid(text, start, count) : Mid(text, start), expected);
}

void TstTextutil::lenAndChr()
{
    QCOMPARE(Len(""), 0);
    QCOMPARE(Len("N\xB0"), 2);
    // The length counts bytes, and a NUL in the middle does not end the text.
    QCOMPARE(Len(QByteArray("a\0b", 3)), 3);
    QCOMPARE(Chr(13), QByteArray("\r"));
    // Code 0 gives a text of one NUL byte. That must stay different from the empty text returned
    // for codes outside the range.
    QCOMPARE(Chr(0), QByteArray(1, '\0'));
    QCOMPARE(Chr(0xB0), QByteArray("\xB0"));
    QCOMPARE(Chr(255), QByteArray("\xFF"));
    // Codes outside the code page give the empty text.
    QCOMPARE(Chr(256), QByteArray());
    QCOMPARE(Chr(-1), QByteArray());
}

// The rows fit a plain comparison that takes a only when it is strictly smaller or larger and
// takes b in all other cases. std::min returns the first argument on a tie, so it could not
// replace Min.
void TstTextutil::minMax_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::newRow("ordered") << 1.0 << 2.0 << 1.0 << 2.0;
    QTest::newRow("reversed") << 2.0 << -1.0 << -1.0 << 2.0;
    QTest::newRow("equal zeros give b") << 0.0 << -0.0 << -0.0 << -0.0;
    // A comparison with NaN is false, so the choice falls on b. Swapping the arguments therefore
    // changes the result whenever one of them is NaN.
    QTest::newRow("NaN first gives b") << kNaN << 1.0 << 1.0 << 1.0;
    QTest::newRow("NaN second gives b") << 1.0 << kNaN << kNaN << kNaN;
}

void TstTextutil::minMax()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, min);
    QFETCH(double, max);
    QCOMPARE(bits(Min(a, b)), bits(min));
    QCOMPARE(bits(Max(a, b)), bits(max));
}

// Fractions are cut off towards zero. Anything that does not fit in an int, NaN and the infinities
// included, gives INT_MIN. A bare C++ cast leaves those cases undefined, so they need a rule of
// their own.
void TstTextutil::fpToInt_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("expected");
    QTest::newRow("positive") << 2.9 << 2;
    QTest::newRow("negative") << -2.9 << -2;
    QTest::newRow("negative half") << -0.5 << 0;
    QTest::newRow("below 100") << 99.999 << 99;
    QTest::newRow("largest") << 2147483647.0 << INT_MAX;
    // The range applies to the value after the fraction is cut off. 2147483647.9 becomes
    // 2147483647 and still fits, as does -2147483648.9 at the other end.
    QTest::newRow("largest with fraction") << 2147483647.9 << INT_MAX;
    QTest::newRow("smallest") << -2147483648.0 << INT_MIN;
    QTest::newRow("smallest with fraction") << -2147483648.9 << INT_MIN;
    QTest::newRow("just too large") << 2147483648.0 << INT_MIN;
    QTest::newRow("just too small") << -2147483649.0 << INT_MIN;
    QTest::newRow("huge") << 1e20 << INT_MIN;
    QTest::newRow("infinite") << kInf << INT_MIN;
    QTest::newRow("negative infinite") << -kInf << INT_MIN;
    QTest::newRow("NaN") << kNaN << INT_MIN;
}

void TstTextutil::fpToInt()
{
    QFETCH(double, x);
    QFETCH(int, expected);
    QCOMPARE(FPToInt(x), expected);
    // The way back is checked only where the conversion was in range. For 2147483648.0 the result
    // INT_MIN differs from the truncated input, and NaN equals nothing, so such rows are left out.
    if (std::trunc(x) == expected)
        QCOMPARE(IntToFP(FPToInt(x)), std::trunc(x));
}

void TstTextutil::textCompare_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<int>("sign");
    QTest::newRow("case ignored") << QByteArray("hq") << QByteArray("HQ") << 0;
    QTest::newRow("empty") << QByteArray() << QByteArray() << 0;
    QTest::newRow("empty first") << QByteArray() << QByteArray("a") << -1;
    // By raw bytes the a (0x61) would come after the B (0x42). With case ignored it comes first.
    QTest::newRow("letters across case") << QByteArray("a") << QByteArray("B") << -1;
    QTest::newRow("prefix first") << QByteArray("ab") << QByteArray("ABC") << -1;
    QTest::newRow("differs") << QByteArray("HQ") << QByteArray("HX") << -1;
    QTest::newRow("Latin-1 letters") << QByteArray("\xE9t\xE9") << QByteArray("\xC9T\xC9") << 0;
    QTest::newRow("OE and Z caron") << QByteArray("\x9C\x9E") << QByteArray("\x8C\x8E") << 0;
    QTest::newRow("Y diaeresis") << QByteArray("\xFF") << QByteArray("\x9F") << 0;
    // The two signs must not be treated as one letter in two cases, so they compare as different
    // and keep the order of their bytes.
    QTest::newRow("signs are no letters") << QByteArray("\xD7") << QByteArray("\xF7") << -1;
    QTest::newRow("high bytes after ASCII") << QByteArray("z") << QByteArray("\xE0") << -1;
    // The texts are equal up to the NUL, and the longer one comes after. A comparison that stopped
    // at the NUL would call them equal.
    QTest::newRow("nul counts") << QByteArray("a\0", 2) << QByteArray("a") << 1;
}

void TstTextutil::textCompare()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(int, sign);
    // Only the sign of TextCompare's result is part of the contract, so its size is reduced to -1,
    // 0 or 1 before comparing.
    auto sgn = [](int v) { return (v > 0) - (v < 0); };
    QCOMPARE(sgn(TextCompare(a, b)), sign);
    // Swapping the arguments must turn the sign around, otherwise a sort that uses the function
    // could give inconsistent orders.
    QCOMPARE(sgn(TextCompare(b, a)), -sign);
    QCOMPARE(TextEquals(a, b), sign == 0);
}

void TstTextutil::caseMappingFollowsUnicode()
{
    // Unicode's simple case mapping, kept where both characters are in the code page.
    for (int c = 0; c < 256; ++c) {
        // Goes from the byte to its Unicode character, lets Qt change the case and then maps back,
        // so the expected value does not come from the tested tables.
        const QString ch = fromCp1252(QByteArray(1, char(c)));
        auto single = [c](const QString &mapped) {
            // Byte DF becomes "SS" in upper case, which is two bytes, so the byte stays as it is.
            // Byte B5 becomes a Greek capital that turns into a question mark; converting back
            // reveals that, and the byte stays too. Byte FF has a counterpart at 9F.
            const QByteArray b = toCp1252(mapped);
            return b.size() == 1 && fromCp1252(b) == mapped ? static_cast<unsigned char>(b[0])
                                                            : static_cast<unsigned char>(c);
        };
        QCOMPARE(int(upperCp1252(uchar(c))), int(single(ch.toUpper())));
        QCOMPARE(int(lowerCp1252(uchar(c))), int(single(ch.toLower())));
    }
}

void TstTextutil::whiteSpace()
{
    for (int c = 0; c < 256; ++c) {
        // The usual ASCII white space plus the no-break space A0. All 256 bytes are tried, so a
        // byte wrongly taken for white space is found as well.
        const bool expected = c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32 || c == 0xA0;
        QVERIFY2(isSpaceCp1252(uchar(c)) == expected, qPrintable(QString::number(c)));
    }
}

void TstTextutil::fromCp1252Table_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("unicode");
    // Covers the bytes 80 to 9F, the only ones whose character differs from the byte's own number.
    // Bytes without a character in Windows-1252, such as 81 and 8D, map to the code point of the
    // same value so that no byte is lost.
    const int high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        QTest::addRow("0x%02X", 0x80 + i) << 0x80 + i << high[i];
    // Samples from outside that block, including both of its neighbours 7F and A0. For them the
    // code point equals the byte.
    for (int b : {0x00, 0x0D, 0x41, 0x7F, 0xA0, 0xB0, 0xB8, 0xFF})
        QTest::addRow("0x%02X", b) << b << b;
}

void TstTextutil::fromCp1252Table()
{
    QFETCH(int, byte);
    QFETCH(int, unicode);
    const QString s = velmora::fromCp1252(QByteArray(1, char(byte)));
    QCOMPARE(s.size(), 1);
    QCOMPARE(int(s[0].unicode()), unicode);
}

void TstTextutil::cp1252RoundTrip()
{
    QByteArray all;
    for (int c = 0; c < 256; ++c)
        all.append(char(c));
    // All 256 bytes must come back unchanged. This holds only if the conversion gives each byte a
    // character of its own, the unassigned bytes included.
    QCOMPARE(toCp1252(velmora::fromCp1252(all)), all);
    QCOMPARE(velmora::fromCp1252("N\xB0"), QStringLiteral("N\u00B0"));
    QCOMPARE(velmora::fromCp1252(""), QString());
}

void TstTextutil::toCp1252Unmappable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("euro") << QStringLiteral("5\u20AC") << QByteArray("5\x80");
    // U+0080 and U+0099 cannot be stored as bytes 80 and 99, because those stand for the euro and
    // the trade mark sign. They become question marks and do not silently turn into other
    // characters.
    QTest::newRow("C1 slot taken") << QStringLiteral("\u0080\u0099") << QByteArray("??");
    QTest::newRow("outside") << QStringLiteral("a\u4E2Db") << QByteArray("a?b");
    // This character takes two UTF-16 units but must give one question mark, not two.
    QTest::newRow("outside basic plane") << QStringLiteral("a\U0001F600b") << QByteArray("a?b");
    // A surrogate without its partner gives one question mark, and the b behind it must not be
    // swallowed as if it were the second half.
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + "b" << QByteArray("?b");
}

void TstTextutil::toCp1252Unmappable()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(toCp1252(text), expected);
}

// Written by hand and not left to a QTEST macro, because the environment has to be set before the
// application object exists. LC_ALL takes precedence over LANG and the single LC_ variables, so
// the user's own settings do not matter.
int main(int argc, char **argv)
{
    // A locale with a comma as decimal separator: only Format may follow it.
    qputenv("LC_ALL", "de_DE.UTF-8");
    QCoreApplication app(argc, argv);
    TstTextutil t;
    // The number of failed tests becomes the exit code, so zero means that all of them passed.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_textutil.moc"
