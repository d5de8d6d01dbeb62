#include "reader.h"

#include "backgroundtask.h"
#include "channelchoice.h"
#include "linereader.h"
#include "parallelparse.h"
#include "textutil.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <optional>

namespace velmora {

namespace {

constexpr char kBar = '|';
// One buffer of this size serves the whole read (a longer line grows it).
constexpr qint64 kReadBlockSize = LineReader::kDefaultBlockSize;
// Rows reserved up front at most: the simulator's 100 MB logs have about 311,000.
constexpr qint64 kMaxReservedRows = qint64(1) << 20;

constexpr const char kCutShort[] = "it was cut short while it was read";
constexpr const char kNoMemory[] = "not enough memory";

bool hasBar(QByteArrayView line)
{
    return !line.isEmpty() && std::memchr(line.data(), kBar, std::size_t(line.size())) != nullptr;
}

int signOf(double v)
{
    return (v > 0) - (v < 0);
}

// The sign of Val(text) (-1, 0 or 1) without computing the number: the digits alone decide it,
// unless an exponent or a very long run of zeros behind the point could take the value out of
// range, or the "&H" forms apply; then Val itself decides.
int valSign(QByteArrayView text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    if (end - p >= 2 && *p == '&')
        return signOf(Val(text));
    for (; p < end; ++p) {
        const char c = *p;
        if (c != ' ' && ((c >= '0' && c <= '9') || !isSpaceCp1252(static_cast<unsigned char>(c))))
            break;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    bool point = false;
    bool nonZero = false;
    int zerosBehindPoint = 0;  // before the first significant digit
    for (; p < end; ++p) {
        const char c = *p;
        if (c == '0') {
            zerosBehindPoint += point && !nonZero;
        } else if (c >= '1' && c <= '9') {
            nonZero = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!nonZero)
        return 0;  // no significant digit: 0 whatever follows
    if ((p < end && (*p == 'e' || *p == 'E')) || zerosBehindPoint > 300)
        return signOf(Val(text));
    return negative ? -1 : 1;
}

// The text up to the next bar (or the end) from `from`; `from` moves behind that bar, or to -1
// when there is none. The bar has no case, so this is NthField's cut, walked field by field.
Q_ALWAYS_INLINE QByteArrayView nextField(QByteArrayView line, qsizetype &from)
{
    if (from < 0)
        return {};
    const char *begin = line.data() + from;
    const std::size_t left = std::size_t(line.size() - from);
    const char *bar = left ? static_cast<const char *>(std::memchr(begin, kBar, left)) : nullptr;
    if (!bar) {
        from = -1;
        return QByteArrayView(begin, qsizetype(left));
    }
    from = bar - line.data() + 1;
    return QByteArrayView(begin, bar - begin);
}

// Names of a header line offered for choosing: real files have a few hundred channels at most,
// and a header line of millions of bars must not become millions of names.
constexpr int kMaxFileNames = 1000;

// Which file columns become slots 1..n, and which of them hold the position.

// Whether Val reads a number from the field rather than falling back to 0 for a blank or a word.
bool isNumberField(QByteArrayView field)
{
    const char *p = field.data();
    const char *const end = p + field.size();
    // Blanks pad every field; the other white space of the code page is rare.
    while (p < end && (*p == ' ' || isSpaceCp1252(static_cast<unsigned char>(*p))))
        ++p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    if (p < end && *p == '.')
        ++p;
    return p < end && *p >= '0' && *p <= '9';
}

// Slots 1..n from fields 1..n of a data line; `first` is Val of the whole line.
void parseFirstFields(QByteArrayView line, int n, double first, double *v)
{
    qsizetype from = 0;
    // Val stops at the first bar, so the whole line's number is field 1's (not so for the
    // "&H" forms, which read on across bars).
    if (n > 0 && !line.isEmpty() && line.front() != '&') {
        nextField(line, from);
        v[1] = first;
    } else if (n > 0) {
        v[1] = Val(nextField(line, from));
    }
    for (int c = 1; c < n && from >= 0; ++c)
        v[c + 1] = Val(nextField(line, from));
}

// Moves `from` behind the k-th next bar, or to -1 when the line has fewer. The fields between
// chosen columns are passed over 16 bytes at a time, so skipping costs about what reading does.
void skipFields(QByteArrayView line, qsizetype &from, int k)
{
    if (from < 0 || k <= 0)
        return;
    const char *p = line.data() + from;
    const char *const end = line.data() + line.size();
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi8(kBar);
    for (; end - p >= 16; p += 16) {
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), bar)));
        // A few bars per block: taken one by one, lowest first.
        for (; mask != 0; mask &= mask - 1) {
            if (--k == 0) {
                from = (p - line.data()) + std::countr_zero(mask) + 1;
                return;
            }
        }
    }
#endif
    for (; p < end; ++p) {
        if (*p == kBar && --k == 0) {
            from = (p - line.data()) + 1;
            return;
        }
    }
    from = -1;
}

// The same for chosen columns: the fields between them are skipped.
void parseChosenFields(QByteArrayView line, const ColumnPlan &plan, double first, double *v)
{
    if (plan.n == 0)
        return;
    // The bars up to the last chosen column, found 16 bytes at a time: field k runs from behind
    // bar k-1 to bar k (or to the end of the line when it has no bar k).
    const int lastColumn = plan.columns[plan.n - 1];
    qsizetype bars[kMaxFileNames + 32];
    int found = 0;
    const char *const base = line.data();
    const qsizetype size = line.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i bar = _mm_set1_epi8(kBar);
    for (; found <= lastColumn && size - i >= 16; i += 16) {
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(base + i)), bar)));
        for (; mask != 0; mask &= mask - 1)
            bars[found++] = i + std::countr_zero(mask);
    }
#endif
    for (; found <= lastColumn && i < size; ++i) {
        if (base[i] == kBar)
            bars[found++] = i;
    }
    for (int c = 0; c < plan.n; ++c) {
        const int k = plan.columns[c];
        if (k > found)
            break;  // the line ends before this field: it stays 0
        const qsizetype begin = k == 0 ? 0 : bars[k - 1] + 1;
        const qsizetype end = k < found ? bars[k] : size;
        v[c + 1] = k == 0 && !line.isEmpty() && line.front() != '&' ? first
                                                                     : Val(QByteArrayView(base + begin, end - begin));
    }
}

// Whether the line's field for `channel` holds a number.
bool numberIn(QByteArrayView line, const ColumnPlan &plan, int channel)
{
    const int wanted = plan.firstN ? channel : plan.columns[channel];
    qsizetype from = 0;
    skipFields(line, from, wanted);
    return from >= 0 && isNumberField(nextField(line, from));
}

// Slots 1..n of a data line; false when a position field holds no number. Val reads such a
// field as 0, so only a 0 needs a look at the field itself.
bool parseValues(QByteArrayView line, const ColumnPlan &plan, double first, double *v)
{
    if (plan.firstN)
        parseFirstFields(line, plan.n, first, v);
    else
        parseChosenFields(line, plan, first, v);
    const int lat = plan.latChannel;
    const int lon = plan.lonChannel;
    if ((lat >= 0 && v[lat + 1] == 0) || (lon >= 0 && v[lon + 1] == 0)) [[unlikely]]
        return (lat < 0 || numberIn(line, plan, lat)) && (lon < 0 || numberIn(line, plan, lon));
    return true;
}

// Widens the ranges by the fields of rows that get no values of their own. Nearly every field
// lies inside the ranges already, and for the plain fields of the simulator's files that shows
// in the text: blanks, an optional "-", whole digits without a leading zero, an optional point
// and fraction digits, right-aligned in a field of fixed width. Two such fields of the same
// width with the point at the same place compare as numbers when their magnitudes compare
// as bytes (a blank sorts before every digit). So each channel keeps the text of a field that
// lies inside its range, the largest positive and the smallest negative seen; a field of the
// same shape that does not pass them lies inside too. Every other field is converted exactly.
class RangeWidener {
public:
    explicit RangeWidener(ValueRanges &ranges) : m_ranges(ranges) {}
    ValueRanges &ranges() { return m_ranges; }

    void widenByValues(const double *v, int n)
    {
        for (int c = 1; c <= n; ++c)
            widen(c, v[c]);
    }

    void widenByText(QByteArrayView line, int n)
    {
        const char *p = line.data();
        const char *const lineEnd = p + line.size();
        int c = 1;
#if defined(__SSE2__)
        // Fields are cut here, 16 bytes at a time, while 16 bytes are left in the line.
        for (; c <= n && lineEnd - p >= kWidth; ++c) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned bars = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(kBar))));
            if (bars == 0)
                break;  // a long field: the general way below
            const int length = std::countr_zero(bars);
            const QByteArrayView field(p, length);
            p += length + 1;
            Shape shape;
            if (plainShape(x, field, shape) && inside(c, shape))
                continue;
            convert(c, field, shape);
        }
#endif
        qsizetype from = p - line.data();
        for (; c <= n && from >= 0 && from <= line.size(); ++c) {
            const QByteArrayView field = nextField(line, from);
            convert(c, field, Shape());
        }
        // Fields the line lacks read as 0, which every range holds.
    }

private:
    static constexpr int kWidth = 16;

    struct Shape {
        bool plain = false;
        bool negative = false;
        bool zero = false;            // no digit but zeros: the value is 0
        int length = 0;
        unsigned point = 0;           // bit of the point, if any
        unsigned char abs[kWidth];    // the text with its "-" read as a blank
    };
    struct Bound {
        bool set = false;
        double value = 0;
        Shape shape;
    };

    void convert(int c, QByteArrayView field, const Shape &shape)
    {
        const double v = Val(field);
        widen(c, v);
        if (shape.plain)
            remember(c, shape, v);
    }

    void widen(int c, double v)
    {
        m_ranges.min[std::size_t(c)] = Min(m_ranges.min[std::size_t(c)], v);
        m_ranges.max[std::size_t(c)] = Max(m_ranges.max[std::size_t(c)], v);
    }

#if defined(__SSE2__)
    // Whether `field`, the first bytes of x, has the plain form.
    static bool plainShape(__m128i x, QByteArrayView field, Shape &shape)
    {
        const int length = int(field.size());
        if (length == 0)
            return false;
        const unsigned within = (1u << length) - 1;
        const auto mask = [&](char c) { return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)))) & within; };
        const unsigned blank = mask(' '), minus = mask('-'), point = mask('.');
        const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(char('0' + 128)));
        const unsigned digit =
            unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(shifted, _mm_set1_epi8(char(-128 + 10))))) & within;
        if ((blank | minus | point | digit) != within || (point & (point - 1)) != 0)
            return false;
        // Blanks and the "-" lead, the "-" last among them; then a digit, a zero only before
        // the point (or alone).
        const unsigned lead = blank | minus;
        if ((lead & (lead + 1)) != 0 || (minus && minus != ((lead + 1) >> 1)))
            return false;
        const int first = std::countr_one(lead);  // lead is a run of low bits
        if (first >= length || !(digit >> first & 1u))
            return false;
        if (field[first] == '0' && first + 1 < length && !(point >> (first + 1) & 1u))
            return false;
        shape.plain = true;
        shape.negative = minus != 0;
        shape.length = length;
        shape.point = point;
        const __m128i abs = minus ? _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('-')), x),
                                                 _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('-')),
                                                               _mm_set1_epi8(' ')))
                                  : x;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(shape.abs), abs);
        const unsigned zeros = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('0')))) & within;
        shape.zero = (digit & ~zeros) == 0;
        return true;
    }
#endif

    // A positive field no larger than the largest kept, or a negative one no smaller than the
    // smallest kept, lies inside; so does 0, and a field of the other sign than the bound
    // (every range includes 0).
    bool inside(int c, const Shape &f) const
    {
        if (f.zero)
            return true;
        const Bound &b = f.negative ? m_lo[c] : m_hi[c];
        if (!b.set || b.shape.length != f.length || b.shape.point != f.point)
            return false;
        // Magnitudes compare as the bytes do: the first differing byte decides.
        const unsigned within = (1u << f.length) - 1;
        unsigned same = within;
#if defined(__SSE2__)
        same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(f.abs)),
                                                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(b.shape.abs))))) &
            within;
#endif
        if (same == within)
            return true;
        const int i = std::countr_one(same);
        return f.abs[i] < b.shape.abs[i];
    }

    void remember(int c, const Shape &f, double v)
    {
        if (f.zero)
            return;
        Bound &b = f.negative ? m_lo[c] : m_hi[c];
        if (!b.set || (f.negative ? v < b.value : v > b.value)) {
            b.set = true;
            b.value = v;
            b.shape = f;
        }
    }

    ValueRanges &m_ranges;
    Bound m_hi[FlightData::kSlots];
    Bound m_lo[FlightData::kSlots];
};

// A worker's part of the read: the same conversion and widening as readDataLine's.
class WorkerConversion final : public LineConversion {
public:
    WorkerConversion(const ColumnPlan &plan, bool withRanges) : m_plan(plan), m_n(plan.n), m_withRanges(withRanges)
    {
        restart();
    }

    bool values(QByteArrayView line, double *v) override
    {
        std::fill(v + 1, v + 1 + m_n, 0.0);  // a row's slots: 1..n
        const bool positions = parseValues(line, m_plan, m_plan.firstColumn ? Val(line) : 0.0, v);
        if (m_withRanges)
            m_widener.widenByValues(v, m_n);
        return positions;
    }
    void rangesOnly(QByteArrayView line) override
    {
        if (m_plan.firstN) {
            m_widener.widenByText(line, m_n);
            return;
        }
        double v[FlightData::kSlots] = {};
        parseValues(line, m_plan, Val(line), v);
        m_widener.widenByValues(v, m_n);
    }
    void takeRanges(ValueRanges &block) override
    {
        std::swap(block, m_ranges);
        restart();
    }

private:
    void restart()
    {
        m_ranges.min.assign(std::size_t(m_n) + 1, std::numeric_limits<double>::infinity());
        m_ranges.max.assign(std::size_t(m_n) + 1, -std::numeric_limits<double>::infinity());
    }

    const ColumnPlan m_plan;
    const int m_n;
    const bool m_withRanges;
    ValueRanges m_ranges;
    RangeWidener m_widener{m_ranges};
};

QByteArray lineNo(const char *prefix, qint64 n)
{
    return QByteArray(prefix) + Str(double(n));
}

ReadResult unreadable(const QString &reason, ReadObserver &observer)
{
    observer.message("Sorry, could not read the file: " + toCp1252(reason));
    return ReadResult{};
}

}  // namespace

QByteArray processedSummary(qint64 charsRead, int rowCount, int channelCount)
{
    return "Processed: " + Format(double(charsRead) / 1024.0, "###\\'###") + " kBytes [ = "
        + Str(double(rowCount) * double(channelCount) + 1.0) + " points]";
}

ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer)
{
    return readFlightFile(path, data, observer, 1);
}

namespace {

// What the header check found.
struct HeaderScan {
    QByteArray firstHeader;
    qint64 headerLineNo = 0;
    qint64 chars = 0;
    qint64 lines = 0;
    bool mismatch = false;
};

constexpr const char *kTooManyNames = kTooManyChannelsMessage;

// The channel names from the header line, the extra empty entry behind them: the first 20, or
// the columns the observer chooses. False when the read is cancelled; `cut` tells whether
// names beyond the 20th were left out by the first-20 rule (the caller tells the user).
bool readNames(QByteArrayView line, FlightData &fresh, ColumnPlan &plan, bool &cut, ReadObserver &observer)
{
    qsizetype from = 0;
    for (;;) {
        const QByteArrayView name = nextField(line, from);
        if (name.isEmpty() || fresh.fileChannelNames.size() == kMaxFileNames)
            break;
        fresh.fileChannelNames.append(name.toByteArray());
        BackgroundTask::yield();
    }
    const std::optional<QList<int>> chosen = observer.chooseChannels(fresh.fileChannelNames);
    if (!chosen)
        return false;
    QList<int> columns;
    for (int c : *chosen)
        if (c >= 0 && c < fresh.fileChannelNames.size() && (columns.isEmpty() || c > columns.back()))
            columns.append(c);
    if (columns.size() > FlightData::kMaxChannels)
        columns.resize(FlightData::kMaxChannels);
    cut = columns.isEmpty() && fresh.fileChannelNames.size() > FlightData::kMaxChannels;
    if (columns.isEmpty())
        columns = firstColumns(int(fresh.fileChannelNames.size()));
    plan = ColumnPlan();
    plan.n = int(columns.size());
    plan.firstN = columns.isEmpty() || columns.back() == columns.size() - 1;
    plan.firstColumn = columns.isEmpty() || columns.front() == 0;
    plan.columns = columns;
    for (int c = 0; c < plan.n; ++c) {
        fresh.channelNames.append(fresh.fileChannelNames[columns[c]]);
        const QByteArray clean = cleanChannelName(fresh.channelNames.back());
        if (plan.latChannel < 0 && isLatitudeName(clean))
            plan.latChannel = c;
        if (plan.lonChannel < 0 && isLongitudeName(clean))
            plan.lonChannel = c;
    }
    fresh.channelNames.append(QByteArray());
    fresh.sourceColumns = columns;
    fresh.fitSlotsToChannels();
    return true;
}

// Slots 0..n, keeping what they hold; new slots start at 0.
void sizeRanges(ValueRanges &ranges, int n)
{
    ranges.min.resize(std::size_t(n) + 1, 0.0);
    ranges.max.resize(std::size_t(n) + 1, 0.0);
}

// One data line of the second pass: a row when Val of the line is above 0. A row the ratio
// drops needs only the sign of that number (`sign`: valSign(line) when known, else 2); its
// line is held, as the last row is parsed whatever the ratio. With `parallel` the fields are
// converted there (the sign of the line decides a row as its value does).
void readDataLine(LineReader &in, QByteArrayView line, const ColumnPlan &plan, int keptRatio, int sign,
                  FlightData &fresh, RangeWidener *ranges, ParallelConversion *parallel)
{
    const int n = plan.n;
    const bool kept = (fresh.rowCount() + 1) % keptRatio == 0;
    if (parallel) {
        if ((sign == 2 ? valSign(line) : sign) <= 0)
            return;
        if (kept) {
            const int row = fresh.rowCount() + 1;
            parallel->values(in, line, row, fresh.appendFileRowToFill(in.lineOffset(), line.size()));
        } else {
            fresh.appendFileRow(in.lineOffset(), line.size(), false);
            in.hold();
            if (ranges)
                parallel->rangesOnly(in, line);
        }
        return;
    }
    // Without column 1 among the channels its sign alone tells a data line.
    const double first = kept && plan.firstColumn ? Val(line) : 0.0;
    if (kept && (plan.firstColumn ? first > 0 : (sign == 2 ? valSign(line) : sign) > 0)) {
        const int row = fresh.appendFileRow(in.lineOffset(), line.size());
        double *v = fresh.values(row);
        if (!parseValues(line, plan, first, v))
            fresh.positionGaps.push_back(row);
        if (ranges)
            ranges->widenByValues(v, n);
    } else if (!kept && (sign == 2 ? valSign(line) : sign) > 0) {
        fresh.appendFileRow(in.lineOffset(), line.size(), false);
        in.hold();
        if (ranges && plan.firstN) {
            ranges->widenByText(line, n);
        } else if (ranges) {
            // The text shortcut walks fields 1..n; chosen columns are converted.
            double v[FlightData::kSlots] = {};
            parseValues(line, plan, Val(line), v);
            ranges->widenByValues(v, n);
        }
    }
}

// Second pass, for a file without a header line: the first line as the names, then the data
// lines up to the end marker. Fills `fresh`; `counter` counts the lines read.
bool readData(LineReader &in, int keptRatio, FlightData &fresh, ColumnPlan &plan, qint64 &counter,
              ReadObserver &observer, RangeWidener *ranges, ParallelConversion *parallel)
{
    QByteArrayView line;
    bool sawE = false;
    if (!in.next(line, sawE)) {
        line = QByteArrayView();  // reading at the end gives the empty text
        sawE = false;
    }
    ++counter;
    observer.status(lineNo("Line N\xB0 ", counter));
    bool cut = false;
    if (!readNames(line, fresh, plan, cut, observer))
        return false;
    if (cut)
        observer.message(kTooManyNames);
    if (ranges)
        sizeRanges(ranges->ranges(), plan.n);

    // Each data line is parsed while it is at hand; the rows keep only where it lies.
    // Most data lines have no "e" at all; only those that have one need the search.
    bool atEndMarker = sawE && InStr(1, line, "end") > 0;
    int statusCounter = 0;
    while (!atEndMarker && !in.atEnd()) {
        if (!in.next(line, sawE))
            break;
        ++counter;
        if (++statusCounter == 250) {
            statusCounter = 0;
            observer.status(lineNo("Line N\xB0 ", counter));
        }
        atEndMarker = sawE && InStr(1, line, "end") > 0;
        if (atEndMarker) {
            BackgroundTask::yield();
            continue;
        }
        readDataLine(in, line, plan, keptRatio, 2, fresh, ranges, parallel);
        BackgroundTask::yield();
    }
    return true;
}

// Both passes in one scan of the file, so its bytes are read once: the header check over
// every line and, from the first header line to the end marker, the data. The rows are built
// as the second pass builds them; on a mismatch they are not used. What the second pass tells
// the user comes afterwards (tellDataRead), as the check must pass first. Without any header
// line the second pass reads the first line as the names: the caller runs readData then
// (scan.headerLineNo stays 0).
struct DataScan {
    qint64 dataTo = 0;  // the last line the second pass reads
    bool tooManyNames = false;
    bool cancelled = false;
};

void scanLines(LineReader &in, qint64 size, int keptRatio, FlightData &fresh, ColumnPlan &plan, HeaderScan &scan,
               DataScan &data, ReadObserver &observer, RangeWidener *ranges, ParallelConversion *parallel)
{
    QByteArrayView line;
    bool sawE = false;
    bool reading = false;  // behind the header line, before the end marker
    while (in.next(line, sawE)) {
        ++scan.lines;
        scan.chars += line.size();
        int sign = 2;  // valSign(line) once known
        if (hasBar(line)) {
            if (scan.headerLineNo == 0 && Val(line.first(qMin<qsizetype>(10, line.size()))) == 0) {
                scan.firstHeader = line.toByteArray();
                scan.headerLineNo = scan.lines;
                data.dataTo = scan.lines;
                if (!readNames(line, fresh, plan, data.tooManyNames, observer)) {
                    data.cancelled = true;
                    return;
                }
                if (ranges)
                    sizeRanges(ranges->ranges(), plan.n);
                reading = !(sawE && InStr(1, line, "end") > 0);
                // Data lines are about as long as the header line: room for that many rows,
                // but never more than kMaxReservedRows, as a short header on a large file of
                // short or passed-over lines would reserve far more than the rows need; beyond
                // that the rows grow as they are found.
                const qint64 left = qMax<qint64>(size - in.lineOffset(), 0);
                const int rows = int(qMin<qint64>(left / qMax<qsizetype>(line.size(), 1), kMaxReservedRows));
                fresh.reserveRows(rows, 0);
                // The workers fill the rows' slots: allocated now, as growing the heap while
                // they write into it would wait for them.
                if (parallel)
                    fresh.reserveValueRows(rows / keptRatio + 1);
                BackgroundTask::yield();
                continue;
            }
            sign = valSign(line);
            if (sign == 0 && (scan.headerLineNo == 0 || !TextEquals(line, scan.firstHeader))) {
                observer.message("Yikes! Found a not matching header line! Aborting the process.");
                observer.message("first: " + scan.firstHeader);
                observer.message("this one: " + line.toByteArray());
                scan.mismatch = true;
                return;
            }
        }
        if (reading) {
            data.dataTo = scan.lines;
            if (sawE && InStr(1, line, "end") > 0)
                reading = false;
            else
                readDataLine(in, line, plan, keptRatio, sign, fresh, ranges, parallel);
        }
        BackgroundTask::yield();
    }
}

// What the second pass tells the user on its way through the lines that scanLines has read.
void tellDataRead(const HeaderScan &scan, const DataScan &data, ReadObserver &observer)
{
    observer.status(lineNo("Line N\xB0 ", scan.headerLineNo));
    if (data.tooManyNames)
        observer.message(kTooManyNames);
    for (qint64 line = scan.headerLineNo + 250; line <= data.dataTo; line += 250) {
        observer.status(lineNo("Line N\xB0 ", line));
        BackgroundTask::yield();
    }
}

}  // namespace

namespace {

ReadResult readFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio,
                    RangeWidener *ranges)
{
    ReadResult result;
    // Read, not mapped: a file that another program cuts short while it is read must end the
    // read, not fault on a page that is gone. Unbuffered, as the blocks are large.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return unreadable(file.errorString(), observer);
    // A file cut short by another program while it is read (the simulator starting a new
    // recording) ends the read early, as if that were all of it: a read to the end that brought
    // fewer bytes than the file had when it was opened tells. (A file that grows is read on.)
    const qint64 openSize = file.isSequential() ? -1 : file.size();
    const auto cutShort = [openSize](qint64 bytesRead) { return openSize >= 0 && bytesRead < openSize; };
    observer.status("Checking for headers...");

    // Built aside and swapped in at the end, so a failure leaves the model as it was.
    FlightData fresh;
    fresh.setKeepRawLines(data.keepsRawLines());
    fresh.setRawSource(QFileInfo(path).absoluteFilePath());
    fresh.channelNames.clear();
    HeaderScan scan;
    DataScan scanned;
    ColumnPlan plan;
    // A small file needs no block of full size.
    const qint64 blockSize =
        file.isSequential() ? kReadBlockSize : qBound<qint64>(4096, file.size() + 1, kReadBlockSize);
    LineReader in(file, blockSize);
    // Declared behind `fresh`, so its workers have stopped before the rows they fill go.
    std::optional<ParallelConversion> parallel;
    if (const int threads = conversionThreads(); threads > 0)
        parallel.emplace(threads, [&plan, ranges] { return std::make_unique<WorkerConversion>(plan, ranges != nullptr); },
                         ranges ? &ranges->ranges() : nullptr, fresh.positionGaps);
    scanLines(in, file.size(), keptRatio, fresh, plan, scan, scanned, observer, ranges, parallel ? &*parallel : nullptr);
    if (scanned.cancelled) {
        result.outcome = ReadOutcome::Cancelled;
        return result;
    }
    if (scan.mismatch) {
        result.outcome = ReadOutcome::HeaderMismatch;
        result.charsRead = scan.chars;
        result.linesRead = int(scan.lines);
        return result;
    }
    if (in.failed())
        return unreadable(in.errorString(), observer);
    if (cutShort(in.bytesRead()))
        return unreadable(QString::fromLatin1(kCutShort), observer);

    observer.status("Now reading data...");
    std::optional<LineReader> again;  // the second pass, when there is no header line
    if (scan.headerLineNo == 0) {
        file.close();
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return unreadable(file.errorString(), observer);
    }
    observer.status(lineNo("Reading Line N\xB0 ", 0));

    qint64 counter = 0;
    if (scan.headerLineNo > 0) {
        tellDataRead(scan, scanned, observer);
        counter = scanned.dataTo;
    } else {
        again.emplace(file, blockSize);
        if (!readData(*again, keptRatio, fresh, plan, counter, observer, ranges, parallel ? &*parallel : nullptr)) {
            result.outcome = ReadOutcome::Cancelled;
            return result;
        }
        if (again->failed())
            return unreadable(again->errorString(), observer);
        // Lines left behind the end marker were checked by the first pass and are not needed;
        // a read that came to the end of the file must have brought all of it.
        if (again->atEnd() && cutShort(again->bytesRead()))
            return unreadable(QString::fromLatin1(kCutShort), observer);
    }
    if (parallel)
        parallel->finish();
    const int n = fresh.channelCount();
    // The last row is kept whatever the ratio.
    const int last = fresh.rowCount();
    if (last > 0 && last % keptRatio != 0) {
        const QByteArrayView raw = (again ? *again : in).heldLine();
        fresh.giveValues(last);
        if (!parseValues(raw, plan, Val(raw), fresh.values(last)))
            fresh.positionGaps.push_back(last);
    }
    file.close();

    observer.status(lineNo("Finished reading ", counter) + " lines");
    observer.status("Parsing the data");
    const int rows = fresh.rowCount();
    int statusCounter = 0;
    for (int r = 1; r <= rows; ++r) {
        if (++statusCounter == 500 || r == rows) {
            statusCounter = 0;
            observer.status(lineNo("Parsing data line N\xB0 ", r));
        }
        fresh.setDropped(r, false);
        BackgroundTask::yield();
    }

    for (int c = 0; c < n; ++c) {
        if (InStr(1, fresh.channelNames[c], "Time") > 0)
            fresh.timeChannelPresent = true;
        BackgroundTask::yield();
    }
    if (n >= 2) {
        observer.status("Ready to compress (" + Str(n) + "rows)");
        result.outcome = ReadOutcome::Ready;
    } else {
        observer.status("No headers found!");
        result.outcome = ReadOutcome::NoHeaders;
    }
    result.charsRead = scan.chars;
    result.linesRead = int(qMin<qint64>(counter, INT_MAX));
    result.summary = processedSummary(scan.chars, rows, n);
    data = std::move(fresh);
    return result;
}

}  // namespace

ColumnPlan columnPlanOf(const FlightData &data)
{
    ColumnPlan plan;
    QList<int> columns = data.sourceColumns;
    if (columns.isEmpty())
        columns = firstColumns(data.channelCount());
    if (columns.size() > data.channelCount())
        columns.resize(data.channelCount());
    plan.n = int(columns.size());
    plan.firstN = columns.isEmpty() || columns.back() == columns.size() - 1;
    plan.firstColumn = columns.isEmpty() || columns.front() == 0;
    plan.columns = columns;
    for (int c = 0; c < plan.n; ++c) {
        const QByteArray clean = cleanChannelName(data.channelNames[c]);
        if (plan.latChannel < 0 && isLatitudeName(clean))
            plan.latChannel = c;
        if (plan.lonChannel < 0 && isLongitudeName(clean))
            plan.lonChannel = c;
    }
    return plan;
}

bool parseDataLine(QByteArrayView line, const ColumnPlan &plan, double *values)
{
    return parseValues(line, plan, plan.firstColumn ? Val(line) : 0.0, values);
}

ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio)
{
    // The rows are built aside: a read that runs out of memory leaves the model as it was.
    try {
        return readFile(path, data, observer, qMax(keptRatio, 1), nullptr);
    } catch (const std::bad_alloc &) {
        return unreadable(QString::fromLatin1(kNoMemory), observer);
    }
}

ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio,
                          ValueRanges &ranges)
{
    // Widened aside as well: a read that fails leaves the caller's ranges as they were.
    try {
        ValueRanges widened = ranges;
        RangeWidener widener(widened);
        const ReadResult result = readFile(path, data, observer, qMax(keptRatio, 1), &widener);
        if (result.outcome == ReadOutcome::Ready || result.outcome == ReadOutcome::NoHeaders)
            ranges = std::move(widened);
        return result;
    } catch (const std::bad_alloc &) {
        return unreadable(QString::fromLatin1(kNoMemory), observer);
    }
}

}  // namespace velmora
