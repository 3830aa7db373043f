/*
 * Common ground for the tests that run the notification services against a scripted server. The
 * free functions build JSON shaped like the server's answers and reduce a feed to its ids for
 * comparison. The fixture puts the fakes into the registry, then tests route answers on the
 * server, act through the service accessors and wait for the effect. Tearing down goes the other
 * way: the stream is stopped before the base fixture goes.
 */
#pragma once
// A fresh registry and store, a fake clock, the test server as the API (signed in as "access-1"), a fake push
// provider and fake local notifications; the stream and push service are let out of the test-harness mode.
#include "ApiFixture.h"
#include "FakeClock.h"
#include "FakeLocalNotifications.h"
#include "FakePushMessaging.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "store/LocalStorageService.h"
#include "services/notifications/NotificationStream.h"
#include "services/notifications/NotificationsService.h"
#include "services/notifications/PushNotificationsService.h"

#include <gtest/gtest.h>

namespace notify_test {

using testing_support::FakeClock;
using testing_support::FakeLocalNotifications;
using testing_support::FakePushMessaging;
using testing_support::LogCapture;
using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

inline const QString kStreamPath = QStringLiteral("/notifications/stream");
inline const QString kCacheKey = QStringLiteral("svo_cached_notifications");

// For example, item("f1", "Fetched") is an unread GENERAL notification with the body "Body of
// Fetched". The fixed createdAt keeps the result independent of the clock.
inline Json item(const std::string& id, const std::string& title, bool isRead = false) {
    Json j = Json::object();
    j["id"] = id;
    j["title"] = title;
    j["body"] = "Body of " + title;
    j["type"] = "GENERAL";
    j["isRead"] = isRead;
    j["createdAt"] = "2025-12-01T09:00:00.000Z";
    j["link"] = nullptr;
    return j;
}

inline Json feed(std::initializer_list<Json> items) {
    Json j = Json::object();
    // Set before the loop, so feed({}) still holds an empty items array and not a missing key.
    j["items"] = Json::array();
    for (const auto& i : items)
        j["items"].push_back(i);
    return j;
}

// Keeps the order of the feed, so a comparison checks the order as well as the members.
inline QStringList ids(const QList<AppNotification>& list) {
    QStringList out;
    for (const auto& n : list)
        out << n.id;
    return out;
}

class NotificationFixture : public ApiFixture {
protected:
    void SetUp() override {
        ApiFixture::SetUp();
        installFakeClock();
        ApiClient::instance().setTokens(QStringLiteral("access-1"), QStringLiteral("refresh-1"));
        // The registry owns both fakes; these pointers are borrowed so that tests can set and read
        // the fakes' state, and they last only as long as the registry keeps the objects.
        push = static_cast<FakePushMessaging*>(
            &ServiceRegistry::instance().set<PushMessaging>(std::make_unique<FakePushMessaging>()));
        local = static_cast<FakeLocalNotifications*>(
            &ServiceRegistry::instance().set<LocalNotifications>(std::make_unique<FakeLocalNotifications>()));
        service().stream().setTesting(false);
        pushService().setTesting(false);
        // The default answer is a stream that stays open. Tests that need failures route the same
        // path again.
        server->route("GET", kStreamPath, ScriptedResponse::eventStream());
    }

    void TearDown() override {
        // Stopped first, so no open connection or pending reconnect is left while the base fixture
        // takes its parts down.
        NotificationsService::instance().stopStream();
        ApiFixture::TearDown();
    }

    static NotificationsService& service() { return NotificationsService::instance(); }
    static NotificationStream& stream() { return NotificationsService::instance().stream(); }
    static PushNotificationsService& pushService() { return PushNotificationsService::instance(); }

    // Opens the stream and waits until the server holds it open.
    void openStream() {
        service().startStream();
        // Both ends are checked, because the server may hold the stream open before the client has
        // seen the answer.
        ASSERT_TRUE(waitUntil([&] { return server->openStreamCount(kStreamPath) == 1 && stream().isOpen(); }));
    }

    // Counts requests of every method on the path, so a POST and a DELETE to the same path make
    // two.
    [[nodiscard]] int requestsTo(const QString& path) const { return int(server->requestsTo(path).size()); }

    FakePushMessaging* push = nullptr;
    FakeLocalNotifications* local = nullptr;
};

} // namespace notify_test
