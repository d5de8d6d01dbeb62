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
    int timeoutMs = 30000;  // longest wait for any server event
};

enum class BatchUploadResult {
    Sent,           // "EDATA OK" arrived
    Refused,        // no connection could be made
    Dropped,        // the connection failed or closed before the end
    Unrecognised,   // a reply that nothing followed within the time-out
    TimedOut,       // the server stayed silent
};

// Runs the whole upload in a local event loop; `logLine` gets every log line as it is written.
BatchUploadResult runBatchUpload(Globals &globals, const BatchUploadOptions &options,
                                 const std::function<void(const QByteArray &)> &logLine);

}  // namespace velmora
