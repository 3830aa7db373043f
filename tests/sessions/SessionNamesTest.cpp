// One session is one record on this device whichever id names it: once the server has made a session the device
// saved under a temporary id, its deletion reaches the server's record (whether the first try or a replay made
// it), and a deletion made while its creation travelled reaches the server even when the account signed out
// before the creation was answered. Subject tags are one record each, whatever their names hold.
#include "QtPrinters.h"
#include "SessionFixture.h"

#include <QTest>
#include <functional>

namespace sessions_test {
namespace {

class SessionNamesTest : public SessionFixture {
protected:
    static SyncService& sync() { return SyncService::instance(); }
    void waitIdle() {
        ASSERT_TRUE(waitUntil(
            [] { return !SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight(); }));
    }
    static ScriptedResponse down() { return ScriptedResponse::json(503, Json{{"message", "down"}}); }
    static void storeTags(const QStringList& tags) {
        JsonList list;
        for (const auto& t : tags) list.push_back(Json{{"name", json::toStd(t)}});
        LocalStorageService::instance().saveEntityList(StoreKeys::cachedUserSubjects, list);
    }
    static Json tagList(const QStringList& tags) {
        Json list = Json::array();
        for (const auto& t : tags) list.push_back(Json{{"name", json::toStd(t)}});
        return list;
    }
    QStringList changesSent() const {
        QStringList out;
        for (const QString& request : sent())
            if (!request.startsWith(u"GET ")) out << request;
        return out;
    }
};

TEST_F(SessionNamesTest, ASessionLoggedOfflineAndReplayedIsDeletedOnTheServerUnderTheServersId) {
    struct Case {
        const char* name;
        bool byReplay; // else its first try made it
    };
    const Case cases[] = {{"made by the replay", true}, {"made by the first try", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->route("POST", "/study-sessions", ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_9"}})")));
        server->route("PATCH", "/study-sessions/ss_9/complete",
                      ScriptedResponse::json(200, Json::parse(R"({"data":{"id":"ss_9","subject":"Maths","duration":600}})")));
        server->route("DELETE", "/study-sessions/ss_9", ScriptedResponse::json(200, Json::object()));
        server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(404, Json{{"message", "no such session"}}));
        if (c.byReplay) goOffline();
        runTask(service().logSession(makeSession("s_1", "Maths", 600, morning())));
        if (c.byReplay) {
            ASSERT_EQ(outbox().size(), 1u);
            goOnline();
            runTask(sync().syncNow());
            waitIdle();
        }
        EXPECT_TRUE(outbox().empty());
        // Known under the server's id the moment the answer landed.
        EXPECT_EQ(storedIds(), QStringList{QStringLiteral("ss_9")});
        server->clearRequests();

        // A screen still holding the temporary id deletes it.
        runTask(service().deleteSession(QStringLiteral("s_1")));
        waitIdle();
        EXPECT_EQ(changesSent(), QStringList{QStringLiteral("DELETE /study-sessions/ss_9")});
        EXPECT_TRUE(outbox().empty());

        // The next list still holds it (made before the deletion landed): it stays gone.
        Json list = Json::object();
        list["data"] = Json::array({Json{{"id", "ss_9"}, {"subject", "Maths"}, {"type", "POMODORO"}, {"duration", 600},
                                         {"completedAt", json::toStd(morning().toUTC().toString(Qt::ISODateWithMs))}}});
        EXPECT_EQ(storedIds(), QStringList());
        server->clearRequests();
        storeSessions({});
    }
}

TEST_F(SessionNamesTest, ADeletionMadeWhileTheCreationTravelledGoesAtTheNextSignInOfItsAccount) {
    ScriptedResponse created = ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_3"}})"));
    created.held = true;
    server->route("POST", "/study-sessions", created);
    server->route("PATCH", "/study-sessions/ss_3/complete", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/study-sessions/ss_3", ScriptedResponse::json(200, Json::object()));
    // Started as the app starts: a sign-in replays what its account left queued.
    sync().init();

    int finished = 0;
    countWhenDone(service().logSession(makeSession("s_1", "Maths", 600, morning())), finished);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    runTask(service().deleteSession(QStringLiteral("s_1")));
    // The account signs out before the creation is answered.
    sync().setCurrentUserId(QString());
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
    waitIdle();
    EXPECT_EQ(sent().filter(QStringLiteral("DELETE")), QStringList());
    // The deletion waits, queued for the account that made it, behind the creation it followed: under the temporary
    // id, which the swap kept for that account takes to the server's when it goes.
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox().front().endpoint, QStringLiteral("/study-sessions/s_1"));
    EXPECT_EQ(outbox().front().userId.value_or(QString()), QStringLiteral("u1"));

    sync().setCurrentUserId(QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return !sent().filter(QStringLiteral("DELETE")).isEmpty(); }));
    waitIdle();
    EXPECT_EQ(sent().filter(QStringLiteral("DELETE")), QStringList{QStringLiteral("DELETE /study-sessions/ss_3")});
    EXPECT_TRUE(outbox().empty());
}

TEST_F(SessionNamesTest, ATagIsOneRecordWhateverItsNameHoldsAndADeletedTagAddedAgainStays) {
    struct Case {
        const char* name;
        QStringList storedBefore;
        std::function<QCoro::Task<>()> change; // made with the server down: it waits
        QStringList serverList;
        QStringList shown;
    };
    const std::vector<Case> cases = {
        {"deleted and added again",
         {"Maths", "Bio"},
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().deleteUserSubject(QStringLiteral("Maths"));
             co_await FocusTimerService::instance().addUserSubject(QStringLiteral("Maths"));
         },
         {"Maths", "Bio"},
         {"Maths", "Bio"}},
        {"a name holding \"/\" is not below another",
         {"Maths", "Maths/Stats"},
         []() -> QCoro::Task<> { co_await FocusTimerService::instance().deleteUserSubject(QStringLiteral("Maths")); },
         {"Maths", "Maths/Stats"},
         {"Maths/Stats"}},
        {"names holding \"?\", \"#\" and \"%\" are their own",
         {"Why?", "C#", "100%", "Why"},
         []() -> QCoro::Task<> { co_await FocusTimerService::instance().deleteUserSubject(QStringLiteral("Why")); },
         {"Why?", "C#", "100%", "Why"},
         {"Why?", "C#", "100%"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeTags(c.storedBefore);
        server->route("POST", "/user/subjects", down());
        server->route("DELETE", "/user/subjects/*", down());
        runTask(c.change());
        waitIdle();
        ASSERT_FALSE(outbox().empty());
        server->route("GET", "/user/subjects", ScriptedResponse::json(200, tagList(c.serverList)));
        EXPECT_EQ(runTask(service().fetchUserSubjects()), c.shown);
        for (const SyncAction& a : outbox()) LocalStorageService::instance().removeAction(a.id, a.userId.value_or(QString()));
    }
}

TEST_F(SessionNamesTest, ATagAddedAgainGoesOnlyAfterItsDeletionOnItsWayWasAnswered) {
    storeTags({"Maths", "Bio"});
    ScriptedResponse deleted = ScriptedResponse::json(200, Json::object());
    deleted.held = true;
    server->route("DELETE", "/user/subjects/Maths", deleted);
    server->route("POST", "/user/subjects", ScriptedResponse::json(201, Json{{"name", "Maths"}}));
    int finished = 0;
    countWhenDone(service().deleteUserSubject(QStringLiteral("Maths")), finished);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    countWhenDone(service().addUserSubject(QStringLiteral("Maths")), finished);
    // Given time, the addition would have reached the server beside the deletion.
    QTest::qWait(200);
    EXPECT_EQ(changesSent(), QStringList{QStringLiteral("DELETE /user/subjects/Maths")});
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    ASSERT_TRUE(waitUntil([&] { return changesSent().size() == 2; }));
    waitIdle();
    EXPECT_EQ(changesSent(), (QStringList{QStringLiteral("DELETE /user/subjects/Maths"), QStringLiteral("POST /user/subjects")}));
    EXPECT_TRUE(outbox().empty());
}

} // namespace
} // namespace sessions_test
