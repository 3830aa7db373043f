// The revision service against the loopback server: fetch shapes, topic matching, saves and the outbox.
#include "StoreFault.h"
#include "sync/SyncFixture.h"
#include "WrittenBytes.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "services/revision/RevisionService.h"
#include "store/LocalSave.h"

#include <QSignalSpy>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// The shape of one element in the server's list, with every tracker key present and no topics.
// Note that the parent comes last here, while the service's own calls take it before the subject.
Json revisionServerTracker(const char* id, const char* exam, const char* subject, const char* parent = "") {
    return Json{{"id", id}, {"exam", exam}, {"subject", subject}, {"parentSubject", parent}, {"progress", 0},
                {"topics", Json::array()}};
}

// A topic with a name alone: no stage ticked, no dates and the default confidence.
RevisionTopic revisionTopic(const char* name) {
    RevisionTopic t;
    t.name = QString::fromUtf8(name);
    return t;
}

// The helpers go straight to the store and the outbox, past the service. A test can so start from
// entries the service did not write, and can check what was really kept and not just what the
// service returned.
class RevisionServiceTest : public SyncFixture {
protected:
    static RevisionService& service() { return RevisionService::instance(); }
    // Replaces the whole stored list; trackers from an earlier call do not remain.
    static void storeTrackers(const JsonList& list) { store().saveRevisions(list); }
    static QStringList storedIds() {
        QStringList out;
        // Reads the raw entries and not RevisionTracker objects, so an entry that the service
        // would skip as unreadable is listed here too.
        for (const Json& e : store().getRevisions()) out << json::textForm(e.value("id", Json()));
        return out;
    }
    // Looks an action up by its id, which is how a later save finds the one it replaces. Returns a
    // copy, or nothing when no such action waits.
    static std::optional<SyncAction> queued(const QString& id) {
        for (const SyncAction& a : store().getOutbox())
            if (a.id == id) return a;
        return std::nullopt;
    }
    // Every request to a revision path fails without an answer (the app counts as offline afterwards).
    void revisionServerGone() {
        // The creation goes to the bare path and adding a topic to a path below it, so the POST
        // pattern with the star takes in both.
        server->route("GET", "/revision-tracker", ScriptedResponse::dropped());
        server->route("POST", "/revision-tracker*", ScriptedResponse::dropped());
        server->route("PATCH", "/revision-tracker/*", ScriptedResponse::dropped());
        server->route("DELETE", "/revision-tracker/*", ScriptedResponse::dropped());
    }
};

// Three hundred trackers stored and listed again, two changed on the web: those two rows are written (and the
// list's entry), no other; the same answer again writes nothing. A tracker deleted here while the list is out stays
// away.
TEST_F(RevisionServiceTest, AFetchBesideALongListWritesOnlyTheChangedOnesAndKeepsADeletionMadeMeanwhile) {
    // Builds the server's answer of 300 trackers, with a changed subject at the given positions
    // and the rest the same from call to call.
    const auto answerOf = [](const QSet<int>& edited) {
        Json list = Json::array();
        for (int i = 0; i < 300; ++i) {
            const std::string id = "rev_" + std::to_string(i);
            // Passed through fromJson and toJson so that the seeded rows have the form in which
            // the service writes them. Rows in another form could count as changed and upset the
            // number of writes.
            Json t = RevisionTracker::fromJson(revisionServerTracker(id.c_str(), "SSC", "Chapter")).toJson();
            if (edited.contains(i)) t["subject"] = "Chapter, edited";
            list.push_back(std::move(t));
        }
        return list;
    };
    const Json first = answerOf({});
    storeTrackers(JsonList(first.begin(), first.end()));
    server->route("GET", "/revision-tracker", ScriptedResponse::json(200, answerOf({7, 250})));
    // Counts from here on, after the 300 trackers were stored, so that the seeding is not part of
    // the figure.
    const testing_support::WrittenBytes written(store().prefs());

    const QList<RevisionTracker> result = runTask(service().fetch());

    ASSERT_EQ(result.size(), 300);
    EXPECT_EQ(result[7].subject, u"Chapter, edited");
    EXPECT_EQ(written.values(), 3);
    EXPECT_EQ(service().getCached()[250].subject, u"Chapter, edited");
    // A new counter for the second fetch, whose answer equals what the first one stored.
    const testing_support::WrittenBytes again(store().prefs());
    EXPECT_EQ(runTask(service().fetch()).size(), 300);
    EXPECT_EQ(again.values(), 0);

    // This answer still lists rev_9 and is kept back until the deletion has been made on the
    // device.
    ScriptedResponse held = ScriptedResponse::json(200, answerOf({}));
    held.held = true;
    server->route("GET", "/revision-tracker", held);
    // The server turns the deletion down, so if rev_9 stays away it is the device's doing and not
    // the server's.
    server->route("DELETE", "/revision-tracker/*", ScriptedResponse::json(503, Json::object()));
    bool fetched = false;
    QList<RevisionTracker> landed;
    // The lambda captures nothing and takes what it needs as parameters. Those live in the
    // coroutine's frame, while captures would go with the temporary lambda at the first
    // suspension. The two references point at locals, which is why the test waits for `fetched`
    // before it ends.
    async::startDetached(
        [](QCoro::Task<QList<RevisionTracker>> task, QList<RevisionTracker>& out, bool& done) -> QCoro::Task<> {
            out = co_await std::move(task);
            done = true;
        }(service().fetch(), landed, fetched),
        QStringLiteral("test fetch"));
    // Two fetches came before, so the third request means this one is out. Deleting earlier would
    // not test a deletion made during the fetch.
    ASSERT_TRUE(testing_support::waitUntil(
        [&] { return server->requestsTo(QStringLiteral("/revision-tracker")).size() == 3; }));
    runTask(service().deleteTracker(QStringLiteral("rev_9")));
    server->releaseHeld();
    ASSERT_TRUE(testing_support::waitUntil([&] { return fetched; }, 20000));
    // 300 in the answer less the one deleted, both in what the fetch returns and in the store.
    EXPECT_EQ(landed.size(), 299);
    EXPECT_FALSE(storedIds().contains(QStringLiteral("rev_9")));
    EXPECT_EQ(storedIds().size(), 299);
}

// A long stored list after a start is read off the interface's thread for the page (a short one at once), held
// while the store keeps it; a tracker saved while it is read is in what comes back.
TEST_F(RevisionServiceTest, ALongStoredListIsReadOffTheInterfacesThreadForThePage) {
    // A list of one is short enough to be given at once, without a task to wait for.
    storeTrackers({revisionServerTracker("short_1", "SSC", "Maths")});
    ASSERT_TRUE(service().cachedAtOnce().has_value());
    EXPECT_EQ(service().cachedAtOnce()->size(), 1);

    JsonList year;
    for (int i = 0; i < 200; ++i) {
        const std::string id = "rev_" + std::to_string(i);
        year.push_back(revisionServerTracker(id.c_str(), "SSC", "Chapter"));
    }
    storeTrackers(year);
    // The restart drops what the service held in memory, so the 200 trackers have to be read from
    // the store again.
    restartApp();
    // No value means the list is not ready yet, which is different from an empty list. The caller
    // then has to wait for loadCached.
    EXPECT_FALSE(service().cachedAtOnce().has_value());
    const QList<RevisionTracker> read = runTask(service().loadCached());
    ASSERT_EQ(read.size(), 200);
    EXPECT_EQ(read.front().id, u"rev_0");
    // After the read the list is held, and the same call that gave nothing before now answers
    // directly.
    ASSERT_TRUE(service().cachedAtOnce().has_value());
    EXPECT_EQ(service().getCached().size(), 200);

    // A second restart, so that the next read starts from nothing held and there is a read to
    // interrupt.
    restartApp();
    bool done = false;
    QList<RevisionTracker> again;
    // The read is started and not waited for, so that the save below falls inside it.
    async::startDetached(
        [](QCoro::Task<QList<RevisionTracker>> task, QList<RevisionTracker>& out, bool& finished) -> QCoro::Task<> {
            out = co_await std::move(task);
            finished = true;
        }(service().loadCached(), again, done),
        QStringLiteral("test read"));
    // Saved past the service, straight into the store, after the read has begun. A reader that
    // returned the list as it stood at its start would come back with 200.
    store().saveEntity(StoreKeys::revision, revisionServerTracker("rev_new", "SSC", "Fresh"));
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 20000));
    // The 200 stored trackers and the new one, which the store put at the front.
    ASSERT_EQ(again.size(), 201);
    EXPECT_EQ(again.front().id, u"rev_new");
}

TEST_F(RevisionServiceTest, FetchTakesOnlyABareArrayAndKeepsDeviceTrackersTheServerLacks) {
    // The two device trackers differ only in the case of the exam, which decides below which of
    // them gives way to the server's.
    const Json localSame = revisionServerTracker("local_rev_1", "UPSC", "Polity");
    const Json localCase = revisionServerTracker("local_rev_2", "upsc", "Polity");
    const Json staleServer = revisionServerTracker("old", "SSC", "Maths");
    storeTrackers({staleServer, localSame, localCase});

    // Not an array: the stored list, untouched.
    for (const Json& answer : {Json{{"data", Json::array({revisionServerTracker("s1", "UPSC", "Polity")})}},
                               Json("text"), Json{{"dueCount", 3}}}) {
        // The status is 200 each time, so it is the shape of the body that is refused. A list
        // wrapped in an object under "data" is not unwrapped.
        server->route("GET", "/revision-tracker", ScriptedResponse::json(200, answer));
        EXPECT_EQ(runTask(service().fetch()).size(), 3);
        EXPECT_EQ(storedIds(), (QStringList{"old", "local_rev_1", "local_rev_2"}));
    }
    // An element that cannot be read fails the whole answer.
    server->route("GET", "/revision-tracker",
                  ScriptedResponse::json(200, Json::array({revisionServerTracker("s1", "UPSC", "Polity"),
                                                           Json{{"id", "bad"}, {"progress", "40"}}})));
    // The first element was fine, but s1 is not stored: an answer is taken as a whole or not at
    // all, so a half-read list never replaces the stored one.
    EXPECT_EQ(runTask(service().fetch()).size(), 3);
    EXPECT_EQ(storedIds(), (QStringList{"old", "local_rev_1", "local_rev_2"}));

    // The server's list, then the device-only trackers it does not hold (matched with exact case).
    server->route("GET", "/revision-tracker",
                  ScriptedResponse::json(200, Json::array({revisionServerTracker("s1", "UPSC", "Polity"), 5})));
    // The 5 is skipped as no object. "old" goes because it has a server's id and the server no
    // longer lists it. local_rev_1 has the same exam and subject as s1 and gives way to it, while
    // local_rev_2 says "upsc" and stays, after the server's trackers.
    const QList<RevisionTracker> fetched = runTask(service().fetch());
    ASSERT_EQ(fetched.size(), 2);
    EXPECT_EQ(fetched[0].id, u"s1");
    EXPECT_EQ(fetched[1].id, u"local_rev_2");
    EXPECT_EQ(storedIds(), (QStringList{"s1", "local_rev_2"}));

    // An empty array leaves only the device's own trackers.
    server->route("GET", "/revision-tracker", ScriptedResponse::json(200, Json::array()));
    // s1 is gone too, since an empty array is a proper answer; local_rev_2 is the one left.
    EXPECT_EQ(runTask(service().fetch()).size(), 1);
}

TEST_F(RevisionServiceTest, FetchLeavesOutTrackersWhoseDeletionIsQueuedAndCacheSkipsUnreadable) {
    // Stands for a deletion made while the server could not be reached. The answer below still
    // lists s2, and without the look into the outbox the tracker would come back on the screen.
    queue({action(RevisionService::deleteActionId(QStringLiteral("s2")), QStringLiteral("DELETE"),
                  QStringLiteral("/revision-tracker/s2"))});
    server->route("GET", "/revision-tracker",
                  ScriptedResponse::json(200, Json::array({revisionServerTracker("s1", "A", "B"),
                                                           revisionServerTracker("s2", "A", "C")})));
    EXPECT_EQ(runTask(service().fetch()).size(), 1);
    EXPECT_EQ(storedIds(), QStringList{"s1"});

    // The first entry has text where r1 needs a boolean. The cache leaves out just that entry,
    // unlike fetch, where one such element fails the answer.
    storeTrackers({Json{{"id", "x"}, {"topics", Json::array({Json{{"r1", "true"}}})}}, revisionServerTracker("s1", "A", "B")});
    const QList<RevisionTracker> cached = service().getCached();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0].id, u"s1");
}

TEST_F(RevisionServiceTest, AddTopicMatchesTrimmedInputAgainstStoredTextsAndSendsTrackerIdOnlyForServerIds) {
    // s1 and s2 differ in the space before the exam and in the parent, so each call below shows by
    // which text a tracker was found. local_rev_5 is the one with a device id.
    storeTrackers({revisionServerTracker("s1", " UPSC", "Polity"), revisionServerTracker("s2", "UPSC", "Polity", "GS"),
                   revisionServerTracker("local_rev_5", "SSC", "Maths")});
    // The answer carries no tracker, so what the device wrote itself stands.
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(200, Json{{"ok", true}}));

    // Case is ignored but the stored " UPSC" is not trimmed: the input finds s2 by its parent.
    runTask(service().addTopic(QStringLiteral("high"), QStringLiteral(" upsc "), QStringLiteral(" gs"),
                               QStringLiteral("POLITY "), QStringLiteral(" Preamble ")));
    // The arguments run confidence, exam, parent, subject, topic name and then the optional
    // tracker id. As they are all strings, a swapped pair would still compile.
    QList<RevisionTracker> cached = service().getCached();
    ASSERT_EQ(cached.size(), 3);
    ASSERT_EQ(cached[1].topics.size(), 1);
    EXPECT_EQ(cached[1].topics[0].name, u"Preamble");
    EXPECT_EQ(cached[1].topics[0].confidence, u"high");
    // The texts are trimmed but keep the case that was typed. There is no trackerId, though the
    // topic went to s2: the id is sent when the caller names it, not when the texts led to it.
    EXPECT_EQ(json::dump(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).back().json()),
              R"({"exam":"upsc","subject":"POLITY","parentSubject":"gs","topicName":"Preamble","confidence":"high"})");

    // No parent given: s1's " UPSC" does not match, so a new tracker is made.
    runTask(service().addTopic(QStringLiteral("medium"), QStringLiteral("UPSC"), QString(), QStringLiteral("Polity"),
                               QStringLiteral("Rights")));
    // s2 has the right exam and subject, but its parent is "GS" and none was given, so it does not
    // match either. The new tracker goes to the end of the list with a device id.
    cached = service().getCached();
    ASSERT_EQ(cached.size(), 4);
    EXPECT_TRUE(cached[3].isLocal());
    EXPECT_EQ(cached[3].progress, 0);

    // A server id is sent first; an id that is gone falls back to the texts.
    runTask(service().addTopic(QStringLiteral("low"), QStringLiteral("x"), QString(), QStringLiteral("y"),
                               QStringLiteral("Duties"), QStringLiteral("s1")));
    // The id outweighs the texts: the topic goes to s1 although "x" and "y" fit no tracker, and
    // both are still sent as given.
    EXPECT_EQ(json::dump(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).back().json()),
              R"({"trackerId":"s1","exam":"x","subject":"y","parentSubject":"","topicName":"Duties","confidence":"low"})");
    EXPECT_EQ(service().getCached()[0].topics.size(), 1);
    runTask(service().addTopic(QStringLiteral("low"), QStringLiteral("ssc"), QString(), QStringLiteral("maths"),
                               QStringLiteral("Ratios"), QStringLiteral("gone")));
    // No tracker is called "gone", so "ssc" and "maths" lead to local_rev_5 at position 2.
    EXPECT_EQ(service().getCached()[2].topics.size(), 1);
    // The id is still sent, because it does not have the form of a device id; whether the device
    // knows it makes no difference.
    EXPECT_EQ(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).back().json()["trackerId"], "gone");

    // The server's tracker replaces the device's entry with the same texts (one that lives on this device only: the
    // tracker the "Rights" topic made above is the server's, answered without its id, and waits to be found).
    const QString madeByRights = service().getCached()[3].id;
    // The server answers with the full tracker under "tracker", holding the earlier topic and the
    // new one.
    Json answer = revisionServerTracker("s9", "SSC", "Maths");
    answer["topics"] = Json::array({Json{{"name", "Ratios"}}, Json{{"name", "Rights"}}});
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(200, Json{{"tracker", answer}}));
    runTask(service().addTopic(QStringLiteral("medium"), QStringLiteral("SSC"), QString(), QStringLiteral("Maths"),
                               QStringLiteral("Rights"), QStringLiteral("local_rev_x")));
    // s9 takes the very place of local_rev_5, so the order of the list does not jump.
    EXPECT_EQ(storedIds(), (QStringList{"s1", "s2", "s9", madeByRights}));
    // local_rev_x is a device id, which means nothing to the server, and is left out of the body.
    EXPECT_FALSE(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).back().json().contains("trackerId"));
}

TEST_F(RevisionServiceTest, UpdateSendsTopicsWithoutProgressAndDeviceTrackersStayOnTheDevice) {
    // The slash in "a/b" checks the building of the path: unescaped, it would split into two
    // segments and name another resource.
    storeTrackers({revisionServerTracker("a/b", "UPSC", "Polity"), revisionServerTracker("local_rev_1", "UPSC", "GS")});
    server->route("PATCH", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
    server->route("DELETE", "/revision-tracker/*", ScriptedResponse::json(200, Json::object()));
    RevisionTopic done = revisionTopic("A");
    done.r1 = true;
    runTask(service().updateTrackerTopics(QStringLiteral("a/b"), {done}));
    // The lookup goes by the decoded path, and rawPath below shows what was really sent.
    const auto patches = server->requestsTo(QStringLiteral("/revision-tracker/a/b"));
    ASSERT_EQ(patches.size(), 1);
    EXPECT_EQ(patches[0].rawPath, u"/api/app/v1/revision-tracker/a%2Fb");
    EXPECT_EQ(patches[0].json().dump().find("progress"), std::string::npos);
    // The progress is not in the body; the device works out 20 from one ticked stage of five for
    // its own copy.
    EXPECT_EQ(service().getCached()[0].progress, 20);

    // None of the next four calls may reach the server. local_rev_1 has no creation waiting in the
    // outbox, so its changes have nothing to follow, and an empty id names no tracker.
    const int before = server->requestCount();
    runTask(service().updateTrackerTopics(QStringLiteral("local_rev_1"), {done}));
    runTask(service().updateTrackerTopics(QString(), {done}));
    runTask(service().deleteTracker(QStringLiteral("local_rev_1")));
    runTask(service().deleteTracker(QString()));
    EXPECT_EQ(server->requestCount(), before);
    // The local tracker was still deleted from the store, and the empty id took nothing with it.
    EXPECT_EQ(storedIds(), QStringList{"a/b"});
    // With a server id the tracker leaves the store and a DELETE goes out as well.
    runTask(service().deleteTracker(QStringLiteral("a/b")));
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_EQ(server->requests().back().method, "DELETE");
}

TEST_F(RevisionServiceTest, ADeviceTrackersChangesAndDeletionWaitBehindItsQueuedCreation) {
    revisionServerGone();
    // The request is dropped, so the result is the tracker made on the device, with its temporary
    // id, and the creation waits in the outbox.
    const RevisionTracker made = runTask(service().createTracker(QStringLiteral(" UPSC "), QString(),
                                                                 QStringLiteral(" Polity "), {revisionTopic("Preamble")}))
                                     .tracker;
    ASSERT_TRUE(made.isLocal());
    // The id is put together from exam, parent and subject with underscores between them. The
    // empty parent leaves two in a row.
    const QString createId = QStringLiteral("create_revision_UPSC__Polity");
    const QString saveId = RevisionService::updateActionId(made.id);
    // Looks the save up again at each call, because every change puts a new one in its place.
    auto topicsOfSave = [&] { return queued(saveId).value_or(SyncAction{}).payload.value("topics", Json()); };
    ASSERT_EQ(store().getOutbox().size(), 1u);
    const Json createBody = store().getOutbox().front().payload;
    // Searching backwards from position 0 can match only at the start, so this checks how the body
    // begins: trimmed texts first, then the topics.
    EXPECT_EQ(json::dump(createBody).rfind(R"({"exam":"UPSC","subject":"Polity","parentSubject":"","topics":[)", 0), 0u);

    // The creation's first try may have made the tracker: each change is one save queued behind it, the latest
    // in place of the earlier, and the creation stays as first sent.
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("r1"), std::nullopt, made.topics[0]);
    ASSERT_FALSE(refusal);
    runTask(service().updateTrackerTopics(made.id, {ticked}));
    // The creation and one save. The tick is not worked into the creation's body.
    EXPECT_EQ(store().getOutbox().size(), 2u);
    EXPECT_EQ(topicsOfSave()[0]["r1"], true);
    // The save is queued under the temporary id, as no other is known until the creation has been
    // answered.
    EXPECT_EQ(queued(saveId).value_or(SyncAction{}).endpoint, QStringLiteral("/revision-tracker/") + made.id);

    // A subtopic.
    RevisionSubtopic sub;
    sub.name = QStringLiteral("Words");
    // The save carries the full topics, so the newer one can take the place of the older without
    // losing anything, and the queue stays at two.
    runTask(service().updateTrackerTopics(made.id, {ticked.copyWith({.subtopics = QList{sub}})}));
    EXPECT_EQ(store().getOutbox().size(), 2u);
    EXPECT_EQ(topicsOfSave()[0]["subtopics"].size(), 1u);

    // A topic added through the exam and subject.
    runTask(service().addTopic(QStringLiteral("medium"), QStringLiteral("upsc"), QString(), QStringLiteral("polity"),
                               QStringLiteral("Rights")));
    // The texts lead to the tracker made above. Its new topic joins the waiting save, which now
    // holds two topics, and no add-topic request is made: the server could not yet know the
    // tracker.
    EXPECT_EQ(store().getOutbox().size(), 2u);
    EXPECT_EQ(topicsOfSave().size(), 2u);
    EXPECT_EQ(queued(createId).value_or(SyncAction{}).payload, createBody);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).isEmpty());
    // Only the creation's own attempt went out: nothing under the temporary id.
    for (const auto& r : server->requests()) EXPECT_EQ(r.method + ' ' + r.apiPath.toUtf8(), "POST /revision-tracker");

    // Another tracker made in the same millisecond and deleted: its deletion names only its own id.
    const RevisionTracker other =
        runTask(service().createTracker(QStringLiteral("UPSC"), QString(), QStringLiteral("Gone"), {})).tracker;
    // The ids must differ even within one millisecond, or deleting this tracker would take the
    // first one with it.
    EXPECT_NE(other.id, made.id);
    runTask(service().deleteTracker(other.id));
    // The creation and save of the first tracker, then the creation and deletion of the second.
    // The second's creation is not taken back, and its deletion follows it.
    ASSERT_EQ(store().getOutbox().size(), 4u);
    EXPECT_EQ(store().getOutbox().back().method + u' ' + store().getOutbox().back().endpoint, QStringLiteral("DELETE /revision-tracker/") + other.id);
    EXPECT_EQ(storedIds(), QStringList{made.id});

    // Deleted: its save gives way to a deletion, queued behind the creation too.
    runTask(service().deleteTracker(made.id));
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_FALSE(queued(saveId));
    // Two creations and two deletions: the number stays at four because the save was taken out as
    // the deletion came in.
    ASSERT_EQ(store().getOutbox().size(), 4u);
    // The creation has to stay ahead of the deletion, which would otherwise run before there is
    // anything to delete.
    EXPECT_EQ(store().getOutbox().front().id, createId);
    EXPECT_EQ(store().getOutbox().back().method + u' ' + store().getOutbox().back().endpoint, QStringLiteral("DELETE /revision-tracker/") + made.id);
    for (const auto& r : server->requests()) EXPECT_EQ(r.method + ' ' + r.apiPath.toUtf8(), "POST /revision-tracker");
    EXPECT_EQ(sync().pendingCount(), 4);
}

TEST_F(RevisionServiceTest, TheLatestTopicsFollowTheQueuedCreationWhenTheServerIsBack) {
    // The creation and the change after it are made while the server is gone, so both are in the
    // outbox when it returns.
    revisionServerGone();
    const RevisionTracker made =
        runTask(service().createTracker(QStringLiteral("UPSC"), QStringLiteral("GS"), QStringLiteral("Polity"),
                                        {revisionTopic("Preamble")}))
            .tracker;
    // The test stage depends on no other, so it can be ticked on a fresh topic without being
    // refused.
    const auto [refusal, ticked] = RevisionService::applyStageToggle(QStringLiteral("testDone"), std::nullopt, made.topics[0]);
    runTask(service().updateTrackerTopics(made.id, {ticked}));

    // The server's tracker comes back with its own id and no topics, so the tick can reach it only
    // through the save.
    Json created = revisionServerTracker("s1", "UPSC", "Polity", "GS");
    server->route("POST", "/revision-tracker", ScriptedResponse::json(201, created));
    server->route("PATCH", "/revision-tracker/s1", ScriptedResponse::json(200, Json::object()));
    // The dropped requests left the app counting as offline; it has to hear that the server can be
    // reached before the sync is run.
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    // The creation goes as first sent (its first try may have made the tracker); the save follows it.
    const auto posts = server->requestsTo(QStringLiteral("/revision-tracker"));
    // The first try that was dropped is recorded too, hence at least two. Their bodies must be
    // equal, without the later tick.
    ASSERT_GE(posts.size(), 2);
    EXPECT_EQ(posts.back().json(), posts.front().json());
    // The save was queued under the temporary id and arrives under s1, the id from the creation's
    // answer.
    const auto saves = server->requestsTo(QStringLiteral("/revision-tracker/s1"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves[0].json()["topics"][0]["testDone"], true);
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(RevisionServiceTest, OneTrackersSavesLeaveInOrderAndAFailedOlderOneNeverFollowsANewerOne) {
    storeTrackers({revisionServerTracker("s1", "UPSC", "Polity")});
    QStringList events;
    int patches = 0;
    // The handler answers by arrival: the first save fails after 200 ms, later ones succeed at
    // once. The delay leaves the second save time to overtake, which would show as two arrivals in
    // a row.
    server->route("PATCH", "/revision-tracker/s1", [&](const testing_support::RecordedRequest& r) {
        ++patches;
        events << QStringLiteral("arrive ") + json::fromStd(r.json()["topics"][0]["name"].get<std::string>());
        if (patches == 1) {
            ScriptedResponse held = ScriptedResponse::json(500, Json{{"message", "busy"}});
            held.delayMs = 200;
            return held;
        }
        return ScriptedResponse::json(200, Json::object());
    });
    // Answers are noted in the same list as arrivals, so that one comparison shows the order of
    // both.
    QObject::connect(server.get(), &testing_support::TestServer::requestAnswered, server.get(),
            [&](const testing_support::RecordedRequest& r, int status) {
                if (r.method == "PATCH") events << QStringLiteral("answer ") + QString::number(status);
            });

    // Both saves are started without waiting, so the second is asked for while the first is still
    // out.
    async::startDetached(service().updateTrackerTopics(QStringLiteral("s1"), {revisionTopic("first")}), QStringLiteral("t1"));
    async::startDetached(service().updateTrackerTopics(QStringLiteral("s1"), {revisionTopic("second")}), QStringLiteral("t2"));
    // Four events are two arrivals and two answers; a check made sooner could miss the second
    // save.
    ASSERT_TRUE(testing_support::waitUntil([&] { return events.size() >= 4; }));
    ASSERT_TRUE(server->waitIdle());
    waitIdle();
    EXPECT_EQ(events, (QStringList{"arrive first", "answer 500", "arrive second", "answer 200"}));
    // The failed first save is not queued behind the second: the second held all of it.
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(service().getCached()[0].topics[0].name, u"second");

    // A save queued earlier is replaced by the next one, which leaves through the outbox in its place.
    server->route("PATCH", "/revision-tracker/s1", ScriptedResponse::json(503, Json::object()));
    // The 503 puts this save in the outbox, where the next one finds it.
    runTask(service().updateTrackerTopics(QStringLiteral("s1"), {revisionTopic("third")}));
    waitIdle();
    ASSERT_TRUE(queued(RevisionService::updateActionId(QStringLiteral("s1"))).has_value());
    server->route("PATCH", "/revision-tracker/s1", ScriptedResponse::json(200, Json::object()));
    // The server accepts again. The fourth save takes over the waiting third, so nothing older is
    // left that could be sent after it.
    runTask(service().updateTrackerTopics(QStringLiteral("s1"), {revisionTopic("fourth")}));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/revision-tracker/s1")).back().json()["topics"][0]["name"], "fourth");
}

TEST_F(RevisionServiceTest, CreateStoresTheServersTrackerOrQueuesWithItsCustomId) {
    Json created = revisionServerTracker("s1", "UPSC", "Polity");
    created["progress"] = 12;
    server->route("POST", "/revision-tracker", ScriptedResponse::json(200, created));
    const RevisionTracker t =
        runTask(service().createTracker(QStringLiteral("UPSC"), QString(), QStringLiteral("Polity"), {})).tracker;
    EXPECT_EQ(t.id, u"s1");
    // The device's own entry, stored while the request was out, has given way to s1 and does not
    // stand beside it.
    EXPECT_EQ(storedIds(), QStringList{"s1"});
    EXPECT_EQ(json::dump(server->requests().back().json()),
              R"({"exam":"UPSC","subject":"Polity","parentSubject":"","topics":[]})");

    // A 200 whose body is not a tracker still counts as delivered: the device keeps its own
    // tracker with a temporary id and queues no second creation.
    server->route("POST", "/revision-tracker", ScriptedResponse::json(200, Json::array()));
    EXPECT_TRUE(runTask(service().createTracker(QStringLiteral("A"), QString(), QStringLiteral("B"), {})).tracker.isLocal());
    EXPECT_TRUE(store().getOutbox().empty());

    // A 500 does queue it. The parent P stands between exam and subject in the id, as in the call.
    server->route("POST", "/revision-tracker", ScriptedResponse::json(500, Json::object()));
    runTask(service().createTracker(QStringLiteral("A"), QStringLiteral("P"), QStringLiteral("C"), {}));
    waitIdle();
    EXPECT_TRUE(queued(QStringLiteral("create_revision_A_P_C")).has_value());
}

TEST_F(RevisionServiceTest, ATopicAddedAfterATimeOutIsKeptAndShownUntilItsRequestGoesOnce) {
    storeTrackers({revisionServerTracker("t1", "SSC", "Algebra")});
    ScriptedResponse late = ScriptedResponse::json(200, Json::object());
    // The answer would come after 60 seconds, long after the clock is moved by 20, so the request
    // ends unanswered and nobody knows whether the server took the topic.
    late.delayMs = 60'000;
    server->route("POST", "/revision-tracker/add-topic", late);
    // What the screen loads next: the server's trackers, without the topic it has not heard of yet.
    server->route("GET", "/revision-tracker", ScriptedResponse::json(200, Json::array({revisionServerTracker("t1", "SSC", "Algebra")})));
    // Gives one text for each topic, such as "t1:Limits/high", so that a topic that is lost,
    // doubled or changed in confidence shows in a single comparison.
    const auto topicNames = [](const QList<RevisionTracker>& trackers) {
        QStringList names;
        for (const RevisionTracker& t : trackers)
            for (const RevisionTopic& topic : t.topics) names << t.id + u':' + topic.name + u'/' + topic.confidence;
        return names;
    };

    auto adding = service().addTopic(QStringLiteral("high"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"),
                                     QStringLiteral("Limits"), QStringLiteral("t1"));
    // The request must be out before the clock moves, or the time would pass before there was
    // anything to time out.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).size() == 1; }));
    EXPECT_EQ(topicNames(service().getCached()), QStringList{"t1:Limits/high"}); // shown at once
    clock->advance(20'001);
    // Ends without an error although no answer came: the topic is stored here and its request is
    // kept for later.
    runTask(std::move(adding));
    waitIdle();

    // Checked three times: after the time-out, in what the fetch returns, and in the store after
    // it. The server's t1 has no topics, so the fetch has to put the waiting one back.
    EXPECT_EQ(topicNames(service().getCached()), QStringList{"t1:Limits/high"});
    EXPECT_EQ(topicNames(runTask(service().fetch())), QStringList{"t1:Limits/high"});
    EXPECT_EQ(topicNames(service().getCached()), QStringList{"t1:Limits/high"});
    // One action and no more, so the topic is not sent twice from the queue.
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox().front().endpoint, u"/revision-tracker/add-topic");
}

TEST_F(RevisionServiceTest, ATopicAddedWhileItsTrackerIsCreatedGoesToThatTrackerOnce) {
    ScriptedResponse created = ScriptedResponse::json(200, revisionServerTracker("s1", "SSC", "Algebra"));
    // The delay keeps the creation open while the topic is added below.
    created.delayMs = 150;
    server->route("POST", "/revision-tracker", created);
    server->route("PATCH", "/revision-tracker/s1", ScriptedResponse::json(200, Json::object()));

    auto creating = service().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"), {});
    // The tracker is stored before the server has answered, so there is already a temporary id to
    // add a topic to.
    ASSERT_EQ(storedIds().size(), 1);
    const QString localId = storedIds().front();
    // Uses the temporary id, as a screen opened on the new tracker would, while the creation is
    // still out.
    auto adding = service().addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"),
                                     QStringLiteral("Limits"), localId);
    EXPECT_EQ(service().getCached().front().topics.size(), 1); // shown at once
    runTask(std::move(creating));
    runTask(std::move(adding));
    waitIdle();
    ASSERT_TRUE(server->waitIdle());

    // The creation went once; the topic followed it as a save of the topics to the tracker it made.
    EXPECT_EQ(server->requestsTo(QStringLiteral("/revision-tracker")).size(), 1);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).isEmpty());
    // A single save addressed to s1: the change waited for the creation's answer and took the id
    // from it.
    const auto saves = server->requestsTo(QStringLiteral("/revision-tracker/s1"));
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(saves.front().json()["topics"][0]["name"], "Limits");
    EXPECT_EQ(storedIds(), QStringList{"s1"});
    // The server's tracker came without topics and replaced the device's entry, but the topic
    // added meanwhile was carried over.
    ASSERT_EQ(service().getCached().front().topics.size(), 1);
    EXPECT_EQ(service().getCached().front().topics.front().name, u"Limits");
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(RevisionServiceTest, ATopicThatCannotBeWrittenHereIsToldAndNeitherSentNorQueued) {
    storeTrackers({revisionServerTracker("t1", "SSC", "Algebra")});
    // If the request did go out it would be recorded, and its failure would queue it; both are
    // checked for below.
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::dropped());
    {
        // The store takes no writes inside this block. The fault ends with it, so the checks below
        // run on a store that works again.
        testing_support::StoreFault fault(prefs(), testing_support::StoreFault::Kind::ReadOnly);
        // The write comes before the sending, and its failure reaches the caller as an error.
        // Otherwise the server could get a topic that this device does not show.
        EXPECT_THROW(runTask(service().addTopic(QStringLiteral("high"), QStringLiteral("SSC"), QString(),
                                                QStringLiteral("Algebra"), QStringLiteral("Limits"), QStringLiteral("t1"))),
                     LocalSaveError);
    }
    EXPECT_TRUE(service().getCached().front().topics.isEmpty());
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/add-topic")).isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

} // namespace
