// Dialogs that save a change. Against a server that holds its answers, each is gone as soon as it is pressed, a
// double press sends one request, the change reaches the server once and its message names what was saved. On a
// store that cannot write, each says so once and comes back with what was typed, nothing of it is queued or
// listed, and the same dialog saves once the store has room again.
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "AppRootFlow.h"
#include "MainNavigationApp.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "models/todos/TodoModel.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/habits/HabitsScreen.h"
#include "screens/revision/RevisionScreen.h"
#include "screens/timer/TimerScreen.h"
#include "screens/timetable/TimetableScreen.h"
#include "services/auth/AuthService.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <functional>
#include <map>
#include <optional>
#include <vector>

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::StoreFault;
using testing_support::waitUntil;

namespace {

const QString kUnkept = QStringLiteral("Could not save on this device: attempt to write a readonly database.");

struct UnkeptDialogCase {
    const char* name;
    std::function<QWidget*()> build;             // the screen, set as the navigator's root
    std::function<void(QWidget* screen)> open;   // opens the dialog on it
    const char* dialog;                          // the dialog's objectName
    const char* field;                           // its text field (empty: its first line edit)
    const char* save;                            // its save button
    std::function<bool(QWidget* screen, const QString& typed)> listed;
    const char* otherField = "";                 // a second field the dialog requires
    std::function<QString(const QString& typed)> message = {}; // what it tells once saved (none: nothing)
    int tab = 0;                                 // the main frame's screen that holds it
};

template <typename Screen>
Screen* as(QWidget* w) {
    return qobject_cast<Screen*>(w);
}

void clickNamed(QWidget* root, const char* name) {
    for (auto* b : root->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
        if (b->isVisible()) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no visible button " << name;
}

class UnkeptDialogTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        clock->setNow(QDateTime(QDate(2025, 3, 3), QTime(10, 0)).toMSecsSinceEpoch());
        navigator = std::make_unique<Navigator>();
        NavigationService::instance().setNavigator(navigator.get());
        navigator->resize(1100, 900);
        navigator->show();
        // Every message given, also one whose four seconds on screen ran out while a slow run went on.
        QObject::connect(navigator.get(), &Navigator::snackBarRequested, navigator.get(),
                         [this](const QString& message, const QString&) { toldHistory << message; });
        // Reads answer; every write finds the server gone, so each change is kept here and queued.
        server->setFallback([](const testing_support::RecordedRequest&) { return ScriptedResponse::dropped(); });
        server->route("GET", "/habits", ScriptedResponse::json(200, {{"habits", Json::array({Json{{"id", "h1"}, {"name", "Read"}}})}}));
        const Json slot = {{"id", "s1"}, {"subject", "English"}, {"notes", ""}, {"location", ""}, {"color", "#8B5CF6"},
                           {"dayOfWeek", 0}, {"startTime", "09:30"}, {"endTime", "11:00"}, {"repeatWeekly", true},
                           {"cancelled", false}, {"oneTimeDate", nullptr}};
        server->route("GET", "/timetables",
                      ScriptedResponse::json(200, Json::array({Json{{"id", "t1"}, {"name", "My Timetable"}, {"isActive", true},
                                                                     {"slots", Json::array({slot})}}})));
        server->route("GET", "/exams",
                      ScriptedResponse::json(200, Json::array({Json{{"id", "x1"}, {"title", "Prelims"},
                                                                     {"examDate", "2025-06-01T10:00:00Z"}}})));
        store().saveEntityList(StoreKeys::todos,
                               JsonList{TodoModel(QStringLiteral("td1"), QStringLiteral("Essay"), TodoPriority::low, false).toJson()});
    }
    void TearDown() override {
        navigator.reset();
        NavigationService::instance().setNavigator(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SyncFixture::TearDown();
    }

    QWidget* shownDialog(const char* name) const {
        for (QWidget* content : navigator->overlayContents())
            if (content->objectName() == QLatin1String(name) && content->isVisible()) return content;
        return nullptr;
    }
    int timesTold() const { return int(toldHistory.count(kUnkept)); }
    int queuedWith(const QString& typed) {
        int count = 0;
        for (const SyncAction& a : store().getOutbox())
            if (QString::fromStdString(a.payload.dump()).contains(typed)) ++count;
        return count;
    }
    bool queued(const QString& typed) { return queuedWith(typed) > 0; }
    // Every snack bar message given since the test began, in order.
    QStringList told() const { return toldHistory; }
    bool keeping() const { return !navigator->keepingContents().isEmpty(); }
    QLineEdit* typedField(QWidget* dialog, const UnkeptDialogCase& c) const {
        return *c.field ? dialog->findChild<QLineEdit*>(QString::fromLatin1(c.field)) : dialog->findChildren<QLineEdit*>().value(0);
    }
    // The case's screen as the root page, its dialog open and `typed` in its field.
    void openAndType(const UnkeptDialogCase& c, const QString& typed, QPointer<QWidget>& screen, QPointer<QWidget>& dialog) {
        screen = c.build();
        navigator->setRoot(screen);
        QApplication::processEvents();
        server->waitIdle();
        c.open(screen);
        ASSERT_TRUE(waitUntil([&] { return shownDialog(c.dialog) != nullptr; }));
        dialog = shownDialog(c.dialog);
        QLineEdit* field = typedField(dialog, c);
        ASSERT_NE(field, nullptr);
        field->setText(typed);
        if (*c.otherField) dialog->findChild<QLineEdit*>(QString::fromLatin1(c.otherField))->setText(QStringLiteral("UPSC"));
    }
    // Runs `meanwhile` as the open dialog steps aside, before its change is kept, then presses save on a store
    // that cannot write (the fault starts after `meanwhile`) and waits for the outcome.
    void saveUnkeptWhile(QWidget* dialog, const UnkeptDialogCase& c, const std::function<void()>& meanwhile) {
        QPointer<OverlayHandle> handle = navigator->topOverlay();
        ASSERT_NE(handle, nullptr);
        std::optional<StoreFault> fault;
        const QMetaObject::Connection stepAside =
            QObject::connect(handle, &OverlayHandle::keepingStarted, navigator.get(), [&] {
                meanwhile();
                fault.emplace(store().prefs(), StoreFault::Kind::ReadOnly);
            });
        clickNamed(dialog, c.save);
        QObject::disconnect(stepAside);
        ASSERT_TRUE(fault.has_value()) << "the dialog did not step aside";
        ASSERT_TRUE(waitUntil([&] { return !keeping(); }));
        QApplication::processEvents();
    }
    // The signed-in account "u1", from its stored session as at start-up.
    void signIn() {
        store().setAccessToken(QStringLiteral("token-u1"));
        store().setUserData(Json{{"id", "u1"}, {"name", "Riya Sharma"}, {"email", "riya@example.com"}, {"role", "STUDENT"}});
        AuthService::instance().restoreCachedSession();
        ASSERT_TRUE(AuthService::instance().isAuthenticated());
    }
    // Signs out as the user does (the session's end runs to completion).
    static void signOut() {
        runTask(AuthService::instance().logout());
        ASSERT_FALSE(AuthService::instance().isAuthenticated());
    }
    // The app's root flow as the page, past its splash, showing the main frame of the signed-in account.
    void openFrame(QPointer<AppRootFlow>& root) {
        ASSERT_NO_FATAL_FAILURE(signIn());
        root = new AppRootFlow(nullptr);
        navigator->setRoot(root);
        clock->advance(2200); // past the splash
        ASSERT_TRUE(waitUntil([&] { return root->currentView() == u"main"; }));
    }
    // The case's dialog opened on its screen of the frame, `typed` in its field.
    void openInFrame(AppRootFlow* root, const UnkeptDialogCase& c, const QString& typed, QPointer<QWidget>& dialog) {
        ASSERT_TRUE(waitUntil([&] { return root->currentView() == u"main"; }));
        NavigationService::instance().openTab(c.tab);
        auto* frame = root->findChild<MainNavigationApp*>();
        ASSERT_NE(frame, nullptr);
        QPointer<QWidget> screen = frame->scaffold()->currentScreen();
        QApplication::processEvents();
        server->waitIdle();
        c.open(screen);
        ASSERT_TRUE(waitUntil([&] { return shownDialog(c.dialog) != nullptr; }));
        dialog = shownDialog(c.dialog);
        typedField(dialog, c)->setText(typed);
        if (*c.otherField) dialog->findChild<QLineEdit*>(QString::fromLatin1(c.otherField))->setText(QStringLiteral("UPSC"));
    }
    // Any field on screen (the navigator holds every page and dialog) that shows text.
    bool showsTyped(const QString& typed) const {
        const auto fields = navigator->findChildren<QLineEdit*>();
        return std::any_of(fields.begin(), fields.end(), [&](const QLineEdit* f) { return f->isVisible() && f->text() == typed; });
    }

    std::unique_ptr<Navigator> navigator;
    QStringList toldHistory;
};

// The dialogs, each on its screen, with what it lists and tells once its change is saved.
std::vector<UnkeptDialogCase> savingDialogCases() {
    std::vector<UnkeptDialogCase> cases = {
        {"add habit", [] { return new HabitsScreen(); }, [](QWidget* s) { clickNamed(s, "addHabitLink"); }, "addHabitDialog", "",
         "addHabitButton",
         [](QWidget* s, const QString& typed) {
             const auto& habits = as<HabitsScreen>(s)->habits();
             return std::any_of(habits.begin(), habits.end(), [&](const auto& h) { return h.name == typed; });
         }},
        {"rename habit", [] { return new HabitsScreen(); },
         [](QWidget* s) { async::startDetached(as<HabitsScreen>(s)->_showEditHabitModal(0), QStringLiteral("test rename")); },
         "editHabitDialog", "", "saveHabitButton",
         [](QWidget* s, const QString& typed) {
             const auto& habits = as<HabitsScreen>(s)->habits();
             return std::any_of(habits.begin(), habits.end(), [&](const auto& h) { return h.name == typed; });
         }},
        {"edit timetable slot", [] { return new TimetableScreen(); },
         [](QWidget* s) {
             auto* screen = as<TimetableScreen>(s);
             ASSERT_FALSE(screen->classSlots().isEmpty());
             async::startDetached(screen->_openEditSlotModal(screen->classSlots().front()), QStringLiteral("test edit"));
         },
         "editSlotDialog", "timetableSubjectField", "timetableSaveChanges",
         [](QWidget* s, const QString& typed) {
             const auto& list = as<TimetableScreen>(s)->slotList();
             return std::any_of(list.begin(), list.end(), [&](const auto& slot) { return slot.subject == typed; });
         }},
        {"add timetable slot", [] { return new TimetableScreen(); }, [](QWidget* s) { clickNamed(s, "timetableAddSlot"); },
         "addSlotDialog", "timetableSubjectField", "timetableSaveSlot",
         [](QWidget* s, const QString& typed) {
             const auto& list = as<TimetableScreen>(s)->slotList();
             return std::any_of(list.begin(), list.end(), [&](const auto& slot) { return slot.subject == typed; });
         }},
        {"add exam target", [] { return new TimetableScreen(); }, [](QWidget* s) { clickNamed(s, "timetableAddTargetLink"); },
         "addExamTargetDialog", "", "timetableAddTarget",
         [](QWidget* s, const QString& typed) {
             const auto& exams = as<TimetableScreen>(s)->exams();
             return std::any_of(exams.begin(), exams.end(), [&](const auto& e) { return e.title == typed; });
         }},
        {"edit to-do", [] { return new HomeDashboardScreen(); }, [](QWidget* s) { clickNamed(s, "todoEdit"); }, "editTaskDialog",
         "editTaskTitle", "primaryButton",
         [](QWidget* s, const QString& typed) {
             const auto& todos = as<HomeDashboardScreen>(s)->dashboardData().todos;
             return std::any_of(todos.begin(), todos.end(), [&](const TodoModel& t) { return t.title == typed; });
         }},
        {"new revision tracker", [] { return new RevisionScreen(); },
         [](QWidget* s) { as<RevisionScreen>(s)->_showNewTrackerModal(); }, "revisionNewTrackerDialog", "newTrackerSubject",
         "newTrackerConfirm",
         [](QWidget* s, const QString& typed) {
             const auto& trackers = as<RevisionScreen>(s)->trackers();
             return std::any_of(trackers.begin(), trackers.end(), [&](const auto& t) { return t.subject == typed; });
         },
         "newTrackerExam"},
        {"add revision topic", [] { return new RevisionScreen(); }, [](QWidget* s) { as<RevisionScreen>(s)->_showAddTopicModal(); },
         "revisionAddTopicDialog", "addTopicName", "addTopicConfirm",
         [](QWidget* s, const QString& typed) {
             for (const auto& t : as<RevisionScreen>(s)->trackers())
                 for (const auto& topic : t.topics)
                     if (topic.name == typed) return true;
             return false;
         }},
        {"add timer subject", [] { return new TimerScreen(); },
         [](QWidget* s) { async::startDetached(as<TimerScreen>(s)->_showAddSubjectDialog(), QStringLiteral("test subject")); },
         "addSubjectDialog", "addSubjectField", "addSubjectConfirm",
         [](QWidget* s, const QString& typed) { return as<TimerScreen>(s)->viewState()._subjects.contains(typed); }},
        {"add exam countdown", [] { return new ExamCountdownScreen(); },
         [](QWidget* s) { as<ExamCountdownScreen>(s)->showAddExamModal(); }, "addExamDialog", "examNameField", "saveExamButton",
         [](QWidget* s, const QString& typed) {
             const auto& rows = as<ExamCountdownScreen>(s)->rows();
             return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.title == typed; });
         }},
        {"edit exam countdown", [] { return new ExamCountdownScreen(); },
         [](QWidget* s) { as<ExamCountdownScreen>(s)->showEditExamModal(QStringLiteral("x1")); }, "editExamDialog",
         "examNameField", "saveExamButton",
         [](QWidget* s, const QString& typed) {
             const auto& rows = as<ExamCountdownScreen>(s)->rows();
             return std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.title == typed; });
         }},
    };
    const std::map<std::string, std::function<QString(const QString&)>> messages = {
        {"add habit", [](const QString& t) { return QStringLiteral("Added \"") + t + QStringLiteral("\" to habits \u2713"); }},
        {"rename habit", [](const QString&) { return QStringLiteral("Habit updated \u2713"); }},
        {"edit timetable slot", [](const QString&) { return QStringLiteral("Timetable slot updated ✓"); }},
        {"add timetable slot", [](const QString& t) { return QStringLiteral("Scheduled \"") + t + QStringLiteral("\" for 3 Mar 2025 ✓"); }},
        {"add exam target", [](const QString& t) { return QStringLiteral("Target \"") + t + QStringLiteral("\" added ✓"); }},
        {"edit to-do", [](const QString&) { return QStringLiteral("Task updated successfully \u2713"); }},
        {"new revision tracker", [](const QString& t) { return QStringLiteral("Created Revision Tracker for ") + t + QStringLiteral(" ✓"); }},
        {"add revision topic", [](const QString& t) { return QStringLiteral("Topic \"") + t + QStringLiteral("\" added to Revision Tracker ✓"); }},
        {"add exam countdown", [](const QString& t) { return QStringLiteral("Added \"") + t + QStringLiteral("\" countdown \u2713"); }},
        {"edit exam countdown", [](const QString&) { return QStringLiteral("Exam details updated \u2713"); }},
    };
    const std::map<std::string, int> tabs = {
        {"add habit", 11},         {"rename habit", 11},       {"edit timetable slot", 2}, {"add timetable slot", 2},
        {"add exam target", 2},    {"edit to-do", 0},          {"new revision tracker", 5}, {"add revision topic", 5},
        {"add timer subject", 1},  {"add exam countdown", 9},  {"edit exam countdown", 9},
    };
    for (UnkeptDialogCase& c : cases) {
        if (const auto it = messages.find(c.name); it != messages.end()) c.message = it->second;
        c.tab = tabs.at(c.name);
    }
    return cases;
}

TEST_F(UnkeptDialogTest, ADialogKeepsWhatWasTypedUntilTheDeviceCanSaveIt) {
    const std::vector<UnkeptDialogCase> cases = savingDialogCases();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("Typed for ") + QString::fromLatin1(c.name);
        QPointer<QWidget> screen;
        QPointer<QWidget> dialog;
        ASSERT_NO_FATAL_FAILURE(openAndType(c, typed, screen, dialog));
        const int toldBefore = timesTold();
        const int messagesBefore = c.message ? int(told().count(c.message(typed))) : 0;
        {
            StoreFault fault(store().prefs(), StoreFault::Kind::ReadOnly);
            clickNamed(dialog, c.save);
            // It steps aside while the change is saved, and comes back once the device has said no.
            EXPECT_TRUE(waitUntil([&] { return timesTold() > toldBefore && !keeping(); }));
            QApplication::processEvents();
        }
        EXPECT_EQ(timesTold(), toldBefore + 1);
        EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
        if (!dialog || shownDialog(c.dialog) != dialog) {
            ADD_FAILURE() << "the dialog did not come back and what was typed is lost";
            continue;
        }
        EXPECT_EQ(navigator->overlayContents().value(navigator->overlayCount() - 1), dialog.data());
        EXPECT_EQ(typedField(dialog, c)->text(), typed);
        EXPECT_FALSE(queued(typed));
        EXPECT_FALSE(c.listed(screen, typed));
        if (c.message) {
            EXPECT_EQ(told().count(c.message(typed)), messagesBefore);
        }

        clickNamed(dialog, c.save);
        ASSERT_TRUE(waitUntil([&] { return shownDialog(c.dialog) == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return c.listed(screen, typed); }));
        EXPECT_TRUE(waitUntil([&] { return queued(typed); }));
        EXPECT_LE(timesTold(), toldBefore + 1);
        server->waitIdle();
    }
}

// A dialog whose change is not kept comes back only over the page it was opened on: once the user went to another
// page meanwhile, even one closed again since, it ends without a result and nothing of it is kept or listed (the
// user was told once that the change could not be saved).
TEST_F(UnkeptDialogTest, ADialogNotKeptAfterItsPageWasLeftDoesNotComeBack) {
    for (const auto& c : savingDialogCases())
        for (const bool backAgain : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (backAgain ? ", a page pushed and popped" : ", a page pushed"));
            const QString typed = QStringLiteral("Left behind in ") + QString::fromLatin1(c.name);
            QPointer<QWidget> screen;
            QPointer<QWidget> dialog;
            ASSERT_NO_FATAL_FAILURE(openAndType(c, typed, screen, dialog));
            const int toldBefore = timesTold();
            ASSERT_NO_FATAL_FAILURE(saveUnkeptWhile(dialog, c, [&] {
                navigator->push(new QLabel(QStringLiteral("Another page")));
                if (backAgain) navigator->pop();
            }));
            EXPECT_EQ(timesTold(), toldBefore + 1);
            EXPECT_EQ(navigator->currentPage() == screen, backAgain);
            EXPECT_EQ(navigator->overlayCount(), 0);
            EXPECT_EQ(shownDialog(c.dialog), nullptr);
            EXPECT_FALSE(showsTyped(typed));
            EXPECT_FALSE(queued(typed));
            EXPECT_FALSE(c.listed(screen, typed));
            server->waitIdle();
        }
}

// Nor does it come back once its account has signed out meanwhile, though its page is still there.
TEST_F(UnkeptDialogTest, ADialogNotKeptAfterASignOutDoesNotComeBack) {
    server->route("POST", "/auth/logout", ScriptedResponse::json(200, Json::object()));
    for (const auto& c : savingDialogCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(signIn());
        const QString typed = QStringLiteral("Typed before signing out of ") + QString::fromLatin1(c.name);
        QPointer<QWidget> screen;
        QPointer<QWidget> dialog;
        ASSERT_NO_FATAL_FAILURE(openAndType(c, typed, screen, dialog));
        ASSERT_NO_FATAL_FAILURE(saveUnkeptWhile(dialog, c, [] { signOut(); }));
        EXPECT_EQ(navigator->currentPage(), screen.data());
        EXPECT_EQ(navigator->overlayCount(), 0);
        EXPECT_EQ(shownDialog(c.dialog), nullptr);
        EXPECT_FALSE(showsTyped(typed));
        server->waitIdle();
    }
}

// In the main frame: a sign-out ends each dialog, open or stepped aside while its change is kept, and the sign-in
// screen that takes the frame's place shows nothing of what was typed.
TEST_F(UnkeptDialogTest, ASignOutEndsTheFramesDialogsAndTheSignInScreenShowsNothingOfThem) {
    server->route("POST", "/auth/logout", ScriptedResponse::json(200, Json::object()));
    QPointer<AppRootFlow> root;
    ASSERT_NO_FATAL_FAILURE(openFrame(root));
    for (const auto& c : savingDialogCases())
        for (const bool keepingMeanwhile : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (keepingMeanwhile ? ", while its change is kept" : ", while it is open"));
            if (!AuthService::instance().isAuthenticated()) {
                ASSERT_NO_FATAL_FAILURE(signIn());
            }
            const QString typed = QStringLiteral("Typed in the frame for ") + QString::fromLatin1(c.name);
            QPointer<QWidget> dialog;
            ASSERT_NO_FATAL_FAILURE(openInFrame(root, c, typed, dialog));

            if (keepingMeanwhile) {
                ASSERT_NO_FATAL_FAILURE(saveUnkeptWhile(dialog, c, [] { signOut(); }));
            } else {
                ASSERT_NO_FATAL_FAILURE(signOut());
            }
            QApplication::processEvents();
            EXPECT_EQ(root->currentView(), u"auth");
            EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }));
            EXPECT_EQ(navigator->overlayCount(), 0);
            EXPECT_FALSE(keeping());
            EXPECT_FALSE(showsTyped(typed));
            server->waitIdle();
        }
}

// Nor does it come back over another screen of the frame chosen meanwhile (in its rail or bottom bar).
TEST_F(UnkeptDialogTest, ADialogNotKeptAfterAnotherScreenOfTheFrameWasChosenDoesNotComeBack) {
    QPointer<AppRootFlow> root;
    ASSERT_NO_FATAL_FAILURE(openFrame(root));
    const UnkeptDialogCase c = savingDialogCases().front();
    ASSERT_EQ(std::string(c.name), "add habit");
    const QString typed = QStringLiteral("Typed before choosing another screen");
    QPointer<QWidget> dialog;
    ASSERT_NO_FATAL_FAILURE(openInFrame(root, c, typed, dialog));
    auto* frame = root->findChild<MainNavigationApp*>();
    const int toldBefore = timesTold();

    ASSERT_NO_FATAL_FAILURE(saveUnkeptWhile(dialog, c, [frame] { frame->_setScreenIndex(2); }));
    EXPECT_EQ(timesTold(), toldBefore + 1);
    EXPECT_NE(qobject_cast<TimetableScreen*>(frame->scaffold()->currentScreen()), nullptr);
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(shownDialog(c.dialog), nullptr);
    EXPECT_FALSE(showsTyped(typed));
    EXPECT_FALSE(queued(typed));
    server->waitIdle();
}

// Against a server that holds every answer a while: each dialog is gone as soon as it is pressed, and the page
// behind it is usable; a double press sends the change once; the message names what was saved, not what the form
// held later; the change reaches the server once and is listed.
class SavingDialogTest : public UnkeptDialogTest {
protected:
    void SetUp() override {
        UnkeptDialogTest::SetUp();
        server->setFallback([made = std::make_shared<int>(0)](const testing_support::RecordedRequest& r) {
            if (r.method == "GET") return ScriptedResponse::dropped();
            Json record = r.json().is_object() ? r.json() : Json::object();
            record["id"] = "srv_" + std::to_string(++*made);
            ScriptedResponse held = ScriptedResponse::json(r.method == "POST" ? 201 : 200, record);
            held.delayMs = 300;
            return held;
        });
    }
    // The writes that carry text, excluding reads.
    int sentWith(const QString& text) const {
        int count = 0;
        for (const auto& r : server->requests())
            if (r.method != "GET" && QString::fromUtf8(r.body).contains(text)) ++count;
        return count;
    }
};

TEST_F(SavingDialogTest, EachClosesWhenPressedAndSavesWhatItGaveOnce) {
    const QString later = QStringLiteral("Typed after saving");
    for (const auto& c : savingDialogCases()) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("Saved for ") + QString::fromLatin1(c.name);
        QPointer<QWidget> screen;
        QPointer<QWidget> dialog;
        ASSERT_NO_FATAL_FAILURE(openAndType(c, typed, screen, dialog));
        QAbstractButton* save = nullptr;
        for (auto* b : dialog->findChildren<QAbstractButton*>(QString::fromLatin1(c.save)))
            if (b->isVisible()) save = b;
        ASSERT_NE(save, nullptr);
        const QStringList toldBefore = told();

        save->click();
        EXPECT_EQ(navigator->overlayCount(), 0) << "the dialog waits on the request";
        EXPECT_EQ(shownDialog(c.dialog), nullptr);
        save->click(); // a double press
        if (dialog) typedField(dialog, c)->setText(later);

        if (c.message) {
            const QString message = c.message(typed);
            EXPECT_TRUE(waitUntil([&] { return told().contains(message); })) << message.toStdString();
        }
        EXPECT_TRUE(waitUntil([&] { return c.listed(screen, typed); }));
        server->waitIdle();
        QApplication::processEvents();
        // Sent once, or (a to-do, written here first) waiting once in the outbox for its next run.
        EXPECT_EQ(sentWith(typed) + queuedWith(typed), 1);
        EXPECT_EQ(sentWith(later), 0);
        if (c.message) {
            EXPECT_EQ(told().count(c.message(typed)) - toldBefore.count(c.message(typed)), 1);
        }
        for (const QString& t : told()) EXPECT_FALSE(t.contains(later)) << t.toStdString();
        EXPECT_FALSE(c.listed(screen, later));
        EXPECT_EQ(navigator->overlayCount(), 0);
        EXPECT_FALSE(keeping());
    }
}

} // namespace
