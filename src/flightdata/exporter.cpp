#include "exporter.h"

#include "backgroundtask.h"
#include "textutil.h"

#include <QSaveFile>

namespace velmora {

namespace {

constexpr qsizetype kChunk = qsizetype(1) << 20;

// Builds the file in `buf`, handing it to `flush(buf)` about a chunk at a time (flush may
// empty it); false when a flush failed.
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
    for (int r = 1; r <= rows; ++r) {
        if (data.dropped(r))
            continue;
        buf.append(Str(r)).append('\t');
        const double *v = data.values(r);
        for (int c = 1; c <= n; ++c) {
            buf.append(Str(v[c])).append('\t');
            BackgroundTask::yield();
        }
        buf.append('\r');
        if (buf.size() >= kChunk) {
            if (!flush(buf))
                return false;
        }
        BackgroundTask::yield();
    }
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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {false, "sorry, failed to create the file"};
    QByteArray buf;
    buf.reserve(kChunk + 4096);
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
