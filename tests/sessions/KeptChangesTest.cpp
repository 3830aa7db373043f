// The changes of the study-session, profile, notification, mock test and doubt services are kept on the device
// and in the outbox before their first try. The app stops while that try is held by the server, starts again, and
// its start-up replay sends the same request (a create under the same client request id): the change is still on
// the device, and nothing is sent twice as two records. A late answer then a restart shows one record; a late
// answer for an account that has signed out touches nothing of the next account's; a refusal takes the change back.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "services/infra/ApiException.h"
#include "services/learning/ContentLoader.h"
#include "services/mocks/MockService.h"
#include "services/notifications/NotificationsService.h"
#include "services/profile/AvatarService.h"
#include "services/profile/ProfileService.h"
#include "services/sessions/FocusTimerService.h"
#include "store/DeviceDataOwner.h"

#include <functional>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Every field is fixed apart from the id, subject and time, so two calls with the same arguments
// give equal sessions. The two durations must agree: 1500 seconds is 25 minutes.
StudySessionModel keptSession(const QString& id, const QString& subject, const QDateTime& completedAt) {
    StudySessionModel s;
    s.id = id;
    s.subject = subject;
    s.topic = subject;
    s.durationSeconds = 1500;
    s.durationMinutes = 25;
    s.type = QStringLiteral("POMODORO");
    s.mood = QStringLiteral("Great");
    s.completedAt = completedAt;
    s.createdAt = completedAt;
    return s;
}

// Keeps the list's order and any duplicates, so comparing the result with a one-element list
// checks the count and the id together. A row left under its local id beside the server's row
// fails such a check.
QStringList idsIn(const JsonList& list) {
    QStringList ids;
    for (const Json& item : list) ids << json::str(item, {"id"});
    return ids;
}

// (Braced JSON literals do not compile inside a coroutine.)
Json unreadNotification() { return Json{{"id", "n1"}, {"title", "Hi"}, {"message", "m"}, {"isRead", false}}; }
// Starts as DRAFT, so the finalize case can only find FINALIZED if the change itself wrote it.
Json storedMockM1() { return Json{{"id", "m1"}, {"title", "Mock 1"}, {"status", "DRAFT"}, {"scheduledAt", "2025-01-01T00:00:00Z"}}; }
Json mockPayload() { return Json{{"title", "Mock 1"}}; }
// Carries the same id that the callers pass to queueDoubt as a separate argument. The server
// answers with srv_1, so a check for srv_1 alone proves that the local id was replaced.
Json doubtRecord() { return Json{{"id", "doubt_1"}, {"title", "Why?"}}; }

// One row of the restart test, used in the order seed, change, kept. The callables look up their
// service when they run, not when the table is built, and capture nothing, so a suspended
// coroutine never depends on its closure.
struct KeptCase {
    // Becomes part of the test's name once other characters are turned into underscores, so two
    // rows must still differ after that.
    const char* name;
    QByteArray method;
    QString path;                          // the request held at its first try
    Json answer;                           // the server's answer, at the first try and at the replay
    std::function<void()> seed;            // what the device holds before the change
    std::function<QCoro::Task<>()> change;
    // Runs after the server's answer has been applied, so it has to describe the final state, with
    // server ids where the answer gives one.
    std::function<bool()> kept;            // the change as the device holds it after the restart and the replay
};

// The table is built on the first call and then lives until the program ends. That lets the
// suite's registration ask for its size before a test runs, and lets a test hold a reference to a
// row across a simulated restart.
const std::vector<KeptCase>& keptCases() {
    static const std::vector<KeptCase> cases = {
        {"session logged", "POST", "/study-sessions", Json{{"data", Json{{"id", "ss_1"}}}}, [] {},
         []() -> QCoro::Task<> {
             // The session goes in as s_1 and the server names it ss_1. The check below wants
             // exactly one row, so keeping both the local and the server copy would fail.
             co_await FocusTimerService::instance().logSession(
                 keptSession(QStringLiteral("s_1"), QStringLiteral("Maths"), QDateTime(QDate(2025, 3, 4), QTime(10, 0))));
         },
         [] { return idsIn(LocalStorageService::instance().getEntityList(StoreKeys::cachedStudySessions)).size() == 1; }},
        {"session deleted", "DELETE", "/study-sessions/ss_9", Json::object(),
         [] {
             LocalStorageService::instance().saveEntityList(
                 StoreKeys::cachedStudySessions,
                 JsonList{keptSession(QStringLiteral("ss_9"), QStringLiteral("Bio"), QDateTime(QDate(2025, 3, 3), QTime(9, 0))).toJson()});
         },
         []() -> QCoro::Task<> { co_await FocusTimerService::instance().deleteSession(QStringLiteral("ss_9")); },
         [] { return LocalStorageService::instance().getEntityList(StoreKeys::cachedStudySessions).empty(); }},
        {"sessions deleted together", "POST", "/study-sessions/bulk-delete", Json::object(),
         [] {
             LocalStorageService::instance().saveEntityList(
                 StoreKeys::cachedStudySessions,
                 JsonList{keptSession(QStringLiteral("ss_9"), QStringLiteral("Bio"), QDateTime(QDate(2025, 3, 3), QTime(9, 0))).toJson()});
         },
         []() -> QCoro::Task<> {
             const QStringList ids(QStringLiteral("ss_9"));
             co_await FocusTimerService::instance().bulkDeleteSessions(ids);
         },
         [] { return LocalStorageService::instance().getEntityList(StoreKeys::cachedStudySessions).empty(); }},
        {"subject added", "POST", "/user/subjects", Json::object(), [] {},
         []() -> QCoro::Task<> { co_await FocusTimerService::instance().addUserSubject(QStringLiteral("Physics")); },
         [] { return FocusTimerService::instance()._loadCachedUserSubjects() == QStringList{"Physics"}; }},
        {"subject deleted", "DELETE", "/user/subjects/Physics", Json::object(),
         [] {
             // Two subjects are seeded so that the check can tell removing Physics from clearing
             // the whole list: only Maths may remain.
             LocalStorageService::instance().saveEntityList(StoreKeys::cachedUserSubjects,
                                                            JsonList{Json{{"name", "Maths"}}, Json{{"name", "Physics"}}});
         },
         []() -> QCoro::Task<> { co_await FocusTimerService::instance().deleteUserSubject(QStringLiteral("Physics")); },
         [] { return FocusTimerService::instance()._loadCachedUserSubjects() == QStringList{"Maths"}; }},
        {"profile saved", "PATCH", "/user/profile", Json::object(), [] {},
         []() -> QCoro::Task<> {
             const QStringList exams(QStringLiteral("CAT"));
             co_await ProfileService::instance().saveProfile(QStringLiteral("Riya Two"), QStringLiteral("b"),
                                                             QStringLiteral("Pune"), exams);
         },
         [] { return json::str(LocalStorageService::instance().getUserData().value_or(Json()), {"name"}) == u"Riya Two"; }},
        {"exam list changed", "PATCH", "/user/profile", Json::object(), [] {},
         []() -> QCoro::Task<> {
             const QStringList exams(QStringLiteral("GATE"));
             // Despite its name this holds no callable at all. Calling an empty std::function
             // throws std::bad_function_call, so the receiver has to test it before use.
             const std::function<bool()> always;
             co_await ProfileService::instance().syncPreparingExams(exams, always);
         },
         [] {
             const Json user = LocalStorageService::instance().getUserData().value_or(Json());
             // A missing field falls back to null, which is not equal to the array, so a profile
             // without the exam list fails instead of passing by accident.
             return user.value("preparingExams", Json()) == Json::array({"GATE"});
         }},
        {"picture removed", "PATCH", "/user/profile", Json::object(),
         [] { LocalStorageService::instance().setCustomAvatarData(QStringLiteral("data:image/jpeg;base64,AAAA")); },
         []() -> QCoro::Task<> { co_await AvatarService::instance().removePicture(); },
         [] { return !LocalStorageService::instance().getCustomAvatarData().has_value(); }},
        {"notification read", "PATCH", "/notifications/n1/read", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(QStringLiteral("svo_cached_notifications"), JsonList{unreadNotification()}); },
         []() -> QCoro::Task<> { co_await NotificationsService::instance().markRead(QStringLiteral("n1")); },
         [] {
             const JsonList feed = LocalStorageService::instance().getEntityList(QStringLiteral("svo_cached_notifications"));
             // The size test comes first because front() must not be called on an empty list. A
             // notification without isRead counts as unread.
             return feed.size() == 1 && feed.front().value("isRead", false);
         }},
        {"every notification read", "POST", "/notifications/mark-all-read", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(QStringLiteral("svo_cached_notifications"), JsonList{unreadNotification()}); },
         []() -> QCoro::Task<> { co_await NotificationsService::instance().markAllRead(); },
         [] {
             const JsonList feed = LocalStorageService::instance().getEntityList(QStringLiteral("svo_cached_notifications"));
             // The same check as for a single read: the row must still be there and be marked, so
             // emptying the feed does not pass for reading it.
             return feed.size() == 1 && feed.front().value("isRead", false);
         }},
        {"notification deleted", "DELETE", "/notifications/n1", Json::object(),
         [] { LocalStorageService::instance().saveEntityList(QStringLiteral("svo_cached_notifications"), JsonList{unreadNotification()}); },
         []() -> QCoro::Task<> { co_await NotificationsService::instance().deleteNotification(QStringLiteral("n1")); },
         [] { return LocalStorageService::instance().getEntityList(QStringLiteral("svo_cached_notifications")).empty(); }},
        {"mock test recorded", "POST", "/mocks", Json{{"mock", Json{{"id", "srv_1"}, {"title", "Mock 1"}}}}, [] {},
         []() -> QCoro::Task<> {
             const Json payload = mockPayload();
             co_await MockService::instance().createMock(payload);
         },
         [] { return idsIn(LocalStorageService::instance().getMocks()) == QStringList{"srv_1"}; }},
        {"mock test finalized", "POST", "/mocks/m1/finalize", Json::object(),
         [] { LocalStorageService::instance().saveMocks(JsonList{storedMockM1()}); },
         []() -> QCoro::Task<> { co_await MockService::instance().finalizeMock(QStringLiteral("m1")); },
         [] {
             const std::optional<Json> mock = LocalStorageService::instance().getMock(QStringLiteral("m1"));
             // An empty optional means that the mock is gone from the device, which fails the case
             // before the status is looked at.
             return mock && json::str(*mock, {"status"}) == u"FINALIZED";
         }},
        {"doubt asked", "POST", "/doubts", Json{{"doubt", Json{{"id", "srv_1"}, {"title", "Why?"}}}}, [] {},
         []() -> QCoro::Task<> {
             const Json record = doubtRecord();
             co_await ContentLoader::instance().queueDoubt(record, QStringLiteral("doubt_1"), QStringLiteral("Why?"),
                                                           QString(), QStringLiteral("QUANT"));
         },
         [] { return idsIn(LocalStorageService::instance().getDoubts()) == QStringList{"srv_1"}; }},
    };
    return cases;
}

// The parameter is an index into keptCases(), not the row itself, so the suite's range and the
// lookup in the test must use the same table.
class KeptChangesTest : public SyncFixture, public ::testing::WithParamInterface<size_t> {};

// The route's counter steers the whole test: request 1 is held, the app is restarted, and sync
// runs are started until request 2 arrives. Then the two requests are compared, and the device and
// the outbox are checked.
TEST_P(KeptChangesTest, AStopWhileTheFirstTryIsHeldLosesNothingAndTheReplayRepeatsIt) {
    const KeptCase& c = keptCases()[GetParam()];
    c.seed();
    int arrived = 0;
    const Json answer = c.answer;
    // The counter is captured by reference because the test waits on it, while the answer is
    // copied into the handler. Only the first request gets the delay; the second and later ones
    // are answered at once with the same body.
    server->route(c.method, c.path, [&arrived, answer](const RecordedRequest&) {
        ScriptedResponse response = ScriptedResponse::json(200, answer);
        if (++arrived == 1) response.delayMs = 60'000; // never answered before the app stops
        return response;
    });
    // (Every other request of the replay, such as a session's completion, is answered.)
    server->route("PATCH", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));

    // Started without awaiting it, since the change cannot finish while its first try is held.
    async::startDetached(c.change(), QStringLiteral("kept change"));
    ASSERT_TRUE(waitUntil([&] { return arrived >= 1; }));
    // The entry must already exist while the request is still open. An outbox filled only after a
    // failure would be empty here, and the change would be lost with the stop.
    EXPECT_EQ(store().getOutbox().size(), 1u);

    // The app stops; its request in flight ends unanswered with it (the connection goes). The app starts again
    // and replays what it kept.
    restartApp();
    // The port is read before the stop so that the server can come back on the same one and the
    // address the app uses stays valid. The test relies on the routes and the recorded requests
    // surviving this stop and start.
    const quint16 port = server->port();
    server->stop();
    ASSERT_TRUE(server->start(port));
    ConnectivityService::instance().reportReachable();
    // (A run skips the change while the stopped app's try has not ended yet in this process.)
    ASSERT_TRUE(waitUntil([&] {
        // Evaluated again on each poll: while only one request has arrived and no run is active,
        // another run is started. Once the second request is in, no more runs are started, so the
        // count below is not inflated by the test itself.
        if (arrived < 2 && !sync().isSyncing()) async::startDetached(sync().syncNow(), QStringLiteral("replay"));
        return arrived >= 2;
    }));
    // The arrival of the second request does not mean that its answer has been handled. The checks
    // on the device and the outbox need that work to be over.
    waitIdle();

    // The path alone is not enough to pick out the change, since the app may use other methods on
    // it, such as a GET of the same list.
    QList<RecordedRequest> sent;
    for (const RecordedRequest& r : server->requestsTo(c.path))
        if (r.method == c.method) sent << r;
    // Stops the test here on any other count, because the lines below index both entries. A third
    // request would mean that the change was sent once too often.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].json(), sent[0].json());
    // Repeating a POST could make a second record, so the server needs an id by which to recognise
    // the repeat. This holds for each POST row, including the bulk delete and the finalize, and
    // the id must be the stored one, not a fresh one for each try.
    if (c.method == "POST") {
        const std::optional<QByteArray> requestId = sent[0].header("X-Client-Request-Id");
        ASSERT_TRUE(requestId && !requestId->isEmpty());
        EXPECT_EQ(sent[1].header("X-Client-Request-Id"), requestId);
    }
    EXPECT_TRUE(c.kept());
    EXPECT_TRUE(store().getOutbox().empty());
}

// The end of the range is exclusive, so the indexes run from 0 to size - 1 and a new row in the
// table becomes a test without a change here.
INSTANTIATE_TEST_SUITE_P(Changes, KeptChangesTest, ::testing::Range<size_t>(0, keptCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = keptCases()[info.param].name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "session logged" becomes "session_logged". The cast
                             // matters because std::isalnum is undefined for negative char values.
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });


// ---- A late answer, then a restart: the fetch shows the record once ----

constexpr int kLateAnswerAfterMs = 20'001;

// The list as the server holds it after the create: the session logged as s_1, now under ss_1, the
// id that the create's answer gives.
Json serverSessionSS1() {
    StudySessionModel s = keptSession(QStringLiteral("ss_1"), QStringLiteral("Maths"), QDateTime(QDate(2025, 3, 4), QTime(10, 0)));
    return Json{{"data", JsonList{s.toJson()}}};
}

// One row of the late-answer test. The created and listed answers must name the same record by the
// same id, for example srv_1 in both for mocks; otherwise a count of one would not show that the
// local copy and the server's row were matched.
struct FetchCase {
    const char* name;
    QString path;                             // the create's POST, and the list's GET
    Json created;                             // the create's answer
    Json listed;                              // the list the server gives afterwards
    std::function<QCoro::Task<>()> create;
    std::function<QCoro::Task<int>()> shown;  // how many rows the fetch shows
};

const std::vector<FetchCase>& fetchCases() {
    static const std::vector<FetchCase> cases = {
        {"sessions", "/study-sessions", Json{{"data", Json{{"id", "ss_1"}}}}, serverSessionSS1(),
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().logSession(
                 keptSession(QStringLiteral("s_1"), QStringLiteral("Maths"), QDateTime(QDate(2025, 3, 4), QTime(10, 0))));
         },
         []() -> QCoro::Task<int> {
             const QList<StudySessionModel> list = co_await FocusTimerService::instance().fetchSessions(30);
             co_return int(list.size());
         }},
        {"mocks", "/mocks", Json{{"mock", Json{{"id", "srv_1"}, {"title", "Mock 1"}}}},
         Json{{"mocks", Json::array({Json{{"id", "srv_1"}, {"title", "Mock 1"}}})}},
         []() -> QCoro::Task<> {
             const Json payload = mockPayload();
             co_await MockService::instance().createMock(payload);
         },
         []() -> QCoro::Task<int> {
             const QList<MockTest> list = co_await MockService::instance().getMocks();
             co_return int(list.size());
         }},
        {"doubts", "/doubts", Json{{"doubt", Json{{"id", "srv_1"}, {"title", "Why?"}}}},
         Json{{"doubts", Json::array({Json{{"id", "srv_1"}, {"title", "Why?"}}})}},
         []() -> QCoro::Task<> {
             const Json record = doubtRecord();
             co_await ContentLoader::instance().queueDoubt(record, QStringLiteral("doubt_1"), QStringLiteral("Why?"),
                                                           QString(), QStringLiteral("QUANT"));
         },
         []() -> QCoro::Task<int> {
             const ContentSource source{StoreKeys::doubts, QStringLiteral("/doubts"), "doubts", QStringLiteral("[Doubts] "), {}};
             const JsonList noSamples;
             const std::optional<JsonList> list = co_await ContentLoader::instance().refresh(source, true, noSamples);
             // A refresh without a result becomes -1, which keeps it apart from an empty list (0)
             // in the failure message. Both differ from the expected 1.
             co_return list ? int(list->size()) : -1;
         }},
    };
    return cases;
}

class LateAnswerFetchTest : public SyncFixture, public ::testing::WithParamInterface<size_t> {};

// The risk here is a double row: the server already lists the record while the device still holds
// its own copy with an unconfirmed create. The fake clock makes the app give up, so the test need
// not wait out the delay.
TEST_P(LateAnswerFetchTest, AfterARestartTheFetchShowsTheRecordOnce) {
    const FetchCase& c = fetchCases()[GetParam()];
    // The server makes the record at once, but answers only after the app gave up (each try, should a change be
    // sent twice straight away).
    int made = 0;
    // Captured by reference in the route, so clearing it after the app has given up makes the
    // replay's answer immediate without registering the route again.
    bool late = true;
    const Json created = c.created;
    server->route("POST", c.path, [&made, &late, created](const RecordedRequest&) {
        ++made;
        ScriptedResponse response = ScriptedResponse::json(201, created);
        if (late) response.delayMs = 60'000;
        return response;
    });
    server->route("PATCH", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
    server->route("GET", c.path, ScriptedResponse::json(200, c.listed));

    bool finished = false;
    // The task and the flag are passed as parameters, not captured. The lambda is a temporary that
    // is gone after this statement, while its parameters stay in the coroutine's frame until it
    // ends. The flag itself belongs to the test.
    async::startDetached(
        [](QCoro::Task<> change, bool& done) -> QCoro::Task<> {
            co_await std::move(change);
            done = true;
        }(c.create(), finished),
        QStringLiteral("create answered late"));
    // Each round waits for a try to arrive, moves the clock, then waits for the end or for the
    // next try. If the change is sent twice straight away, round 0 ends when made reaches 2, and
    // round 1 moves the clock for that second try. After three rounds the assertion below reports
    // a change that never ended.
    for (int tries = 0; !finished && tries < 3; ++tries) {
        ASSERT_TRUE(waitUntil([&] { return made > tries; }));
        // Moved only after the request has arrived, so the time passes while the app is waiting
        // for this try's answer.
        clock->advance(kLateAnswerAfterMs);
        ASSERT_TRUE(waitUntil([&] { return finished || made > tries + 1; }));
    }
    ASSERT_TRUE(finished);
    waitIdle();
    // Giving up must end the call but not drop the change: the app has no proof that the server
    // made the record. One entry, even after several tries, shows that a repeat does not queue a
    // second create.
    ASSERT_EQ(store().getOutbox().size(), 1u);
    late = false;

    restartApp();
    // The test does not wait for the replay before this fetch, so the list has to come out right
    // even if the create is still in the outbox at that moment.
    EXPECT_EQ(runTask(c.shown()), 1);
    waitIdle();
    // The entry has to be settled in the end too; a correct list with a create still waiting would
    // send it again at a later start.
    EXPECT_TRUE(store().getOutbox().empty());
}

// These names are used as they are, unlike those of the first suite, so a row's name may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, LateAnswerFetchTest, ::testing::Range<size_t>(0, fetchCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(fetchCases()[info.param].name); });

// ---- Another account signs in while a change's first try waits ----

struct SwitchCase {
    const char* name;
    QByteArray method;
    QString path;
    Json answer;
    std::function<QCoro::Task<>()> change;
    std::function<bool()> untouched; // the second account's data holds nothing of the first's change
};

// The id differs from u1, which the profile answer carries, so the stored id shows whose data is
// on the device.
Json otherUser() { return Json{{"id", "u2"}, {"name", "Kabir"}, {"email", "k@example.com"}}; }

// Each answer holds data that would show if it were stored after the switch. The profile answer,
// for instance, would turn the stored id from u2 back to u1, and a late session or mock would fill
// a list that must stay empty.
const std::vector<SwitchCase>& switchCases() {
    static const std::vector<SwitchCase> cases = {
        {"session", "POST", "/study-sessions", Json{{"data", Json{{"id", "ss_1"}, {"subject", "Maths"}, {"duration", 1500}}}},
         []() -> QCoro::Task<> {
             co_await FocusTimerService::instance().logSession(
                 keptSession(QStringLiteral("s_1"), QStringLiteral("Maths"), QDateTime(QDate(2025, 3, 4), QTime(10, 0))));
         },
         [] { return LocalStorageService::instance().getEntityList(StoreKeys::cachedStudySessions).empty(); }},
        {"profile", "PATCH", "/user/profile", Json{{"user", Json{{"id", "u1"}, {"name", "Riya Two"}}}},
         []() -> QCoro::Task<> {
             const QStringList none;
             co_await ProfileService::instance().saveProfile(QStringLiteral("Riya Two"), QString(), QString(), none);
         },
         [] { return json::str(LocalStorageService::instance().getUserData().value_or(Json()), {"id"}) == u"u2"; }},
        {"mock", "POST", "/mocks", Json{{"mock", Json{{"id", "srv_1"}, {"title", "Mock 1"}}}},
         []() -> QCoro::Task<> {
             const Json payload = mockPayload();
             co_await MockService::instance().createMock(payload);
         },
         [] { return LocalStorageService::instance().getMocks().empty(); }},
    };
    return cases;
}

class SignedOutAnswerTest : public SyncFixture, public ::testing::WithParamInterface<size_t> {};

// The switch happens between the request's arrival and its answer. Afterwards the test checks two
// things: what the device holds for the second account, and which token was used on the change's
// path.
TEST_P(SignedOutAnswerTest, ALateAnswerTouchesNothingOfTheNextAccount) {
    const SwitchCase& c = switchCases()[GetParam()];
    // Makes u1 the owner before the change, so that the later claim for u2 is a real change of
    // owner and not a first claim.
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    int arrived = 0;
    const Json answer = c.answer;
    server->route(c.method, c.path, [&arrived, answer](const RecordedRequest&) {
        ++arrived;
        ScriptedResponse response = ScriptedResponse::json(200, answer);
        // Long enough to leave the request open while the account is switched, yet short enough to
        // be waited out in real time.
        response.delayMs = 300;
        return response;
    });
    server->route("PATCH", "/study-sessions/*", ScriptedResponse::json(200, Json::object()));
    bool finished = false;
    async::startDetached(
        [](std::function<QCoro::Task<>()> change, bool& done) -> QCoro::Task<> {
            co_await change();
            done = true;
        }(c.change, finished),
        QStringLiteral("change before the switch"));
    // The switch must not start earlier: once the request has arrived, it is known to have left
    // with the first account's token.
    ASSERT_TRUE(waitUntil([&] { return arrived >= 1; }));

    // The first account signs out and another signs in before the answer comes.
    ApiClient::instance().setTokens(QStringLiteral("token-u2"));
    sync().setCurrentUserId(QStringLiteral("u2"));
    DeviceDataOwner::claim(store(), QStringLiteral("u2"));
    store().setUserData(otherUser());

    // Without this wait the checks could run before the late answer was handled, and would then
    // pass without testing anything.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    waitIdle();
    EXPECT_TRUE(c.untouched());
    for (const RecordedRequest& r : server->requests()) {
        if (r.apiPath != c.path) continue;
        // The first account's change may not be replayed as the second account's. The check covers
        // every method on the path, and a request without this header passes it as well.
        EXPECT_NE(r.header("Authorization"), QByteArray("Bearer token-u2")) << r.apiPath.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, SignedOutAnswerTest, ::testing::Range<size_t>(0, switchCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return std::string(switchCases()[info.param].name); });

// ---- A refusal takes the change back ----

class RefusedChangeTest : public SyncFixture {};

// The three services report a refusal differently: createMock throws, queueDoubt returns an
// optional Refusal, and logSession returns a result with a refusal inside. In each case the local
// copy must be gone as soon as the call ends.
TEST_F(RefusedChangeTest, ARefusedCreateLeavesTheDeviceAndReportsTheServersError) {
    server->route("POST", "/mocks", ScriptedResponse::json(422, {{"message", "Title is required"}}));
    server->route("POST", "/doubts", ScriptedResponse::json(422, {{"message", "Too short"}}));
    server->route("POST", "/study-sessions", ScriptedResponse::json(400, {{"message", "Bad session"}}));

    EXPECT_THROW(runTask(MockService::instance().createMock(mockPayload())), ApiException);
    EXPECT_TRUE(store().getMocks().empty());

    const std::optional<Refusal> doubt = runTask(ContentLoader::instance().queueDoubt(
        doubtRecord(), QStringLiteral("doubt_1"), QStringLiteral("Why?"), QString(), QStringLiteral("QUANT")));
    EXPECT_TRUE(store().getDoubts().empty());
    // Asserted, not just expected, because the next lines read through the optional.
    ASSERT_TRUE(doubt);
    EXPECT_EQ(doubt->status, 422);
    EXPECT_EQ(doubt->message, "Too short");

    const FocusTimerService::Logged session = runTask(FocusTimerService::instance().logSession(
        keptSession(QStringLiteral("s_1"), QStringLiteral("Maths"), QDateTime(QDate(2025, 3, 4), QTime(10, 0)))));
    EXPECT_TRUE(store().getEntityList(StoreKeys::cachedStudySessions).empty());
    ASSERT_TRUE(session.refusal);
    EXPECT_EQ(session.refusal->status, 400);
    EXPECT_EQ(session.refusal->message, "Bad session");
    waitIdle();
    // Checked once for all three creates: a refused one left in the outbox would be sent again at
    // the next replay, although the server has already turned it down.
    EXPECT_TRUE(store().getOutbox().empty());
}

} // namespace
