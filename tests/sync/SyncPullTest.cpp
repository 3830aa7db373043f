// The pull of "/sync/pull" into the local store, and the id reconciliations after a queued create.
#include "SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/auth/AuthService.h"
#include "services/sync/SyncPull.h"
#include "services/learning/ContentLoader.h"
#include "core/Async.h"

using testing_support::LogCapture;
using testing_support::ScriptedResponse;

class SyncPullTest : public SyncFixture {
protected:
    // The pull object belongs to the SyncService singleton, so it works with the same signed-in
    // account that the tests change through sync().
    static SyncPull& puller() { return SyncService::instance().pull(); }
    // Scripts one answer for the next pull, runs that pull to its end and returns its own result,
    // so a test can chain several pulls, each with its own answer.
    bool pull(const Json& answer) {
        server->enqueue("GET", "/sync/pull", ScriptedResponse::json(200, answer));
        return testing_support::runTask(puller().pullServerData());
    }
    // Ids are compared as text because the server may send numbers: an id of 7 comes out as "7".
    static QStringList idsOf(const JsonList& list) {
        QStringList out;
        for (const auto& j : list) out << json::idText(j.value("id", Json()));
        return out;
    }
};

TEST_F(SyncPullTest, OfflineSendsNothing) {
    ConnectivityService::instance().reportUnreachable();
    EXPECT_FALSE(testing_support::runTask(puller().pullServerData()));
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(SyncPullTest, AnswerThatIsNotAnObjectStoresNothing) {
    // The elements look like the user and mocks sections of a proper answer, yet nothing inside an
    // array is picked up. The key check is stricter than reading the list, since a stored empty
    // list would also read as empty.
    EXPECT_FALSE(pull(Json::array({{{"user", {{"id", "u1"}}}}, {{"mocks", Json::array()}}})));
    EXPECT_FALSE(store().getUserData().has_value());
    EXPECT_FALSE(store().prefs().containsKey(StoreKeys::mocks));
}

// The exception raised for a 500 does not reach the caller: the pull logs it with the status and
// the server's message, and returns false.
TEST_F(SyncPullTest, FailedRequestIsLoggedAndGivesFalse) {
    LogCapture log;
    server->enqueue("GET", "/sync/pull", ScriptedResponse::json(500, {{"message", "boom"}}));
    EXPECT_FALSE(testing_support::runTask(puller().pullServerData()));
    EXPECT_TRUE(log.contains("[SyncService pullServerData Error]: ApiException (500): boom"));
}

// Each section shows one case: an empty list keeps what is held, a filled list replaces it, and an
// object where a list belongs is passed over without failing the pull. Entries need no id to be
// stored.
TEST_F(SyncPullTest, ContentListsReplaceTheirStoresOnlyWhenNonEmpty) {
    const JsonList held{Json{{"id", "old"}}};
    store().saveDoubts(held);
    store().saveMockPresets(held);
    store().saveFlashcards(held);
    store().saveFormulaSheets(held);
    store().saveCurrentAffairs(held);

    ASSERT_TRUE(pull({{"doubts", Json::array()},
                      {"mockPresets", Json::array({{{"id", "p1"}, {"exam", "SSC"}}})},
                      {"flashcardDecks", Json::array({{{"id", "f1"}}, {{"id", "f2"}}})},
                      {"formulaSheets", {{"not", "an array"}}},
                      {"currentAffairs", Json::array({{{"title", "no id is fine here"}}})}}));
    EXPECT_EQ(store().getDoubts(), held);
    EXPECT_EQ(store().getMockPresets(), JsonList({Json{{"id", "p1"}, {"exam", "SSC"}}}));
    EXPECT_EQ(idsOf(store().getFlashcards()), QStringList({"f1", "f2"}));
    EXPECT_EQ(store().getFormulaSheets(), held);
    EXPECT_EQ(store().getCurrentAffairs(), JsonList({Json{{"title", "no id is fine here"}}}));

    // The same doubts list that survived the empty answer is now replaced, and the held "old"
    // entry goes because no create for it waits in the outbox.
    ASSERT_TRUE(pull({{"doubts", Json::array({{{"id", "d1"}, {"q", "why?"}}})}}));
    EXPECT_EQ(store().getDoubts(), JsonList({Json{{"id", "d1"}, {"q", "why?"}}}));
}

// A doubt asked on this device stays in view, first, only while its create waits in the outbox for the signed-in
// account: once the create is gone (refused, answered without an id) or belongs to another account, the server's
// list is the truth.
TEST_F(SyncPullTest, ADoubtAskedOnThisDeviceStaysFirstOnlyWhileItsCreateWaits) {
    struct Case {
        const char* name;
        std::optional<QString> createdBy; // the account whose POST "/doubts" waits; none: no create queued
        // True when the device's own doubt must survive the pull, ahead of the server's.
        bool kept;
    };
    const Case cases[] = {{"its create waits", QStringLiteral("u1"), true},
                          {"no create waits", std::nullopt, false},
                          {"another account's create waits", QStringLiteral("u2"), false}};
    const Json mine{{"id", "doubt_17"}, {"title", "Mine"}};
    const Json fromServer{{"id", "d1"}, {"q", "why?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves its create in the outbox, which would keep the doubt in the second
        // case too, so every case starts with an empty queue.
        for (const SyncAction& queued : store().getOutbox()) store().removeAction(queued.id);
        // The create is tied to the doubt by the local id doubt_17, which is given apart from the
        // payload; the payload holds only the title.
        if (c.createdBy)
            store().enqueueAction(action("ask", "POST", "/doubts", {{"title", "Mine"}}, QStringLiteral("doubt_17"),
                                         c.createdBy));
        // The device's doubt is stored second, so finding it first afterwards shows that the pull
        // puts it there. d_old has no waiting create and goes in every case.
        store().saveDoubts({Json{{"id", "d_old"}}, mine});
        ASSERT_TRUE(pull({{"doubts", Json::array({fromServer})}}));
        EXPECT_EQ(store().getDoubts(), c.kept ? JsonList({mine, fromServer}) : JsonList({fromServer}));
    }
}

// A doubt asked and answered while the pull travelled was not in the snapshot the server made: it stays, under
// the server's id, beside the pulled doubts; one asked before the pull whose create is long answered is the
// server's to list.
TEST_F(SyncPullTest, ADoubtAnsweredWhileThePullTravelledStays) {
    store().saveDoubts({Json{{"id", "d_old"}, {"title", "Old"}}});
    ScriptedResponse snapshot = ScriptedResponse::json(
        200, {{"doubts", Json::array({Json{{"id", "d1"}, {"title", "Theirs"}}})}});
    // The server keeps this answer back until releaseHeld, which opens the gap between asking and
    // answering in which the doubt is created.
    snapshot.held = true;
    server->route("GET", "/sync/pull", snapshot);
    // Empty until the pull ends, so it tells "still running" apart from a result of false.
    std::optional<bool> pulled;
    // The result is passed to the coroutine as a parameter rather than captured. Captures live in
    // the lambda object, which is gone at the end of this statement, while the coroutine runs on;
    // a parameter is kept in the coroutine's own frame.
    async::startDetached(
        [](std::optional<bool>& out) -> QCoro::Task<> { out = co_await SyncService::instance().pull().pullServerData(); }(
            pulled),
        QStringLiteral("pull"));
    // The pull has to have reached the server before the doubt is asked; otherwise the doubt would
    // count as older than the pull.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount(QStringLiteral("/sync/pull")) == 1; }));
    server->route("POST", "/doubts", ScriptedResponse::json(201, {{"doubt", {{"id", "d_srv"}, {"title", "Taken"}}}}));
    testing_support::runTask(ContentLoader::instance().queueDoubt(Json{{"id", "doubt_t"}, {"title", "Taken"}},
                                                                  QStringLiteral("doubt_t"), QStringLiteral("Taken"),
                                                                  QString(), QStringLiteral("QUANT")));
    // The create is already answered and gone, so the rule for waiting creates cannot be what
    // keeps this doubt. Only its having been added during the pull can.
    ASSERT_TRUE(store().getOutbox().empty());
    server->releaseHeld();
    ASSERT_TRUE(testing_support::waitUntil([&] { return pulled.has_value(); }));
    EXPECT_TRUE(*pulled);
    // d_old was on the device before the pull began and the server did not list it, so it is
    // dropped; the new doubt goes before the pulled one.
    EXPECT_EQ(idsOf(store().getDoubts()), QStringList({"d_srv", "d1"}));
}

// The mock tests made on this device whose create waits for the signed-in account come first, as the device
// has them; one made by another account, or whose create is gone, is not kept.
TEST_F(SyncPullTest, MocksKeepTheUnsyncedLocalOnesFirstThenEachServerIdOnce) {
    // Creates for mock_2 and mock_1 wait for u1, and the one for mock_3 waits for u2. mock_4,
    // m_old and 5 have no create at all, so of the six stored mocks only two qualify to be kept.
    queue({action("c2", "POST", "/mocks", {{"title", "2"}}, QStringLiteral("mock_2")),
           action("c1", "POST", "/mocks", {{"title", "1"}}, QStringLiteral("mock_1")),
           action("c3", "POST", "/mocks", {{"title", "3"}}, QStringLiteral("mock_3"), QStringLiteral("u2"))});
    store().saveMocks({Json{{"id", "m_old"}}, Json{{"id", "mock_2"}, {"local", true}}, Json{{"id", 5}},
                       Json{{"id", "mock_1"}}, Json{{"id", "mock_3"}}, Json{{"id", "mock_4"}}});
    // The server's list adds m1 once, with the first copy (v 1) winning, and 7 as a number. The
    // entry without an id is left out, and mock_2 is skipped because the device's copy is already
    // in the result.
    ASSERT_TRUE(pull({{"mocks", Json::array({{{"id", "m1"}, {"v", 1}},
                                             {{"id", "m1"}, {"v", 2}},
                                             {{"title", "without id"}},
                                             {{"id", "mock_2"}, {"server", true}},
                                             {{"id", 7}}})}}));
    const JsonList mocks = store().getMocks();
    EXPECT_EQ(idsOf(mocks), QStringList({"mock_2", "mock_1", "m1", "7"}));
    EXPECT_EQ(mocks[0], Json({{"id", "mock_2"}, {"local", true}}));
    EXPECT_EQ(mocks[2], Json({{"id", "m1"}, {"v", 1}}));

    // Unlike the content lists, an empty mocks list is applied: m1 and 7 go, and only the two with
    // waiting creates remain.
    ASSERT_TRUE(pull({{"mocks", Json::array()}}));
    EXPECT_EQ(idsOf(store().getMocks()), QStringList({"mock_2", "mock_1"}));
}

// The user record this device changed stays as the device has it while that change waits or after the pull
// was asked for; another account's waiting change keeps nothing of this one's.
TEST_F(SyncPullTest, TheUserIsAppliedOnlyWhenNoChangeOfTheProfileIsNewer) {
    struct Case {
        const char* name;
        std::optional<QString> waitingFor; // the account whose profile change waits in the outbox
        bool changedDuringThePull;         // a profile change answered while the pull was on its way
        // True when the server's name must end up in the store, false when the device's must.
        bool applied;
    };
    const Case cases[] = {
        {"nothing changed here", std::nullopt, false, true},
        {"a change waits", QStringLiteral("u1"), false, false},
        {"another account's change waits", QStringLiteral("u2"), false, true},
        {"a change answered during the pull", std::nullopt, true, false},
    };
    server->route("PATCH", "/user/profile",
                  ScriptedResponse::json(200, {{"user", {{"id", "u1"}, {"name", "Device"}}}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each action is removed under its own account, since the third case leaves one that
        // belongs to u2. A change left waiting for u1 would block the user record in the cases
        // after it.
        for (const SyncAction& queued : store().getOutbox())
            store().removeAction(queued.id, queued.userId.value_or(QString()));
        store().setUserData(Json{{"id", "u1"}, {"name", "Device"}});
        if (c.waitingFor)
            queue({action("p", "PATCH", "/user/profile", {{"name", "Device"}}, std::nullopt, c.waitingFor)});
        auto answer = ScriptedResponse::json(200, {{"user", {{"id", "u1"}, {"name", "Server"}}}});
        // Every case holds the answer back, so that the last one can save a profile change after
        // the pull was asked for and before it is answered.
        answer.held = true;
        server->route("GET", "/sync/pull", answer);
        // The pull is already under way here, before anything waits for it; the request shows up
        // at the server while the task is still unfinished.
        auto pulling = puller().pullServerData();
        ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 1; }));
        if (c.changedDuringThePull) {
            const FirstTry saved = testing_support::runTask(
                sync().submit(QStringLiteral("/user/profile"), QStringLiteral("PATCH"),
                              Json{{"name", "Device"}}, std::nullopt, QStringLiteral("user_profile_patch")));
            // The change was answered and no longer waits in the outbox, so it is the time of the
            // change, not a queued action, that has to stop the older user record.
            ASSERT_TRUE(saved.sent());
        }
        server->releaseHeld();
        // Passing over the user record is no failure: the pull returns true in all four cases.
        EXPECT_TRUE(testing_support::runTask(std::move(pulling)));
        // The two copies differ only in the name, so it tells which record the store holds.
        EXPECT_EQ(json::str(store().getUserData().value_or(Json()), {"name"}),
                  c.applied ? "Server" : "Device");
    }
}

// The server's record names no picture, so the one held on the device is filled in, both in the
// stored record and in the current user of AuthService. The name arrives as fullName and is read
// as name.
TEST_F(SyncPullTest, ServerUserWithoutPictureKeepsThePictureTheAppHolds) {
    const QString dataUri = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");
    store().setCustomAvatarData(dataUri);

    ASSERT_TRUE(pull({{"user", {{"id", "u1"}, {"fullName", "Asha Rao"}, {"email", "asha@example.com"}}}}));
    const auto stored = store().getUserData();
    ASSERT_TRUE(stored.has_value());
    const UserProfile profile = UserProfile::fromJson(*stored);
    EXPECT_EQ(profile.name, "Asha Rao");
    EXPECT_EQ(profile.avatarUrl, dataUri);
    ASSERT_TRUE(AuthService::instance().currentUser().has_value());
    EXPECT_EQ(AuthService::instance().currentUser()->avatarUrl, dataUri);

    // A picture from the server wins over the one the app holds.
    ASSERT_TRUE(pull({{"user", {{"id", "u1"}, {"name", "Asha"}, {"avatarUrl", "http://127.0.0.1:9/a.png"}}}}));
    EXPECT_EQ(UserProfile::fromJson(*store().getUserData()).avatarUrl, "http://127.0.0.1:9/a.png");
}

TEST_F(SyncPullTest, BrokenUserIsLoggedAndThePullGoesOn) {
    LogCapture log;
    // A number as avatar makes the user unreadable. That error is caught for the user section
    // alone, so the mocks after it are still stored and the pull returns true.
    EXPECT_TRUE(pull({{"user", {{"id", "u1"}, {"avatar", 42}}}, {"mocks", Json::array({{{"id", "m1"}}})}}));
    EXPECT_TRUE(log.containsPart("[SyncService user profile parse error]: "));
    EXPECT_FALSE(store().getUserData().has_value());
    EXPECT_EQ(idsOf(store().getMocks()), QStringList({"m1"}));
}

// The number 3 among the presets ends the pull, in contrast to a broken user, which is only passed
// over. User and mocks were stored before it and stay. The presets are not stored in part, so p1
// is missing too, and the decks and flags that come later keep their earlier state.
TEST_F(SyncPullTest, ElementOfTheWrongTypeEndsThePullKeepingWhatCameBefore) {
    LogCapture log;
    store().saveFlashcards({Json{{"id", "f0"}}});
    EXPECT_FALSE(pull({{"user", {{"id", "u1"}, {"name", "Asha"}}},
                       {"mocks", Json::array({{{"id", "m1"}}})},
                       {"mockPresets", Json::array({{{"id", "p1"}}, 3})},
                       {"flashcardDecks", Json::array({{{"id", "f1"}}})},
                       {"featureFlags", {{"notes", true}}}}));
    EXPECT_TRUE(log.containsPart("[SyncService pullServerData Error]: "));
    EXPECT_TRUE(store().getUserData().has_value());
    EXPECT_EQ(idsOf(store().getMocks()), QStringList({"m1"}));
    EXPECT_TRUE(store().getMockPresets().empty());
    EXPECT_EQ(idsOf(store().getFlashcards()), QStringList({"f0"}));
    EXPECT_FALSE(store().getFeatureFlags().has_value());
}

TEST_F(SyncPullTest, FlagsAndBrandingAreHandedToTheirServices) {
    ASSERT_TRUE(pull({{"featureFlags", {{"flags", {{"notes", true}}}}},
                      {"branding", {{"appName", "Strivora Campus"}, {"version", 3}}}}));
    // The flags are stored as they came, with the outer "flags" member still around them.
    EXPECT_EQ(store().getFeatureFlags(), Json({{"flags", {{"notes", true}}}}));
    EXPECT_EQ(prefs().getString(StoreKeys::brandingAppName), QStringLiteral("Strivora Campus"));
}

TEST_F(SyncPullTest, AnswerForAnAccountThatSignedOutMeanwhileIsNotApplied) {
    // Another account signed in, no one, or the same account in a session of its own.
    for (const QStringList& signIns : {QStringList{"u2"}, QStringList{""}, QStringList{"", "u1"}}) {
        SCOPED_TRACE(signIns.join(u',').toStdString());
        // The round before left u2 or nobody signed in, so each one signs u1 in again before its
        // pull starts.
        sync().setCurrentUserId(QStringLiteral("u1"));
        // A new capture for each round, so that a message logged in an earlier one cannot satisfy
        // the check below.
        LogCapture log;
        auto held = ScriptedResponse::json(
            200, {{"user", {{"id", "u1"}, {"name", "Asha"}}}, {"mocks", Json::array({{{"id", "m1"}}})}});
        held.held = true;
        server->route("GET", "/sync/pull", held);
        auto pulling = puller().pullServerData();
        ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 1; }));
        // The account changes while the request is at the server, so the pull finds out only once
        // the answer arrives.
        for (const QString& account : signIns)
            sync().setCurrentUserId(account);
        server->releaseHeld();

        EXPECT_FALSE(testing_support::runTask(std::move(pulling)));
        EXPECT_FALSE(store().getUserData().has_value());
        EXPECT_TRUE(store().getMocks().empty());
        EXPECT_TRUE(log.containsPart("[SyncService pullServerData Error]: "));
    }
}

TEST_F(SyncPullTest, ExtractId) {
    struct Case {
        Json answer;
        std::optional<QString> id;
    };
    const Case cases[] = {
        {{{"data", {{"id", "a"}}}}, QStringLiteral("a")},
        {{{"todo", {{"_id", "abc"}}}}, QStringLiteral("abc")},
        {{{"mock", {{"id", 5}}}}, QStringLiteral("5")},
        {{{"id", "root"}}, QStringLiteral("root")},
        {{{"id", nullptr}, {"_id", "b"}}, QStringLiteral("b")},
        {{{"data", "text"}, {"id", "r"}}, QStringLiteral("r")},
        {{{"data", {{"name", "x"}}}, {"id", "root"}}, std::nullopt},
        {{{"data", {{"_id", ""}}}}, std::nullopt},
        {Json::array({{{"id", "x"}}}), std::nullopt},
        {Json("id"), std::nullopt},
        {Json(), std::nullopt},
    };
    // The dumped answer names the failing case, since the cases have no names of their own.
    for (const auto& c : cases) EXPECT_EQ(SyncPull::_extractId(c.answer), c.id) << c.answer.dump();
}

// Neither an unchanged id nor a missing one may touch the list or the queue. With nullopt the
// follow-up stays on td_1, as there is no server id to move it to.
TEST_F(SyncPullTest, TodoReconciliationWithNoOrTheSameIdChangesNothing) {
    const JsonList todos{Json{{"id", "td_1"}}};
    store().saveEntityList(StoreKeys::todos, todos);
    queue({action("f", "PATCH", "/todos/td_1", {{"completed", true}})});
    testing_support::runTask(puller()._reconcileTodoId("td_1", QStringLiteral("td_1")));
    testing_support::runTask(puller()._reconcileTodoId("td_1", std::nullopt));
    EXPECT_EQ(store().getEntityList(StoreKeys::todos), todos);
    EXPECT_EQ(outboxEndpoints(), QStringList({"PATCH /todos/td_1"}));
}

// The create's answer names a record that a fetch has already brought under the server's id: whenever the app ends,
// the file holds that record once, never under both ids and never under neither.
TEST_F(SyncPullTest, ACreatesAnswerMeetingItsPulledCopyHoldsTheRecordOnceAtEveryCommit) {
    // note_1 is the local copy, at index 1, and srv_1 is the same record as fetched, at index 3.
    // The merged record must stand at index 1, and the later copy must be gone.
    store().saveEntityList(StoreKeys::notes,
                           JsonList{Json{{"id", "n0"}}, Json{{"id", "note_1"}, {"title", "Typed"}, {"folder", "Polity"}},
                                    Json{{"id", "n2"}}, Json{{"id", "srv_1"}, {"title", "From the server"}}});
    QList<int> heldAtCommits;
    const QMetaObject::Connection watch =
        QObject::connect(&prefs(), &Preferences::changed, [&](const QString& key) {
            // Other keys do not matter here, and a signal sent while a grouped change is still
            // open comes before the commit, when the file is not yet expected to agree.
            if (key != StoreKeys::notes || prefs().inChange()) return;
            int held = 0;
            // Opening the folder anew reads what is on disk, which is what a restarted app would
            // find, rather than the values the running instance has in memory.
            const auto onDisk = Preferences::open(storeFolder())->getStringList(StoreKeys::notes);
            for (const QString& text : onDisk.value_or(QStringList())) {
                const QString id = json::idText(json::parse(text).value_or(Json())["id"]);
                // Counts the record under either id: 2 would mean both copies were on disk, 0 that
                // the record was lost, and 1 is the only accepted value.
                if (id == u"note_1" || id == u"srv_1") ++held;
            }
            heldAtCommits << held;
        });
    testing_support::runTask(puller()._reconcileNoteId(QStringLiteral("note_1"), QStringLiteral("srv_1")));
    // The lambda refers to a local list, so it must not be left connected to the preferences once
    // this test has returned.
    QObject::disconnect(watch);
    // Without this check the next comparison would pass with no commit seen at all, as an empty
    // list equals a list of zero ones.
    ASSERT_FALSE(heldAtCommits.isEmpty());
    EXPECT_EQ(heldAtCommits, QList<int>(heldAtCommits.size(), 1));
    // The server's members win, the local copy adds what it lacks, in the local copy's place.
    EXPECT_EQ(store().getEntityList(StoreKeys::notes),
              JsonList({Json{{"id", "n0"}}, Json{{"id", "srv_1"}, {"title", "From the server"}, {"folder", "Polity"}},
                        Json{{"id", "n2"}}}));
}

TEST_F(SyncPullTest, TodoReconciliationRewritesOnlyTheExactEndpoint) {
    // Two records share the id td_1. Only the first takes the new id; the one marked dup keeps the
    // old.
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "td_1"}}, Json{{"id", "td_1"}, {"dup", true}}});
    queue({action("a", "PATCH", "/todos/td_1", {{"completed", true}}),
           action("b", "PATCH", "/todos/td_1/extra", {{"x", 1}}),
           action("c", "DELETE", "/todos/td_1", Json(), std::nullopt, "u2")});
    // The slash in t/9 shows the difference between the two places: the list holds the id as it
    // is, while the endpoint carries it percent-encoded as t%2F9, so that it stays a single path
    // segment.
    testing_support::runTask(puller()._reconcileTodoId("td_1", QStringLiteral("t/9")));
    EXPECT_EQ(store().getEntityList(StoreKeys::todos),
              JsonList({Json{{"id", "t/9"}}, Json{{"id", "td_1"}, {"dup", true}}}));
    // The longer path of b is not an exact match, and c belongs to u2, so both keep td_1.
    EXPECT_EQ(outboxEndpoints(), QStringList({"PATCH /todos/t%2F9", "PATCH /todos/td_1/extra", "DELETE /todos/td_1"}));
}

TEST_F(SyncPullTest, HabitReconciliationCoversEveryMonthAndRewritesFollowUpsOnce) {
    // hb_1 stands in the lists of two months, and the October list has only h0, so the rename has
    // to go through the stored months and leave alone those that do not hold the habit.
    store().saveEntityList(StoreKeys::habitsMonth(2025, 11), JsonList{Json{{"id", "h0"}}, Json{{"id", "hb_1"}, {"m", 11}}});
    store().saveEntityList(StoreKeys::habitsMonth(2025, 12), JsonList{Json{{"id", "hb_1"}, {"m", 12}}});
    store().saveEntityList(StoreKeys::habitsMonth(2025, 10), JsonList{Json{{"id", "h0"}}});
    queue({action("a", "PATCH", "/habits/hb_1", {{"done", true}}),
           action("b", "PATCH", "/habits/hb_2", {{"done", true}}),
           action("c", "PATCH", "/habits/hb_1", {{"done", false}}, std::nullopt, "u2"),
           action("t", "PUT", "/habits/entries", {{"habitId", "hb_2"}, {"date", "2025-12-01"}, {"completed", true}})});

    // Only the first action changes its endpoint: b names another habit and c is u2's. The list
    // entries keep their places and their other members.
    testing_support::runTask(puller()._reconcileHabitId("hb_1", QStringLiteral("h9")));
    EXPECT_EQ(idsOf(store().getEntityList(StoreKeys::habitsMonth(2025, 11))), QStringList({"h0", "h9"}));
    EXPECT_EQ(store().getEntityList(StoreKeys::habitsMonth(2025, 12)), JsonList({Json{{"id", "h9"}, {"m", 12}}}));
    EXPECT_EQ(idsOf(store().getEntityList(StoreKeys::habitsMonth(2025, 10))), QStringList({"h0"}));
    EXPECT_EQ(outboxEndpoints(),
              QStringList({"PATCH /habits/h9", "PATCH /habits/hb_2", "PATCH /habits/hb_1", "PUT /habits/entries"}));

    // A habit that no month list holds any more (a fetch replaced the month) exists on the server all the same:
    // its requests and its ticks follow it to the server's id.
    testing_support::runTask(puller()._reconcileHabitId("hb_2", QStringLiteral("h8")));
    EXPECT_EQ(outboxEndpoints(),
              QStringList({"PATCH /habits/h9", "PATCH /habits/h8", "PATCH /habits/hb_1", "PUT /habits/entries"}));
    // The tick names its habit in the payload and not in the endpoint, so the endpoint check above
    // cannot show the change. The action also keeps its place at the end of the queue.
    EXPECT_EQ(store().getOutbox().back().payload,
              Json({{"habitId", "h8"}, {"date", "2025-12-01"}, {"completed", true}}));
}

TEST_F(SyncPullTest, MockReconciliationMovesRecordAnalysisEndpointsAndPayloadIds) {
    store().saveMocks({Json{{"id", "mock_1"}, {"t", 1}}, Json{{"id", "m2"}}});
    store().saveMockAnalysis("mock_1", {{"score", 40}});
    // The mock's id appears as the middle of a path, as mockTestId and as mockId, and all three
    // must follow it. mock_12 merely begins with mock_1, and the last action belongs to u2, so
    // those two must not change.
    queue({action("fin", "POST", "/mocks/mock_1/finalize", {{"answers", Json::array()}}),
           action("att", "POST", "/mock-attempts", {{"mockTestId", "mock_1"}, {"n", 1}}),
           action("err", "PATCH", "/error-analysis", {{"mockId", "mock_1"}}),
           action("near", "POST", "/mock-attempts", {{"mockTestId", "mock_12"}}),
           action("theirs", "POST", "/mock-attempts", {{"mockTestId", "mock_1"}}, std::nullopt, "u2")});

    testing_support::runTask(puller()._reconcileMockId("mock_1", QStringLiteral("m9")));
    EXPECT_EQ(store().getMocks(), JsonList({Json{{"id", "m9"}, {"t", 1}}, Json{{"id", "m2"}}}));
    EXPECT_EQ(store().getMockAnalysis("m9"), Json({{"score", 40}}));
    // The analysis is moved, not copied: nothing may stay behind under the old id.
    EXPECT_FALSE(store().getMockAnalysis("mock_1").has_value());
    const auto outbox = store().getOutbox();
    EXPECT_EQ(outbox[0].endpoint, "/mocks/m9/finalize");
    EXPECT_EQ(outbox[1].payload, Json({{"mockTestId", "m9"}, {"n", 1}}));
    EXPECT_EQ(outbox[2].payload, Json({{"mockId", "m9"}}));
    // Payload ids are compared whole. Replacing mock_1 as a piece of text would turn mock_12 into
    // m92.
    EXPECT_EQ(outbox[3].payload, Json({{"mockTestId", "mock_12"}}));
    EXPECT_EQ(outbox[4].payload, Json({{"mockTestId", "mock_1"}}));
}

// Runs a whole sync with two creates, each followed by a request that still names the local id.
// Each answer gives the server's id, which has to be written into the follow-up before that is
// sent.
TEST_F(SyncPullTest, CreatesOfHabitsAndMocksReleaseTheirFollowUpsThroughTheRerun) {
    store().saveEntityList(StoreKeys::habitsMonth(2025, 12), JsonList{Json{{"id", "hb_7"}}});
    store().saveMocks({Json{{"id", "mock_7"}}});
    queue({action("h", "POST", "/habits", {{"name", "Run"}}, QStringLiteral("hb_7")),
           action("hf", "PATCH", "/habits/hb_7", {{"done", true}}),
           action("m", "POST", "/mocks", {{"title", "Mock"}}, QStringLiteral("mock_7")),
           action("mf", "POST", "/mocks/mock_7/finalize", {{"score", 1}})});
    // The two answers differ in shape on purpose of the check: the habit's id is at data.id and
    // the mock's at mock._id, and both must be found.
    server->route("POST", "/habits", ScriptedResponse::json(201, {{"data", {{"id", "h70"}}}}));
    server->route("POST", "/mocks", ScriptedResponse::json(201, {{"mock", {{"_id", "m70"}}}}));
    // Answers the follow-ups, whose paths contain the new ids and have no route of their own.
    server->setFallback([](const auto&) { return ScriptedResponse::json(200, Json::object()); });

    // Each follow-up goes right after its create, in the same run, under the server's id.
    EXPECT_EQ(runSync().message, "Successfully synced 4 changes");
    waitIdle();
    // A follow-up sent without the rewrite would appear here as PATCH /habits/hb_7, an id the
    // server never gave out.
    EXPECT_EQ(replayed(), QStringList({"POST /habits", "PATCH /habits/h70", "POST /mocks", "POST /mocks/m70/finalize"}));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(idsOf(store().getMocks()), QStringList({"m70"}));
}
