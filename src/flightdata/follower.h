#pragma once
// Reads on in a data file that the simulator is still writing: the complete lines added behind
// the rows already read are taken by the read's own rules (data lines become rows, repeated
// header lines are passed over, the end line ends it). A file that is cut short, replaced by
// another or given another header line stops the following; the rows read so far stay.
#include "flightdata.h"
#include "reader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace velmora {

class FlightFollower {
public:
    // A poll reads at most this much; the rest comes with the next polls.
    static constexpr qint64 kPollBytes = qint64(4) << 20;
    // A line still without its end at this length is no line of a flight file.
    static constexpr qint64 kMaxLine = qint64(1) << 20;

    enum class State {
        Following,
        Ended,          // the end line was written
        Cut,            // the file is shorter than what was read
        Replaced,       // another file stands at the name now
        HeaderChanged,  // the header line is not the one read, or a differing one was written
        Unreadable,
    };

    struct Step {
        int firstNewRow = 0;  // 0 when no row came
        int newRows = 0;
        qint64 newChars = 0;  // characters of the lines taken, line ends excluded
        State state = State::Following;
        QByteArray reason;    // why it stopped, for a message ("the file was cut short")
    };

    // Goes on behind the last row of `data`, read from data.rawSource(). `data` must outlive it.
    explicit FlightFollower(FlightData &data);

    // Takes what has been added since the last poll. Once it has stopped, it stays stopped.
    Step poll(qint64 maxBytes = kPollBytes);
    State state() const { return m_state; }
    qint64 offset() const { return m_offset; }

private:
    Step stop(Step step, State state, QByteArray reason);
    bool openSame(QFile &file, QByteArray &why);
    void takeLine(QByteArrayView line, qint64 offset, Step &step);

    FlightData &m_data;
    ColumnPlan m_plan;
    QString m_path;
    QByteArray m_header;     // the first header line as it stands in the file
    qint64 m_headerOffset = -1;
    qint64 m_offset = 0;     // where the next line starts
    bool m_pendingCR = false;  // the last line ended at a CR: an LF next belongs to it
    int m_openRow = 0;       // the last row, whose line had no end yet when it was read
    quint64 m_device = 0, m_inode = 0;
    static constexpr qint64 kTail = 64;
    QByteArray m_tail;       // the kTail bytes just before m_offset: a file written anew differs there
    State m_state = State::Following;
};

}  // namespace velmora
