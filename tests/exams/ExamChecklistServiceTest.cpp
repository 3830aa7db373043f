// The exam checklist's records, its percentage and its service: nothing the user changed is lost.
#include "sync/SyncFixture.h"

#include "services/exams/ExamChecklistService.h"
#include "store/DeviceDataOwner.h"
#include "store/MadeUpAccounts.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

QList<ChecklistTopic> checklistOf(std::initializer_list<std::pair<bool, int>> items, int ticked = 0) {
    // Each pair: the item's tick and its number of sub-items; the first `ticked` sub-items overall are ticked.
    QList<ChecklistTopic> out;
    for (const auto& [tick, subs] : items) {
        ChecklistTopic t{QStringLiteral("item"), tick, {}};
        for (int i = 0; i < subs; ++i) t.subtopics.append({QStringLiteral("sub"), ticked-- > 0});
        out.append(t);
    }
    return out;
}

Json checklistRecord(const Json& topics, const char* subject = "Checklist", const Json& parent = "") {
    return {{"exam", "GATE"}, {"subject", subject}, {"parentSubject", parent}, {"topics", topics}};
}

TEST(ExamChecklistModel, PercentagesRoundHalvesAway) {
    const struct {
        QList<ChecklistTopic> topics;
        int percent;
    } checklistCases[] = {
        {checklistOf({{true, 0}, {false, 0}, {false, 0}}), 33},
        {checklistOf({{true, 0}, {true, 0}, {false, 0}}), 67},
        {checklistOf({{true, 8}}, 1), 13}, // the item's own tick does not count once it has sub-items
        {checklistOf({{true, 0}, {false, 3}}, 1), 50},
        {{}, 0},
    };
    for (const auto& c : checklistCases) EXPECT_EQ(checklist::computeProgress(c.topics), c.percent);

    EXPECT_EQ(json::dump(checklistOf({{true, 1}}).front().toJson()),
              R"({"name":"item","isCompleted":true,"subtopics":[{"name":"sub","isCompleted":false}]})");
    EXPECT_EQ(ChecklistTopic::fromJson({{"name", 5}, {"subtopics", {1, {{"name", "a"}}}}}).subtopics.size(), 1);
    EXPECT_THROW(ChecklistTopic::fromJson({{"isCompleted", "yes"}}), json::ReadError);
}

class ExamChecklistServiceTest : public SyncFixture {
protected:
    static ExamChecklistService& lists() { return ExamChecklistService::instance(); }
};

TEST_F(ExamChecklistServiceTest, FetchReplacesOnlyWithAUsableRecord) {
    lists().saveLocal(QStringLiteral("GATE"), checklistOf({{false, 0}, {false, 0}}));
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    runTask(lists().save(QStringLiteral("GATE"), lists().getCached(QStringLiteral("GATE"))));
    ASSERT_FALSE(lists().hasUnsent(QStringLiteral("GATE")));

    const struct {
        Json answer;
        int stored;
    } fetchCases[] = {
        {Json{{"data", Json::array({checklistRecord(Json::array())})}}, 2},
        {Json::array({checklistRecord(Json::array({{{"isCompleted", "x"}}}))}), 2},
        {Json::array({checklistRecord(Json::array(), "checklist"), checklistRecord(Json::array(), "Checklist", "Maths")}), 2},
        {Json::array({checklistRecord("none")}), 2},
        {Json::array({checklistRecord(Json::array({{{"name", "a"}}, 7}), "Checklist", nullptr)}), 1},
        {Json::array({checklistRecord(Json::array())}), 0},
    };
    for (const auto& c : fetchCases) {
        server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, c.answer));
        runTask(lists().fetch(QStringLiteral("GATE")));
        EXPECT_EQ(lists().getCached(QStringLiteral(" gate ")).size(), c.stored) << c.answer.dump();
    }
    EXPECT_EQ(server->requestsTo(QStringLiteral("/syllabus-tracker")).back().query, u"exam=GATE");
}

TEST_F(ExamChecklistServiceTest, UnsentChangesGoUpInsteadOfComingDown) {
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(500, Json::object()));
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array({checklistRecord(Json::array())})));
    lists().saveLocal(QStringLiteral("CAT & MAT"), checklistOf({{true, 0}}));
    EXPECT_FALSE(runTask(lists().save(QStringLiteral("CAT & MAT"), lists().getCached(QStringLiteral("CAT & MAT")))));
    EXPECT_TRUE(lists().hasUnsent(QStringLiteral("CAT & MAT")));

    // Reopened: the local list is sent first; the server is read only once it holds that list.
    server->clearRequests();
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    server->route("GET", "/syllabus-tracker", [](const testing_support::RecordedRequest&) {
        return ScriptedResponse::json(200, Json::array({checklistRecord(Json::array({{{"name", "item"}, {"isCompleted", true}}}))}));
    });
    const auto shown = runTask(lists().fetch(QStringLiteral("CAT & MAT")));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), 1);
    EXPECT_EQ(lists().getCached(QStringLiteral("CAT & MAT")).size(), 1);
    EXPECT_FALSE(lists().hasUnsent(QStringLiteral("CAT & MAT")));
    const auto requests = server->requestsTo(QStringLiteral("/syllabus-tracker"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(json::dump(requests.front().json()), R"({"exam":"CAT & MAT","subject":"Checklist","parentSubject":"","topics":[{"name":"item","isCompleted":true,"subtopics":[]}]})");
    EXPECT_TRUE(requests.front().method == "POST");
    EXPECT_TRUE(requests.back().method == "GET");
}

// u1 ticks two items while the save cannot go (it waits); u2 signs in, and u1's lists leave the device; u1 signs in
// again and opens the exam. The page shows the two items, kept on the device, and u1's next tick is made on them:
// the server ends with all three, whether the waiting save's replay goes when the page opens or fails there.
TEST_F(ExamChecklistServiceTest, AListWhoseSaveWaitsIsShownAndEditedAfterAnotherAccount) {
    const auto signInAs = [&](const QString& account) {
        sync().setCurrentUserId(QString());
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
        // The session's own replay ends before the test goes on.
        ASSERT_TRUE(waitUntil([&] { return !sync().isSyncing() && !sync().pullInFlight(); }));
    };
    for (const bool replayGoes : {true, false}) {
        SCOPED_TRACE(replayGoes ? "the replay goes" : "the replay fails");
        const QString exam = replayGoes ? QStringLiteral("GATE") : QStringLiteral("CAT");
        server->route("POST", "/syllabus-tracker", ScriptedResponse::json(503, Json::object()));
        signInAs(QStringLiteral("u1"));
        lists().saveLocal(exam, checklistOf({{true, 0}, {true, 0}}));
        EXPECT_FALSE(runTask(lists().save(exam, lists().getCached(exam))));
        signInAs(QStringLiteral("u2"));
        EXPECT_TRUE(lists().getCached(exam).isEmpty());
        signInAs(QStringLiteral("u1"));

        server->clearRequests();
        server->route("POST", "/syllabus-tracker", ScriptedResponse::json(replayGoes ? 200 : 503, Json::object()));
        server->route("GET", "/syllabus-tracker", [](const testing_support::RecordedRequest&) {
            // The server holds what the waiting save sent.
            return ScriptedResponse::json(200, Json::array({checklistRecord(Json::array(
                                                   {{{"name", "item"}, {"isCompleted", true}}, {{"name", "item"}, {"isCompleted", true}}}))}));
        });
        EXPECT_EQ(lists().getCached(exam).size(), 2);
        const std::optional<QList<ChecklistTopic>> shown = runTask(lists().fetch(exam));
        ASSERT_TRUE(shown);
        ASSERT_EQ(shown->size(), 2);
        EXPECT_TRUE(shown->value(0).isCompleted && shown->value(1).isCompleted);
        EXPECT_EQ(lists().getCached(exam).size(), 2);
        EXPECT_EQ(lists().hasUnsent(exam), !replayGoes);

        QList<ChecklistTopic> ticked = *shown;
        ticked.append(ChecklistTopic{QStringLiteral("third"), true, {}});
        lists().saveLocal(exam, ticked);
        server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
        EXPECT_TRUE(runTask(lists().save(exam, lists().getCached(exam))));
        ASSERT_TRUE(server->waitIdle());
        QList<testing_support::RecordedRequest> posts;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST") posts << r;
        ASSERT_FALSE(posts.isEmpty());
        EXPECT_EQ(posts.back().json()["topics"].size(), 3u);
        EXPECT_EQ(posts.back().header("Authorization"), QByteArray("Bearer token-u1"));
        for (const auto& post : posts) EXPECT_GE(post.json()["topics"].size(), 2u);
        EXPECT_FALSE(lists().hasUnsent(exam));
    }
}

// Another account signs in: the first account's unsent list is not sent with its token (its lists are gone from
// the device), and a list the first account asked for that arrives afterwards is not stored for the second.
TEST_F(ExamChecklistServiceTest, AnotherAccountNeitherSendsNorReceivesTheFirstAccountsList) {
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(500, Json::object()));
    lists().saveLocal(QStringLiteral("GATE"), checklistOf({{true, 0}}));
    EXPECT_FALSE(runTask(lists().save(QStringLiteral("GATE"), lists().getCached(QStringLiteral("GATE")))));
    ASSERT_TRUE(lists().hasUnsent(QStringLiteral("GATE")));

    ScriptedResponse firstAccounts = ScriptedResponse::json(200, Json::array({checklistRecord(Json::array({{{"name", "u1's"}}}))}));
    firstAccounts.delayMs = 300;
    server->route("GET", "/syllabus-tracker", firstAccounts);
    server->clearRequests();
    auto asked = lists().fetch(QStringLiteral("CAT"));
    ASSERT_TRUE(waitUntil([&] { return server->requestCount() == 1; }));
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    DeviceDataOwner::claim(store(), QStringLiteral("u2"));
    const std::optional<QList<ChecklistTopic>> got = runTask(std::move(asked));
    EXPECT_TRUE(!got || got->isEmpty());
    EXPECT_TRUE(lists().getCached(QStringLiteral("CAT")).isEmpty());

    EXPECT_FALSE(lists().hasUnsent(QStringLiteral("GATE")));
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array({checklistRecord(Json::array({{{"name", "u2's"}}}))})));
    const auto fetched = runTask(lists().fetch(QStringLiteral("GATE")));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->value(0).name, u"u2's");
    EXPECT_EQ(lists().getCached(QStringLiteral("GATE")).value(0).name, u"u2's");
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker"))) EXPECT_EQ(r.method, QByteArray("GET"));
}

// The list is asked for; the user ticks an item and its save is answered; then the older list arrives: the tick
// stays on the device, and the list shown is the device's, so the next save carries the tick.
TEST_F(ExamChecklistServiceTest, AListAskedForBeforeASavedChangeNeverReplacesIt) {
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    lists().saveLocal(QStringLiteral("GATE"), checklistOf({{false, 0}}));
    ASSERT_TRUE(runTask(lists().save(QStringLiteral("GATE"), lists().getCached(QStringLiteral("GATE")))));
    ScriptedResponse older = ScriptedResponse::json(200, Json::array({checklistRecord(Json::array({{{"name", "item"}}}))}));
    older.held = true;
    server->route("GET", "/syllabus-tracker", older);
    auto asked = lists().fetch(QStringLiteral("GATE"));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/syllabus-tracker")) == 1; }));

    lists().saveLocal(QStringLiteral("GATE"), checklistOf({{true, 0}}));
    ASSERT_TRUE(runTask(lists().save(QStringLiteral("GATE"), lists().getCached(QStringLiteral("GATE")))));
    ASSERT_FALSE(lists().hasUnsent(QStringLiteral("GATE")));
    server->releaseHeld();
    const std::optional<QList<ChecklistTopic>> fetched = runTask(std::move(asked));
    EXPECT_TRUE(!fetched || fetched->value(0).isCompleted);
    EXPECT_TRUE(lists().getCached(QStringLiteral("GATE")).value(0).isCompleted);

    // Once nothing of it is newer here, the next fetch brings the server's copy.
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array({checklistRecord(Json::array({{{"name", "server"}}}))})));
    const auto again = runTask(lists().fetch(QStringLiteral("GATE")));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->value(0).name, u"server");
}

// Saves of one exam's checklist go one at a time: asked for while one is on its way, only the last asked goes, once
// that one has its answer, so the server ends with the last list made. Another exam's record does not wait.
TEST_F(ExamChecklistServiceTest, SavesOfOneExamGoOneAtATimeTheLastMadeLast) {
    ScriptedResponse held = ScriptedResponse::json(200, Json::object());
    held.held = true;
    server->enqueue("POST", "/syllabus-tracker", held);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    const auto sentFor = [&](const char* exam) {
        QList<int> sizes;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST" && r.json()["exam"] == exam) sizes << int(r.json()["topics"].size());
        return sizes;
    };
    QCoro::Task<bool> first = lists().save(QStringLiteral("GATE"), checklistOf({{false, 0}}));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    QCoro::Task<bool> second = lists().save(QStringLiteral("GATE"), checklistOf({{false, 0}, {false, 0}}));
    QCoro::Task<bool> third = lists().save(QStringLiteral("GATE"), checklistOf({{false, 0}, {false, 0}, {true, 0}}));
    EXPECT_TRUE(runTask(lists().save(QStringLiteral("CAT"), checklistOf({{true, 0}}))));
    EXPECT_EQ(sentFor("GATE"), QList<int>{1});

    // The later saves wait in the outbox, the newer in the older's place, counted with what waits.
    EXPECT_FALSE(runTask(std::move(second)));
    EXPECT_FALSE(runTask(std::move(third)));
    EXPECT_TRUE(lists().hasUnsent(QStringLiteral("GATE")));
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(first)));
    ASSERT_TRUE(waitUntil([&] { return sentFor("GATE").size() == 2 && sync().pendingCount() == 0; }));
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(sentFor("GATE"), (QList<int>{1, 3}));
    EXPECT_EQ(sentFor("CAT"), QList<int>{1});
    EXPECT_FALSE(lists().hasUnsent(QStringLiteral("GATE")));
}

// A save the server refuses for good leaves the outbox and is told once, with the server's reason.
TEST_F(ExamChecklistServiceTest, ASaveRefusedForGoodIsToldOnce) {
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(422, Json{{"message", "Too many items"}}));
    QStringList told;
    QObject::connect(&sync(), &SyncService::replayRefused, &sync(), [&told](const QString& message) { told << message; });
    EXPECT_FALSE(runTask(lists().save(QStringLiteral("GATE"), checklistOf({{true, 0}}))));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.front().contains(QStringLiteral("Too many items"))) << told.front().toStdString();
    EXPECT_FALSE(lists().hasUnsent(QStringLiteral("GATE")));
}

// Two ticks of account u1, the first save slow; u1 signs out and u2 signs in before it is answered. Nothing of u1's
// list goes with u2's token; u1's waiting change goes at u1's next sign-in, with u1's token.
TEST_F(ExamChecklistServiceTest, AWaitingSaveGoesOnlyWithItsAccountsToken) {
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.held = true;
    server->enqueue("POST", "/syllabus-tracker", slow);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    const auto posts = [&] {
        QList<testing_support::RecordedRequest> out;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST") out << r;
        return out;
    };
    lists().saveLocal(QStringLiteral("GATE"), checklistOf({{true, 0}}));
    QCoro::Task<bool> first = lists().save(QStringLiteral("GATE"), checklistOf({{true, 0}}));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    lists().saveLocal(QStringLiteral("GATE"), checklistOf({{true, 0}, {true, 0}}));
    QCoro::Task<bool> second = lists().save(QStringLiteral("GATE"), checklistOf({{true, 0}, {true, 0}}));

    sync().setCurrentUserId(QString());
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    DeviceDataOwner::claim(store(), QStringLiteral("u2"));
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(first)));
    runTask(std::move(second));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    ASSERT_EQ(posts().size(), 1);
    EXPECT_EQ(posts().front().header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_EQ(sync().pendingCount(), 0); // u1's change is not u2's to count

    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    EXPECT_EQ(sync().pendingCount(), 1);
    runTask(sync().syncNow());
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 2; }));
    EXPECT_EQ(posts().back().header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_EQ(posts().back().json()["topics"].size(), 2u);
}

// A change of u1's checklist not yet on the server (its save failed, or an earlier version marked it unsent); u2
// signs in, which removes u1's lists from the device; u1 signs in again and opens the checklist: u1's items reach
// the server with u1's token, never the emptied list.
TEST_F(ExamChecklistServiceTest, AnUnsentChangeOutlivesAnotherAccountsSignIn) {
    for (const bool markedByAnEarlierVersion : {false, true}) {
        SCOPED_TRACE(markedByAnEarlierVersion);
        const QString exam = markedByAnEarlierVersion ? QStringLiteral("CAT") : QStringLiteral("GATE");
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        sync().setCurrentUserId(QStringLiteral("u1"));
        DeviceDataOwner::claim(store(), QStringLiteral("u1"));
        server->clearRequests();
        if (markedByAnEarlierVersion) {
            store().saveEntityList(ExamChecklistService::cacheKey(exam), checklist::toJson(checklistOf({{true, 0}})));
            prefs().setStringList(QStringLiteral("svo_exam_checklists_unsent"), {QStringLiteral("u1") + QChar(0x1F) + exam});
        } else {
            server->route("POST", "/syllabus-tracker", ScriptedResponse::json(503, Json::object()));
            lists().saveLocal(exam, checklistOf({{true, 0}}));
            EXPECT_FALSE(runTask(lists().save(exam, lists().getCached(exam))));
        }

        sync().setCurrentUserId(QString());
        ApiClient::instance().setTokens(QStringLiteral("token-u2"));
        sync().setCurrentUserId(QStringLiteral("u2"));
        DeviceDataOwner::claim(store(), QStringLiteral("u2"));
        EXPECT_TRUE(lists().getCached(exam).isEmpty());

        server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
        server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array()));
        sync().setCurrentUserId(QString());
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        sync().setCurrentUserId(QStringLiteral("u1"));
        DeviceDataOwner::claim(store(), QStringLiteral("u1"));
        runTask(lists().fetch(exam));
        ASSERT_TRUE(server->waitIdle());
        QList<testing_support::RecordedRequest> posts;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST") posts << r;
        ASSERT_FALSE(posts.isEmpty());
        for (const auto& post : posts) {
            EXPECT_EQ(post.header("Authorization"), QByteArray("Bearer token-u1"));
            EXPECT_EQ(post.json()["topics"].size(), 1u);
        }
        EXPECT_EQ(posts.back().json()["exam"], json::toStd(exam));
        EXPECT_FALSE(lists().hasUnsent(exam));
    }
}

// A list asked for by the signed-in account arrives after the user signed out (and, in the second row, signed in
// again, a session of its own): nothing of it is stored.
TEST_F(ExamChecklistServiceTest, AListAnsweredAfterASignOutIsNotStored) {
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    for (const QString& next : {QString(), QStringLiteral("u1")}) {
        SCOPED_TRACE(next.toStdString());
        sync().setCurrentUserId(QStringLiteral("u1"));
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        ScriptedResponse answer = ScriptedResponse::json(200, Json::array({checklistRecord(Json::array({{{"name", "late"}}}))}));
        answer.held = true;
        server->route("GET", "/syllabus-tracker", answer);
        auto asked = lists().fetch(QStringLiteral("CAT"));
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(QStringLiteral("/syllabus-tracker")) == 1; }));
        sync().setCurrentUserId(QString());
        ApiClient::instance().setTokens(next.isEmpty() ? QString() : QStringLiteral("token-") + next);
        sync().setCurrentUserId(next);
        server->releaseHeld();
        const std::optional<QList<ChecklistTopic>> fetched = runTask(std::move(asked));
        EXPECT_TRUE(!fetched || fetched->isEmpty());
        EXPECT_TRUE(lists().getCached(QStringLiteral("CAT")).isEmpty());
    }
}

} // namespace

// An earlier version marked a checklist change unsent under a session whose answer named no user (the mark names
// that session's made-up id); the session is then handed to the account it proved to be. That account's opening of
// the checklist sends the change with its token: the mark went with the hand-over, not dropped as another's.
TEST_F(ExamChecklistServiceTest, AnEarlierUnsentMarkOfAMadeUpSessionGoesWithItsHandOver) {
    const QString madeUp = MadeUpAccounts::newId();
    const QString exam = QStringLiteral("GATE");
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    store().saveEntityList(ExamChecklistService::cacheKey(exam), checklist::toJson(checklistOf({{true, 0}})));
    prefs().setStringList(QStringLiteral("svo_exam_checklists_unsent"), {madeUp + QChar(0x1F) + exam});

    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, Json::array()));
    runTask(lists().fetch(exam));
    ASSERT_TRUE(server->waitIdle());
    QList<testing_support::RecordedRequest> posts;
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
        if (r.method == "POST") posts << r;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.front().header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_EQ(posts.front().json()["topics"].size(), 1u);
}

// A session whose answer named no user saves a checklist, slowly; meanwhile a pull proves which account it is and
// the session is handed to it, and the user ticks again. The newer save waits for the older one on its way (which
// could otherwise land after it), then goes: the server ends with the newer list.
TEST_F(ExamChecklistServiceTest, ASaveAfterAHandOverWaitsForTheMadeUpSessionsSaveOnItsWay) {
    const QString madeUp = MadeUpAccounts::newId();
    const QString exam = QStringLiteral("GATE");
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.held = true;
    server->enqueue("POST", "/syllabus-tracker", slow);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    const auto posts = [&] {
        QList<testing_support::RecordedRequest> out;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST") out << r;
        return out;
    };
    lists().saveLocal(exam, checklistOf({{true, 0}}));
    QCoro::Task<bool> first = lists().save(exam, checklistOf({{true, 0}}));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    // As the session's hand-over does it.
    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    sync().handedOver(madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    lists().saveLocal(exam, checklistOf({{true, 0}, {true, 0}}));
    EXPECT_FALSE(runTask(lists().save(exam, checklistOf({{true, 0}, {true, 0}}))));
    EXPECT_EQ(posts().size(), 1);

    server->releaseHeld();
    runTask(std::move(first));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    ASSERT_EQ(posts().size(), 2);
    EXPECT_EQ(posts().back().json()["topics"].size(), 2u);
    EXPECT_EQ(sync().pendingCount(), 0);
}

// A tick made under a session whose answer named no user waits out its save delay while the session is handed to its
// account: the save goes for that account, with its token, and nothing is left queued under the made-up id.
TEST_F(ExamChecklistServiceTest, ASaveWithinItsDelayAtAHandOverGoesForTheAccount) {
    const QString madeUp = MadeUpAccounts::newId();
    const QString exam = QStringLiteral("GATE");
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    lists().saveLocal(exam, checklistOf({{true, 0}}));

    // As the session's hand-over does it, before the delay ends.
    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    sync().handedOver(madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    EXPECT_TRUE(runTask(lists().save(exam, checklistOf({{true, 0}}), madeUp)));
    ASSERT_TRUE(server->waitIdle());

    QList<testing_support::RecordedRequest> posts;
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
        if (r.method == "POST") posts << r;
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts.front().header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_TRUE(store().getOutbox().empty());
}

// A made-up session's save is on its way when the session is handed to its account: once answered, it is done for
// that account too, never sent a second time.
TEST_F(ExamChecklistServiceTest, ASaveOnItsWayAtAHandOverIsSentOnce) {
    const QString madeUp = MadeUpAccounts::newId();
    const QString exam = QStringLiteral("GATE");
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.held = true;
    server->enqueue("POST", "/syllabus-tracker", slow);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    lists().saveLocal(exam, checklistOf({{true, 0}}));
    QCoro::Task<bool> first = lists().save(exam, checklistOf({{true, 0}}));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    sync().handedOver(madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    server->releaseHeld();
    runTask(std::move(first));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    int posts = 0;
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker"))) posts += r.method == "POST";
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(sync().pendingCount(), 0);
}

// As above, for a made-up session's save a run is sending when the session is handed over.
TEST_F(ExamChecklistServiceTest, ASaveARunSendsAtAHandOverIsSentOnce) {
    const QString madeUp = MadeUpAccounts::newId();
    const QString exam = QStringLiteral("GATE");
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(503, Json::object()));
    lists().saveLocal(exam, checklistOf({{true, 0}}));
    EXPECT_FALSE(runTask(lists().save(exam, checklistOf({{true, 0}}))));
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.held = true;
    server->enqueue("POST", "/syllabus-tracker", slow);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    QCoro::Task<SyncResult> run = sync().syncNow();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    sync().handedOver(madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    server->releaseHeld();
    runTask(std::move(run));
    ASSERT_TRUE(waitUntil([&] { return !sync().isSyncing(); }));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    int posts = 0;
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker"))) posts += r.method == "POST";
    EXPECT_EQ(posts, 2); // the first try that failed, and the run's
    EXPECT_EQ(sync().pendingCount(), 0);
}
