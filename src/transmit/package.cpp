/*
 * Turns recorded flight data into the text lines of an upload. packageColumns picks a channel for
 * each header column by its name, packageDataLine writes one row with those slots, and
 * nextTransmittedRow steps over dropped rows, so a sender walks the data by passing the last row
 * plus one.
 */
#include "package.h"

#include "backgroundtask.h"
#include "textutil.h"

namespace velmora {

QByteArray packageHeaderLine()
{
    // \xB0 is the degree sign as a single Windows-1252 byte, not UTF-8.
    return QByteArrayLiteral("N\xB0\tAGL\tHDG\tKias\tKtas\tLat.\tLon.\tMSL\tVVI\r");
}

bool packageColumnMatches(QByteArrayView channelName, int column)
{
    // Simulators spell the same quantity "_hding,_true", "Heading" or "HDG"; compare the bare letters.
    QByteArray name;
    name.reserve(channelName.size());
    for (char ch : channelName)
        if (ch != '_' && ch != ' ')
            name.append(char(lowerCp1252(static_cast<unsigned char>(ch))));
    switch (column) {
    case 0: return name.contains("agl");
    case 1: return name.contains("hding") || name.contains("hdg") || name.contains("heading");
    case 2: return name.contains("kias");
    case 3: return name.contains("ktas");
    case 4: return name.startsWith("lat");
    case 5: return name.startsWith("lon");
    case 6: return name.contains("msl");
    case 7: return name.contains("vvi");
    default: return false;
    }
}

PackageColumns packageColumns(const FlightData &data)
{
    PackageColumns columns{};
    const int n = data.channelCount();
    // Each column takes its own first match, so one channel may fill two columns.
    for (int column = 0; column < int(columns.size()); ++column) {
        for (int c = 0; c < n; ++c) {
            if (packageColumnMatches(data.channelNames[c], column)) {
                // Slots are channel index plus one, which keeps 0 free for "no channel": a match
                // at channelNames[2] is stored as 3.
                columns[std::size_t(column)] = c + 1;
                break;
            }
        }
    }
    return columns;
}

QByteArray packageDataLine(const FlightData &data, const PackageColumns &columns, int row)
{
    QByteArray line = Str(row);
    const double *values = data.values(row);
    for (int slot : columns) {
        // The tab is written even for slot 0, so later values stay under their headings: slots 3,
        // 0, 5 give a value, an empty cell, a value.
        line.append('\t');
        if (slot > 0)
            line.append(Str(values[slot]));
    }
    line.append('\r');
    return line;
}

int transmittedRowCount(const FlightData &data)
{
    int count = 0;
    for (int i = 1; i <= data.rowCount(); ++i) {
        if (!data.dropped(i))
            ++count;
        BackgroundTask::yield();
    }
    return count;
}

int nextTransmittedRow(const FlightData &data, int from)
{
    // Rows count from 1, so a smaller start is raised to 1 and 0 is free to mean "none left".
    for (int i = from < 1 ? 1 : from; i <= data.rowCount(); ++i) {
        if (!data.dropped(i))
            return i;
        BackgroundTask::yield();
    }
    return 0;
}

}  // namespace velmora
