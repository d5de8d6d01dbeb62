#pragma once
// Small flights built in memory: named channels and rows of values, some dropped.
#include "flightdata.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QList>
#include <initializer_list>

namespace fixture {

// Channels named as given; row r holds r * 10 + c + 0.5 in channel c, so every cell tells
// where it came from. Rows listed in `dropped` are marked dropped.
inline velmora::FlightData flight(const QByteArrayList &names, int rows, const QList<int> &dropped = {})
{
    velmora::FlightData data;
    data.channelNames = names;
    data.channelNames.append(QByteArray());
    for (int r = 1; r <= rows; ++r) {
        const int row = data.appendRow("raw");
        for (int c = 0; c < names.size(); ++c)
            data.values(row)[c + 1] = row * 10 + c + 0.5;
    }
    for (int r : dropped)
        data.setDropped(r, true);
    return data;
}

// The simulator's own spelling of the package's quantities, among others.
inline QByteArrayList simulatorNames()
{
    return {"_totl,_time", "_Vind,_kias", "Vtrue,_ktas", "__VVI,__fpm", "hding,_true", "hding,__mag",
            "__lat,__deg", "__lon,__deg", "__alt,ftmsl", "__alt,ftagl"};
}

// A flight with a time, a position and an altitude, six rows, rows 2 and 3 dropped; `names`
// picks which of these channels it has: "_totl,_time" 100.25 + 2 r, "_zulu,_time" 11.5 h +
// 2.5 r s, "__lat,__deg" 47.125 + r / 1000, "__lon,__deg" -8.5 - r / 1000, "__alt,ftmsl" 3000 + r.
inline velmora::FlightData timedFlight(const QByteArrayList &names)
{
    velmora::FlightData data = flight(names, 6, {2, 3});
    for (int c = 0; c < names.size(); ++c) {
        for (int r = 1; r <= 6; ++r) {
            double v = r;
            if (names[c] == "_totl,_time")
                v = 100.25 + 2 * r;
            else if (names[c] == "_zulu,_time")
                v = 11.5 + 2.5 * r / 3600;
            else if (names[c] == "__lat,__deg")
                v = 47.125 + r / 1000.0;
            else if (names[c] == "__lon,__deg")
                v = -8.5 - r / 1000.0;
            else if (names[c] == "__alt,ftmsl")
                v = 3000 + r;
            data.values(r)[c + 1] = v;
        }
    }
    return data;
}

// A file of tests/transmit/data: every byte a client of before sent to a plain server.
inline QByteArray recorded(const QString &name)
{
    QFile f(QDir(qEnvironmentVariable("VELMORA_SOURCE_DIR")).filePath("tests/transmit/data/" + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace fixture
