#include "transmitsettings.h"

#include "textutil.h"

namespace velmora {
namespace {

void put(ExtraSettings &settings, const QByteArray &key, const QByteArray &value)
{
    if (value.isEmpty())
        settings.remove(key);
    else
        settings.setValue(key, value);
}

}  // namespace

TransmitSettings transmitSettingsFrom(const ExtraSettings &settings)
{
    TransmitSettings t;
    const QByteArray mode = settings.value("transmit.mode").trimmed();
    if (TextEquals(mode, "HQ"))
        t.mode = "HQ";
    else if (TextEquals(mode, "CB"))
        t.mode = "CB";
    t.server = settings.value("contest.server");
    t.callsign = settings.value("contest.callsign");
    t.contestId = settings.value("contest.id");
    bool ok = false;
    const QByteArray port = settings.value("contest.port").trimmed();
    const int number = port.toInt(&ok);
    if (ok && number >= 1 && number <= 65535)
        t.port = QByteArray::number(number);
    return t;
}

void storeTransmitSettings(ExtraSettings &settings, const TransmitSettings &transmit)
{
    put(settings, "transmit.mode", transmit.mode);
    put(settings, "contest.server", transmit.server);
    put(settings, "contest.callsign", transmit.callsign);
    put(settings, "contest.id", transmit.contestId);
    put(settings, "contest.port", transmit.port);
}

void restoreTransmitSettings(const ExtraSettings &settings, Preferences &prefs)
{
    const TransmitSettings t = transmitSettingsFrom(settings);
    prefs.transmissionMode = t.mode;
    prefs.contestServer = t.server;
}

}  // namespace velmora
