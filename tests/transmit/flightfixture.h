#pragma once
// Small flights built in memory: named channels and rows of values, some dropped.
#include "flightdata.h"

#include <QByteArrayList>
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

}  // namespace fixture
