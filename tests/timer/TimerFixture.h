#pragma once
// A fresh store, a fake wall clock with a monotonic clock that follows it (unless a test makes the wall clock
// jump), fake local notifications, and a host end on the menu-bar channel that records what the engine sends.
#include "FakeClock.h"
#include "FakeLocalNotifications.h"
#include "LogCapture.h"
#include "StoreFixture.h"
#include "TaskRunner.h"

#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "platform/MethodChannel.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/MacMenuBarService.h"
#include "services/timer/MonotonicClock.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <vector>

namespace timer_test {

using testing_support::FakeClock;
using testing_support::FakeLocalNotifications;
using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::waitUntil;

class FollowingMonotonicClock final : public MonotonicClock {
public:
    explicit FollowingMonotonicClock(const FakeClock& wall) : _wall(wall) {}
    qint64 elapsedMs() const override { return _wall.nowMs() + skew; }
    qint64 skew = 0;

private:
    const FakeClock& _wall;
};

struct MenuCall {
    QString method;
    QString text;
    bool isRunning = false;
    bool isPaused = false;
};

class TimerFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        installFakes();
    }

    // Also after reopenStore(), which replaces the registry as a restart of the app would.
    void installFakes() {
        auto fakeClock = std::make_unique<FakeClock>();
        clock = fakeClock.get();
        ServiceRegistry::instance().setClock(std::move(fakeClock));
        monotonic = &ServiceRegistry::instance().set<MonotonicClock>(
            std::unique_ptr<MonotonicClock>(std::make_unique<FollowingMonotonicClock>(*clock)));
        auto fakeNotifications = std::make_unique<FakeLocalNotifications>();
        notifications = fakeNotifications.get();
        ServiceRegistry::instance().set<LocalNotifications>(std::move(fakeNotifications));
        menuCalls.clear();
        states.clear();
        ChannelMessenger::instance().setHandler(
            MacMenuBarService::channelName(), ChannelEnd::Host, [this](const MethodCall& call) {
                const QVariantMap map = call.arguments.toMap();
                menuCalls.push_back(MenuCall{call.method, map.value(QStringLiteral("text")).toString(),
                                             map.value(QStringLiteral("isRunning")).toBool(),
                                             map.value(QStringLiteral("isPaused")).toBool()});
                return MethodResult::success(true);
            });
        QObject::connect(&engine().stateNotifier(), &TimerStateNotifier::changed,
                         [this](const TimerState& s) { states.push_back(s); });
    }

    static BackgroundTimerService& engine() { return BackgroundTimerService::instance(); }

    // Moves the wall clock without moving the monotonic one, as a change of the system time does.
    void jumpWallClock(qint64 ms) {
        clock->setNow(clock->nowMs() + ms);
        static_cast<FollowingMonotonicClock*>(monotonic)->skew -= ms;
    }

    [[nodiscard]] QStringList storedTimerKeys() {
        QStringList found;
        for (const QString& key : prefs().keys())
            if (key.startsWith(QLatin1String("svo_timer_"))) found << key;
        return found;
    }

    [[nodiscard]] std::vector<QString> menuTexts() const {
        std::vector<QString> texts;
        for (const auto& call : menuCalls)
            if (call.method == QLatin1String("updateMenuBar")) texts.push_back(call.text);
        return texts;
    }

    FakeClock* clock = nullptr;
    MonotonicClock* monotonic = nullptr;
    FakeLocalNotifications* notifications = nullptr;
    std::vector<MenuCall> menuCalls;
    std::vector<TimerState> states;
};

} // namespace timer_test
