// Syllabus records and the syllabus service against the loopback server.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "services/syllabus/SyllabusService.h"

#include <QSignalSpy>
#include <map>
#include <string>
#include <utility>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// The default yield is also what a record without a yieldLabel reads as, so syllabusTopic("Waves")
// equals a topic that came from the server with nothing added by the device.
SyllabusTopic syllabusTopic(const QString& name, bool done = false, const QString& notes = {},
                            const QString& yield = SyllabusTopic::kStandard) {
    SyllabusTopic t;
    t.name = name;
    t.isCompleted = done;
    t.notes = notes;
    t.yieldLabel = yield;
    return t;
}

// Leaves progress at its default. In the tests below, ids beginning with "sy_" mark subjects made
// on the device, which get another id once the server has answered a save.
SyllabusSubject syllabusSubject(const QString& id, const QString& exam, const QString& subject,
                                QList<SyllabusTopic> topics = {}, const QString& parent = {}) {
    SyllabusSubject s;
    s.id = id;
    s.exam = exam;
    s.subject = subject;
    s.parentSubject = parent;
    s.topics = std::move(topics);
    return s;
}

// The fixed progress of 50 lets a test see that a subject came from the server's answer, as
// syllabusSubject() sets none. Topics go in as given; the tests mostly pass just name and
// isCompleted, so notes and yield have to be put back from the device's copy.
Json syllabusServerRecord(const QString& id, const QString& exam, const QString& subject, const Json& topics,
                          const QString& parent = {}) {
    return Json{{"id", json::toStd(id)},           {"exam", json::toStd(exam)},
                {"subject", json::toStd(subject)}, {"parentSubject", json::toStd(parent)},
                {"progress", 50},                  {"topics", topics}};
}

// Tests drive the one SyllabusService instance and look at three places: the task's result, the
// list in the store, and the requests the server recorded. The helpers below prepare the store,
// answer as the server and read back what was posted.
class SyllabusServiceTest : public SyncFixture {
protected:
    SyllabusService& service() { return SyllabusService::instance(); }
    // Writes the list straight into the store, past the service, so no save is sent or queued for
    // it. The list replaces what was there, which the tests that loop over cases rely on.
    void storeSubjects(const QList<SyllabusSubject>& subjects) {
        JsonList list;
        for (const auto& s : subjects) list.push_back(s.toJson());
        store().saveEntityList(StoreKeys::syllabus, list);
    }
    // The server saves what it is sent, under id.
    static testing_support::TestServer::Handler savedAs(const QString& id) {
        // The id is captured by value because the handler runs long after savedAs() has returned.
        // The three names are read as strings without a check, so it suits payloads that carry
        // them all, as toSavePayload() does even for an empty parent.
        return [id](const testing_support::RecordedRequest& r) {
            const Json body = r.json();
            return ScriptedResponse::json(
                200, syllabusServerRecord(id, json::fromStd(body["exam"].get<std::string>()),
                                          json::fromStd(body["subject"].get<std::string>()), body["topics"],
                                          json::fromStd(body["parentSubject"].get<std::string>())));
        };
    }
    // Physics with Optics (noted) and Waves, both open, stored on the device and on the server.
    void storePhysics() {
        storeSubjects({syllabusSubject("s1", "JEE", "Physics",
                                       {syllabusTopic("Optics", false, "lens"), syllabusTopic("Waves")})});
    }
    // Has the same id and topic names as storePhysics(), but no notes: "lens" can be in a result
    // just because the device's copy was merged in.
    static Json physicsOnServer(bool opticsDone, bool wavesDone) {
        return Json::array({syllabusServerRecord("s1", "JEE", "Physics",
                                                 Json::array({Json{{"name", "Optics"}, {"isCompleted", opticsDone}},
                                                              Json{{"name", "Waves"}, {"isCompleted", wavesDone}}}))});
    }
    // Works on its own copy, so the caller's subject keeps its state. The index is that of
    // storePhysics(): 0 is Optics, 1 is Waves.
    static SyllabusSubject ticked(SyllabusSubject subject, int topic) {
        subject.topics[topic].isCompleted = true;
        return subject;
    }
    // The topics of the last save that reached the server, in its form.
    std::string lastSentTopics() const {
        // With no save sent, the marker makes the comparison fail with a readable text;
        // constLast() on an empty list would break the run instead.
        const auto sent = posts();
        return sent.isEmpty() ? std::string("<none>") : json::dump(sent.constLast().json()["topics"]);
    }
    void waitIdle() {
        // The sync service is waited for first, as a sync or pull still running could send more
        // requests after the server looked idle. ASSERT_TRUE leaves just this helper: on a timeout
        // the test is marked failed but goes on.
        ASSERT_TRUE(testing_support::waitUntil([] {
            auto& s = SyncService::instance();
            return !s.isSyncing() && !s.pullInFlight();
        }));
        server->waitIdle();
    }
    QList<testing_support::RecordedRequest> posts() const {
        QList<testing_support::RecordedRequest> out;
        // The list is fetched from the same path, so the method has to be checked too. Arrival
        // order is kept.
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST") out << r;
        return out;
    }
};

TEST_F(SyllabusServiceTest, RecordsReadStrictTypesAndWriteTheirForms) {
    // Reading is lenient about what is absent and about list entries that are no objects: the
    // number 7 becomes "7", 42.9 is cut to 42, a null parent and a missing subject become empty,
    // the topic 5 is passed over and subtopics is dropped.
    const SyllabusSubject s = SyllabusSubject::fromJson(
        {{"id", 7}, {"exam", "UPSC"}, {"progress", 42.9}, {"parentSubject", nullptr},
         {"topics", Json::array({Json{{"name", "Polity"}, {"isCompleted", true}, {"subtopics", Json::array()}}, 5})}});
    EXPECT_EQ(s.id, u"7");
    EXPECT_EQ(s.progress, 42);
    ASSERT_EQ(s.topics.size(), 1);
    EXPECT_EQ(s.topics[0].yieldLabel, SyllabusTopic::kStandard);
    // Compared as text, so the order of the keys is fixed as well.
    EXPECT_EQ(json::dump(s.toJson()),
              R"({"id":"7","exam":"UPSC","subject":"","parentSubject":"","progress":42,"topics":[{"name":"Polity","isCompleted":true,"yieldLabel":"⭐ Standard","notes":""}]})");
    // The payload leaves out id, progress, yieldLabel and notes. The server therefore does not
    // learn of a topic's notes or yield, and the device's copy is their one source.
    EXPECT_EQ(json::dump(s.toSavePayload()),
              R"({"exam":"UPSC","subject":"","parentSubject":"","topics":[{"name":"Polity","isCompleted":true}]})");
    // A field that is there with the wrong type throws, where a missing one took a default above:
    // a text for the number, an object for the list, a text for the flag.
    const Json unreadable[] = {{{"progress", "40"}}, {{"topics", Json::object()}},
                               {{"topics", Json::array({Json{{"isCompleted", "true"}}})}}};
    for (const Json& bad : unreadable) EXPECT_THROW(SyllabusSubject::fromJson(bad), json::ReadError) << json::dump(bad);
    // The empty parent keeps its place between exam and subject, hence the two underscores.
    EXPECT_EQ(syllabusSubject({}, QStringLiteral("JEE"), QStringLiteral("Physics")).saveActionId(), u"syllabus_JEE__Physics");
    EXPECT_TRUE(SyllabusSubject::isChecklistRecord(Json{{"subject", "Checklist"}, {"parentSubject", nullptr}}));
    // The name is matched with its case, and a record under a parent is an ordinary subject even
    // when it is called Checklist.
    EXPECT_FALSE(SyllabusSubject::isChecklistRecord(Json{{"subject", "checklist"}}));
    EXPECT_FALSE(SyllabusSubject::isChecklistRecord(Json{{"subject", "Checklist"}, {"parentSubject", "X"}}));
}

TEST_F(SyllabusServiceTest, CachedListSkipsAnEntryItCannotRead) {
    // Entry "a" has a text as its progress and cannot be read. It must cost neither the whole list
    // nor the readable entry after it.
    store().saveEntityList(StoreKeys::syllabus,
                           JsonList{Json{{"id", "a"}, {"progress", "x"}}, syllabusSubject("b", "JEE", "Maths").toJson()});
    // Set up before getCached(), since the message is written during that call.
    testing_support::LogCapture log;
    const auto cached = service().getCached();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0].id, u"b");
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Syllabus cache skipped an entry]: ")));
}

TEST_F(SyllabusServiceTest, FetchTakesOnlyABareArray) {
    struct Case {
        const char* name;
        ScriptedResponse answer;
        QStringList ids;
        // False where the answer is not accepted: the device's list then stays as it was, and
        // fetch() returns it.
        bool storeReplaced;
    };
    const Json record = syllabusServerRecord("s1", "JEE", "Physics", Json::array());
    // An empty array is a proper answer and empties the device's list, while an empty body is
    // none. An entry that is no object (3) is passed over, but an object that cannot be read
    // spoils the whole answer, so a half-read list does not replace the stored one.
    const Case cases[] = {
        {"bare array", ScriptedResponse::json(200, Json::array({record, 3})), {"s1"}, true},
        {"empty array", ScriptedResponse::json(200, Json::array()), {}, true},
        {"wrapped array", ScriptedResponse::json(200, Json{{"data", Json::array({record})}}), {"kept"}, false},
        {"empty body", ScriptedResponse::empty(204), {"kept"}, false},
        {"unreadable record", ScriptedResponse::json(200, Json::array({Json{{"progress", "1"}}})), {"kept"}, false},
        {"server error", ScriptedResponse::json(500, Json::object()), {"kept"}, false},
    };
    for (const Case& c : cases) {
        // Put back for each case, because an accepted answer has replaced the list of the case
        // before.
        storeSubjects({syllabusSubject("kept", "JEE", "Chemistry")});
        server->route("GET", "/syllabus-tracker", c.answer);
        QStringList ids;
        for (const auto& s : runTask(service().fetch())) ids << s.id;
        EXPECT_EQ(ids, c.ids) << c.name;
        QStringList stored;
        for (const auto& s : service().getCached()) stored << s.id;
        EXPECT_EQ(stored, c.storeReplaced ? c.ids : QStringList{"kept"}) << c.name;
    }
}

TEST_F(SyllabusServiceTest, FetchKeepsDeviceNotesByIdThenByNames) {
    // Three kinds of device copy: "s1" is found by its id, "sy_100" by exam and names because the
    // server calls it "m9", and "other" has a topic named Optics too, whose notes must not reach
    // Physics.
    storeSubjects({syllabusSubject("s1", "JEE", "Physics",
                                   {syllabusTopic("Optics", false, "lens formula", SyllabusTopic::kHighYield),
                                    syllabusTopic("Waves", true, "old notes")}),
                   // Made offline; its save has since reached the server, which gave it an id.
                   syllabusSubject("sy_100", "JEE", "Maths", {syllabusTopic("Algebra", false, "factorise")}),
                   syllabusSubject("other", "UPSC", "Polity", {syllabusTopic("Optics", false, "wrong subject")})});
    const Json answer = Json::array(
        {syllabusServerRecord("s1", "JEE", "Physics",
                              Json::array({Json{{"name", "Optics"}, {"isCompleted", true}},
                                           Json{{"name", "Sound waves"}, {"isCompleted", false}}})),
         syllabusServerRecord("m9", "JEE", "Maths", Json::array({Json{{"name", "Algebra"}, {"isCompleted", true}}}))});
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, answer));
    const auto subjects = runTask(service().fetch());
    ASSERT_EQ(subjects.size(), 2);
    // Each side gives what it knows: the tick is the server's (the device had the topic open), the
    // notes and the yield are the device's.
    EXPECT_EQ(subjects[0].topics[0], syllabusTopic("Optics", true, "lens formula", SyllabusTopic::kHighYield));
    // Topics are matched by name and not by place: "Sound waves" stands where "Waves" stood but
    // gets none of its notes.
    EXPECT_EQ(subjects[0].topics[1], syllabusTopic("Sound waves"));
    EXPECT_EQ(subjects[0].progress, 50);
    EXPECT_EQ(subjects[1].id, u"m9");
    EXPECT_EQ(subjects[1].topics[0], syllabusTopic("Algebra", true, "factorise"));
    // What fetch() returns is also what it stored. "other" is gone from both, as the server did
    // not list it and no save of it was waiting.
    EXPECT_EQ(service().getCached(), subjects);
}

TEST_F(SyllabusServiceTest, OfflineSubjectWaitingInTheOutboxStaysAfterAFetch) {
    // The drop is routed rather than queued as a single answer, so a resend by the network layer
    // fails as well and the save ends up in the outbox.
    server->route("POST", "/syllabus-tracker", ScriptedResponse::dropped());
    const SyllabusSubject local = syllabusSubject("sy_5", "NDA", "Maths", {syllabusTopic("Sets", true, "n(A)")});
    runTask(service().saveSubject(local));
    server->route("GET", "/syllabus-tracker",
                  ScriptedResponse::json(200, Json::array({syllabusServerRecord("s1", "JEE", "Physics", Json::array())})));
    QStringList ids;
    for (const auto& s : runTask(service().fetch())) ids << s.id;
    // The server does not list "sy_5", but its waiting save keeps it, placed after the server's
    // subjects. Without this rule a fetch would delete a subject made offline.
    EXPECT_EQ(ids, (QStringList{"s1", "sy_5"}));

    // Once its save has gone out, the next fetch finds it on the server by its names and keeps its notes.
    server->waitIdle();
    // Taking the action out by hand stands for a save that got through. With nothing waiting,
    // "sy_5" is no longer kept for itself; it is matched to "n1" by exam and subject, which leaves
    // one subject and not two.
    store().removeAction(local.saveActionId());
    server->route("GET", "/syllabus-tracker",
                  ScriptedResponse::json(200, Json::array({syllabusServerRecord(
                                                  "n1", "NDA", "Maths",
                                                  Json::array({Json{{"name", "Sets"}, {"isCompleted", true}}}))})));
    const auto after = runTask(service().fetch());
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].id, u"n1");
    EXPECT_EQ(after[0].topics[0].notes, u"n(A)");
}

TEST_F(SyllabusServiceTest, OfflineSavesQueueOneActionPerSubject) {
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(503, Json{{"message", "down"}}));
    SyllabusSubject s = syllabusSubject("sy_1", "JEE", "Physics", {syllabusTopic("Optics", false, "my notes")});
    testing_support::LogCapture log;
    // A failed save is no error to the caller: the task returns the subject as it was handed in.
    EXPECT_EQ(runTask(service().saveSubject(s)), s);
    server->waitIdle();
    // The second save has the same exam, parent and subject, so the same action id.
    s.topics[0].isCompleted = true;
    runTask(service().saveSubject(s));
    server->waitIdle();
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Syllabus save offline fallback]: ")));
    const auto outbox = store().getOutbox();
    // Two failed saves leave one action, holding the newer tick. Had both stayed, the older one
    // would be sent for nothing.
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox[0].id, u"syllabus_JEE__Physics");
    EXPECT_EQ(outbox[0].endpoint, u"/syllabus-tracker");
    EXPECT_EQ(json::dump(outbox[0].payload),
              R"({"exam":"JEE","subject":"Physics","parentSubject":"","topics":[{"name":"Optics","isCompleted":true}]})");
    // The device's copy still has the notes, which the queued payload lacks.
    EXPECT_EQ(service().getCached(), QList<SyllabusSubject>{s});
}

TEST_F(SyllabusServiceTest, OnlineSaveStoresTheServersRecordUnderItsId) {
    storeSubjects({syllabusSubject("keep", "JEE", "Chemistry")});
    server->route("POST", "/syllabus-tracker", [](const testing_support::RecordedRequest& r) {
        const Json body = r.json();
        return ScriptedResponse::json(200, syllabusServerRecord("srv1", json::fromStd(body["exam"].get<std::string>()),
                                                                json::fromStd(body["subject"].get<std::string>()),
                                                                body["topics"], QStringLiteral("Science")));
    });
    // Connected before the save, as the signal comes while the save's answer is being handled.
    QSignalSpy idChanged(&service(), &SyllabusService::subjectIdChanged);
    const SyllabusSubject local = syllabusSubject("sy_2", "JEE", "Physics",
                                                  {syllabusTopic("Optics", false, "lens", SyllabusTopic::kHighYield)},
                                                  QStringLiteral("Science"));
    const SyllabusSubject saved = runTask(service().saveSubject(local));
    EXPECT_EQ(saved.id, u"srv1");
    EXPECT_EQ(saved.progress, 50);
    // The server's answer has no notes or yield for Optics; equality with the local topic shows
    // that both were laid over it.
    EXPECT_EQ(saved.topics[0], local.topics[0]);
    QStringList ids;
    for (const auto& s : service().getCached()) ids << s.id;
    // "srv1" has taken the place of "sy_2", which must not stay beside it as a second Physics.
    EXPECT_EQ(ids, (QStringList{"keep", "srv1"}));
    ASSERT_EQ(idChanged.count(), 1);
    EXPECT_EQ(idChanged[0][1].toString(), u"srv1");
    // A later save still holding the temporary id replaces the same record.
    runTask(service().saveSubject(local));
    // Still "keep" and "srv1": the save is matched to the stored record although it came with the
    // old id.
    EXPECT_EQ(service().getCached().size(), 2);
    // An answer without a record keeps the device copy and queues nothing.
    server->route("POST", "/syllabus-tracker", ScriptedResponse::empty(204));
    // A 204 counts as a save that arrived, so the local id stays and, unlike after a 5xx, there is
    // nothing to send again.
    EXPECT_EQ(runTask(service().saveSubject(syllabusSubject("sy_3", "JEE", "Maths"))).id, u"sy_3");
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(SyllabusServiceTest, SavesOfOneSubjectGoOutOneAtATimeWithTheNewestTopics) {
    int n = 0;
    server->route("POST", "/syllabus-tracker", [&n](const testing_support::RecordedRequest& r) {
        ScriptedResponse answer = ScriptedResponse::json(
            200, syllabusServerRecord(QStringLiteral("srv1"), QStringLiteral("JEE"), QStringLiteral("Physics"),
                                      r.json()["topics"]));
        // Counted when the request arrives, before its delayed answer goes out.
        ++n;
        // The delay keeps the first save on its way while the two later ones are started, so they
        // find it still running.
        answer.delayMs = 80;
        return answer;
    });
    SyllabusSubject s = syllabusSubject("sy_9", "JEE", "Physics", {syllabusTopic("Optics")});
    async::startDetached(service().saveSubject(s), QStringLiteral("first save"));
    // Topics grow from one to two to three, so the number of topics in a request tells which save
    // it carries.
    for (int i = 0; i < 2; ++i) {
        s.topics.append(syllabusTopic(QStringLiteral("Topic %1").arg(i)));
        async::startDetached(service().saveSubject(s), QStringLiteral("later save"));
    }
    ASSERT_TRUE(testing_support::waitUntil([&] { return n >= 2; }));
    // The long quiet time leaves room for a third request to show up, which would break the count
    // below.
    server->waitIdle(200);
    const auto sent = posts();
    // Three saves make two requests: the first with one topic, then the newest with three. The
    // middle state is skipped, since the last save holds all of it.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json()["topics"].size(), 3u);
    const auto cached = service().getCached();
    ASSERT_EQ(cached.size(), 1);
    EXPECT_EQ(cached[0].id, u"srv1");
    EXPECT_EQ(cached[0].topics.size(), 3);
}

TEST_F(SyllabusServiceTest, ASuccessfulSaveWithdrawsAnOlderQueuedSave) {
    const SyllabusSubject s = syllabusSubject("s1", "JEE", "Physics", {syllabusTopic("Optics", true)});
    // An older save of the same subject, with an empty topic list. If it stayed queued, it would
    // be sent after the newer save and wipe its topic on the server.
    queue({action(s.saveActionId(), "POST", "/syllabus-tracker", Json{{"topics", Json::array()}})});
    server->route("POST", "/syllabus-tracker",
                  ScriptedResponse::json(200, syllabusServerRecord("s1", "JEE", "Physics", Json::array())));
    runTask(service().saveSubject(s));
    EXPECT_TRUE(store().getOutbox().empty());
    // The count of waiting changes must follow the outbox, not just the stored list.
    EXPECT_EQ(sync().pendingCount(), 0);
}

// A tick whose save waits in the outbox (its first try met a 5xx) is what the list shows after a fetch, and the next
// tick, made on what the list shows, carries it to the server. Once answered, the server's copy comes back.
TEST_F(SyllabusServiceTest, ATickWhoseSaveWaitsOutlivesAFetchAndGoesWithTheNextTick) {
    storePhysics();
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(503, Json{{"message", "down"}}));
    // The tick is made on the cached subject, as a screen would do it, so the save carries the
    // notes and the other topic along.
    runTask(service().saveSubject(ticked(service().getCached().constFirst(), 0)));
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    // The server still has both topics open, because the save with the tick was turned away.
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, physicsOnServer(false, false)));
    const auto shown = runTask(service().fetch());
    ASSERT_EQ(shown.size(), 1);
    // The waiting save outweighs the older state in the answer. Without that the tick would vanish
    // from the list and the next save would send Optics as open.
    EXPECT_EQ(shown[0].topics[0], syllabusTopic("Optics", true, "lens"));
    EXPECT_EQ(service().getCached(), shown);

    server->route("POST", "/syllabus-tracker", savedAs(QStringLiteral("s1")));
    runTask(service().saveSubject(ticked(shown[0], 1)));
    waitIdle();
    // A save sends the subject's whole topic list, so the second tick takes the first one with it.
    // The newer save replaced the queued one, which is why the outbox is empty.
    EXPECT_EQ(lastSentTopics(), R"([{"name":"Optics","isCompleted":true},{"name":"Waves","isCompleted":true}])");
    EXPECT_TRUE(store().getOutbox().empty());

    // Nothing waits now: the server's word (a topic reopened elsewhere) is shown, the device's notes kept.
    server->route("GET", "/syllabus-tracker", ScriptedResponse::json(200, physicsOnServer(false, true)));
    const auto later = runTask(service().fetch());
    ASSERT_EQ(later.size(), 1);
    // The device had Optics ticked, yet the server's open state wins now that no save is waiting;
    // only the notes come from the device.
    EXPECT_EQ(later[0].topics[0], syllabusTopic("Optics", false, "lens"));
    EXPECT_TRUE(later[0].topics[1].isCompleted);
}

// The list asked for before a tick and answered after the tick's save was: the tick stays, and the next save does
// not send the topic open again.
TEST_F(SyllabusServiceTest, AListAskedForBeforeATickAndAnsweredAfterItsSaveKeepsTheTick) {
    storePhysics();
    // Fixed before the tick is made, so this answer is out of date by the time it is let go.
    ScriptedResponse older = ScriptedResponse::json(200, physicsOnServer(false, false));
    older.held = true;
    server->route("GET", "/syllabus-tracker", older);
    QCoro::Task<QList<SyllabusSubject>> listing = service().fetch();
    // Makes sure the list was asked for before the tick: from here on its answer is held by the
    // server.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 1; }));

    server->route("POST", "/syllabus-tracker", savedAs(QStringLiteral("s1")));
    // Runs to its end while the list is still held, so no save is waiting or running when the old
    // list arrives. An empty outbox alone does not show that an answer is up to date.
    runTask(service().saveSubject(ticked(service().getCached().constFirst(), 0)));
    ASSERT_EQ(posts().size(), 1);
    server->releaseHeld();
    // The task cannot be copied, so it is handed over.
    const auto shown = runTask(std::move(listing));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].topics[0], syllabusTopic("Optics", true, "lens"));
    EXPECT_EQ(service().getCached(), shown);

    runTask(service().saveSubject(ticked(shown[0], 1)));
    // If the old list had undone the tick, Optics would go out as open here and the server would
    // lose it.
    EXPECT_EQ(lastSentTopics(), R"([{"name":"Optics","isCompleted":true},{"name":"Waves","isCompleted":true}])");
}

// A save's answer that arrives once the session that made it is over (another account, or a sign-out and a new
// session of the same account) lands nowhere, and a list asked for by that session is not stored.
TEST_F(SyllabusServiceTest, NothingAnEndedSessionAskedForLandsInTheNextOnesSubjects) {
    // An empty account signs out. The second case ends with the same user id it began with, so
    // comparing ids before and after would not notice that the session has changed.
    const struct {
        const char* name;
        QStringList accounts; // signed in, in turn, while the answers are held
    } cases[] = {
        {"another account", {"u2"}},
        {"signed out and in again", {"", "u1"}},
    };
    for (const auto& c : cases) {
        // Each case starts as "u1", whichever account the one before ended with.
        sync().setCurrentUserId(QStringLiteral("u1"));
        storeSubjects({syllabusSubject("mine", "UPSC", "Polity")});
        ScriptedResponse list = ScriptedResponse::json(200, physicsOnServer(true, true));
        list.held = true;
        server->route("GET", "/syllabus-tracker", list);
        ScriptedResponse saved = ScriptedResponse::json(200, syllabusServerRecord("srv7", "NDA", "Maths", Json::array()));
        saved.held = true;
        server->route("POST", "/syllabus-tracker", saved);
        QCoro::Task<QList<SyllabusSubject>> listing = service().fetch();
        QCoro::Task<SyllabusSubject> saving = service().saveSubject(syllabusSubject("sy_7", "NDA", "Maths"));
        // Both requests have to be at the server before the account changes; otherwise they might
        // be sent in the next session's name.
        ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 2; })) << c.name;

        for (const QString& account : c.accounts) sync().setCurrentUserId(account);
        // What the next session holds on this device (its own subjects, as the sign-in left them).
        storeSubjects({syllabusSubject("theirs", "CAT", "Quant")});
        server->releaseHeld();
        QStringList shown;
        for (const auto& s : runTask(std::move(listing))) shown << s.id;
        // The late list is thrown away and the caller gets what the device holds now.
        EXPECT_EQ(shown, QStringList{"theirs"}) << c.name;
        // The save returns the subject as handed in: taking over "srv7" would mean the answer had
        // been used.
        EXPECT_EQ(runTask(std::move(saving)).id, u"sy_7") << c.name;
        QStringList stored;
        for (const auto& s : service().getCached()) stored << s.id;
        EXPECT_EQ(stored, QStringList{"theirs"}) << c.name;
        // Nothing of this case may still be running when the next one replaces the routes and the
        // stored list.
        waitIdle();
    }
}

// Two subjects whose names hold "_" ("JEE", "Maths", "Stats_2" and "JEE", "Maths_Stats", "2") are two records: however
// the first one's save stands (on its way, waiting after a server error, refused), the second's goes at once, neither
// takes the other's place, and the server ends with each subject's own topics.
TEST_F(SyllabusServiceTest, SubjectsWhoseNamesHoldUnderscoresAreSavedEachOnItsOwn) {
    // Joined with plain underscores, both subjects would read JEE_Maths_Stats_2. An action id that
    // does not keep them apart would let one save replace the other.
    const SyllabusSubject stats = syllabusSubject("sy_1", "JEE", "Stats_2", {syllabusTopic("Mean", true)}, "Maths");
    const SyllabusSubject two = syllabusSubject("sy_2", "JEE", "2", {syllabusTopic("Median")}, "Maths_Stats");
    const struct {
        const char* what;
        int status; // of the first subject's first try
        bool held;
        bool kept;  // the server ends with the first subject
    } cases[] = {
        {"on its way", 200, true, true},
        {"waiting after a server error", 503, false, true},
        {"refused", 422, false, false},
    };
    // Written by the handler just for saves it accepts, so at the end of a case it is the server's
    // state. Parent and subject are parted by "|", which none of these names contains.
    std::map<std::string, std::string> onServer; // "exam|parent|subject" -> its topics
    int status = 200;
    bool held = false;
    server->route("POST", "/syllabus-tracker", [&](const testing_support::RecordedRequest& r) {
        const Json body = r.json();
        // The exchange runs for Stats_2 alone and clears the flag as it reads it: one request is
        // held, and a later one of the same subject is answered at once.
        const bool first = body["subject"] == "Stats_2" && std::exchange(held, false);
        // A refused try returns before the map is written, so it leaves no trace in the server's
        // state.
        if (body["subject"] == "Stats_2" && status != 200) return ScriptedResponse::json(status, Json{{"message", "no"}});
        onServer[body["exam"].get<std::string>() + '|' + body["parentSubject"].get<std::string>() + '|' +
                 body["subject"].get<std::string>()] = json::dump(body["topics"]);
        ScriptedResponse answer =
            savedAs(QStringLiteral("srv_") + json::fromStd(body["subject"].get<std::string>()))(r);
        answer.held = first;
        return answer;
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        onServer.clear();
        storeSubjects({});
        status = c.status;
        held = c.held;
        QCoro::Task<SyllabusSubject> saving = service().saveSubject(stats);
        // In the held case the task is left unfinished on purpose; in the other two the first save
        // has already failed when the second one starts.
        if (c.held)
            ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount() == 1; }));
        else
            runTask(std::move(saving));

        // The first subject's answer is let go further down, so this would not finish if the
        // second save waited for the first.
        EXPECT_EQ(runTask(service().saveSubject(two)).id, u"srv_2");
        // From now on the first subject is accepted, so the save queued after the 503 can go
        // through in the sync below.
        status = 200;
        server->releaseHeld();
        if (c.held) runTask(std::move(saving));
        waitIdle();
        // Sends what is still in the outbox; only the 503 case has something there.
        runSync();
        waitIdle();
        std::map<std::string, std::string> expected{{"JEE|Maths_Stats|2", R"([{"name":"Median","isCompleted":false}])"}};
        // After a 422 the save is given up and not queued, so the first subject does not reach the
        // server even though it would be accepted now.
        if (c.kept) expected["JEE|Maths|Stats_2"] = R"([{"name":"Mean","isCompleted":true}])";
        EXPECT_EQ(onServer, expected);
        EXPECT_TRUE(store().getOutbox().empty());
    }
    // The handler above refers to this test's local variables. It is replaced before they go out
    // of scope, so a late request cannot reach them.
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
}

// A save queued by an earlier version under the earlier form of its id ("syllabus_JEE_Maths_Stats_2", which the other
// subject's save had too) still reaches its record: a fetch keeps the subject as the device holds it, the other
// subject's save neither replaces it nor waits for it, and a newer save of the subject goes after it.
TEST_F(SyllabusServiceTest, ASaveQueuedUnderTheEarlierFormOfItsIdStillReachesItsRecord) {
    SyllabusSubject stats = syllabusSubject("s1", "JEE", "Stats_2", {syllabusTopic("Mean", true)}, "Maths");
    const SyllabusSubject two = syllabusSubject("sy_2", "JEE", "2", {syllabusTopic("Median")}, "Maths_Stats");
    // An underscore inside a name is written as %5F, so the plain ones mark the borders between
    // the names and the two ids differ.
    EXPECT_EQ(stats.saveActionId(), u"syllabus_JEE_Maths_Stats%5F2");
    EXPECT_EQ(two.saveActionId(), u"syllabus_JEE_Maths%5FStats_2");
    storeSubjects({stats});
    // The old id fits both subjects, so just the names in the payload can tell whose save this is.
    queue({action(QStringLiteral("syllabus_JEE_Maths_Stats_2"), "POST", "/syllabus-tracker", stats.toSavePayload())});

    server->route("GET", "/syllabus-tracker",
                  ScriptedResponse::json(200, Json::array({syllabusServerRecord(
                                                  "s1", "JEE", "Stats_2",
                                                  Json::array({Json{{"name", "Mean"}, {"isCompleted", false}}}),
                                                  QStringLiteral("Maths"))})));
    const auto shown = runTask(service().fetch());
    ASSERT_EQ(shown.size(), 1);
    // The server says open and the waiting save says done: the save was recognised as this
    // subject's despite its old id.
    EXPECT_TRUE(shown[0].topics[0].isCompleted);

    server->route("POST", "/syllabus-tracker", [](const testing_support::RecordedRequest& r) {
        // The handler is built for each request, because the id it answers with depends on the
        // subject sent.
        return savedAs(QStringLiteral("srv_") + json::fromStd(r.json()["subject"].get<std::string>()))(r);
    });
    EXPECT_EQ(runTask(service().saveSubject(two)).id, u"srv_2");
    // The second topic tells the new save from the queued one, which has Mean alone.
    stats.topics.append(syllabusTopic("Mode"));
    runTask(service().saveSubject(stats));
    waitIdle();
    QStringList sent;
    for (const auto& r : posts())
        sent << json::fromStd(r.json()["subject"].get<std::string>()) + u':' + QString::number(r.json()["topics"].size());
    // Each item is the subject and its number of topics. Subject "2" goes first, without waiting
    // for the old save. Then the old save of Stats_2 goes out before the newer one; the other way
    // round the server would end without Mode.
    EXPECT_EQ(sent, (QStringList{"2:1", "Stats_2:1", "Stats_2:2"}));
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(SyllabusServiceTest, CatalogueAndCustomNames) {
    server->route("GET", "/exam-master/a%2Fb/subjects/c%20d/topics",
                  ScriptedResponse::json(200, Json::array({Json{{"name", "Kinematics"}}, Json{{"name", ""}},
                                                           Json{{"id", 3}}, Json{{"name", nullptr}}, "x",
                                                           Json{{"name", 12}}})));
    // Left out are the empty, missing and null names and the entry that is no object; the number
    // 12 is taken as text.
    EXPECT_EQ(runTask(service().fetchMasterTopics(QStringLiteral("a/b"), QStringLiteral("c d"))),
              (QStringList{"Kinematics", "12"}));
    ASSERT_EQ(server->requests().size(), 1);
    // Checked in the form sent: once decoded, the slash inside "a/b" would look like a border
    // between two parts of the path.
    EXPECT_EQ(server->requests().back().rawPath, u"/api/app/v1/exam-master/a%2Fb/subjects/c%20d/topics");

    server->route("GET", "/exam-master", ScriptedResponse::json(200, Json::array({Json{{"id", "jee"}}, 4})));
    EXPECT_EQ(runTask(service().fetchMasterExams()).size(), 1);
    server->route("GET", "/exam-master/x/subjects", ScriptedResponse::json(200, Json{{"data", Json::array()}}));
    EXPECT_TRUE(runTask(service().fetchMasterSubjects(QStringLiteral("x"))).isEmpty());
    // A failed lookup gives an empty list and a line in the log, so the caller needs no error
    // handling.
    server->route("GET", "/exam-master/x/subjects/y/children", ScriptedResponse::json(500, Json::object()));
    testing_support::LogCapture log;
    EXPECT_TRUE(runTask(service().fetchMasterSubSubjects(QStringLiteral("x"), QStringLiteral("y"))).isEmpty());
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Syllabus fetchMasterSubSubjects error]: ")));

    // Cleared so that the count below shows that a blank exam name sends no request.
    server->clearRequests();
    EXPECT_TRUE(runTask(service().fetchCustomSubjects(QStringLiteral("  "))).isEmpty());
    EXPECT_EQ(server->requestCount(), 0);
    server->route("GET", "/syllabus-tracker/custom", ScriptedResponse::json(200, Json::array({"NDA", 2024, "", nullptr})));
    // "&" and "+" have a meaning of their own in a query, so the name arrives whole only if it was
    // encoded. 2024 comes back as text; the empty and null names are dropped.
    EXPECT_EQ(runTask(service().fetchCustomSubjects(QStringLiteral("A&B +1"))), (QStringList{"NDA", "2024"}));
    EXPECT_EQ(server->requests().back().queryItem(QStringLiteral("examName")), u"A&B +1");
    EXPECT_EQ(server->requests().back().queryItem(QStringLiteral("type")), u"subject");
    // The route ignores the query, so exams and subjects get the same answer here; the type
    // parameter is what sets them apart.
    EXPECT_EQ(runTask(service().fetchCustomExams()).size(), 2);
    EXPECT_EQ(server->requests().back().queryItem(QStringLiteral("type")), u"exam");

    server->route("POST", "/syllabus-tracker/custom", ScriptedResponse::dropped());
    // The arguments are type, name, exam and parent, the last two being where the name belongs.
    runTask(service().saveCustomEntry(QStringLiteral("subsubject"), QStringLiteral("B"), QStringLiteral("E"),
                                      QStringLiteral("A")));
    EXPECT_EQ(json::dump(server->requestsTo(QStringLiteral("/syllabus-tracker/custom")).back().json()),
              R"({"type":"subsubject","name":"B","examName":"E","parentName":"A"})");
    // The name is kept until the server has it: the replay sends it again, under the same request id.
    EXPECT_EQ(store().getOutbox().size(), 1u);
    server->route("POST", "/syllabus-tracker/custom", ScriptedResponse::json(201, Json::object()));
    ConnectivityService::instance().reportReachable();
    runTask(sync().syncNow());
    QList<testing_support::RecordedRequest> sent;
    // The lookups above went to the same path with GET and have to be left out.
    for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker/custom")))
        if (r.method == "POST") sent << r;
    // One dropped try and one replay. The same request id on both lets a server see that the
    // second is a repeat and not another name.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.back().json(), sent.front().json());
    EXPECT_EQ(sent.back().header("X-Client-Request-Id"), sent.front().header("X-Client-Request-Id"));
    EXPECT_TRUE(store().getOutbox().empty());
}

} // namespace
