#pragma once
// The transmission choice and the contest server's fields, kept in the companion settings file
// under "transmit." and "contest." ("Brisvane Prefs" never held them; its bytes stay as they are).
#include "extrasettings.h"
#include "preferences.h"

#include <QByteArray>

namespace velmora {

struct TransmitSettings {
    QByteArray mode;       // "HQ" or "CB"; empty when none was saved
    QByteArray server;     // the contest server's address
    QByteArray callsign;
    QByteArray contestId;
    QByteArray port;       // the port field's text as last used; empty for the window's default
};

// A mode other than "HQ" or "CB" (letters in any case) reads as none; so does a port that is not
// a number from 1 to 65535.
TransmitSettings transmitSettingsFrom(const ExtraSettings &settings);
// Empty fields are removed rather than stored empty.
void storeTransmitSettings(ExtraSettings &settings, const TransmitSettings &transmit);

// At start: the saved choice and server address into the record, so "Send to Headquarters" and
// the preferences window agree from the first click.
void restoreTransmitSettings(const ExtraSettings &settings, Preferences &prefs);

}  // namespace velmora
