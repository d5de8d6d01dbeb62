// --plot: the picture "Draw" paints, as PNG, or as SVG or PDF by the file name's extension.
#include "steps.h"

#include "picturefile.h"
#include "render.h"
#include "textutil.h"

#include <QDir>
#include <QPainter>

namespace reduce {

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
    namespace plot = velmora::plot;
    // Any other name is a PNG, as it always was.
    const plot::PictureFormat format = plot::pictureFormatOf(o.path).value_or(plot::PictureFormat::Png);
    const plot::SampleIndex index(run.data);
    const QByteArray failed = plot::savePicture(
        o.path, format, QSize(plot::kCanvasWidth, plot::kCanvasHeight),
        [&](QPainter &painter, QSize size, plot::PictureFormat f) {
            plot::paintPlot(painter, size, f != plot::PictureFormat::Png, run.data, index,
                            plot::wholeView(index.pointCount()), run.plotRanges.min, run.plotRanges.max, channels,
                            o.style);
        },
        run.options.input);
    if (!failed.isEmpty()) {
        run.terminal.message("sorry, failed to write the plot: " + velmora::toCp1252(QDir::toNativeSeparators(o.path))
                             + " (" + failed + ")");
        return false;
    }
    return true;
}

}  // namespace reduce
