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

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(options.timeoutMs);
    bool everConnected = false;
    bool waitingAfterUnrecognised = false;
    BatchUploadResult result = BatchUploadResult::TimedOut;
    const auto finish = [&](BatchUploadResult r) {
        result = r;
        timer.stop();
        loop.quit();
    };

    QObject::connect(&client, &UploadClient::logStarted, &loop, [&](const QByteArray &l) { logLine(l); });
    QObject::connect(&client, &UploadClient::logAppended, &loop, [&](const QByteArray &l) { logLine(l); });
    QObject::connect(&client.socket(), &QTcpSocket::connected, &loop, [&] {
        everConnected = true;
        timer.start();
        client.send();
    });
    QObject::connect(&client, &UploadClient::replyRecognised, &loop, [&] {
        waitingAfterUnrecognised = false;
        timer.start();
    });
    QObject::connect(&client, &UploadClient::replyUnrecognised, &loop, [&] {
        waitingAfterUnrecognised = true;
        timer.start();
    });
    QObject::connect(&client, &UploadClient::uploadComplete, &loop, [&] { finish(BatchUploadResult::Sent); });
    QObject::connect(&client, &UploadClient::connectionFailed, &loop, [&](int) {
        finish(everConnected ? BatchUploadResult::Dropped : BatchUploadResult::Refused);
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        finish(waitingAfterUnrecognised ? BatchUploadResult::Unrecognised : BatchUploadResult::TimedOut);
    });

    timer.start();
    client.requestConnection(options.host, options.portText);
    if (timer.isActive())
        loop.exec();
    return result;
}

}  // namespace velmora
