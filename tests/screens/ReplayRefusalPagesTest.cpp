// A record made offline whose create the server refuses for good when the outbox replays it leaves every page that
// lists it at once, not only once the page loads again.
#include "sync/NavigatorSyncFixture.h"

#include "constants/StoreKeys.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/goals/GoalsScreen.h"
#include "screens/learning/DoubtsScreen.h"
#include "screens/mocks/MockDashboardScreen.h"
#include "screens/notes/NotesScreen.h"
#include "screens/revision/RevisionScreen.h"
#include "screens/timetable/TimetableScreen.h"

#include <QApplication>
#include <QPointer>
#include <functional>
#include <vector>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Tells whether the page is a Screen and one of its rows has this id. A page of another type, or a
// null one, gives false just as a missing row does, so a false result alone proves nothing; the
// test therefore first insists on a true one.
template <typename Screen, typename List>
bool pageListsId(QWidget* page, const QString& id, List (*rows)(const Screen&)) {
    const auto* screen = qobject_cast<const Screen*>(page);
    if (!screen) return false;
    // Keeps one list for both begin() and end(): the accessors below return by value, so calling
    // rows twice would give iterators into two different copies.
    const auto list = rows(*screen);
    return std::any_of(list.begin(), list.end(), [&](const auto& row) { return row.id == id; });
}

// One page that lists a record made offline, with all the test needs to store, queue, show and
// look up that record. The id inside record must equal localId: the outbox action carries localId,
// while the page's rows are matched by the id they were stored with.
struct PageCase {
    const char* name;
    QString endpoint;                             // where the create goes
    QString localId;                              // the id the device gave the record
    Json record;                                  // as stored
    std::function<void(const Json&)> seed;        // stores the record where the page reads it
    std::function<QWidget*()> build;
    std::function<bool(QWidget*, const QString&)> lists;
};

// Makes a seed that stores the record as the only entry under key. The key is captured by value
// because the returned function runs long after this call has ended.
std::function<void(const Json&)> seedList(const QString& key) {
    return [key](const Json& record) { LocalStorageService::instance().saveEntityList(key, JsonList{record}); };
}

// The table is built on the first call and shared from then on, so references into it stay valid.
// A row's position is its test parameter, used by both the test and the name generator.
const std::vector<PageCase>& pageCases() {
    static const std::vector<PageCase> cases = {
        {"to-do on the dashboard", QStringLiteral("/todos"), QStringLiteral("td_1"),
         Json{{"id", "td_1"}, {"title", "Offline task"}, {"date", "2025-03-03"}, {"completed", false}},
         seedList(StoreKeys::todos), [] { return new HomeDashboardScreen(); },
         [](QWidget* w, const QString& id) {
             // The unary plus turns the lambda into a plain function pointer. Without it the
             // compiler could not deduce List, since a closure does not match a function pointer
             // parameter of a template.
             return pageListsId<HomeDashboardScreen>(w, id, +[](const HomeDashboardScreen& s) { return s.dashboardData().todos; });
         }},
        {"goal", QStringLiteral("/study-goals"), QStringLiteral("gl_1"),
         Json{{"id", "gl_1"}, {"title", "Offline goal"}, {"targetValue", 5}, {"currentValue", 0}, {"unit", "hours"}},
         seedList(StoreKeys::goals), [] { return new GoalsScreen(); },
         [](QWidget* w, const QString& id) {
             return pageListsId<GoalsScreen>(w, id, +[](const GoalsScreen& s) { return s.goals(); });
         }},
        {"note", QStringLiteral("/notes"), QStringLiteral("nt_1"),
         Json{{"id", "nt_1"}, {"title", "Offline note"}, {"content", "Body"}},
         seedList(StoreKeys::notes), [] { return new NotesScreen(); },
         [](QWidget* w, const QString& id) {
             return pageListsId<NotesScreen>(w, id, +[](const NotesScreen& s) { return s.notes(); });
         }},
        {"exam countdown", QStringLiteral("/exams"), QStringLiteral("ex_1"),
         Json{{"id", "ex_1"}, {"title", "Offline exam"}, {"examDate", "2025-06-01T09:00:00.000Z"}},
         seedList(StoreKeys::cachedExams), [] { return new ExamCountdownScreen(); },
         [](QWidget* w, const QString& id) {
             return pageListsId<ExamCountdownScreen>(w, id, +[](const ExamCountdownScreen& s) { return s.rows(); });
         }},
        {"exam target on the timetable", QStringLiteral("/exams"), QStringLiteral("ex_2"),
         Json{{"id", "ex_2"}, {"title", "Offline target"}, {"examDate", "2025-06-01T09:00:00.000Z"}},
         seedList(StoreKeys::cachedExams), [] { return new TimetableScreen(); },
         [](QWidget* w, const QString& id) {
             // The same store key and endpoint as the exam countdown above, but read through
             // another page: one refused exam has to leave both kinds of page.
             return pageListsId<TimetableScreen>(w, id, +[](const TimetableScreen& s) { return s.exams(); });
         }},
        {"class slot", QStringLiteral("/timetables/t1/slots"), QStringLiteral("ts_1"),
         Json{{"id", "ts_1"}, {"subject", "Offline class"}, {"dayOfWeek", 1}, {"startTime", "09:00"}, {"endTime", "10:00"}},
         seedList(StoreKeys::timetables), [] { return new TimetableScreen(); },
         [](QWidget* w, const QString& id) {
             // SetUp serves timetable t1 with no slots, so a listed ts_1 can only come from the
             // stored list.
             return pageListsId<TimetableScreen>(w, id, +[](const TimetableScreen& s) { return s.slotList(); });
         }},
        {"revision tracker", QStringLiteral("/revision-tracker"), QStringLiteral("local_rev_1"),
         Json{{"id", "local_rev_1"}, {"subject", "Offline subject"}, {"exam", "UPSC"}, {"topics", Json::array()}},
         [](const Json& r) { LocalStorageService::instance().saveRevisions(JsonList{r}); }, [] { return new RevisionScreen(); },
         [](QWidget* w, const QString& id) {
             return pageListsId<RevisionScreen>(w, id, +[](const RevisionScreen& s) { return s.trackers(); });
         }},
        {"doubt", QStringLiteral("/doubts"), QStringLiteral("doubt_1"),
         Json{{"id", "doubt_1"}, {"title", "Offline doubt"}, {"description", "Why?"}},
         [](const Json& r) { LocalStorageService::instance().saveDoubts(JsonList{r}); }, [] { return new DoubtsScreen(); },
         [](QWidget* w, const QString& id) {
             return pageListsId<DoubtsScreen>(w, id, +[](const DoubtsScreen& s) { return s.doubts(); });
         }},
        {"mock test", QStringLiteral("/mocks"), QStringLiteral("mock_1"),
         Json{{"id", "mock_1"}, {"title", "Offline mock"}, {"score", 120}, {"date", "2025-03-02T09:00:00.000Z"}},
         [](const Json& r) { LocalStorageService::instance().saveMocks(JsonList{r}); }, [] { return new MockDashboardScreen(); },
         [](QWidget* w, const QString& id) {
             return pageListsId<MockDashboardScreen>(w, id, +[](const MockDashboardScreen& s) { return s.data().recentMocks; });
         }},
    };
    return cases;
}

} // namespace

// Runs the test below once for each row of pageCases(). The parameter is the row's index, not the
// row itself.
class ReplayRefusalPagesTest : public NavigatorSyncFixture, public testing::WithParamInterface<size_t> {
protected:
    void SetUp() override {
        NavigatorSyncFixture::SetUp();
        sync().init();
        // The pages' reads find nothing new; the one timetable is there.
        server->setFallback([](const RecordedRequest&) { return ScriptedResponse::json(404, {{"message", "Not found"}}); });
        // The page needs this timetable to load, and its empty slot list adds no rows of its own.
        server->route("GET", "/timetables",
                      ScriptedResponse::json(200, Json::array({Json{{"id", "t1"}, {"name", "My Timetable"}, {"isActive", true},
                                                                     {"slots", Json::array()}}})));
    }
};

// Goes through the life of one offline record: stored and queued, listed by an open page, then
// refused on the reconnect. The page is never rebuilt or reopened, so the row can only go if the
// open page hears of the refusal.
TEST_P(ReplayRefusalPagesTest, TheRefusedRecordLeavesTheOpenPage) {
    const PageCase& c = pageCases().at(GetParam());
    SCOPED_TRACE(c.name);
    // Made while the server could not be reached: stored, and its create waits in the outbox.
    ScriptedResponse unreachable;
    // A dropped connection gives no answer at all, which is a server out of reach and not a
    // refusal; the create has to stay queued.
    unreachable.drop = true;
    server->route("POST", c.endpoint, unreachable);
    // Stored before the page is built, so that the page finds it when it first loads.
    c.seed(c.record);
    queue({action(QStringLiteral("a1"), QStringLiteral("POST"), c.endpoint, c.record, c.localId)});
    ConnectivityService::instance().reportUnreachable();

    // Becomes null if the page is deleted, so the checks below fail instead of reading a dead
    // widget.
    QPointer<QWidget> screen = c.build();
    navigator->setRoot(screen);
    QApplication::processEvents();
    ASSERT_TRUE(waitUntil([&] { return screen && c.lists(screen, c.localId); }));
    // Lets the page's own reads finish and then checks again. If a 404 or an empty answer removed
    // the row, its absence at the end would say nothing about the refusal.
    server->waitIdle();
    waitIdle();
    QApplication::processEvents();
    ASSERT_TRUE(screen && c.lists(screen, c.localId));

    // The reconnect replays it, and the server refuses it for good.
    server->route("POST", c.endpoint, ScriptedResponse::json(422, {{"message", "Refused"}}));
    // The refusing route must be in place before this call, because the reconnect starts the
    // replay.
    ConnectivityService::instance().reportReachable();
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    const auto sent = server->requestsTo(c.endpoint);
    // An empty outbox does not show that the create was sent. Reads may go to the same path, so
    // only a POST counts.
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const RecordedRequest& r) { return r.method == "POST"; }));
    waitIdle();
    server->waitIdle();
    QApplication::processEvents();
    // Must come before the last check: for a deleted page, lists would return false and the test
    // would pass for the wrong reason.
    ASSERT_TRUE(screen);
    EXPECT_FALSE(c.lists(screen, c.localId));
}

// The end of the range is exclusive: 0 to 8 are the nine rows. A row added to pageCases() runs
// only if this end is raised too.
INSTANTIATE_TEST_SUITE_P(EachPage, ReplayRefusalPagesTest, testing::Range<size_t>(0, 9),
                         [](const testing::TestParamInfo<size_t>& info) {
                             QString name = QString::fromLatin1(pageCases().at(info.param).name);
                             name.replace(u' ', u'_').remove(u'-');
                             return name.toStdString();
                         });
