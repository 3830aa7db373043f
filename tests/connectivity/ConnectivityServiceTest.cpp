/*
 * Drives the connectivity service against a local test server and a clock moved by hand, checking
 * when its online flag flips, who hears of it, and what a health probe sends and accepts.
 * Reachable and unreachable reports move the flag; a real change emits onlineChanged, and the way
 * back also runs the reconnect listeners. Probes come either from the timer, by advancing the
 * clock after start(), or from calling _probe() directly. The service, the API client and the
 * registry are process-wide, so the fixture resets the registry before and after each test.
 */
#include "FakeClock.h"
#include "QtPrinters.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

// Readable failure output for Qt strings.

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

namespace {

class ConnectivityTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        // The unique_ptr hands ownership to the registry; the raw pointer stays behind only so
        // that tests can advance time, and must not be deleted here.
        clock = new FakeClock();
        ServiceRegistry::instance().setClock(std::unique_ptr<Clock>(clock));
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(server.start());
        AppEnv::setApiBaseUrlOverride(server.apiBase());
    }
    void TearDown() override {
        ServiceRegistry::instance().reset();
        // The override outlives the fixture, so leaving it set would point later tests at a
        // stopped server.
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        server.stop();
    }
    static ConnectivityService& service() { return ConnectivityService::instance(); }
    int healthRequests() const { return int(server.requestsTo(QStringLiteral("/health")).size()); }

    FakeClock* clock = nullptr;
    TestServer server;
};

TEST_F(ConnectivityTest, StartsOnlineAndNotifiesOnlyRealChanges) {
    EXPECT_TRUE(service().online());
    QSignalSpy changes(&service(), &ConnectivityService::onlineChanged);
    int reconnects = 0;
    service().addReconnectListener(QStringLiteral("a"), [&] { ++reconnects; });

    // The flag already starts as true, so this report changes nothing and must stay silent.
    service().reportReachable();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(reconnects, 0);

    service().reportUnreachable();
    service().reportUnreachable();
    EXPECT_FALSE(service().online());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(reconnects, 0); // only the way back runs listeners

    service().reportReachable();
    service().reportReachable();
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(reconnects, 1);

    // A second round trip shows that listeners stay registered: two more changes make four, and
    // the signal's argument is the new state.
    service().reportUnreachable();
    service().reportReachable();
    EXPECT_EQ(reconnects, 2);
    EXPECT_EQ(changes.count(), 4);
    EXPECT_EQ(changes.at(0).at(0).toBool(), false);
    EXPECT_EQ(changes.at(1).at(0).toBool(), true);
}

TEST_F(ConnectivityTest, ListenersRunInOrderOverACopyAndErrorsAreLogged) {
    LogCapture log;
    QStringList ran;
    service().addReconnectListener(QStringLiteral("first"), [&] { ran << "first"; });
    // A name already taken keeps its first callback, so "duplicate" never shows up in the expected
    // lists.
    service().addReconnectListener(QStringLiteral("first"), [&] { ran << "duplicate"; });
    // The exception must not stop the run: it is caught and logged, and "adds" and "last" still
    // follow.
    service().addReconnectListener(QStringLiteral("broken"), [&] {
        ran << "broken";
        throw std::runtime_error("listener failed");
    });
    service().addReconnectListener(QStringLiteral("adds"), [&] {
        ran << "adds";
        // Added in the middle of a run, "late" waits for the next reconnect. That second run
        // registers it again, which the taken name turns into nothing, so it appears once.
        service().addReconnectListener(QStringLiteral("late"), [&] { ran << "late"; });
    });
    service().addReconnectListener(QStringLiteral("last"), [&] { ran << "last"; });

    service().reportUnreachable();
    service().reportReachable();
    EXPECT_EQ(ran, (QStringList{"first", "broken", "adds", "last"}));
    EXPECT_TRUE(log.contains(QStringLiteral("[ConnectivityService reconnect listener error]: listener failed")))
        << log.lines().join('\n').toStdString();

    ran.clear();
    service().reportUnreachable();
    service().reportReachable();
    EXPECT_EQ(ran, (QStringList{"first", "broken", "adds", "last", "late"}));
}

TEST_F(ConnectivityTest, ProbesOnlyWhileOfflineAtTheTick) {
    server.route("GET", "/health", ScriptedResponse::json(200, Json{{"status", "ok"}}));
    service().start();
    service().start(); // only the first call counts
    EXPECT_EQ(clock->activeTimerCount(), 1);

    clock->advance(8'000);
    clock->advance(8'000);
    // The condition is never true, so this simply lets 50 ms of real time pass in which a stray
    // request could reach the server.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(healthRequests(), 0); // online: no traffic of its own

    int reconnects = 0;
    service().addReconnectListener(QStringLiteral("count"), [&] { ++reconnects; });
    service().reportUnreachable();
    // The timer started at 0 and the clock stands at 16,000, so the next tick is due at 24,000;
    // this stops at 23,999 and the advance by 1 reaches it.
    clock->advance(7'999);
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(healthRequests(), 0); // not at once: at the next tick
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return service().online(); }));
    EXPECT_EQ(healthRequests(), 1);
    EXPECT_EQ(reconnects, 1);
}

TEST_F(ConnectivityTest, TheProbeSendsNoneOfTheAppsHeadersAndUsesTheProductionBase) {
    // Cookies set by an earlier answer of the shared manager must not ride along either.
    server.route("GET", "/login-ish", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json::object());
        r.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("sid=abc; Path=/")));
        return r;
    });
    // With a token set and a cookie received, ordinary API requests have something to carry, so
    // the missing headers below mean something.
    ApiClient::instance().setTokens(QStringLiteral("tok"));
    runTask(ApiClient::instance().get(QStringLiteral("/login-ish")));

    server.route("GET", "/health", ScriptedResponse::json(200, Json::object()));
    service().reportUnreachable();
    // The timer was never started, so this direct call accounts for the single request expected.
    EXPECT_TRUE(runTask(service()._probe()));
    const auto probes = server.requestsTo(QStringLiteral("/health"));
    ASSERT_EQ(probes.size(), 1);
    EXPECT_EQ(probes.first().path, QStringLiteral("/api/app/v1/health"));
    for (const QByteArray name : {"Authorization", "X-Client-Type", "Content-Type", "Accept", "Cookie"})
        EXPECT_FALSE(probes.first().hasHeader(name)) << name.toStdString();
    EXPECT_TRUE(probes.first().body.isEmpty());
}

TEST_F(ConnectivityTest, AnyAnswerCountsAsOnline) {
    for (const int status : {200, 404, 500, 503}) {
        // Going offline in each round makes the online flag below the work of this status alone,
        // not left over from the one before.
        service().reportUnreachable();
        server.enqueue("GET", "/health", ScriptedResponse::text(status, "whatever"));
        EXPECT_TRUE(runTask(service()._probe())) << status;
        EXPECT_TRUE(service().online()) << status;
    }
}

TEST_F(ConnectivityTest, AHealthAnswerOfAnySizeIsAnAnswerButNeverTakenInWhole) {
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case {
        const char* name;
        qint64 bytes;
        bool chunked;
        bool cut; // given up long before its end
    };
    const std::vector<Case> cases{
        {"just under, declared", 64 * 1024 - 1, false, false},
        {"just under, chunked", 64 * 1024 - 1, true, false},
        {"far over, declared", 64 * kMiB, false, true},
        {"far over, chunked", 64 * kMiB, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service().reportUnreachable();
        // The server's byte counter runs on across cases, so each case is measured as a
        // difference.
        const qint64 before = server.generatedBytesWritten();
        server.route("GET", "/health", ScriptedResponse::generated(503, c.bytes, c.chunked));
        EXPECT_TRUE(runTask(service()._probe()));
        EXPECT_TRUE(service().online());
        // The count is final only once the server has stopped generating; read earlier, it could
        // still grow.
        EXPECT_TRUE(waitUntil([&] { return server.generatingCount() == 0; }));
        const qint64 written = server.generatedBytesWritten() - before;
        if (c.cut) EXPECT_LT(written, 16 * kMiB); // what the system's socket buffers took in, at most
        else EXPECT_EQ(written, c.bytes);
    }
}

TEST_F(ConnectivityTest, AFailedProbeKeepsTheAppOffline) {
    server.route("GET", "/health", ScriptedResponse::dropped());
    // No unreachable report comes first, so the flag goes from true to false through the probe
    // alone.
    EXPECT_FALSE(runTask(service()._probe())); // even from online: a failed probe means offline
    EXPECT_FALSE(service().online());

    // The first failure was a dropped connection; now nothing listens. TearDown stops the server
    // again, so stop() has to bear a second call.
    server.stop();
    EXPECT_FALSE(runTask(service()._probe()));
    EXPECT_FALSE(service().online());
}

TEST_F(ConnectivityTest, TheProbeGivesUpAfterSixSeconds) {
    server.route("GET", "/health", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json::object());
        r.delayMs = 10'000;
        return r;
    });
    service().reportUnreachable();
    std::optional<bool> result;
    // The lambda object dies at the end of this statement, so captures would dangle; the task is
    // moved into the coroutine's own parameters instead. The result is held by reference and must
    // outlive the coroutine.
    [](QCoro::Task<bool> probe, std::optional<bool>& out) -> QCoro::Task<> { out = co_await std::move(probe); }(
        service()._probe(), result);
    // Waiting for the request to arrive ensures the probe is under way before the clock moves;
    // 5,999 leaves it pending and one more reaches 6,000.
    ASSERT_TRUE(waitUntil([&] { return healthRequests() == 1; }));
    clock->advance(5'999);
    waitUntil([] { return false; }, 50);
    EXPECT_FALSE(result.has_value());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(*result);
    EXPECT_FALSE(service().online());
}

TEST_F(ConnectivityTest, NeverTwoProbesAtOnce) {
    server.route("GET", "/health", [](const RecordedRequest&) {
        ScriptedResponse r = ScriptedResponse::json(200, Json::object());
        // The delay holds the first probe open while the second one and the tick are tried.
        r.delayMs = 100;
        return r;
    });
    service().start();
    service().reportUnreachable();
    clock->advance(8'000); // the timer's probe is out
    ASSERT_TRUE(waitUntil([&] { return healthRequests() == 1; }));

    // A resume meanwhile yields the current flag without a second request; so does a tick.
    EXPECT_FALSE(runTask(service()._probe()));
    service().tick();
    ASSERT_TRUE(waitUntil([&] { return service().online(); }));
    EXPECT_EQ(healthRequests(), 1);
}

TEST_F(ConnectivityTest, AnAnswerWhileOfflineRunsTheListenersOnce) {
    int reconnects = 0;
    service().addReconnectListener(QStringLiteral("count"), [&] { ++reconnects; });
    server.route("GET", "/broken", ScriptedResponse::json(500, Json{{"message", "Boom"}}));
    server.route("GET", "/denied", ScriptedResponse::json(401, Json{{"message", "No"}}));

    service().reportUnreachable();
    // An error status throws to the caller, yet it is still an answer, so the service goes online.
    EXPECT_THROW(runTask(ApiClient::instance().get(QStringLiteral("/broken"))), ApiException);
    EXPECT_TRUE(service().online());
    EXPECT_EQ(reconnects, 1);

    service().reportUnreachable();
    EXPECT_THROW(runTask(ApiClient::instance().get(QStringLiteral("/denied"))), ApiException);
    // The second refusal arrives when the service is already online, so the count stays at two.
    EXPECT_THROW(runTask(ApiClient::instance().get(QStringLiteral("/denied"))), ApiException);
    EXPECT_EQ(reconnects, 2);
}

} // namespace
