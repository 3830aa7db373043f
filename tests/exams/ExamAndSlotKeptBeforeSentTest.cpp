// Exam countdowns and class slots are kept on the device and queued before their first try: the app stopped
// while a try is out, an answer that came after the client gave up, a sign-out while a create waits and a
// refusal each leave one record, where it belongs, or none with the refusal told.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/exams/ExamsService.h"
#include "services/timetable/TimetableService.h"
#include "store/DeviceDataOwner.h"
#include "store/Preferences.h"

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

// Named, not anonymous: batched builds put this file in one unit with others that use the same short names.
namespace exam_slot_kept {

constexpr int kPastTheTimeOutMs = 20'001;
constexpr int kNeverInThisTestMs = 600'000;

ExamsService& exams() { return ExamsService::instance(); }
TimetableService& timetable() { return TimetableService::instance(); }

// "id:title" of each stored exam, "id:subject" of each stored slot, in stored order.
QStringList storedExams() {
    QStringList out;
    for (const ExamCountdown& e : exams().getCached()) out << e.id + u':' + e.title;
    return out;
}
QStringList storedSlots() {
    QStringList out;
    for (const TimetableSlot& s : timetable().getCached()) out << s.id + u':' + s.subject;
    return out;
}

const QDateTime kFinalsAt(QDate(2031, 6, 1), QTime(9, 0));
const QDate kWed(2031, 3, 5);

QCoro::Task<> createFinals() { co_await exams().create(QStringLiteral("Finals"), kFinalsAt, 0xFF38BDF8u, false, {}); }
QCoro::Task<> addMaths() {
    co_await timetable().addSlot(QStringLiteral("Maths"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0xFF38BDF8u, {}, {});
}
QCoro::Task<> renameExam() { co_await exams().update(QStringLiteral("e1"), QStringLiteral("Renamed"), kFinalsAt, true); }
QCoro::Task<> removeExam() { co_await exams().remove(QStringLiteral("e1")); }
QCoro::Task<> renameSlot() {
    TimetableSlot s = timetable().getCached().front();
    s.subject = QStringLiteral("Renamed");
    co_await timetable().updateSlot(s);
}
QCoro::Task<> removeSlot() { co_await timetable().deleteSlot(QStringLiteral("s1")); }

Json serverExam() { return Json{{"id", "srv_1"}, {"title", "Finals"}, {"examDate", "2031-06-01T09:00:00.000Z"}}; }
Json serverSlot() { return Json{{"id", "srv_1"}, {"subject", "Maths"}, {"dayOfWeek", 2}, {"startTime", "09:00"}, {"endTime", "10:00"}}; }

class ExamAndSlotKeptBeforeSentTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        DeviceDataOwner::claim(store(), QStringLiteral("u1"));
        store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
        store().saveEntityList(StoreKeys::cachedExams,
                               JsonList{ExamCountdown::fromJson({{"id", "e1"}, {"title", "Old"}}).toJson()});
        store().saveEntityList(StoreKeys::timetables, JsonList{TimetableSlot::fromJson({{"id", "s1"}, {"subject", "Old"}}).toJson()});
        (void)timetable().getCached(); // the slots go to the timetable "t1"
    }

    // The server never answers the first request to path (its connection ends a moment later) and answers every
    // later one at once.
    void holdFirst(const QByteArray& method, const QString& path, const Json& answer) {
        server->route(method, path, [this, answer](const RecordedRequest&) {
            ScriptedResponse response = ScriptedResponse::json(200, answer);
            if (++_answers == 1) {
                response = ScriptedResponse::dropped();
                response.delayMs = 200;
            }
            return response;
        });
    }

    void signOutThenSignInAnotherAccount() {
        ApiClient::instance().setTokens(QString());
        sync().setCurrentUserId(QString());
        DeviceDataOwner::claim(store(), QStringLiteral("u2"));
        ApiClient::instance().setTokens(QStringLiteral("token-u2"));
        sync().setCurrentUserId(QStringLiteral("u2"));
        timetable().forgetActiveTimetable();
    }

private:
    int _answers = 0;
};

class ExamAndSlotStopTest : public ExamAndSlotKeptBeforeSentTest, public ::testing::WithParamInterface<size_t> {};
class ExamAndSlotLateAnswerTest : public ExamAndSlotKeptBeforeSentTest, public ::testing::WithParamInterface<size_t> {};
class ExamAndSlotSignOutTest : public ExamAndSlotKeptBeforeSentTest, public ::testing::WithParamInterface<size_t> {};

std::string caseName(const char* name) {
    std::string out;
    for (const char* ch = name; *ch; ++ch)
        if (std::isalnum(static_cast<unsigned char>(*ch))) out += *ch;
    return out;
}

// The app stops while the first try of each kind of change is out; started again against a server that answers,
// the start-up replay sends it: one record, the change kept, a create under its first request id.
struct StopCase {
    const char* name;
    QByteArray method;
    QString path;
    Json answer;
    std::function<QCoro::Task<>()> change;
    std::function<QStringList()> read;
    QStringList expected;
};

const std::vector<StopCase>& stopCases() {
    static const std::vector<StopCase> cases = {
        {"exam created", "POST", "/exams", serverExam(), createFinals, storedExams, {"e1:Old", "srv_1:Finals"}},
        {"exam renamed", "PATCH", "/exams/e1", Json::object(), renameExam, storedExams, {"e1:Renamed"}},
        {"exam deleted", "DELETE", "/exams/e1", Json::object(), removeExam, storedExams, {}},
        {"class slot added", "POST", "/timetables/t1/slots", serverSlot(), addMaths, storedSlots, {"s1:Old", "srv_1:Maths"}},
        {"class slot renamed", "PATCH", "/timetables/t1/slots/s1", Json::object(), renameSlot, storedSlots, {"s1:Renamed"}},
        {"class slot deleted", "DELETE", "/timetables/t1/slots/s1", Json::object(), removeSlot, storedSlots, {}},
    };
    return cases;
}

TEST_P(ExamAndSlotStopTest, AStopWhileTheFirstTryIsOutLosesNothing) {
    const StopCase& c = stopCases()[GetParam()];
    holdFirst(c.method, c.path, c.answer);
    QCoro::Task<> stopped = c.change();
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(c.path).size() == 1; }));

    // The app ends while the answer is held: its services go first, then its request, unanswered (nothing of the
    // ended app reads it); a new start follows.
    reopenStore();
    ASSERT_TRUE(waitUntil([&] { return stopped.isReady(); }));
    restartApp();
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(c.path).size() == 2; }));
    waitIdle();
    EXPECT_EQ(c.read(), c.expected);
    EXPECT_TRUE(store().getOutbox().empty());
    const QList<RecordedRequest> sent = server->requestsTo(c.path);
    EXPECT_EQ(sent[1].json(), sent[0].json());
    if (c.method == "POST") {
        ASSERT_TRUE(sent[0].header("X-Client-Request-Id").has_value());
        EXPECT_EQ(sent[1].header("X-Client-Request-Id"), sent[0].header("X-Client-Request-Id"));
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ExamAndSlotStopTest, ::testing::Range<size_t>(0, stopCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(stopCases()[info.param].name); });

// The first answer comes after the client gave up; the server made the record. After a restart whose start-up
// replay failed, the fetch settles the waiting create before it lists: one row, under the server's id.
struct LateCase {
    const char* name;
    QString path;
    Json answer;
    std::function<QCoro::Task<>()> change;
    std::function<QCoro::Task<QStringList>()> fetch;
    QStringList expected;
};

QCoro::Task<QStringList> fetchedExams() {
    QStringList out;
    const QList<ExamCountdown> fetched = co_await exams().fetch();
    for (const ExamCountdown& e : fetched) out << e.id + u':' + e.title;
    co_return out;
}
QCoro::Task<QStringList> fetchedSlots() {
    QStringList out;
    const QList<TimetableSlot> fetched = co_await timetable().fetch();
    for (const TimetableSlot& s : fetched) out << s.id + u':' + s.subject;
    co_return out;
}

const std::vector<LateCase>& lateCases() {
    static const std::vector<LateCase> cases = {
        {"exam countdown", "/exams", serverExam(), createFinals, fetchedExams, {"srv_1:Finals"}},
        {"class slot", "/timetables/t1/slots", serverSlot(), addMaths, fetchedSlots, {"srv_1:Maths"}},
    };
    return cases;
}

TEST_P(ExamAndSlotLateAnswerTest, ALateAnswerThenARestartListsTheRecordOnce) {
    const LateCase& c = lateCases()[GetParam()];
    const Json made = c.answer;
    bool exists = false;
    int posts = 0;
    server->route("POST", c.path, [&exists, &posts, made](const RecordedRequest&) {
        exists = true;
        ++posts;
        ScriptedResponse response = ScriptedResponse::json(201, made);
        if (posts == 1) response.delayMs = kNeverInThisTestMs;
        if (posts == 2) response = ScriptedResponse::json(503, {{"message", "busy"}}); // the start-up replay
        return response;
    });
    server->route("GET", "/exams", [&exists, made](const RecordedRequest&) {
        return ScriptedResponse::json(200, exists ? Json::array({made}) : Json::array());
    });
    server->route("GET", "/timetables", [&exists, made](const RecordedRequest&) {
        Json timetable = Json::object();
        timetable["id"] = "t1";
        timetable["isActive"] = true;
        timetable["slots"] = exists ? Json::array({made}) : Json::array();
        return ScriptedResponse::json(200, Json::array({timetable}));
    });

    QCoro::Task<> first = c.change();
    ASSERT_TRUE(waitUntil([&] { return posts == 1; }));
    clock->advance(kPastTheTimeOutMs);
    runTask(std::move(first));
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);

    restartApp();
    ASSERT_TRUE(waitUntil([&] { return posts == 2; }));
    waitIdle();
    ConnectivityService::instance().reportReachable();
    EXPECT_EQ(runTask(c.fetch()), c.expected);
    EXPECT_EQ(posts, 3);
    EXPECT_TRUE(store().getOutbox().empty());
}

INSTANTIATE_TEST_SUITE_P(Creates, ExamAndSlotLateAnswerTest, ::testing::Range<size_t>(0, lateCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(lateCases()[info.param].name); });

// A sign-out while a create's first try is out, and another account signs in: whether the try times out or is
// answered late, nothing of it reaches the other account's lists and nothing goes with its token.
struct SignOutCase {
    const char* name;
    QString path;
    Json answer;
    bool answeredLate; // else it times out
    std::function<QCoro::Task<bool>()> create;
    std::function<QStringList()> read;
};

QCoro::Task<bool> finalsMade() {
    const std::optional<ExamCountdown> made = co_await exams().create(QStringLiteral("Finals"), kFinalsAt, 0xFF38BDF8u, false, {});
    co_return made.has_value();
}
QCoro::Task<bool> mathsMade() {
    const std::optional<TimetableSlot> made =
        co_await timetable().addSlot(QStringLiteral("Maths"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {});
    co_return made.has_value();
}

const std::vector<SignOutCase>& signOutCases() {
    static const std::vector<SignOutCase> cases = {
        {"exam countdown timed out", "/exams", serverExam(), false, finalsMade, storedExams},
        {"exam countdown answered late", "/exams", serverExam(), true, finalsMade, storedExams},
        {"class slot timed out", "/timetables/t1/slots", serverSlot(), false, mathsMade, storedSlots},
        {"class slot answered late", "/timetables/t1/slots", serverSlot(), true, mathsMade, storedSlots},
    };
    return cases;
}

TEST_P(ExamAndSlotSignOutTest, ACreateOfAnAccountThatSignedOutStaysWithIt) {
    const SignOutCase& c = signOutCases()[GetParam()];
    (void)timetable().getCached(); // the slots go to the timetable "t1"
    const Json made = c.answer;
    const bool late = c.answeredLate;
    server->route("POST", c.path, [made, late](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(201, made);
        response.delayMs = late ? 300 : kNeverInThisTestMs;
        return response;
    });
    QCoro::Task<bool> create = c.create();
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo(c.path).size() == 1; }));

    signOutThenSignInAnotherAccount();
    if (!late) clock->advance(kPastTheTimeOutMs);
    EXPECT_FALSE(runTask(std::move(create)));
    waitIdle();
    EXPECT_TRUE(c.read().isEmpty()) << c.read().join(u',').toStdString();

    // The other account's replays leave the first account's create waiting for it.
    runSync();
    waitIdle();
    for (const RecordedRequest& r : server->requestsTo(c.path)) EXPECT_EQ(r.header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_TRUE(c.read().isEmpty());
    for (const SyncAction& a : store().getOutbox()) EXPECT_EQ(a.userId, QStringLiteral("u1"));
    EXPECT_EQ(store().getOutbox().size(), late ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Creates, ExamAndSlotSignOutTest, ::testing::Range<size_t>(0, signOutCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(signOutCases()[info.param].name); });

// A refusal removes what the device kept: nothing listed, nothing queued, and the refusal told.
TEST_F(ExamAndSlotKeptBeforeSentTest, ARefusedCreateLeavesNothingBehind) {
    server->route("POST", "/exams", ScriptedResponse::json(422, {{"message", "Exam date must be in the future"}}));
    EXPECT_FALSE(runTask(exams().create(QStringLiteral("Finals"), kFinalsAt, 0xFF38BDF8u, false, {})));
    EXPECT_EQ(exams().lastRejection().status, 422);
    EXPECT_EQ(exams().lastRejection().message, u"Exam date must be in the future");
    EXPECT_EQ(storedExams(), QStringList({"e1:Old"}));

    (void)timetable().getCached();
    server->route("POST", "/timetables/t1/slots", ScriptedResponse::json(422, {{"message", "Invalid time"}}));
    EXPECT_FALSE(runTask(timetable().addSlot(QStringLiteral("Maths"), kWed, QStringLiteral("09:00"), QStringLiteral("10:00"), 0, {}, {})));
    EXPECT_EQ(storedSlots(), QStringList({"s1:Old"}));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}

} // namespace exam_slot_kept
