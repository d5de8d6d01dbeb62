/*
 * Restarts the tick clock before running events, so a handler's own yield() waits for the next
 * tick.
 */
#include "backgroundtask.h"

#include <QCoreApplication>

namespace velmora {

void BackgroundTask::runPending()
{
    s_timer.start();
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace velmora
