#include "preferencefile.h"

#include <QCoreApplication>
#include <QDir>

namespace velmora {

QString defaultPreferencesPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Brisvane Prefs"));
}

bool loadOrCreatePreferences(const QString &, Preferences &, QByteArray *)
{
    return true;  // placeholder until the preference file lands
}

}  // namespace velmora
