#include "textutil.h"

#include <QLocale>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmora {

namespace {

// Windows-1252 upper/lower case pairs: ASCII, Latin-1 letters 0xC0-0xDE <-> 0xE0-0xFE
// (0xD7 and 0xF7 are the multiplication and division signs), and the four pairs in 0x80-0x9F.
struct CaseTables {
    std::array<unsigned char, 256> upper{};
    std::array<unsigned char, 256> lower{};
    std::array<bool, 256> space{};
    constexpr CaseTables()
    {
        for (int c = 0; c < 256; ++c) {
            upper[c] = static_cast<unsigned char>(c);
            lower[c] = static_cast<unsigned char>(c);
        }
        auto pair = [this](int up, int low) {
            upper[low] = static_cast<unsigned char>(up);
            lower[up] = static_cast<unsigned char>(low);
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            pair(c, c + 32);
        for (int c = 0xC0; c <= 0xDE; ++c)
            if (c != 0xD7)
                pair(c, c + 32);
        pair(0x8A, 0x9A);  // S caron
        pair(0x8C, 0x9C);  // OE ligature
        pair(0x8E, 0x9E);  // Z caron
        pair(0x9F, 0xFF);  // Y diaeresis
        for (int c : {9, 10, 11, 12, 13, 32, 0xA0})
            space[c] = true;
    }
};
constexpr CaseTables kCase;

inline unsigned char up(char c) { return kCase.upper[static_cast<unsigned char>(c)]; }

// Bytes 0x80-0x9F; the five bytes the code page leaves undefined pass through as C1 controls.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

inline bool caseless(char c) { return kCase.upper[static_cast<unsigned char>(c)] == kCase.lower[static_cast<unsigned char>(c)]; }

inline bool equalFromHere(const char *a, const char *b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (up(a[i]) != up(b[i]))
            return false;
    return true;
}

// 0-based index of the first case-insensitive occurrence of needle in hay at or after from; -1 if none.
// needle must not be empty.
qsizetype findFold(QByteArrayView hay, QByteArrayView needle, qsizetype from)
{
    const qsizetype n = hay.size();
    const qsizetype m = needle.size();
    if (from < 0)
        from = 0;
    if (m > n - from)
        return -1;
    const char *h = hay.data();
    const char *nd = needle.data();
    const qsizetype last = n - m;  // last possible start
    const char first = nd[0];
    if (caseless(first)) {
        qsizetype i = from;
        while (i <= last) {
            const void *p = std::memchr(h + i, first, static_cast<size_t>(last - i + 1));
            if (!p)
                return -1;
            i = static_cast<const char *>(p) - h;
            if (equalFromHere(h + i + 1, nd + 1, m - 1))
                return i;
            ++i;
        }
        return -1;
    }
    const unsigned char fu = up(first);
    for (qsizetype i = from; i <= last; ++i)
        if (up(h[i]) == fu && equalFromHere(h + i + 1, nd + 1, m - 1))
            return i;
    return -1;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

double radixValue(const char *p, const char *end)
{
    // p points at the letter after '&'.
    unsigned base;
    switch (*p) {
    case 'H': case 'h': base = 16; break;
    case 'O': case 'o': base = 8; break;
    case 'B': case 'b': base = 2; break;
    default: return 0.0;
    }
    uint32_t v = 0;  // unsigned arithmetic wraps modulo 2^32
    for (++p; p < end; ++p) {
        const char c = *p;
        unsigned d;
        if (isDigit(c))
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'A' && c <= 'Z')
            d = static_cast<unsigned>(c - 'A' + 10);
        else if (base == 16 && c >= 'a' && c <= 'z')
            d = static_cast<unsigned>(c - 'a' + 10);
        else
            continue;
        if (d >= base && base != 16)
            continue;
        v = v * base + d;
    }
    return static_cast<double>(static_cast<int32_t>(v));
}

// Eight bytes at a time for the blanks and digits of a number, the first byte as the lowest
// of the word whatever the machine. A load never reaches outside [begin, end).
constexpr uint64_t kBytes(uint8_t b) { return 0x0101010101010101ull * b; }

inline uint64_t load8(const char *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    return v;
}

// The bytes from p (up to 8; those at or behind end read as 0).
inline uint64_t load8Within(const char *p, const char *begin, const char *end)
{
    const std::ptrdiff_t left = end - p;
    if (left >= 8)
        return load8(p);
    if (left <= 0)
        return 0;
    if (end - begin >= 8)
        return load8(end - 8) >> (8 * (8 - left));
    uint64_t v = 0;
    for (std::ptrdiff_t i = 0; i < left; ++i)
        v |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

// How many of the 8 bytes of v (before the first non-digit) are ASCII digits; `digits` gets
// their values, one per byte.
inline int leadingDigits(uint64_t v, uint64_t &digits)
{
    digits = v ^ kBytes(0x30);  // a digit becomes 0..9
    // High bit of a byte: the byte is 10 or more (no carry leaves a byte: 0x7F + 0x76 < 0x100).
    const uint64_t above9 = (((digits & kBytes(0x7F)) + kBytes(0x76)) | digits) & kBytes(0x80);
    return above9 ? std::countr_zero(above9) / 8 : 8;
}

// The number of the first n (1..8) digit values of `digits`.
inline uint64_t digitsValue(uint64_t digits, int n)
{
    digits <<= 8 * (8 - n);  // zero digits in front
    digits = digits * 10 + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32)))
              + (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
    return digits;
}

inline void store8(char *p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The eight decimal digits of n < 10^8 as byte values 0..9, the first digit in the lowest
// byte: two halves of four digits, each split into pairs and the pairs into digits, in all
// lanes at once (x * 10486 >> 20 is x / 100 for x < 10^4, x * 103 >> 10 is x / 10 for x < 100).
inline uint64_t eightDigits(uint32_t n)
{
    uint64_t x = (n / 10000) | (uint64_t(n % 10000) << 32);
    const uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007F0000007Full;
    x = ((x - hundreds * 100) << 16) | hundreds;
    const uint64_t tens = ((x * 103) >> 10) & 0x000F000F000F000Full;
    return ((x - tens * 10) << 8) | tens;
}

constexpr uint64_t kPow10Int[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// Powers of ten exactly representable as doubles.
constexpr double kPow10[23] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

unsigned char upperCp1252(unsigned char c) { return kCase.upper[c]; }
unsigned char lowerCp1252(unsigned char c) { return kCase.lower[c]; }
bool isSpaceCp1252(unsigned char c) { return kCase.space[c]; }

// ---------------------------------------------------------------- numbers to text

int strTo(double x, char *out)
{
    if (x == 0.0) {
        out[0] = '0';
        return 1;
    }
    const double ax = std::fabs(x);
    if (!(ax <= 1000000.0 && ax >= 0.00001)) {
        // to_chars rounds the exact binary value, ties to even, and writes at least two exponent
        // digits; NaN and infinities come here too.
        auto r = std::to_chars(out, out + 32, x, std::chars_format::scientific, 7);
        return static_cast<int>(r.ptr - out);
    }
    // Fixed notation, exactly: ax = m * 2^e with e in -69..-33 here, so ax * 10^7 is the
    // integer m * 10^7 (below 2^77) shifted right by -e; the shifted-out bits decide the
    // rounding, ties to even.
    const uint64_t b = std::bit_cast<uint64_t>(ax);
    const uint64_t m = (b & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = 1075 - static_cast<int>(b >> 52);
    const unsigned __int128 p = static_cast<unsigned __int128>(m) * 10000000u;
    uint64_t q = static_cast<uint64_t>(p >> shift);
    const unsigned __int128 rest = p & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1)))
        ++q;
    const uint32_t whole = static_cast<uint32_t>(q / 10000000u);  // at most 1000000
    const uint32_t frac = static_cast<uint32_t>(q % 10000000u);

    char *o = out;
    if (x < 0)
        *o++ = '-';
    // Both parts as eight digits each, written 8 bytes at a time (at most 18 bytes in all): the
    // whole part without its leading zeros, the decimals without their trailing ones.
    if (whole == 0) {
        *o++ = '0';
    } else {
        const uint64_t d = eightDigits(whole);
        const int leadingZeros = std::countr_zero(d) / 8;
        store8(o, (d >> (8 * leadingZeros)) + kBytes('0'));
        o += 8 - leadingZeros;
    }
    if (frac) {
        *o++ = '.';
        const uint64_t d = eightDigits(frac) >> 8;  // the 7 decimals; frac < 10^7
        store8(o, d + kBytes('0'));
        o += 8 - std::countl_zero(d) / 8;
    }
    return static_cast<int>(o - out);
}

QByteArray Str(double x)
{
    char buf[32];
    const int n = strTo(x, buf);
    return QByteArray(buf, n);
}

char localeDecimalSeparator()
{
    const QByteArray sep = toCp1252(QLocale::system().decimalPoint());
    // A separator the code page cannot show falls back to the point.
    if (sep.size() != 1 || sep[0] == '?')
        return '.';
    return sep[0];
}

QByteArray Format(double x, QByteArrayView mask)
{
    return Format(x, mask, localeDecimalSeparator());
}

QByteArray Format(double x, QByteArrayView mask, char decimalSeparator)
{
    const qsizetype ml = mask.size();
    const char *mk = mask.data();

    // Placeholders before (I) and after (D) the first point; an escaped character is not one.
    int I = 0, D = 0;
    bool afterPoint = false;
    for (qsizetype i = 0; i < ml; ++i) {
        const char c = mk[i];
        if (c == '\\') {
            ++i;
        } else if (c == '#' || c == '0') {
            (afterPoint ? D : I)++;
        } else if (c == '.') {
            afterPoint = true;
        }
    }

    // Fixed notation of the magnitude with D decimals; the largest double has 309 integer digits.
    const double ax = std::fabs(x);
    constexpr int kStackDecimals = 20;
    char stackBuf[330 + kStackDecimals];
    QByteArray heapBuf;
    char *buf = stackBuf;
    qsizetype bufSize = sizeof stackBuf;
    if (D > kStackDecimals) {
        bufSize = qsizetype(330) + D;
        heapBuf.resize(bufSize);
        buf = heapBuf.data();
    }
    auto r = std::to_chars(buf, buf + bufSize, ax, std::chars_format::fixed, D);
    const char *T = buf;
    qsizetype L = r.ptr - T;
    if (D > 0)
        while (L > 0 && T[L - 1] == '0')
            --L;
    qsizetype N = L;
    if (const void *p = std::memchr(T, '.', static_cast<size_t>(L)))
        N = static_cast<const char *>(p) - T;

    QByteArray out;
    out.reserve(L + ml + 2);
    qsizetype k = 0, j = 0;
    afterPoint = false;
    for (qsizetype i = 0; i < ml; ++i) {
        const char c = mk[i];
        if (c == '\\') {
            if (++i < ml)
                out.append(mk[i]);
        } else if (c == '#' || c == '0') {
            if (!afterPoint) {
                if (k == 0 && N > I) {
                    out.append(T, N - I + 1);
                } else {
                    const qsizetype a = N - I + k;
                    if (a >= 0)
                        out.append(T[a]);
                    else if (c == '0')
                        out.append('0');
                }
                ++k;
            } else {
                const qsizetype a = N + 1 + j;
                if (a < L)
                    out.append(T[a]);
                else if (c == '0')
                    out.append('0');
                ++j;
            }
        } else if (c == '.') {
            if (!afterPoint)
                out.append(decimalSeparator);
            afterPoint = true;
        }
        // Other mask characters are not used by the program and produce nothing.
    }
    return out;
}

// ---------------------------------------------------------------- text to numbers

double valPrefix(const char *begin, const char *end)
{
    const char *p = begin;
    if (end - p >= 2 && *p == '&')
        return radixValue(p + 1, end);

    // Numbers of the simulator's files stand behind a run of blanks.
    for (; end - p >= 8; p += 8) {
        if (const uint64_t other = load8(p) ^ kBytes(' ')) {
            p += std::countr_zero(other) / 8;
            break;
        }
    }
    while (p < end && kCase.space[static_cast<unsigned char>(*p)])
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char *start = p;
    // The common form, up to 7 integer and 7 decimal digits without an exponent, read 8
    // bytes at a time; mant and the scale come out as the digit loop below has them (leading
    // zeros add nothing to mant), so the result is the same. Anything else goes that way.
    uint64_t lanes;
    const int whole = leadingDigits(load8Within(p, begin, end), lanes);
    if (whole < 8) {
        uint64_t mant = whole ? digitsValue(lanes, whole) : 0;
        const char *q = p + whole;
        int fracDigits = 0;
        if (q < end && *q == '.') {
            ++q;
            fracDigits = leadingDigits(load8Within(q, begin, end), lanes);
            if (fracDigits > 0 && fracDigits < 8)
                mant = mant * kPow10Int[fracDigits] + digitsValue(lanes, fracDigits);
            q += fracDigits;
        }
        if (fracDigits < 8 && !(q < end && (*q == 'e' || *q == 'E'))) {
            if (whole == 0 && fracDigits == 0)
                return 0.0;
            // Below 10^14, so within 2^53: Clinger's fast path below, exactly.
            const double v = static_cast<double>(mant) / kPow10[fracDigits];
            return negative ? -v : v;
        }
    }
    // Clinger's fast path: up to 19 significant digits and a small power of ten are exact.
    uint64_t mant = 0;
    int digits = 0;      // significant digits gathered into mant
    bool exact = true;   // mant holds every digit read
    int fracDigits = 0;  // digits of mant after the point
    int intDigits = 0;   // integer digits after leading zeros, all of them
    int leadZeros = 0;   // zeros right after the point when the integer part is zero
    const char *q = p;
    while (q < end && *q == '0')
        ++q;
    bool any = q != p;
    for (; q < end && isDigit(*q); ++q) {
        any = true;
        ++intDigits;
        if (digits < 19) {
            mant = mant * 10 + static_cast<unsigned>(*q - '0');
            ++digits;
        } else {
            exact = false;
        }
    }
    if (q < end && *q == '.') {
        ++q;
        if (digits == 0)
            while (q < end && *q == '0') {
                ++q;
                ++fracDigits;
                ++leadZeros;
                any = true;
            }
        for (; q < end && isDigit(*q); ++q) {
            any = true;
            if (digits < 19) {
                mant = mant * 10 + static_cast<unsigned>(*q - '0');
                ++digits;
                ++fracDigits;
            } else {
                exact = false;
            }
        }
    }
    if (!any)
        return 0.0;
    int exp10 = 0;
    bool expOk = true;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char *e = q + 1;
        bool eneg = false;
        if (e < end && (*e == '+' || *e == '-')) {
            eneg = *e == '-';
            ++e;
        }
        if (e < end && isDigit(*e)) {
            long ev = 0;
            for (; e < end && isDigit(*e); ++e) {
                if (ev < 100000)
                    ev = ev * 10 + (*e - '0');
                else
                    expOk = false;
            }
            exp10 = static_cast<int>(eneg ? -ev : ev);
            q = e;
        }
    }
    double v;
    const int scale = exp10 - fracDigits;
    if (exact && expOk && mant <= (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
        v = static_cast<double>(mant);
        v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
    } else if (mant == 0 && exact) {
        v = 0.0;
    } else {
        // The general case is left to the correctly rounding library reader, over exactly the
        // extent read above (it must not see a sign, "inf", "nan" or hexadecimal forms).
        auto r = std::from_chars(start, q, v, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large or too small: the decimal exponent of the first significant digit decides.
            const long magnitude = long(exp10) + (intDigits > 0 ? intDigits - 1 : -(leadZeros + 1));
            v = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
        else if (r.ec != std::errc())
            v = 0.0;
    }
    return negative ? -v : v;
}

double Val(QByteArrayView text)
{
    return valPrefix(text.data(), text.data() + text.size());
}

// ---------------------------------------------------------------- fields and searches

int CountFields(QByteArrayView text, QByteArrayView delimiter)
{
    if (text.isEmpty())
        return 0;
    if (delimiter.isEmpty())
        return 1;
    const qsizetype m = delimiter.size();
    int count = 1;
    if (m == 1 && caseless(delimiter[0])) {
        const char *p = text.data();
        const char *end = p + text.size();
        while ((p = static_cast<const char *>(std::memchr(p, delimiter[0], static_cast<size_t>(end - p))))) {
            ++count;
            ++p;
        }
        return count;
    }
    qsizetype pos = 0;
    while ((pos = findFold(text, delimiter, pos)) >= 0) {
        ++count;
        pos += m;
    }
    return count;
}

QByteArrayView nthFieldView(QByteArrayView text, QByteArrayView delimiter, int n)
{
    if (text.isEmpty() || delimiter.isEmpty() || n < 1)
        return {};
    const qsizetype m = delimiter.size();
    qsizetype begin = 0;
    for (int field = 1; field < n; ++field) {
        const qsizetype hit = findFold(text, delimiter, begin);
        if (hit < 0)
            return {};
        begin = hit + m;
    }
    qsizetype stop = findFold(text, delimiter, begin);
    if (stop < 0)
        stop = text.size();
    return text.sliced(begin, stop - begin);
}

QByteArray NthField(QByteArrayView text, QByteArrayView delimiter, int n)
{
    return nthFieldView(text, delimiter, n).toByteArray();
}

int InStr(int start, QByteArrayView text, QByteArrayView find)
{
    if (text.isEmpty())
        return 0;
    if (start < 1)
        start = 1;
    if (start > text.size())
        return 0;
    if (find.isEmpty())
        return start;
    const qsizetype hit = findFold(text, find, start - 1);
    return hit < 0 ? 0 : static_cast<int>(hit + 1);
}

QByteArray ReplaceAll(QByteArrayView text, QByteArrayView find, QByteArrayView replacement)
{
    if (find.isEmpty())
        return text.toByteArray();
    QByteArray out;
    qsizetype pos = 0;
    qsizetype hit;
    while ((hit = findFold(text, find, pos)) >= 0) {
        out.append(text.sliced(pos, hit - pos));
        out.append(replacement);
        pos = hit + find.size();
    }
    if (pos == 0)
        return text.toByteArray();
    out.append(text.sliced(pos));
    return out;
}

QByteArray Trim(QByteArrayView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && isSpaceCp1252(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && isSpaceCp1252(static_cast<unsigned char>(text[e - 1])))
        --e;
    return text.sliced(b, e - b).toByteArray();
}

QByteArray Left(QByteArrayView text, int n)
{
    if (n < 1)
        return {};
    return text.first(std::min<qsizetype>(n, text.size())).toByteArray();
}

QByteArray Right(QByteArrayView text, int n)
{
    if (n < 1)
        return {};
    return text.last(std::min<qsizetype>(n, text.size())).toByteArray();
}

QByteArray Mid(QByteArrayView text, int start)
{
    if (start < 1)
        start = 1;
    if (start > text.size())
        return {};
    return text.sliced(start - 1).toByteArray();
}

QByteArray Mid(QByteArrayView text, int start, int count)
{
    // 64-bit arithmetic: start and count may be anywhere in the int range.
    qint64 s = start, c = count;
    if (s < 1) {
        c -= 1 - s;
        s = 1;
    }
    if (c < 1 || s > text.size())
        return {};
    c = std::min<qint64>(c, text.size() - s + 1);
    return text.sliced(s - 1, c).toByteArray();
}

int Len(QByteArrayView text) { return static_cast<int>(text.size()); }

QByteArray Chr(int code)
{
    if (code < 0 || code > 255)
        return {};
    return QByteArray(1, static_cast<char>(code));
}


int32_t FPToInt(double x)
{
    // Truncation first; whatever does not fit (and NaN) is the integer indefinite value.
    if (x > -2147483649.0 && x < 2147483648.0)
        return static_cast<int32_t>(x);
    return std::numeric_limits<int32_t>::min();
}

double IntToFP(int32_t i) { return static_cast<double>(i); }

int TextCompare(QByteArrayView a, QByteArrayView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = up(a[i]);
        const unsigned char y = up(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// ---------------------------------------------------------------- code page boundary

QString fromCp1252(QByteArrayView text)
{
    QString out(text.size(), Qt::Uninitialized);
    QChar *d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        d[i] = QChar(c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char16_t(c));
    }
    return out;
}

QByteArray toCp1252(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(static_cast<char>(u));
            continue;
        }
        char byte = '?';
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] == u) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        // A character outside the basic plane is one '?', not two.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode()))
            ++i;
        out.append(byte);
    }
    return out;
}

}  // namespace velmora
