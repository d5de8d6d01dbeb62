#pragma once
// The upload of the batch tool: the transmission window's dialogue without a window, ended
// by the first outcome instead of waiting for the user.
#include "globals.h"

#include <QByteArray>
#include <functional>

namespace velmora {

struct BatchUploadOptions {
    QByteArray host;
    QByteArray portText = "83";
    QByteArray pilotId;
    QByteArray signature;
    // Longest wait for the connection, and for the reply to each message (counted from when the
    // message went out; what the server trickles in meanwhile does not extend it).
    int timeoutMs = 30000;
};

enum class BatchUploadResult {
    Sent,           // "EDATA OK" arrived after "EDATA"
    Refused,        // no connection could be made
    Dropped,        // the connection failed or closed before the end
    Unrecognised,   // replies came, but none that the dialogue knows within the time-out
    TimedOut,       // the server stayed silent
    ReplyTooLong,   // the server sent more than any reply can be
    Endless,        // the server would never have ended the dialogue
};

// Runs the whole upload in a local event loop; `logLine` gets every log line as it is written.
BatchUploadResult runBatchUpload(Globals &globals, const BatchUploadOptions &options,
                                 const std::function<void(const QByteArray &)> &logLine);

}  // namespace velmora
