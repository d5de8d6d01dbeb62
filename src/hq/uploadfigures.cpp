#include "uploadfigures.h"

#include "package.h"
#include "textutil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::hq {
namespace {

// Only ASCII letters change case; bytes above 127 stay as they are, whatever the locale.
QByteArray folded(QByteArrayView text)
{
    QByteArray out = text.toByteArray().trimmed();
    for (char &ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return out;
}

// `want` must already be in lower case without outer blanks, as only the names are folded. Of
// several equal names the first wins.
int columnNamed(const QByteArrayList &names, QByteArrayView want)
{
    for (int i = 0; i < names.size(); ++i)
        if (folded(names[i]) == want)
            return i;
    return -1;
}

// Calls f(cells) for each data line; stops when f returns false.
template <typename F>
void forEachDataLine(const QByteArray &content, F f)
{
    qsizetype pos = content.indexOf('\r');
    if (pos < 0)
        return;
    ++pos;
    // A last line without its CR still counts, but a CR at the very end opens no further line:
    // "h\ra\rb" and "h\ra\rb\r" both give two lines. Two CRs in a row give an empty line, which
    // counts.
    while (pos < content.size()) {
        qsizetype end = content.indexOf('\r', pos);
        if (end < 0)
            end = content.size();
        if (!f(QByteArrayView(content).sliced(pos, end - pos)))
            return;
        pos = end + 1;
    }
}

// Both ends are set by the first value, so testing one of them is enough.
struct Range {
    std::optional<double> low, high;
    void add(double v)
    {
        low = low ? std::min(*low, v) : v;
        high = high ? std::max(*high, v) : v;
    }
};

}  // namespace

QByteArray headerLine(const QByteArray &content)
{
    const qsizetype cr = content.indexOf('\r');
    return cr < 0 ? content : content.left(cr);
}

QByteArrayList columnNames(const QByteArray &content)
{
    const QByteArray header = headerLine(content);
    return header.isEmpty() ? QByteArrayList() : header.split('\t');
}

UploadFigures computeFigures(const QByteArray &content)
{
    const QByteArrayList names = columnNames(content);
    int altitude = columnNamed(names, "msl");
    if (altitude < 0)
        altitude = columnNamed(names, "agl");
    int speed = columnNamed(names, "kias");
    if (speed < 0)
        speed = columnNamed(names, "ktas");
    int time = -1;
    for (int i = 0; i < names.size() && time < 0; ++i)
        if (folded(names[i]).contains("time"))
            time = i;
    // The simulator's clock times are hours of the day; its hour meter counts hours; every
    // other time channel counts seconds.
    const QByteArray timeName = time < 0 ? QByteArray() : folded(names[time]);
    const bool hourOfDay = timeName.contains("zulu") || timeName.contains("local");
    const double timeToSeconds = hourOfDay || timeName.contains("hobbs") ? 3600.0 : 1.0;
    std::optional<double> firstTime, lastTime;

    UploadFigures figures;
    Range alt, spd, tim;
    const int wanted = std::max({altitude, speed, time, 0});
    forEachDataLine(content, [&](QByteArrayView line) {
        ++figures.rows;
        int column = 0;
        qsizetype start = 0;
        while (column <= wanted && start <= line.size()) {
            qsizetype tab = line.indexOf('\t', start);
            if (tab < 0)
                tab = line.size();
            const QByteArrayView cell = line.sliced(start, tab - start).trimmed();
            if (!cell.isEmpty()) {
                const double v = Val(cell);
                if (column == 0) {
                    if (!figures.firstRow)
                        figures.firstRow = v;
                    figures.lastRow = v;
                }
                if (column == altitude)
                    alt.add(v);
                if (column == speed)
                    spd.add(v);
                if (column == time) {
                    tim.add(v);
                    if (!firstTime)
                        firstTime = v;
                    lastTime = v;
                }
            }
            ++column;
            start = tab + 1;
        }
        return true;
    });
    figures.altitudeMin = alt.low;
    figures.altitudeMax = alt.high;
    figures.speedMin = spd.low;
    figures.speedMax = spd.high;
    if (hourOfDay && firstTime) {
        // From the first line's time of day to the last one's, past midnight if need be.
        double hours = *lastTime - *firstTime;
        if (hours < 0)
            hours += 24;
        figures.duration = hours * timeToSeconds;
    } else if (tim.low) {
        figures.duration = (*tim.high - *tim.low) * timeToSeconds;
    }
    return figures;
}

QList<QByteArrayList> dataRows(const QByteArray &content, int first, int count)
{
    QList<QByteArrayList> rows;
    int index = 0;
    forEachDataLine(content, [&](QByteArrayView line) {
        if (index >= first + count)
            return false;
        if (index++ >= first)
            rows.append(line.toByteArray().split('\t'));
        return true;
    });
    return rows;
}

FlightData toFlightData(const QByteArray &content)
{
    return toFlightData(content, RowTimes());
}

RowTimes parseRowTimes(const QByteArray &times)
{
    RowTimes out;
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double days = 0;
    double last = kNone;
    qsizetype pos = 0;
    while (pos < times.size()) {
        qsizetype end = times.indexOf('\n', pos);
        if (end < 0)
            end = times.size();
        const std::optional<PackageTime> t = parsePackageTime(QByteArrayView(times).sliced(pos, end - pos));
        double v = kNone;
        if (t && t->kind != PackageTime::Kind::None) {
            if (t->kind == PackageTime::Kind::Utc) {
                out.utc = true;
                if (!std::isnan(last) && t->seconds + days < last - 43200)
                    days += 86400;
            }
            v = t->seconds + (t->kind == PackageTime::Kind::Utc ? days : 0);
            last = v;
        }
        out.seconds.append(v);
        pos = end + 1;
    }
    return out;
}

std::optional<double> timesDuration(const RowTimes &times)
{
    std::optional<double> first, last;
    for (double v : times.seconds) {
        if (std::isnan(v))
            continue;
        if (!first)
            first = v;
        last = v;
    }
    if (!first || *first == *last)
        return first ? std::optional<double>(0.0) : std::nullopt;
    return *last - *first;
}

QByteArray timeChannelName(const RowTimes &times)
{
    return times.utc ? QByteArrayLiteral("_zulu,_time") : QByteArrayLiteral("elapsed,_time");
}

FlightData toFlightData(const QByteArray &content, const RowTimes &times)
{
    FlightData data;
    QByteArrayList names = columnNames(content);
    const bool timed = !times.empty();
    const qsizetype room = FlightData::kMaxChannels - (timed ? 1 : 0);
    if (names.size() > room)
        names.resize(room);
    const int n = int(names.size());
    data.channelNames = names;
    if (timed)
        data.channelNames.append(timeChannelName(times));
    data.channelNames.append(QByteArray());
    int index = 0;
    forEachDataLine(content, [&](QByteArrayView line) {
        const int row = data.appendRow({});
        double *values = data.values(row);
        int column = 0;
        qsizetype start = 0;
        while (column < n && start <= line.size()) {
            qsizetype tab = line.indexOf('\t', start);
            if (tab < 0)
                tab = line.size();
            values[column + 1] = Val(line.sliced(start, tab - start));
            ++column;
            start = tab + 1;
        }
        if (timed) {
            const double t = index < times.seconds.size() ? times.seconds[index] : std::numeric_limits<double>::quiet_NaN();
            // A zulu channel counts the hours of the day; the IGC writer carries a day past midnight itself.
            values[n + 1] = times.utc ? std::fmod(t, 86400.0) / 3600.0 : t;
        }
        ++index;
        return true;
    });
    return data;
}

}  // namespace velmora::hq
