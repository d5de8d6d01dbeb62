#include "exporter.h"

#include "backgroundtask.h"
#include "savetarget.h"
#include "textutil.h"

#include <QDir>
#include <QSaveFile>

namespace velmora {

namespace {

constexpr qsizetype kChunk = qsizetype(1) << 20;
// Room for one row of n values: the row number and the values, at most 32 characters each
// with a TAB behind, and the CR.
constexpr qsizetype rowRoom(int n) { return qsizetype(n + 1) * 33 + 1; }

// Builds the file in `buf`, handing it to `flush(buf)` about a chunk at a time (flush may
// empty it); false when a flush failed. Rows are written straight into the buffer's spare
// room, without a text per value.
template <typename Flush>
bool writeReduced(const FlightData &data, QByteArray &buf, Flush flush)
{
    const int n = data.channelCount();
    buf.append('\t');
    for (int c = 0; c < n; ++c) {
        buf.append(data.channelNames[c]).append('\t');
        BackgroundTask::yield();
    }
    buf.append('\r');
    const int rows = data.rowCount();
    const qsizetype room = rowRoom(n);
    // Room for a chunk of rows behind what is in the buffer; flushed once a chunk is written.
    qsizetype used = buf.size();
    qsizetype flushAt = kChunk;
    buf.resize(used + kChunk + room);
    for (int r = 1; r <= rows; ++r) {
        if (data.dropped(r))
            continue;
        char *out = buf.data() + used;
        out += strTo(double(r), out);
        *out++ = '\t';
        const double *v = data.values(r);
        for (int c = 1; c <= n; ++c) {
            out += strTo(v[c], out);
            *out++ = '\t';
        }
        *out++ = '\r';
        used = out - buf.constData();
        if (used >= flushAt) {
            buf.resize(used);
            if (!flush(buf))
                return false;
            used = buf.size();
            flushAt = used + kChunk;
            buf.resize(used + kChunk + room);
        }
        BackgroundTask::yield();
    }
    buf.resize(used);
    return flush(buf);
}

SaveResult writeFailed(QSaveFile &file)
{
    const QString reason = file.errorString();
    file.cancelWriting();
    return {false, "sorry, failed to write the file: " + toCp1252(reason)};
}

}  // namespace

QByteArray reducedFileContent(const FlightData &data)
{
    QByteArray out;
    writeReduced(data, out, [](QByteArray &) { return true; });
    return out;
}

SaveResult saveReducedFile(const QString &path, const FlightData &data)
{
    const QByteArray refused = refusedSaveTarget(path, data.rawSource());
    if (!refused.isEmpty())
        return {false, "sorry, failed to create the file: " + toCp1252(QDir::toNativeSeparators(path)) + " (" + refused
                           + ")"};
    QSaveFile file(path);
    // The chunks are large already: no second copy through the device's buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return {false, "sorry, failed to create the file"};
    QByteArray buf;
    buf.reserve(2 * kChunk + rowRoom(data.channelCount()));
    const bool written = writeReduced(data, buf, [&file](QByteArray &bytes) {
        const bool ok = file.write(bytes) == bytes.size();
        bytes.resize(0);  // keeps the capacity for the next chunk
        return ok;
    });
    // A full disk may only show when the last buffered bytes go out, and commit() does not
    // always report that; flush first and check.
    if (!written || !file.flush())
        return writeFailed(file);
    if (!file.commit())
        return {false, "sorry, failed to write the file: " + toCp1252(file.errorString())};
    return {true, {}};
}

}  // namespace velmora
