// Number and text helpers on arbitrary numbers, texts, delimiters and masks, checked against
// their own invariants and against plain reference loops.
#include "fuzzcheck.h"
#include "textutil.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

using namespace velmora;

namespace {

// The length is passed explicitly, so zero bytes inside the string are kept.
QByteArray bytes(const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); }

// Sizes are compared first, which keeps b[i] in bounds. The uchar casts matter because char may be
// signed, and bytes from 0x80 up would then turn negative.
bool sameIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperCp1252(uchar(a[i])) != upperCp1252(uchar(b[i])))
            return false;
    return true;
}

// First match at or after 0-based `from`, case ignored; -1 if none.
qsizetype naiveFind(QByteArrayView text, QByteArrayView find, qsizetype from)
{
    // The bound stops at the last place where find still fits. Looking for "AB" in "abcab" from 1
    // tries 1 and 2, then matches at 3, where 3 + 2 equals the size of 5.
    for (qsizetype i = from; i + find.size() <= text.size(); ++i)
        if (sameIgnoringCase(text.sliced(i, find.size()), find))
            return i;
    return -1;
}

void checkStr(double x)
{
    const QByteArray s = Str(x);
    char buf[32];
    const int n = strTo(x, buf);
    FUZZ_CHECK(n > 0 && n <= 32);
    // The view takes exactly n bytes, so buf needs no terminator.
    FUZZ_CHECK(QByteArrayView(buf, n) == s);
    FUZZ_CHECK(!s.contains(' ') && !s.contains(','));
    if (!std::isfinite(x))
        return;
    // Back through Val: the value rounded to seven decimals (fixed) or eight significant digits.
    const double back = Val(s);
    const double ax = std::fabs(x);
    const bool fixed = x == 0 || (ax <= 1000000.0 && ax >= 0.00001);
    // Fixed form may be off by half a unit of the seventh decimal: 0.123456789 becomes 0.1234568,
    // a difference of 1.1e-8 against 5e-8. Otherwise the slack grows with the magnitude, and
    // denorm_min keeps it above zero where the product underflows.
    const double slack = fixed ? 5e-8 * (1 + 1e-9) + ax * 1e-15
                               : 5e-8 * ax * (1 + 1e-9) + std::numeric_limits<double>::denorm_min();
    FUZZ_CHECK(std::fabs(back - x) <= slack);
    if (fixed) {
        FUZZ_CHECK(!s.contains('e'));
        // Only a text with a point must be free of trailing zeros, so "100" passes while "0.50"
        // does not.
        if (s.contains('.'))
            FUZZ_CHECK(!s.endsWith('0') && !s.endsWith('.'));
    } else {
        FUZZ_CHECK(s.contains('e'));
    }
    // Negative zero compares equal to 0 as well, so it must also print without a sign.
    if (x == 0)
        FUZZ_CHECK(s == "0");
}

void checkFormat(double x, QByteArrayView mask)
{
    for (QByteArrayView m : {QByteArrayView("#.00"), QByteArrayView("#.#"), QByteArrayView("###\\'###"), mask}) {
        const QByteArray f = Format(x, m, '.');
        const QByteArray g = Format(x, m, ',');
        // The comparison is by content, so an input mask that equals one of the three fixed masks
        // skips this check for it.
        if (m != mask)  // the program's masks: no sign, and the separator is one character
            FUZZ_CHECK(!f.contains('-') && f.size() == g.size());
    }
    if (!std::isfinite(x) || std::fabs(x) > 1e15)
        return;
    // Two decimals always, the magnitude rounded to them.
    const QByteArray f = Format(x, "#.00", '.');
    const qsizetype dot = f.indexOf('.');
    // At least one character stands before the point and exactly two after it, so 0.5 must give
    // "0.50" and not ".50".
    FUZZ_CHECK(dot > 0 && f.size() == dot + 3);
    // The mask shows no sign, so the result is held against the magnitude: -2.346 gives "2.35",
    // off by 0.004.
    FUZZ_CHECK(std::fabs(Val(f) - std::fabs(x)) <= 0.005 * (1 + 1e-9) + std::fabs(x) * 1e-15);
    const QByteArray g = Format(x, "###\\'###", '.');
    FUZZ_CHECK(g.count('\'') == 1);
    QByteArray digits = g;
    digits.replace('\'', QByteArray());
    // With the apostrophe removed, the digits must be x rounded to a whole number: 1234.4 gives
    // 1234, off by 0.4.
    FUZZ_CHECK(std::fabs(Val(digits) - std::fabs(x)) <= 0.5 + std::fabs(x) * 1e-15);
}

// The decimal form of the text's prefix as Val reads it, for a differential check with strtod.
std::string decimalPrefix(QByteArrayView t)
{
    qsizetype i = 0;
    while (i < t.size() && isSpaceCp1252(uchar(t[i])))
        ++i;
    const qsizetype begin = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    const qsizetype digitsAt = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    // A number needs a digit before its point, so ".5" or a lone sign gives an empty prefix and
    // checkVal makes no comparison with strtod.
    if (i == digitsAt)
        return {};
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
    }
    // The exponent counts only if a digit follows it. The scan runs on j, and i moves only on
    // success, so "12e+" keeps "12" while "-12.5e3x" keeps "-12.5e3".
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < t.size() && (t[j] == '+' || t[j] == '-'))
            ++j;
        const qsizetype expDigits = j;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9')
            ++j;
        if (j > expDigits)
            i = j;
    }
    return std::string(t.data() + begin, std::size_t(i - begin));
}

void checkVal(QByteArrayView text)
{
    const double v = Val(text);
    // Comparing bits also tells 0.0 from -0.0, which == would not.
    FUZZ_CHECK(std::bit_cast<uint64_t>(v) == std::bit_cast<uint64_t>(valPrefix(text.data(), text.data() + text.size()))
               || (std::isnan(v) && std::isnan(valPrefix(text.data(), text.data() + text.size()))));
    FUZZ_CHECK(!std::isnan(v));
    // Text that starts with '&' and has more after it must give a whole number within 32-bit
    // signed range. A lone "&" falls through and ends at the empty prefix.
    if (text.size() >= 2 && text[0] == '&') {
        FUZZ_CHECK(v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0);
        return;
    }
    const std::string prefix = decimalPrefix(text);
    if (prefix.empty() || prefix.size() > 400)
        return;
    const double ref = std::strtod(prefix.c_str(), nullptr);
    // References that overflow to infinity or come out as 0 are left out, since a relative
    // tolerance means nothing for them.
    if (std::isfinite(ref) && ref != 0)
        FUZZ_CHECK(std::fabs(v - ref) <= std::fabs(ref) * 4 * std::numeric_limits<double>::epsilon());
}

void checkFields(QByteArrayView text, QByteArrayView delim)
{
    const int count = CountFields(text, delim);
    // Tested before the empty delimiter, so empty text counts 0 fields even when both are empty.
    if (text.isEmpty()) {
        FUZZ_CHECK(count == 0);
        return;
    }
    if (delim.isEmpty()) {
        FUZZ_CHECK(count == 1);
        FUZZ_CHECK(NthField(text, delim, 1).isEmpty());
        return;
    }
    FUZZ_CHECK(count >= 1);
    // Fields 1..count lie end to end, one delimiter (its case aside) between two of them.
    qsizetype pos = 0;
    // pos walks the text field by field. "aXbxc" cut at "x" has three fields, and pos goes 1, 2,
    // 3, 4, 5, ending at the text's size.
    for (int n = 1; n <= count; ++n) {
        const QByteArray field = NthField(text, delim, n);
        FUZZ_CHECK(nthFieldView(text, delim, n) == field);
        FUZZ_CHECK(text.sliced(pos).startsWith(field));
        FUZZ_CHECK(naiveFind(field, delim, 0) < 0);
        pos += field.size();
        if (n < count) {
            FUZZ_CHECK(pos + delim.size() <= text.size());
            FUZZ_CHECK(sameIgnoringCase(text.sliced(pos, delim.size()), delim));
            pos += delim.size();
        }
    }
    // Nothing may be left over, so a closing delimiter yields one more, empty field: "a|" has two.
    FUZZ_CHECK(pos == text.size());
    FUZZ_CHECK(NthField(text, delim, 0).isEmpty());
    FUZZ_CHECK(NthField(text, delim, count + 1).isEmpty());
    FUZZ_CHECK(NthField(text, delim, -1).isEmpty());
}

void checkSearch(QByteArrayView text, QByteArrayView find, int start)
{
    const int at = InStr(start, text, find);
    // A start below 1 counts as 1. Empty text or a start past the end finds nothing, even for an
    // empty find, which otherwise matches right at the start position.
    const int from = start < 1 ? 1 : start;
    int expected = 0;
    if (!text.isEmpty() && from <= text.size()) {
        if (find.isEmpty())
            expected = from;
        else
            expected = int(naiveFind(text, find, from - 1) + 1);
    }
    FUZZ_CHECK(at == expected);

    if (!find.isEmpty()) {
        const QByteArray replaced = ReplaceAll(text, find, "<>");
        QByteArray ref;
        qsizetype i = 0;
        // The search resumes behind each hit, so matches never overlap: replacing "aa" in "aaa"
        // gives "<>a". The loop ends only because find is not empty here.
        for (qsizetype hit; (hit = naiveFind(text, find, i)) >= 0; i = hit + find.size())
            ref += text.sliced(i, hit - i).toByteArray() + "<>";
        ref += text.sliced(i).toByteArray();
        FUZZ_CHECK(replaced == ref);
    } else {
        (void)ReplaceAll(text, find, "x");  // must end
    }

    const int c = TextCompare(text, find);
    const int d = TextCompare(find, text);
    // Swapping the arguments must flip the sign; the magnitudes may differ.
    FUZZ_CHECK((c < 0) == (d > 0) && (c == 0) == (d == 0));
    FUZZ_CHECK((c == 0) == sameIgnoringCase(text, find));
}

void checkCuts(QByteArrayView text, int a, int b)
{
    const int len = Len(text);
    FUZZ_CHECK(len == text.size());
    const QByteArray l = Left(text, a);
    const QByteArray r = Right(text, a);
    // Counts below 1 keep nothing and counts above the length keep the whole text.
    const int keep = a < 1 ? 0 : (a > len ? len : a);
    FUZZ_CHECK(l == text.first(keep) && r == text.last(keep));
    const QByteArray m = Mid(text, a);
    FUZZ_CHECK(m == (a > len ? QByteArrayView() : text.sliced(a < 1 ? 0 : a - 1)));
    const QByteArray mc = Mid(text, a, b);
    // Positions a..a+b-1 that exist in the text.
    const qint64 first = std::max<qint64>(a, 1);
    // Positions before the text use up part of the count: a = -2 and b = 5 reach position 2, so
    // two characters come back, not five. The sum is taken in 64 bits so that it cannot overflow
    // int.
    const qint64 last = std::min<qint64>(qint64(a) + b - 1, len);
    const QByteArrayView ref = (b < 1 || a > len || last < first) ? QByteArrayView()
                                                                 : text.sliced(first - 1, last - first + 1);
    FUZZ_CHECK(mc == ref);
    const QByteArray t = Trim(text);
    FUZZ_CHECK(t.isEmpty() || (!isSpaceCp1252(uchar(t.front())) && !isSpaceCp1252(uchar(t.back()))));
    // Trim may only cut at the ends, so its result must still occur in the text as one piece.
    FUZZ_CHECK(text.indexOf(t) >= 0);
    FUZZ_CHECK(toCp1252(fromCp1252(text)) == text);
    FUZZ_CHECK(Chr(a).size() == (a >= 0 && a <= 255 ? 1 : 0));
}

void checkInt(double x)
{
    const int32_t i = FPToInt(x);
    // The range test applies after truncation, so 2147483647.9 still converts, to 2147483647. NaN,
    // infinities and anything beyond the range must give the smallest int32_t, which is also the
    // proper result for -2147483648.
    if (std::isfinite(x) && std::trunc(x) >= -2147483648.0 && std::trunc(x) <= 2147483647.0)
        FUZZ_CHECK(double(i) == std::trunc(x));
    else
        FUZZ_CHECK(i == std::numeric_limits<int32_t>::min());
    FUZZ_CHECK(IntToFP(i) == double(i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    double x;
    const auto raw = in.ConsumeBytes<uint8_t>(sizeof x);
    if (raw.size() < sizeof x)
        return 0;
    std::memcpy(&x, raw.data(), sizeof x);
    // Sixteen bits give negative, zero and oversized positions while staying near the lengths of
    // real inputs.
    const int a = in.ConsumeIntegral<int16_t>();
    const int b = in.ConsumeIntegral<int16_t>();
    // The same short string serves as format mask, field delimiter and search text. It has to be
    // read before the text, which takes all remaining bytes.
    const QByteArray delim = bytes(in.ConsumeRandomLengthString(8));
    const QByteArray text = bytes(in.ConsumeRemainingBytesAsString());

    checkStr(x);
    // A number parsed from the text brings in values written as decimals, which raw bytes seldom
    // form.
    checkStr(Val(text));
    checkFormat(x, delim);
    checkVal(text);
    checkFields(text, delim);
    checkSearch(text, delim, a);
    checkCuts(text, a, b);
    checkInt(x);
    checkInt(Val(text));
    return 0;
}
