#pragma once
// The preference file "Brisvane Prefs" beside the program.
#include "preferences.h"

#include <QString>

namespace velmora {

// The preference file's path: "Brisvane Prefs" in the program's folder.
QString defaultPreferencesPath();

// Reads the file, or creates it with the defaults when it does not exist.
// Returns false (and fills *error with a message box text) when it could not be created;
// the settings in memory are usable either way.
bool loadOrCreatePreferences(const QString &path, Preferences &prefs, QByteArray *error = nullptr);

}  // namespace velmora
