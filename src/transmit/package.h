#pragma once
// The flight data package of a contest server upload: the fixed header line, the rows that
// are transmitted, and the data line of each of them.
#include "flightdata.h"

#include <QByteArray>
#include <array>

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

// Every kept row 1..rowCount is transmitted, the last one included.
int transmittedRowCount(const FlightData &data);
// The first kept row at or after `from`; 0 when none remains.
int nextTransmittedRow(const FlightData &data, int from);

}  // namespace velmora
