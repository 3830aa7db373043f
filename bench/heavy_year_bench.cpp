// A heavy user's year on the device, and the interface's thread: every long list filled as a dedicated aspirant
// fills it in a year (5,000 study sessions, 3,000 to-dos, 365 journal days, 20 habits ticked for a year, 300 revision
// trackers, 30 syllabus subjects of 60 topics, 300 mocks, 2,000 notifications, 200 reports, a full timetable, 50
// goals, 20 exams) with 300 changes waiting in the outbox (200 session deletions, to-do and notification changes).
// For each list, the longest pause of a 5 ms timer on the interface's thread
//   - fetch: the page's fetch, the first after a start (the stored list read, the answer read, merged and stored);
//   - merge: the same fetch again, the server having changed one record in fifty (the merge and the writes);
//   - page:  the page's first opening after a start (the window already up), until its load ends.
// One line per list, each figure's ratio to the two-frame goal (33 ms; at most 1 is within), and "within" only when
// every pause is within two frames and the merge within one (16.7 ms), the goal of a fetch's merge. The server runs
// in a child process (this program again, with --serve), so its own work is not counted.
#include "BenchSupport.h"
#include "FakeKeyring.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "models/exams/ExamCountdown.h"
#include "models/goals/StudyGoal.h"
#include "models/journal/StudyJournalEntryModel.h"
#include "models/mocks/MockTest.h"
#include "models/notifications/AppNotification.h"
#include "models/reports/ReportItem.h"
#include "models/revision/RevisionTracker.h"
#include "models/sessions/StudySessionModel.h"
#include "models/syllabus/SyllabusSubject.h"
#include "models/timetable/TimetableSlot.h"
#include "models/todos/TodoModel.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/goals/GoalsScreen.h"
#include "screens/habits/HabitsScreen.h"
#include "screens/history/SessionHistoryScreen.h"
#include "screens/journal/StudyJournalScreen.h"
#include "screens/mocks/MockDashboardScreen.h"
#include "screens/notifications/NotificationsScreen.h"
#include "screens/reports/MyReportsScreen.h"
#include "screens/revision/RevisionScreen.h"
#include "screens/syllabus/SubjectJournalScreen.h"
#include "screens/timetable/TimetableScreen.h"
#include "services/dashboard/DashboardService.h"
#include "services/exams/ExamsService.h"
#include "services/goals/GoalsService.h"
#include "services/habits/HabitsService.h"
#include "services/infra/ApiClient.h"
#include "services/journal/JournalService.h"
#include "services/mocks/MockService.h"
#include "services/notifications/NotificationsService.h"
#include "services/reports/ReportsService.h"
#include "services/revision/RevisionService.h"
#include "services/sessions/FocusTimerService.h"
#include "services/syllabus/SyllabusService.h"
#include "services/sync/SyncService.h"
#include "services/timetable/TimetableService.h"
#include "store/LocalStorageService.h"
#include "store/SecretBackend.h"

#include <QCoreApplication>
#include <QDate>
#include <QLoggingCategory>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace {

// These counts are compiled into both processes: heavyFill stores lists of these sizes here while
// heavyServe answers from the same ones in the child, so both sides agree on which ids exist. The
// names in heavyLists repeat several counts as plain text ("3,000", "30 x 60 topics"), so a
// changed count needs its name changed too.
constexpr int kYearSessions = 5000;
constexpr int kHeavyTodos = 3000;
constexpr int kHeavyTodosPerDay = 8;
constexpr int kHeavyJournalDays = 365;
constexpr int kHeavyHabits = 20;
constexpr int kHeavyTrackers = 300;
constexpr int kHeavySubjects = 30;
constexpr int kHeavyTopics = 60;
constexpr int kHeavyMocks = 300;
constexpr int kHeavyNotifications = 2000;
constexpr int kHeavyReports = 200;
constexpr int kHeavySlots = 60;
constexpr int kHeavyGoals = 50;
constexpr int kHeavyExams = 20;
// heavyFill steps back seven ids at a time from the last session, so 200 deletions end at 4999 -
// 199 * 7 = 3606. A larger count or a smaller kYearSessions must keep that result at zero or
// above, or the outbox would name sessions that do not exist.
constexpr int kHeavySessionDeletions = 200;
constexpr int kHeavyTodoChanges = 50;
constexpr int kHeavyReadMarks = 50;
// heavyRestart makes this the current user and heavyQueue stamps it on each waiting change, so the
// outbox belongs to the user who is signed in.
const QString kHeavyUser = QStringLiteral("bench");

// Every record's dates are counted back from one day, so the child and the app agree on them.
QDateTime heavyNow() {
    // The static is set on the first call and then stays, so a run that passes midnight keeps
    // counting from the day it began.
    static const QDateTime now = QDateTime(QDate::currentDate(), QTime(20, 0));
    return now;
}

// Round 0 answers the records as stored; round r changes one record in fifty (a different fifty each round).
bool heavyChanged(int i, int round) { return round > 0 && i % 50 == round % 50; }
// The mark goes into one visible text field of a record, which makes an edited record differ from
// its stored copy while its id stays the same. In round 1 records 1, 51, 101 and so on carry "
// (edited 1)"; in round 0, and for the other records, the mark is empty. A list shorter than 50
// has rounds that change nothing: with 20 exams, rounds 20 to 49 leave them all as they were.
QString heavyMark(int i, int round) {
    return heavyChanged(i, round) ? QStringLiteral(" (edited %1)").arg(round) : QString();
}

// The record depends only on the index and the round, as in the other makers below, so the child
// can rebuild exactly what the app stored without the two exchanging data.
Json yearSession(int i, int round) {
    static const char* subjects[] = {"Mathematics", "Reasoning", "English", "General Awareness", "Physics"};
    StudySessionModel s;
    s.id = QStringLiteral("ss_%1").arg(i);
    s.subject = QString::fromLatin1(subjects[i % 5]);
    s.topic = QStringLiteral("Topic %1").arg(i % 40);
    // Lengths run from 600 to 3,599 seconds. Session 1 gets 697 seconds, which the next step
    // rounds to (697 + 30) / 60 = 12 minutes, and so 24 XP.
    s.durationSeconds = 600 + (i * 97) % 3000;
    // Rounded as the app stores it, so the stored year reads back as the same text.
    s.durationMinutes = (s.durationSeconds + 30) / 60;
    s.type = QStringLiteral("POMODORO");
    s.mood = QStringLiteral("GOOD");
    s.notes = QStringLiteral("Revised chapter %1").arg(i % 30) + heavyMark(i, round);
    // One session every two hours back from 20:00 gives twelve a day, so index order is also
    // newest first, and the 5,000th lies about 416 days back.
    s.completedAt = heavyNow().addSecs(-qint64(i) * 2 * 3600);
    s.createdAt = s.completedAt;
    s.xpEarned = s.durationMinutes * 2;
    return s.toJson();
}

// The integer division puts eight neighbours on one day: t_0 to t_7 get today, t_8 to t_15
// yesterday. The last date passed is one day before the other. Each fourth to-do, starting with
// t_0, gets true for the flag after the priority.
Json heavyTodo(int i, int round) {
    TodoModel t(QStringLiteral("t_%1").arg(i), QStringLiteral("Practice set %1").arg(i) + heavyMark(i, round),
                TodoPriority(i % 3), i % 4 == 0, std::nullopt, heavyNow().addDays(-(i / kHeavyTodosPerDay)),
                heavyNow().addDays(-(i / kHeavyTodosPerDay) - 1));
    return t.toJson();
}

Json heavyJournal(int i, int round) {
    StudyJournalEntryModel e;
    e.id = QStringLiteral("j_%1").arg(i);
    e.date = heavyNow().addDays(-i);
    e.mood = JournalMood(i % 5);
    // The hours in the text and studyHours below use the same formula, 3 + i % 6, so an entry does
    // not contradict itself; both run from 3 to 8.
    e.content = QStringLiteral("Studied for %1 hours; mocks went fine.").arg(3 + i % 6) + heavyMark(i, round);
    e.wentWell = QStringLiteral("Finished the algebra set");
    e.toImprove = QStringLiteral("Speed in reasoning");
    e.reflection = QStringLiteral("Steady day");
    e.studyHours = 3 + i % 6;
    return e.toJson();
}

// Builds one month in the shape of the /habits answer: the habits, their ticked days in a separate
// object keyed by habit id, and the month's note. Days are ticked to the end of the month, even
// when it is the current one.
Json heavyHabitsMonth(int year, int month, int round) {
    Json habits = Json::array();
    Json entries = Json::object();
    const int days = QDate(year, month, 1).daysInMonth();
    for (int h = 0; h < kHeavyHabits; ++h) {
        const std::string id = "h_" + std::to_string(h);
        habits.push_back(Json{{"id", id},
                              {"name", "Habit " + std::to_string(h) + heavyMark(h, round).toStdString()},
                              {"color", "#4F46E5"},
                              {"position", h}});
        Json ticked = Json::array();
        // Two days in three are ticked, with the gap shifted by habit: habit 0 misses days 3, 6,
        // 9, habit 1 misses days 2, 5, 8. The rows therefore differ instead of repeating one
        // pattern.
        for (int d = 1; d <= days; ++d)
            if ((d + h) % 3 != 0) ticked.push_back(d);
        entries[id] = std::move(ticked);
    }
    return Json{{"habits", std::move(habits)},
                {"entries", std::move(entries)},
                {"note", Json{{"id", "note_" + std::to_string(year) + "_" + std::to_string(month)},
                              {"content", "Kept the routine"}}}};
}

Json heavyTracker(int i, int round) {
    RevisionTracker t;
    t.id = QStringLiteral("rev_%1").arg(i);
    t.exam = QStringLiteral("SSC CGL");
    t.parentSubject = QStringLiteral("Subject %1").arg(i % 12);
    t.subject = QStringLiteral("Chapter %1").arg(i) + heavyMark(i, round);
    for (int k = 0; k < 8; ++k) {
        RevisionTopic topic;
        topic.name = QStringLiteral("Topic %1.%2").arg(i).arg(k);
        topic.r1 = k % 2 == 0;
        // The date is set only where r1 is true, the even topics, so four of the eight topics have
        // one and the others hold no value.
        topic.r1Date = topic.r1 ? std::optional<QString>(QStringLiteral("2026-03-01")) : std::nullopt;
        t.topics.append(topic);
    }
    // Worked out from the finished topic list, so this has to stay after the loop; earlier it
    // would be the progress of an incomplete tracker.
    t.progress = RevisionTracker::calcProgress(t.topics);
    return t.toJson();
}

Json heavySubject(int i, int round) {
    SyllabusSubject s;
    s.id = QStringLiteral("syl_%1").arg(i);
    s.exam = QStringLiteral("SSC CGL");
    s.parentSubject = QStringLiteral("Part %1").arg(i % 4);
    s.subject = QStringLiteral("Subject %1").arg(i) + heavyMark(i, round);
    for (int k = 0; k < kHeavyTopics; ++k) {
        SyllabusTopic topic;
        topic.name = QStringLiteral("Topic %1.%2").arg(i).arg(k);
        // Of the 60 topics, 20 are completed (each third) and 12 have notes (each fifth), so a
        // subject mixes done and open topics, with and without text.
        topic.isCompleted = k % 3 == 0;
        topic.notes = k % 5 == 0 ? QStringLiteral("Formulae on page %1").arg(k) : QString();
        s.topics.append(topic);
    }
    return s.toJson();
}

Json heavyMock(int i, int round) {
    MockTest m;
    m.id = QStringLiteral("mock_srv_%1").arg(i);
    m.title = QStringLiteral("Full mock %1").arg(i) + heavyMark(i, round);
    m.scheduledAt = heavyNow().addDays(-i);
    m.score = 90 + i % 80;
    m.accuracy = 60 + i % 30;
    m.correctCount = 50 + i % 30;
    m.wrongCount = 20;
    // The three counts add up to 100. The correct answers peak at 79 (i % 30 = 29), which leaves
    // 100 - 79 - 20 = 1 unattempted, so the result stays positive; raising either of the other two
    // counts can break that.
    m.unattemptedCount = 100 - m.correctCount - m.wrongCount;
    m.timeSpentSec = 3600;
    for (int k = 0; k < 4; ++k) {
        MockSection section;
        section.id = QStringLiteral("sec_%1_%2").arg(i).arg(k);
        section.name = QStringLiteral("Section %1").arg(k);
        section.score = 20 + k;
        m.sections.append(section);
    }
    return m.toJson();
}

Json heavyNotification(int i, int round) {
    AppNotification n;
    n.id = QStringLiteral("n_%1").arg(i);
    n.title = QStringLiteral("Reminder %1").arg(i) + heavyMark(i, round);
    n.body = QStringLiteral("Your revision of chapter %1 is due today.").arg(i % 40);
    // The newest 31, n_0 to n_30, are unread and the older ones read. The read marks waiting in
    // the outbox go to ids 0, 17, 34 and so on, so only the first two of them meet an unread
    // notification.
    n.isRead = i > 30;
    n.createdAt = heavyNow().addSecs(-qint64(i) * 4 * 3600);
    return n.toJson();
}

Json heavyReport(int i, int round) {
    ReportItem r;
    r.id = QStringLiteral("rep_%1").arg(i);
    r.title = QStringLiteral("Report %1").arg(i) + heavyMark(i, round);
    r.description = QStringLiteral("The timer page does not show my last session after a restart.");
    r.status = i % 3 ? QStringLiteral("RESOLVED") : QStringLiteral("OPEN");
    r.createdAt = heavyNow().addDays(-i);
    return r.toJson();
}

Json heavySlot(int i, int round) {
    TimetableSlot s;
    s.id = QStringLiteral("slot_%1").arg(i);
    s.subject = QStringLiteral("Subject %1").arg(i % 12) + heavyMark(i, round);
    s.dayOfWeek = i % 7;
    // The day changes with each slot and the hour after each seven, so no two slots share a day
    // and hour: slot_8 is day 1 at 07:00, and slot_59 is day 3 at 14:00. That holds up to 7 * 14 =
    // 98 slots, after which the hours start again at 6.
    const int hour = 6 + (i / 7) % 14;
    // Padded to two digits, so seven o'clock reads "07:00" and the times also sort correctly as
    // text.
    s.startTime = QStringLiteral("%1:00").arg(hour, 2, 10, QLatin1Char('0'));
    s.endTime = QStringLiteral("%1:50").arg(hour, 2, 10, QLatin1Char('0'));
    return s.toJson();
}

Json heavyGoal(int i, int round) {
    StudyGoal g;
    g.id = QStringLiteral("goal_%1").arg(i);
    g.title = QStringLiteral("Goal %1").arg(i) + heavyMark(i, round);
    g.targetValue = 4;
    g.currentValue = i % 5;
    g.status = i % 4 ? QStringLiteral("ACTIVE") : QStringLiteral("COMPLETED");
    return g.toJson();
}

Json heavyExam(int i, int round) {
    ExamCountdown e;
    e.id = QStringLiteral("exam_%1").arg(i);
    e.title = QStringLiteral("Exam %1").arg(i) + heavyMark(i, round);
    // All exams lie ahead, from 20 days (exam_0) to 20 + 19 * 15 = 305 days, and only the nearest
    // is primary.
    e.examDate = heavyNow().addDays(20 + i * 15);
    e.isPrimary = i == 0;
    e.subjects = {QStringLiteral("Maths"), QStringLiteral("English")};
    return e.toJson();
}

// Here count is the end index and not included, so with a from above 0 the list holds count - from
// records. It starts as an array, so a range without records is written as [] and not as null.
Json heavyList(int count, Json (*make)(int, int), int round, int from = 0) {
    Json list = Json::array();
    for (int i = from; i < count; ++i) list.push_back(make(i, round));
    return list;
}

// The child: answers every list, each round of a list changing other records.
int heavyServe(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing_support::TestServer server;
    if (!server.start()) return 1;
    // One counter for each path, shared by the handlers. It counts requests rather than fetches:
    // each request to a path moves that path to its next round, whatever its query, so all months
    // of /habits draw on one counter.
    auto rounds = std::make_shared<QHash<QString, int>>();
    const auto routeList = [&](const QString& path, std::function<Json(int round, const testing_support::RecordedRequest&)> answer) {
        // The handler runs long after routeList has returned, so it keeps its own copies of the
        // path, the answer function and the pointer to the counters.
        server.route("GET", path, [rounds, path, answer](const testing_support::RecordedRequest& r) {
            // Reads the round and then raises it, so the first request gets round 0, the records
            // exactly as heavyFill stores them, and the second gets the first edits.
            const int round = (*rounds)[path]++;
            return testing_support::ScriptedResponse::text(200, json::dumpBytes(answer(round, r)));
        });
    };
    routeList(QStringLiteral("/study-sessions"), [](int round, const testing_support::RecordedRequest& r) {
        // A missing or unreadable limit becomes 0 in toInt and is raised to 1; a limit above the
        // year's sessions is cut to 5,000, so no id is made up beyond the stored ones.
        const int limit = std::clamp(r.queryItem(QStringLiteral("limit")).toInt(), 1, kYearSessions);
        return Json{{"sessions", heavyList(limit, yearSession, round)}};
    });
    routeList(QStringLiteral("/todos"), [](int round, const testing_support::RecordedRequest&) {
        return heavyList(kHeavyTodosPerDay, heavyTodo, round);
    });
    routeList(QStringLiteral("/journal/list"), [](int round, const testing_support::RecordedRequest& r) {
        const int limit = std::clamp(r.queryItem(QStringLiteral("limit")).toInt(), 1, kHeavyJournalDays);
        return Json{{"data", heavyList(limit, heavyJournal, round)}};
    });
    routeList(QStringLiteral("/habits"), [](int round, const testing_support::RecordedRequest& r) {
        const int year = r.queryItem(QStringLiteral("year")).toInt();
        const int month = r.queryItem(QStringLiteral("month")).toInt();
        // A request without a usable year and month gets the current month, since QDate(0, 0, 1)
        // is not valid and heavyHabitsMonth needs a real one to count its days.
        const QDate day = QDate(year, month, 1).isValid() ? QDate(year, month, 1) : heavyNow().date();
        return heavyHabitsMonth(day.year(), day.month(), round);
    });
    routeList(QStringLiteral("/revision-tracker"), [](int round, const testing_support::RecordedRequest&) {
        return heavyList(kHeavyTrackers, heavyTracker, round);
    });
    routeList(QStringLiteral("/syllabus-tracker"), [](int round, const testing_support::RecordedRequest&) {
        return heavyList(kHeavySubjects, heavySubject, round);
    });
    routeList(QStringLiteral("/mocks"), [](int round, const testing_support::RecordedRequest&) {
        return Json{{"mocks", heavyList(kHeavyMocks, heavyMock, round)}};
    });
    routeList(QStringLiteral("/notifications"), [](int round, const testing_support::RecordedRequest& r) {
        const int limit = std::clamp(r.queryItem(QStringLiteral("limit")).toInt(), 1, kHeavyNotifications);
        return Json{{"items", heavyList(limit, heavyNotification, round)}};
    });
    routeList(QStringLiteral("/reports/mine"), [](int round, const testing_support::RecordedRequest&) {
        return heavyList(kHeavyReports, heavyReport, round);
    });
    routeList(QStringLiteral("/timetables"), [](int round, const testing_support::RecordedRequest&) {
        return Json::array({Json{{"id", "tt_1"}, {"isActive", true}, {"slots", heavyList(kHeavySlots, heavySlot, round)}}});
    });
    routeList(QStringLiteral("/study-goals"), [](int round, const testing_support::RecordedRequest&) {
        return heavyList(kHeavyGoals, heavyGoal, round);
    });
    routeList(QStringLiteral("/exams"), [](int round, const testing_support::RecordedRequest&) {
        return heavyList(kHeavyExams, heavyExam, round);
    });
    // The parent takes the first line from this process as the API base, so nothing may write to
    // standard output before this call. It ends the child by closing its input.
    return bench_support::serveUntilInputCloses(app, server.apiBase());
}

// Drops every service and opens the same data folder again, as a start does.
void heavyRestart(const QString& folder, const QString& apiBase) {
    // The reset comes first and drops what the services held in memory, so all the settings below
    // have to be given again each time. The data folder is not cleared, which is why the lists
    // from heavyFill survive. References to a service taken before this call must not be used
    // after it.
    ServiceRegistry::instance().reset();
    // Registered before the storage opens, so whatever asks the registry for a SecretBackend from
    // then on gets the fake, which here plays a keyring that is unavailable.
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    testing_support::runTask(LocalStorageService::instance().init(folder));
    ApiClient::instance().setBaseUrl(apiBase);
    ApiClient::instance().setTokens(QStringLiteral("bench-token"));
    // Two minutes is less than the 180 seconds the bench waits for a task, so a request that hangs
    // times out before the wait for it does.
    ApiClient::instance().setTimeoutMs(120'000);
    SyncService::instance().setCurrentUserId(kHeavyUser);
}

void heavyQueue(LocalStorageService& store, const QString& id, const QString& method, const QString& endpoint,
                Json payload) {
    SyncAction action;
    action.id = id;
    action.method = method;
    action.endpoint = endpoint;
    action.payload = std::move(payload);
    action.createdAt = heavyNow();
    action.userId = kHeavyUser;
    action.attempts = 1;
    store.enqueueAction(action);
}

// The device as a year left it: every list stored as the server lists it, and the changes waiting.
void heavyFill(LocalStorageService& store) {
    // Stored with round 0, the same records the child gives in its first answer, so a list fetched
    // for the first time meets no edits.
    const auto save = [&](const QString& key, int count, Json (*make)(int, int)) {
        store.saveEntityList(key, heavyList(count, make, 0));
    };
    save(StoreKeys::cachedStudySessions, kYearSessions, yearSession);
    save(StoreKeys::todos, kHeavyTodos, heavyTodo);
    save(StoreKeys::cachedJournalList, kHeavyJournalDays, heavyJournal);
    // Takes each seventh session from the oldest end: ss_4999, ss_4992, down to ss_3606. All of
    // them are in the stored list, so there are stored records behind the waiting deletions.
    for (int i = 0; i < kHeavySessionDeletions; ++i)
        heavyQueue(store, QStringLiteral("del_ss_%1").arg(i), QStringLiteral("DELETE"),
                   QStringLiteral("/study-sessions/ss_%1").arg(kYearSessions - 1 - i * 7), Json());
    // The changes go to t_100, t_113 and on to t_737. These are in the stored list but outside the
    // eight to-dos the child answers.
    for (int i = 0; i < kHeavyTodoChanges; ++i)
        heavyQueue(store, QStringLiteral("todo_t_%1").arg(100 + i * 13), QStringLiteral("PATCH"),
                   QStringLiteral("/todos/t_%1").arg(100 + i * 13), Json{{"completed", true}});
    for (int i = 0; i < kHeavyReadMarks; ++i)
        heavyQueue(store, QStringLiteral("read_n_%1").arg(i * 17), QStringLiteral("PATCH"),
                   QStringLiteral("/notifications/n_%1/read").arg(i * 17), Json());
}

// Longest pauses in milliseconds. The -1 means not measured, and yearPrint and the exit code both
// test for a value below 0, so a failed step must leave it negative.
struct HeavyFigures {
    double fetch = -1;
    double merge = -1;
    double page = -1;
};

struct HeavyList {
    // Also what --only is matched against, from the first letter, so the start of the name is part
    // of the command line.
    const char* name;
    // The page's fetch; answers whether it gave what the device should show (a list that is not empty).
    std::function<bool()> fetch;
    std::function<std::unique_ptr<QWidget>()> page;
    // Whether the page's load has ended.
    std::function<bool(QWidget&)> loaded;
};

template <typename Screen>
std::function<std::unique_ptr<QWidget>()> heavyPage() {
    // The page is built when the function is called, not when the list is made, so its
    // construction falls inside the measured time. The caller owns it.
    return [] { return std::unique_ptr<QWidget>(new Screen()); };
}

template <typename Screen>
std::function<bool(QWidget&)> heavyLoaded() {
    // The cast is unchecked, so a list must pair this with a page function that makes the same
    // Screen. The wait ends at the first false, so a screen fits here only if isLoading() is
    // already true when it is first asked; otherwise the page figure would stop before the load.
    return [](QWidget& w) { return !static_cast<Screen&>(w).isLoading(); };
}

// The dashboard tells the end of its load by counting the loads it completed.
bool heavyDashboardLoaded(QWidget& w) { return static_cast<HomeDashboardScreen&>(w).loadsCompleted() > 0; }

template <typename T>
bool heavyNotEmpty(QCoro::Task<T> task) {
    // Blocks until the task is done, for up to 180 seconds. An empty result counts as a failure,
    // since each list was filled beforehand and a quick pause over nothing would look like a good
    // figure.
    const T result = testing_support::runTask(std::move(task), 180'000);
    return !result.isEmpty();
}

// The order matters: heavyYearBench fetches from index 4 on to fill the device, because the first
// three lists come from heavyFill and habits from its own loop over months. Each function asks for
// instance() when it runs, since heavyRestart replaces the services between the measurements and a
// kept reference would be left dangling.
std::vector<HeavyList> heavyLists() {
    const QDate today = heavyNow().date();
    return {
        {"study sessions (history, 5,000)", [] { return heavyNotEmpty(FocusTimerService::instance().fetchSessions(50)); },
         heavyPage<SessionHistoryScreen>(), heavyLoaded<SessionHistoryScreen>()},
        {"to-dos (3,000)", [] { return heavyNotEmpty(DashboardService::instance().fetchTodosForDate(heavyNow())); },
         heavyPage<HomeDashboardScreen>(), heavyDashboardLoaded},
        {"journal (365 days)", [] { return heavyNotEmpty(JournalService::instance().fetchJournalList()); },
         heavyPage<StudyJournalScreen>(), heavyLoaded<StudyJournalScreen>()},
        {"habits (20, a year of ticks)",
         [today] {
             // A month is a struct and not a list, so heavyNotEmpty does not fit; its habits are
             // checked instead.
             const HabitsMonth month = testing_support::runTask(
                 HabitsService::instance().fetchMonth(today.year(), today.month()), 180'000);
             return !month.habits.isEmpty();
         },
         heavyPage<HabitsScreen>(), heavyLoaded<HabitsScreen>()},
        {"revision (300 trackers)", [] { return heavyNotEmpty(RevisionService::instance().fetch()); },
         heavyPage<RevisionScreen>(), heavyLoaded<RevisionScreen>()},
        {"syllabus (30 x 60 topics)", [] { return heavyNotEmpty(SyllabusService::instance().fetch()); },
         heavyPage<SubjectJournalScreen>(), heavyLoaded<SubjectJournalScreen>()},
        {"mocks (300)", [] { return heavyNotEmpty(MockService::instance().getMocks()); },
         [] { return std::unique_ptr<QWidget>(new MockDashboardScreen()); }, heavyLoaded<MockDashboardScreen>()},
        {"notifications (2,000)", [] { return heavyNotEmpty(NotificationsService::instance().fetch()); },
         heavyPage<NotificationsScreen>(), heavyLoaded<NotificationsScreen>()},
        {"reports (200)", [] { return heavyNotEmpty(ReportsService::instance().getMyReports()); },
         heavyPage<MyReportsScreen>(), heavyLoaded<MyReportsScreen>()},
        {"timetable (60 slots)", [] { return heavyNotEmpty(TimetableService::instance().fetch()); },
         heavyPage<TimetableScreen>(), heavyLoaded<TimetableScreen>()},
        {"goals (50)", [] { return heavyNotEmpty(GoalsService::instance().fetch()); }, heavyPage<GoalsScreen>(),
         heavyLoaded<GoalsScreen>()},
        {"exams (20)", [] { return heavyNotEmpty(ExamsService::instance().fetch()); },
         heavyPage<ExamCountdownScreen>(), heavyLoaded<ExamCountdownScreen>()},
    };
}

void yearPrint(const char* name, const HeavyFigures& f) {
    const auto ratio = [](double ms) {
        // The placeholder is six characters wide, like the formatted number, so the columns stay
        // in line.
        return ms < 0 ? QStringLiteral("   -- ") : QStringLiteral("%1").arg(ms / bench_support::kTwoFrameGoalMs, 6, 'f', 2);
    };
    // Checked before the verdict is printed, because -1 would pass each "at most" test below and
    // read as "within".
    const bool measured = f.fetch >= 0 && f.merge >= 0 && f.page >= 0;
    // The fetch and the page may take two frames, the merge only one. A ratio of 0.60 is therefore
    // fine for a fetch but "over" for a merge.
    const bool within = std::max(f.fetch, f.page) <= bench_support::kTwoFrameGoalMs &&
                        f.merge <= bench_support::kTwoFrameGoalMs / 2;
    std::printf("%-34s fetch %s  merge %s  page %s  (ms %.1f / %.1f / %.1f; %s)\n", name,
                ratio(f.fetch).toUtf8().constData(), ratio(f.merge).toUtf8().constData(),
                ratio(f.page).toUtf8().constData(), f.fetch, f.merge, f.page,
                !measured ? "not measured" : within ? "within" : "over");
}

int heavyYearBench(int argc, char** argv) {
    // Has to come before the environment is made: the child creates its own QCoreApplication in
    // heavyServe, and a process may hold only one.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--serve") == 0) return heavyServe(argc, argv);
    QString only;
    // Stops one short of the end so that argv[i + 1] exists; an --only without a value is ignored,
    // and the last of several wins. "--only mocks" selects "mocks (300)".
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--only") == 0) only = QString::fromUtf8(argv[i + 1]);

    // No server in this process, because the child answers; building thousands of records here
    // would show up as pauses of the very thread being watched.
    bench_support::BenchEnvironment env(argc, argv, {.server = false});
    if (!env.ready()) return 1;
    QLoggingCategory::setFilterRules(QStringLiteral("strivora.*.debug=false\nstrivora.*.info=false"));

    QProcess child;
    // Passes on only the child's error output. Its standard output stays a pipe, since the API
    // base arrives there.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The first argument repeats the name given to STRIVORA_BENCH_PROGRAM at the end, so the two
    // have to be changed together.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("heavy-year"), QStringLiteral("--serve")});
    // The wait for output makes sure the child is already listening and has written its address.
    // On failure the QProcess destructor ends the child.
    if (!child.waitForStarted(10'000) || !child.waitForReadyRead(60'000)) {
        std::fprintf(stderr, "the serving child did not start\n");
        return 1;
    }
    const QString apiBase = QString::fromUtf8(child.readLine().trimmed());
    AppEnv::setApiBaseUrlOverride(apiBase);
    heavyRestart(env.dataDir(), apiBase);
    heavyFill(LocalStorageService::instance());

    const std::vector<HeavyList> lists = heavyLists();
    // The lists only the server fills are fetched once whole first, as the device holds them after a year.
    {
        const QDate today = heavyNow().date();
        for (int m = 0; m < 12; ++m) {
            // addMonths cuts the day to the length of the target month (31 March back one month is
            // the last day of February), so the twelve steps reach twelve different months.
            const QDate month = today.addMonths(-m);
            (void)testing_support::runTask(HabitsService::instance().fetchMonth(month.year(), month.month()), 180'000);
        }
        // The results are ignored here, as a list that cannot be fetched shows up as not measured
        // later. This also uses up round 0 for these lists, so their measured fetch already meets
        // edited records.
        for (size_t i = 4; i < lists.size(); ++i) (void)lists[i].fetch();
    }

    // After a start the window is up before any page opens in it: the toolkit's one-time costs of a first widget
    // (the style sheet, the fonts, the icon font) are paid here, not by whichever page is measured first.
    {
        std::unique_ptr<QWidget> window(new GoalsScreen());
        window->resize(1200, 900);
        window->show();
        bench_support::settleEvents(200);
    }
    std::printf("longest pause of the interface's thread (a 5 ms timer), as a ratio to two frames (%.0f ms); a merge "
                "is within at 0.5 (a frame):\n",
                bench_support::kTwoFrameGoalMs);
    bool measured = true;
    for (const HeavyList& list : lists) {
        if (!only.isEmpty() && !QString::fromUtf8(list.name).startsWith(only)) continue;
        HeavyFigures f;
        // Puts the services back to a cold start, so the next fetch has to read the stored list
        // again instead of finding it in memory from the list before.
        heavyRestart(env.dataDir(), apiBase);
        {
            bench_support::PauseWatch watch;
            const bool ok = list.fetch();
            f.fetch = ok ? watch.stopMs() : -1;
        }
        // Lets work left over from the first fetch run out before the next watch starts, so it is
        // not charged to the merge.
        bench_support::settleEvents(50);
        {
            bench_support::PauseWatch watch;
            // No restart in between, so the services still hold the list, and the child has moved
            // to its next round.
            const bool ok = list.fetch();
            f.merge = ok ? watch.stopMs() : -1;
        }
        bench_support::settleEvents(50);
        // The page is to be the first thing opened after a start, so what the two fetches left in
        // memory has to go.
        heavyRestart(env.dataDir(), apiBase);
        {
            bench_support::PauseWatch watch;
            std::unique_ptr<QWidget> screen = list.page();
            screen->resize(1200, 900);
            screen->show();
            const bool loaded = testing_support::waitUntil([&] { return list.loaded(*screen); }, 180'000);
            // Stopped before the screen is destroyed, so the figure covers building, showing and
            // loading the page but not tearing it down.
            f.page = loaded ? watch.stopMs() : -1;
            // The page must be gone before the next restart drops the services under it.
            screen.reset();
        }
        bench_support::settleEvents(100);
        yearPrint(list.name, f);
        // Shows each line as soon as its list is done, even when the output goes to a pipe or a
        // file, where it would otherwise be held back.
        std::fflush(stdout);
        measured = measured && f.fetch >= 0 && f.merge >= 0 && f.page >= 0;
    }

    // Closing the input is the child's signal to leave; it is killed only if it has not ended
    // after ten seconds.
    child.closeWriteChannel();
    if (!child.waitForFinished(10'000)) child.kill();
    // The exit code tells whether the lists that ran were measured, not whether they met the goal:
    // a line marked "over" still returns 0.
    return measured ? 0 : 1;
}

} // namespace

STRIVORA_BENCH_PROGRAM("heavy-year", heavyYearBench);
