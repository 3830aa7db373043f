#pragma once
// A fresh store, the loopback server as the API (signed in as "u1"), a fake clock set to a fixed local time,
// and helpers to build sessions and read the stored lists and the outbox.
#include "FakeClock.h"
#include "LogCapture.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "core/Async.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "services/sessions/FocusTimerService.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace sessions_test {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

// 2025-03-04 10:00:00 local time, whatever the machine's zone.
inline QDateTime morning() { return QDateTime(QDate(2025, 3, 4), QTime(10, 0, 0)); }

inline StudySessionModel makeSession(const QString& id, const QString& subject, int seconds, const QDateTime& completedAt,
                                     const QString& type = QStringLiteral("POMODORO"),
                                     const QString& mood = QStringLiteral("Great"), const QString& notes = {}) {
    StudySessionModel s;
    s.id = id;
    s.subject = subject;
    s.topic = subject;
    s.durationSeconds = seconds;
    s.durationMinutes = std::max(1, int(std::lround(seconds / 60.0)));
    s.type = type;
    s.notes = notes;
    s.mood = mood;
    s.completedAt = completedAt;
    s.createdAt = completedAt;
    s.xpEarned = s.durationMinutes * 2;
    return s;
}

inline QStringList idsOf(const QList<StudySessionModel>& list) {
    QStringList out;
    for (const auto& s : list) out << s.id;
    return out;
}

// Runs task to its end and counts it in finished (for work started while a request is out).
template <typename T>
QCoro::Task<> countWhenDone(QCoro::Task<T> task, int& finished) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
    ++finished;
}

class SessionFixture : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        auto fakeClock = std::make_unique<FakeClock>(morning().toMSecsSinceEpoch());
        clock = fakeClock.get();
        ServiceRegistry::instance().setClock(std::move(fakeClock));
        server = std::make_unique<TestServer>();
        ASSERT_TRUE(server->start());
        AppEnv::setApiBaseUrlOverride(server->apiBase());
        server->route("GET", "/health", ScriptedResponse::json(200, Json::parse(R"({"status":"ok"})")));
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        ApiClient::instance().setBaseUrl(server->apiBase());
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
    }

    void TearDown() override {
        waitUntil([] {
            auto& s = SyncService::instance();
            return !s.isSyncing() && !s.pullInFlight();
        });
        StoreFixture::TearDown();
        AppEnv::setApiBaseUrlOverride(std::nullopt);
        server.reset();
    }

    static FocusTimerService& service() { return FocusTimerService::instance(); }

    // Every further request goes to a port where nothing listens: it fails without an answer (the app goes
    // offline, so nothing queued is replayed).
    void goOffline() {
        TestServer closed;
        ASSERT_TRUE(closed.start());
        const QString base = closed.apiBase();
        closed.stop();
        ApiClient::instance().setBaseUrl(base);
    }
    void goOnline() {
        ApiClient::instance().setBaseUrl(server->apiBase());
        ConnectivityService::instance().reportReachable();
    }

    static JsonList stored(const QString& key) { return LocalStorageService::instance().getEntityList(key); }
    static void storeSessions(const QList<StudySessionModel>& list) {
        JsonList out;
        for (const auto& s : list) out.push_back(s.toJson());
        LocalStorageService::instance().saveEntityList(StoreKeys::cachedStudySessions, out);
    }
    static QStringList storedIds() {
        QStringList out;
        for (const Json& e : stored(StoreKeys::cachedStudySessions)) out << json::str(e, {"id"});
        return out;
    }
    static std::vector<SyncAction> outbox() { return LocalStorageService::instance().getOutbox(); }

    // The requests that reached the server, as "METHOD /path-as-sent", leaving out the probe and the pull.
    QStringList sent() const {
        QStringList out;
        for (const auto& r : server->requests()) {
            QString path = r.rawPath;
            path.remove(QStringLiteral("/api/app/v1"));
            if (path == u"/sync/pull" || path == u"/health") continue;
            out << QString::fromLatin1(r.method) + u' ' + path;
        }
        return out;
    }

    std::unique_ptr<TestServer> server;
    FakeClock* clock = nullptr;
};

} // namespace sessions_test
