// A create whose first answer comes only after the client gave up: the server kept it, the app queued it, and the
// replay goes with the same client request id, so the server answers with the record it made. The store ends with
// that one record under the server's id, also when a fetch brought the server's copy while the replay waited.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/learning/ContentLoader.h"
#include "services/mocks/MockService.h"
#include "services/notes/NotesService.h"
#include "services/revision/RevisionService.h"
#include "services/timetable/TimetableService.h"
#include "store/Preferences.h"

#include <QSet>

#include <cctype>
#include <functional>
#include <tuple>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// How far the test clock is moved once the POST has arrived. It has to stay below the 60'000 ms
// the first answer is delayed by, so that the client gives up while that answer is still 39'999 ms
// away.
constexpr int kPastTheTimeOutMs = 20'001;

// One kind of create and what must be left of it. The parts of a case depend on each other: where
// the record gets a new id, "srv_1" stands in the answer, in the pulled copy if there is one, and
// in the expected ids.
struct CreateCase {
    const char* name;
    QString path;                           // the create's POST
    Json answer;                            // what the server makes and answers, each time
    QString key;                            // the store list the record lives in
    std::function<QCoro::Task<>()> create;
    // A null value also decides the number of runs: timeOutRuns gives such a case no second run
    // with a stored copy.
    Json pulled;                            // the server's copy a fetch would store meanwhile (null: none)
    QStringList expected;                   // what the list holds at the end: ids, or for a topic its names
    std::function<QStringList(const JsonList&)> read;
};

// Ids are read in list order with nothing merged or filtered by kind, so a temporary id left
// behind or a second "srv_1" makes the result differ from the expected list.
QStringList heldIdsAtTimeOut(const JsonList& list) {
    QStringList ids;
    for (const Json& item : list)
        if (item.is_object() && item.contains("id")) ids << json::idText(item["id"]);
    return ids;
}

// A topic has no id of its own here, so its name stands for it. Other trackers are passed over,
// and a topic stored twice under t1 would be read as "Limits", "Limits" and fail the comparison.
QStringList heldTopicNamesOfT1(const JsonList& trackers) {
    QStringList names;
    for (const Json& tracker : trackers)
        if (json::str(tracker, {"id"}) == u"t1")
            for (const Json& topic : tracker.value("topics", Json::array())) names << json::str(topic, {"name"});
    return names;
}

// (Braced JSON literals do not compile inside a coroutine.)
Json askedDoubtAtTimeOut() { return Json{{"id", "doubt_1"}, {"title", "Why?"}}; }
Json recordedMockAtTimeOut() { return Json{{"title", "Mock 1"}}; }

// Put in the store by SetUp before each run. The topic case adds to it, and since its topics start
// empty, the "Limits" read at the end comes from that case alone.
const Json kTrackerT1{{"id", "t1"}, {"exam", "SSC"}, {"subject", "Algebra"}, {"parentSubject", ""}, {"topics", Json::array()}};

// Built at the first call and kept from then on, so a test may hold a reference to a case. The
// test parameters are indices into this list, and the run names are looked up by the same index.
const std::vector<CreateCase>& createCases() {
    static const std::vector<CreateCase> cases = {
        {"habit", "/habits", {{"id", "srv_1"}, {"name", "Run"}, {"color", "#0A141E"}}, StoreKeys::habitsMonth(2025, 3),
         []() -> QCoro::Task<> { co_await HabitsService::instance().createHabit(QStringLiteral("Run"), qRgb(10, 20, 30), 2025, 3); },
         Json{{"id", "srv_1"}, {"name", "Run"}, {"color", "#0A141E"}, {"days", Json::array()}}, {"srv_1"}, heldIdsAtTimeOut},
        {"class slot", "/timetables/t1/slots",
         {{"id", "srv_1"}, {"subject", "Maths"}, {"dayOfWeek", 2}, {"startTime", "09:00"}, {"endTime", "10:00"}},
         StoreKeys::timetables,
         []() -> QCoro::Task<> {
             // 5 March 2025 is a Wednesday, and the case's answer gives it as dayOfWeek 2, a count
             // in which Monday is 0. The date and that number have to be changed together.
             co_await TimetableService::instance().addSlot(QStringLiteral("Maths"), QDate(2025, 3, 5), QStringLiteral("09:00"),
                                                           QStringLiteral("10:00"), qRgb(1, 2, 3), {}, {});
         },
         Json{{"id", "srv_1"}, {"subject", "Maths"}, {"dayOfWeek", 2}, {"startTime", "09:00"}, {"endTime", "10:00"}}, {"srv_1"},
         heldIdsAtTimeOut},
        {"exam countdown", "/exams", {{"id", "srv_1"}, {"title", "Finals"}, {"examDate", "2025-06-01T09:00:00.000Z"}},
         StoreKeys::cachedExams,
         []() -> QCoro::Task<> {
             // The date is given in local time while the case's answer is in UTC. The end of the
             // test compares ids only, so the two need not be the same instant on a machine in
             // another time zone.
             co_await ExamsService::instance().create(QStringLiteral("Finals"), QDateTime(QDate(2025, 6, 1), QTime(9, 0)),
                                                      qRgb(1, 2, 3), false, {});
         },
         Json{{"id", "srv_1"}, {"title", "Finals"}, {"examDate", "2025-06-01T09:00:00.000Z"}}, {"srv_1"}, heldIdsAtTimeOut},
        {"goal", "/study-goals", {{"id", "srv_1"}, {"title", "Read"}, {"status", "ACTIVE"}}, StoreKeys::goals,
         []() -> QCoro::Task<> {
             co_await GoalsService::instance().create(QStringLiteral("Read"), QStringLiteral("DAILY"), 2, QStringLiteral("hours"),
                                                      QStringLiteral("DAILY"));
         },
         Json{{"id", "srv_1"}, {"title", "Read"}, {"status", "ACTIVE"}}, {"srv_1"}, heldIdsAtTimeOut},
        {"note", "/notes", {{"id", "srv_1"}, {"title", "Limits"}}, StoreKeys::notes,
         []() -> QCoro::Task<> {
             // The draft carries no id, which makes this save a create. saveNoteAgainAfterTimeOut
             // sets the id and so edits.
             NoteDraft draft;
             draft.title = QStringLiteral("Limits");
             co_await NotesService::instance().save(draft);
         },
         Json{{"id", "srv_1"}, {"title", "Limits"}}, {"srv_1"}, heldIdsAtTimeOut},
        {"to-do", "/todos", {{"id", "srv_1"}, {"title", "Essay"}}, StoreKeys::todos,
         []() -> QCoro::Task<> {
             co_await DashboardService::instance().addTodo(QStringLiteral("Essay"), TodoPriority::high, std::nullopt, std::nullopt);
         },
         Json{{"id", "srv_1"}, {"title", "Essay"}, {"priority", "HIGH"}, {"completed", false}}, {"srv_1"}, heldIdsAtTimeOut},
        {"doubt", "/doubts", {{"doubt", {{"id", "srv_1"}, {"title", "Why?"}}}}, StoreKeys::doubts,
         []() -> QCoro::Task<> {
             // The record is a local of the coroutine, so it lives until the awaited call is done.
             // Its id "doubt_1" is the one the server's "srv_1" has to replace, though the answer
             // wraps the record in a "doubt" object.
             const Json record = askedDoubtAtTimeOut();
             co_await ContentLoader::instance().queueDoubt(record, QStringLiteral("doubt_1"), QStringLiteral("Why?"),
                                                           QString(), QStringLiteral("QUANT"));
         },
         Json{{"id", "srv_1"}, {"title", "Why?"}}, {"srv_1"}, heldIdsAtTimeOut},
        {"revision tracker", "/revision-tracker",
         {{"id", "srv_1"}, {"exam", "SSC"}, {"subject", "Geometry"}, {"parentSubject", ""}, {"topics", Json::array()}},
         StoreKeys::revision,
         []() -> QCoro::Task<> {
             // Same exam as t1 but another subject, so this is a second tracker and not t1 again.
             // The expected list is therefore t1 first, then "srv_1".
             co_await RevisionService::instance().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Geometry"), {});
         },
         Json{{"id", "srv_1"}, {"exam", "SSC"}, {"subject", "Geometry"}, {"parentSubject", ""}, {"topics", Json::array()}},
         {"t1", "srv_1"}, heldIdsAtTimeOut},
        {"revision topic", "/revision-tracker/add-topic",
         {{"tracker", {{"id", "t1"}, {"exam", "SSC"}, {"subject", "Algebra"}, {"parentSubject", ""},
                       {"topics", Json::array({{{"name", "Limits"}, {"confidence", "high"}}})}}}},
         StoreKeys::revision,
         []() -> QCoro::Task<> {
             // The answer to this request is the whole tracker and not the topic. The topic was
             // already added on the device, so taking in the answer must leave "Limits" there
             // once.
             co_await RevisionService::instance().addTopic(QStringLiteral("high"), QStringLiteral("SSC"), QString(),
                                                           QStringLiteral("Algebra"), QStringLiteral("Limits"), QStringLiteral("t1"));
         },
         Json(), {"Limits"}, heldTopicNamesOfT1},
        {"mock test", "/mocks", {{"mock", {{"id", "srv_1"}, {"title", "Mock 1"}}}}, StoreKeys::mocks,
         []() -> QCoro::Task<> {
             // As with the doubt, the answer holds the record one level down, under "mock". The id
             // has to be taken from there for the list to end with "srv_1".
             const Json payload = recordedMockAtTimeOut();
             co_await MockService::instance().createMock(payload);
         },
         Json(), {"srv_1"}, heldIdsAtTimeOut},
    };
    return cases;
}

// The parameter is an index into createCases() and whether the server's copy is stored before the
// replay. ChangeBeforeReplayTest inherits the same pair but reads only the index, as a place in
// changeCases().
class OneRecordAtTimeOutTest : public SyncFixture, public ::testing::WithParamInterface<std::tuple<size_t, bool>> {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // Set before the timetable is read on the next line. The slot cases post to
        // "/timetables/t1/slots", so with another active timetable their request would miss the
        // scripted route.
        store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
        (void)TimetableService::instance().getCached(); // the slots go to the timetable "t1"
        store().saveRevisions(JsonList{kTrackerT1});
    }
};

// The steps must keep this order: the request arrives, the clock passes the time-out, the app
// settles with the create queued, the server's copy is stored if the run asks for it, and only
// then does a sync run send the replay.
TEST_P(OneRecordAtTimeOutTest, TheReplayRepeatsTheRequestIdAndTheStoreKeepsOneRecord) {
    const auto& [index, pulledMeanwhile] = GetParam();
    const CreateCase& c = createCases()[index];

    // The server makes the record as soon as the request arrives; its first answer comes too late.
    int made = 0;
    const Json answer = c.answer;
    // The handler counts in a local of the test by reference, so it is meant only for requests
    // made while the test body runs. The answer is copied into it.
    server->route("POST", c.path, [&made, answer](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, answer);
        // Only the first answer is held back. The replay is the second POST, so it gets the same
        // record at once.
        if (++made == 1) response.delayMs = 60'000;
        return response;
    });

    // A QCoro task starts running when it is called, so the request is already under way here. The
    // task is kept, because runTask has to see it through after the clock has moved.
    QCoro::Task<> started = c.create();
    // Without this wait the clock could pass the time-out before the server has the request. No
    // record would then have been made by the first try, and the replay would be an ordinary first
    // create.
    ASSERT_TRUE(waitUntil([&] { return made >= 1; }));
    clock->advance(kPastTheTimeOutMs);
    runTask(std::move(started));
    waitIdle();

    // Puts the copy straight into the store, as a fetch would have left it, next to the record
    // held under its temporary id. The replay's answer then names an id the list already has, and
    // the two must become one.
    if (pulledMeanwhile) {
        JsonList list = store().getEntityList(c.key);
        list.push_back(c.pulled);
        store().saveEntityList(c.key, list);
    }
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();

    const QList<RecordedRequest> sent = server->requestsTo(c.path);
    // Checked with ASSERT since both entries are read below. One request would mean no replay was
    // sent, three that the create was sent again after it was answered.
    ASSERT_EQ(sent.size(), 2);
    const std::optional<QByteArray> requestId = sent[0].header("X-Client-Request-Id");
    // Two missing headers would compare equal on the next line, so the first one must be there and
    // not be empty.
    ASSERT_TRUE(requestId && !requestId->isEmpty());
    EXPECT_EQ(sent[1].header("X-Client-Request-Id"), requestId);
    // The body is repeated as well: nothing the device learned or stored in between, such as the
    // pulled copy, may change what the replay sends.
    EXPECT_EQ(sent[1].json(), sent[0].json());
    EXPECT_EQ(c.read(store().getEntityList(c.key)), c.expected);
    // A create still queued here would be sent again by the next run.
    EXPECT_TRUE(store().getOutbox().empty());
}

// Every create, and again with the server's copy stored meanwhile where a fetch can bring it.
std::vector<std::tuple<size_t, bool>> timeOutRuns() {
    std::vector<std::tuple<size_t, bool>> runs;
    for (size_t i = 0; i < createCases().size(); ++i) {
        runs.emplace_back(i, false);
        // Eight of the ten cases have a copy to store, so there are 18 runs: ten plain ones and
        // eight with the copy.
        if (!createCases()[i].pulled.is_null()) runs.emplace_back(i, true);
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Creates, OneRecordAtTimeOutTest, ::testing::ValuesIn(timeOutRuns()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             // GoogleTest takes only letters, digits and underscores in these
                             // names, so "to-do" becomes "to_do". The ending keeps the two runs of
                             // one case apart, as names must also be unique.
                             std::string name = createCases()[std::get<0>(info.param)].name;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_pulledMeanwhile" : "");
                         });

// A change made to the record while its create waits for its replay. The first try made the record, so the
// replay is answered with it as first sent: the change must still reach it.
struct ChangeCase {
    const char* name;
    QString path;                                            // the create's POST
    // Has to end in the id the POST handler gives the record. A change sent to another path meets
    // no handler that alters what the server holds.
    QString recordPath;                                      // the server's record, once it is "srv_1"
    QString key;                                             // the store list the record lives in
    std::function<QCoro::Task<>()> create;
    std::function<QCoro::Task<>(QString)> edit;              // given the record's temporary id
    std::function<QCoro::Task<>(QString)> remove;
    // Used on the stored record and on the server's, so it has to read a field that has the same
    // name and shape in both.
    std::function<QString(const Json&)> edited;              // the edited value as a record holds it
    // Must differ from what the create sends, or the test would pass with the edit lost: "Finals"
    // is created, "Finals moved" is expected.
    QString expected;
};

// The names are joined so that they compare with one expected text. A topic added twice gives
// "Circles,Circles" and fails, and a tracker without topics gives an empty text.
QString topicNamesOfRecord(const Json& tracker) {
    QStringList names;
    for (const Json& topic : tracker.value("topics", Json::array())) names << json::str(topic, {"name"});
    return names.join(u',');
}

// updateSlot takes a whole slot, so the cached one is copied and only its subject changed. If no
// slot has the id nothing is sent, and the test fails on the subject. The id is taken by value
// because the coroutine may be suspended after the caller's string is gone.
QCoro::Task<> editSlotSubjectAfterTimeOut(QString id) {
    for (TimetableSlot slot : TimetableService::instance().getCached()) {
        if (slot.id != id) continue;
        slot.subject = QStringLiteral("Physics");
        co_await TimetableService::instance().updateSlot(slot);
    }
}

// The tracker was created with no topics, so "Circles" on the server can only have come from this
// edit. The whole list is passed, not just the added topic.
QCoro::Task<> tickTrackerTopicAfterTimeOut(QString id) {
    RevisionTopic topic;
    topic.name = QStringLiteral("Circles");
    topic.r1 = true;
    const QList<RevisionTopic> topics{topic};
    co_await RevisionService::instance().updateTrackerTopics(id, topics);
}

// The temporary id in the draft makes this a change to the note whose create is still queued, not
// a second note.
QCoro::Task<> saveNoteAgainAfterTimeOut(QString id) {
    NoteDraft draft;
    draft.id = id;
    draft.title = QStringLiteral("Limits and continuity");
    co_await NotesService::instance().save(draft);
}

// Kept like createCases(): built once, with the test parameters as indices into it. Each case runs
// once for the edit and once for the deletion.
const std::vector<ChangeCase>& changeCases() {
    static const std::vector<ChangeCase> cases = {
        {"exam countdown", "/exams", "/exams/srv_1", StoreKeys::cachedExams,
         []() -> QCoro::Task<> {
             co_await ExamsService::instance().create(QStringLiteral("Finals"), QDateTime(QDate(2025, 6, 1), QTime(9, 0)),
                                                      qRgb(1, 2, 3), false, {});
         },
         [](QString id) -> QCoro::Task<> {
             // The date and the flag change too, but only the title is compared.
             co_await ExamsService::instance().update(id, QStringLiteral("Finals moved"),
                                                      QDateTime(QDate(2025, 6, 8), QTime(9, 0)), true);
         },
         [](QString id) -> QCoro::Task<> { co_await ExamsService::instance().remove(id); },
         [](const Json& exam) { return json::str(exam, {"title"}); }, QStringLiteral("Finals moved")},
        {"class slot", "/timetables/t1/slots", "/timetables/t1/slots/srv_1", StoreKeys::timetables,
         []() -> QCoro::Task<> {
             co_await TimetableService::instance().addSlot(QStringLiteral("Maths"), QDate(2025, 3, 5), QStringLiteral("09:00"),
                                                           QStringLiteral("10:00"), qRgb(1, 2, 3), {}, {});
         },
         editSlotSubjectAfterTimeOut,
         [](QString id) -> QCoro::Task<> { co_await TimetableService::instance().deleteSlot(id); },
         [](const Json& slot) { return json::str(slot, {"subject"}); }, QStringLiteral("Physics")},
        {"revision tracker", "/revision-tracker", "/revision-tracker/srv_1", StoreKeys::revision,
         []() -> QCoro::Task<> {
             co_await RevisionService::instance().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Geometry"), {});
         },
         tickTrackerTopicAfterTimeOut,
         [](QString id) -> QCoro::Task<> { co_await RevisionService::instance().deleteTracker(id); },
         topicNamesOfRecord, QStringLiteral("Circles")},
        {"note", "/notes", "/notes/srv_1", StoreKeys::notes,
         []() -> QCoro::Task<> {
             NoteDraft draft;
             draft.title = QStringLiteral("Limits");
             co_await NotesService::instance().save(draft);
         },
         saveNoteAgainAfterTimeOut,
         [](QString id) -> QCoro::Task<> { co_await NotesService::instance().deleteNote(id); },
         [](const Json& note) { return json::str(note, {"title"}); }, QStringLiteral("Limits and continuity")},
        {"goal", "/study-goals", "/study-goals/srv_1", StoreKeys::goals,
         []() -> QCoro::Task<> {
             co_await GoalsService::instance().create(QStringLiteral("Read"), QStringLiteral("DAILY"), 2, QStringLiteral("hours"),
                                                      QStringLiteral("DAILY"));
         },
         [](QString id) -> QCoro::Task<> { co_await GoalsService::instance().markComplete(id); },
         [](QString id) -> QCoro::Task<> { co_await GoalsService::instance().remove(id); },
         [](const Json& goal) { return json::str(goal, {"status"}); }, QStringLiteral("COMPLETED")},
        {"habit", "/habits", "/habits/srv_1", StoreKeys::habitsMonth(2025, 3),
         []() -> QCoro::Task<> { co_await HabitsService::instance().createHabit(QStringLiteral("Run"), qRgb(10, 20, 30), 2025, 3); },
         [](QString id) -> QCoro::Task<> { co_await HabitsService::instance().updateHabit(id, QStringLiteral("Swim"), 2025, 3); },
         [](QString id) -> QCoro::Task<> { co_await HabitsService::instance().deleteHabit(id, 2025, 3); },
         [](const Json& habit) { return json::str(habit, {"name"}); }, QStringLiteral("Swim")},
        {"revision topic added", "/revision-tracker", "/revision-tracker/srv_1", StoreKeys::revision,
         []() -> QCoro::Task<> {
             co_await RevisionService::instance().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Geometry"), {});
         },
         [](QString id) -> QCoro::Task<> {
             // The tracker is named by its temporary id, with the exam and subject it was created
             // with. The server's record takes later fields only from a PATCH, so the topic must
             // reach it as a change to the tracker and not as a topic request.
             co_await RevisionService::instance().addTopic(QStringLiteral("high"), QStringLiteral("SSC"), QString(),
                                                           QStringLiteral("Geometry"), QStringLiteral("Circles"), id);
         },
         [](QString id) -> QCoro::Task<> { co_await RevisionService::instance().deleteTracker(id); },
         topicNamesOfRecord, QStringLiteral("Circles")},
    };
    return cases;
}

// What the server holds: one record per client request id, answered again to a repeat; PATCH and DELETE reach it.
struct HeldRecord {
    // Its size is the number of records the server would have made. A POST without the header
    // counts under an empty id.
    QSet<QByteArray> requestIds;
    int posts = 0;
    Json record;
    // A deletion sets only this flag and leaves the record's content as it was, so the tests must
    // ask the flag.
    bool deleted = false;
};

// Takes over the SetUp with timetable t1 and tracker t1. The handlers below write to the caller's
// HeldRecord by reference, so it has to outlive the requests.
class ChangeBeforeReplayTest : public OneRecordAtTimeOutTest {
protected:
    // Creates the case's record with its first answer past the time-out, and gives its temporary id.
    QString createPastTheTimeOut(const ChangeCase& c, HeldRecord& held) {
        server->route("POST", c.path, [&held](const RecordedRequest& r) {
            const QByteArray requestId = r.header("X-Client-Request-Id").value_or(QByteArray());
            // A repeated id makes nothing new and its body is ignored. An edit merely folded into
            // the replayed create would therefore be lost, which is what these tests must notice:
            // the change has to come as a request of its own.
            if (!held.requestIds.contains(requestId)) {
                held.requestIds.insert(requestId);
                held.record = r.json();
                held.record["id"] = "srv_1";
            }
            ScriptedResponse response = ScriptedResponse::json(201, held.record);
            // Counts repeats too, unlike the request ids, so the delay falls on the first try
            // alone.
            if (++held.posts == 1) response.delayMs = 60'000;
            return response;
        });
        server->route("PATCH", c.recordPath, [&held](const RecordedRequest& r) {
            const Json body = r.json();
            // Fields are replaced whole: a PATCH with "topics" puts its list in place of the old
            // one, and fields it does not name stay. The body is a named variable because items()
            // only refers to it.
            for (const auto& [key, value] : body.items()) held.record[key] = value;
            return ScriptedResponse::json(200, held.record);
        });
        // A goal is completed through a request of its own.
        server->route("POST", c.recordPath + QStringLiteral("/manual-complete"), [&held](const RecordedRequest&) {
            held.record["status"] = "COMPLETED";
            return ScriptedResponse::json(200, held.record);
        });
        server->route("DELETE", c.recordPath, [&held](const RecordedRequest&) {
            held.deleted = true;
            return ScriptedResponse::json(200, Json::object());
        });
        QCoro::Task<> started = c.create();
        // EXPECT, because ASSERT cannot be used in a function that returns a value. A failed
        // create shows up as an empty id, which the callers do assert on.
        EXPECT_TRUE(waitUntil([&] { return !held.requestIds.isEmpty(); }));
        clock->advance(kPastTheTimeOutMs);
        runTask(std::move(started));
        waitIdle();
        // Searched by kind of id and not by place: the revision list also holds t1, which is no
        // temporary id and is passed over.
        for (const Json& item : store().getEntityList(c.key))
            if (SyncService::isTemporaryId(json::str(item, {"id"}))) return json::str(item, {"id"});
        return {};
    }

    // A single run has to be enough for the create and the change waiting behind it, as both tests
    // expect an empty outbox afterwards.
    void replay() {
        ConnectivityService::instance().reportReachable();
        runSync();
        waitIdle();
    }

    // Gives back each match and not just the first, so that a doubled record is seen by its count.
    static JsonList heldWithId(const JsonList& list, const QString& id) {
        JsonList out;
        for (const Json& item : list)
            if (json::str(item, {"id"}) == id) out.push_back(item);
        return out;
    }
};

// The server made the record at the first try but the device does not know its id. The edit is
// made on the temporary id, and the replay's answer gives "srv_1", to which the edit can then be
// sent.
TEST_P(ChangeBeforeReplayTest, AnEditReachesTheRecordTheFirstTryMade) {
    const ChangeCase& c = changeCases()[std::get<0>(GetParam())];
    HeldRecord held;
    const QString localId = createPastTheTimeOut(c, held);
    ASSERT_FALSE(localId.isEmpty());

    // Made while the server cannot be reached: the edit waits in the outbox with the create.
    bool unreachable = true;
    // While the flag is set the route's handler is not called, so whatever the app tries during
    // the edit leaves the held record as it was. The wrapper stays in place afterwards and passes
    // requests on once the flag is cleared.
    server->setAnswerWrapper([&unreachable](const RecordedRequest&, const std::function<ScriptedResponse()>& next) {
        return unreachable ? ScriptedResponse::json(503, Json::object()) : next();
    });
    runTask(c.edit(localId));
    waitIdle();
    unreachable = false;
    // Shown at once, and nothing went to the server under the temporary id.
    const JsonList shown = heldWithId(store().getEntityList(c.key), localId);
    // ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(c.edited(shown.front()), c.expected);
    for (const RecordedRequest& r : server->requests()) EXPECT_FALSE(r.apiPath.contains(localId)) << r.apiPath.toStdString();

    replay();
    // A second id here would mean the replay went out as a new create and the server made another
    // record.
    EXPECT_EQ(held.requestIds.size(), 1);
    EXPECT_FALSE(held.deleted);
    // Both sides are checked: the server must have received the edit, and the store must not have
    // gone back to the replay's answer, which still shows the record as first sent.
    EXPECT_EQ(c.edited(held.record), c.expected);
    const JsonList kept = heldWithId(store().getEntityList(c.key), QStringLiteral("srv_1"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(c.edited(kept.front()), c.expected);
    EXPECT_TRUE(heldWithId(store().getEntityList(c.key), localId).empty());
    EXPECT_TRUE(store().getOutbox().empty());
}

// Dropping the queued create along with the local record would not be enough, because the server
// already made the record. The device learns the id to delete only from the replay's answer, so
// the create must still be sent and the deletion follow it.
TEST_P(ChangeBeforeReplayTest, ADeletionReachesTheRecordTheFirstTryMade) {
    const ChangeCase& c = changeCases()[std::get<0>(GetParam())];
    HeldRecord held;
    const QString localId = createPastTheTimeOut(c, held);
    ASSERT_FALSE(localId.isEmpty());

    runTask(c.remove(localId));
    // Gone from the list at once, before the server has heard of the deletion.
    EXPECT_TRUE(heldWithId(store().getEntityList(c.key), localId).empty());
    for (const RecordedRequest& r : server->requests()) EXPECT_FALSE(r.apiPath.contains(localId)) << r.apiPath.toStdString();

    replay();
    EXPECT_EQ(held.requestIds.size(), 1);
    EXPECT_TRUE(held.deleted);
    // The replay's answer brings the record back under its server id, and taking it in must not
    // make the deleted record appear again.
    EXPECT_TRUE(heldWithId(store().getEntityList(c.key), QStringLiteral("srv_1")).empty());
    EXPECT_TRUE(heldWithId(store().getEntityList(c.key), localId).empty());
    EXPECT_TRUE(store().getOutbox().empty());
}

// The second value is there only because the parameter type comes from the base fixture. No copy
// is stored in these tests, so each of the seven cases gives one run per test.
std::vector<std::tuple<size_t, bool>> changeRuns() {
    std::vector<std::tuple<size_t, bool>> runs;
    for (size_t i = 0; i < changeCases().size(); ++i) runs.emplace_back(i, false);
    return runs;
}

INSTANTIATE_TEST_SUITE_P(ChangesBeforeReplay, ChangeBeforeReplayTest, ::testing::ValuesIn(changeRuns()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
                             std::string name = changeCases()[std::get<0>(info.param)].name;
                             // The cast matters: isalnum is undefined for a negative char. No
                             // ending is needed here, as each case appears once and the case names
                             // differ.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

} // namespace
