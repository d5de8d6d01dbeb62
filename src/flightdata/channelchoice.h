#pragma once
// Which of a file's channels become the flight's channels: the first 20 by default, a set
// named by the user (names or column numbers), the contest set, or a choice remembered by name.
// Columns are 0-based file columns, ascending, at most FlightData::kMaxChannels of them.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace velmora {

// The bare letters of a channel name: lower case, "_" and blanks removed ("__lat,__deg" is
// "lat,deg"); names are matched on this form, as the upload's columns are.
QByteArray cleanChannelName(QByteArrayView name);

// A latitude or longitude channel by its cleaned name ("lat,deg", "latitude"); the simulator's
// hemisphere flags ("lat,south", "lon,west") are not.
bool isLatitudeName(QByteArrayView clean);
bool isLongitudeName(QByteArrayView clean);

// How surely a cleaned name is an elapsed-time channel: 0 not at all ("zulu,time", "local,time"),
// then any other time, "missn,time", "real,time", and the total time "totl,time" highest.
int elapsedTimeRank(QByteArrayView clean);

// The unit behind a cleaned name's last comma ("alt,ft" gives "ft"); empty without a comma.
QByteArrayView channelUnit(QByteArrayView clean);

// Metres per unit of a cleaned altitude name: the simulator writes feet, so feet unless the
// name says metres.
double altitudeToMetres(QByteArrayView clean);

// Columns 0 .. min(n, 20) - 1.
QList<int> firstColumns(int channelCount);

// Time (elapsed and zulu), latitude, longitude, MSL, AGL and indicated altitude, indicated and
// true airspeed, VVI, heading, pitch and roll, as far as `names` has them; each the first
// channel that matches it.
QList<int> contestColumns(const QList<QByteArray> &names);

// "--keep" text: comma-separated names or 1-based column numbers, or "contest". A name takes
// the first channel of that cleaned name; two entries that make a name with a comma are that
// name ("__lat,__deg"); one entry may be the part before a name's comma ("lat") or behind it
// ("kias"). False with `error` naming the bad entry, or telling that more than 20 or fewer
// than 2 were asked for (entries naming one channel twice count once).
bool parseKeepList(QByteArrayView list, const QList<QByteArray> &names, QList<int> &columns, QByteArray &error);

// A remembered choice: names joined by "|" (a bar cannot be in a name). A name given twice
// stands for its first and then its second channel; names the file lacks are passed over.
QByteArray rememberedChoice(const QList<QByteArray> &names, const QList<int> &columns);
QList<int> columnsFromRemembered(QByteArrayView remembered, const QList<QByteArray> &names);

}  // namespace velmora
