// A list fetch waits a bounded time for the waiting creates of its list: when the bound passes with creates
// still on their way, every list page still shows the records the user made, and once the creates are
// answered each is listed once, under the server's id.
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Clock.h"
#include "models/learning/DoubtItem.h"
#include "screens/learning/DoubtsScreen.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/learning/ContentLoader.h"
#include "services/mocks/MockService.h"
#include "services/notes/NotesService.h"
#include "services/revision/RevisionService.h"
#include "services/timetable/TimetableService.h"

#include <QDate>
#include <functional>

using testing_support::runTask;
using testing_support::ScriptedResponse;

namespace bounded_settle_fetch {

// One list page: where its creates go and what the server answers for its list, how the page makes a record
// (titled) and fetches its list, and where the field that names a record sits.
struct Page {
    const char* name;
    // Also the key by which the test counts and releases held answers, so a POST to another path,
    // such as /timetables, is not counted as one of the page's creates.
    QString createPath;
    QString listPath;
    // The JSON key of the name in the create's body, in the server's record and in the list kept
    // on the device; one key has to fit all three.
    std::string titleField;
    // Where the device keeps the page's list; the test reads it directly, beside what fetch
    // returns.
    QString storeKey;
    // The title is taken by value because the coroutine goes on using it after it suspends, when
    // the caller's string may be gone.
    std::function<QCoro::Task<>(QString)> create;
    // Puts the array of made records into the shape of the page's list answer: a bare array for
    // exams and revision, an object with a named array for most others, slots inside a timetable
    // for the timetable page.
    std::function<Json(const Json& made)> listAnswer;
    // Runs the page's fetch to its end and returns the titles in list order, duplicates included,
    // so that a record listed twice can be seen.
    std::function<QStringList()> fetch;
};

// Reads titles from raw JSON records, keeping order and duplicates. A record that is no object or
// lacks the field is skipped, so it shows up as a missing title and not as an empty one.
QStringList titlesIn(const JsonList& records, const std::string& field) {
    QStringList out;
    for (const Json& r : records)
        if (r.is_object() && r.contains(field)) out << json::str(r, {field});
    return out;
}

// The day every page is used on.
const QDate kDay(2026, 3, 2);

// One entry per page, its values in the order of Page's fields. The lambdas capture nothing, so an
// entry depends on no local state; a page added here is run by the test below without further
// code.
QList<Page> pages() {
    return {
        {"goals", QStringLiteral("/study-goals"), QStringLiteral("/study-goals"), "title", StoreKeys::goals,
         [](QString title) -> QCoro::Task<> {
             // First and Second get the same values apart from the title, so a list that merged
             // records by their other fields would lose one of them.
             co_await GoalsService::instance().create(title, QStringLiteral("DAILY_HOURS"), 2,
                                                      QStringLiteral("hours"), QStringLiteral("DAILY"));
         },
         [](const Json& made) {
             return Json{{"goals", made}};
         },
         [] {
             QStringList out;
             for (const StudyGoal& g : runTask(GoalsService::instance().fetch()))
                 out << g.title;
             return out;
         }},
        {"exams", QStringLiteral("/exams"), QStringLiteral("/exams"), "title", StoreKeys::cachedExams,
         [](QString title) -> QCoro::Task<> {
             // The exam lies 30 days after the clock's time: with the clock at 2 March 2026 that
             // is 1 April 2026.
             co_await ExamsService::instance().create(title, Clock::current().now().addDays(30),
                                                      qRgb(1, 2, 3), false, QStringList());
         },
         [](const Json& made) { return made; },
         [] {
             QStringList out;
             for (const ExamCountdown& e : runTask(ExamsService::instance().fetch()))
                 out << e.title;
             return out;
         }},
        {"revision", QStringLiteral("/revision-tracker"), QStringLiteral("/revision-tracker"), "subject",
         StoreKeys::revision,
         [](QString title) -> QCoro::Task<> {
             co_await RevisionService::instance().createTracker(QStringLiteral("SSC"),
                                                                QStringLiteral("Maths"), title, {});
         },
         [](const Json& made) { return made; },
         [] {
             QStringList out;
             for (const RevisionTracker& t : runTask(RevisionService::instance().fetch()))
                 out << t.subject;
             return out;
         }},
        {"timetable", QStringLiteral("/timetables/tt1/slots"), QStringLiteral("/timetables"), "subject",
         StoreKeys::timetables,
         [](QString title) -> QCoro::Task<> {
             co_await TimetableService::instance().addSlot(title, kDay, QStringLiteral("09:00"),
                                                           QStringLiteral("10:00"), qRgb(1, 2, 3), QString(),
                                                           QString());
         },
         [](const Json& made) {
             // The slots sit inside a timetable whose id has to be the tt1 of createPath. With
             // nothing made yet the answer is still one timetable, with an empty slots array.
             return Json::array({Json{{"id", "tt1"}, {"isActive", true}, {"slots", made}}});
         },
         [] {
             QStringList out;
             for (const TimetableSlot& s : runTask(TimetableService::instance().fetch()))
                 out << s.subject;
             return out;
         }},
        {"notes", QStringLiteral("/notes"), QStringLiteral("/notes"), "title", StoreKeys::notes,
         [](QString title) -> QCoro::Task<> {
             NoteDraft draft;
             draft.title = title;
             draft.content = QStringLiteral("Some text");
             co_await NotesService::instance().save(draft);
         },
         [](const Json& made) {
             return Json{{"notes", made}};
         },
         [] {
             QStringList out;
             for (const StudyNote& n : runTask(NotesService::instance().fetch()))
                 out << n.title;
             return out;
         }},
        {"doubts", QStringLiteral("/doubts"), QStringLiteral("/doubts"), "title", StoreKeys::doubts,
         [](QString title) -> QCoro::Task<> {
             DoubtItem doubt;
             // The doubt's id on the device is built here from the title, doubt_First and
             // doubt_Second, so the two differ whatever the clock says. The server answers with
             // ids of its own, srv_First and srv_Second.
             doubt.id = QStringLiteral("doubt_") + title;
             doubt.title = title;
             doubt.description = QStringLiteral("Why?");
             doubt.subject = QStringLiteral("QUANT");
             doubt.userName = QStringLiteral("You");
             doubt.createdAt = Clock::current().now();
             co_await ContentLoader::instance().queueDoubt(doubt.toJson(), doubt.id, title, doubt.description,
                                                           doubt.subject);
         },
         [](const Json& made) {
             return Json{{"doubts", made}};
         },
         [] {
             const std::optional<JsonList> next =
                 runTask(ContentLoader::instance().refresh(DoubtsScreen::source(), true, JsonList()));
             // A refresh that returns no list gives a marker title in place of an empty list, so a
             // failed expectation shows which of the two happened.
             return next ? titlesIn(*next, "title") : QStringList{QStringLiteral("(unchanged)")};
         }},
        {"habits", QStringLiteral("/habits"), QStringLiteral("/habits"), "name",
         StoreKeys::habitsMonth(kDay.year(), kDay.month()),
         [](QString title) -> QCoro::Task<> {
             // The month here, in the store key and in the fetch must be the same, March 2026;
             // otherwise the checks would look at another month's list.
             co_await HabitsService::instance().createHabit(title, qRgb(1, 2, 3), kDay.year(), kDay.month());
         },
         [](const Json& made) {
             return Json{{"habits", made}, {"entries", Json::object()}};
         },
         [] {
             QStringList out;
             const HabitsMonth shown =
                 runTask(HabitsService::instance().fetchMonth(kDay.year(), kDay.month()));
             for (const HabitRow& h : shown.habits)
                 out << h.name;
             return out;
         }},
        {"mocks", QStringLiteral("/mocks"), QStringLiteral("/mocks"), "title", StoreKeys::mocks,
         [](QString title) -> QCoro::Task<> {
             Json payload = Json::object();
             payload["title"] = json::toStd(title);
             co_await MockService::instance().createMock(payload);
         },
         [](const Json& made) {
             return Json{{"mocks", made}};
         },
         [] {
             QStringList out;
             for (const MockTest& m : runTask(MockService::instance().getMocks()))
                 out << m.title;
             return out;
         }},
    };
}

class BoundedSettleFetchTest : public SyncFixture {};

// All pages run in one test on the same store and server, so each turn has to end with an empty
// outbox: the next one expects exactly its own two creates there. A failed ASSERT ends the whole
// test, leaving the later pages unrun.
TEST_F(BoundedSettleFetchTest, APageFetchedPastTheBoundListsEveryRecordWhoseCreateWaits) {
    for (const Page& page : pages()) {
        SCOPED_TRACE(page.name);
        // Every page starts at nine o'clock on kDay, undoing the millisecond the previous turn
        // added.
        clock->setNow(QDateTime(kDay, QTime(9, 0)).toMSecsSinceEpoch());
        // The answers are held until the test releases them, so the creates cannot settle within
        // these 300 ms and the fetch is bound to run past its limit.
        sync().setSettleWaitMs(300);
        // The server makes each record when its create comes and holds its answer until the test lets it go;
        // its list holds what the test says it has made.
        auto made = std::make_shared<Json>(Json::array());
        // Kept apart from made so the server can have received a create that its list does not
        // show. Both are shared pointers because the route handlers keep them beyond this turn of
        // the loop.
        auto listed = std::make_shared<Json>(Json::array());
        auto holding = std::make_shared<bool>(true);
        const std::string field = page.titleField;
        server->route("POST", page.createPath,
                      [made, holding, field](const testing_support::RecordedRequest& r) {
                          Json record = r.json();
                          // The id follows from the title, so First becomes srv_First each time. A
                          // create sent again gets the same id, and the check below keeps it from
                          // being added twice.
                          record["id"] = "srv_" + record.value(field, std::string());
                          bool known = false;
                          for (const Json& m : *made)
                              known = known || m["id"] == record["id"];
                          if (!known) made->push_back(record);
                          ScriptedResponse answer = ScriptedResponse::json(201, record);
                          // The flag is read when the request comes, not when the route is set, so
                          // clearing it later also changes how this handler answers.
                          answer.held = *holding;
                          return answer;
                      });
        // Gives a newly made timetable the id tt1, which the timetable page's createPath and list
        // answer rely on.
        server->route("POST", QStringLiteral("/timetables"), ScriptedResponse::json(201, {{"id", "tt1"}}));
        // Points into the list the loop runs over, which lives until the loop ends.
        const Page* current = &page;
        server->route("GET", page.listPath, [listed, current](const testing_support::RecordedRequest&) {
            return ScriptedResponse::json(200, current->listAnswer(*listed));
        });

        // A QCoro task starts when it is called, so the create is already under way here, though
        // its end is only awaited further down.
        QCoro::Task<> first = page.create(QStringLiteral("First"));
        // Waiting for First to reach the server before Second is made ensures that made->at(0) is
        // First.
        ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount(page.createPath) == 1; }));
        clock->advance(1); // the next record, made a moment later
        QCoro::Task<> second = page.create(QStringLiteral("Second"));
        ASSERT_TRUE(testing_support::waitUntil([&] { return server->heldCount(page.createPath) == 2; }));
        // A create whose answer is held still counts in the outbox, although its request was sent.
        ASSERT_EQ(store().getOutbox().size(), 2u);
        // The server lists the first record; the second is not made yet as far as its list goes.
        *listed = Json::array({made->at(0)});

        // Past the bound both creates are still out: the record the server does not list stays on the page
        // and on the device. (The first one may show twice meanwhile: its create may or may not have reached
        // the server.)
        const QStringList shown = page.fetch();
        EXPECT_EQ(shown.count(QStringLiteral("Second")), 1) << shown.join(u',').toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("First"))) << shown.join(u',').toStdString();
        // The server's answer lacks Second, so this fails if the fetch simply replaced the kept
        // list with that answer.
        EXPECT_TRUE(titlesIn(store().getEntityList(page.storeKey), field).contains(QStringLiteral("Second")));

        *holding = false;
        // The flag is cleared before the release, so a create arriving from now on is answered at
        // once and cannot leave the tasks below waiting.
        server->releaseHeld(page.createPath);
        runTask(std::move(first));
        runTask(std::move(second));
        waitIdle();
        ASSERT_TRUE(store().getOutbox().empty()) << outboxEndpoints().join(u',').toStdString();
        *listed = *made;
        // Sorted because the order of the list is not tested. Comparing whole lists catches a
        // missing record and a leftover copy alike: First, First, Second would fail.
        QStringList again = page.fetch();
        again.sort();
        EXPECT_EQ(again, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
        QStringList kept = titlesIn(store().getEntityList(page.storeKey), field);
        kept.sort();
        EXPECT_EQ(kept, (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
    }
}

} // namespace bounded_settle_fetch
