#pragma once
// A fresh store, the loopback server as the API, a fake clock, and a signed-in account "u1" (Riya) restored
// from the store as at start-up. The profile routes a test does not set answer as a quiet server would.
#include "ApiFixture.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/StoreKeys.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QTest>

namespace profile_test {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

inline Json riya() {
    return Json{{"id", "u1"},
                {"name", "Riya Sharma"},
                {"email", "riya@example.com"},
                {"targetExam", "SSC CGL 2026"},
                {"preparingExams", Json::array({"SSC CGL 2026", "IBPS PO 2026"})},
                {"avatarUrl", ""},
                {"role", "STUDENT"},
                {"phone", ""},
                {"bio", "Mornings only"},
                {"city", "Pune"}};
}

class ProfileFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        server->route("GET", "/notifications", ScriptedResponse::json(200, {{"items", Json::array()}}));
        server->route("GET", "/notifications/unread-count", ScriptedResponse::json(200, {{"count", 0}}));
        QObject::connect(server.get(), &testing_support::TestServer::requestAnswered, server.get(),
                         [this](const RecordedRequest&, int) { ++answered; });
    }

    void TearDown() override {
        settle();
        waitUntil(
            [] { return !SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight(); });
        ApiFixture::TearDown();
    }

    // Signs "user" in from the store, as a restart with a stored session does; the profile fetch it starts is
    // answered with the same user unless the test routes it otherwise first.
    void signIn(const Json& user = riya()) {
        if (!routedProfile)
            server->route("GET", "/user/profile", ScriptedResponse::json(200, {{"user", user}}));
        store().setAccessToken(QStringLiteral("token-1"));
        store().setUserData(user);
        // The outbox is up before the session is restored, as at the app's start.
        (void)SyncService::instance();
        // Signed in from the store, then once more with the server's copy of the user.
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&AuthService::instance(), &AuthService::changed, [&changes] { ++changes; });
        AuthService::instance().restoreCachedSession();
        waitUntil([&changes] { return changes >= 2; });
        QObject::disconnect(counting);
        settle();
    }

    // Lets requests started in the background finish before the test looks.
    void settle() {
        int seen = -1;
        while (seen != server->requestCount()) {
            seen = server->requestCount();
            QTest::qWait(20);
            waitUntil([this] { return answered >= server->requestCount(); }, 3000);
        }
    }

    // Every request that failed for want of an answer leaves the app offline: the probe fails too, so nothing
    // replays the outbox behind the test's back.
    void goOffline() {
        server->route("GET", "/health", ScriptedResponse::dropped());
        server->route("PATCH", "/user/profile", ScriptedResponse::dropped());
    }

    [[nodiscard]] static AuthService& auth() { return AuthService::instance(); }
    [[nodiscard]] static std::vector<SyncAction> outbox() {
        return LocalStorageService::instance().getOutbox();
    }
    [[nodiscard]] QList<RecordedRequest> requests(const QByteArray& method, const QString& path) const {
        QList<RecordedRequest> out;
        for (const auto& r : server->requestsTo(path))
            if (r.method == method) out << r;
        return out;
    }
    [[nodiscard]] Json storedUser() { return store().getUserData().value_or(Json()); }

    bool routedProfile = false;
    int answered = 0;
};

} // namespace profile_test
