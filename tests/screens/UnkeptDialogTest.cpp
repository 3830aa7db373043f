// Dialogs that save a change on this device, on a store that cannot write: each says so once and stays open with
// what was typed, nothing of it is queued or listed, and the same dialog saves once the store has room again.
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "models/todos/TodoModel.h"
#include "screens/dashboard/HomeDashboardScreen.h"
#include "screens/exams/ExamCountdownScreen.h"
#include "screens/habits/HabitsScreen.h"
#include "screens/revision/RevisionScreen.h"
#include "screens/timer/TimerScreen.h"
#include "screens/timetable/TimetableScreen.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <functional>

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
    int timesTold() const {
        return int(navigator->currentSnackBarText() == kUnkept) + int(navigator->waitingSnackBarTexts().count(kUnkept));
    }
    bool queued(const QString& typed) {
        for (const SyncAction& a : store().getOutbox())
            if (QString::fromStdString(a.payload.dump()).contains(typed)) return true;
        return false;
    }
    bool keeping() const {
        OverlayHandle* top = navigator->topOverlay();
        return top && top->isKeeping();
    }

    std::unique_ptr<Navigator> navigator;
};

TEST_F(UnkeptDialogTest, ADialogKeepsWhatWasTypedUntilTheDeviceCanSaveIt) {
    const UnkeptDialogCase cases[] = {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("Typed for ") + QString::fromLatin1(c.name);
        QPointer<QWidget> screen = c.build();
        navigator->setRoot(screen);
        QApplication::processEvents();
        server->waitIdle();
        c.open(screen);
        ASSERT_TRUE(waitUntil([&] { return shownDialog(c.dialog) != nullptr; }));
        QPointer<QWidget> dialog = shownDialog(c.dialog);
        QLineEdit* field = *c.field ? dialog->findChild<QLineEdit*>(QString::fromLatin1(c.field))
                                    : dialog->findChildren<QLineEdit*>().value(0);
        ASSERT_NE(field, nullptr);
        field->setText(typed);
        if (*c.otherField) dialog->findChild<QLineEdit*>(QString::fromLatin1(c.otherField))->setText(QStringLiteral("UPSC"));
        const int toldBefore = timesTold();
        {
            StoreFault fault(store().prefs(), StoreFault::Kind::ReadOnly);
            clickNamed(dialog, c.save);
            EXPECT_TRUE(waitUntil([&] { return timesTold() > toldBefore && !keeping(); }));
            QApplication::processEvents();
        }
        EXPECT_EQ(timesTold(), toldBefore + 1);
        EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
        if (!dialog || shownDialog(c.dialog) != dialog) {
            ADD_FAILURE() << "the dialog closed and what was typed is lost";
            continue;
        }
        EXPECT_EQ(field->text(), typed);
        EXPECT_FALSE(queued(typed));
        EXPECT_FALSE(c.listed(screen, typed));

        clickNamed(dialog, c.save);
        ASSERT_TRUE(waitUntil([&] { return shownDialog(c.dialog) == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return c.listed(screen, typed); }));
        EXPECT_TRUE(waitUntil([&] { return queued(typed); }));
        EXPECT_LE(timesTold(), toldBefore + 1);
        server->waitIdle();
    }
}

} // namespace
