#include "core/Worker.h"

#include <QMetaObject>
#include <QThreadPool>
#include <thread>

namespace worker {

namespace {

QThreadPool& pool() {
    // Never destroyed before the jobs it runs: a job posts its end to the thread that waits for it.
    static QThreadPool* shared = [] {
        auto* p = new QThreadPool();
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *shared;
}

} // namespace

namespace detail {

void start(std::function<void()> job, Done* done) {
    pool().start([job = std::move(job), done] {
        job();
        // done lives on the waiting thread until its finished() has been delivered there.
        QMetaObject::invokeMethod(done, [done] { Q_EMIT done->finished(); }, Qt::QueuedConnection);
    });
}

void startAlone(std::function<void()> job, Done* done) {
    // Detached: a job blocked for good (a read that never ends) holds only its own thread, and an ending process
    // does not wait for it.
    std::thread([job = std::move(job), done] {
        job();
        QMetaObject::invokeMethod(done, [done] { Q_EMIT done->finished(); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace detail

} // namespace worker
