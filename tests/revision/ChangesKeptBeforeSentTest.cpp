// Every change of the revision tracker, the syllabus and the journal is on the device and in the outbox, with its
// account and request id, before its first try: an app stopped while that try is held loses and doubles nothing,
// a late answer leaves one row, and a change whose account signed out meanwhile never reaches the next account.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "models/dashboard/RecordText.h"
#include "services/journal/JournalService.h"
#include "services/revision/RevisionService.h"
#include "services/syllabus/SyllabusService.h"
#include "store/DeviceDataOwner.h"

#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

QString keptToday() { return record::dayKey(Clock::current().now()); }

Json keptTracker(const char* id, const char* subject, const Json& topics = Json::array()) {
    Json tracker = Json::object();
    tracker["id"] = id;
    tracker["exam"] = "SSC";
    tracker["subject"] = subject;
    tracker["parentSubject"] = "";
    tracker["progress"] = 0;
    tracker["topics"] = topics;
    return tracker;
}

Json keptTopics(const char* name) {
    Json topic = Json::object();
    topic["name"] = name;
    topic["confidence"] = "high";
    return Json::array({topic});
}

RevisionTopic keptTopic(const char* name) {
    RevisionTopic topic;
    topic.name = QString::fromUtf8(name);
    return topic;
}

QList<RevisionTopic> keptTopicList(const char* name) { return QList<RevisionTopic>{keptTopic(name)}; }

// The trackers as "id:topic,topic".
QStringList keptTrackersShown() {
    QStringList out;
    for (const RevisionTracker& t : RevisionService::instance().getCached()) {
        QStringList names;
        for (const RevisionTopic& topic : t.topics) names << topic.name;
        out << t.id + u':' + names.join(u',');
    }
    return out;
}

// The subjects as "id:subject:topic" ("+" after a completed topic).
QStringList keptSubjectsShown() {
    QStringList out;
    for (const SyllabusSubject& s : SyllabusService::instance().getCached()) {
        QStringList names;
        for (const SyllabusTopic& topic : s.topics) names << topic.name + QString::fromLatin1(topic.isCompleted ? "+" : "");
        out << s.id + u':' + s.subject + u':' + names.join(u',');
    }
    return out;
}

// Today's journal text, when the day has an entry.
QStringList keptJournalShown() {
    const auto entry = JournalService::instance().getCachedJournalForDate(Clock::current().now());
    return entry ? QStringList{entry->content} : QStringList{};
}

SyllabusSubject keptSubject() {
    SyllabusSubject s;
    s.id = QStringLiteral("sy_1");
    s.exam = QStringLiteral("JEE");
    s.subject = QStringLiteral("Physics");
    SyllabusTopic optics;
    optics.name = QStringLiteral("Optics");
    optics.isCompleted = true;
    optics.notes = QStringLiteral("lens");
    s.topics = {optics};
    return s;
}

StudyJournalEntryModel keptEntry(const char* content) {
    StudyJournalEntryModel e;
    e.date = Clock::current().now();
    e.id = QStringLiteral("j_1");
    e.content = QString::fromUtf8(content);
    e.reflection = e.content;
    return e;
}

struct KeptChange {
    const char* name;
    const char* method;
    QString path;   // the change's request, API-relative and without its query
    Json answer;    // what the server answers (and makes) each time
    std::function<QCoro::Task<>()> change;
    std::function<QStringList()> shown; // what the device holds of it
    QStringList expected;               // ... once the restarted app has sent it
};

// (Braced JSON literals do not compile inside a coroutine: the changes' arguments are built outside.)
const std::vector<KeptChange>& keptChanges() {
    static const std::vector<KeptChange> cases = {
        {"TrackerCreate", "POST", QStringLiteral("/revision-tracker"), keptTracker("srv_1", "Geometry", keptTopics("Lines")),
         []() -> QCoro::Task<> {
             co_await RevisionService::instance().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Geometry"),
                                                                keptTopicList("Lines"));
         },
         keptTrackersShown, {"t1:", "srv_1:Lines"}},
        {"TopicAdd", "POST", QStringLiteral("/revision-tracker/add-topic"),
         Json{{"tracker", keptTracker("t1", "Algebra", keptTopics("Limits"))}},
         []() -> QCoro::Task<> {
             co_await RevisionService::instance().addTopic(QStringLiteral("high"), QStringLiteral("SSC"), QString(),
                                                           QStringLiteral("Algebra"), QStringLiteral("Limits"),
                                                           QStringLiteral("t1"));
         },
         keptTrackersShown, {"t1:Limits"}},
        {"TopicsSave", "PATCH", QStringLiteral("/revision-tracker/t1"), Json::object(),
         []() -> QCoro::Task<> {
             co_await RevisionService::instance().updateTrackerTopics(QStringLiteral("t1"), keptTopicList("Limits"));
         },
         keptTrackersShown, {"t1:Limits"}},
        {"TrackerDelete", "DELETE", QStringLiteral("/revision-tracker/t1"), Json::object(),
         []() -> QCoro::Task<> { co_await RevisionService::instance().deleteTracker(QStringLiteral("t1")); },
         keptTrackersShown, {}},
        {"SubjectSave", "POST", QStringLiteral("/syllabus-tracker"),
         Json{{"id", "srv_2"}, {"exam", "JEE"}, {"subject", "Physics"}, {"parentSubject", ""},
              {"topics", Json::array({Json{{"name", "Optics"}, {"isCompleted", true}}})}},
         []() -> QCoro::Task<> { co_await SyllabusService::instance().saveSubject(keptSubject()); },
         // A replay's answer is not read: the subject keeps its id until a fetch finds it by its names.
         keptSubjectsShown, {"sy_1:Physics:Optics+"}},
        {"JournalSave", "PUT", QStringLiteral("/journal"), Json{{"id", "s1"}, {"content", "typed"}},
         []() -> QCoro::Task<> { co_await JournalService::instance().saveJournalEntry(keptEntry("typed")); },
         keptJournalShown, {"typed"}},
        {"JournalDelete", "DELETE", QStringLiteral("/journal"), Json::object(),
         []() -> QCoro::Task<> { co_await JournalService::instance().deleteJournalEntry(QStringLiteral("s1"), keptToday()); },
         keptJournalShown, {}},
    };
    return cases;
}

class ChangesKeptBeforeSentTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        DeviceDataOwner::claim(store(), QStringLiteral("u1"));
        store().saveRevisions(JsonList{keptTracker("t1", "Algebra")});
        StudyJournalEntryModel held = keptEntry("kept");
        held.id = QStringLiteral("s1");
        JournalService::instance()._cacheSingleEntry(held);
    }


    QList<RecordedRequest> sentTo(const KeptChange& c) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requestsTo(c.path))
            if (r.method == QByteArray(c.method)) out << r;
        return out;
    }
};

class HeldFirstTryTest : public ChangesKeptBeforeSentTest, public ::testing::WithParamInterface<size_t> {};

// The app stops while the first try is held, and starts again against a server that answers: the change goes once
// more, as it went (a create under the same request id), and the device holds it once.
TEST_P(HeldFirstTryTest, AStopWhileTheFirstTryIsHeldLosesAndDoublesNothing) {
    const KeptChange& c = keptChanges()[GetParam()];
    int arrived = 0;
    const Json answer = c.answer;
    server->route(c.method, c.path, [&arrived, answer](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(200, answer);
        if (++arrived == 1) response.delayMs = 60'000; // the app is gone before it comes
        return response;
    });
    async::startDetached(c.change(), QStringLiteral("held change"));
    ASSERT_TRUE(waitUntil([&] { return arrived >= 1; }));

    restartApp();
    ASSERT_TRUE(waitUntil([&] { return arrived >= 2 && store().getOutbox().empty(); }));
    waitIdle();

    const QList<RecordedRequest> sent = sentTo(c);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json(), sent[0].json());
    EXPECT_EQ(sent[1].query, sent[0].query);
    if (QByteArray(c.method) == "POST") {
        const std::optional<QByteArray> requestId = sent[0].header("X-Client-Request-Id");
        ASSERT_TRUE(requestId && !requestId->isEmpty());
        EXPECT_EQ(sent[1].header("X-Client-Request-Id"), requestId);
    }
    EXPECT_EQ(c.shown(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, HeldFirstTryTest, ::testing::Range<size_t>(0, 7),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(keptChanges()[info.param].name);
                         });

TEST_F(ChangesKeptBeforeSentTest, ALateCreationAnswerThenARestartListsTheTrackerOnce) {
    int made = 0;
    const Json created = keptTracker("srv_1", "Geometry");
    server->route("POST", "/revision-tracker", [&made, created](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, created);
        if (++made == 1) response.delayMs = 60'000;
        return response;
    });
    server->route("GET", "/revision-tracker", ScriptedResponse::json(200, Json::array({keptTracker("t1", "Algebra"), created})));

    auto creating = RevisionService::instance().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Geometry"), {});
    ASSERT_TRUE(waitUntil([&] { return made >= 1; }));
    clock->advance(20'001);
    EXPECT_TRUE(runTask(std::move(creating)).tracker.isLocal());
    ASSERT_EQ(store().getOutbox().size(), 1u);

    // Started again: the screen fetches at once, before any periodic replay.
    restartApp();
    QStringList listed;
    for (const RevisionTracker& t : runTask(RevisionService::instance().fetch())) listed << t.id;
    EXPECT_EQ(listed, (QStringList{"t1", "srv_1"}));
    EXPECT_EQ(keptTrackersShown(), (QStringList{"t1:", "srv_1:"}));
    waitIdle();
    EXPECT_EQ(made, 2);
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(keptTrackersShown(), (QStringList{"t1:", "srv_1:"}));
}

class SignedOutMeanwhileTest : public ChangesKeptBeforeSentTest, public ::testing::WithParamInterface<size_t> {};

// The answer to a change comes after its account signed out and another signed in: the other account's lists
// hold nothing of it, and nothing of it goes with the other account's token.
TEST_P(SignedOutMeanwhileTest, TheNextAccountSeesAndSendsNothingOfIt) {
    const KeptChange& c = keptChanges()[GetParam()];
    const Json answer = c.answer;
    int arrived = 0;
    server->route(c.method, c.path, [&arrived, answer](const RecordedRequest&) {
        ++arrived;
        ScriptedResponse response = ScriptedResponse::json(200, answer);
        response.delayMs = 300;
        return response;
    });
    QCoro::Task<> changing = c.change();
    ASSERT_TRUE(waitUntil([&] { return arrived >= 1; }));

    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    DeviceDataOwner::claim(store(), QStringLiteral("u2"));
    runTask(std::move(changing));
    waitIdle();

    EXPECT_TRUE(c.shown().isEmpty()) << c.shown().join(u' ').toStdString();
    for (const RecordedRequest& r : server->requests()) {
        if (r.apiPath == u"/sync/pull" || r.apiPath == u"/health") continue;
        EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer token-u1")) << r.method.toStdString();
    }
}

// The creates and saves whose answers carry a record.
INSTANTIATE_TEST_SUITE_P(Changes, SignedOutMeanwhileTest, ::testing::Values<size_t>(0, 1, 4, 5),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(keptChanges()[info.param].name);
                         });

TEST_F(ChangesKeptBeforeSentTest, ARefusedTrackerOrTopicLeavesTheDevice) {
    server->route("POST", "/revision-tracker", ScriptedResponse::json(422, Json{{"message", "bad"}}));
    server->route("POST", "/revision-tracker/add-topic", ScriptedResponse::json(422, Json{{"message", "bad"}}));
    RevisionService& service = RevisionService::instance();

    const RevisionService::Created tracker =
        runTask(service.createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Geometry"), {keptTopic("Lines")}));
    ASSERT_TRUE(tracker.refusal);
    EXPECT_EQ(tracker.refusal->status, 422);
    EXPECT_EQ(tracker.refusal->message, "bad");
    EXPECT_EQ(keptTrackersShown(), QStringList{"t1:"});
    // A topic of a stored tracker, and one that made a tracker of its own: each answers with the server's word.
    const std::optional<Refusal> ofStored = runTask(service.addTopic(
        QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"), QStringLiteral("Limits"), QStringLiteral("t1")));
    const std::optional<Refusal> ofNew = runTask(
        service.addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Trig"), QStringLiteral("Ratios")));
    EXPECT_EQ(ofStored ? ofStored->message : QString(), "bad");
    EXPECT_EQ(ofNew ? ofNew->message : QString(), "bad");
    EXPECT_EQ(keptTrackersShown(), QStringList{"t1:"});
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}

} // namespace
