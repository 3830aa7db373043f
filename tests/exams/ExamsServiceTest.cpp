// Exam records and the exams service against the loopback server, online and offline.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/exams/ExamFigures.h"
#include "services/exams/ExamsService.h"

#include <QTimeZone>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace {

// Runs the exams service against scripted server answers and checks three places where a call
// leaves traces: the cached exam list, the outbox of waiting actions, and the requests the server
// recorded. The first test needs no request and pins how a record is read from JSON and written
// back. The others route an answer first, then run the service call to its end, because the answer
// decides whether the cache changes, the call is refused, or an action is queued. A dropped
// connection queues a change, while an answered refusal of a create does not.
class ExamsServiceTest : public SyncFixture {
protected:
    static ExamsService& exams() { return ExamsService::instance(); }
    static QDateTime examsUtc(int y, int m, int d, int h = 0) { return QDateTime(QDate(y, m, d), QTime(h, 0), Qt::UTC); }
    // Drops both the list path and the item paths, so creates, edits and deletions all fail
    // without an answer. A test comes back online by routing the same paths again.
    void examsGoOffline() {
        for (const QByteArray method : {"GET", "POST"}) server->route(method, "/exams", ScriptedResponse::dropped());
        for (const QByteArray method : {"PATCH", "DELETE"}) server->route(method, "/exams/*", ScriptedResponse::dropped());
    }
};

TEST_F(ExamsServiceTest, RecordReadsColoursProgressSubjectsAndZones) {
    // Six hex digits count, in either case and with or without the #. A # is ignored wherever it
    // stands, so "#38#BDF8" passes, while the eight digits of "#FF38BDF8" are too many and give
    // the red 0xFFEF4444.
    const struct {
        Json color;
        QRgb expected;
    } colourCases[] = {{"#38bdf8", 0xFF38BDF8u}, {"38BDF8", 0xFF38BDF8u}, {"#FF38BDF8", 0xFFEF4444u},
                       {"#FFF", 0xFFEF4444u},    {"", 0xFFEF4444u},       {"#GGGGGG", 0xFFEF4444u},
                       {"#38#BDF8", 0xFF38BDF8u}, {nullptr, 0xFFEF4444u}};
    // The record reads an unusable colour as none; the card paints such an exam red.
    for (const auto& c : colourCases)
        EXPECT_EQ(ExamRow::fromExam(ExamCountdown::fromJson({{"color", c.color}})).color, c.expected) << c.color.dump();
    EXPECT_EQ(ExamCountdown::fromJson({{"color", "#FFF"}}).colorValue(), std::nullopt);
    EXPECT_EQ(ExamCountdown::fromJson(Json::object()).colorValue(), std::nullopt);
    // The unusable text itself survives a round trip, so writing the record back does not replace
    // what was stored.
    EXPECT_EQ(ExamCountdown::fromJson({{"color", "#FFF"}}).toJson()["color"], "#FFF");

    // Progress is clamped to 0–100 and cut to a whole number before the division: 150 gives 1.0,
    // -10 gives 0.0, and 45.9 becomes 45 and then 0.45.
    const std::pair<Json, double> progressCases[] = {{150, 1.0}, {-10, 0.0}, {45.9, 0.45}, {nullptr, 0.0}};
    for (const auto& [value, progress] : progressCases)
        EXPECT_DOUBLE_EQ(ExamCountdown::fromJson({{"syllabusProgress", value}}).progress(), progress) << value.dump();

    // Numbers are accepted where text is expected, so id 12 becomes "12" and so does the numeric
    // subject. The empty subject is dropped, which leaves two of the three.
    const ExamCountdown e = ExamCountdown::fromJson(
        {{"id", 12}, {"subjects", {"Maths", "", 12}}, {"examDate", "2026-03-09T18:30:00Z"}});
    EXPECT_EQ(e.id, u"12");
    EXPECT_EQ(e.subjects, QStringList({QStringLiteral("Maths"), QStringLiteral("12")}));
    EXPECT_EQ(e.examDate.timeSpec(), Qt::UTC);
    // Comparing the dumped text pins the key order and the defaults too. A missing colour is
    // written as "#EF4444", although colorValue() reports none for a record without one.
    EXPECT_EQ(json::dump(e.toJson()),
              R"({"id":"12","title":"","examDate":"2026-03-09T18:30:00.000Z","isPrimary":false,"subjects":["Maths","12"],"color":"#EF4444","notes":"","syllabusProgress":0})");
    // A date without a zone suffix is taken as local time, unlike the one ending in Z above.
    EXPECT_EQ(ExamCountdown::fromJson({{"examDate", "2026-03-10T09:00:00"}}).examDate.timeSpec(), Qt::LocalTime);
    // An unreadable date falls back to the current clock. The exact comparison holds only because
    // the test clock stands still between the two reads.
    EXPECT_EQ(ExamCountdown::fromJson({{"examDate", "soon"}}).examDate, Clock::current().now());

    // Flags, lists and progress are not converted from text the way ids are: a value of the wrong
    // type rejects the whole record.
    for (const Json& bad : {Json{{"isPrimary", "true"}}, Json{{"subjects", "Maths"}}, Json{{"syllabusProgress", "4"}}})
        EXPECT_THROW(ExamCountdown::fromJson(bad), json::ReadError) << bad.dump();
    // The alpha byte is discarded: 0x200000FF keeps only 0000FF.
    EXPECT_EQ(ExamsService::colorToHex(0x200000FFu), u"#0000FF");
}

// The services may go while the list is on its way (the program ends): the late answer, list or failure, then
// reads nothing of them, neither the store that went nor the one opened after it.
TEST_F(ExamsServiceTest, AFetchOutlivingTheServicesReadsNothingOfThem) {
    for (ScriptedResponse answer : {ScriptedResponse::json(200, Json::array({{{"id", "late"}}})),
                                    ScriptedResponse::json(500, {{"message", "down"}})}) {
        // The delay holds the answer back long enough for the store to be reopened while the
        // request is still open.
        answer.delayMs = 300;
        server->route("GET", "/exams", answer);
        bool done = false;
        // Starts with a placeholder exam, so an empty list at the end proves that the fetch really
        // returned one.
        QList<ExamCountdown> got{ExamCountdown::fromJson({{"id", "unset"}})};
        // The results come in as reference parameters, not captures: the lambda is a temporary
        // that dies at the end of this statement, while the coroutine is still suspended and would
        // read dead captures.
        [](bool& d, QList<ExamCountdown>& out) -> QCoro::Task<> {
            out = co_await ExamsService::instance().fetch();
            d = true;
        }(done, got);
        // The request must have reached the server before the store goes, or the test would not
        // cover an answer on its way. Clearing the record afterwards keeps the second round from
        // matching the first round's request.
        ASSERT_TRUE(testing_support::waitUntil([&] { return !server->requestsTo("/exams").isEmpty(); }));
        server->clearRequests();

        reopenStore();
        // Bait for the failure round: a fetch that fell back to the cache of the new store would
        // return "next", and the list would not be empty.
        store().saveEntityList(StoreKeys::cachedExams, JsonList{ExamCountdown::fromJson({{"id", "next"}}).toJson()});
        ASSERT_TRUE(testing_support::waitUntil([&] { return done; }));
        EXPECT_TRUE(got.isEmpty());
        EXPECT_EQ(store().getEntityList(StoreKeys::cachedExams).size(), 1u);
        ApiClient::instance().setBaseUrl(server->apiBase());
    }
}

TEST_F(ExamsServiceTest, FetchStoresListsAndFallsBackOnEverythingElse) {
    const Json stored = ExamCountdown::fromJson({{"id", "stored"}}).toJson();
    store().saveEntityList(StoreKeys::cachedExams, JsonList{stored});
    // The order matters: the accepted list comes last because it replaces the stored exam that the
    // cases before it fall back on. A single record with a wrongly typed field, here isPrimary as
    // 1, rejects its whole list, whereas an element that is no object, such as 5, is merely
    // skipped.
    const struct {
        ScriptedResponse answer;
        QString firstId;
    } fetchCases[] = {
        {ScriptedResponse::json(200, {{"data", {{{"id", "wrapped"}}}}}), QStringLiteral("stored")},
        {ScriptedResponse::json(500, {{"message", "down"}}), QStringLiteral("stored")},
        {ScriptedResponse::json(200, Json::array({{{"id", "x"}, {"isPrimary", 1}}})), QStringLiteral("stored")},
        {ScriptedResponse::dropped(), QStringLiteral("stored")},
        {ScriptedResponse::json(200, Json::array({5, {{"id", "a"}}, {{"id", "b"}}})), QStringLiteral("a")},
    };
    for (const auto& c : fetchCases) {
        server->route("GET", "/exams", c.answer);
        const QList<ExamCountdown> got = runTask(exams().fetch());
        ASSERT_FALSE(got.isEmpty());
        EXPECT_EQ(got.front().id, c.firstId);
        // Each round starts from a reachable state, whatever the dropped connection before it left
        // behind.
        ConnectivityService::instance().reportReachable();
    }
    EXPECT_EQ(exams().getCached().size(), 2);
}

TEST_F(ExamsServiceTest, CreateSendsOrderedUtcBodyAndReportsRefusals) {
    server->route("POST", "/exams", ScriptedResponse::json(201, {{"id", "s1"}, {"title", "GATE"}}));
    // Kolkata is 5:30 ahead of UTC, so midnight on 10 March must be sent as 18:30 on 9 March.
    const QDateTime local(QDate(2026, 3, 10), QTime(0, 0), QTimeZone("Asia/Kolkata"));
    const auto created = runTask(exams().create(QStringLiteral("  GATE "), local, 0xFF38BDF8u, true, {}));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->id, u"s1");
    EXPECT_EQ(json::dump(server->requestsTo(QStringLiteral("/exams")).back().json()),
              R"({"title":"GATE","examDate":"2026-03-09T18:30:00.000Z","color":"#38BDF8","isPrimary":true})");
    runTask(exams().create(QStringLiteral("CAT"), local, 0xFF38BDF8u, false, {QStringLiteral("Quant")}));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/exams")).back().json()["subjects"], Json::array({"Quant"}));
    EXPECT_EQ(exams().getCached().back().id, u"s1"); // the same id again: replaced in place, not added

    // An answered failure gives no exam and leaves its status in lastRejection(). A 200 whose body
    // is not an object counts as refused too, with status 0.
    const struct {
        ScriptedResponse answer;
        int status;
    } refusals[] = {{ScriptedResponse::json(400, {{"message", "Date must be in the future"}}), 400},
                    {ScriptedResponse::json(500, {{"message", "boom"}}), 500},
                    {ScriptedResponse::json(200, Json::array()), 0}};
    for (const auto& r : refusals) {
        server->route("POST", "/exams", r.answer);
        EXPECT_FALSE(runTask(exams().create(QStringLiteral("X"), local, 0, false, {})));
        EXPECT_EQ(exams().lastRejection().status, r.status);
    }
    EXPECT_EQ(exams().getCached().size(), 1);
    EXPECT_TRUE(store().getOutbox().empty());
}

TEST_F(ExamsServiceTest, OfflineEditAndDeleteWaitBehindTheQueuedCreate) {
    examsGoOffline();
    const QDateTime when = examsUtc(2026, 5, 1, 9);
    const auto first = runTask(exams().create(QStringLiteral("First"), when, 0xFF38BDF8u, false, {}));
    clock->advance(5); // two creates in one millisecond would share an id
    const auto second = runTask(exams().create(QStringLiteral("Second"), when, 0xFF38BDF8u, false, {}));
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->id.startsWith(u"ex_"));
    EXPECT_TRUE(first->subjects.isEmpty());
    ASSERT_EQ(store().getOutbox().size(), 2u);
    // The action id is derived from the local exam id, which ties the queued create to the exam it
    // will make.
    EXPECT_EQ(store().getOutbox().front().id, ExamsService::createActionId(first->id));
    EXPECT_FALSE(store().getOutbox().front().payload.contains("subjects"));

    // Each create may have made its exam already: the edit and the deletion wait behind them as requests of their own.
    runTask(exams().update(first->id, QStringLiteral(" First edited "), examsUtc(2026, 6, 1), true));
    runTask(exams().remove(second->id));
    ASSERT_EQ(store().getOutbox().size(), 4u);
    EXPECT_EQ(store().getOutbox()[2].method + u' ' + store().getOutbox()[2].endpoint, QStringLiteral("PATCH /exams/") + first->id);
    EXPECT_EQ(json::dump(store().getOutbox()[2].payload),
              R"({"title":"First edited","examDate":"2026-06-01T00:00:00.000Z","isPrimary":true})");
    EXPECT_EQ(store().getOutbox()[3].method + u' ' + store().getOutbox()[3].endpoint, QStringLiteral("DELETE /exams/") + second->id);
    // The edit was not even tried, since the server cannot know an id made on this device.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/exams/") + first->id).isEmpty());
    EXPECT_EQ(exams().getCached().size(), 1);

    // A fetch while the create waits keeps the local exam.
    server->route("GET", "/exams", ScriptedResponse::json(200, Json::array({{{"id", "old"}}})));
    ConnectivityService::instance().reportReachable();
    // Two are the server's "old" and the local "First"; the deleted "Second" must not return.
    EXPECT_EQ(runTask(exams().fetch()).size(), 2);

    // The answers differ by title, so a mix-up of the two local ids would show in the replayed
    // paths: First becomes srv9 and Second srv8.
    server->route("POST", "/exams", [](const testing_support::RecordedRequest& r) {
        const bool first = r.json()["title"] == "First";
        return ScriptedResponse::json(201, {{"id", first ? "srv9" : "srv8"}, {"title", r.json()["title"]}});
    });
    for (const QByteArray method : {"PATCH", "DELETE"}) server->route(method, "/exams/*", ScriptedResponse::json(200, Json::object()));
    runSync();
    waitIdle();
    // The queued paths were written with local ids, so the replay has to put in the ids the
    // creates returned.
    EXPECT_EQ(replayed().filter(QStringLiteral("/exams/")),
              QStringList({QStringLiteral("PATCH /exams/srv9"), QStringLiteral("DELETE /exams/srv8")}));
    EXPECT_TRUE(store().getOutbox().empty());
    QStringList ids;
    for (const auto& e : exams().getCached()) ids << e.id;
    EXPECT_EQ(ids, QStringList({QStringLiteral("old"), QStringLiteral("srv9")}));
}

TEST_F(ExamsServiceTest, EditAndDeleteOfServerExamsQueueWhenTheyFail) {
    // The slash in the id shows that it is escaped as %2F in the path. The id is stored twice
    // because a deletion must remove every copy.
    store().saveEntityList(StoreKeys::cachedExams, JsonList{ExamCountdown::fromJson({{"id", "a/b"}, {"color", "#111111"}}).toJson(),
                                                             ExamCountdown::fromJson({{"id", "a/b"}}).toJson()});
    examsGoOffline();
    runTask(exams().update(QStringLiteral("a/b"), QStringLiteral("T"), examsUtc(2026, 1, 2), false));
    // An edit of an exam missing from the cache is still sent, and queued when that fails.
    runTask(exams().update(QStringLiteral("unknown"), QStringLiteral("T"), examsUtc(2026, 1, 2), false));
    EXPECT_EQ(exams().getCached().front().color, u"#111111");
    EXPECT_EQ(exams().getCached().front().title, u"T");
    // Each path is tried (the network layer may resend a dropped request once).
    EXPECT_FALSE(server->requestsTo(QStringLiteral("/exams/a%2Fb")).isEmpty());
    EXPECT_FALSE(server->requestsTo(QStringLiteral("/exams/unknown")).isEmpty());
    runTask(exams().remove(QStringLiteral("a/b")));
    EXPECT_TRUE(exams().getCached().isEmpty());
    waitIdle();
    QStringList queued = outboxEndpoints();
    // Sorted because only the set of queued actions matters here, not their order.
    queued.sort();
    EXPECT_EQ(queued, QStringList({QStringLiteral("DELETE /exams/a%2Fb"), QStringLiteral("PATCH /exams/a%2Fb"),
                                   QStringLiteral("PATCH /exams/unknown")}));
}

} // namespace
