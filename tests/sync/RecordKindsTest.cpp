// Every kind of record the user changes keeps a change made here through a fetch of its list, whichever way the
// change stands when the list comes: waiting in the outbox after its first try met a server error, on its way (the
// server holds its first try, or its replay, while the list is asked for and answered), answered while a list
// asked for before it travelled, or waiting and then replayed while such a list travelled. The device still shows
// the change, and the next edit of that record, built from what the device shows, sends it whole.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Clock.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/journal/JournalService.h"
#include "services/mocks/MockService.h"
#include "services/notes/NotesService.h"
#include "services/revision/RevisionService.h"
#include "services/sessions/FocusTimerService.h"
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
namespace record_kinds {

// The same month as kDay, so the habit month that is seeded, fetched and edited is the one the
// test clock stands in.
constexpr int kYear = 2026;
constexpr int kMonth = 3;
const QDate kDay(2026, 3, 4);
const QDateTime kExamAt(QDate(2031, 6, 1), QTime(9, 0));

// Single instances, so the plain functions a row holds can seed, change and read the same device
// without being handed anything.
LocalStorageService& store() { return LocalStorageService::instance(); }
DashboardService& hub() { return DashboardService::instance(); }
GoalsService& goals() { return GoalsService::instance(); }
ExamsService& exams() { return ExamsService::instance(); }
TimetableService& timetable() { return TimetableService::instance(); }
HabitsService& habits() { return HabitsService::instance(); }
NotesService& notes() { return NotesService::instance(); }
RevisionService& revision() { return RevisionService::instance(); }
JournalService& journal() { return JournalService::instance(); }

// One line for a whole list: a comparison then checks content, count and order together, and a
// failure prints both lists in full.
std::string text(const QStringList& lines) { return lines.join(QStringLiteral(" | ")).toStdString(); }

// ---- the server's copies, which the device holds before any change

Json todo(const char* id, const char* title) {
    // LOW priority is the starting point that raiseT1 moves away from, and the due date is the day
    // fetchedTodos asks for.
    return Json{{"id", id}, {"title", title}, {"priority", "LOW"}, {"completed", false}, {"dueDate", "2026-03-04T09:00:00.000"}};
}
Json serverTodos() { return Json{{"todos", Json::array({todo("t1", "Essay"), todo("t2", "Read")})}}; }

// ACTIVE, so that a completion kept on the device reads differently from the server's copy.
Json goal(const char* id, const char* title) { return Json{{"id", id}, {"title", title}, {"status", "ACTIVE"}}; }
Json serverGoals() { return Json{{"goals", Json::array({goal("g1", "Read"), goal("g2", "Write")})}}; }

Json exam(const char* id, const char* title) {
    // Not primary at first: the ":primary" mark in examLines would show a flag that nothing has
    // set yet.
    return Json{{"id", id}, {"title", title}, {"examDate", "2031-06-01T09:00:00.000Z"}, {"isPrimary", false}};
}
Json serverExams() { return Json::array({exam("e1", "Finals"), exam("e2", "Mocks")}); }

Json slot(const char* id, const char* subject) {
    // No location here, so slotLines ends in a bare "@" until moveS1 gives the slot one.
    return Json{{"id", id}, {"subject", subject}, {"dayOfWeek", 2}, {"startTime", "09:00"}, {"endTime", "10:00"}};
}
// Slots come nested in their timetable. The ids "t1" and "s1" return in the row's path,
// /timetables/t1/slots/s1, so they must change together.
Json serverSlots() {
    Json timetable{{"id", "t1"}, {"isActive", true}};
    timetable["slots"] = Json::array({slot("s1", "Maths"), slot("s2", "Physics")});
    return Json::array({timetable});
}

// The server's shape of a month, with the note beside the habits. The device keeps another shape,
// a flat list with the note as one more element; see seedMonth.
Json serverMonth() {
    return Json{{"habits", Json::array({Json{{"id", "h1"}, {"name", "Run"}, {"color", "#38BDF8"}, {"position", 0}},
                                        Json{{"id", "h2"}, {"name", "Swim"}, {"color", "#10B981"}, {"position", 1}}})},
                {"entries", Json::object()},
                {"note", Json{{"id", "n1"}, {"content", "Old"}}}};
}

Json note(const char* id, const char* title) { return Json{{"id", id}, {"title", title}, {"content", "body"}}; }
Json serverNotes() { return Json::array({note("n1", "Kinematics"), note("n2", "Optics")}); }

// Topics start with no stage done, so topicText gives the bare name: the first tracker reads
// "t1:A", and any "+1" or "+n" later comes from a change made here.
Json tracker(const char* id, const char* subject, std::initializer_list<const char*> topics) {
    Json list = Json::array();
    for (const char* name : topics) list.push_back(Json{{"name", name}, {"confidence", "high"}});
    return Json{{"id", id}, {"exam", "SSC"}, {"subject", subject}, {"parentSubject", ""}, {"progress", 0}, {"topics", list}};
}
Json serverTrackers() { return Json::array({tracker("t1", "Algebra", {"A"}), tracker("t2", "Geometry", {"B"})}); }

// 0 gives "2026-03-04" and 1 gives "2026-03-03". Seeds, server entries and expected lines all take
// their day from here or from the same noon, so they agree.
QString journalDay(int back) { return QDateTime(kDay, QTime(12, 0)).addDays(-back).date().toString(Qt::ISODate); }
// Content and reflection hold the same text. The mood is GREAT, so the BAD of changeTodaysMood
// can't be mistaken for the server's value.
Json journalEntry(int back, const char* content, const char* id) {
    return Json{{"id", id}, {"date", json::toStd(journalDay(back))}, {"content", content}, {"reflection", content},
                {"mood", "GREAT"}};
}
Json serverJournal() { return Json::array({journalEntry(0, "old0", "s0"), journalEntry(1, "old1", "s1")}); }

// The end is counted back from 09:00 local time and written in UTC: 20 minutes before gives 08:40
// local, so ss_2 is older than ss_1.
Json session(const char* id, const char* subject, int minutesBefore) {
    const QDateTime end = QDateTime(kDay, QTime(9, 0)).addSecs(-60 * minutesBefore);
    return Json{{"id", id}, {"subject", subject}, {"type", "POMODORO"}, {"duration", 600},
                {"completedAt", json::toStd(end.toUTC().toString(Qt::ISODateWithMs))}};
}
Json serverSessions() { return Json{{"data", Json::array({session("ss_1", "Maths", 0), session("ss_2", "Bio", 20)})}}; }
Json mock(const char* id, const char* status) {
    return Json{{"id", id}, {"title", "Mock"}, {"status", status}, {"score", 3}, {"scheduledAt", "2025-01-01T00:00:00Z"}};
}
Json serverMocks() { return Json{{"mocks", Json::array({mock("m1", "DRAFT"), mock("m2", "DRAFT")})}}; }
// The finalize request is answered with the mock itself, wrapped in "mock"; the row passes this as
// its answer in place of the plain {"ok": true}.
Json finalizedM1() { return Json{{"mock", mock("m1", "FINALIZED")}}; }
// A tag's name may hold "/": it is one record all the same.
Json serverTags() { return Json{{"data", Json::array({"Maths", "Maths/Stats"})}}; }

// Takes each record through its model and back, so the cache starts with the members the model
// writes and not with the server's raw ones. Order and count stay as they were.
template <typename Model>
JsonList modelled(const Json& records) {
    JsonList out;
    for (const Json& r : records) out.push_back(Model::fromJson(r).toJson());
    return out;
}

void seedTodos() { store().saveEntityList(StoreKeys::todos, modelled<TodoModel>(serverTodos()["todos"])); }
void seedGoals() { store().saveEntityList(StoreKeys::goals, modelled<StudyGoal>(serverGoals()["goals"])); }
void seedExams() { store().saveEntityList(StoreKeys::cachedExams, modelled<ExamCountdown>(serverExams())); }
void seedSlots() {
    // The id is stored before getCached() runs below, so the flat list of slots has an active
    // timetable to go to. Without "t1" the slot's request path would not match the row.
    store().prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("t1"));
    store().saveEntityList(StoreKeys::timetables, modelled<TimetableSlot>(serverSlots().front()["slots"]));
    (void)timetable().getCached(); // the slots go to the timetable "t1"
}
void seedMonth() {
    // The key comes from the service itself, so this list is the one it reads for the month. The
    // note is an element marked "__note" behind the habits, and each habit carries its own empty
    // "days".
    store().saveEntityList(HabitsService::_cacheKey(kYear, kMonth),
                           JsonList{Json{{"id", "h1"}, {"name", "Run"}, {"color", "#38BDF8"}, {"position", 0}, {"days", Json::array()}},
                                    Json{{"id", "h2"}, {"name", "Swim"}, {"color", "#10B981"}, {"position", 1}, {"days", Json::array()}},
                                    Json{{"__note", true}, {"content", "Old"}, {"id", "n1"}}});
}
void seedNotes() {
    JsonList list;
    for (const Json& n : serverNotes()) list.push_back(n);
    store().saveEntityList(StoreKeys::notes, list);
}
void seedTrackers() {
    JsonList list;
    for (const Json& t : serverTrackers()) list.push_back(t);
    store().saveRevisions(list);
}
void seedMocks() {
    // Held in a local because the loop walks a member of it: before C++23 a temporary used inside
    // the range expression would be gone before the first turn.
    const Json answer = serverMocks();
    JsonList list;
    for (const Json& m : answer["mocks"]) list.push_back(m);
    store().saveMocks(list);
}
void seedSessions() {
    store().saveEntityList(StoreKeys::cachedStudySessions, modelled<StudySessionModel>(serverSessions()["data"]));
}
void seedTags() {
    // The server sends bare names, while the device holds objects with a "name"; the loop turns
    // one into the other.
    const Json answer = serverTags();
    JsonList list;
    for (const Json& name : answer["data"]) list.push_back(Json{{"name", name}});
    store().saveEntityList(StoreKeys::cachedUserSubjects, list);
}
// An entry as the editor would hand it over, dated noon of the day so many days back. The mood is
// left as the model sets it.
StudyJournalEntryModel journalModel(int back, const char* content, const char* id) {
    StudyJournalEntryModel e;
    e.date = QDateTime(kDay, QTime(12, 0)).addDays(-back);
    e.id = QString::fromUtf8(id);
    e.content = QString::fromUtf8(content);
    e.reflection = e.content;
    return e;
}
// Written through the service, not as a list of its own, so the layout of the journal's cache
// stays the service's business.
void seedJournal() {
    journal()._cacheSingleEntry(journalModel(1, "old1", "s1"));
    journal()._cacheSingleEntry(journalModel(0, "old0", "s0"));
}

// ---- what the device shows, one line a record

QStringList todoLines(const TodoList& list) {
    QStringList out;
    // Upper case, so the expected line can use the server's spelling, as in "t1:Essay:HIGH".
    for (const TodoModel& t : list) out << t.id + u':' + t.title + u':' + t.priorityString().toUpper();
    return out;
}
QStringList goalLines(const QList<StudyGoal>& list) {
    QStringList out;
    for (const StudyGoal& g : list) out << g.id + u':' + g.title + u':' + g.status;
    return out;
}
QStringList examLines(const QList<ExamCountdown>& list) {
    QStringList out;
    for (const ExamCountdown& e : list) out << e.id + u':' + e.title + (e.isPrimary ? QStringLiteral(":primary") : QString());
    return out;
}
QStringList slotLines(const QList<TimetableSlot>& list) {
    QStringList out;
    // An empty location still leaves the "@", as in "s1:Maths II@", so a location that appears or
    // is lost changes the line.
    for (const TimetableSlot& s : list) out << s.id + u':' + s.subject + u'@' + s.location;
    return out;
}
QStringList monthLines(const HabitsMonth& month) {
    QStringList out;
    for (const HabitRow& h : month.habits) out << h.id + u':' + h.name;
    // An empty note gives no line at all, so a note lost in a fetch shows as a list one line
    // shorter.
    if (!month.noteContent.isEmpty()) out << QStringLiteral("note:") + month.noteContent;
    return out;
}
QStringList noteLines(const QList<StudyNote>& list) {
    QStringList out;
    for (const StudyNote& n : list) out << n.id + u':' + n.title;
    // Sorted, so the row checks which notes are there and with what titles, but not their order;
    // an edit may move a note in the list.
    out.sort();
    return out;
}
// A topic as "name" with "+1" for R1 done and "+n" for notes done.
QString topicText(const Json& topic) {
    // Used both for what the device shows and for a request's body, so the two can be compared in
    // one notation. A missing member counts as not done; with both stages done the text is
    // "A+1+n".
    QString out = json::str(topic, {"name"});
    if (topic.value("r1", false) == true) out += QStringLiteral("+1");
    if (topic.value("notesDone", false) == true) out += QStringLiteral("+n");
    return out;
}
QStringList trackerLines(const QList<RevisionTracker>& list) {
    QStringList out;
    for (const RevisionTracker& t : list) {
        QStringList topics;
        // Through toJson, so that a topic from the model and one from a request are read by the
        // same topicText.
        for (const RevisionTopic& topic : t.topics) topics << topicText(topic.toJson());
        out << t.id + u':' + topics.join(u',');
    }
    return out;
}
QStringList journalLines() {
    QStringList out;
    // Both days give a line whether or not an entry exists, with "-" for none, so a lost day can't
    // shift the other one into its place.
    for (int back : {0, 1}) {
        const auto entry = journal().getCachedJournalForDate(QDateTime(kDay, QTime(12, 0)).addDays(-back));
        out << journalDay(back) + u':' + (entry ? entry->content : QStringLiteral("-"));
    }
    return out;
}

// Read from the store and not through the service, so this shows what was really kept on the
// device after the fetch. Sorted, as in fetchedMocks, so the two can be compared.
QStringList mockLines() {
    QStringList out;
    for (const Json& m : store().getMocks()) out << json::idText(m.value("id", Json())) + u':' + json::str(m, {"status"});
    out.sort();
    return out;
}
QStringList sessionLines() {
    QStringList out;
    for (const Json& s : store().getEntityList(StoreKeys::cachedStudySessions)) out << json::str(s, {"id"});
    return out;
}
QStringList tagLines() {
    QStringList out;
    for (const Json& t : store().getEntityList(StoreKeys::cachedUserSubjects)) out << json::str(t, {"name"});
    return out;
}

// ---- the changes and the next edits, each built from what the device shows

QCoro::Task<> raiseT1() {
    (void)co_await hub().updateTodo(QStringLiteral("t1"), TodoPriority::high, QStringLiteral("Essay"), std::nullopt);
}
QCoro::Task<> retitleT1() {
    const TodoModel t = *hub()._cachedTodo(QStringLiteral("t1"));
    (void)co_await hub().updateTodo(t.id, t.priority, QStringLiteral("Essay plan"), t.customPriority);
}
QCoro::Task<> completeG1() { co_await goals().markComplete(QStringLiteral("g1")); }
// The date is sent again with the new title, and the exam stays not primary; makeE1Primary is what
// sets the flag.
QCoro::Task<> renameE1() { co_await exams().update(QStringLiteral("e1"), QStringLiteral("Finals II"), kExamAt, false); }
QCoro::Task<> makeE1Primary() {
    // Relies on e1 being first in the cached list. The title is taken from the device, so the
    // request says "Finals II" only if the rename outlived the fetch.
    const ExamCountdown e = exams().getCached().front();
    co_await exams().update(e.id, e.title, e.examDate, true);
}
QCoro::Task<> renameS1() {
    // The whole slot is read and handed back with one field changed. front() needs a list that is
    // not empty and has s1 at its head, as seedSlots leaves it.
    TimetableSlot s = timetable().getCached().front();
    s.subject = QStringLiteral("Maths II");
    co_await timetable().updateSlot(s);
}
QCoro::Task<> moveS1() {
    // The subject comes along unchanged from the device: "Maths II" if the rename held, "Maths" if
    // the fetch undid it.
    TimetableSlot s = timetable().getCached().front();
    s.location = QStringLiteral("Room 5");
    co_await timetable().updateSlot(s);
}
QCoro::Task<> writeMonthNote() { co_await habits().saveNote(QStringLiteral("First"), kYear, kMonth); }
QCoro::Task<> writeMoreMonthNote() {
    // Appends to what the device shows, so the text tells which note it was built on: "First and
    // more" if the change held, "Old and more" if the fetch brought the old note back.
    co_await habits().saveNote(habits().getCached(kYear, kMonth).noteContent + QStringLiteral(" and more"), kYear, kMonth);
}
QCoro::Task<> renameH1() { co_await habits().updateHabit(QStringLiteral("h1"), QStringLiteral("Run far"), kYear, kMonth); }

// The note n1 as the editor opens it from what the device holds, with one field changed.
NoteDraft draftOfN1() {
    // With no n1 in the cache the draft stays empty, without an id, and the save would no longer
    // be an edit of that note.
    NoteDraft draft;
    for (const StudyNote& n : notes().getCached())
        if (n.id == u"n1") {
            draft.id = n.id;
            draft.title = n.title;
            draft.content = n.content;
        }
    return draft;
}
QCoro::Task<> retitleN1() {
    NoteDraft draft = draftOfN1();
    draft.title = QStringLiteral("Kinematics II");
    (void)co_await notes().save(std::move(draft));
}
QCoro::Task<> rewriteN1() {
    NoteDraft draft = draftOfN1();
    // Only the content is new; the title comes from the draft, so the body shows whether the
    // earlier title was still on the device.
    draft.content = QStringLiteral("More words");
    (void)co_await notes().save(std::move(draft));
}

// Toggles a stage of t1's first topic, as the screen does: from the topics the device shows.
QCoro::Task<> toggleStageOfT1(QString stage) {
    // Copied out of the cached tracker, because the toggle changes one topic and the update then
    // takes the whole list.
    QList<RevisionTopic> topics;
    for (const RevisionTracker& t : revision().getCached())
        if (t.id == u"t1") topics = t.topics;
    // Without topics there is nothing to toggle and topics[0] would be out of range. No request is
    // made then, and the test fails on what was sent.
    if (topics.isEmpty()) co_return;
    topics[0] = RevisionService::applyStageToggle(stage, std::nullopt, topics[0]).second;
    // All topics go, not just the toggled one. That is why a topic lost from the device would be
    // lost from the request too: after addTopicToT1 the body must read "A+n,C".
    co_await revision().updateTrackerTopics(QStringLiteral("t1"), topics);
}
QCoro::Task<> tickR1OfT1() { co_await toggleStageOfT1(QStringLiteral("r1")); }
QCoro::Task<> tickNotesOfT1() { co_await toggleStageOfT1(QStringLiteral("notesDone")); }
// Exam, subject and tracker id are those of the seeded t1, so the topic C joins that tracker and
// the device shows "t1:A,C".
QCoro::Task<> addTopicToT1() {
    (void)co_await revision().addTopic(QStringLiteral("low"), QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"),
                                       QStringLiteral("C"), QStringLiteral("t1"));
}

QCoro::Task<> finalizeM1() { (void)co_await MockService::instance().finalizeMock(QStringLiteral("m1")); }
// Deletes the second session, so that ss_1 remains to show the list was kept and not emptied.
QCoro::Task<> deleteSessionSs2() { (void)co_await FocusTimerService::instance().deleteSession(QStringLiteral("ss_2")); }
QCoro::Task<> addTagChem() { (void)co_await FocusTimerService::instance().addUserSubject(QStringLiteral("Chem")); }
QCoro::Task<> deleteTagMathsStats() {
    (void)co_await FocusTimerService::instance().deleteUserSubject(QStringLiteral("Maths/Stats"));
}

// Carries the id and the day of the seeded entry, so it replaces today's text and leaves
// yesterday's entry alone.
QCoro::Task<> writeToday() { (void)co_await journal().saveJournalEntry(journalModel(0, "new0", "s0")); }
QCoro::Task<> changeTodaysMood() {
    std::optional<StudyJournalEntryModel> entry = journal().getCachedJournalForDate(QDateTime(kDay, QTime(12, 0)));
    // With no entry for today there is nothing to edit; the missing request then fails the test
    // instead of an empty optional being read.
    if (!entry) co_return;
    // The mood alone changes. The content travels as the device shows it, so "content=new0" in the
    // request proves the earlier save was still there.
    entry->mood = JournalMood::bad;
    (void)co_await journal().saveJournalEntry(*entry);
}

// ---- the fetches, each handing back what the caller shows

QCoro::Task<QStringList> fetchedTodos() { co_return todoLines(co_await hub().fetchTodosForDate(QDateTime(kDay, QTime(12, 0)))); }
QCoro::Task<QStringList> fetchedGoals() { co_return goalLines(co_await goals().fetch()); }
QCoro::Task<QStringList> fetchedExams() { co_return examLines(co_await exams().fetch()); }
QCoro::Task<QStringList> fetchedSlots() { co_return slotLines(co_await timetable().fetch()); }
QCoro::Task<QStringList> fetchedMonth() { co_return monthLines(co_await habits().fetchMonth(kYear, kMonth)); }
QCoro::Task<QStringList> fetchedNotes() { co_return noteLines(co_await notes().fetch()); }
QCoro::Task<QStringList> fetchedTrackers() { co_return trackerLines(co_await revision().fetch()); }
// The lines take the same form as mockLines, id and status in sorted order, since the test
// compares both with the same expected list.
QCoro::Task<QStringList> fetchedMocks() {
    QStringList out;
    for (const MockTest& m : co_await MockService::instance().getMocks()) out << m.id + u':' + mock_status::text(m.status);
    out.sort();
    co_return out;
}
QCoro::Task<QStringList> fetchedSessions() {
    QStringList out;
    for (const StudySessionModel& s : co_await FocusTimerService::instance().fetchSessions(30)) out << s.id;
    co_return out;
}
QCoro::Task<QStringList> fetchedTags() { co_return co_await FocusTimerService::instance().fetchUserSubjects(); }
// The fetch's own result is dropped and the two days are read from the cache, so for the journal
// both checks of the test look at the device.
QCoro::Task<QStringList> fetchedJournal() {
    (void)co_await journal().fetchJournalList();
    co_return journalLines();
}

// ---- what a request carries

// "member=value;..." of the named members of a body.
std::function<QString(const Json&)> membersOf(std::initializer_list<const char*> names) {
    // Copied, because the array behind an initializer_list ends with the call while the returned
    // function lives on in the static rows. The names themselves are literals, so keeping the
    // pointers is enough.
    const std::vector<const char*> kept(names);
    return [kept](const Json& body) {
        QStringList out;
        // A missing member is read as null and still written with its name, so a request that
        // leaves a member out differs from the expected text.
        for (const char* name : kept) out << QString::fromUtf8(name) + u'=' + json::textForm(body.value(name, Json()));
        return out.join(u';');
    };
}
// The body's topics in their order, joined by commas; a body without topics gives an empty text.
QString topicsOf(const Json& body) {
    QStringList out;
    for (const Json& topic : body.value("topics", Json::array())) out << topicText(topic);
    return out.join(u',');
}

// One kind of record: the device and the server hold the same list; one record is changed here, the list is
// fetched, and the record's next edit is made from what the device shows.
struct RecordKindRow {
    // Part of the test's name, so letters and digits only. recordKindCases also picks rows by it.
    const char* name;
    QString listPath; // the fetch's GET
    // Always the list from before the change. In every state the fetch therefore brings old data,
    // and the change can only be shown because the device held on to it.
    std::function<Json()> serverList;
    std::function<void()> seed;
    QByteArray method; // the change's request
    // Written as the request carries it: the tag "Maths/Stats" is "Maths%2FStats" here, so its
    // slash does not split it into two path parts.
    QString path;
    std::function<QCoro::Task<>()> change;
    std::function<QCoro::Task<QStringList>()> fetch;
    // Reads the device without asking the server. It is used while a change is still unanswered
    // and again after the fetch.
    std::function<QStringList()> shown;
    // Compared as joined text, so the order counts; the kinds whose lines are sorted need their
    // expected lines sorted as well.
    QStringList changed; // what the fetch hands back and the device shows afterwards
    // The next edit of the record (none: the kind has no further edit; the change's own request is read) and the
    // request it makes.
    std::function<QCoro::Task<>()> next;
    // Filled in for every row, also when next is empty: it then repeats the change's own method
    // and path, which the last part of the test looks up.
    QByteArray nextMethod;
    QString nextPath;
    // Turns a request's body into a short text. Where the request itself is the point, as with a
    // deletion, the row's function ignores the body and returns "sent".
    std::function<QString(const Json&)> read;
    QString sent; // what read finds in the last such request
    std::function<Json()> answer = nullptr; // the server's answer to the writes (none: {"ok": true})
};

// The server's copy of n1 with the request's members laid over it: a PATCH with the title
// "Kinematics II" is answered with that title, not the old one, as a server that stored it would.
Json answerOfNote(const RecordedRequest& request) {
    Json answer = note("n1", "Kinematics");
    const Json body = request.json();
    // The body is a named local because items() only refers to it.
    for (const auto& [key, value] : body.items()) answer[key] = value;
    return answer;
}

// Built once, at the first call, which comes when the cases are listed and before a fixture is set
// up. So rows hold functions that reach the services later, not values taken from them; journalDay
// is fine here since it needs only kDay. Members are filled by position, so a new one in
// RecordKindRow has to go last, with a default, or into each row.
const std::vector<RecordKindRow>& recordKindRows() {
    static const std::vector<RecordKindRow> rows = {
        {"Todo", "/todos", serverTodos, seedTodos, "PATCH", "/todos/t1", raiseT1, fetchedTodos,
         [] { return todoLines(hub()._loadCachedTodos()); }, {"t1:Essay:HIGH", "t2:Read:LOW"},
         retitleT1, "PATCH", "/todos/t1", membersOf({"title", "priority"}), "title=Essay plan;priority=HIGH"},
        {"Goal", "/study-goals", serverGoals, seedGoals, "POST", "/study-goals/g1/manual-complete", completeG1, fetchedGoals,
         [] { return goalLines(goals().getCached()); }, {"g1:Read:COMPLETED", "g2:Write:ACTIVE"},
         nullptr, "POST", "/study-goals/g1/manual-complete", [](const Json&) { return QStringLiteral("sent"); },
         "sent"},
        {"Exam", "/exams", serverExams, seedExams, "PATCH", "/exams/e1", renameE1, fetchedExams,
         [] { return examLines(exams().getCached()); }, {"e1:Finals II", "e2:Mocks"},
         makeE1Primary, "PATCH", "/exams/e1", membersOf({"title", "isPrimary"}), "title=Finals II;isPrimary=true"},
        {"TimetableSlot", "/timetables", serverSlots, seedSlots, "PATCH", "/timetables/t1/slots/s1", renameS1, fetchedSlots,
         [] { return slotLines(timetable().getCached()); }, {"s1:Maths II@", "s2:Physics@"},
         moveS1, "PATCH", "/timetables/t1/slots/s1", membersOf({"subject", "location"}), "subject=Maths II;location=Room 5"},
        {"HabitMonthNote", "/habits", serverMonth, seedMonth, "PUT", "/habits/notes", writeMonthNote, fetchedMonth,
         [] { return monthLines(habits().getCached(kYear, kMonth)); }, {"h1:Run", "h2:Swim", "note:First"},
         writeMoreMonthNote, "PUT", "/habits/notes", membersOf({"content"}), "content=First and more"},
        {"HabitRenamed", "/habits", serverMonth, seedMonth, "PATCH", "/habits/h1", renameH1, fetchedMonth,
         [] { return monthLines(habits().getCached(kYear, kMonth)); }, {"h1:Run far", "h2:Swim", "note:Old"},
         nullptr, "PATCH", "/habits/h1", membersOf({"name"}), "name=Run far"},
        {"Note", "/notes", serverNotes, seedNotes, "PATCH", "/notes/n1", retitleN1, fetchedNotes,
         [] { return noteLines(notes().getCached()); }, {"n1:Kinematics II", "n2:Optics"},
         rewriteN1, "PATCH", "/notes/n1", membersOf({"title", "content"}), "title=Kinematics II;content=More words"},
        {"RevisionTopics", "/revision-tracker", serverTrackers, seedTrackers, "PATCH", "/revision-tracker/t1", tickR1OfT1,
         fetchedTrackers, [] { return trackerLines(revision().getCached()); }, {"t1:A+1", "t2:B"},
         tickNotesOfT1, "PATCH", "/revision-tracker/t1", topicsOf, "A+1+n"},
        {"RevisionTopicAdded", "/revision-tracker", serverTrackers, seedTrackers, "POST", "/revision-tracker/add-topic",
         addTopicToT1, fetchedTrackers, [] { return trackerLines(revision().getCached()); }, {"t1:A,C", "t2:B"},
         tickNotesOfT1, "PATCH", "/revision-tracker/t1", topicsOf, "A+n,C"},
        {"JournalDay", "/journal/list", serverJournal, seedJournal, "PUT", "/journal", writeToday, fetchedJournal,
         journalLines, {journalDay(0) + QStringLiteral(":new0"), journalDay(1) + QStringLiteral(":old1")},
         changeTodaysMood, "PUT", "/journal", membersOf({"content", "mood"}), "content=new0;mood=BAD"},
        {"MockFinalized", "/mocks", serverMocks, seedMocks, "POST", "/mocks/m1/finalize", finalizeM1, fetchedMocks,
         mockLines, {"m1:FINALIZED", "m2:DRAFT"},
         nullptr, "POST", "/mocks/m1/finalize", [](const Json&) { return QStringLiteral("sent"); }, "sent", finalizedM1},
        // Sessions and subject tags have no edit: the change itself is what reaches the server, once.
        {"StudySessionDeleted", "/study-sessions", serverSessions, seedSessions, "DELETE", "/study-sessions/ss_2",
         deleteSessionSs2, fetchedSessions, sessionLines, {"ss_1"},
         nullptr, "DELETE", "/study-sessions/ss_2", [](const Json&) { return QStringLiteral("sent"); }, "sent"},
        {"SubjectTagAdded", "/user/subjects", serverTags, seedTags, "POST", "/user/subjects", addTagChem, fetchedTags,
         tagLines, {"Maths", "Maths/Stats", "Chem"},
         nullptr, "POST", "/user/subjects", membersOf({"name"}), "name=Chem"},
        {"SubjectTagDeleted", "/user/subjects", serverTags, seedTags, "DELETE", "/user/subjects/Maths%2FStats",
         deleteTagMathsStats, fetchedTags, tagLines, {"Maths"},
         nullptr, "DELETE", "/user/subjects/Maths%2FStats", [](const Json&) { return QStringLiteral("sent"); }, "sent"},
    };
    return rows;
}

// How the change stands when the list comes. replayedWhileAListTravels: it waited, a list was asked for, and the
// replay sent it and was answered before that list came (a reconnect: the replay and the page's refetch run
// together). replayOnItsWay: it waited, and the server holds its replay while the list is asked for and answered.
enum class ChangeState { waiting, onItsWay, answeredWhileAListTravels, replayedWhileAListTravels, replayOnItsWay };

struct RecordKindCase {
    // An index into recordKindRows(), which keeps its order for the whole run.
    size_t row;
    ChangeState state;
};

// Runs one row in one state. The server's routes decide the state: a write can fail, be answered
// or be held, and the list can be held too, so the test fixes the order of answers without relying
// on timing.
class RecordKindsTest : public SyncFixture, public ::testing::WithParamInterface<RecordKindCase> {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // After the base set-up, which makes the clock. At 10:00 the seeded sessions have already
        // ended and the exams of 2031 are still to come.
        clock->setNow(QDateTime(kDay, QTime(10, 0)).toMSecsSinceEpoch());
        // Claimed before a test seeds anything, so the lists are written to a store that already
        // has u1 as its owner.
        DeviceDataOwner::claim(store(), QStringLiteral("u1"));
    }
    void TearDown() override {
        server->releaseHeld(); // a test that stopped early leaves no request waiting on it
        SyncFixture::TearDown();
    }

    // Static, so the note's route handler can call it without holding on to the fixture.
    static ScriptedResponse answer(const Json& body, bool held = false) {
        ScriptedResponse response = ScriptedResponse::json(200, body);
        response.held = held;
        return response;
    }
    // The record's writes answered (held: the server holds them until let go), or failing with a server error.
    void answerWrites(const RecordKindRow& row, int status, bool held = false) {
        // Covers the change and the next edit together. For many rows the two are the same
        // request, and the second turn just sets the same route again. A status from 500 up fails
        // the write; below that the number is not used further and the answer is a 200.
        for (const auto& [method, path] : {std::pair{row.method, row.path}, std::pair{row.nextMethod, row.nextPath}}) {
            if (status >= 500) {
                server->route(method, path, ScriptedResponse::json(status, Json{{"message", "down"}}));
            } else if (path == u"/notes/n1") {
                // Worked out for each request, because a note's answer repeats what was sent; a
                // fixed answer would hand the old title back to the device.
                server->route(method, path, [held](const RecordedRequest& r) { return answer(answerOfNote(r), held); });
            } else {
                server->route(method, path, answer(row.answer ? row.answer() : Json{{"ok", true}}, held));
            }
        }
    }
};

// The row's change is brought into the state under test around one fetch of the old list. Then
// both the fetch's result and the device must show the change, and finally the next edit goes out
// and its body is read. A fetch that overwrote the change fails the first part; an edit built on
// stale data fails the second.
TEST_P(RecordKindsTest, TheDeviceKeepsTheChangeThroughAFetchAndTheNextEditSendsItWhole) {
    const RecordKindRow& row = recordKindRows()[GetParam().row];
    const ChangeState state = GetParam().state;
    row.seed();
    // The default for the list; the two states where a list travels replace it with a held answer
    // before they fetch.
    server->route("GET", row.listPath, ScriptedResponse::json(200, row.serverList()));

    QStringList listed;
    switch (state) {
    case ChangeState::waiting:
        // A 503 is an answer, so the app stays online and the change waits in the outbox.
        answerWrites(row, 503);
        runTask(row.change());
        waitIdle();
        // Makes sure the state is the one meant: with an empty outbox the fetch would meet no
        // waiting change and the test would prove nothing.
        ASSERT_FALSE(store().getOutbox().empty());
        listed = runTask(row.fetch());
        // Only now is the server back, so the waiting change is first accepted in the sync rounds
        // at the end of the test.
        answerWrites(row, 200);
        break;
    case ChangeState::onItsWay: {
        answerWrites(row, 200, true);
        // The task starts at once and is kept in a variable, so the change stays open while the
        // list is fetched. It is finished further down with runTask.
        QCoro::Task<> changing = row.change();
        // The request must have reached the server before the list is asked for; otherwise the
        // fetch could run ahead of the change.
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(row.path) == 1; }));
        listed = runTask(row.fetch());
        // Checked before the answer is let go, since that answer could put right a device that had
        // lost the change in between.
        EXPECT_EQ(text(row.shown()), text(row.changed)) << "while the change is on its way";
        // The route is changed before the held request is released, so that a later write to the
        // same path is answered at once and not held as well.
        answerWrites(row, 200);
        server->releaseHeld(row.path);
        runTask(std::move(changing));
        waitIdle();
        break;
    }
    case ChangeState::answeredWhileAListTravels: {
        answerWrites(row, 200);
        // The same old list, but held: it is asked for before the change and arrives after the
        // change's answer.
        server->route("GET", row.listPath, answer(row.serverList(), true));
        QCoro::Task<QStringList> fetching = row.fetch();
        // Without this wait the change might go first, and the list would no longer be the older
        // of the two.
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(row.listPath) == 1; }));
        runTask(row.change());
        waitIdle();
        // The change is answered and gone from the outbox before the list is let in, so no waiting
        // entry is left from which the fetch could restore it.
        ASSERT_TRUE(store().getOutbox().empty());
        server->releaseHeld(row.listPath);
        listed = runTask(std::move(fetching));
        break;
    }
    case ChangeState::replayedWhileAListTravels: {
        answerWrites(row, 503);
        runTask(row.change());
        waitIdle();
        ASSERT_FALSE(store().getOutbox().empty());
        // Set only after the first try has failed, so the list is asked for with the change
        // already waiting.
        server->route("GET", row.listPath, answer(row.serverList(), true));
        QCoro::Task<QStringList> fetching = row.fetch();
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(row.listPath) == 1; }));
        // Writes work again from here, while the list is still held; the replay below is thus
        // answered before the list comes.
        answerWrites(row, 200);
        runSync();
        waitIdle();
        // An entry still queued here would turn this into the waiting state, with the replay not
        // yet answered.
        ASSERT_TRUE(store().getOutbox().empty());
        server->releaseHeld(row.listPath);
        listed = runTask(std::move(fetching));
        break;
    }
    case ChangeState::replayOnItsWay: {
        answerWrites(row, 503);
        runTask(row.change());
        waitIdle();
        ASSERT_FALSE(store().getOutbox().empty());
        // The first try failed, and now the writes are held, so it is the replay that stops at the
        // server.
        answerWrites(row, 200, true);
        QCoro::Task<SyncResult> replay = sync().syncNow();
        // The replay has to be at the server, unanswered, when the list is asked for.
        ASSERT_TRUE(waitUntil([&] { return server->heldCount(row.path) == 1; }));
        listed = runTask(row.fetch());
        EXPECT_EQ(text(row.shown()), text(row.changed)) << "while the replay is on its way";
        // As for a first try: later writes get a plain answer before the held replay is let go.
        answerWrites(row, 200);
        server->releaseHeld(row.path);
        runTask(std::move(replay));
        waitIdle();
        break;
    }
    }
    // Guards against a fetch that served the cache without asking the server; the comparisons
    // below would then pass without a list having come.
    ASSERT_FALSE(server->requestsTo(row.listPath).isEmpty()) << "the list was asked for";
    EXPECT_EQ(text(listed), text(row.changed));
    EXPECT_EQ(text(row.shown()), text(row.changed));

    // Earlier requests are forgotten, so what is counted below is the next edit, a change still
    // waiting, or a change sent a second time.
    server->clearRequests();
    if (row.next) runTask(row.next());
    // Two rounds: the second gives a turn to whatever the first left or queued, and after it the
    // outbox has to be empty.
    runSync();
    waitIdle();
    runSync();
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    QList<RecordedRequest> sent;
    // Filtered by method as well, because a path can serve several: /user/subjects takes both the
    // list's GET and the new tag's POST.
    for (const RecordedRequest& r : server->requestsTo(row.nextPath))
        if (r.method == row.nextMethod) sent << r;
    // Something must go out if there is a next edit, or if the change itself was still waiting. In
    // the other states the change was already accepted before the requests were cleared, so any
    // such request now would be a repeat.
    if (row.next || state == ChangeState::waiting) {
        ASSERT_FALSE(sent.isEmpty());
        // The last request counts: a waiting change may go first and the edit after it, and the
        // edit has to carry both, as in "title=Essay plan;priority=HIGH".
        EXPECT_EQ(row.read(sent.back().json()), row.sent);
    } else {
        EXPECT_TRUE(sent.isEmpty()) << "the change went once";
    }
}

// Every kind on its way (its first try or its replay) and replayed while a list travels. A change waiting, or
// answered while a list travels, is shown for most kinds by their own tables already (ChangesOutliveFetchesTest,
// RevisionKeepsChangesTest, JournalKeepsChangesTest, MockChangesTest, SessionChangesTest): here only for the kinds
// whose next edit or name those leave out.
std::vector<RecordKindCase> recordKindCases() {
    // Matched against the rows' names. If a row is renamed without this list, its two extra cases
    // drop out with no error.
    const QStringList everyState = {QStringLiteral("Note"), QStringLiteral("RevisionTopicAdded"),
                                    QStringLiteral("SubjectTagDeleted")};
    std::vector<RecordKindCase> out;
    // Three cases a row, and five for the names above: with 14 rows that makes 14 * 3 + 3 * 2 =
    // 48.
    for (size_t row = 0; row < recordKindRows().size(); ++row) {
        if (everyState.contains(QString::fromUtf8(recordKindRows()[row].name))) out.push_back({row, ChangeState::waiting});
        out.push_back({row, ChangeState::onItsWay});
        out.push_back({row, ChangeState::replayedWhileAListTravels});
        out.push_back({row, ChangeState::replayOnItsWay});
        if (everyState.contains(QString::fromUtf8(recordKindRows()[row].name)))
            out.push_back({row, ChangeState::answeredWhileAListTravels});
    }
    return out;
}

std::string recordKindCaseName(const ::testing::TestParamInfo<RecordKindCase>& info) {
    // Indexed by the state's number, so the order must follow ChangeState, and a state added there
    // needs its name here or the lookup runs past the end. Row and state together give names such
    // as "NoteWaiting", which have to be unique.
    static const char* const states[] = {"Waiting", "OnItsWay", "AnsweredWhileAListTravels", "ReplayedWhileAListTravels", "ReplayOnItsWay"};
    return std::string(recordKindRows()[info.param.row].name) + states[static_cast<int>(info.param.state)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, RecordKindsTest, ::testing::ValuesIn(recordKindCases()), recordKindCaseName);

} // namespace record_kinds
