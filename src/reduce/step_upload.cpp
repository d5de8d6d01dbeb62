// --upload: the contest server dialogue, as the transmission window runs it after "Send".
#include "steps.h"

#include "batchupload.h"
#include "globals.h"
#include "textutil.h"

#include <utility>

namespace reduce {

bool uploadStep(Run &run)
{
    const UploadOptions &o = run.options.upload;
    if (o.host.isEmpty())
        return true;
    velmora::BatchUploadOptions upload;
    upload.host = velmora::toCp1252(o.host);
    upload.portText = QByteArray::number(o.port);
    upload.pilotId = velmora::toCp1252(o.pilotId);
    upload.signature = velmora::toCp1252(o.signature);
    upload.timeoutMs = run.options.timeoutSeconds * 1000;
    velmora::Globals globals;
    std::swap(globals.flight, run.data);  // the upload reads the flight through the shared store
    const velmora::BatchUploadResult sent =
        velmora::runBatchUpload(globals, upload, [&](const QByteArray &line) { run.terminal.status(line); });
    std::swap(globals.flight, run.data);
    if (sent == velmora::BatchUploadResult::Sent)
        return true;
    run.terminal.message(sent == velmora::BatchUploadResult::Refused ? "The contest server refused the connection."
                         : sent == velmora::BatchUploadResult::Dropped
                             ? "The connection to the contest server was lost."
                         : sent == velmora::BatchUploadResult::Unrecognised
                             ? "The contest server's reply was not understood, and nothing followed it."
                         : sent == velmora::BatchUploadResult::ReplyTooLong
                             ? "The contest server's reply was too long; the upload was given up."
                         : sent == velmora::BatchUploadResult::Endless
                             ? "The contest server did not let the dialogue end; the upload was given up."
                             : "The contest server did not answer in time.");
    return false;
}

}  // namespace reduce
