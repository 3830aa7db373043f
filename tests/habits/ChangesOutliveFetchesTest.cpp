// What the user changed on this device outlives every fetch and every late answer, in the goals, class slots,
// exam countdowns, habits (their month note and ticks) and the hub's to-dos: a change waiting in the outbox after
// its first try met a server error, a change answered while a list was on its way, a create's answer that comes
// after the record was changed or deleted, and a list asked for by an account (or a session) that has ended.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/timetable/TimetableService.h"
#include "store/DeviceDataOwner.h"
#include "store/Preferences.h"

#include <cctype>
#include <functional>
#include <string>
#include <vector>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

// Named, not anonymous: batched builds put this file in one unit with others that use the same short names.
namespace changes_outlive_fetches {

constexpr int kYear = 2026;
constexpr int kMonth = 3;
const QDate kDay(2026, 3, 4);
const QDateTime kExamAt(QDate(2031, 6, 1), QTime(9, 0));

GoalsService& goals() { return GoalsService::instance(); }
TimetableService& timetable() { return TimetableService::instance(); }
ExamsService& exams() { return ExamsService::instance(); }
HabitsService& habits() { return HabitsService::instance(); }
DashboardService& hub() { return DashboardService::instance(); }
LocalStorageService& store() { return LocalStorageService::instance(); }

// Lines compared as one text, so that a failure shows them.
std::string text(const QStringList& lines) { return lines.join(QStringLiteral(" | ")).toStdString(); }

std::string caseName(const char* name) {
    std::string out;
    for (const char* ch = name; *ch; ++ch)
        if (std::isalnum(static_cast<unsigned char>(*ch))) out += *ch;
    return out;
}

// ---- what each area shows, one line a record

QStringList goalLines(const QList<StudyGoal>& list) {
    QStringList out;
    for (const StudyGoal& g : list) out << g.id + u':' + g.title + u':' + g.status;
    return out;
}
QStringList slotLines(const QList<TimetableSlot>& list) {
    QStringList out;
    for (const TimetableSlot& s : list) out << s.id + u':' + s.subject + u'@' + s.location;
    return out;
}
QStringList examLines(const QList<ExamCountdown>& list) {
    QStringList out;
    for (const ExamCountdown& e : list) out << e.id + u':' + e.title + (e.isPrimary ? QStringLiteral(":primary") : QString());
    return out;
}
QStringList monthLines(const HabitsMonth& month) {
    QStringList out;
    for (const HabitRow& h : month.habits) {
        QStringList days;
        for (auto it = h.checks.cbegin(); it != h.checks.cend(); ++it)
            if (*it) days << QString::number(it.key());
        out << h.id + u':' + h.name + u':' + days.join(u',');
    }
    if (!month.noteContent.isEmpty()) out << QStringLiteral("note:") + month.noteContent;
    return out;
}
QStringList todoLines(const TodoList& list) {
    QStringList out;
    for (const TodoModel& t : list) out << t.id + u':' + t.title + u':' + t.priorityString().toUpper();
    return out;
}

QStringList heldGoals() { return goalLines(goals().getCached()); }
QStringList heldSlots() { return slotLines(timetable().getCached()); }
QStringList heldExams() { return examLines(exams().getCached()); }
QStringList heldMonth() { return monthLines(habits().getCached(kYear, kMonth)); }
QStringList heldTodos() { return todoLines(hub()._loadCachedTodos()); }

QCoro::Task<QStringList> fetchedGoals() {
    const QList<StudyGoal> list = co_await goals().fetch();
    co_return goalLines(list);
}
QCoro::Task<QStringList> fetchedSlots() {
    const QList<TimetableSlot> list = co_await timetable().fetch();
    co_return slotLines(list);
}
QCoro::Task<QStringList> fetchedExams() {
    const QList<ExamCountdown> list = co_await exams().fetch();
    co_return examLines(list);
}
QCoro::Task<QStringList> fetchedMonth() {
    const HabitsMonth month = co_await habits().fetchMonth(kYear, kMonth);
    co_return monthLines(month);
}
QCoro::Task<QStringList> fetchedTodos() {
    const TodoList list = co_await hub().fetchTodosForDate(QDateTime(kDay, QTime(12, 0)));
    co_return todoLines(list);
}

// ---- the server's copies (braced JSON literals do not compile inside a coroutine)

Json goal(const char* id, const char* title) { return Json{{"id", id}, {"title", title}, {"status", "ACTIVE"}}; }
Json serverGoals() { return Json{{"goals", Json::array({goal("g1", "Read"), goal("g2", "Write")})}}; }

Json slot(const char* id, const char* subject) {
    return Json{{"id", id}, {"subject", subject}, {"dayOfWeek", 2}, {"startTime", "09:00"}, {"endTime", "10:00"}};
}
Json timetableWith(const Json& slotList) {
    Json timetable = Json::object();
    timetable["id"] = "t1";
    timetable["isActive"] = true;
    timetable["slots"] = slotList;
    Json all = Json::array();
    all.push_back(std::move(timetable));
    return all;
}
Json serverSlots() { return timetableWith(Json::array({slot("s1", "Maths"), slot("s2", "Physics")})); }

Json exam(const char* id, const char* title) {
    return Json{{"id", id}, {"title", title}, {"examDate", "2031-06-01T09:00:00.000Z"}, {"isPrimary", false}};
}
Json serverExams() { return Json::array({exam("e1", "Finals"), exam("e2", "Mocks")}); }

Json serverMonth() {
    return Json{{"habits", Json::array({Json{{"id", "h1"}, {"name", "Run"}, {"color", "#38BDF8"}, {"position", 0}},
                                        Json{{"id", "h2"}, {"name", "Swim"}, {"color", "#10B981"}, {"position", 1}}})},
                {"entries", Json::object()},
                {"note", Json{{"id", "n1"}, {"content", "Old"}}}};
}

Json todo(const char* id, const char* title) {
    return Json{{"id", id}, {"title", title}, {"priority", "LOW"}, {"completed", false},
                {"dueDate", "2026-03-04T09:00:00.000"}};
}
Json serverTodos() { return Json{{"todos", Json::array({todo("t1", "Essay"), todo("t2", "Read")})}}; }

// ---- the device holds what the server holds

void seedGoals() {
    const Json answer = serverGoals();
    JsonList list;
    for (const Json& g : answer["goals"]) list.push_back(StudyGoal::fromJson(g).toJson());
    store().saveEntityList(StoreKeys::goals, list);
}
void seedSlots() {
    store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
    const Json answer = serverSlots();
    JsonList list;
    for (const Json& s : answer.front()["slots"]) list.push_back(TimetableSlot::fromJson(s).toJson());
    store().saveEntityList(StoreKeys::timetables, list);
    (void)timetable().getCached(); // the slots go to the timetable "t1"
}
void seedExams() {
    const Json answer = serverExams();
    JsonList list;
    for (const Json& e : answer) list.push_back(ExamCountdown::fromJson(e).toJson());
    store().saveEntityList(StoreKeys::cachedExams, list);
}
void seedMonth() {
    store().saveEntityList(HabitsService::_cacheKey(kYear, kMonth),
                           JsonList{Json{{"id", "h1"}, {"name", "Run"}, {"color", "#38BDF8"}, {"position", 0}, {"days", Json::array()}},
                                    Json{{"id", "h2"}, {"name", "Swim"}, {"color", "#10B981"}, {"position", 1}, {"days", Json::array()}},
                                    Json{{"__note", true}, {"content", "Old"}, {"id", "n1"}}});
}
void seedTodos() {
    const Json answer = serverTodos();
    JsonList list;
    for (const Json& t : answer["todos"]) list.push_back(TodoModel::fromJson(t).toJson());
    store().saveEntityList(StoreKeys::todos, list);
}

// ---- the changes, each built from what the device shows

QCoro::Task<> completeG1() { co_await goals().markComplete(QStringLiteral("g1")); }
QCoro::Task<> removeG2() { co_await goals().remove(QStringLiteral("g2")); }

QCoro::Task<> renameS1() {
    TimetableSlot s = timetable().getCached().front();
    s.subject = QStringLiteral("Maths II");
    co_await timetable().updateSlot(s);
}
QCoro::Task<> moveS1() {
    TimetableSlot s = timetable().getCached().front();
    s.location = QStringLiteral("Room 5");
    co_await timetable().updateSlot(s);
}
QCoro::Task<> removeS2() { co_await timetable().deleteSlot(QStringLiteral("s2")); }

QCoro::Task<> renameE1() { co_await exams().update(QStringLiteral("e1"), QStringLiteral("Finals II"), kExamAt, false); }
QCoro::Task<> makeE1Primary() {
    const ExamCountdown e = exams().getCached().front();
    co_await exams().update(e.id, e.title, e.examDate, true);
}
QCoro::Task<> removeE2() { co_await exams().remove(QStringLiteral("e2")); }

QCoro::Task<> writeNote() { co_await habits().saveNote(QStringLiteral("First"), kYear, kMonth); }
QCoro::Task<> writeMoreNote() {
    co_await habits().saveNote(habits().getCached(kYear, kMonth).noteContent + QStringLiteral(" and more"), kYear, kMonth);
}
QCoro::Task<> tickH1Day3() { co_await habits().toggleEntry(QStringLiteral("h1"), kYear, kMonth, 3, true); }
QCoro::Task<> tickH1Day4() { co_await habits().toggleEntry(QStringLiteral("h1"), kYear, kMonth, 4, true); }
QCoro::Task<> renameH1() { co_await habits().updateHabit(QStringLiteral("h1"), QStringLiteral("Run far"), kYear, kMonth); }
QCoro::Task<> removeH2() { co_await habits().deleteHabit(QStringLiteral("h2"), kYear, kMonth); }

QCoro::Task<> raiseT1() {
    (void)co_await hub().updateTodo(QStringLiteral("t1"), TodoPriority::high, QStringLiteral("Essay"), std::nullopt);
}
QCoro::Task<> retitleT1() {
    const TodoModel t = *hub()._cachedTodo(QStringLiteral("t1"));
    (void)co_await hub().updateTodo(t.id, t.priority, QStringLiteral("Essay plan"), t.customPriority);
}
QCoro::Task<> removeT2() { co_await hub().deleteTodo(QStringLiteral("t2")); }

// One kind of record: the device and the server hold two of them; the first is changed, the second deleted, and
// the next edit of the first is built from what the device shows.
struct Area {
    const char* name;
    QString listPath;
    std::function<Json()> serverList;
    std::function<void()> seed;
    QByteArray changeMethod;
    QString changePath;
    std::function<QCoro::Task<>()> change;
    QByteArray removeMethod;
    QString removePath;
    std::function<QCoro::Task<>()> remove;
    std::function<QCoro::Task<QStringList>()> fetch;
    std::function<QStringList()> held;
    QStringList changed; // what the device shows once both are made, before and after the fetch
    QByteArray nextMethod;
    QString nextPath;
    std::function<QCoro::Task<>()> next; // none: the change itself is what must arrive
    Json nextCarries;                    // members of the last request to nextPath
};

const std::vector<Area>& areas() {
    static const std::vector<Area> list = {
        {"goal completed", "/study-goals", serverGoals, seedGoals, "POST", "/study-goals/g1/manual-complete", completeG1,
         "DELETE", "/study-goals/g2", removeG2, fetchedGoals, heldGoals, {"g1:Read:COMPLETED"},
         "POST", "/study-goals/g1/manual-complete", nullptr, Json::object()},
        {"class slot edited", "/timetables", serverSlots, seedSlots, "PATCH", "/timetables/t1/slots/s1", renameS1,
         "DELETE", "/timetables/t1/slots/s2", removeS2, fetchedSlots, heldSlots, {"s1:Maths II@"},
         "PATCH", "/timetables/t1/slots/s1", moveS1, Json{{"subject", "Maths II"}, {"location", "Room 5"}}},
        {"exam countdown edited", "/exams", serverExams, seedExams, "PATCH", "/exams/e1", renameE1,
         "DELETE", "/exams/e2", removeE2, fetchedExams, heldExams, {"e1:Finals II"},
         "PATCH", "/exams/e1", makeE1Primary, Json{{"title", "Finals II"}, {"isPrimary", true}}},
        {"habit month note", "/habits", serverMonth, seedMonth, "PUT", "/habits/notes", writeNote,
         "DELETE", "/habits/h2", removeH2, fetchedMonth, heldMonth, {"h1:Run:", "note:First"},
         "PUT", "/habits/notes", writeMoreNote, Json{{"content", "First and more"}, {"month", kMonth}}},
        {"habit ticked", "/habits", serverMonth, seedMonth, "PUT", "/habits/entries", tickH1Day3,
         "DELETE", "/habits/h2", removeH2, fetchedMonth, heldMonth, {"h1:Run:3", "note:Old"},
         "PUT", "/habits/entries", tickH1Day4, Json{{"habitId", "h1"}, {"date", "2026-03-04"}, {"completed", true}}},
        {"habit renamed", "/habits", serverMonth, seedMonth, "PATCH", "/habits/h1", renameH1,
         "DELETE", "/habits/h2", removeH2, fetchedMonth, heldMonth, {"h1:Run far:", "note:Old"},
         "PATCH", "/habits/h1", nullptr, Json{{"name", "Run far"}}},
        {"todo edited", "/todos", serverTodos, seedTodos, "PATCH", "/todos/t1", raiseT1,
         "DELETE", "/todos/t2", removeT2, fetchedTodos, heldTodos, {"t1:Essay:HIGH"},
         "PATCH", "/todos/t1", retitleT1, Json{{"title", "Essay plan"}, {"priority", "HIGH"}}},
    };
    return list;
}

class ChangesOutliveFetchesTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        clock->setNow(QDateTime(kDay, QTime(10, 0)).toMSecsSinceEpoch());
        DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    }
    void TearDown() override {
        server->releaseHeld(); // a test that stopped early leaves no request waiting on it
        SyncFixture::TearDown();
    }

    static ScriptedResponse held(const Json& body) {
        ScriptedResponse response = ScriptedResponse::json(200, body);
        response.held = true;
        return response;
    }
    void answerWrites(const Area& a, int status) {
        const Json body = Json::object();
        server->route(a.changeMethod, a.changePath, ScriptedResponse::json(status, status >= 500 ? Json{{"message", "down"}} : body));
        server->route(a.removeMethod, a.removePath, ScriptedResponse::json(status, status >= 500 ? Json{{"message", "down"}} : body));
        server->route(a.nextMethod, a.nextPath, ScriptedResponse::json(status, status >= 500 ? Json{{"message", "down"}} : body));
    }
    // The last request to a.nextPath carries the members a.nextCarries names.
    void expectNextCarries(const Area& a) {
        QList<RecordedRequest> sent;
        for (const RecordedRequest& r : server->requestsTo(a.nextPath))
            if (r.method == a.nextMethod) sent << r;
        ASSERT_FALSE(sent.isEmpty()) << a.name;
        const Json body = sent.back().json();
        for (auto it = a.nextCarries.begin(); it != a.nextCarries.end(); ++it)
            EXPECT_EQ(body.value(it.key(), Json()), *it) << a.name << ": " << it.key() << " in " << json::dump(body);
    }
    // Another account signs in on this device (the first one's data goes), or the same one again.
    void signInAs(const QString& account) {
        ApiClient::instance().setTokens(QString());
        sync().setCurrentUserId(QString());
        DeviceDataOwner::claim(store(), account);
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
        timetable().forgetActiveTimetable();
    }
};

class ChangeWaitingTest : public ChangesOutliveFetchesTest, public ::testing::WithParamInterface<size_t> {};
class ChangeAnsweredDuringFetchTest : public ChangesOutliveFetchesTest, public ::testing::WithParamInterface<size_t> {};

// The first tries met a server error: the changes wait in the outbox, and a fetch (a page opened, a reconnect before
// the replay) shows them; the next edit, built from what the device shows, reaches the server with both.
TEST_P(ChangeWaitingTest, AFetchKeepsAChangeThatWaitsAndTheNextEditCarriesBoth) {
    const Area& a = areas()[GetParam()];
    a.seed();
    answerWrites(a, 503);
    server->route("GET", a.listPath, ScriptedResponse::json(200, a.serverList()));
    runTask(a.change());
    runTask(a.remove());
    waitIdle();
    ASSERT_FALSE(store().getOutbox().empty());
    ASSERT_EQ(text(a.held()), text(a.changed));

    EXPECT_EQ(text(runTask(a.fetch())), text(a.changed));
    EXPECT_EQ(text(a.held()), text(a.changed));

    answerWrites(a, 200);
    if (a.next) runTask(a.next());
    runSync();
    waitIdle();
    runSync();
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    expectNextCarries(a);
    EXPECT_FALSE(server->requestsTo(a.removePath).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Areas, ChangeWaitingTest, ::testing::Range<size_t>(0, areas().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(areas()[info.param].name); });

// The list is asked for, the change and a deletion are made and answered while the server holds it: the list that
// comes then undoes neither, and the next edit sends no field the change replaced.
TEST_P(ChangeAnsweredDuringFetchTest, AListAskedForBeforeAChangeNeitherUndoesItNorBringsBackADeletion) {
    const Area& a = areas()[GetParam()];
    a.seed();
    answerWrites(a, 200);
    server->route("GET", a.listPath, held(a.serverList()));
    QCoro::Task<QStringList> listing = a.fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(a.listPath) == 1; }));
    runTask(a.change());
    runTask(a.remove());
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());

    server->releaseHeld(a.listPath);
    EXPECT_EQ(text(runTask(std::move(listing))), text(a.changed));
    EXPECT_EQ(text(a.held()), text(a.changed));

    if (a.next) runTask(a.next());
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    expectNextCarries(a);
}

INSTANTIATE_TEST_SUITE_P(Areas, ChangeAnsweredDuringFetchTest, ::testing::Range<size_t>(0, areas().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(areas()[info.param].name); });

// ---- a create's answer after the record was changed or deleted on the device

QCoro::Task<> createGoal() {
    (void)co_await goals().create(QStringLiteral("Read"), QStringLiteral("DAILY_HOURS"), 2, QStringLiteral("hours"),
                                  QStringLiteral("DAILY"));
}
QCoro::Task<> createExam() { (void)co_await exams().create(QStringLiteral("Finals"), kExamAt, 0xFF38BDF8u, false, {}); }
QCoro::Task<> createSlot() {
    (void)co_await timetable().addSlot(QStringLiteral("Maths"), kDay, QStringLiteral("09:00"), QStringLiteral("10:00"),
                                       0xFF38BDF8u, {}, {});
}
QString onlyGoalId() { return goals().getCached().value(0).id; }
QString onlyExamId() { return exams().getCached().value(0).id; }
QString onlySlotId() { return timetable().getCached().value(0).id; }

QCoro::Task<> completeGoal(QString id) { co_await goals().markComplete(id); }
QCoro::Task<> removeGoal(QString id) { co_await goals().remove(id); }
QCoro::Task<> renameExam(QString id) { co_await exams().update(id, QStringLiteral("Finals II"), kExamAt, false); }
QCoro::Task<> removeExam(QString id) { co_await exams().remove(id); }
QCoro::Task<> renameSlot(QString id) {
    TimetableSlot s = timetable().getCached().value(0);
    s.id = id;
    s.subject = QStringLiteral("Maths II");
    co_await timetable().updateSlot(s);
}
QCoro::Task<> removeSlot(QString id) { co_await timetable().deleteSlot(id); }

Json madeGoal() { return Json{{"id", "srv_1"}, {"title", "Read"}, {"status", "ACTIVE"}}; }
Json madeExam() { return exam("srv_1", "Finals"); }
Json madeSlot() { return slot("srv_1", "Maths"); }

struct AnswerCase {
    const char* name;
    QString createPath;
    std::function<Json()> made;
    std::function<void()> seed;
    std::function<QCoro::Task<>()> create;
    std::function<QString()> localId;
    std::function<QCoro::Task<>(QString)> after; // made while the create's answer is held
    std::function<QStringList()> held;
    QStringList expected;
};

void noSeed() {}
void activeTimetable() {
    store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
    (void)timetable().getCached();
}

const std::vector<AnswerCase>& answerCases() {
    static const std::vector<AnswerCase> list = {
        {"goal completed", "/study-goals", madeGoal, noSeed, createGoal, onlyGoalId, completeGoal, heldGoals, {"srv_1:Read:COMPLETED"}},
        {"goal deleted", "/study-goals", madeGoal, noSeed, createGoal, onlyGoalId, removeGoal, heldGoals, {}},
        {"exam renamed", "/exams", madeExam, noSeed, createExam, onlyExamId, renameExam, heldExams, {"srv_1:Finals II"}},
        {"exam deleted", "/exams", madeExam, noSeed, createExam, onlyExamId, removeExam, heldExams, {}},
        {"class slot renamed", "/timetables/t1/slots", madeSlot, activeTimetable, createSlot, onlySlotId, renameSlot, heldSlots, {"srv_1:Maths II@"}},
        {"class slot deleted", "/timetables/t1/slots", madeSlot, activeTimetable, createSlot, onlySlotId, removeSlot, heldSlots, {}},
    };
    return list;
}

class CreateAnswerTest : public ChangesOutliveFetchesTest, public ::testing::WithParamInterface<size_t> {};

// The create's first try is held by the server; meanwhile the new record is changed, or deleted, on the device
// (each waits behind the create). The create's answer, the server's copy as first sent, then lands: it writes over
// neither, and the deletion stays.
TEST_P(CreateAnswerTest, ACreatesAnswerNeitherWritesOverALaterChangeNorBringsBackADeletion) {
    const AnswerCase& c = answerCases()[GetParam()];
    c.seed();
    server->route("POST", c.createPath, held(c.made()));
    for (const char* method : {"POST", "PATCH", "DELETE"})
        server->route(QByteArray(method), c.createPath + QStringLiteral("/*"), ScriptedResponse::json(200, Json::object()));
    QCoro::Task<> creating = c.create();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(c.createPath) == 1; }));
    const QString localId = c.localId();
    ASSERT_TRUE(SyncService::isTemporaryId(localId)) << localId.toStdString();
    runTask(c.after(localId));

    server->releaseHeld(c.createPath);
    runTask(std::move(creating));
    waitIdle();
    ASSERT_TRUE(server->waitIdle());
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(text(c.held()), text(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Creates, CreateAnswerTest, ::testing::Range<size_t>(0, answerCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(answerCases()[info.param].name); });

// ---- a list asked for by an account, or a session, that has ended

QCoro::Task<QStringList> loadedHub() {
    const DashboardData data = co_await hub().loadDashboardData();
    co_return data.todayMinutes > 0 ? QStringList{QStringLiteral("minutes:") + QString::number(data.todayMinutes)}
                                    : QStringList{};
}
QStringList heldHub() {
    QStringList out;
    for (const Json& s : store().getEntityList(StoreKeys::sessions)) out << QStringLiteral("stored:") + QString::fromStdString(json::dump(s)).left(40);
    const int minutes = hub().getCachedDashboardData().todayMinutes;
    if (minutes > 0) out << QStringLiteral("minutes:") + QString::number(minutes);
    return out;
}
QStringList heldSlotsAndTimetable() {
    QStringList out = heldSlots();
    if (const auto id = store().prefs().getString(StoreKeys::activeTimetableId)) out << QStringLiteral("active:") + *id;
    return out;
}
Json summaryAnswer() { return Json{{"todayMinutes", 95}, {"totalSessions", 3}}; }

struct AccountCase {
    const char* name;
    QString listPath;
    std::function<Json()> answer;
    std::function<QCoro::Task<QStringList>()> fetch;
    std::function<QStringList()> held; // the stores and the service's own memory
};

const std::vector<AccountCase>& accountCases() {
    static const std::vector<AccountCase> list = {
        {"goals", "/study-goals", serverGoals, fetchedGoals, heldGoals},
        {"class slots", "/timetables", serverSlots, fetchedSlots, heldSlotsAndTimetable},
        {"exam countdowns", "/exams", serverExams, fetchedExams, heldExams},
        {"habit month", "/habits", serverMonth, fetchedMonth, heldMonth},
        {"todos", "/todos", serverTodos, fetchedTodos, heldTodos},
        {"hub summary", "/study-sessions/today-summary", summaryAnswer, loadedHub, heldHub},
    };
    return list;
}

class EndedAccountFetchTest : public ChangesOutliveFetchesTest, public ::testing::WithParamInterface<size_t> {};

// A list of u1 is held at the server while u2 signs in: it lands nowhere, and u2's page gets what the device holds
// for u2. Then u1 is back, and a list asked for in its earlier session lands nowhere either: its data comes back
// only from a fetch of its own.
TEST_P(EndedAccountFetchTest, AListOfAnAccountOrSessionThatEndedLandsNowhere) {
    const AccountCase& c = accountCases()[GetParam()];
    server->route("GET", c.listPath, held(c.answer()));
    QCoro::Task<QStringList> first = c.fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(c.listPath) == 1; }));
    signInAs(QStringLiteral("u2"));
    server->releaseHeld(c.listPath);
    EXPECT_EQ(text(runTask(std::move(first))), "");
    EXPECT_EQ(text(c.held()), "");

    signInAs(QStringLiteral("u1"));
    QCoro::Task<QStringList> earlier = c.fetch();
    ASSERT_TRUE(waitUntil([&] { return server->heldCount(c.listPath) == 1; }));
    signInAs(QStringLiteral("u2"));
    signInAs(QStringLiteral("u1"));
    server->releaseHeld(c.listPath);
    (void)runTask(std::move(earlier));
    EXPECT_EQ(text(c.held()), "");

    server->route("GET", c.listPath, ScriptedResponse::json(200, c.answer()));
    EXPECT_FALSE(runTask(c.fetch()).isEmpty());
    EXPECT_FALSE(c.held().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fetches, EndedAccountFetchTest, ::testing::Range<size_t>(0, accountCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) { return caseName(accountCases()[info.param].name); });

} // namespace changes_outlive_fetches
