// The timer screen's cards: subject chips with add and remove, the figures, today's history rows and their
// removal, and the navigation out of the screen.
#include "TimerScreenFixture.h"

#include "screens/timer/AddSubjectDialog.h"

#include <QLineEdit>

namespace timer_ui_test {
namespace {

// Adds the card helpers to the fixture. They look widgets up by object name on every call instead
// of keeping pointers, because a reload or a removal may replace the chips and rows between two
// steps of a test.
class TimerCardsTest : public TimerScreenFixture {
protected:
    QStringList chipTexts() {
        QCoreApplication::processEvents(); // new chips show on the next turn of the loop
        QStringList out;
        // Hidden chips are skipped: a chip just created stays hidden until it is shown, and one
        // taken off the card must not count either.
        for (auto* chip : navigator->findChildren<timer_ui::SelectTile*>(QStringLiteral("subjectChip")))
            if (!chip->isHidden()) out << chip->text();
        return out;
    }
    // The delete confirmation on top (a closed one may linger until its deletion).
    QWidget* confirmDialog() {
        // Only the overlay on top is looked at, and its object name must match, so any other
        // dialog on top gives null here.
        OverlayHandle* top = navigator->topOverlay();
        QWidget* content = top ? top->content() : nullptr;
        return content && content->objectName() == u"confirmDeleteDialog" ? content : nullptr;
    }
    // Waits for the confirmation itself, so a caller may use it right after the click that opens
    // the dialog. A failed ASSERT leaves only this helper; the test goes on and fails at its next
    // check.
    void confirm(bool yes) {
        ASSERT_TRUE(waitUntil([this] { return confirmDialog() != nullptr; }));
        auto* b = confirmDialog()->findChild<QAbstractButton*>(yes ? QStringLiteral("confirmDeleteButton") : QStringLiteral("confirmDeleteCancel"));
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    // Empty while no confirmation is on top, which lets tests wait for a non-empty title as the
    // sign that the dialog has opened.
    QString confirmTitle() {
        QLabel* l = confirmDialog() ? confirmDialog()->findChild<QLabel*>(QStringLiteral("confirmDeleteTitle")) : nullptr;
        return l ? l->text() : QString();
    }
    // Opens the dialog only when none is on top, so it can also type into one that stayed open. It
    // does not wait for the dialog to close, since a blank name leaves it there; callers check the
    // overlays themselves.
    void addSubject(const QString& typed) {
        if (!topDialog()) click(QStringLiteral("addSubjectButton"));
        ASSERT_TRUE(waitUntil([this] { return topDialog() != nullptr; }));
        AddSubjectDialog* dialog = topDialog();
        dialog->field()->setText(typed);
        auto* add = dialog->findChild<QAbstractButton*>(QStringLiteral("addSubjectConfirm"));
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
    }
    AddSubjectDialog* topDialog() {
        OverlayHandle* top = navigator->topOverlay();
        return top ? qobject_cast<AddSubjectDialog*>(top->content()) : nullptr;
    }
    QStringList rowMetas() {
        QStringList out;
        for (auto* l : navigator->findChildren<timer_ui::ElideLabel*>(QStringLiteral("historyRowMeta")))
            if (!l->isHidden()) out << l->text();
        return out;
    }
};

// Names are trimmed before they are stored and compared with case: "Geometry" and "geometry" end
// up side by side, while adding "English" leaves exactly one entry of that name and selects it.
TEST_F(TimerCardsTest, AddingSubjectsTrimsSelectsAndKeepsExactDuplicatesOut) {
    open();
    EXPECT_EQ(chipTexts(), FocusTimerService::defaultSubjects());
    addSubject(QStringLiteral("  Geometry  "));
    ASSERT_TRUE(waitUntil([this] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(screen().viewState()._selectedSubject, u"Geometry");
    // A new subject goes to the end, at index 7 behind the seven defaults. value() gives an empty
    // string for a short list, so a missing chip fails the comparison instead of stopping the run.
    EXPECT_EQ(chipTexts().value(7), u"Geometry");
    ASSERT_TRUE(waitUntil([this] { return requests("POST", "/user/subjects").size() == 1; }));

    addSubject(QStringLiteral("English"));
    EXPECT_EQ(screen().viewState()._subjects.count(QStringLiteral("English")), 1);
    EXPECT_EQ(screen().viewState()._selectedSubject, u"English");
    addSubject(QStringLiteral("geometry"));
    EXPECT_TRUE(screen().viewState()._subjects.contains(QStringLiteral("geometry")));
    EXPECT_TRUE(screen().viewState()._subjects.contains(QStringLiteral("Geometry")));

    // A blank name keeps the dialog open.
    addSubject(QStringLiteral("   "));
    EXPECT_EQ(navigator->overlayCount(), 1);
    auto* cancel = topDialog()->findChild<QAbstractButton*>(QStringLiteral("addSubjectCancel"));
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    ASSERT_TRUE(waitUntil([this] { return navigator->overlayCount() == 0; }));
    // Cancelling after the rejected blank name leaves the selection on the last subject that was
    // added.
    EXPECT_EQ(screen().viewState()._selectedSubject, u"geometry");
}

// Covers both ways into the confirmation, the signal alone and a real held press, then the rule
// that one subject must remain. The server's subjects are set before open() because the first load
// fetches them.
TEST_F(TimerCardsTest, LongPressRemovesASubjectAfterConfirmation) {
    serverSubjects = Json::array({"Physics", "Chemistry"});
    open();
    ASSERT_TRUE(waitUntil([this] { return chipTexts() == QStringList({"Physics", "Chemistry"}); }));
    EXPECT_EQ(screen().viewState()._selectedSubject, u"Physics");
    // Finds the visible chip with exactly this text, or null. It searches anew each time, since
    // the chips may have been rebuilt after a removal.
    auto chip = [this](const QString& text) -> timer_ui::SelectTile* {
        for (auto* c : navigator->findChildren<timer_ui::SelectTile*>(QStringLiteral("subjectChip")))
            if (!c->isHidden() && c->text() == text) return c;
        return nullptr;
    };
    // Emitting the signal tests the dialog without depending on how long a press must last.
    Q_EMIT chip(QStringLiteral("Physics"))->longPressed();
    ASSERT_TRUE(waitUntil([this] { return !confirmTitle().isEmpty(); }));
    EXPECT_EQ(confirmTitle(), u"Delete Subject \"Physics\"?");
    EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("confirmDeleteMessage"))->text(), u"Are you sure you want to remove this subject tag?");
    confirm(false);
    ASSERT_TRUE(waitUntil([this] { return navigator->overlayCount() == 0; }));
    EXPECT_EQ(chipTexts(), QStringList({"Physics", "Chemistry"}));

    // A held press is the long press (and no tap).
    QTest::mousePress(chip(QStringLiteral("Physics")), Qt::LeftButton);
    // The wait keeps the event loop turning while the button is down, so the chip's hold time can
    // run out; the longer limit leaves room for it.
    ASSERT_TRUE(waitUntil([this] { return !confirmTitle().isEmpty(); }, 3000));
    // The release goes to the chip while it still exists; confirming first would remove Physics
    // and leave nothing to release.
    QTest::mouseRelease(chip(QStringLiteral("Physics")), Qt::LeftButton);
    confirm(true);
    ASSERT_TRUE(waitUntil([this] { return chipTexts() == QStringList({"Chemistry"}); }));
    // The removed subject was the selected one, so the selection has to move to a subject that is
    // left.
    EXPECT_EQ(screen().viewState()._selectedSubject, u"Chemistry");
    ASSERT_TRUE(waitUntil([this] { return requests("DELETE", "/user/subjects/").size() == 1; }));

    // The last subject stays: a long press does nothing.
    Q_EMIT chip(QStringLiteral("Chemistry"))->longPressed();
    // Nothing is expected to happen, so there is no condition to wait for; the short pause gives a
    // dialog the chance to appear before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(chipTexts(), QStringList({"Chemistry"}));
}

TEST_F(TimerCardsTest, FiguresFromTodaysSummary) {
    // 150 minutes in 4 sessions are 37.5 a session, shown as 38m. Against the goal of 120 minutes
    // that is 125%, which is capped at 100% with 0m left.
    serverSummary = Json{{"todayMinutes", 150}, {"sessionCount", 4}};
    open();
    ASSERT_TRUE(waitUntil([this] { return find<QLabel>(QStringLiteral("statTileFigure1"))->text() == u"2h 30m"; }));
    EXPECT_EQ(find<QLabel>(QStringLiteral("statTileFigure2"))->text(), u"4");
    EXPECT_EQ(find<QLabel>(QStringLiteral("statTileFigure3"))->text(), u"38m");
    EXPECT_EQ(find<QLabel>(QStringLiteral("statTileFigure4"))->text(), u"100%");
    QStringList hints;
    for (auto* l : navigator->findChildren<QLabel*>(QStringLiteral("statTileHint"))) hints << l->text();
    EXPECT_EQ(hints, QStringList({"2h goal", "Target: 6 sessions", "High efficiency", "0m left"}));
}

TEST_F(TimerCardsTest, HistoryRowsShowMoodsOfAnyDayAndRemoveThroughTheDialog) {
    const QDateTime yesterday = morning().addDays(-1);
    // The times are relative to 10:00: ss_1 ends at 09:00 today, ss_2 at 10:00 and ss_3 at 08:00
    // the day before. The moods cover a known one, an unknown one and an empty one.
    serverSessions = Json::array({sessionJson("ss_1", "Physics", 1500, morning().addSecs(-3600), "GOOD"),
                                  sessionJson("ss_2", "English", 600, yesterday, "FOCUSED", "TIMED"),
                                  sessionJson("ss_3", "Maths", 90, yesterday.addSecs(-7200), "")});
    open();
    ASSERT_TRUE(waitUntil([this] { return screen().viewState()._sessionLogs.size() == 3; }));
    const auto& rows = screen().viewState()._sessionLogs;
    EXPECT_EQ(rows[0].subject, u"Physics");
    EXPECT_EQ(rows[0].duration, u"25m 0s");
    EXPECT_EQ(rows[0].color, QColor(0x06, 0xB6, 0xD4));
    // A known mood gets its emoji, an unknown one is shown as it came, and an empty one drops out
    // together with its separator. Rows of another day show only the time.
    EXPECT_EQ(rowMetas(), (QStringList{QStringLiteral("Pomodoro \u2022 \U0001F60A Good \u2022 09:00 AM"),
                                       QStringLiteral("Timed \u2022 FOCUSED \u2022 10:00 AM"),
                                       QStringLiteral("Pomodoro \u2022 08:00 AM")}));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("historyEmpty"))->isVisibleTo(navigator.get()));

    auto removeButtons = [this] { return navigator->findChildren<QAbstractButton*>(QStringLiteral("historyRowRemove")); };
    // Index 1 is the second row, ss_2, which the message and the DELETE path below confirm.
    QTest::mouseClick(removeButtons().at(1), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] { return !confirmTitle().isEmpty(); }));
    EXPECT_EQ(confirmTitle(), u"Delete Session Log?");
    EXPECT_EQ(confirmDialog()->findChild<QLabel*>(QStringLiteral("confirmDeleteMessage"))->text(), u"Are you sure you want to remove this 10m 0s English session?");
    // The scripted DELETE answers with success but does not change this list. Without ss_2 taken
    // out before the confirmation, the reload after the removal would bring the row back.
    serverSessions = Json::array({serverSessions[0], serverSessions[2]});
    confirm(true);
    ASSERT_TRUE(waitUntil([this] { return hasMessage(QStringLiteral("Session log removed \u2713")); }));
    ASSERT_TRUE(waitUntil([this] { return requests("DELETE", "/study-sessions/").size() == 1; }));
    EXPECT_EQ(requests("DELETE", "/study-sessions/"), QStringList({"/study-sessions/ss_2"}));
    // The first load belongs to open(), the second to the removal; the size is checked only after
    // that reload, so it reflects the server's list too.
    ASSERT_TRUE(waitUntil([this] { return screen().loadsCompleted() >= 2; }));
    EXPECT_EQ(screen().viewState()._sessionLogs.size(), 2);
}

// A session without an id has nothing to name in a DELETE path, so its removal must change only
// the card: no request and no further load.
TEST_F(TimerCardsTest, ARowWithoutAnIdLeavesOnlyTheCard) {
    open();
    StudySessionModel loose;
    loose.subject = QStringLiteral("Maths");
    loose.durationSeconds = 60;
    loose.completedAt = morning();
    screen()._populateSessionLogs({loose});
    runTask(screen()._loadTimerData()); // nothing cached, nothing on the server: the row stays
    ASSERT_EQ(screen().viewState()._sessionLogs.size(), 1);
    const int loads = screen().loadsCompleted();
    // The count of loads is taken and the recorded requests are dropped just before the removal,
    // so the checks below see only what the removal causes.
    server->clearRequests();
    click(QStringLiteral("historyRowRemove"));
    confirm(true);
    ASSERT_TRUE(waitUntil([this] { return screen().viewState()._sessionLogs.isEmpty(); }));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("historyEmpty"))->isVisibleTo(navigator.get()));
    // The absence of a request means something only once the server has nothing left to handle.
    server->waitIdle();
    EXPECT_TRUE(requests("DELETE", "/study-sessions").isEmpty());
    EXPECT_EQ(screen().loadsCompleted(), loads);
}

TEST_F(TimerCardsTest, EmptyHistoryAndNavigation) {
    open();
    EXPECT_TRUE(find<QWidget>(QStringLiteral("historyEmpty"))->isVisibleTo(navigator.get()));
    QStringList empty;
    for (auto* l : navigator->findChildren<QLabel*>(QStringLiteral("historyEmptyText"))) empty << l->text();
    EXPECT_EQ(empty, QStringList({"No sessions logged today yet.", "Start the focus timer above or tap + Log!"}));
    QList<int> asked;
    // The pages are asked for by index: the history button asks for 8 and the back button for 0,
    // in the order of the clicks.
    QObject::connect(&screen(), &TimerScreen::navigateRequested, [&](int i) { asked << i; });
    click(QStringLiteral("historyViewAllButton"));
    click(QStringLiteral("timerBackButton"));
    EXPECT_EQ(asked, (QList<int>{8, 0}));
}

// Looks at the state between the cached rows and the refresh: 30 of the 45 cached sessions are
// shown, and the screen no longer counts as loading.
TEST_F(TimerCardsTest, MoreThanThirtyCachedSessionsShowTheFirstThirtyUntilTheRefresh) {
    JsonList cached;
    for (int i = 0; i < 45; ++i) {
        StudySessionModel m;
        m.id = QStringLiteral("c_%1").arg(i);
        m.subject = QStringLiteral("Subject %1").arg(i);
        m.durationSeconds = 600 + i * 10;
        m.type = QStringLiteral("POMODORO");
        // Each session ends ten minutes before the previous one, from 09:50 back to 02:30, so the
        // list is newest first and stays within one day.
        m.completedAt = morning().addSecs(-600 * (i + 1));
        m.createdAt = m.completedAt;
        cached.push_back(m.toJson());
    }
    LocalStorageService::instance().saveEntityList(StoreKeys::cachedStudySessions, cached);
    // The dropped answer keeps the server from supplying a list that would replace the cached
    // rows.
    server->route("GET", "/study-sessions", ScriptedResponse::dropped());
    // Does not wait for a completed load, because the state before the refresh ends is the one to
    // check.
    open(std::nullopt, 1100, false);
    EXPECT_EQ(screen().viewState()._sessionLogs.size(), 30);
    EXPECT_FALSE(screen().viewState()._isLoading);
}

} // namespace
} // namespace timer_ui_test
