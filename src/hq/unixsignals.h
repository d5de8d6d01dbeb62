#pragma once
// SIGTERM and SIGHUP as Qt signals on the event loop. The handler only writes the signal's
// number into a socket pair (signal-safety(7)); the event loop reads it and emits.
#include <QObject>

class QSocketNotifier;

namespace velmora::hq {

class UnixSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit UnixSignals(QObject *parent = nullptr);
    ~UnixSignals() override;
    bool ok() const { return m_notifier != nullptr; }

signals:
    void terminateRequested();  // SIGTERM, SIGINT: stop serving and leave
    void reloadRequested();     // SIGHUP: read the roster and task files again

private:
    void readPending();
    QSocketNotifier *m_notifier = nullptr;
};

}  // namespace velmora::hq
