// What the device changed in its sessions and subject tags outlives the server's answers: a deletion or
// addition still waiting in the outbox, or made while a list was on its way, is not undone by that list; a
// creation's late answer does not bring back a session deleted meanwhile, and that deletion reaches the
// server; and nothing a request of one account brings lands in the data of the account signed in when it
// arrives.
#include "QtPrinters.h"
#include "SessionFixture.h"

#include "store/DeviceDataOwner.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <memory>
#include <utility>

namespace sessions_test {
namespace {

class SessionChangesTest : public SessionFixture {
protected:
    static Json serverRecord(const std::string& id, const std::string& subject, int seconds,
                             const QDateTime& end) {
        Json j = Json::object();
        j["id"] = id;
        j["subject"] = subject;
        j["type"] = "POMODORO";
        j["duration"] = seconds;
        j["completedAt"] = json::toStd(end.toUTC().toString(Qt::ISODateWithMs));
        return j;
    }
    static Json listOf(const std::vector<Json>& records) {
        Json answer = Json::object();
        answer["data"] = records;
        return answer;
    }
    static void storeTags(const QStringList& tags) {
        JsonList list;
        for (const auto& t : tags)
            list.push_back(Json{{"name", json::toStd(t)}});
        LocalStorageService::instance().saveEntityList(StoreKeys::cachedUserSubjects, list);
    }
    static QStringList storedTags() {
        QStringList out;
        for (const Json& e : stored(StoreKeys::cachedUserSubjects))
            out << json::str(e, {"name"});
        return out;
    }
    static ScriptedResponse held(const Json& body) {
        ScriptedResponse r = ScriptedResponse::json(200, body);
        r.held = true;
        return r;
    }
    static ScriptedResponse down() { return ScriptedResponse::json(503, Json{{"message", "down"}}); }
    static SyncService& sync() { return SyncService::instance(); }
    void waitIdle() {
        ASSERT_TRUE(waitUntil(
            [] { return !SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight(); }));
    }
    // Another account signs in on this device (its data replaces the first account's).
    static void signInAs(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(LocalStorageService::instance(), account);
    }
    // The changes that reached the server (every request but the reads).
    QStringList changesSent() const {
        QStringList out;
        for (const QString& request : sent())
            if (!request.startsWith(u"GET ")) out << request;
        return out;
    }

    const QDateTime end = morning().addSecs(-3600);
};

// ---- A change still waiting in the outbox, then a fetch ----

struct WaitingCase {
    const char* name;
    std::function<void(TestServer&)> routeDown; // the change's first try meets a 5xx
    std::function<QCoro::Task<>()> change;
    std::function<void(TestServer&)> routeUp;  // then the server takes it
    std::function<QCoro::Task<>()> nextChange; // the user's next change, after the fetch
    QStringList shown;                         // what the fetch and the store show
    QStringList reached;                       // the changes that reach the server, sorted
};

TEST_F(SessionChangesTest, AChangeWaitingInTheOutboxOutlivesTheNextFetchAndReachesTheServerWithTheNextOne) {
    const std::vector<WaitingCase> cases = {
        {"a session deleted",
         [](TestServer& s) { s.route("DELETE", "/study-sessions/ss_1", down()); },
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().deleteSession(QStringLiteral("ss_1"));
         },
         [](TestServer& s) {
             s.route("DELETE", "/study-sessions/ss_1", ScriptedResponse::json(200, Json::object()));
             s.route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
         },
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().deleteSession(QStringLiteral("ss_2"));
         },
         {"ss_2", "ss_3"},
         {"DELETE /study-sessions/ss_1", "DELETE /study-sessions/ss_2"}},
        {"sessions deleted together",
         [](TestServer& s) { s.route("POST", "/study-sessions/bulk-delete", down()); },
         []() -> QCoro::Task<> {
             const QStringList ids{QStringLiteral("ss_1"), QStringLiteral("ss_2")};
             co_await FocusTimerService::instance().bulkDeleteSessions(ids);
         },
         [](TestServer& s) {
             s.route("POST", "/study-sessions/bulk-delete", ScriptedResponse::json(200, Json::object()));
             s.route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
         },
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().deleteSession(QStringLiteral("ss_3"));
         },
         {"ss_3"},
         {"DELETE /study-sessions/ss_3", "POST /study-sessions/bulk-delete"}},
    };
    for (const WaitingCase& c : cases) {
        SCOPED_TRACE(c.name);
        storeSessions({makeSession("ss_1", "Maths", 600, end),
                       makeSession("ss_2", "Bio", 600, end.addSecs(-600)),
                       makeSession("ss_3", "Chem", 600, end.addSecs(-1200))});
        c.routeDown(*server);
        runTask(c.change());
        waitIdle();
        ASSERT_EQ(outbox().size(), 1u);
        server->clearRequests();

        // The list the server gives still holds what was deleted here.
        server->route(
            "GET", "/study-sessions",
            ScriptedResponse::json(200, listOf({serverRecord("ss_1", "Maths", 600, end),
                                                serverRecord("ss_2", "Bio", 600, end.addSecs(-600)),
                                                serverRecord("ss_3", "Chem", 600, end.addSecs(-1200))})));
        EXPECT_EQ(idsOf(runTask(service().fetchSessions(30))), c.shown);
        EXPECT_EQ(storedIds(), c.shown);

        c.routeUp(*server);
        runTask(c.nextChange());
        runTask(sync().syncNow());
        waitIdle();
        QStringList reached = changesSent();
        reached.sort();
        EXPECT_EQ(reached, c.reached);
        EXPECT_TRUE(outbox().empty());
        server->clearRequests();
    }
}

TEST_F(SessionChangesTest, ATagChangeWaitingInTheOutboxOutlivesTheNextFetch) {
    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        std::function<QCoro::Task<>()> change;
        QStringList shown;
    };
    const Case cases[] = {
        {"a tag deleted",
         "DELETE",
         "/user/subjects/Physics",
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().deleteUserSubject(QStringLiteral("Physics"));
         },
         {"Maths"}},
        {"a tag added",
         "POST",
         "/user/subjects",
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().addUserSubject(QStringLiteral("Chem"));
         },
         {"Maths", "Physics", "Chem"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storeTags({"Maths", "Physics"});
        server->route(c.method, c.path, down());
        runTask(c.change());
        waitIdle();
        ASSERT_EQ(outbox().size(), 1u);

        server->route("GET", "/user/subjects",
                      ScriptedResponse::json(200, Json::parse(R"({"data":["Maths","Physics"]})")));
        EXPECT_EQ(runTask(service().fetchUserSubjects()), c.shown);
        EXPECT_EQ(storedTags(), c.shown);

        // Once the change is answered, the next fetch shows the server's list.
        server->route(c.method, c.path, ScriptedResponse::json(200, Json::object()));
        runTask(sync().syncNow());
        waitIdle();
        ASSERT_TRUE(outbox().empty());
        server->route("GET", "/user/subjects",
                      ScriptedResponse::json(200, Json::parse(R"({"data":["Art"]})")));
        EXPECT_EQ(runTask(service().fetchUserSubjects()), QStringList{"Art"});
    }
}

// ---- Changes made while a list is on its way ----

TEST_F(SessionChangesTest, AListAskedForBeforeChangesAnsweredWhileItWasOnItsWayUndoesNone) {
    // ss_9 is known here by its temporary id s_9: its creation reached the server, its completion waits.
    storeSessions({makeSession("s_9", "Maths", 600, end), makeSession("ss_2", "Bio", 600, end.addSecs(-600)),
                   makeSession("ss_3", "Chem", 600, end.addSecs(-1200)),
                   makeSession("ss_4", "Art", 600, end.addSecs(-1800))});
    SyncAction completion;
    completion.id = QStringLiteral("session_create_s_9");
    completion.method = QStringLiteral("PATCH");
    completion.endpoint = QStringLiteral("/study-sessions/ss_9/complete");
    completion.payload = Json{{"duration", 600}};
    completion.createdAt = morning();
    completion.userId = QStringLiteral("u1");
    LocalStorageService::instance().enqueueAction(completion);
    storeTags({"Maths", "Physics"});
    server->route("DELETE", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/user/subjects/*", ScriptedResponse::json(200, Json::object()));
    server->route("POST", "/study-sessions/bulk-delete", ScriptedResponse::json(200, Json::object()));
    server->route("POST", "/user/subjects", ScriptedResponse::json(201, Json::object()));
    server->route("POST", "/study-sessions",
                  ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_new"}})")));
    server->route("PATCH", "/study-sessions/ss_new/complete", ScriptedResponse::json(200, Json::object()));

    // The lists were made before any of the changes below.
    server->route("GET", "/study-sessions",
                  held(listOf({serverRecord("ss_9", "Maths", 600, end),
                               serverRecord("ss_2", "Bio", 600, end.addSecs(-600)),
                               serverRecord("ss_3", "Chem", 600, end.addSecs(-1200)),
                               serverRecord("ss_4", "Art", 600, end.addSecs(-1800))})));
    server->route("GET", "/user/subjects", held(Json::parse(R"({"data":["Maths","Physics"]})")));
    QList<StudySessionModel> sessions;
    QStringList tags;
    int finished = 0;
    async::startDetached(
        [](QList<StudySessionModel>& out, int& done) -> QCoro::Task<> {
            out = co_await FocusTimerService::instance().fetchSessions(30);
            ++done;
        }(sessions, finished),
        QStringLiteral("sessions list"));
    async::startDetached(
        [](QStringList& out, int& done) -> QCoro::Task<> {
            out = co_await FocusTimerService::instance().fetchUserSubjects();
            ++done;
        }(tags, finished),
        QStringLiteral("tags list"));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 2; }));

    // Deleted (under the id the device knows, and alone or together), logged, a tag deleted and one added;
    // each answered before the lists land.
    runTask(service().deleteSession(QStringLiteral("s_9")));
    runTask(service().deleteSession(QStringLiteral("ss_2")));
    runTask(service().bulkDeleteSessions({QStringLiteral("ss_3")}));
    runTask(service().logSession(makeSession("s_new", "Maths", 900, morning())));
    runTask(service().deleteUserSubject(QStringLiteral("Physics")));
    runTask(service().addUserSubject(QStringLiteral("Chem")));
    waitIdle();
    ASSERT_TRUE(outbox().empty());
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));

    EXPECT_EQ(idsOf(sessions), QStringList({"ss_new", "ss_4"}));
    EXPECT_EQ(storedIds(), QStringList({"ss_new", "ss_4"}));
    EXPECT_EQ(tags, QStringList({"Maths", "Chem"}));
    EXPECT_EQ(storedTags(), QStringList({"Maths", "Chem"}));
}

// ---- A creation's answer and a deletion made while it was on its way ----

TEST_F(SessionChangesTest, ASessionDeletedWhileItsCreationIsOnItsWayStaysDeletedHereAndOnTheServer) {
    struct Case {
        const char* name;
        bool holdCreation;  // else the completion is held
        bool deletionFails; // the deletion's first try meets a 5xx
    };
    const Case cases[] = {
        {"deleted while the creation is on its way", true, false},
        {"deleted while the completion is on its way", false, false},
        {"deleted while the creation is on its way, the deletion failing once", true, true},
        {"deleted while the completion is on its way, the deletion failing once", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResponse created = ScriptedResponse::json(201, Json::parse(R"({"data":{"id":"ss_3"}})"));
        created.held = c.holdCreation;
        server->route("POST", "/study-sessions", created);
        ScriptedResponse completed = ScriptedResponse::json(
            200, Json::parse(R"({"data":{"id":"ss_3","subject":"Maths","duration":600}})"));
        completed.held = !c.holdCreation;
        server->route("PATCH", "/study-sessions/ss_3/complete", completed);
        auto tries = std::make_shared<int>(0);
        const bool failOnce = c.deletionFails;
        server->route("DELETE", "/study-sessions/ss_3", [tries, failOnce](const RecordedRequest&) {
            return ++*tries == 1 && failOnce ? down() : ScriptedResponse::json(200, Json::object());
        });

        int finished = 0;
        countWhenDone(service().logSession(makeSession("s_1", "Maths", 600, morning())), finished);
        ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
        runTask(service().deleteSession(QStringLiteral("s_1")));
        server->releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return finished == 1; }));
        waitIdle();
        EXPECT_EQ(storedIds(), QStringList());

        // Whatever failed is sent again by the next run; the server's record goes, once it has gone for good.
        runTask(sync().syncNow());
        waitIdle();
        EXPECT_EQ(storedIds(), QStringList());
        EXPECT_TRUE(outbox().empty());
        const QStringList deletions = sent().filter(QStringLiteral("DELETE"));
        EXPECT_EQ(deletions,
                  QStringList(c.deletionFails ? 2 : 1, QStringLiteral("DELETE /study-sessions/ss_3")));

        server->clearRequests();
        storeSessions({});
    }
}

// ---- A session whose creation's answer was lost, then deleted ----

// The server keeps its sessions, makes one session of every try of one client request id, and loses the answer to
// the first creation it makes.
struct SessionsKept {
    QSet<QString> held;
    QHash<QString, QString> byRequest;
    int made = 0;
    bool loseNextAnswer = true;

    void serve(TestServer& server) {
        server.route("POST", "/study-sessions", [this](const RecordedRequest& r) {
            const QString request = QString::fromUtf8(r.header("X-Client-Request-Id").value_or(QByteArray()));
            QString id = byRequest.value(request);
            if (id.isEmpty()) {
                id = QStringLiteral("ss_") + QString::number(++made);
                held.insert(id);
                if (!request.isEmpty()) byRequest.insert(request, id);
            }
            if (std::exchange(loseNextAnswer, false)) return ScriptedResponse::dropped();
            return ScriptedResponse::json(201, Json{{"data", {{"id", json::toStd(id)}}}});
        });
        server.route("PATCH", "/study-sessions/*", [](const RecordedRequest& r) {
            const QString id = r.apiPath.section(u'/', 2, 2);
            return ScriptedResponse::json(200, Json{{"data", {{"id", json::toStd(id)}, {"subject", "Maths"}, {"duration", 600}}}});
        });
        server.route("DELETE", "/study-sessions/*", [this](const RecordedRequest& r) {
            held.remove(r.apiPath.section(u'/', 2, 2));
            return ScriptedResponse::json(200, Json::object());
        });
        server.route("POST", "/study-sessions/bulk-delete", [this](const RecordedRequest& r) {
            const Json body = r.json();
            if (body.is_object() && body.contains("ids") && body["ids"].is_array())
                for (const Json& id : body["ids"]) held.remove(json::textForm(id));
            return ScriptedResponse::json(200, Json::object());
        });
    }
};

TEST_F(SessionChangesTest, ASessionDeletedAfterItsCreationsAnswerWasLostIsDeletedOnTheServer) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<bool>()> remove;
        QSet<QString> left; // what the server holds in the end
    };
    const Case cases[] = {
        {"one", [] { return FocusTimerService::instance().deleteSession(QStringLiteral("s_1")); },
         {QStringLiteral("ss_0")}},
        {"several",
         [] { return FocusTimerService::instance().bulkDeleteSessions({QStringLiteral("s_1"), QStringLiteral("ss_0")}); },
         {}},
        {"all", [] { return FocusTimerService::instance().clearAllSessions(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionsKept kept;
        kept.held.insert(QStringLiteral("ss_0"));
        kept.serve(*server);
        storeSessions({makeSession("ss_0", "Physics", 900, end)});

        // The server makes the session; its answer never arrives.
        const FocusTimerService::Logged logged = runTask(service().logSession(makeSession("s_1", "Maths", 600, morning())));
        (void)logged;
        ASSERT_EQ(kept.held, (QSet<QString>{QStringLiteral("ss_0"), QStringLiteral("ss_1")}));
        ASSERT_TRUE(runTask(c.remove()));
        EXPECT_EQ(storedIds(), c.left.isEmpty() ? QStringList() : QStringList{QStringLiteral("ss_0")});

        goOnline();
        waitIdle();
        runTask(sync().syncNow());
        waitIdle();
        EXPECT_EQ(kept.held, c.left);
        EXPECT_TRUE(outbox().empty());
        EXPECT_EQ(storedIds(), c.left.isEmpty() ? QStringList() : QStringList{QStringLiteral("ss_0")});

        server->clearRequests();
        storeSessions({});
    }
}

// ---- A session whose creation waits, after another account used the device ----

// A session is saved while the server cannot take it; another account uses the device; the first account comes back
// while its creation still fails. Its history shows that session, and clearing every session clears it too: once the
// server takes changes again it holds none of the sessions the user cleared.
TEST_F(SessionChangesTest, ClearingAllSessionsAfterAnotherAccountUsedTheDeviceClearsTheOneWaiting) {
    SessionsKept kept;
    kept.loseNextAnswer = false;
    kept.serve(*server);
    kept.held.insert(QStringLiteral("ss_0"));
    server->route("POST", "/study-sessions", down());
    storeSessions({makeSession("ss_0", "Physics", 900, end)});
    (void)runTask(service().logSession(makeSession("s_1", "Maths", 600, morning())));
    waitIdle();
    ASSERT_EQ(outbox().size(), 1u);

    signInAs(QStringLiteral("u2"));
    waitIdle();
    signInAs(QStringLiteral("u1"));
    waitIdle();
    server->route("GET", "/study-sessions", ScriptedResponse::json(200, listOf({serverRecord("ss_0", "Physics", 900, end)})));
    const QStringList shown = idsOf(runTask(service().fetchSessions(30)));
    EXPECT_EQ(shown.join(u',').toStdString(), "s_1,ss_0") << "the history leaves out the session still waiting";

    ASSERT_TRUE(runTask(service().clearAllSessions()));
    kept.serve(*server); // the server takes changes again
    runTask(sync().syncNow());
    waitIdle();
    runTask(sync().syncNow());
    waitIdle();
    QStringList left = kept.held.values();
    left.sort();
    EXPECT_EQ(left.join(u',').toStdString(), "") << "a session the user cleared is on the server";
    EXPECT_TRUE(outbox().empty());
}

// ---- Another account signs in while a fetch is on its way ----

TEST_F(SessionChangesTest, AFetchAnsweredAfterAnotherAccountSignedInWritesNothingOfTheFirst) {
    struct Case {
        const char* name;
        QString path;
        Json answer;                                 // the first account's, every text holding "firstacct"
        std::function<QCoro::Task<QString>()> fetch; // what the caller is handed, as text
    };
    const Case cases[] = {
        {"history", "/study-sessions",
         listOf({serverRecord("ss_1", "firstacct", 600, morning().addSecs(-60))}),
         []() -> QCoro::Task<QString> {
             const QList<StudySessionModel> list = co_await FocusTimerService::instance().fetchSessions(30);
             QString out;
             for (const auto& s : list)
                 out += s.subject + u' ';
             co_return out;
         }},
        {"today's summary", "/study-sessions/today-summary",
         Json{{"todayMinutes", 321}, {"sessionCount", 9}, {"subjectDistribution", Json{{"firstacct", 321}}}},
         []() -> QCoro::Task<QString> {
             const TodaySessionSummaryModel today =
                 co_await FocusTimerService::instance().fetchTodaySummary();
             co_return QString::fromStdString(json::dump(today.toJson()));
         }},
        {"subject tags", "/user/subjects", Json{{"data", Json::array({"firstacct"})}},
         []() -> QCoro::Task<QString> {
             const QStringList tags = co_await FocusTimerService::instance().fetchUserSubjects();
             co_return tags.join(u' ');
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signInAs(QStringLiteral("u1"));
        server->route("GET", c.path, held(c.answer));
        QString handed;
        bool done = false;
        async::startDetached(
            [](std::function<QCoro::Task<QString>()> fetch, QString& out, bool& finished) -> QCoro::Task<> {
                out = co_await fetch();
                finished = true;
            }(c.fetch, handed, done),
            QStringLiteral("first account's fetch"));
        ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

        signInAs(QStringLiteral("u2"));
        server->releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_FALSE(handed.contains(QStringLiteral("firstacct"))) << handed.toStdString();
        for (const QString& key :
             {StoreKeys::cachedStudySessions, StoreKeys::cachedTodaySummary, StoreKeys::cachedUserSubjects})
            EXPECT_FALSE(json::dump(Json(stored(key))).find("firstacct") != std::string::npos)
                << key.toStdString();
        EXPECT_FALSE(json::dump(service()._loadCachedTodaySummary().toJson()).find("321") !=
                     std::string::npos);

        // The first account's data comes back from its own fetch.
        signInAs(QStringLiteral("u1"));
        server->route("GET", c.path, ScriptedResponse::json(200, c.answer));
        EXPECT_TRUE(runTask(c.fetch()).contains(QStringLiteral("firstacct")));
    }
}

} // namespace
} // namespace sessions_test
