/*
 * Turns the kept rows of a flight into IGC text and saves it. igcFileContent picks the channels
 * with findIgcChannels, writes the header records, then walks the rows once; a row must pass the
 * position and time checks before its fixed-length B record counts. FixClock carries state from
 * row to row, so rows must reach it in order, and accept belongs only to rows taken as fixes.
 * igcTimesFromFile runs the same clock beforehand to propose a date, and saveIgcFile touches the
 * disk only after the whole text has been built.
 */
#include "igcwriter.h"

#include "savetarget.h"

#include "backgroundtask.h"
#include "channelchoice.h"
#include "savetarget.h"
#include "textutil.h"

#include <QDir>
#include <QSaveFile>

#include <cmath>

namespace velmora {

namespace {

// The output buffer grows by this much at a time, far more than one fix needs, so most fixes are
// written without a resize.
constexpr qsizetype kChunk = qsizetype(1) << 20;
// "B" HHMMSS DDMMmmmN DDDMMmmmE A PPPPP GGGGG CR LF
constexpr qsizetype kFixLength = 1 + 6 + 8 + 9 + 1 + 5 + 5 + 2;

// The unit part of a cleaned name: behind its last comma ("lat,deg" -> "deg"); empty without one.
QByteArray unitOf(const QByteArray &clean)
{
    const qsizetype comma = clean.lastIndexOf(',');
    return comma < 0 ? QByteArray() : clean.mid(comma + 1);
}

// Degrees unless the name says otherwise; an angle in radians or any other unit is refused.
bool inDegrees(const QByteArray &clean)
{
    // "lat" passes for want of a unit and "lat,deg" by its unit; "rad" anywhere in the name
    // refuses it, even outside the unit part.
    const QByteArray unit = unitOf(clean);
    return !clean.contains("rad") && (unit.isEmpty() || unit.contains("deg"));
}

// The simulator's altitudes are in feet; a name that says metres is taken at its word.
double toMetres(const QByteArray &clean)
{
    const QByteArray unit = unitOf(clean);
    // Feet are tested first, so a name holding both "ft" and a metre word counts as feet. A lone
    // "m" counts only as the whole unit, since the letter occurs in many names, "msl" among them.
    if (clean.contains("ft") || clean.contains("feet"))
        return 0.3048;
    if (unit == "m" || clean.contains("mtr") || clean.contains("meter") || clean.contains("metre"))
        return 1.0;
    return 0.3048;
}

// Ranks a name as a source of elapsed seconds: higher is better and 0 means unusable. Zulu and
// local times are times of day, not elapsed ones, so they get 0 although they contain "time".
int elapsedRank(const QByteArray &clean)
{
    if (!clean.contains("time") || clean.contains("zulu") || clean.contains("local"))
        return 0;
    if (clean.startsWith("totl"))
        return 4;
    if (clean.startsWith("real"))
        return 3;
    if (clean.startsWith("missn"))
        return 2;
    return 1;
}

// Writes v right to left, padded with zeros to exactly width characters, and moves out behind
// them: 7 with width 2 gives "07". v must not be negative, and digits beyond the width are lost,
// so callers limit the value first.
void putDigits(char *&out, long long v, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + v % 10);
        v /= 10;
    }
    out += width;
}

// Degrees as DDMMmmm / DDDMMmmm and the hemisphere; false when out of range. A value that
// rounds to zero (negative zero included) is north or east.
bool putAngle(char *&out, double v, int degreeDigits, double limit, char positive, char negative)
{
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
    if (!(std::fabs(v) <= limit))
        return false;
    // The whole angle is rounded once, in thousandths of a minute, before it is split, so a carry
    // reaches the degrees and the minutes never show 60. Example: 47.5 gives 2850000, split into
    // 47 and 30000, hence "4730000N".
    const long long thousandths = std::llround(std::fabs(v) * 60000.0);
    putDigits(out, thousandths / 60000, degreeDigits);
    putDigits(out, thousandths % 60000, 5);
    *out++ = v < 0 && thousandths > 0 ? negative : positive;
    return true;
}

// Fills exactly five characters in either case: 1234.4 becomes "01234" and -12 becomes "-0012".
// The limits keep the digits within that width; the sign takes one place, hence -9999 at the low
// end.
void putAltitude(char *&out, double metres)
{
    double m = std::round(metres);
    if (!(m >= -9999))  // NaN included
        m = m > 0 ? 99999 : -9999;
    if (m > 99999)
        m = 99999;
    const long long v = static_cast<long long>(m);
    if (v < 0) {
        *out++ = '-';
        putDigits(out, -v, 4);
    } else {
        putDigits(out, v, 5);
    }
}

// Header text: printable ASCII only, so a name cannot end the record or start another one.
QByteArray headerText(const QByteArray &text)
{
    QByteArray clean = text.left(80);
    for (char &ch : clean) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u > 0x7e)
            ch = '?';
    }
    return clean;
}

// The time of each fix in seconds from the first fix's midnight; a zulu time that falls back by
// more than half a day has crossed midnight.
class FixClock {
public:
    FixClock(const FlightData &data, const IgcChannels &channels, int startSecond)
        : m_data(data), m_channels(channels), m_start(startSecond) {}

    // False when the row's time is out of range.
    bool secondOf(int row, long long &second)
    {
        // Slots start at 1, so 0 means no zulu channel and selects the elapsed one. The slot
        // chosen stays the same for all rows of a clock.
        const double v = m_data.value(row, m_channels.zulu ? m_channels.zulu : m_channels.elapsed);
        if (m_channels.zulu) {
            if (!(v >= 0 && v < 24))
                return false;
            // The small addition keeps a product such as 45035.9999999 from being floored to the
            // second before. Just below 24 h it can reach 86400, which the next test brings back
            // to 86399.
            long long tod = static_cast<long long>(std::floor(v * 3600.0 + 1e-6));
            if (tod > 86399)
                tod = 86399;
            second = m_day * 86400 + tod;
            // Example: after a last fix at 23.9 h (86040), a row at 0.1 h gives 360; 360 + 43200
            // is below 86040, so the day advances and the row becomes 86760. A smaller step back
            // changes no day and is left for after() to refuse.
            if (m_haveLast && second + 43200 < m_last) {
                ++m_day;
                second += 86400;
            }
        } else {
            if (!std::isfinite(v))
                return false;
            // The first finite value becomes the zero point, so the channel need not start at 0:
            // with 10.4 first, a row at 12.5 lies 2 whole seconds behind m_start.
            if (!m_haveFirst) {
                m_first = v;
                m_haveFirst = true;
            }
            const double offset = std::floor(v - m_first + 1e-6);
            // A value below the zero point is refused, and the upper bound keeps the conversion to
            // an integer within range.
            if (offset < 0 || offset > 1e9)
                return false;
            second = m_start + static_cast<long long>(offset);
        }
        return true;
    }
    // Moves the mark that after() and the midnight test compare with. Call it only for a row that
    // is used; a refused row must not block a later one in the same second.
    void accept(long long second)
    {
        m_last = second;
        m_haveLast = true;
    }
    // Strictly later, so there is at most one fix per second; before the first accepted row
    // anything passes.
    bool after(long long second) const { return !m_haveLast || second > m_last; }
    int crossings() const { return int(m_day); }

private:
    const FlightData &m_data;
    const IgcChannels &m_channels;
    long long m_start = 0;
    long long m_day = 0;
    long long m_last = 0;
    bool m_haveLast = false;
    double m_first = 0;
    bool m_haveFirst = false;
};

}  // namespace

// Gives each channel at most one role, in the order of the tests below. For roles other than
// elapsed time the first matching channel wins; on failure, channels may be partly filled.
bool findIgcChannels(const FlightData &data, IgcChannels &channels, QByteArray &error)
{
    channels = IgcChannels();
    int bestElapsed = 0;
    for (int c = 0; c < data.channelCount(); ++c) {
        const QByteArray clean = cleanChannelName(data.channelNames[c]);
        const int slot = c + 1;
        if (!channels.latitude && isLatitudeName(clean)) {
            channels.latitude = slot;
            // The first match decides: a later channel in degrees does not rescue a position
            // channel in another unit.
            if (!inDegrees(clean)) {
                error = "The latitude channel \"" + data.channelNames[c]
                    + "\" is not in degrees. IGC files need degrees. Nothing was written.";
                return false;
            }
        } else if (!channels.longitude && isLongitudeName(clean)) {
            channels.longitude = slot;
            if (!inDegrees(clean)) {
                error = "The longitude channel \"" + data.channelNames[c]
                    + "\" is not in degrees. IGC files need degrees. Nothing was written.";
                return false;
            }
        } else if (!channels.zulu && clean.contains("zulu")) {
            channels.zulu = slot;
        } else if (!channels.gnss && clean.contains("msl")) {
            channels.gnss = slot;
            channels.gnssToMetres = toMetres(clean);
        } else if (!channels.pressure && clean.startsWith("alt") && clean.contains("ind")) {
            channels.pressure = slot;
            // The factor is stored with the slot, so the row loop only multiplies and never looks
            // at names again.
            channels.pressureToMetres = toMetres(clean);
        } else if (const int rank = elapsedRank(clean); rank > bestElapsed) {
            // Only a strictly better rank replaces the choice: a "real" time in slot 1 yields to a
            // "totl" time in slot 5, while a second "totl" time does not.
            bestElapsed = rank;
            channels.elapsed = slot;
        }
    }
    QList<QByteArray> missing;
    if (!channels.latitude)
        missing.append("latitude");
    if (!channels.longitude)
        missing.append("longitude");
    if (!channels.zulu && !channels.elapsed)
        missing.append("time (zulu or elapsed seconds)");
    if (!missing.isEmpty()) {
        error = "Cannot write an IGC file: the chosen channels have no " + missing.join(", no ")
            + " channel. Nothing was written.";
        return false;
    }
    return true;
}

// Repeated rows are not mentioned: when they are the only ones skipped, the text is empty.
QByteArray IgcResult::warning() const
{
    QList<QByteArray> parts;
    if (outOfRange)
        parts.append(QByteArray::number(outOfRange) + " with a position or time out of range");
    if (noPosition)
        parts.append(QByteArray::number(noPosition) + " without a number in a position field");
    if (parts.isEmpty())
        return {};
    return "IGC file: " + parts.join(", ") + " left out (" + QByteArray::number(fixes) + " fixes written).";
}

void igcTimesFromFile(const FlightData &data, const QDateTime &modifiedUtc, QDate &date, int &startSecond)
{
    const QDateTime end = modifiedUtc.toUTC();
    date = end.date();
    startSecond = 0;
    IgcChannels channels;
    QByteArray error;
    // Without usable channels the file's own date and second 0 stand, and the message is dropped;
    // igcFileContent meets the same failure and reports it.
    if (!findIgcChannels(data, channels, error))
        return;
    int first = 0;
    int last = 0;
    for (int r = 1; r <= data.rowCount(); ++r) {
        if (!data.dropped(r)) {
            if (!first)
                first = r;
            last = r;
        }
    }
    if (!first)
        return;
    if (channels.zulu) {
        // The start second is 0 because secondOf does not use it with a zulu channel. The loop
        // skips and accepts rows as the writer does, except that positions are not looked at.
        FixClock clock(data, channels, 0);
        long long lastSecond = -1;
        for (int r = first; r <= last; ++r) {
            long long s = 0;
            if (data.dropped(r) || !clock.secondOf(r, s) || !clock.after(s))
                continue;
            clock.accept(s);
            lastSecond = s;
        }
        int daysBack = clock.crossings();
        // A flight that ended late in the day in a file written just after midnight.
        if (lastSecond >= 0 && lastSecond % 86400 > end.time().msecsSinceStartOfDay() / 1000 + 3600)
            ++daysBack;
        date = date.addDays(-daysBack);
        return;
    }
    const double duration = data.value(last, channels.elapsed) - data.value(first, channels.elapsed);
    // A duration that is not finite, not positive or absurdly long counts as 0, which makes the
    // start equal the file time. Otherwise 5400 s before 14:00:00 gives 12:30:00, start second
    // 45000.
    const qint64 seconds = std::isfinite(duration) && duration > 0 && duration < 1e9 ? qint64(duration) : 0;
    const QDateTime start = end.addSecs(-seconds);
    date = start.date();
    startSecond = start.time().msecsSinceStartOfDay() / 1000;
}

QByteArray igcFileContent(const FlightData &data, const IgcOptions &options, IgcResult &result)
{
    result = IgcResult();
    IgcChannels channels;
    if (!findIgcChannels(data, channels, result.message))
        return {};
    // The header holds only two year digits; within these hundred years each pair stands for one
    // year. 2026-12-18 becomes "181226".
    if (!options.date.isValid() || options.date.year() < 1980 || options.date.year() > 2079) {
        result.message = "Cannot write an IGC file without a valid date (1980 to 2079). Nothing was written.";
        return {};
    }
    const QByteArray date = QByteArray::number(options.date.day()).rightJustified(2, '0')
        + QByteArray::number(options.date.month()).rightJustified(2, '0')
        + QByteArray::number(options.date.year() % 100).rightJustified(2, '0');
    QByteArray out;
    out.reserve(1024 + qsizetype(data.rowCount()) * kFixLength / 2);
    out += "AXVPSIM\r\n";
    out += "HFDTEDATE:" + date + ",01\r\n";
    out += "HFPLTPILOTINCHARGE:" + headerText(options.pilot) + "\r\n";
    out += "HFGTYGLIDERTYPE:" + headerText(options.gliderType) + "\r\n";
    out += "HFGIDGLIDERID:" + headerText(options.gliderId) + "\r\n";
    out += "HFDTMGPSDATUM:WGS84\r\n";
    out += "HFRFWFIRMWAREVERSION:" VELMORA_VERSION "\r\n";
    out += "HFRHWHARDWAREVERSION:none\r\n";
    out += "HFFTYFRTYPE:Velmora Plotter " VELMORA_VERSION ",flight simulator data file\r\n";
    out += "HFGPSRECEIVER:flight simulator\r\n";
    out += "HFPRSPRESSALTSENSOR:flight simulator indicated altitude\r\n";

    FixClock clock(data, channels, options.startSecond);
    std::size_t gap = 0;
    const std::vector<int> &gaps = data.positionGaps;
    qsizetype used = out.size();
    out.resize(used + kChunk);
    bool anyKept = false;
    for (int r = 1; r <= data.rowCount(); ++r) {
        if (data.dropped(r))
            continue;
        anyKept = true;
        // The cursor only moves forward, so the gap rows must be in ascending order; rows dropped
        // in between are passed over here.
        while (gap < gaps.size() && gaps[gap] < r)
            ++gap;
        if (gap < gaps.size() && gaps[gap] == r) {
            ++result.noPosition;
            continue;
        }
        long long second = 0;
        if (!clock.secondOf(r, second)) {
            ++result.outOfRange;
            continue;
        }
        // Rows at 5.2 and 5.6 s share second 5: the first is written and the other counted as
        // repeated.
        if (!clock.after(second)) {
            ++result.repeated;
            continue;
        }
        // Must come before the pointers are taken, because a resize may move the buffer. The
        // writes below are unchecked and rely on this room.
        if (out.size() - used < kFixLength)
            out.resize(used + kChunk);
        char *const begin = out.data() + used;
        char *p = begin;
        const double *v = data.values(r);
        *p++ = 'B';
        // After midnight second runs past 86400, but a B record carries the time of day alone.
        const long long tod = second % 86400;
        putDigits(p, tod / 3600, 2);
        putDigits(p, tod / 60 % 60, 2);
        putDigits(p, tod % 60, 2);
        if (!putAngle(p, v[channels.latitude], 2, 90.0, 'N', 'S')
            || !putAngle(p, v[channels.longitude], 3, 180.0, 'E', 'W')) {
            ++result.outOfRange;
            continue;  // `used` not moved: the half-written fix is overwritten
        }
        *p++ = 'A';
        putAltitude(p, channels.pressure ? v[channels.pressure] * channels.pressureToMetres : 0.0);
        putAltitude(p, channels.gnss ? v[channels.gnss] * channels.gnssToMetres : 0.0);
        *p++ = '\r';
        *p++ = '\n';
        // Only now does the fix count: used, the clock and the counter advance together, after
        // both angles were accepted.
        used += p - begin;
        clock.accept(second);
        ++result.fixes;
        BackgroundTask::yield();
    }
    // Cuts off the unused rest of the chunk, along with a half-written fix at the end.
    out.resize(used);
    if (!anyKept || result.fixes == 0) {
        result.message = anyKept ? "Cannot write an IGC file: no row has a valid position and time. Nothing was written."
                                 : "Cannot write an IGC file: the flight has no rows. Nothing was written.";
        return {};
    }
    result.ok = true;
    return out;
}

IgcResult saveIgcFile(const QString &path, const FlightData &data, const IgcOptions &options)
{
    IgcResult result;
    // Never over the flight file itself, nor over a device or FIFO at the name.
    const QByteArray refused = refusedSaveTarget(path, data.rawSource());
    if (!refused.isEmpty()) {
        result.message = "sorry, failed to create the file: " + toCp1252(QDir::toNativeSeparators(path)) + " ("
            + refused + ")";
        return result;
    }
    const QByteArray content = igcFileContent(data, options, result);
    if (!result.ok)
        return result;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.ok = false;
        result.message = "sorry, failed to create the file";
        return result;
    }
    if (file.write(content) != content.size() || !file.flush()) {
        // The reason is read before cancelWriting, and ok is cleared because igcFileContent had
        // already set it. The fix counts stay in the result, so callers must go by ok.
        const QString reason = file.errorString();
        file.cancelWriting();
        result.ok = false;
        result.message = "sorry, failed to write the file: " + toCp1252(reason);
        return result;
    }
    if (!file.commit()) {
        result.ok = false;
        result.message = "sorry, failed to write the file: " + toCp1252(file.errorString());
    }
    return result;
}

// Returns an invalid date for a wrong shape such as "2026-2-3" and for an impossible day such as
// "2026-02-30". The year limits are not checked here but in igcFileContent.
QDate parseIgcDate(QByteArrayView text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return {};
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9')
            return {};
    return QDate::fromString(QString::fromLatin1(text.data(), text.size()), Qt::ISODate);
}

}  // namespace velmora
