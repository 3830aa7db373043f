// Two replays over one stored outbox: two handles on the store file in one app, each with its own outbox service.
// A change queued once reaches the server once. Only one app runs on a data folder, so what another app's run
// left in the store holds nothing back.
#include "SyncFixture.h"

#include "QtPrinters.h"

#include "constants/StoreKeys.h"
#include "services/auth/AuthService.h"
#include "services/shell/BrandingService.h"
#include "services/shell/FeatureFlagService.h"

#include <QUuid>
#include <memory>
#include <unistd.h>

using testing_support::ScriptedResponse;
using testing_support::runTask;
using testing_support::waitUntil;

class SyncSharedOutboxTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        otherStore = std::make_unique<LocalStorageService>();
        runTask(otherStore->init(storeFolder()));
        auto& r = ServiceRegistry::instance();
        otherSync = std::make_unique<SyncService>(r.get<ApiClient>(), *otherStore, r.get<ConnectivityService>(),
                                                  r.get<AuthService>(), r.get<FeatureFlagService>(),
                                                  r.get<BrandingService>());
        otherSync->setCurrentUserId(QStringLiteral("u1"));
        // Each create gets the next server id, so a second copy of one would be a second record.
        server->route("POST", "/todos", [this](const auto&) {
            ScriptedResponse answer = ScriptedResponse::json(
                201, {{"todo", {{"_id", "srv" + std::to_string(++created)}, {"title", "Read"}}}});
            answer.delayMs = 100;
            return answer;
        });
    }

    void TearDown() override {
        if (otherSync) waitUntil([this] { return !otherSync->isSyncing() && !otherSync->pullInFlight(); });
        otherSync.reset();
        otherStore.reset();
        SyncFixture::TearDown();
    }

    // A to-do added offline in this handle; the other handle has read the outbox holding its create.
    void queueOfflineTodo(const QString& local) {
        store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", json::toStd(local)}, {"title", "Read"}}});
        queue({action("create_" + local, "POST", "/todos", {{"title", "Read"}}, local)});
        otherStore->prefs().reload();
        ASSERT_EQ(otherStore->getOutbox().size(), 1u);
    }

    std::unique_ptr<LocalStorageService> otherStore;
    std::unique_ptr<SyncService> otherSync;
    int created = 0;
};

TEST_F(SyncSharedOutboxTest, AToDoQueuedOnceIsSentOnceByTwoReplaysOverTheStoredOutbox) {
    struct Case {
        const char* name;
        bool overlapping; // the second run starts while the first is still sending
    };
    const Case cases[] = {{"runs that overlap", true}, {"one run after the other", false}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = QStringLiteral("td_176500000000%1").arg(++n);
        queueOfflineTodo(local);
        const int before = created;

        auto first = sync().syncNow();
        if (!c.overlapping) {
            EXPECT_EQ(runTask(std::move(first)).message, "Successfully synced 1 changes");
        }
        const SyncResult second = runTask(otherSync->syncNow());
        EXPECT_TRUE(second.success);
        EXPECT_EQ(second.message, "All data is up to date");
        if (c.overlapping) {
            EXPECT_EQ(runTask(std::move(first)).message, "Successfully synced 1 changes");
        }
        waitIdle();
        ASSERT_TRUE(waitUntil([this] { return !otherSync->isSyncing() && !otherSync->pullInFlight(); }));

        EXPECT_EQ(created - before, 1);
        EXPECT_TRUE(store().getOutbox().empty());
        otherStore->prefs().reload();
        EXPECT_TRUE(otherStore->getOutbox().empty());
        otherSync->refreshStatus();
        EXPECT_EQ(otherSync->pendingCount(), 0);
        EXPECT_EQ(store().getEntityList(StoreKeys::todos),
                  JsonList{Json({{"id", "srv" + std::to_string(created)}, {"title", "Read"}})});
    }
}

// The run that was sending a change went away mid-send (its service, as with an app that was killed): nothing it
// left holds the change back from the next run, which sends it.
TEST_F(SyncSharedOutboxTest, AChangeWhoseRunWentAwayMidSendIsSentByTheNextRun) {
    queueOfflineTodo(QStringLiteral("td_1765000000201"));
    auto gone = otherSync->syncNow();
    ASSERT_TRUE(waitUntil([this] { return server->requestsTo("/todos").size() == 1; }));
    otherSync.reset();
    runTask(std::move(gone)); // what was left of the run has ended

    EXPECT_EQ(runSync().message, "Successfully synced 1 changes");
    EXPECT_EQ(server->requestsTo("/todos").size(), 2);
    EXPECT_TRUE(store().getOutbox().empty());
}

// An app killed mid-send leaves its claim in the store. The next app on the data folder is the only one replaying
// there, so the claim holds nothing back, even when the process id it was made under now names a live process
// (an id reused, or every app run in a sandbox as the same small id): the change goes at once.
TEST_F(SyncSharedOutboxTest, AClaimLeftByAnotherRunOfTheAppDoesNotHoldItsChangeBack) {
    struct Case {
        const char* name;
        QString run; // the claim's key in the store
    };
    const Case cases[] = {
        {"made under an id that is now a live process's", QString::number(::getppid()) + QStringLiteral(":1")},
        {"made in a sandbox where every app is process 1", QStringLiteral("1:1")},
        {"made under this very process id by an earlier app", QString::number(::getpid()) + QStringLiteral(":7")},
        {"made by another start of the app", QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(":1")},
    };
    const QString claimsKey = QStringLiteral("svo_sync_replay_claims");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = QStringLiteral("td_176500000030%1").arg(++n);
        queueOfflineTodo(local);
        const int before = created;
        store().saveGenericJson(claimsKey, Json{{json::toStd(c.run), {{"id", json::toStd("create_" + local)},
                                                                      {"at", Clock::current().nowMs()}}}});

        EXPECT_EQ(runSync().message, "Successfully synced 1 changes");
        waitIdle();
        EXPECT_EQ(created - before, 1);
        EXPECT_TRUE(store().getOutbox().empty());
        EXPECT_EQ(store().getGenericJson(claimsKey), std::nullopt); // nothing of that run is kept
    }
}
