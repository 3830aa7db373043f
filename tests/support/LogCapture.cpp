/*
 * Diverts Qt's log messages into one process-wide list while at least one capture lives. The list,
 * the capture count and the earlier handler are shared by all captures under a mutex, as messages
 * may come from several threads.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QtGlobal>

namespace testing_support {
namespace {
QMutex mutex;
QStringList captured;
int active = 0;
QtMessageHandler previous = nullptr;

void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    {
        QMutexLocker lock(&mutex);
        captured << msg;
    }
    // Runs after the lock is released, so a slow earlier handler does not hold up other threads
    // that log.
    if (previous && qEnvironmentVariableIsSet("STRIVORA_TEST_VERBOSE")) previous(type, ctx, msg);
}
} // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&mutex);
    // Only the outermost capture installs the handler; a nested one would save it as its own
    // predecessor, and forwarding would call itself without end.
    if (active++ == 0) previous = qInstallMessageHandler(handler);
    // A nested capture also empties what the outer one has collected.
    captured.clear();
}
LogCapture::~LogCapture() {
    QMutexLocker lock(&mutex);
    if (--active == 0) qInstallMessageHandler(previous);
}
QStringList LogCapture::lines() const {
    QMutexLocker lock(&mutex);
    return captured;
}
bool LogCapture::contains(const QString& exactLine) const { return lines().contains(exactLine); }
bool LogCapture::containsPart(const QString& part) const { return count(part) > 0; }
// Counts lines, not occurrences: a line holding the text twice adds 1.
int LogCapture::count(const QString& part) const {
    int n = 0;
    for (const auto& l : lines()) n += l.contains(part) ? 1 : 0;
    return n;
}
void LogCapture::clear() {
    QMutexLocker lock(&mutex);
    captured.clear();
}
} // namespace testing_support
