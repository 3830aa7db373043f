/*
 * Runs the timer screen against a loopback server and a clock that stands still until a test moves
 * it. SetUp installs the clocks, the notifications, the routes and a signed-in user; open() then
 * builds the screen, so whatever the first load should find must be set before that call. The
 * session, summary and subject routes read the fixture's Json fields at each request, which lets a
 * test change the server's data between two loads. The find, click and modal helpers work on the
 * open navigator, while the request helpers read what the server has recorded. TearDown lets
 * running work end before the store and the server go away.
 */
#pragma once
// The timer screen offscreen as the root page of a navigator (so its dialogs and snack bars are the real ones),
// with the real timer engine on a fake clock, fake notifications, the menu-bar host end, and the loopback server
// answering the sessions and subject-tag routes from what the app sent it.
#include "FakeClock.h"
#include "FakeLocalNotifications.h"
#include "LogCapture.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "platform/MethodChannel.h"
#include "screens/timer/FocusSessionCompleteModal.h"
#include "screens/timer/TimerScreen.h"
#include "screens/timer/TimerWidgets.h"
#include "services/infra/ApiClient.h"
#include "services/sessions/FocusTimerService.h"
#include "services/sync/SyncService.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/MacMenuBarService.h"
#include "services/timer/MonotonicClock.h"
#include "store/LocalStorageService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace timer_ui_test {

using testing_support::FakeClock;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

// Gives the wall clock's milliseconds as elapsed time, so moving the one FakeClock moves both
// clocks by the same amount. It holds only a reference; the FakeClock must live as long as it is
// used.
class FollowingMonotonicClock final : public MonotonicClock {
public:
    explicit FollowingMonotonicClock(const FakeClock& wall) : _wall(wall) {}
    qint64 elapsedMs() const override { return _wall.nowMs(); }

private:
    const FakeClock& _wall;
};

// 2025-03-04 10:00:00 local time.
inline QDateTime morning() { return QDateTime(QDate(2025, 3, 4), QTime(10, 0, 0)); }

// Builds a session as the server lists it. The time is written as ISO text in whole seconds, so
// milliseconds are lost, and an empty mood is sent as an empty string, not left out.
inline Json sessionJson(const QString& id, const QString& subject, int seconds, const QDateTime& completedAt,
                        const QString& mood = QStringLiteral("GREAT"), const QString& type = QStringLiteral("POMODORO")) {
    return Json{{"id", id.toStdString()},
                {"subject", subject.toStdString()},
                {"type", type.toStdString()},
                {"durationSeconds", seconds},
                {"mood", mood.toStdString()},
                {"completedAt", completedAt.toString(Qt::ISODate).toStdString()}};
}

class TimerScreenFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        auto fakeClock = std::make_unique<FakeClock>(morning().toMSecsSinceEpoch());
        // The pointer is taken before the move hands the clock to the registry, so that tests can
        // still advance it.
        clock = fakeClock.get();
        ServiceRegistry::instance().setClock(std::move(fakeClock));
        ServiceRegistry::instance().set<MonotonicClock>(
            std::unique_ptr<MonotonicClock>(std::make_unique<FollowingMonotonicClock>(*clock)));
        ServiceRegistry::instance().set<LocalNotifications>(std::make_unique<testing_support::FakeLocalNotifications>());
        // Plays the menu bar's host side and answers every call with success, so the service finds
        // a handler at the other end.
        ChannelMessenger::instance().setHandler(MacMenuBarService::channelName(), ChannelEnd::Host,
                                                [](const MethodCall&) { return MethodResult::success(true); });

        server = std::make_unique<TestServer>();
        // If the server does not start, gtest skips the test body but still runs TearDown, which
        // can rely on the server object because it already exists.
        ASSERT_TRUE(server->start());
        AppEnv::setApiBaseUrlOverride(server->apiBase());
        server->route("GET", "/health", ScriptedResponse::json(200, Json{{"status", "ok"}}));
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        // Answers from the field at the time of the request, not from a copy made here.
        server->route("GET", "/study-sessions", [this](const RecordedRequest&) {
            return ScriptedResponse::json(200, Json{{"sessions", serverSessions}});
        });
        server->route("GET", "/study-sessions/today-summary", [this](const RecordedRequest&) {
            return ScriptedResponse::json(200, serverSummary);
        });
        // The created sessions are numbered from ss_1 on within a test; the new session is not
        // added to serverSessions, so a later GET does not list it unless the test puts it there.
        server->route("POST", "/study-sessions", [this](const RecordedRequest&) {
            ++created;
            return ScriptedResponse::json(201, Json{{"data", {{"id", "ss_" + std::to_string(created)}}}});
        });
        server->route("PATCH", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
        server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
        server->route("GET", "/user/subjects", [this](const RecordedRequest&) { return ScriptedResponse::json(200, serverSubjects); });
        server->route("POST", "/user/subjects", ScriptedResponse::json(201, Json::object()));
        server->route("DELETE", "/user/subjects/*", ScriptedResponse::json(200, Json::object()));
        ApiClient::instance().setBaseUrl(server->apiBase());
        // The token and the user id belong together: they make the app act as the signed-in user
        // u1.
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
    }

    // The order matters. The navigator goes first and takes the screen with it, then the timer
    // stops, and syncs and requests run out while the store and the server still exist. Only then
    // is the store torn down, and the server last.
    void TearDown() override {
        navigator.reset();
        runTask(engine().stopTimer());
        waitUntil([] {
            auto& s = SyncService::instance();
            return !s.isSyncing() && !s.pullInFlight();
        });
        server->waitIdle();
        StoreFixture::TearDown();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        server.reset();
    }

    static BackgroundTimerService& engine() { return BackgroundTimerService::instance(); }

    // Shows the screen and, unless waitForLoad is false, returns after its first load has
    // completed. Pass false to look at the state before the refresh has ended.
    TimerScreen& open(std::optional<QString> mode = std::nullopt, int width = 1100, bool waitForLoad = true) {
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        // The navigator takes over the screen as its root page, so it is created without an owner
        // here and screenPtr only watches it.
        screenPtr = new TimerScreen(std::move(mode));
        navigator->setRoot(screenPtr);
        navigator->resize(width, 1000);
        navigator->show();
        waitUntil([this] { return navigator->isVisible(); });
        if (waitForLoad) {
            EXPECT_TRUE(waitUntil([this] { return screenPtr->loadsCompleted() >= 1; }));
        }
        return *screenPtr;
    }
    TimerScreen& screen() { return *screenPtr; }

    template <typename W = QWidget>
    W* find(const QString& name) const {
        // Gives the first match, or null when there is none or open() has not run yet.
        return navigator ? navigator->findChild<W*>(name) : nullptr;
    }
    void click(const QString& name) {
        auto* b = find<QAbstractButton>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        // Asks whether the button would show within the navigator, because a click sent by QTest
        // to a hidden button would prove nothing about what a user can reach.
        ASSERT_TRUE(b->isVisibleTo(navigator.get())) << name.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    // The dialog on top (a closed one may linger until its deletion).
    FocusSessionCompleteModal* modal() const {
        OverlayHandle* top = navigator ? navigator->topOverlay() : nullptr;
        return top ? qobject_cast<FocusSessionCompleteModal*>(top->content()) : nullptr;
    }
    // Still returns when the wait runs out, and then the result may be null, so callers must check
    // it.
    FocusSessionCompleteModal* waitForModal() {
        waitUntil([this] { return modal() != nullptr && modal()->isVisible(); });
        return modal();
    }
    QString modalDuration() const {
        auto* l = navigator->findChild<QLabel*>(QStringLiteral("sessionModalDuration"));
        return l ? l->text() : QString();
    }

    // Lets the engine's start finish, then moves time on.
    void waitRunning() { ASSERT_TRUE(waitUntil([] { return engine().state().isRunning() && !engine().state().isPaused(); })); }

    // Compares the start of the path, in the order of the server's record: "/user/subjects" also
    // finds "/user/subjects/x", while a trailing slash leaves out the bare route.
    [[nodiscard]] QStringList requests(const QByteArray& method, const QString& prefix) const {
        QStringList out;
        for (const auto& r : server->requests())
            if (r.method == method && r.apiPath.startsWith(prefix)) out << r.apiPath;
        return out;
    }
    // The path must match exactly here, and the whole requests are returned so that tests can read
    // their bodies.
    [[nodiscard]] std::vector<RecordedRequest> posts() const {
        std::vector<RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.method == "POST" && r.apiPath == u"/study-sessions") out.push_back(r);
        return out;
    }
    static JsonList storedSessions() { return LocalStorageService::instance().getEntityList(StoreKeys::cachedStudySessions); }
    bool hasMessage(const QString& text) const { return screenPtr && screenPtr->messages().contains(text); }

    std::unique_ptr<TestServer> server;
    // Owned by the service registry, not by the fixture; it must not be deleted here.
    FakeClock* clock = nullptr;
    std::unique_ptr<Navigator> navigator;
    // Turns null by itself when the navigator deletes the screen, which hasMessage() relies on.
    QPointer<TimerScreen> screenPtr;
    // By default the server has no sessions, an empty summary and no subjects.
    Json serverSessions = Json::array();
    Json serverSummary = Json::object();
    Json serverSubjects = Json::array();
    int created = 0;
};

} // namespace timer_ui_test
