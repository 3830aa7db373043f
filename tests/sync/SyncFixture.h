#pragma once
// A fresh store, a loopback server that the client and the health probe both point at, a fake clock, and a
// signed-in account "u1" with a token. "/sync/pull" answers {} unless a test routes it otherwise.
#include "ApiFixture.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"
#include "constants/AppEnv.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "models/sync/SyncAction.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "store/LocalStorageService.h"
#include "services/sync/ReplayClaims.h"
#include "services/sync/SyncService.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QStringList>
#include <memory>

class SyncFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        server->route("GET", "/sync/pull", testing_support::ScriptedResponse::json(200, Json::object()));
        // No refresh token: a 401 reaches the outbox as it stands.
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        sync().setCurrentUserId(QStringLiteral("u1"));
    }

    void TearDown() override {
        // Runs, reruns and pulls started without being awaited finish before the services go.
        testing_support::waitUntil([] {
            auto& s = SyncService::instance();
            return !s.isSyncing() && !s.pullInFlight();
        });
        ApiFixture::TearDown();
    }

    // The app stops (its process gone: every service dropped, its requests in flight ended, its replay claims
    // no longer held) and starts again on the same folder, signed in as account, with the outbox read and its
    // start-up replay begun. No answer to the old app's requests reaches the new app's services.
    void restartApp(const QString& account = QStringLiteral("u1")) {
        reopenStore();
        for (QNetworkReply* reply : network::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly))
            if (reply->isRunning()) reply->abort();
        QCoreApplication::processEvents();
        ReplayClaims::beginNewStart();
        installFakeClock();
        ApiClient::instance().setBaseUrl(server->apiBase());
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        sync().init();
    }

    static SyncService& sync() { return SyncService::instance(); }
    static LocalStorageService& store() { return LocalStorageService::instance(); }

    static SyncAction action(const QString& id, const QString& method, const QString& endpoint,
                             const Json& payload = Json(), const std::optional<QString>& localId = std::nullopt,
                             const std::optional<QString>& userId = QStringLiteral("u1")) {
        SyncAction a;
        a.id = id;
        a.method = method;
        a.endpoint = endpoint;
        a.payload = payload;
        a.createdAt = QDateTime::currentDateTime();
        a.localId = localId;
        a.userId = userId;
        return a;
    }
    // Queues directly in the store (no run starts), then recounts as start-up would.
    static void queue(std::initializer_list<SyncAction> actions) {
        for (const auto& a : actions) store().enqueueAction(a);
        sync().refreshStatus();
    }

    static QStringList outboxEndpoints() {
        QStringList out;
        for (const auto& a : store().getOutbox()) out << a.method + u' ' + a.endpoint;
        return out;
    }

    // The replayed requests in arrival order, as "METHOD /path", leaving out the pull and the probe.
    QStringList replayed() const {
        QStringList out;
        for (const auto& r : server->requests()) {
            QString path = r.path;
            path.remove(QStringLiteral("/api/app/v1"));
            if (path == u"/sync/pull" || path == u"/health") continue;
            out << QString::fromLatin1(r.method) + u' ' + path;
        }
        return out;
    }

    SyncResult runSync() { return testing_support::runTask(sync().syncNow()); }

    void waitIdle() {
        ASSERT_TRUE(testing_support::waitUntil([] {
            auto& s = SyncService::instance();
            return !s.isSyncing() && !s.pullInFlight();
        }));
    }
};
