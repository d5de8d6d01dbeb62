/*
 * Builds the report table from the kept rows of a flight and names the first missing mail setting;
 * the two functions are independent and share no state.
 */
#include "report.h"

#include "backgroundtask.h"
#include "textutil.h"

namespace velmora {

QByteArray composeReport(const FlightData &flight)
{
    QByteArray out;
    for (const QByteArray &name : flight.channelNames) {
        out += name;
        out += '\t';
        BackgroundTask::yield();
    }
    out += '\r';
    const int channels = flight.channelCount();
    // Rows and slots count from 1, and a dropped row leaves no empty line. With no kept row the
    // result is the name row alone.
    for (int row = 1; row <= flight.rowCount(); ++row) {
        if (!flight.dropped(row)) {
            for (int k = 1; k <= channels; ++k) {
                out += Str(flight.value(row, k));
                out += '\t';
                BackgroundTask::yield();
            }
            out += '\r';
        }
        BackgroundTask::yield();
    }
    return out;
}

QByteArray missingMailSetting(const Preferences &prefs)
{
    if (prefs.toAddress.isEmpty())
        return "Please enter a recipient in the To: field.";
    if (prefs.fromAddress.isEmpty())
        return "Please enter your full email address in the From: field.";
    if (prefs.smtpServer.isEmpty())
        return "Please enter your SMTP server address in the SMTP server: field.";
    return QByteArray();
}

}  // namespace velmora
