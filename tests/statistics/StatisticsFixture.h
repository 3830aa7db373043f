/*
 * Surrounds a statistics service test with the singletons it depends on. SetUp prepares the store,
 * replaces the registry's clock and starts the server before the client is given its address;
 * TearDown stops the server before the store's own teardown. In between, a test scripts answers
 * with the route helpers, seeds the store, runs the service and reads back what was stored.
 */
#pragma once
// A fresh store, the test server as the API (signed in), a fake clock on Wednesday 11 March 2026, 10:00 local.
#include "FakeClock.h"
#include "QtPrinters.h"
#include "LogCapture.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/statistics/AnalyticsService.h"

#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>


namespace statistics_test {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

// Uses the machine's own time zone, so the local calendar date is the same wherever the tests run.
inline qint64 localMs(int y, int m, int d, int h = 10, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

class StatisticsFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        auto fake = std::make_unique<FakeClock>(localMs(2026, 3, 11));
        // The raw pointer is taken before the move, which leaves the unique_ptr null. The registry
        // then owns the clock, and tests move the time through this pointer without deleting it.
        clock = fake.get();
        ServiceRegistry::instance().setClock(std::move(fake));
        ASSERT_TRUE(server.start());
        ApiClient::instance().setBaseUrl(server.apiBase());
        ApiClient::instance().setTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
    }
    void TearDown() override {
        // Lets the event loop run for 10 ms, so that pending events are handled while the server
        // and the store still exist.
        QTest::qWait(10);
        server.stop();
        StoreFixture::TearDown();
    }

    static AnalyticsService& service() { return AnalyticsService::instance(); }
    void routeJson(const QString& path, const char* body) {
        server.route("GET", path, ScriptedResponse::json(200, Json::parse(body)));
    }
    void routeDown(const QString& path) { server.route("GET", path, ScriptedResponse::dropped()); }
    void allDown() {
        for (const char* p : {"/analytics/weekly", "/analytics/subjects", "/analytics/streak", "/analytics/heatmap",
                              "/analytics/trends"})
            routeDown(QString::fromLatin1(p));
    }
    // Wraps the snapshot in a list of one, the form in which a fetch stores it.
    void storeCached(const Json& snapshot) {
        store().saveEntityList(AnalyticsService::cacheKey, JsonList{snapshot});
    }
    [[nodiscard]] JsonList stored(const QString& key) { return store().getEntityList(key); }

    TestServer server;
    FakeClock* clock = nullptr;
};

} // namespace statistics_test
