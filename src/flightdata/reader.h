#pragma once
// Reads the simulator's "|"-separated data file into FlightData: header check over the whole
// file, then the data lines up to the end marker, then the values of every row.
#include "flightdata.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace velmora {

// Told when the header line has more than 20 names and the first 20 are kept.
inline constexpr char kTooManyChannelsMessage[] = "More than 20 rows detected. Skipping anything bejond 20. Sorry.";

// What the reader tells the user while it runs; the window shows it, the batch tool prints it.
class ReadObserver {
public:
    virtual ~ReadObserver() = default;
    virtual void status(const QByteArray &text) = 0;   // the caption of the status line
    virtual void message(const QByteArray &text) = 0;  // a modal message box
    // Asked once, at the header line, with every name of it in file order: the file columns
    // (0-based, ascending, at most 20) to keep as the channels; empty for the first 20 (then
    // more than 20 names are told as ever). std::nullopt ends the read as Cancelled.
    virtual std::optional<QList<int>> chooseChannels(const QList<QByteArray> &names)
    {
        Q_UNUSED(names);
        return QList<int>();
    }
};

enum class ReadOutcome {
    Ready,           // 2 to 20 channels
    NoHeaders,       // fewer than 2 channels
    HeaderMismatch,  // a bar line of value 0 differs from the first header line
    Unreadable,      // the file vanished or cannot be read; the model is unchanged
    Cancelled,       // chooseChannels refused the header; the model is unchanged
};

struct ReadResult {
    ReadOutcome outcome = ReadOutcome::Unreadable;
    qint64 charsRead = 0;  // characters of all lines, line ends excluded
    int linesRead = 0;
    QByteArray summary;    // "Processed: ... points]" (empty on a mismatch or unreadable file)
};

// Reads the chosen file, from the status "Checking for headers..." to "Ready to compress (nrows)"
// or "No headers found!" (the caller shows "Preparing...", "Getting the file" and the open dialog
// before). status() is called where the status line is to be redrawn: at every step, every 250
// lines read and every 500 rows parsed. Fills `data` (left as it was on HeaderMismatch and
// Unreadable); a row's raw line stays in the file (FlightData::appendFileRow).
ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer);

// For a caller that downsamples at a ratio known before the read (the batch tool): only the
// rows that downsample(data, keptRatio) keeps get their values; the others stay 0.0 and must
// not be used. Every status, message and result is the same as for the full read.
ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio);

// The smallest and largest value of every channel over every row, slots 0..channelCount as a
// row's values; slots that did not exist start at 0, so every range includes 0.
struct ValueRanges {
    std::vector<double> min = std::vector<double>(1, 0.0);
    std::vector<double> max = std::vector<double>(1, 0.0);
};

// As the keptRatio read, and besides widens `ranges` by every row, kept or dropped, as the
// plot's ranges are widened over a flight read in full: a caller that draws the kept rows
// needs no values of the dropped ones. On HeaderMismatch and Unreadable `ranges` is unchanged.
ReadResult readFlightFile(const QString &path, FlightData &data, ReadObserver &observer, int keptRatio,
                          ValueRanges &ranges);

// Which fields of a data line hold the channels, as a read found them from the header line.
struct ColumnPlan {
    int n = 0;
    bool firstN = true;       // columns 0..n-1, the fields walked in one run
    bool firstColumn = true;  // column 0 is kept (its value is the line's Val)
    QList<int> columns;       // else: the file column of each channel, ascending
    int latChannel = -1;
    int lonChannel = -1;
};
// The plan of a flight already read (its channels and their source columns).
ColumnPlan columnPlanOf(const FlightData &data);
// Slots 1..n of one data line exactly as the read fills them; false when a position field holds
// no number (the row then belongs in positionGaps).
bool parseDataLine(QByteArrayView line, const ColumnPlan &plan, double *values);

// "Processed: 1'953 kBytes [ = 37 points]"
QByteArray processedSummary(qint64 charsRead, int rowCount, int channelCount);

}  // namespace velmora
