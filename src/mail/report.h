#pragma once
// The e-mail report: the kept rows as a TAB-separated table with CR line ends.
#include "flightdata.h"
#include "preferences.h"

#include <QByteArray>

namespace velmora {

// Name row (every entry of channelNames, the extra empty one included, each followed by TAB),
// then one row per kept data row (the values of slots 1..channelCount(), each followed by TAB),
// every row ended by CR.
QByteArray composeReport(const FlightData &flight);

// The width the report is wrapped to before it is mailed.
inline constexpr int kReportWidth = 72;

// The message box text for the first missing e-mail setting (recipient, sender, server),
// or an empty text when all three are present.
QByteArray missingMailSetting(const Preferences &prefs);

}  // namespace velmora
