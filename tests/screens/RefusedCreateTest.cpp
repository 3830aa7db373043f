// Creates the server refuses for good. Each is told: a dialog that waited for the answer comes back with what was
// typed and the server's message, anything else says so in a red snack bar, also once the user has left the page;
// and nothing of it is left on the page, on the device or in the outbox.
#include "sync/NavigatorSyncFixture.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "screens/learning/DoubtsScreen.h"
#include "screens/mocks/MockEntryScreen.h"
#include "screens/revision/RevisionScreen.h"
#include "screens/timer/TimerScreen.h"
#include "screens/timetable/TimetableScreen.h"
#include "store/Preferences.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <functional>
#include <vector>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

// Gives null for a screen of another type, and the rows below use the result unchecked. A row's
// callbacks must therefore be handed the screen that its own build function made.
template <typename Screen>
Screen* refusedScreen(QWidget* w) {
    return qobject_cast<Screen*>(w);
}

// The visible widget of that name on the navigator (its pages and overlays).
template <typename T = QWidget>
T* refusedShown(const Navigator& navigator, const char* name) {
    // Hidden widgets of the same name are passed over, such as those on a page that is covered or
    // a tab that is not showing. Null means not there yet, which lets callers poll this inside
    // waitUntil.
    for (T* w : navigator.findChildren<T*>(QString::fromLatin1(name)))
        if (w->isVisible()) return w;
    return nullptr;
}

// Takes a plain QWidget so that one helper serves single-line and multi-line fields. Selecting the
// old content first makes the first typed key replace it; with an empty text no key is pressed and
// the old content stays.
void refusedType(QWidget* field, const QString& text) {
    ASSERT_NE(field, nullptr);
    if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
    if (auto* box = qobject_cast<QPlainTextEdit*>(field)) box->selectAll();
    QTest::keyClicks(field, text);
}

// Clicks the first visible match and stops. QAbstractButton::click() does nothing on a disabled
// button, so in that case the test fails later, when the expected POST does not come.
void refusedClickIn(const QWidget& root, const char* name) {
    for (auto* b : root.findChildren<QAbstractButton*>(QString::fromLatin1(name)))
        if (b->isVisible()) {
            b->click();
            return;
        }
    // This failure is not fatal: the caller runs on, and the wait for the POST then fails as well.
    ADD_FAILURE() << "no visible button " << name;
}

void refusedClick(const Navigator& navigator, const char* name) { refusedClickIn(navigator, name); }

// One row describes one kind of create from opening the screen to its traces, and both tests below
// run the whole table. A new kind of create needs only a new row, provided its path is not used by
// another row.
struct RefusedCreateCase {
    // Also becomes part of the typed text, so a leftover found on the device points to its row.
    const char* name;
    std::function<QWidget*()> build;                                 // the screen
    bool pushed;                                                     // a page pushed over the root, else the root
    std::function<void(QWidget* screen, Navigator&, const QString& typed)> create; // fills its form and saves
    // Must match the request path exactly; the refusal is registered under it and the sent
    // requests are looked up by it.
    QString path;                                                    // the POST the server refuses
    int status;
    // Sent in the body of the refusal. The class slot and exam target rows expect a fixed wording
    // without it; the other rows expect it in what the user is told.
    const char* message;                                             // the server's message
    // Decides which branch the first test takes: with a name it looks for the text inside the
    // dialog, with "" it looks for a snack bar.
    const char* dialog;                                              // the dialog that comes back ("": none)
    std::function<QString(const QString& typed)> told;               // what the page shows (snack bar, or in the dialog)
    std::function<QString(const QString& typed)> toldElsewhere;      // the snack bar once the page has gone
    // Whether the screen still lists what was refused; the first test expects false. The second
    // test cannot ask, because the screen is gone by then.
    std::function<bool(QWidget* screen, const QString& typed)> listed;
};

// Opens a dialog through the screen, types into its field (and `other` into the second one when given) and saves.
std::function<void(QWidget*, Navigator&, const QString&)> refusedDialogCreate(std::function<void(QWidget*)> open,
                                                                            const char* dialog, const char* field,
                                                                            const char* save, const char* other = "") {
    // Captures by copy, because the returned function runs long after this call has ended; the
    // char pointers stay valid since the table passes string literals. It returns void because the
    // ASSERT macros need that.
    return [=](QWidget* screen, Navigator& navigator, const QString& typed) {
        open(screen);
        // Some dialogs may not be there as soon as open returns, so the card is looked up only
        // after this wait.
        ASSERT_TRUE(waitUntil([&] { return refusedShown(navigator, dialog) != nullptr; })) << dialog;
        QWidget* card = refusedShown(navigator, dialog);
        // An empty field name means the dialog's first line edit, as in the exam target row.
        // value(0) gives null when there is none, which refusedType reports instead of crashing.
        refusedType(*field ? card->findChild<QWidget*>(QString::fromLatin1(field)) : card->findChildren<QLineEdit*>().value(0),
                    typed);
        // Used by the revision tracker row, whose form has an exam field beside the subject. The
        // text is fixed, since the checks look for the typed subject.
        if (*other) refusedType(card->findChild<QWidget*>(QString::fromLatin1(other)), QStringLiteral("UPSC"));
        // Searched for on the whole navigator and not just in the card.
        refusedClick(navigator, save);
    };
}

const std::vector<RefusedCreateCase>& refusedCreateCases() {
    // Built on the first call and shared by both tests. The callbacks get the screen, navigator
    // and text as arguments, so a row carries no state from one run to the next.
    static const std::vector<RefusedCreateCase> cases = {
        {"class slot", [] { return new TimetableScreen(); }, false,
         refusedDialogCreate([](QWidget* s) { refusedClickIn(*s, "timetableAddSlot"); }, "addSlotDialog",
                             "timetableSubjectField", "timetableSaveSlot"),
         "/timetables/t1/slots", 422, "Slot overlaps", "",
         [](const QString& t) { return QStringLiteral("Could not schedule \"") + t + QStringLiteral("\". Please try again."); },
         [](const QString& t) { return QStringLiteral("Could not schedule \"") + t + QStringLiteral("\". Please try again."); },
         [](QWidget* s, const QString& t) {
             const auto& list = refusedScreen<TimetableScreen>(s)->slotList();
             return std::any_of(list.begin(), list.end(), [&](const auto& slot) { return slot.subject == t; });
         }},
        {"exam target", [] { return new TimetableScreen(); }, false,
         refusedDialogCreate([](QWidget* s) { refusedClickIn(*s, "timetableAddTargetLink"); }, "addExamTargetDialog", "",
                             "timetableAddTarget"),
         "/exams", 400,
         "Exam date is in the past", "",
         [](const QString&) { return QStringLiteral("Could not add exam. The date must be in the future."); },
         [](const QString&) { return QStringLiteral("Could not add exam. The date must be in the future."); },
         [](QWidget* s, const QString& t) {
             const auto& exams = refusedScreen<TimetableScreen>(s)->exams();
             return std::any_of(exams.begin(), exams.end(), [&](const auto& e) { return e.title == t; });
         }},
        {"revision tracker", [] { return new RevisionScreen(); }, false,
         refusedDialogCreate([](QWidget* s) { refusedScreen<RevisionScreen>(s)->_showNewTrackerModal(); },
                             "revisionNewTrackerDialog", "newTrackerSubject", "newTrackerConfirm", "newTrackerExam"),
         "/revision-tracker", 422, "Subject already tracked", "revisionNewTrackerDialog",
         [](const QString&) { return QStringLiteral("Subject already tracked"); },
         [](const QString& t) {
             // With the dialog gone the message alone would not say what failed, so the snack bar
             // names the subject too: "Could not create the revision tracker for Left behind
             // revision tracker: Subject already tracked".
             return QStringLiteral("Could not create the revision tracker for ") + t + QStringLiteral(": Subject already tracked");
         },
         [](QWidget* s, const QString& t) {
             const auto& trackers = refusedScreen<RevisionScreen>(s)->trackers();
             return std::any_of(trackers.begin(), trackers.end(), [&](const auto& tr) { return tr.subject == t; });
         }},
        {"revision topic", [] { return new RevisionScreen(); }, false,
         refusedDialogCreate([](QWidget* s) { refusedScreen<RevisionScreen>(s)->_showAddTopicModal(); },
                             "revisionAddTopicDialog", "addTopicName", "addTopicConfirm"),
         "/revision-tracker/add-topic", 400, "Topic name too long", "revisionAddTopicDialog",
         [](const QString&) { return QStringLiteral("Topic name too long"); },
         [](const QString& t) {
             return QStringLiteral("Could not add \"") + t + QStringLiteral("\" to Revision Tracker: Topic name too long");
         },
         [](QWidget* s, const QString& t) {
             // Topics sit inside trackers, so a leftover could be in whichever tracker is on the
             // page.
             for (const auto& tracker : refusedScreen<RevisionScreen>(s)->trackers())
                 for (const auto& topic : tracker.topics)
                     if (topic.name == t) return true;
             return false;
         }},
        {"mock", [] { return new MockEntryScreen(); }, true,
         [](QWidget* s, Navigator& navigator, const QString& typed) {
             // The title field must be on the visible tab before it is looked up, as refusedShown
             // skips hidden widgets; the events processed next let the switch take effect.
             refusedScreen<MockEntryScreen>(s)->showTab(1);
             QApplication::processEvents();
             refusedType(refusedShown(navigator, "manualTitle"), typed);
             refusedClick(navigator, "manualSave");
         },
         "/mocks", 422, "Title is taken", "",
         [](const QString&) { return QStringLiteral("Failed to create mock: ApiException (422): Title is taken"); },
         [](const QString&) { return QStringLiteral("Failed to create mock: ApiException (422): Title is taken"); },
         [](QWidget*, const QString&) { return false; }},
        {"study session", [] { return new TimerScreen(); }, false,
         [](QWidget* s, Navigator& navigator, const QString& typed) {
             // Started detached so that this callback can go on to fill in and save the modal that
             // the call brings up.
             async::startDetached(refusedScreen<TimerScreen>(s)->_saveActiveSession(60), QStringLiteral("test session"));
             ASSERT_TRUE(waitUntil([&] { return refusedShown(navigator, "focusSessionCompleteModal") != nullptr; }));
             // The text goes into the notes, so the expected message names the subject instead.
             // The text still matters for the search of the device, and the row's last callback
             // checks that the session log is empty.
             refusedType(refusedShown(navigator, "sessionNotesField"), typed);
             refusedClick(navigator, "sessionSaveButton");
         },
         "/study-sessions", 400, "Session too short", "",
         [](const QString&) { return QStringLiteral("Could not save the session for Mathematics: Session too short"); },
         [](const QString&) { return QStringLiteral("Could not save the session for Mathematics: Session too short"); },
         [](QWidget* s, const QString&) { return !refusedScreen<TimerScreen>(s)->viewState()._sessionLogs.isEmpty(); }},
        {"subject tag", [] { return new TimerScreen(); }, false,
         refusedDialogCreate(
             [](QWidget* s) {
                 // Detached for the same reason as the session above: the dialog is filled in
                 // while the call is still pending.
                 async::startDetached(refusedScreen<TimerScreen>(s)->_showAddSubjectDialog(), QStringLiteral("test subject"));
             },
             "addSubjectDialog", "addSubjectField", "addSubjectConfirm"),
         "/user/subjects", 422, "Subject exists", "",
         [](const QString& t) { return QStringLiteral("Could not add the subject \"") + t + QStringLiteral("\": Subject exists"); },
         [](const QString& t) { return QStringLiteral("Could not add the subject \"") + t + QStringLiteral("\": Subject exists"); },
         [](QWidget* s, const QString& t) { return refusedScreen<TimerScreen>(s)->viewState()._subjects.contains(t); }},
        {"doubt", [] { return new DoubtsScreen(); }, false,
         refusedDialogCreate([](QWidget* s) { refusedScreen<DoubtsScreen>(s)->_showAskDoubtDialog(); }, "askDoubtSheet",
                             "doubtTitleField", "postDoubt"),
         "/doubts", 422, "Title too vague", "",
         [](const QString& t) { return QStringLiteral("Could not post \"") + t + QStringLiteral("\": Title too vague"); },
         [](const QString& t) { return QStringLiteral("Could not post \"") + t + QStringLiteral("\": Title too vague"); },
         [](QWidget* s, const QString& t) {
             const auto& doubts = refusedScreen<DoubtsScreen>(s)->doubts();
             return std::any_of(doubts.begin(), doubts.end(), [&](const auto& d) { return d.title == t; });
         }},
    };
    return cases;
}

class RefusedCreateTest : public NavigatorSyncFixture {
protected:
    // The base set-up has to run first, because it provides the server that is scripted here.
    void SetUp() override {
        NavigatorSyncFixture::SetUp();
        // Reads the screens make find nothing; the one timetable is there.
        server->setFallback([](const RecordedRequest&) { return ScriptedResponse::json(404, {{"message", "Not found"}}); });
        // The id "t1" is the one in the class slot row's path, so that create depends on this
        // timetable being loaded and active. It starts without slots, so a slot found later can
        // only come from the refused create.
        server->route("GET", "/timetables",
                      ScriptedResponse::json(200, Json::array({Json{{"id", "t1"}, {"name", "My Timetable"}, {"isActive", true},
                                                                     {"slots", Json::array()}}})));
    }
    // The case's screen on the navigator, loaded.
    QPointer<QWidget> openScreen(const RefusedCreateCase& c) {
        // The guarded pointer turns null when the navigator destroys the screen, which is how the
        // second test proves that the page is gone.
        QPointer<QWidget> screen = c.build();
        if (c.pushed) {
            // A pushed page needs something beneath it, so that the second test can leave it with
            // pop().
            navigator->setRoot(new QLabel(QStringLiteral("Below")));
            navigator->push(screen);
        } else {
            navigator->setRoot(screen);
        }
        // Events are processed twice: first so that the page can start its reads, then, once the
        // server is idle, so that it can take in the answers. The form is filled in only after
        // that.
        QApplication::processEvents();
        server->waitIdle();
        QApplication::processEvents();
        return screen;
    }
    // The server refuses the case's create, after holdMs.
    void refuse(const RefusedCreateCase& c, int holdMs = 0) {
        ScriptedResponse refusal = ScriptedResponse::json(c.status, {{"message", c.message}});
        // With 0 the refusal comes at once, while the page is still shown; the second test passes
        // 300 to gain time to leave.
        refusal.delayMs = holdMs;
        server->route("POST", c.path, refusal);
    }
    // Includes the snack bars still waiting their turn, so a message queued behind another counts.
    // When nothing is shown the list may start with an empty text, which does not disturb the
    // searches for full messages.
    QStringList told() const { return QStringList(navigator->currentSnackBarText()) + navigator->waitingSnackBarTexts(); }
    // Whether the navigator still holds overlay contents aside. The first test waits for this to
    // end along with the dialog's return, and the second expects nothing to be held once the page
    // has gone.
    bool keeping() const { return !navigator->keepingContents().isEmpty(); }
    QWidget* shownDialog(const char* name) const {
        // Looks at the overlay contents themselves, not at widgets inside them, so the name must
        // be that of the dialog's top widget.
        for (QWidget* content : navigator->overlayContents())
            if (content->objectName() == QLatin1String(name) && content->isVisible()) return content;
        return nullptr;
    }
    // Whether anything on the device (a stored list, the outbox) still holds the text.
    static bool keptAnywhere(const QString& text) {
        Preferences& prefs = LocalStorageService::instance().prefs();
        for (const QString& key : prefs.keys()) {
            // A key does not tell which type is stored under it, so both are tried, with a missing
            // value read as empty. Searching for a part of the value also finds the text inside a
            // larger stored record.
            if (prefs.getString(key).value_or(QString()).contains(text)) return true;
            // Joined with a line break, which the typed texts do not contain, so a match cannot
            // arise across two entries.
            if (prefs.getStringList(key).value_or(QStringList()).join(u'\n').contains(text)) return true;
        }
        return false;
    }
    bool posted(const RefusedCreateCase& c) const {
        const auto sent = server->requestsTo(c.path);
        // The method is checked because a screen may also read from the same path, and such a GET
        // must not pass for the create.
        return std::any_of(sent.begin(), sent.end(), [](const RecordedRequest& r) { return r.method == "POST"; });
    }

};

// With the page shown: the dialog that waited for the answer comes back with what was typed and the server's
// message in it; the others say it in a red snack bar. Nothing of it is listed, stored or queued.
TEST_F(RefusedCreateTest, ARefusedCreateIsToldAndLeavesNothingBehind) {
    for (const RefusedCreateCase& c : refusedCreateCases()) {
        SCOPED_TRACE(c.name);
        // For the last row this gives "Refused doubt", distinct from the texts of the other rows
        // and of the second test.
        const QString typed = QStringLiteral("Refused ") + QString::fromLatin1(c.name);
        // Registered before the screen opens, so the refusal is in place whenever the create goes
        // out.
        refuse(c);
        QPointer<QWidget> screen = openScreen(c);
        // A failed ASSERT inside the callback only leaves the callback; this wrapper makes it end
        // the test as well.
        ASSERT_NO_FATAL_FAILURE(c.create(screen, *navigator, typed));
        ASSERT_TRUE(waitUntil([&] { return posted(c); }));
        // The answer must have arrived and been handled before anything is checked, or "nothing
        // left behind" could be true merely because it is too early.
        server->waitIdle();
        waitIdle();

        if (*c.dialog) {
            // Both conditions are needed: the dialog must be visible and the navigator must have
            // stopped holding it aside.
            ASSERT_TRUE(waitUntil([&] { return shownDialog(c.dialog) != nullptr && !keeping(); }));
            QWidget* dialog = shownDialog(c.dialog);
            auto* refusal = dialog->findChild<QLabel*>(QStringLiteral("overlayRefusal"));
            ASSERT_NE(refusal, nullptr);
            EXPECT_TRUE(refusal->isVisible());
            EXPECT_EQ(refusal->text(), c.told(typed));
            const auto fields = dialog->findChildren<QLineEdit*>();
            // The user must not have to type it again, so one of the line edits still has to hold
            // the text.
            EXPECT_TRUE(std::any_of(fields.begin(), fields.end(), [&](const QLineEdit* f) { return f->text() == typed; }));
            // The dialog already shows the reason, so no snack bar, shown or waiting, may repeat
            // it.
            for (const QString& t : told()) EXPECT_FALSE(t.contains(QString::fromLatin1(c.message))) << "told twice";
        } else {
            EXPECT_TRUE(waitUntil([&] { return told().contains(c.told(typed)); })) << c.told(typed).toStdString();
            EXPECT_EQ(told().count(c.told(typed)), 1);
            EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
        }
        // The page was not left, so it must still exist; the next check also passes it on to be
        // used.
        ASSERT_TRUE(screen);
        EXPECT_FALSE(c.listed(screen, typed));
        EXPECT_FALSE(keptAnywhere(typed));
        // A refusal is final: an entry left in the outbox would mean the create could be sent
        // again.
        EXPECT_TRUE(store().getOutbox().empty());
        // A dialog that came back is still open here and has to go before the next row opens its
        // own screen on the same navigator.
        navigator->closeAllOverlays();
        server->waitIdle();
    }
}

// The user left the page while the answer was on its way: a red snack bar names what was not made and why, over
// whatever is shown now, and nothing of it is kept.
TEST_F(RefusedCreateTest, ARefusedCreateIsToldAfterThePageWasLeft) {
    for (const RefusedCreateCase& c : refusedCreateCases()) {
        SCOPED_TRACE(c.name);
        const QString typed = QStringLiteral("Left behind ") + QString::fromLatin1(c.name);
        // The 300 ms must outlast the steps up to leaving the page, otherwise the refusal would
        // arrive while the page is still there.
        refuse(c, 300);
        QPointer<QWidget> screen = openScreen(c);
        ASSERT_NO_FATAL_FAILURE(c.create(screen, *navigator, typed));
        // The page is left only after the request has reached the server, so the row tests a
        // create in flight and not one that was dropped.
        ASSERT_TRUE(waitUntil([&] { return posted(c); }));
        if (c.pushed)
            navigator->pop();
        else
            navigator->setRoot(new QLabel(QStringLiteral("Another page")));
        // Qt may put off objects released with deleteLater() until control returns to an outer
        // event loop, so their deletion is forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // From here on the message cannot come from the page itself; something that outlives it
        // has to show it.
        EXPECT_TRUE(screen.isNull());

        EXPECT_TRUE(waitUntil([&] { return told().contains(c.toldElsewhere(typed)); })) << c.toldElsewhere(typed).toStdString();
        EXPECT_EQ(navigator->lastSnackBarKind(), u"error");
        server->waitIdle();
        // Counting comes after everything has settled, so that a second, later copy of the message
        // would be caught too.
        waitIdle();
        QApplication::processEvents();
        EXPECT_EQ(told().count(c.toldElsewhere(typed)), 1);
        // Even for the rows whose dialog comes back in the first test, no dialog may open over the
        // page now shown.
        EXPECT_EQ(navigator->overlayCount(), 0);
        EXPECT_FALSE(keeping());
        // Leaving early must not change the outcome: neither the stored lists nor the outbox may
        // hold on to the refused text.
        EXPECT_FALSE(keptAnywhere(typed));
        EXPECT_TRUE(store().getOutbox().empty());
    }
}

} // namespace
