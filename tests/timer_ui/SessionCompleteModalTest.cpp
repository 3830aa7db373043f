// The session-complete dialog on a real navigator: its texts, the subject list it offers, and what each way out
// returns.
#include "TaskRunner.h"

#include "screens/timer/FocusSessionCompleteModal.h"
#include "screens/timer/TimerWidgets.h"

#include <QAbstractButton>
#include "widgets/navigation/Navigator.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// Opens the dialog on a shown navigator, so that overlays, clicks and the awaited result run as
// they do in the app.
class SessionCompleteModalTest : public ::testing::Test {
protected:
    void SetUp() override {
        navigator = std::make_unique<Navigator>();
        navigator->resize(900, 900);
        navigator->show();
    }

    // Opens the dialog and answers it with the named button after prepare() ran on it.
    std::optional<SessionModalResult> answer(QStringList subjects, int seconds, QString initial, const QString& button,
                                             const std::function<void(FocusSessionCompleteModal&)>& prepare = {}) {
        // The outer optional says whether show() has returned, the inner one whether it gave a
        // result. A forced close sets the outer and leaves the inner empty.
        std::optional<std::optional<SessionModalResult>> result;
        // The lambda captures nothing and takes its values as parameters, because it is a
        // temporary that is gone while the coroutine still waits; parameters live in the coroutine
        // itself. The task starts at once and runs on after its handle is dropped, so the dialog
        // is already open on the next line.
        [](Navigator* nav, QStringList s, int d, QString i, std::optional<std::optional<SessionModalResult>>& out) -> QCoro::Task<> {
            out = co_await FocusSessionCompleteModal::show(nav, s, d, i);
        }(navigator.get(), std::move(subjects), seconds, std::move(initial), result);
        OverlayHandle* top = navigator->topOverlay();
        auto* modal = top ? qobject_cast<FocusSessionCompleteModal*>(top->content()) : nullptr;
        // ASSERT_ macros need a function returning void, so this helper records the failure and
        // returns by hand.
        EXPECT_NE(modal, nullptr);
        if (!modal) return std::nullopt;
        if (prepare) prepare(*modal);
        auto* b = modal->findChild<QAbstractButton*>(button);
        EXPECT_NE(b, nullptr) << button.toStdString();
        if (b) QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        // A timeout and a dialog closed without a result both come out as nullopt here.
        return result.value_or(std::nullopt);
    }

    std::unique_ptr<Navigator> navigator;
};

// An empty list is replaced by the built-in subjects. The initial subject, or Mathematics without
// one, is selected, and goes to the front only if the list lacks it: Geometry is put before
// English, while Reasoning keeps its second place.
TEST_F(SessionCompleteModalTest, SubjectListsAndPreselection) {
    struct Case {
        QStringList subjects;
        QString initial;
        QStringList offered;
        QString selected;
    };
    const QStringList builtIn = FocusSessionCompleteModal::builtInSubjects();
    const Case cases[] = {
        {{}, {}, builtIn, "Mathematics"},
        {{}, "History", QStringList{"History"} + builtIn, "History"},
        {{"English", "Reasoning"}, "Geometry", {"Geometry", "English", "Reasoning"}, "Geometry"},
        {{"English", "Reasoning"}, "Reasoning", {"English", "Reasoning"}, "Reasoning"},
        {{"English"}, {}, {"Mathematics", "English"}, "Mathematics"},
    };
    for (const Case& c : cases) {
        const QStringList callers = c.subjects;
        FocusSessionCompleteModal modal(c.subjects, 60, c.initial);
        modal.ensurePolished(); // the body joins the card when it is polished
        EXPECT_EQ(modal.offeredSubjects(), c.offered) << c.initial.toStdString();
        EXPECT_EQ(modal.selectedSubject(), c.selected);
        auto* combo = modal.findChild<QComboBox*>(QStringLiteral("sessionSubjectCombo"));
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), c.offered.size());
        EXPECT_EQ(combo->currentText(), c.selected);
        EXPECT_EQ(c.subjects, callers); // the caller's list is never changed
    }
    EXPECT_EQ(builtIn, (QStringList{"Mathematics", "Physics", "Chemistry", "Biology", "Reasoning", "English", "General Awareness"}));
}

// Hours appear only from 3600 s on: 59 gives 00:59, while 3725 is 1 h, 2 min and 5 s and gives
// 01:02:05.
TEST_F(SessionCompleteModalTest, TitleAndDurationLine) {
    const std::pair<int, QString> cases[] = {{0, "00:00"}, {59, "00:59"}, {1500, "25:00"}, {3600, "01:00:00"}, {3725, "01:02:05"}};
    for (const auto& [seconds, text] : cases) {
        FocusSessionCompleteModal modal({}, seconds, {});
        modal.ensurePolished();
        EXPECT_EQ(modal.findChild<QLabel*>(QStringLiteral("sessionModalDuration"))->text(), text + QStringLiteral(" of focused study"));
        EXPECT_EQ(modal.findChild<QLabel*>(QStringLiteral("sessionModalTitle"))->text(), QStringLiteral("Focus session completed \U0001F389"));
    }
}

// Without any input the mood is Great and the notes are an empty text. The dialog must also have
// left the navigator by the time its result arrives.
TEST_F(SessionCompleteModalTest, SaveUntouchedGivesTheDefaults) {
    const auto result = answer({"English"}, 1500, "English", QStringLiteral("sessionSaveButton"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->type, SessionModalResultType::save);
    EXPECT_EQ(result->subject, u"English");
    EXPECT_EQ(result->mood, u"Great");
    EXPECT_EQ(result->notes, u"");
    EXPECT_EQ(navigator->overlayCount(), 0);
}

// The choices come back with discard and continue as well as with save, so the caller can still
// use them. The close button means continue, not discard.
TEST_F(SessionCompleteModalTest, EveryWayOutCarriesTheChoices) {
    const std::pair<QString, SessionModalResultType> buttons[] = {
        {"sessionSaveButton", SessionModalResultType::save},
        {"sessionDiscardButton", SessionModalResultType::discard},
        {"sessionContinueButton", SessionModalResultType::continueSession},
        {"sessionModalClose", SessionModalResultType::continueSession},
    };
    for (const auto& [button, type] : buttons) {
        const auto result = answer({"English", "Reasoning"}, 90, "English", button, [](FocusSessionCompleteModal& m) {
            auto* combo = m.findChild<QComboBox*>(QStringLiteral("sessionSubjectCombo"));
            combo->setCurrentIndex(1);
            // Qt emits activated only when a user picks an entry, not for setCurrentIndex(), so
            // the test sends it itself. Index 1 is Reasoning because English is already in the
            // list and nothing is put before it.
            Q_EMIT combo->activated(1);
            QTest::mouseClick(m.findChild<QAbstractButton*>(QStringLiteral("sessionMood_Bad")), Qt::LeftButton);
            // The blanks and the line break around the note are there to be trimmed; those inside
            // it stay.
            m.findChild<QPlainTextEdit*>(QStringLiteral("sessionNotesField"))->setPlainText(QStringLiteral("  Vectors, ch. 3 \n"));
        });
        ASSERT_TRUE(result) << button.toStdString();
        EXPECT_EQ(result->type, type) << button.toStdString();
        EXPECT_EQ(result->subject, u"Reasoning");
        EXPECT_EQ(result->mood, u"Bad");
        EXPECT_EQ(result->notes, u"Vectors, ch. 3");
    }
}

// Notes made only of white space come back empty. A mood is matched without regard to case, so
// okay selects Okay, and an unknown name leaves that selection alone.
TEST_F(SessionCompleteModalTest, BlankNotesAndOneMoodAtATime) {
    const auto result = answer({}, 60, {}, QStringLiteral("sessionSaveButton"), [](FocusSessionCompleteModal& m) {
        m.findChild<QPlainTextEdit*>(QStringLiteral("sessionNotesField"))->setPlainText(QStringLiteral(" \n\t \n"));
        m.selectMood(QStringLiteral("okay"));
        int selected = 0;
        // Adds up the tiles that report themselves selected; exactly 1 shows that choosing Okay
        // also released the default, Great.
        for (const auto& mood : FocusSessionCompleteModal::moods())
            selected += m.findChild<timer_ui::SelectTile*>(QStringLiteral("sessionMood_") + mood.label)->isSelected();
        EXPECT_EQ(selected, 1);
        m.selectMood(QStringLiteral("Sleepy")); // not a mood: the selection stays
    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->notes, u"");
    EXPECT_EQ(result->mood, u"Okay");
    EXPECT_EQ(result->subject, u"Mathematics");
}

// Does not use answer(), which presses a button and cannot tell an empty result from a missing
// one. The difference matters here: the outer optional must be set and the inner one empty.
TEST_F(SessionCompleteModalTest, ATapOutsideDoesNotCloseAndAForcedCloseGivesNoResult) {
    std::optional<std::optional<SessionModalResult>> result;
    [](Navigator* nav, std::optional<std::optional<SessionModalResult>>& out) -> QCoro::Task<> {
        out = co_await FocusSessionCompleteModal::show(nav, {}, 60, {});
    }(navigator.get(), result);
    ASSERT_EQ(navigator->overlayCount(), 1);
    // False means the overlay refused to go, so a stray click cannot lose a finished session.
    EXPECT_FALSE(navigator->dismissTopOverlay());
    EXPECT_EQ(navigator->overlayCount(), 1);
    navigator->closeAllOverlays();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
}

} // namespace
