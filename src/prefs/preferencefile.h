#pragma once
// The preference file "Brisvane Prefs" beside the program: text fields, each ended by 0xB8.
#include "preferences.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace velmora {

inline constexpr char kPrefsFieldEnd = char(0xB8);

// The defaults a new preference file carries in its first five fields.
Preferences defaultPreferences();

// The preference file's path: "Brisvane Prefs" in the program's folder.
QString defaultPreferencesPath();
// The backup beside a preference file: "Old " in front of its name.
QString backupPreferencesPath(const QString &path);

// The bytes of a new file (15 fields) and of a saved one (16 fields).
QByteArray defaultPreferencesFile();
QByteArray savedPreferencesFile(const Preferences &prefs);

// Fills the five kept fields from a file's bytes; a missing field reads as empty,
// fields from the sixth on are ignored.
void parsePreferencesFile(QByteArrayView bytes, Preferences &prefs);

// A real preference file is a few hundred bytes; a larger one is not read.
inline constexpr qsizetype kMaxPreferencesFile = 64 * 1024;

// Reads the file, or creates it with the defaults when it does not exist. What is not a regular
// file (a FIFO, a device) or is larger than kMaxPreferencesFile is not read.
// Returns false (and fills *error with a message box text) when it could not be read or
// created; the settings in memory are usable either way (the defaults then).
bool loadOrCreatePreferences(const QString &path, Preferences &prefs, QByteArray *error = nullptr);

// Writes the saved variant. The previous file is first copied to the backup unless a
// backup exists already; the new file replaces the old one only once fully written, so a
// failed save leaves the previous file in place. Returns false with a message box text.
bool savePreferences(const QString &path, const Preferences &prefs, QByteArray *error = nullptr);

}  // namespace velmora
