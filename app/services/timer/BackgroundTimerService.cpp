#include "services/timer/BackgroundTimerService.h"

#include "core/ServiceRegistry.h"

BackgroundTimerService& BackgroundTimerService::instance() {
    return ServiceRegistry::instance().get<BackgroundTimerService>();
}

QCoro::Task<> BackgroundTimerService::initialize() {
    _initialized = true;
    co_return;
}

void BackgroundTimerService::syncOnResume() { ++_resumeCount; }
