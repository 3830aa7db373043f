#pragma once
// A fresh store, a fake clock, the loopback server as the API, and session hooks that record when they run
// and whether the client still held its token at that moment.
#include "ApiFixture.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/auth/AuthService.h"
#include "store/LocalStorageService.h"
#include "services/infra/SessionHooks.h"
#include "services/sync/SyncService.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <algorithm>

namespace auth_test {

using testing_support::FakeClock;
using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

inline Json userJson(const char* id, const char* name = "Asha Rao", const char* email = "asha@example.test") {
    return Json{{"id", id}, {"name", name}, {"email", email}, {"targetExam", "UPSC"}};
}

class AuthFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        connect();
        auto& hooks = SessionHooks::instance();
        hooks.addStartHook(QStringLiteral("test"), [this] { hookEvents << QStringLiteral("start"); });
        hooks.addEndHook(QStringLiteral("test"), [this]() -> QCoro::Task<> {
            hookEvents << (ApiClient::instance().isAuthenticated() ? QStringLiteral("end:authorised")
                                                                   : QStringLiteral("end:no-token"));
            co_return;
        });
    }

    void TearDown() override {
        settle();
        ApiFixture::TearDown();
    }

    // Lets background requests (profile refresh, picture copy) finish, before the test goes on or the services
    // go. The server alone cannot tell: a request the client has started may not have reached it yet (the
    // transport runs in its own thread), and an answer it has written may not have been taken in. So the client's
    // own replies are waited for first; once none runs, whatever they started has been sent.
    void settle() {
        EXPECT_TRUE(waitUntil(clientIdle));
        EXPECT_TRUE(server->waitIdle());
    }

    static bool clientIdle() {
        const auto replies = network::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
        return std::none_of(replies.begin(), replies.end(), [](const QNetworkReply* r) { return r->isRunning(); });
    }

    static AuthService& auth() { return AuthService::instance(); }
    static LocalStorageService& store() { return LocalStorageService::instance(); }
    static ApiClient& api() { return ApiClient::instance(); }

    void storeSession(const QString& access, const std::optional<QString>& refresh, const Json& user) {
        store().setAccessToken(access);
        if (refresh) store().setRefreshToken(*refresh);
        store().setUserData(user);
    }

    // Paths of the API requests in arrival order, as "METHOD /path", without the health probe.
    QStringList calls() const {
        QStringList out;
        for (const auto& r : server->requests())
            if (r.apiPath != u"/health") out << QString::fromLatin1(r.method) + u' ' + r.apiPath;
        return out;
    }

    QStringList hookEvents;
    int answered = 0;

private:
    void connect() {
        QObject::connect(server.get(), &TestServer::requestAnswered, server.get(),
                         [this](const RecordedRequest&, int) { ++answered; });
    }
};

} // namespace auth_test
