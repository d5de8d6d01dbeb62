#include "package.h"

#include "backgroundtask.h"
#include "channelchoice.h"
#include "textutil.h"

#include <cmath>
#include <cstdio>

namespace velmora {

QByteArray packageHeaderLine()
{
    // \xB0 is the degree sign as a single Windows-1252 byte, not UTF-8.
    return QByteArrayLiteral("N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r");
}

bool packageColumnMatches(QByteArrayView channelName, int column)
{
    // Simulators spell the same quantity "_hding,_true", "Heading" or "HDG"; compare the bare letters.
    QByteArray name;
    name.reserve(channelName.size());
    for (char ch : channelName)
        if (ch != '_' && ch != ' ')
            name.append(char(lowerCp1252(static_cast<unsigned char>(ch))));
    switch (column) {
    case 0: return name.contains("agl");
    case 1: return name.contains("hding") || name.contains("hdg") || name.contains("heading");
    case 2: return name.contains("kias");
    case 3: return name.contains("ktas");
    case 4: return name.startsWith("lat");
    case 5: return name.startsWith("lon");
    case 6: return name.contains("msl");
    case 7: return name.contains("vvi");
    default: return false;
    }
}

PackageColumns packageColumns(const FlightData &data)
{
    PackageColumns columns{};
    const int n = data.channelCount();
    // Each column takes its own first match, so one channel may fill two columns.
    for (int column = 0; column < int(columns.size()); ++column) {
        for (int c = 0; c < n; ++c) {
            if (packageColumnMatches(data.channelNames[c], column)) {
                // Slots are channel index plus one, which keeps 0 free for "no channel": a match
                // at channelNames[2] is stored as 3.
                columns[std::size_t(column)] = c + 1;
                break;
            }
        }
    }
    return columns;
}

QByteArray packageDataLine(const FlightData &data, const PackageColumns &columns, int row)
{
    QByteArray line = Str(row);
    const double *values = data.values(row);
    for (int slot : columns) {
        // The tab is written even for slot 0, so later values stay under their headings: slots 3,
        // 0, 5 give a value, an empty cell, a value.
        line.append('\t');
        if (slot > 0)
            line.append(Str(values[slot]));
    }
    line.append('\r');
    return line;
}

PackageClock packageClock(const FlightData &data)
{
    PackageClock clock;
    int bestRank = 0;
    for (int c = 0; c < data.channelCount(); ++c) {
        const QByteArray clean = cleanChannelName(data.channelNames[c]);
        if (clean.contains("zulu")) {
            clock.zulu = c + 1;
            break;
        }
        if (const int rank = elapsedTimeRank(clean); rank > bestRank) {
            bestRank = rank;
            clock.elapsed = c + 1;
        }
    }
    if (clock.zulu) {
        clock.elapsed = 0;
        return clock;
    }
    if (!clock.elapsed)
        return clock;
    for (int r = 1; r <= data.rowCount(); ++r) {
        const double v = data.value(r, clock.elapsed);
        if (std::isfinite(v)) {
            clock.origin = v;
            break;
        }
        BackgroundTask::yield();
    }
    return clock;
}

QByteArray packageTime(const FlightData &data, const PackageClock &clock, int row)
{
    char text[40];
    if (clock.zulu) {
        const double hours = data.value(row, clock.zulu);
        if (!(hours >= 0 && hours < 24))
            return {};
        const long long ms = std::min(static_cast<long long>(std::floor(hours * 3600000.0 + 0.5)), 86399999LL);
        const int n = std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lldZ", ms / 3600000, ms / 60000 % 60,
                                    ms / 1000 % 60, ms % 1000);
        return QByteArray(text, n);
    }
    if (!clock.elapsed)
        return {};
    const double seconds = data.value(row, clock.elapsed) - clock.origin;
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 1e9)
        return {};
    QByteArray out = QByteArray::number(seconds, 'f', 3);
    while (out.endsWith('0'))
        out.chop(1);
    if (out.endsWith('.'))
        out.chop(1);
    return out == "-0" ? QByteArray("0") : out;
}

namespace {

// Digits only, at least `min` and at most `max` of them; the value, or -1.
long long digits(QByteArrayView text, int min, int max)
{
    if (text.size() < min || text.size() > max)
        return -1;
    long long v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

// ".d" .. ".dddddd" as a fraction of a second, or the empty text as 0; -1 for anything else.
double fraction(QByteArrayView text, int maxDigits)
{
    if (text.isEmpty())
        return 0;
    if (text[0] != '.')
        return -1;
    const long long v = digits(text.sliced(1), 1, maxDigits);
    return v < 0 ? -1 : double(v) / std::pow(10.0, double(text.size() - 1));
}

}  // namespace

std::optional<PackageTime> parsePackageTime(QByteArrayView text)
{
    PackageTime t;
    if (text.isEmpty())
        return t;
    if (text.size() > 32)
        return std::nullopt;
    if (text.endsWith('Z')) {
        // hh:mm:ss[.s..sss]Z
        if (text.size() < 9 || text[2] != ':' || text[5] != ':')
            return std::nullopt;
        const long long h = digits(text.sliced(0, 2), 2, 2);
        const long long m = digits(text.sliced(3, 2), 2, 2);
        const long long s = digits(text.sliced(6, 2), 2, 2);
        const double f = fraction(text.sliced(8, text.size() - 9), 3);
        if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || f < 0)
            return std::nullopt;
        t.kind = PackageTime::Kind::Utc;
        t.seconds = double(h * 3600 + m * 60 + s) + f;
        return t;
    }
    const bool negative = text.startsWith('-');
    const QByteArrayView number = negative ? text.sliced(1) : text;
    const qsizetype point = number.indexOf('.');
    const long long whole = digits(point < 0 ? number : number.first(point), 1, 9);
    const double f = point < 0 ? 0 : fraction(number.sliced(point), 6);
    if (whole < 0 || f < 0)
        return std::nullopt;
    t.kind = PackageTime::Kind::Elapsed;
    t.seconds = (double(whole) + f) * (negative ? -1 : 1);
    return t;
}

int transmittedRowCount(const FlightData &data)
{
    int count = 0;
    for (int i = 1; i <= data.rowCount(); ++i) {
        if (!data.dropped(i))
            ++count;
        BackgroundTask::yield();
    }
    return count;
}

int nextTransmittedRow(const FlightData &data, int from)
{
    // Rows count from 1, so a smaller start is raised to 1 and 0 is free to mean "none left".
    for (int i = from < 1 ? 1 : from; i <= data.rowCount(); ++i) {
        if (!data.dropped(i))
            return i;
        BackgroundTask::yield();
    }
    return 0;
}

}  // namespace velmora
