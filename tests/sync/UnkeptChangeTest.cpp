// A user's change that this device cannot write is told, queued nowhere and shown nowhere afterwards; once the
// store can write again, the next change is kept and sent.
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamChecklistService.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/journal/JournalService.h"
#include "services/learning/ContentLoader.h"
#include "services/mocks/MockService.h"
#include "services/notes/NotesService.h"
#include "services/profile/ProfileService.h"
#include "services/revision/RevisionService.h"
#include "services/sessions/FocusTimerService.h"
#include "services/syllabus/SyllabusService.h"
#include "services/timetable/TimetableService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QMap>
#include <functional>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::StoreFault;

namespace {

// The reason after the colon is SQLite's own wording for a write to a read-only database. The
// whole text is compared, so a change to either half shows here.
const QString kUnkeptReadOnly =
    QStringLiteral("Could not save on this device: attempt to write a readonly database.");

// Adds a navigator, so that the messages shown to the user can be read, and helpers that compare
// the store's content in memory with its content on disk.
class UnkeptChangeTest : public SyncFixture {
protected:
    // The fixture owns the navigator and NavigationService is handed a plain pointer, so whoever
    // replaces the navigator must register the new one as well.
    void SetUp() override {
        SyncFixture::SetUp();
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
    }
    void TearDown() override {
        navigator.reset();
        SyncFixture::TearDown();
    }

    // Every key with its value, as memory has it.
    QMap<QString, Preferences::Value> snapshot() {
        QMap<QString, Preferences::Value> all;
        for (const QString& key : prefs().keys())
            if (auto v = prefs().get(key)) all.insert(key, *v);
        return all;
    }
    // The same read from the file by a second handle.
    QMap<QString, Preferences::Value> fileSnapshot() {
        // Opening the folder anew shows what was really written. The fixture's own handle could
        // still hold a value in memory that never reached the file.
        auto other = Preferences::open(storeFolder());
        QMap<QString, Preferences::Value> all;
        for (const QString& key : other->keys())
            if (auto v = other->get(key)) all.insert(key, *v);
        return all;
    }
    // Lists keys that are missing or different in b, then those found only in b: {x:1, y:2}
    // against {y:3, z:4} gives x, y, z. It serves the failure texts; the checks themselves compare
    // the maps.
    static QStringList differing(const QMap<QString, Preferences::Value>& a, const QMap<QString, Preferences::Value>& b) {
        QStringList keys;
        for (auto it = a.cbegin(); it != a.cend(); ++it)
            if (!b.contains(it.key()) || !(b.value(it.key()) == *it)) keys << it.key();
        for (auto it = b.cbegin(); it != b.cend(); ++it)
            if (!a.contains(it.key())) keys << it.key();
        return keys;
    }
    // The message on screen comes first, then those waiting behind it, so a change that was told
    // twice shows as two entries.
    QStringList told() const {
        QStringList all;
        if (!navigator->currentSnackBarText().isEmpty()) all << navigator->currentSnackBarText();
        all << navigator->waitingSnackBarTexts();
        return all;
    }

    std::unique_ptr<Navigator> navigator;
};

// One way to save a change. The call must run to its end and let the failure out as an exception,
// because the test waits for one.
struct SavePath {
    const char* name;
    std::function<void()> save;
};

StudyJournalEntryModel journalEntry() {
    return StudyJournalEntryModel::fromJson(
        Json{{"date", "2025-03-04"}, {"content", "Learned limits"}, {"mood", "GOOD"}});
}

} // namespace

// Each path is run against a read-only store and must leave four traces: an exception, exactly one
// message, an unchanged store in memory and on disk, and an empty outbox.
TEST_F(UnkeptChangeTest, EverySavePathThatCannotWriteTellsQueuesNothingAndShowsNothing) {
    // Nothing answers: each change takes its offline way, which writes to this device first.
    server->setFallback([](const testing_support::RecordedRequest&) { return ScriptedResponse::dropped(); });
    // These records are written while the store still works, so that the edits, ticks and
    // deletions below have something to change. Without them a path could end early and never try
    // to write.
    store().saveEntity(StoreKeys::todos, Json{{"id", "t1"}, {"title", "Old"}, {"priority", "HIGH"}, {"completed", false}});
    store().saveEntityList(StoreKeys::habitsMonth(2025, 3), JsonList{Json{{"id", "h1"}, {"name", "Run"}, {"days", Json::array()}}});
    store().saveEntityList(StoreKeys::goals, JsonList{Json{{"id", "g1"}, {"title", "Read"}, {"status", "ACTIVE"}}});
    store().saveEntityList(StoreKeys::timetables, JsonList{Json{{"id", "s1"}, {"subject", "Maths"}, {"dayOfWeek", 1}, {"startTime", "09:00"}, {"endTime", "10:00"}}});
    // The lambdas hold this by reference, so it has to live as long as the table.
    const QString t1 = QStringLiteral("t1");
    // A new way to save belongs in this table, with any record it needs added above. Most entries
    // run a task to its end; the exam checklist is saved by a plain call.
    const SavePath paths[] = {
        {"to-do added", [] { runTask(DashboardService::instance().addTodo(QStringLiteral("Essay"), TodoPriority::high, std::nullopt, std::nullopt)); }},
        {"to-do edited", [&] { runTask(DashboardService::instance().updateTodo(t1, TodoPriority::low, QStringLiteral("New"), std::nullopt)); }},
        {"to-do ticked", [&] { runTask(DashboardService::instance().toggleTodo(t1, true)); }},
        {"to-do deleted", [&] { runTask(DashboardService::instance().deleteTodo(t1)); }},
        {"journal saved", [] { runTask(JournalService::instance().saveJournalEntry(journalEntry())); }},
        {"goal created", [] { runTask(GoalsService::instance().create(QStringLiteral("Read"), QStringLiteral("DAILY"), 2, QStringLiteral("hours"), QStringLiteral("DAILY"))); }},
        {"habit created", [] { runTask(HabitsService::instance().createHabit(QStringLiteral("Run"), qRgb(10, 20, 30), 2025, 3)); }},
        {"exam created", [] { runTask(ExamsService::instance().create(QStringLiteral("Finals"), QDateTime(QDate(2025, 6, 1), QTime(9, 0)), qRgb(1, 2, 3), false, {})); }},
        {"revision tracker created", [] { runTask(RevisionService::instance().createTracker(QStringLiteral("SSC"), QString(), QStringLiteral("Algebra"), {})); }},
        {"syllabus saved", [] { runTask(SyllabusService::instance().saveSubject(SyllabusSubject::fromJson(Json{{"exam", "SSC"}, {"subject", "Maths"}}))); }},
        {"mock recorded", [] { runTask(MockService::instance().createMock(Json{{"title", "Mock 1"}})); }},
        {"note saved", [] {
             NoteDraft draft;
             draft.title = QStringLiteral("Limits");
             draft.content = QStringLiteral("epsilon");
             runTask(NotesService::instance().save(draft));
         }},
        {"doubt asked", [] { runTask(ContentLoader::instance().queueDoubt(Json{{"id", "doubt_1"}, {"title", "Why?"}}, QStringLiteral("doubt_1"), QStringLiteral("Why?"), QString(), QStringLiteral("QUANT"))); }},
        {"habit ticked", [] { runTask(HabitsService::instance().toggleEntry(QStringLiteral("h1"), 2025, 3, 4, true)); }},
        {"goal completed", [] { runTask(GoalsService::instance().markComplete(QStringLiteral("g1"))); }},
        {"timetable slot edited", [] {
             // Has the id of the stored slot but another subject, so this is a real change and not
             // a save of equal content.
             TimetableSlot slot = TimetableSlot::fromJson(Json{{"id", "s1"}, {"subject", "Physics"}, {"dayOfWeek", 1}, {"startTime", "09:00"}, {"endTime", "10:00"}});
             runTask(TimetableService::instance().updateSlot(slot));
         }},
        {"exam checklist ticked", [] { ExamChecklistService::instance().saveLocal(QStringLiteral("SSC"), {}); }},
        {"note pinned", [] { runTask(NotesService::instance().togglePin(StudyNote::fromJson(Json{{"id", "n1"}, {"title", "Limits"}}))); }},
        {"study subject added", [] { runTask(FocusTimerService::instance().addUserSubject(QStringLiteral("Physics"))); }},
        {"study session logged", [] { runTask(FocusTimerService::instance().logSession(StudySessionModel::fromJson(Json{{"id", "local_1"}, {"subject", "Maths"}, {"duration", 1500}}))); }},
        {"profile edited", [] { runTask(ProfileService::instance().saveProfile(QStringLiteral("Asha"), QStringLiteral("Bio"), QStringLiteral("Pune"), {})); }},
    };
    for (const SavePath& path : paths) {
        SCOPED_TRACE(path.name);
        // A fresh navigator for each path, so that a message from the one before is not counted
        // again.
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        const auto before = snapshot();
        {
            // The fault lasts for this block only. The snapshots are taken once the store can
            // write again, so a change that was merely held in memory would still be found.
            StoreFault fault(prefs(), StoreFault::Kind::ReadOnly);
            EXPECT_ANY_THROW(path.save());
        }
        const auto after = snapshot();
        // Both places are compared. A value left in memory would go on being shown until a
        // restart, and one left in the file would come back after it.
        EXPECT_TRUE(after == before) << "changed in memory: " << differing(before, after).join(u',').toStdString();
        EXPECT_TRUE(fileSnapshot() == before) << "changed in the file: " << differing(before, fileSnapshot()).join(u',').toStdString();
        EXPECT_TRUE(store().getOutbox().empty());
        // An exact match: silence, a second message or another wording all fail.
        EXPECT_EQ(told(), QStringList{kUnkeptReadOnly});
        EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
    }
}

// Adding a to-do takes two writes, the record and then its queued request. If only the first could
// be kept, the to-do would be shown but never sent, so both have to go.
TEST_F(UnkeptChangeTest, AToDoWhoseRequestCannotBeQueuedIsNotKeptEither) {
    // The record is written; the store turns read-only before the request joins the queue.
    std::unique_ptr<StoreFault> fault;
    // The signal for the to-do key comes once the record is in, which places the fault exactly
    // between the two writes. The check on fault makes it happen once, even if taking the record
    // back signals the same key again.
    const auto connection = QObject::connect(&prefs(), &Preferences::changed, [&](const QString& key) {
        if (key == StoreKeys::todos && !fault) fault = std::make_unique<StoreFault>(prefs(), StoreFault::Kind::ReadOnly);
    });
    EXPECT_ANY_THROW(runTask(DashboardService::instance().addTodo(QStringLiteral("Essay"), TodoPriority::high, std::nullopt, std::nullopt)));
    // Cut before the fault is lifted, so that no later write to the key can bring up a new one.
    QObject::disconnect(connection);
    // Shows that the signal did fire. Otherwise the exception would have come from somewhere else,
    // and the checks below would prove nothing about the second write.
    ASSERT_TRUE(fault);
    fault.reset();
    EXPECT_TRUE(store().getEntityList(StoreKeys::todos).empty());
    EXPECT_TRUE(store().getOutbox().empty());
    // The key itself must be gone from the file; an empty list left under it would not do.
    EXPECT_FALSE(fileSnapshot().contains(StoreKeys::todos));
    EXPECT_EQ(told(), QStringList{kUnkeptReadOnly});
}

// The same to-do is added twice, first to a full store and then to one with room. The failed try
// must neither damage the store nor leave anything that is sent later.
TEST_F(UnkeptChangeTest, OnceThereIsRoomTheNextChangeIsKeptAndSent) {
    server->route("POST", "/todos", ScriptedResponse::json(201, {{"id", "srv_1"}, {"title", "Essay"}}));
    // Room for what is there, none for a new to-do.
    const QString title(9000, u'e');
    {
        // The title of 9000 characters matters here: a short one might still fit into free space
        // the file already has, and the write would succeed.
        StoreFault fault(prefs(), StoreFault::Kind::Full);
        EXPECT_ANY_THROW(runTask(DashboardService::instance().addTodo(title, TodoPriority::high, std::nullopt, std::nullopt)));
        // Checked while the store is still full, so the failed write is shown to have left the
        // database whole.
        EXPECT_EQ(StoreFault::integrityCheck(prefs()), u"ok");
    }
    EXPECT_EQ(told(), QStringList{QStringLiteral("Could not save on this device: database or disk is full.")});
    // The server would have answered, but it was not asked: a change that cannot be kept here is
    // not sent either.
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/todos")).isEmpty());

    runTask(DashboardService::instance().addTodo(title, TodoPriority::high, std::nullopt, std::nullopt));
    waitIdle();
    // One request for two tries, so nothing of the first was waiting to go along with the second.
    ASSERT_EQ(server->requestsTo(QStringLiteral("/todos")).size(), 1);
    EXPECT_TRUE(store().getOutbox().empty());
    // One record as well, although the same title was added twice.
    EXPECT_EQ(store().getEntityList(StoreKeys::todos).size(), 1u);
    EXPECT_EQ(StoreFault::integrityCheck(prefs()), u"ok");
}
