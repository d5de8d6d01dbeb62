#include "batchupload.h"

#include "uploadclient.h"

#include <QEventLoop>
#include <QTimer>

namespace velmora {

BatchUploadResult runBatchUpload(Globals &globals, const BatchUploadOptions &options,
                                 const std::function<void(const QByteArray &)> &logLine)
{
    globals.connected = false;
    UploadClient client(globals);
    client.setPilotId(options.pilotId);
    client.setSignature(options.signature);
    client.setStepTimeout(options.timeoutMs);

    QEventLoop loop;
    // Until the connection stands; from then on each step has the client's own deadline.
    QTimer connectTimer;
    connectTimer.setSingleShot(true);
    connectTimer.setInterval(options.timeoutMs);
    bool everConnected = false;
    bool finished = false;
    BatchUploadResult result = BatchUploadResult::TimedOut;
    const auto finish = [&](BatchUploadResult r) {
        if (finished)
            return;
        finished = true;
        result = r;
        connectTimer.stop();
        loop.quit();
    };

    QObject::connect(&client, &UploadClient::logStarted, &loop, [&](const QByteArray &l) { logLine(l); });
    QObject::connect(&client, &UploadClient::logAppended, &loop, [&](const QByteArray &l) { logLine(l); });
    QObject::connect(&client.socket(), &QTcpSocket::connected, &loop, [&] {
        everConnected = true;
        connectTimer.stop();
        client.send();
    });
    QObject::connect(&client, &UploadClient::uploadComplete, &loop, [&] { finish(BatchUploadResult::Sent); });
    QObject::connect(&client, &UploadClient::dialogueFailed, &loop, [&](UploadClient::Failure failure) {
        finish(failure == UploadClient::Failure::ReplyTooLong    ? BatchUploadResult::ReplyTooLong
               : failure == UploadClient::Failure::Endless       ? BatchUploadResult::Endless
               : failure == UploadClient::Failure::NotUnderstood ? BatchUploadResult::Unrecognised
                                                                 : BatchUploadResult::TimedOut);
    });
    QObject::connect(&client, &UploadClient::connectionFailed, &loop, [&](int) {
        finish(everConnected ? BatchUploadResult::Dropped : BatchUploadResult::Refused);
    });
    QObject::connect(&connectTimer, &QTimer::timeout, &loop, [&] { finish(BatchUploadResult::TimedOut); });

    connectTimer.start();
    client.requestConnection(options.host, options.portText);
    if (!finished)
        loop.exec();
    return result;
}

}  // namespace velmora
