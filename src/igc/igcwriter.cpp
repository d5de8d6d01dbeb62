#include "igcwriter.h"

#include "backgroundtask.h"
#include "channelchoice.h"
#include "savetarget.h"
#include "textutil.h"

#include <QDir>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The output buffer grows by this much at a time, far more than one fix needs, so most fixes are
// written without a resize.
constexpr qsizetype kChunk = qsizetype(1) << 20;
// "B" HHMMSS DDMMmmmN DDDMMmmmE A PPPPP GGGGG CR LF
constexpr qsizetype kFixLength = 1 + 6 + 8 + 9 + 1 + 5 + 5 + 2;

// Degrees unless the name says otherwise; an angle in radians or any other unit is refused.
bool inDegrees(const QByteArray &clean)
{
    const QByteArrayView unit = channelUnit(clean);
    return !clean.contains("rad") && (unit.isEmpty() || unit.contains("deg"));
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

// Degrees (within range) as DDMMmmm / DDDMMmmm and the hemisphere. A value that rounds to
// zero (negative zero included) is north or east.
void putAngle(char *&out, double v, int degreeDigits, char positive, char negative)
{
    const long long thousandths = std::llround(std::fabs(v) * 60000.0);
    putDigits(out, thousandths / 60000, degreeDigits);
    putDigits(out, thousandths % 60000, 5);
    *out++ = v < 0 && thousandths > 0 ? negative : positive;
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

// An H record, cut to the 76 characters a record may hold before its CR LF.
void record(QByteArray &out, const QByteArray &text)
{
    out += text.left(76);
    out += "\r\n";
}

// Header text: printable ASCII only, so a name cannot end the record or start another one.
QByteArray headerText(const QByteArray &text)
{
    QByteArray clean = text.left(76);
    for (char &ch : clean) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u > 0x7e)
            ch = '?';
    }
    return clean;
}

constexpr long long kDay = 86400;
// The longest step between two fixes taken as the flight going on. A longer one is a jump that
// the following fixes must confirm; a midnight crossing must be shorter (23:5x, then 00:0x).
constexpr long long kInLineSeconds = 15 * 60;
// Fixes after a jump that must carry on from it, each in line with the one before, before the
// jump is believed: a short run of bad time values is not.
constexpr int kConfirmingFixes = 5;
// Fixes after an in-line step that, all falling back between the last fix and it, make it a
// time that ran ahead for a moment.
constexpr int kOvershootFixes = 2;

// Which rows become fixes and at which second (from the first fix's midnight): each time is
// rounded to the nearest second, the seconds strictly increase, and a sample whose time jumps
// out of line with the fixes around it is left out rather than moving the rest of the flight.
class FixTimeline {
public:
    enum Verdict { Fix, Repeated, OutOfLine, OutOfRange };

    FixTimeline(const FlightData &data, const IgcChannels &channels, int startSecond)
        : m_data(data), m_channels(channels), m_slot(channels.zulu ? channels.zulu : channels.elapsed),
          m_start(startSecond) {}

    // A row with a position in range: one that becomes a fix if its time is good.
    bool hasPosition(int row) const
    {
        return !std::binary_search(m_data.positionGaps.begin(), m_data.positionGaps.end(), row) && inRange(row);
    }
    // The same for a row that is known to have numbers in its position fields.
    bool inRange(int row) const
    {
        const double *v = m_data.values(row);
        return std::fabs(v[m_channels.latitude]) <= 90.0 && std::fabs(v[m_channels.longitude]) <= 180.0;
    }

    // Rows in ascending order, each kept row with a position once.
    Verdict judge(int row, long long &second)
    {
        long long t = 0;
        if (!timeOf(row, t))
            return OutOfRange;
        if (!m_haveLast) {
            // The first fix, unless the two after it agree with each other and it is far from them.
            const Followers next = followers(row, 2);
            if (next.count == 2 && !inLine(t, next.time[0]) && !inLine(next.time[0], t)
                && inLine(next.time[0], next.time[1]))
                return OutOfLine;
            m_firstTime = t;
            return accept(t, 0, second);
        }
        if (t == m_lastTime)
            return Repeated;
        const long long d = step(m_lastTime, t);
        if (d > 0 && d <= kInLineSeconds) {
            const Followers next = followers(row, kOvershootFixes);
            int between = 0;
            for (int i = 0; i < next.count; ++i) {
                const long long e = step(m_lastTime, next.time[i]);
                between += e >= 0 && e < d;
            }
            if (next.count > 0 && between == next.count)
                return OutOfLine;
            return accept(t, d, second);
        }
        // A jump: only forward, within the same day, and carried on by the fixes after it.
        if (d <= 0 || (m_channels.zulu ? t < m_lastTime : (m_last + d) / kDay != m_last / kDay))
            return OutOfLine;
        const Followers next = followers(row, kConfirmingFixes);
        if (next.count < kConfirmingFixes)
            return OutOfLine;
        long long prev = t;
        for (int i = 0; i < next.count; ++i) {
            if (!inLine(prev, next.time[i]))
                return OutOfLine;
            prev = next.time[i];
        }
        return accept(t, d, second);
    }

    int crossings() const { return int(m_last / kDay); }

private:
    struct Followers {
        const long long *time;
        int count;
    };
    // A row after the one being judged whose time differs from the row's before it.
    struct Ahead {
        int row;
        long long time;
    };

    // Zulu: the second of the day (a time that rounds to 24:00:00 is 00:00:00); elapsed: the
    // rounded elapsed second. False when out of range.
    bool timeOf(int row, long long &t) const
    {
        const double v = m_data.value(row, m_slot);
        if (m_channels.zulu) {
            if (!(v >= 0 && v < 24))
                return false;
            t = nearest(v * 3600.0) % kDay;
            return true;
        }
        if (!(std::fabs(v) < 1e9))
            return false;
        t = nearest(v);
        return true;
    }

    // Rounded to the nearest whole number, halves away from zero; |x| < 1e12.
    static long long nearest(double x)
    {
        return x >= 0 ? static_cast<long long>(x + 0.5) : -static_cast<long long>(0.5 - x);
    }

    // Seconds from one time to the next: forward around the clock for zulu times.
    long long step(long long from, long long to) const
    {
        return m_channels.zulu ? ((to - from) % kDay + kDay) % kDay : to - from;
    }

    bool inLine(long long from, long long to) const
    {
        const long long d = step(from, to);
        return d > 0 && d <= kInLineSeconds;
    }

    // The next n distinct times after `row`, fewer at the end of the flight. Every row is
    // looked at once, in order, however often it is asked for.
    Followers followers(int row, int n)
    {
        while (m_scanRow <= row)
            scan(false);
        int drop = 0;
        while (drop < m_aheadCount && m_ahead[drop].row <= row)
            ++drop;
        if (drop > 0) {
            std::copy(m_ahead + drop, m_ahead + m_aheadCount, m_ahead);
            m_aheadCount -= drop;
        }
        while (m_aheadCount < n && m_scanRow <= m_data.rowCount())
            scan(true);
        for (int i = 0; i < m_aheadCount; ++i)
            m_aheadTimes[i] = m_ahead[i].time;
        return {m_aheadTimes, std::min(n, m_aheadCount)};
    }

    void scan(bool queue)
    {
        const int r = m_scanRow++;
        const std::vector<int> &gaps = m_data.positionGaps;
        while (m_scanGap < gaps.size() && gaps[m_scanGap] < r)
            ++m_scanGap;
        long long u = 0;
        if (m_data.dropped(r) || (m_scanGap < gaps.size() && gaps[m_scanGap] == r) || !inRange(r) || !timeOf(r, u))
            return;
        if (queue && (!m_scanned || u != m_scanTime))
            m_ahead[m_aheadCount++] = {r, u};
        m_scanTime = u;
        m_scanned = true;
    }

    Verdict accept(long long t, long long d, long long &second)
    {
        if (m_channels.zulu)
            m_last = m_haveLast ? m_last + d : t;
        else
            m_last = m_start + (t - m_firstTime);
        m_lastTime = t;
        m_haveLast = true;
        second = m_last;
        return Fix;
    }

    const FlightData &m_data;
    const IgcChannels &m_channels;
    const int m_slot;
    const long long m_start;
    bool m_haveLast = false;
    long long m_last = 0;      // the last fix's second from the first fix's midnight
    long long m_lastTime = 0;  // and its time as timeOf() gives it
    long long m_firstTime = 0;
    // The rows looked at ahead of the one being judged.
    Ahead m_ahead[kConfirmingFixes] = {};
    long long m_aheadTimes[kConfirmingFixes] = {};
    int m_aheadCount = 0;
    int m_scanRow = 1;
    std::size_t m_scanGap = 0;
    long long m_scanTime = 0;
    bool m_scanned = false;
};

}  // namespace

bool findIgcChannels(const FlightData &data, IgcChannels &channels, QByteArray &error)
{
    channels = IgcChannels();
    int bestElapsed = 0;
    for (int c = 0; c < data.channelCount(); ++c) {
        const QByteArray clean = cleanChannelName(data.channelNames[c]);
        const int slot = c + 1;
        if (!channels.latitude && isLatitudeName(clean)) {
            channels.latitude = slot;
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
            channels.gnssToMetres = altitudeToMetres(clean);
        } else if (!channels.pressure && clean.startsWith("alt") && clean.contains("ind")) {
            channels.pressure = slot;
            channels.pressureToMetres = altitudeToMetres(clean);
        } else if (const int rank = elapsedTimeRank(clean); rank > bestElapsed) {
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

QByteArray IgcResult::warning() const
{
    QList<QByteArray> parts;
    if (outOfRange)
        parts.append(QByteArray::number(outOfRange) + " with a position or time out of range");
    if (noPosition)
        parts.append(QByteArray::number(noPosition) + " without a number in a position field");
    if (outOfLine)
        parts.append(QByteArray::number(outOfLine) + " with a time out of line with the fixes around it");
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
    FixTimeline timeline(data, channels, 0);
    long long firstSecond = -1;
    long long lastSecond = -1;
    for (int r = first; r <= last; ++r) {
        long long s = 0;
        if (data.dropped(r) || !timeline.hasPosition(r) || timeline.judge(r, s) != FixTimeline::Fix)
            continue;
        if (firstSecond < 0)
            firstSecond = s;
        lastSecond = s;
    }
    if (channels.zulu) {
        int daysBack = timeline.crossings();
        // A flight that ended late in the day in a file written just after midnight.
        if (lastSecond >= 0 && lastSecond % 86400 > end.time().msecsSinceStartOfDay() / 1000 + 3600)
            ++daysBack;
        date = date.addDays(-daysBack);
        return;
    }
    const QDateTime start = end.addSecs(-(lastSecond > firstSecond ? lastSecond - firstSecond : 0));
    date = start.date();
    startSecond = start.time().msecsSinceStartOfDay() / 1000;
}

QByteArray igcFileContent(const FlightData &data, const IgcOptions &options, IgcResult &result)
{
    result = IgcResult();
    IgcChannels channels;
    if (!findIgcChannels(data, channels, result.message))
        return {};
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
    record(out, "HFDTEDATE:" + date + ",01");
    record(out, "HFPLTPILOTINCHARGE:" + headerText(options.pilot));
    record(out, "HFGTYGLIDERTYPE:" + headerText(options.gliderType));
    record(out, "HFGIDGLIDERID:" + headerText(options.gliderId));
    record(out, "HFDTMGPSDATUM:WGS84");
    record(out, "HFRFWFIRMWAREVERSION:" VELMORA_VERSION);
    record(out, "HFRHWHARDWAREVERSION:none");
    record(out, "HFFTYFRTYPE:Velmora Plotter " VELMORA_VERSION ",flight simulator data file");
    record(out, "HFGPSRECEIVER:flight simulator");
    // Without an indicated-altitude channel the B records' pressure altitude is 00000.
    record(out, channels.pressure ? "HFPRSPRESSALTSENSOR:flight simulator indicated altitude"
                                  : "HFPRSPRESSALTSENSOR:none");

    FixTimeline timeline(data, channels, options.startSecond);
    std::size_t gap = 0;
    const std::vector<int> &gaps = data.positionGaps;
    qsizetype used = out.size();
    out.resize(used + kChunk);
    bool anyKept = false;
    for (int r = 1; r <= data.rowCount(); ++r) {
        if (data.dropped(r))
            continue;
        anyKept = true;
        while (gap < gaps.size() && gaps[gap] < r)
            ++gap;
        if (gap < gaps.size() && gaps[gap] == r) {
            ++result.noPosition;
            continue;
        }
        long long second = 0;
        switch (timeline.inRange(r) ? timeline.judge(r, second) : FixTimeline::OutOfRange) {
        case FixTimeline::OutOfRange:
            ++result.outOfRange;
            continue;
        case FixTimeline::Repeated:
            ++result.repeated;
            continue;
        case FixTimeline::OutOfLine:
            ++result.outOfLine;
            continue;
        case FixTimeline::Fix:
            break;
        }
        if (out.size() - used < kFixLength)
            out.resize(used + kChunk);
        char *const begin = out.data() + used;
        char *p = begin;
        const double *v = data.values(r);
        *p++ = 'B';
        const long long tod = second % 86400;
        putDigits(p, tod / 3600, 2);
        putDigits(p, tod / 60 % 60, 2);
        putDigits(p, tod % 60, 2);
        putAngle(p, v[channels.latitude], 2, 'N', 'S');
        putAngle(p, v[channels.longitude], 3, 'E', 'W');
        *p++ = 'A';
        putAltitude(p, channels.pressure ? v[channels.pressure] * channels.pressureToMetres : 0.0);
        putAltitude(p, channels.gnss ? v[channels.gnss] * channels.gnssToMetres : 0.0);
        *p++ = '\r';
        *p++ = '\n';
        used += p - begin;
        ++result.fixes;
        BackgroundTask::yield();
    }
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
