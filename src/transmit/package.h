#pragma once
// The flight data package of a contest server upload: the fixed header line, the rows that
// are transmitted, and the data line of each of them.
#include "flightdata.h"

#include <QByteArray>
#include <array>
#include <optional>

namespace velmora {

// "N°", "AGL", "HDG", "Kias", "Ktas", "Lat.", "Lon.", "MSL", "VVI", TAB-separated, ended by CR.
QByteArray packageHeaderLine();

// For each value column of the header (AGL .. VVI) the slot of the first channel whose name
// matches it, or 0 when no channel does.
using PackageColumns = std::array<int, 8>;
PackageColumns packageColumns(const FlightData &data);

// Whether a channel name stands for header column `column` (0 = AGL .. 7 = VVI). Case, "_"
// and blanks in the name are ignored.
bool packageColumnMatches(QByteArrayView channelName, int column);

// The row number, then the value of each column's channel (an empty cell for a column without
// one), TAB-separated, ended by CR.
QByteArray packageDataLine(const FlightData &data, const PackageColumns &columns, int row);

// Where a row's time comes from when the server takes times: the zulu channel (UTC time of
// day in decimal hours) where the flight has one, else its elapsed-time channel, counted from
// the flight's first row that has a value in it.
struct PackageClock {
    int zulu = 0;     // slot, 0 for none
    int elapsed = 0;  // slot, 0 for none; only used without a zulu channel
    double origin = 0;
    bool any() const { return zulu > 0 || elapsed > 0; }
};
PackageClock packageClock(const FlightData &data);

// A row's time as the timed data line carries it: "hh:mm:ss.sssZ" (UTC time of day) or the
// elapsed seconds ("12.5", "-0.25"); empty when the row's value is no time.
QByteArray packageTime(const FlightData &data, const PackageClock &clock, int row);

// A time of a timed data line read back: seconds since midnight UTC or since the first row.
struct PackageTime {
    enum class Kind { None, Utc, Elapsed };
    Kind kind = Kind::None;  // None: the row has no time (an empty text)
    double seconds = 0;
};
// Strictly one of the two forms above (at most 32 characters); nullopt for anything else.
std::optional<PackageTime> parsePackageTime(QByteArrayView text);

// Every kept row 1..rowCount is transmitted, the last one included.
int transmittedRowCount(const FlightData &data);
// The first kept row at or after `from`; 0 when none remains.
int nextTransmittedRow(const FlightData &data, int from);

}  // namespace velmora
