#pragma once
// Settings added after the preference file's layout was fixed. "Brisvane Prefs" keeps its fields,
// bytes and meaning; everything newer lives in a companion file beside it, "Velmora Settings":
// Windows-1252 text, one "key=value" per line. Keys are lower case ("smtp.port", "igc.glider-type");
// each feature owns the keys under its own prefix. Secrets never go here.
#include <QByteArray>
#include <QMap>
#include <QString>

namespace velmora {

inline constexpr qsizetype kMaxExtraSettingsFile = 64 * 1024;

struct ExtraSettings {
    QMap<QByteArray, QByteArray> values;

    QByteArray value(const QByteArray &key, const QByteArray &fallback = {}) const
    {
        return values.value(key, fallback);
    }
    // A value cannot hold a line end; CR and LF are dropped from it.
    void setValue(const QByteArray &key, const QByteArray &value);
    void remove(const QByteArray &key) { values.remove(key); }
};

// "Velmora Settings" in the folder of the preference file at `prefsPath`.
QString extraSettingsPath(const QString &prefsPath);

// The file's bytes and their reading. Lines without '=' or with a bad key are skipped.
QByteArray extraSettingsFile(const ExtraSettings &settings);
ExtraSettings parseExtraSettingsFile(QByteArrayView bytes);

// Reads the file. A missing file is an empty set and no error. Anything that is not a regular
// file, or larger than kMaxExtraSettingsFile, is refused: false with a message box text, the
// settings empty (every feature then uses its defaults).
bool loadExtraSettings(const QString &path, ExtraSettings &settings, QByteArray *error = nullptr);

// Writes the whole set atomically: the old file stays until the new one is complete.
bool saveExtraSettings(const QString &path, const ExtraSettings &settings, QByteArray *error = nullptr);

}  // namespace velmora
