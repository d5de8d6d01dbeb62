#pragma once
// The kept rows of a flight as an IGC file (FAI flight recorder data format): an A record of a
// recorder that is not IGC-approved, the H records, and one B record per fix, CR LF line ends.
#include "flightdata.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

namespace velmora {

// The slots (1-based, 0 for none) the fixes are taken from, and the altitude units.
struct IgcChannels {
    int latitude = 0;
    int longitude = 0;
    int zulu = 0;      // UTC time of day in decimal hours
    int elapsed = 0;   // elapsed seconds, used without a zulu channel
    int pressure = 0;  // indicated altitude: the pressure altitude
    int gnss = 0;      // MSL altitude: the GNSS altitude
    double pressureToMetres = 0.3048;
    double gnssToMetres = 0.3048;
};

// Finds the channels among the flight's channels. False with a message naming what is missing
// (latitude, longitude, a time channel) or a position channel whose unit is not degrees.
bool findIgcChannels(const FlightData &data, IgcChannels &channels, QByteArray &error);

struct IgcOptions {
    QDate date;            // UTC date of the first fix
    int startSecond = 0;   // UTC second of that day of the first kept row (elapsed-time flights)
    QByteArray pilot;
    QByteArray gliderType;
    QByteArray gliderId;
};

struct IgcResult {
    bool ok = false;
    QByteArray message;  // why nothing was written, when !ok
    int fixes = 0;
    int outOfRange = 0;  // latitude beyond ±90, longitude beyond ±180, a zulu time beyond 0..24 h
    int noPosition = 0;  // a blank or non-numeric position field
    int outOfLine = 0;   // a time behind the last fix, or a jump the fixes after it do not carry on
    int repeated = 0;    // rows in the last fix's second
    QByteArray warning() const;  // the skipped rows told to the user; empty when none
};

// The date and start second an IGC file takes without the user's: the source file's
// modification time in UTC is the end of the flight (the simulator writes the file as it flies).
void igcTimesFromFile(const FlightData &data, const QDateTime &modifiedUtc, QDate &date, int &startSecond);

// The whole file; `result` tells the fixes and skipped rows. Empty with result.ok false when
// there is nothing to write.
QByteArray igcFileContent(const FlightData &data, const IgcOptions &options, IgcResult &result);
// Written atomically; the old file survives any failure.
IgcResult saveIgcFile(const QString &path, const FlightData &data, const IgcOptions &options);

// "YYYY-MM-DD", strictly.
QDate parseIgcDate(QByteArrayView text);

}  // namespace velmora
