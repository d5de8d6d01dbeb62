// --plot: the picture "Draw" paints, as PNG.
#include "steps.h"

#include "render.h"
#include "savetarget.h"
#include "textutil.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

namespace reduce {

namespace {

// Replaces `path` only once the whole picture is written, as the other files are saved: a full
// disk leaves the old picture as it was and no part of a new one.
QByteArray savePicture(const QImage &image, const QString &path, const QString &input)
{
    QByteArray reason = velmora::refusedSaveTarget(path, input);
    if (!reason.isEmpty())
        return reason;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return velmora::toCp1252(file.errorString());
    QImageWriter writer(&file, "PNG");
    // The writer's own failure text is vague; the device's says what the disk said.
    if (!writer.write(image) || !file.flush()) {
        reason = velmora::toCp1252(file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString());
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return velmora::toCp1252(file.errorString());
    return {};
}

}  // namespace

bool plotStep(Run &run)
{
    const PlotOptions &o = run.options.plot;
    if (o.path.isEmpty())
        return true;
    QList<int> channels = o.channels;
    if (channels.isEmpty()) {
        for (int n = 1; n <= run.data.channelCount(); ++n)
            channels.append(n);
    }
    const QImage plot =
        velmora::plot::renderFlight(run.data, run.plotRanges.min, run.plotRanges.max, channels, o.style);
    const QByteArray failed = savePicture(plot, o.path, run.options.input);
    if (!failed.isEmpty()) {
        run.terminal.message("sorry, failed to write the plot: " + velmora::toCp1252(QDir::toNativeSeparators(o.path))
                             + " (" + failed + ")");
        return false;
    }
    return true;
}

}  // namespace reduce
