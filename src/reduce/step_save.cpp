// -o: the reduced file, byte for byte as "Save new file" writes it.
#include "steps.h"

#include "exporter.h"

namespace reduce {

bool saveStep(Run &run)
{
    if (run.options.outputPath.isEmpty())
        return true;
    const velmora::SaveResult saved = velmora::saveReducedFile(run.options.outputPath, run.data);
    if (!saved.ok) {
        run.terminal.message(saved.message);
        return false;
    }
    run.terminal.status("All right! File saved.");
    return true;
}

}  // namespace reduce
