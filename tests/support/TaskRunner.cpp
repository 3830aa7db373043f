/*
 * Spins the event loop until a condition holds or its time runs out, with one last check at the
 * deadline.
 */
#include "TaskRunner.h"

#include <QThread>

namespace testing_support {
bool waitUntil(const std::function<bool()>& pred, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!pred()) QThread::usleep(200);
    }
    return true;
}
} // namespace testing_support
