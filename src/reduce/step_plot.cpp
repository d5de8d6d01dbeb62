// --plot: the picture "Draw" paints, as PNG.
#include "steps.h"

#include "render.h"
#include "textutil.h"

#include <QImage>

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
    const QImage plot = velmora::plot::renderFlight(run.data, channels, o.style);
    if (!plot.save(o.path, "PNG")) {
        run.terminal.message("sorry, failed to write the plot: " + velmora::toCp1252(o.path));
        return false;
    }
    return true;
}

}  // namespace reduce
