#pragma once
// What headquarters reads out of one upload's text: its channels, its rows and the flight
// figures the list and the upload page show. Pure functions over the stored bytes.
#include "flightdata.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

namespace velmora::hq {

struct UploadFigures {
    int rows = 0;                    // data lines
    std::optional<double> firstRow;  // first and last source row number (column 1, "N°")
    std::optional<double> lastRow;
    std::optional<double> duration;  // seconds, only when a column carries the time
    std::optional<double> altitudeMin, altitudeMax;  // the "MSL" column (else "AGL")
    std::optional<double> speedMin, speedMax;        // the "Kias" column (else "Ktas")
};

// The times an upload came with (its ".times" text), one per data line.
struct RowTimes {
    bool utc = false;  // seconds since midnight UTC of the first row's day; else since the first row
    QList<double> seconds;  // NaN where a row has none; a UTC time after midnight goes on past 86400
    bool empty() const { return seconds.isEmpty(); }
};
// An unreadable line is a row without a time; a time falling back by more than half a day has
// crossed midnight.
RowTimes parseRowTimes(const QByteArray &times);
// Last minus first of the times that are there; nullopt without two of them.
std::optional<double> timesDuration(const RowTimes &times);

// The header line without its CR, or the whole text when it has no CR.
QByteArray headerLine(const QByteArray &content);
// The header's column names (TAB-separated, blanks kept).
QByteArrayList columnNames(const QByteArray &content);

// Scans every data line once. Empty cells are no value; a column missing from a line too.
UploadFigures computeFigures(const QByteArray &content);

// The data lines [first, first + count) (0-based) cut into cells, for the paged table.
QList<QByteArrayList> dataRows(const QByteArray &content, int first, int count);

// The upload as flight data for the plot core: the header's columns as channels (at most
// 20), every data line a kept row.
FlightData toFlightData(const QByteArray &content);
// The same with the rows' times as one more channel: "_zulu,_time" (decimal hours UTC) or
// "elapsed,_time" (seconds), which the IGC writer and the scoring take as the flight's time.
// Past 20 channels the last one gives way to it.
FlightData toFlightData(const QByteArray &content, const RowTimes &times);
// The name of that channel.
QByteArray timeChannelName(const RowTimes &times);

}  // namespace velmora::hq
