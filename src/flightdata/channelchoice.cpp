#include "channelchoice.h"

#include "flightdata.h"
#include "textutil.h"

#include <algorithm>

namespace velmora {

QByteArray cleanChannelName(QByteArrayView name)
{
    QByteArray clean;
    clean.reserve(name.size());
    // Commas stay, since the keep list later splits names at them. The cast keeps bytes above 0x7F
    // from turning negative where char is signed.
    for (char ch : name)
        if (ch != '_' && ch != ' ')
            clean.append(char(lowerCp1252(static_cast<unsigned char>(ch))));
    return clean;
}

bool isLatitudeName(QByteArrayView clean)
{
    return clean.startsWith("lat") && !clean.contains("south");
}

bool isLongitudeName(QByteArrayView clean)
{
    return clean.startsWith("lon") && !clean.contains("west");
}

int elapsedTimeRank(QByteArrayView clean)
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

QByteArrayView channelUnit(QByteArrayView clean)
{
    const qsizetype comma = clean.lastIndexOf(',');
    return comma < 0 ? QByteArrayView() : clean.sliced(comma + 1);
}

double altitudeToMetres(QByteArrayView clean)
{
    const QByteArrayView unit = channelUnit(clean);
    if (clean.contains("ft") || clean.contains("feet"))
        return 0.3048;
    if (unit == "m" || clean.contains("mtr") || clean.contains("meter") || clean.contains("metre"))
        return 1.0;
    return 0.3048;
}

QList<int> firstColumns(int channelCount)
{
    QList<int> columns;
    for (int c = 0; c < std::min(channelCount, FlightData::kMaxChannels); ++c)
        columns.append(c);
    return columns;
}

namespace {

// "zulu,time" is turned away here, so it stays free for the zulu matcher that follows in the
// table.
bool isElapsedTime(const QByteArray &n)
{
    return n.contains("time") && !n.contains("zulu") && !n.contains("local");
}

using Matcher = bool (*)(const QByteArray &);
// Each matcher claims at most one column, so 13 entries stay below kMaxChannels and the result
// needs no limit check. The order matters only where one column suits two matchers: the earlier
// one gets it.
constexpr Matcher kContestSet[] = {
    isElapsedTime,
    [](const QByteArray &n) { return n.contains("zulu"); },
    [](const QByteArray &n) { return isLatitudeName(n); },
    [](const QByteArray &n) { return isLongitudeName(n); },
    [](const QByteArray &n) { return n.contains("msl"); },
    [](const QByteArray &n) { return n.contains("agl"); },
    [](const QByteArray &n) { return n.startsWith("alt") && n.contains("ind"); },
    [](const QByteArray &n) { return n.contains("kias"); },
    [](const QByteArray &n) { return n.contains("ktas"); },
    [](const QByteArray &n) { return n.contains("vvi"); },
    [](const QByteArray &n) { return n.contains("hding") || n.contains("hdg") || n.contains("heading"); },
    [](const QByteArray &n) { return n.startsWith("pitch"); },
    [](const QByteArray &n) { return n.startsWith("roll"); },
};

}  // namespace

QList<int> contestColumns(const QList<QByteArray> &names)
{
    QList<QByteArray> clean;
    clean.reserve(names.size());
    for (const QByteArray &n : names)
        clean.append(cleanChannelName(n));
    QList<int> columns;
    for (Matcher matches : kContestSet) {
        for (int c = 0; c < clean.size(); ++c) {
            // A column already claimed is passed over and the search goes on to the right, so no
            // column is listed twice.
            if (matches(clean[c]) && !columns.contains(c)) {
                columns.append(c);
                break;
            }
        }
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

bool parseKeepList(QByteArrayView list, const QList<QByteArray> &names, QList<int> &columns, QByteArray &error)
{
    columns.clear();
    if (cleanChannelName(list) == "contest") {
        columns = contestColumns(names);
        if (columns.isEmpty()) {
            error = "--keep contest: the file has none of the contest channels";
            return false;
        }
        if (columns.size() < 2) {
            error = "--keep contest: the file has only one of the contest channels, \"" + Trim(names[columns[0]])
                + "\"; at least 2 channels must be kept";
            return false;
        }
        return true;
    }
    QList<QByteArray> clean;
    for (const QByteArray &n : names)
        clean.append(cleanChannelName(n));
    const auto named = [&](const QByteArray &wanted) {
        for (int c = 0; c < clean.size(); ++c)
            if (clean[c] == wanted)
                return c;
        return -1;
    };
    // The simulator's names hold a comma themselves ("_real,_time"): two entries that together
    // make a name are that name. One entry may also be a name's part before its comma ("lat"), or
    // else the part behind it ("kias").
    const QList<QByteArray> entries = QByteArrayView(list).toByteArray().split(',');
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QByteArray trimmed = Trim(entries[i]);
        if (trimmed.isEmpty())
            continue;
        int column = -1;
        bool isNumber = false;
        const int number = trimmed.toInt(&isNumber);
        if (i + 1 < entries.size() && (column = named(cleanChannelName(entries[i] + ',' + entries[i + 1]))) >= 0) {
            ++i;
        } else if (isNumber) {
            if (number < 1 || number > names.size()) {
                error = "--keep: column " + trimmed + " is not in the file (it has "
                    + QByteArray::number(names.size()) + " columns)";
                return false;
            }
            column = number - 1;
        } else {
            const QByteArray wanted = cleanChannelName(trimmed);
            column = named(wanted);
            for (int c = 0; c < clean.size() && column < 0; ++c)
                if (clean[c].contains(',') && clean[c].left(clean[c].indexOf(',')) == wanted)
                    column = c;
            for (int c = 0; c < clean.size() && column < 0; ++c)
                if (clean[c].contains(',') && clean[c].mid(clean[c].lastIndexOf(',') + 1) == wanted)
                    column = c;
            if (column < 0) {
                error = "--keep: no channel named \"" + trimmed + "\"";
                return false;
            }
        }
        if (!columns.contains(column))
            columns.append(column);
    }
    if (columns.isEmpty()) {
        error = "--keep: no channel given";
        return false;
    }
    if (columns.size() > FlightData::kMaxChannels) {
        error = "--keep: " + QByteArray::number(columns.size()) + " channels given, at most 20 can be kept";
        return false;
    }
    // A flight of one channel reads as a file without headers, as in the channel window.
    if (columns.size() < 2) {
        error = "--keep: only one channel given, \"" + Trim(names[columns[0]]) + "\"; at least 2 channels must be kept";
        return false;
    }
    std::sort(columns.begin(), columns.end());
    return true;
}

QByteArray rememberedChoice(const QList<QByteArray> &names, const QList<int> &columns)
{
    QByteArray out;
    for (int c : columns) {
        if (c < 0 || c >= names.size())
            continue;
        if (!out.isEmpty())
            out.append('|');
        out.append(names[c]);
    }
    return out;
}

QList<int> columnsFromRemembered(QByteArrayView remembered, const QList<QByteArray> &names)
{
    QList<int> columns;
    // Splitting an empty text would give one empty name, which could match a channel without a
    // name.
    if (remembered.isEmpty())
        return columns;
    for (const QByteArray &name : remembered.toByteArray().split('|')) {
        for (int c = 0; c < names.size(); ++c) {
            // With names a, b, a the text "a|a" gives columns 0 and 2: the second "a" finds column
            // 0 taken and moves on.
            if (names[c] == name && !columns.contains(c)) {
                columns.append(c);
                break;
            }
        }
        if (columns.size() == FlightData::kMaxChannels)
            break;
    }
    std::sort(columns.begin(), columns.end());
    return columns;
}

}  // namespace velmora
