// Nothing a request of one account brings lands in another's data. Each row holds one service's request at the
// server, lets another account sign in, then lets the answer go: the new account's store, the service's copy in
// memory and what the caller is handed hold nothing of the first account. When the first account signs in again,
// its data comes back from its own request, and only from there.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "core/Async.h"
#include "screens/learning/DoubtsScreen.h"
#include "screens/learning/FlashcardsScreen.h"
#include "services/exams/ExamAlertsService.h"
#include "services/leaderboard/LeaderboardService.h"
#include "services/learning/ContentLoader.h"
#include "services/learning/TutorialsService.h"
#include "services/notifications/NotificationsService.h"
#include "services/prompts/PopupService.h"
#include "services/reports/ReportsService.h"
#include "services/statistics/AnalyticsService.h"
#include "store/DeviceDataOwner.h"
#include "store/Preferences.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Every text the first account's answers carry holds this word, so any trace of them is found wherever it lands.
const QString kFirst = QStringLiteral("firstacct");

// One endpoint the row needs. The test registers it twice with the same answer: first held back,
// then, once the first account has returned, answered at once.
struct AccountRoute {
    QByteArray method;
    QString path;
    Json answer;
};

// Rows are written as positional aggregates, so a row that skips `fetchAgain` but needs `memory`
// passes nullptr in between. An empty function counts as "none", and a row that stops after
// `request` keeps `kFirst` as its memory trace.
struct AccountRow {
    const char* name;
    std::vector<AccountRoute> routes;
    // Compared for equality with the server's held count, so it must be the number of requests,
    // not of routes. The analytics row has four routes but five requests; "report sent" has two
    // routes but one request, as its GET serves only `fetchAgain`.
    int held; // the requests the first account's call sends (the routes' fetches, or its write)
    // The request of the first account (a fetch, or a write whose answer is held); what its caller is handed, as text.
    std::function<QCoro::Task<QString>()> request;
    // The first account's own fetch once it signs in again (none: request again).
    std::function<QCoro::Task<QString>()> fetchAgain;
    // What the service keeps in memory, as text (none: nothing).
    std::function<QString()> memory;
    // A trace of the first account in memory, when its word is not in it (a number).
    QString memoryTrace = kFirst;
};

QString dumped(const Json& value) { return QString::fromStdString(json::dump(value)); }

// Works for any list whose items have `toJson()`. The dumps are joined without separators: the
// result is only searched for a trace, never parsed again.
template <typename List>
QString dumpedList(const List& list) {
    QString out;
    for (const auto& item : list) out += dumped(item.toJson());
    return out;
}

// (Braced JSON literals are built outside the coroutines: g++ 12 miscompiles them inside one.)
Json firstAnswer(const char* text) {
    std::string body(text);
    // Each '@' becomes the first account's word, so "@_r1" turns into "firstacct_r1". The search
    // resumes at the replaced position, which ends because the inserted word holds no '@' itself.
    for (std::string::size_type at = body.find('@'); at != std::string::npos; at = body.find('@', at))
        body.replace(at, 1, kFirst.toStdString());
    return Json::parse(body);
}

// Shared by the report rows, so the list, the detail and the answer to a sent report carry the
// same traces, in the id as well as in the title.
Json firstReportRecord() { return firstAnswer(R"({"id":"@_r1","title":"@ crash","status":"OPEN"})"); }
// The doubt as the device holds it before sending. Its id is the local id handed to `queueDoubt`,
// while the server's answers in that row name the record "d_srv".
Json firstDoubtRecord() { return firstAnswer(R"({"id":"doubt_1","title":"@ why"})"); }
// Serves both the fetch row and the "notification read" row. The item's id "n1" has to match the
// one in the PATCH path and in the `markRead` call.
Json firstNotificationFeed() {
    return firstAnswer(R"({"items":[{"id":"n1","title":"@ hello","message":"@ body","isRead":false}]})");
}

// Turns a failure into handed-over text, so an error message that quotes the first account's data
// fails the test just as returned data would.
QString errorText(const std::exception& e) { return QStringLiteral("error: ") + QString::fromUtf8(e.what()); }

const std::vector<AccountRow>& accountRows() {
    // Built once, on the first call, and kept until the program ends, so the test, the range and
    // the name generator index the same list and references to rows stay valid. The coroutine
    // lambdas capture nothing, so none of them depends on a closure outliving a suspension.
    static const std::vector<AccountRow> rows = {
        {"analytics",
         {{"GET", "/analytics/weekly", firstAnswer(R"({"bestDay":{"dayName":"@day","totalStudySeconds":3600}})")},
          {"GET", "/analytics/subjects", firstAnswer(R"({"breakdown":[{"name":"@ maths","seconds":60}]})")},
          {"GET", "/analytics/streak", firstAnswer(R"({"currentStreak":4})")},
          {"GET", "/analytics/heatmap", firstAnswer(R"({"heatmap":[{"date":"2025-03-01","hours":2}]})")}},
         5,
         []() -> QCoro::Task<QString> { co_return dumped((co_await AnalyticsService::instance().fetch()).toJson()); }},
        {"analytics trend",
         {{"GET", "/analytics/trends", firstAnswer(R"({"metric":"hours","buckets":[{"label":"@ week","value":3}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             co_return dumped((co_await AnalyticsService::instance().fetchTrends(QStringLiteral("hours"),
                                                                                 QStringLiteral("week")))
                                  .toJson());
         }},
        {"analytics subjects",
         {{"GET", "/analytics/subjects", firstAnswer(R"({"breakdown":[{"name":"@ maths","seconds":60}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             co_return dumpedList(co_await AnalyticsService::instance().fetchSubjects(QStringLiteral("month")));
         }},
        {"leaderboard",
         {{"GET", "/leaderboard",
           firstAnswer(R"({"data":{"rankings":[{"userId":"x1","name":"@ Riya","totalSeconds":7200}],"total":1}})")}},
         1,
         []() -> QCoro::Task<QString> {
             co_return dumped((co_await LeaderboardService::instance().fetchLeaderboard()).toJson());
         }},
        {"exam alerts",
         {{"GET", "/exam-notifications",
           firstAnswer(R"({"items":[{"id":"e1","title":"@ notice","examName":"SSC"}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             // A call cut off by the change of account may end in an exception. Caught here, it
             // still gives the test a value to wait for and to search.
             try {
                 co_return dumpedList(co_await ExamAlertsService::instance().load());
             } catch (const std::exception& e) {
                 co_return errorText(e);
             }
         }},
        {"notifications",
         {{"GET", "/notifications", firstNotificationFeed()}},
         1,
         []() -> QCoro::Task<QString> { co_return dumpedList(co_await NotificationsService::instance().fetch()); },
         nullptr,
         [] { return dumpedList(NotificationsService::instance().notifications()); }},
        {"unread count",
         {{"GET", "/notifications/unread-count", firstAnswer(R"({"count":7})")}},
         1,
         []() -> QCoro::Task<QString> {
             // The service hands nothing back here, so the row can only be judged by the count
             // kept in memory. That count is a number without the account's word, hence the trace
             // "unread 7", which matches the answer's count of 7.
             co_await NotificationsService::instance().refreshUnreadCount();
             co_return QString();
         },
         nullptr,
         [] { return QStringLiteral("unread %1").arg(NotificationsService::instance().unreadCount()); },
         QStringLiteral("unread 7")},
        {"reports",
         {{"GET", "/reports/mine", Json::array({firstReportRecord()})}},
         1,
         []() -> QCoro::Task<QString> { co_return dumpedList(co_await ReportsService::instance().getMyReports()); }},
        {"report detail",
         {{"GET", "/reports/r1", firstReportRecord()}},
         1,
         []() -> QCoro::Task<QString> {
             try {
                 co_return dumped((co_await ReportsService::instance().getReportDetail(QStringLiteral("r1"))).toJson());
             } catch (const std::exception& e) {
                 co_return errorText(e);
             }
         }},
        {"report conversation",
         {{"GET", "/reports/r1/messages", firstAnswer(R"([{"id":"m1","body":"@ reply"}])")}},
         1,
         []() -> QCoro::Task<QString> {
             QString out;
             // Only the message bodies are collected, as that is where this row's answer puts the
             // word. A message without a body adds nothing.
             for (const ReportMessage& m : co_await ReportsService::instance().getReportMessages(QStringLiteral("r1")))
                 out += m.body.value_or(QString());
             co_return out;
         }},
        {"doubts",
         {{"GET", "/doubts", firstAnswer(R"({"doubts":[{"id":"d1","title":"@ why"}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             const std::optional<JsonList> next =
                 co_await ContentLoader::instance().refresh(DoubtsScreen::source(), false, JsonList{});
             // No list from `refresh` is handed on as empty text, which passes the check after the
             // switch but cannot by itself show that the data came back.
             co_return next ? dumped(Json(*next)) : QString();
         }},
        {"flashcards",
         {{"GET", "/flashcards", firstAnswer(R"({"cards":[{"id":"c1","question":"@ q","answer":"a"}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             const std::optional<JsonList> next =
                 co_await ContentLoader::instance().refresh(FlashcardsScreen::source(), true, JsonList{});
             co_return next ? dumped(Json(*next)) : QString();
         }},
        {"daily quiz",
         {{"GET", "/current-affairs/quiz/today",
           firstAnswer(R"({"questions":[{"q":"@ q","options":["a","b"],"correct":0}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             QString out;
             // An absent quiz yields empty text. Only the question text is gathered, since the
             // options in the answer carry no trace.
             if (const auto questions = co_await ContentLoader::instance().fetchDailyQuiz())
                 for (const QuizQuestion& q : *questions) out += q.q;
             co_return out;
         }},
        {"tutorials",
         {{"GET", "/tutorials/playlists", firstAnswer(R"({"playlists":[{"id":"p1","title":"@ algebra"}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             QString out;
             for (const TutorialPlaylistModel& p : co_await TutorialsService::instance().fetch()) out += p.title;
             co_return out;
         }},
        {"pop-up",
         {{"GET", "/popups/pending", firstAnswer(R"({"popup":{"id":"p1","title":"@ offer"}})")}},
         1,
         []() -> QCoro::Task<QString> {
             const std::optional<AnnouncementPopup> popup = co_await PopupService::instance().fetchPending();
             co_return popup ? popup->title : QString();
         }},
        // A write's answer is as much the first account's as a fetch's.
        {"report sent",
         {{"POST", "/reports", firstReportRecord()}, {"GET", "/reports/mine", Json::array({firstReportRecord()})}},
         1,
         []() -> QCoro::Task<QString> {
             try {
                 // The title sent holds the word too, so a trace is left whether the service keeps
                 // the server's answer or its own copy of what was submitted.
                 co_return dumped(co_await ReportsService::instance().submitReport(
                     QStringLiteral("bug"), kFirst + QStringLiteral(" crash"), QStringLiteral("steps")));
             } catch (const std::exception& e) {
                 co_return errorText(e);
             }
         },
         []() -> QCoro::Task<QString> { co_return dumpedList(co_await ReportsService::instance().getMyReports()); }},
        {"notification read",
         {{"PATCH", "/notifications/n1/read", firstAnswer(R"({"id":"n1","title":"@ hello","isRead":true})")},
          {"GET", "/notifications", firstNotificationFeed()}},
         1,
         []() -> QCoro::Task<QString> {
             // The PATCH answer carries a title with the word, but the caller gets nothing from
             // it. A late answer merged into the list would show through the row's `memory`.
             co_await NotificationsService::instance().markRead(QStringLiteral("n1"));
             co_return QString();
         },
         []() -> QCoro::Task<QString> { co_return dumpedList(co_await NotificationsService::instance().fetch()); },
         [] { return dumpedList(NotificationsService::instance().notifications()); }},
        {"doubt asked",
         {{"POST", "/doubts", firstAnswer(R"({"doubt":{"id":"d_srv","title":"@ why"}})")},
          {"GET", "/doubts", firstAnswer(R"({"doubts":[{"id":"d_srv","title":"@ why"}]})")}},
         1,
         []() -> QCoro::Task<QString> {
             const Json record = firstDoubtRecord();
             // The queued create is the held request. A refusal's message is what the caller would
             // show the user, so it is searched like any other result; no refusal gives empty
             // text.
             const std::optional<Refusal> refusal = co_await ContentLoader::instance().queueDoubt(
                 record, QStringLiteral("doubt_1"), kFirst + QStringLiteral(" why"), QString(),
                 QStringLiteral("QUANT"));
             co_return refusal ? refusal->message : QString();
         },
         []() -> QCoro::Task<QString> {
             const std::optional<JsonList> next =
                 co_await ContentLoader::instance().refresh(DoubtsScreen::source(), true, JsonList{});
             co_return next ? dumped(Json(*next)) : QString();
         }},
    };
    return rows;
}

// The parameter is an index into `accountRows()` rather than a row, which keeps it printable and
// lets the name generator look up the same entry.
class FetchAccountTest : public SyncFixture, public ::testing::WithParamInterface<size_t> {
protected:
    // Switches all three places that know the account: the API token, the sync service's user and
    // the owner of the stored data. The token goes first, so a request set off by the change of
    // user already carries the new account's token.
    void signIn(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        DeviceDataOwner::claim(store(), account);
    }

    // The store's user data that names the first account.
    QStringList firstAccountInStore() {
        QStringList out;
        // Only keys counted as user data are looked at; a setting outside that set is not
        // searched.
        for (const QString& key : DeviceDataOwner::userDataKeys(prefs())) {
            const std::optional<Preferences::Value> value = prefs().get(key);
            if (!value) continue;
            bool found = false;
            // At most one of the two lookups gives a pointer, as the value holds a single type. A
            // value that is neither text nor a list of texts is never reported.
            if (const auto* text = std::get_if<QString>(&*value)) found = text->contains(kFirst);
            if (const auto* list = std::get_if<QStringList>(&*value))
                found = std::any_of(list->begin(), list->end(), [](const QString& t) { return t.contains(kFirst); });
            // The key is returned rather than a yes or no, so a failed comparison prints where the
            // trace was found.
            if (found) out << key;
        }
        return out;
    }

    // A row without a memory function gives empty text, which contains no trace, so its memory
    // check passes and its return check has to rest on the other two places.
    QString memoryOf(const AccountRow& row) { return row.memory ? row.memory() : QString(); }
};

// Runs one row through its stages: hold the answers, start the call as u1, switch to u2, release,
// look for traces, then switch back and fetch again. The last stage also proves that the row's
// traces can be seen at all, without which the earlier checks could pass on an empty result.
TEST_P(FetchAccountTest, AnAnswerToTheAccountThatLeftLandsNowhereAndComesBackOnlyToItsOwnFetch) {
    const AccountRow& row = accountRows()[GetParam()];
    // The store has to belong to u1 before the call starts, so that the later claim for u2 is a
    // real change of owner.
    DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    for (const AccountRoute& route : row.routes) {
        ScriptedResponse held = ScriptedResponse::json(200, route.answer);
        held.held = true;
        server->route(route.method, route.path, held);
    }

    // Optional so that "not finished" differs from "finished with empty text", which is what the
    // unread count and "notification read" rows hand over.
    std::optional<QString> handed;
    // The call and the output are parameters, not captures: parameters live in the coroutine's
    // frame, while captures would be gone with the temporary lambda at the first suspension.
    async::startDetached(
        [](std::function<QCoro::Task<QString>()> call, std::optional<QString>& out) -> QCoro::Task<> {
            out = co_await call();
        }(row.request, handed),
        QStringLiteral("request of the first account"));
    // Every request the call makes is out (a write's first try; a fetch's requests, some going together).
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == row.held; })) << server->heldCount();

    signIn(QStringLiteral("u2"));
    // Checked before the release, so that a trace found in the store afterwards can only have come
    // with the late answers.
    ASSERT_TRUE(firstAccountInStore().isEmpty());
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return handed.has_value(); }));
    // The caller having its result does not mean the work it set off is over; the checks wait for
    // that too, or a late write to the store could be missed.
    waitIdle();

    EXPECT_EQ(firstAccountInStore(), QStringList());
    EXPECT_FALSE(memoryOf(row).contains(row.memoryTrace)) << memoryOf(row).toStdString();
    EXPECT_FALSE(handed->contains(kFirst)) << handed->toStdString();

    // The first account again: nothing of it was kept for it elsewhere; its own fetch brings it back.
    signIn(QStringLiteral("u1"));
    // Replaces the held answers with immediate ones; otherwise the second round would wait for a
    // release that never comes.
    for (const AccountRoute& route : row.routes)
        server->route(route.method, route.path, ScriptedResponse::json(200, route.answer));
    // Signing in again must not restore anything by itself. Checked before the fetch, since
    // afterwards a trace in the store is allowed.
    EXPECT_EQ(firstAccountInStore(), QStringList());
    // Write rows fetch instead of repeating the write, because the question is whether the
    // account's data can be read back.
    const QString again = runTask((row.fetchAgain ? row.fetchAgain : row.request)());
    waitIdle();
    // One of the three places is enough, as the services differ in where their data ends up: the
    // unread count shows only in memory, while a report list shows in what the caller is handed.
    const bool back = again.contains(kFirst) || !firstAccountInStore().isEmpty() ||
                      memoryOf(row).contains(row.memoryTrace);
    EXPECT_TRUE(back) << again.toStdString();
}

// The range excludes its end, so the indexes run from 0 to the last row, and a row added to the
// table gets its test without a change here.
INSTANTIATE_TEST_SUITE_P(Services, FetchAccountTest, ::testing::Range<size_t>(0, accountRows().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = accountRows()[info.param].name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "pop-up" becomes "pop_up". Row names must still differ
                             // after this, as duplicate test names are rejected.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

} // namespace
