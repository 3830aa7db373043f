// The timer screen against the real engine on a fake clock and the loopback server: opening, following the
// engine, saving through the dialog, completion and breaks, and the controls.
#include "TimerScreenFixture.h"

#include "StoreFault.h"

#include "services/timer/PipService.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>

namespace timer_ui_test {
namespace {

using testing_support::StoreFault;

// The helpers look a widget up by object name on each call and keep no pointer, because several
// tests close the screen with navigator.reset() and open another. A pointer taken from the first
// screen would be useless after that.
class TimerScreenTest : public TimerScreenFixture {
protected:
    timer_ui::RadialDial* dial() { return find<timer_ui::RadialDial>(QStringLiteral("timerDial")); }
    QPushButton* wideSave() { return find<QPushButton>(QStringLiteral("timerWideSaveButton")); }
    // isVisibleTo asks whether the button would show inside the navigator, so the answer depends
    // on the screen's own hiding of it and not on whether the test window is on display.
    bool wideSaveShown() { return wideSave()->isVisibleTo(navigator.get()); }
    // Waits for the dialog before looking for its button, since the dialog may open some time
    // after the click that asked for it. The ASSERTs need a void function, and a failed one leaves
    // just this helper: the test that called it runs on.
    void clickModal(const QString& button) {
        auto* m = waitForModal();
        ASSERT_NE(m, nullptr);
        auto* b = m->findChild<QAbstractButton*>(button);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
};

// The requested mode is matched without regard to case, and a null, unknown or absent request
// falls back to Pomodoro. A session already running overrides the request altogether.
TEST_F(TimerScreenTest, RequestedModeUnlessASessionRuns) {
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("Stopwatch"), "Stopwatch"}, {QStringLiteral("stopwatch"), "Stopwatch"}, {QStringLiteral("Timed"), "Timed"},
        {QString(), "Pomodoro"}, {QStringLiteral("anything"), "Pomodoro"}, {std::nullopt, "Pomodoro"}};
    for (const auto& [request, mode] : cases) {
        open(request, 1100, false);
        EXPECT_EQ(screen().viewState()._currentMode, mode);
        // Closes the screen so that the next case opens a new one and its mode comes from that
        // request, not from the case before.
        navigator.reset();
    }
    // The session starts while no screen exists, so the mode, subject and running flag checked
    // below can only have come from the engine: the screen was asked for Timed and shows Pomodoro.
    runTask(engine().startCountdown(1500, false, QStringLiteral("Pomodoro"), QStringLiteral("English")));
    open(QStringLiteral("Timed"));
    EXPECT_EQ(screen().viewState()._currentMode, u"Pomodoro");
    EXPECT_EQ(screen().viewState()._selectedSubject, u"English");
    EXPECT_TRUE(screen().viewState()._isRunning);
    EXPECT_EQ(dial()->label(), QStringLiteral("\U0001F525 DEEP FOCUS"));
}

// Follows one stopwatch session along its whole path: engine, dialog, stored record, POST to the
// server, and the history row read back from the store.
TEST_F(TimerScreenTest, StopwatchRunTo29SecondsAndSaved) {
    open(QStringLiteral("Stopwatch"));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("timerPresetRow"))->isVisibleTo(navigator.get()));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("timerSaveButton"))->isVisibleTo(navigator.get()));
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    // The clock is fake and counts milliseconds, so this is 29 seconds at once, short of a full
    // minute. The dial, button, dialog and message each write that length in their own form:
    // 00:29, 29s, 00:29 and 29s.
    clock->advance(29'000);
    EXPECT_EQ(dial()->timeText(), u"00:29");
    ASSERT_TRUE(wideSaveShown());
    EXPECT_EQ(wideSave()->accessibleName(), u"SAVE & LOG SESSION (29s)");

    click(QStringLiteral("timerWideSaveButton"));
    auto* m = waitForModal();
    ASSERT_NE(m, nullptr);
    // Opening the dialog pauses the engine, so the time spent on choosing a mood and writing notes
    // is not added to the session.
    EXPECT_TRUE(engine().state().isPaused());
    EXPECT_EQ(modalDuration(), u"00:29 of focused study");
    QTest::mouseClick(m->findChild<QAbstractButton*>(QStringLiteral("sessionMood_Good")), Qt::LeftButton);
    m->findChild<QPlainTextEdit*>(QStringLiteral("sessionNotesField"))->setPlainText(QStringLiteral("Algebra drill"));
    clickModal(QStringLiteral("sessionSaveButton"));

    const QString saved = QStringLiteral("Saved 29s Stopwatch session for Mathematics (+2 XP)!");
    // Saving goes on after the click returns, so the test waits for the message before it looks at
    // the engine, the store and the server.
    ASSERT_TRUE(waitUntil([&] { return hasMessage(saved); }));
    EXPECT_EQ(navigator->lastSnackBarText(), saved);
    EXPECT_FALSE(engine().state().isRunning());
    const JsonList stored = storedSessions();
    // On failure the whole list is printed, which shows at once whether the session is missing or
    // was stored twice.
    ASSERT_EQ(stored.size(), 1u) << json::dump(Json(stored));
    const StudySessionModel record = StudySessionModel::fromJson(stored.front());
    EXPECT_EQ(record.durationSeconds, 29);
    EXPECT_EQ(record.xpEarned, 2);
    EXPECT_EQ(record.type, u"STOPWATCH");
    EXPECT_EQ(record.mood, u"Good");
    // The notes fill two fields of the record: the topic takes the same text as the notes when the
    // session is saved from this dialog.
    EXPECT_EQ(record.topic, u"Algebra drill");
    EXPECT_EQ(record.notes, u"Algebra drill");
    // One POST and one stored record belong together: the session is sent once, and the copy on
    // the device does not cause a second send.
    ASSERT_EQ(posts().size(), 1u);
    EXPECT_EQ(json::str(posts().front().json(), {"type"}), u"STOPWATCH");
    // The screen shows a fresh stopwatch and, after the reload, the saved row.
    EXPECT_EQ(screen().viewState()._stopwatchSeconds, 0);
    EXPECT_FALSE(wideSaveShown());
    // The history is read again after the save. Reading the logs before a second load has
    // completed could find the list as it was when the screen opened.
    ASSERT_TRUE(waitUntil([&] { return screen().loadsCompleted() >= 2; }));
    ASSERT_FALSE(screen().viewState()._sessionLogs.isEmpty());
    EXPECT_EQ(screen().viewState()._sessionLogs.front().duration, u"29s");
    EXPECT_EQ(screen().viewState()._sessionLogs.front().mode, u"Stopwatch");
}

// The plain save button can be clicked with the timer idle, unlike the wide one, which is hidden
// then. The click must end in a message, with no dialog and no overlay left on the navigator.
TEST_F(TimerScreenTest, SaveWithNothingElapsedIsRefused) {
    open(QStringLiteral("Timed"));
    EXPECT_FALSE(wideSaveShown());
    click(QStringLiteral("timerSaveButton"));
    EXPECT_TRUE(hasMessage(QStringLiteral("Please start the timer before saving.")));
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(modal(), nullptr);
}

// Break time is not study time. The engine runs for 40 seconds here, yet the screen counts 0
// seconds elapsed, and both the hidden button and the save call follow from that.
TEST_F(TimerScreenTest, ABreakOffersNoSave) {
    open();
    click(QStringLiteral("timerSkipButton")); // to the break
    EXPECT_TRUE(screen().viewState()._isBreak);
    EXPECT_EQ(dial()->timeText(), u"05:00");
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    clock->advance(40'000);
    EXPECT_TRUE(engine().state().isBreak());
    EXPECT_EQ(dial()->label(), QStringLiteral("\u2615 REST BREAK"));
    EXPECT_EQ(dial()->color(), QColor(0x10, 0xB9, 0x81));
    EXPECT_EQ(find<timer_ui::TintedIcon>(QStringLiteral("timerHeaderBadge"))->iconName(), u"coffee");
    EXPECT_EQ(screen().elapsedSeconds(), 0);
    EXPECT_FALSE(wideSaveShown());
    // The wide button is hidden, so the save is called directly. It must be refused by its own
    // check and not just by the absence of a button, and it must not pause the break on the way.
    runTask(screen()._saveActiveSession());
    EXPECT_TRUE(hasMessage(QStringLiteral("Please start the timer before saving.")));
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_FALSE(engine().state().isPaused()); // the break goes on
}

// The screen opens 600 seconds into a run of 2700 that it did not start. It takes the length from
// the engine: 2700 / 60 gives the 45-minute preset, and 2700 - 600 = 2100 seconds are left, shown
// as 35:00.
TEST_F(TimerScreenTest, ARunOfAnotherLengthShowsItsRealElapsedTime) {
    runTask(engine().startCountdown(2700, false, QStringLiteral("Pomodoro"), QStringLiteral("English")));
    clock->advance(600'000);
    open();
    EXPECT_EQ(screen().viewState()._focusMinutes, 45);
    EXPECT_EQ(screen().elapsedSeconds(), 600);
    EXPECT_EQ(wideSave()->accessibleName(), u"SAVE & LOG SESSION (10m)");
    EXPECT_EQ(dial()->timeText(), u"35:00");
    // Progress is the share already elapsed, 600 of 2700 or about 0.22. Measured against the
    // 25-minute default it would be 0.4, so this line fails if the screen keeps its own length.
    EXPECT_NEAR(dial()->progress(), 600.0 / 2700, 1e-9);
    EXPECT_TRUE(find<timer_ui::SelectTile>(QStringLiteral("presetChip_45"))->isSelected());
    click(QStringLiteral("timerWideSaveButton"));
    ASSERT_NE(waitForModal(), nullptr);
    EXPECT_EQ(modalDuration(), u"10:00 of focused study");
    clickModal(QStringLiteral("sessionContinueButton"));
    // The session was running when the dialog opened and paused it, so continuing sets it running
    // again. The paused case is in the next test.
    ASSERT_TRUE(waitUntil([] { return !engine().state().isPaused(); }));
    EXPECT_TRUE(screen().viewState()._isRunning);
}

// A session paused by hand before the save must still be paused after the dialog's continue
// button: the dialog gives back the state it found and does not simply resume.
TEST_F(TimerScreenTest, PausedCountdownShowsItsProgressAndSaveStaysPausedOnContinue) {
    open();
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    clock->advance(300'000);
    // The same button starts and pauses, so its second click is the pause. Of the 1500 seconds 300
    // are used, which leaves 1200, shown as 20:00, and a progress of 300 / 1500 = 0.2.
    click(QStringLiteral("timerStartButton")); // pause
    EXPECT_TRUE(engine().state().isPaused());
    EXPECT_EQ(dial()->timeText(), u"20:00");
    EXPECT_NEAR(dial()->progress(), 0.2, 1e-9);
    // A paused session carries the same label as one not yet started. What tells them apart is the
    // dial's progress and the wide save button, which still offers the 5 minutes.
    EXPECT_EQ(dial()->label(), QStringLiteral("\u26A1 READY TO FOCUS"));
    EXPECT_FALSE(find<timer_ui::StartCircle>(QStringLiteral("timerStartButton"))->showsPause());
    EXPECT_EQ(wideSave()->accessibleName(), u"SAVE & LOG SESSION (5m)");
    click(QStringLiteral("timerWideSaveButton"));
    clickModal(QStringLiteral("sessionContinueButton"));
    // The closed dialog may be gone or merely hidden when this is asked, so both count as closed.
    ASSERT_TRUE(waitUntil([this] { return modal() == nullptr || !modal()->isVisible(); }));
    EXPECT_TRUE(engine().state().isPaused());
    EXPECT_FALSE(screen().viewState()._isRunning);
}

// Discarding 95 seconds of study leaves no trace: no request, no stored record, no message, and
// the dial back at the full 25 minutes.
TEST_F(TimerScreenTest, DiscardStopsAndLogsNothing) {
    open(QStringLiteral("Timed"));
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    clock->advance(95'000);
    click(QStringLiteral("timerSaveButton"));
    clickModal(QStringLiteral("sessionDiscardButton"));
    ASSERT_TRUE(waitUntil([] { return !engine().state().isRunning(); }));
    // Lets requests under way reach the server first. An empty list of posts read too early would
    // prove nothing.
    server->waitIdle();
    EXPECT_TRUE(posts().empty());
    EXPECT_TRUE(storedSessions().empty());
    EXPECT_TRUE(screen().messages().isEmpty());
    EXPECT_EQ(dial()->timeText(), u"25:00");
}

// When a focus run ends by itself the dialog opens without a click, and the break is prepared
// after the session has been saved. The break then waits for the start button.
TEST_F(TimerScreenTest, CompletionOpensTheDialogThenPreparesTheBreak) {
    runTask(engine().startCountdown(60, false, QStringLiteral("Pomodoro"), QStringLiteral("Reasoning")));
    open();
    // One second beyond the end of the 60-second run. The dialog still says 01:00, so the length
    // stops at the planned one and does not take in the extra second.
    clock->advance(61'000);
    ASSERT_NE(waitForModal(), nullptr);
    EXPECT_EQ(modalDuration(), u"01:00 of focused study");
    clickModal(QStringLiteral("sessionSaveButton"));
    const QString breakMessage = QStringLiteral("\U0001F389 Focus Session Complete! Time for a 5m break.");
    ASSERT_TRUE(waitUntil([&] { return hasMessage(breakMessage); }));
    const QString saved = QStringLiteral("Saved 1m 0s Pomodoro session for Reasoning (+2 XP)!");
    // The whole list is compared, so the order counts: first the saved session, then the break,
    // and nothing besides. The message writes 60 seconds as 1m 0s, while the save button writes
    // whole minutes without seconds.
    EXPECT_EQ(screen().messages(), (QStringList{saved, breakMessage}));
    // The saved length is the run's own, not the screen's 25-minute preset.
    const StudySessionModel record = StudySessionModel::fromJson(storedSessions().front());
    EXPECT_EQ(record.durationSeconds, 60);
    EXPECT_TRUE(screen().viewState()._isBreak);
    // The 5 minutes named in the message, in seconds. The break length is set on the screen while
    // the engine stands still.
    EXPECT_EQ(screen().viewState()._remainingSeconds, 300);
    EXPECT_FALSE(engine().state().isRunning()); // prepared, not started
    EXPECT_EQ(find<timer_ui::TintPill>(QStringLiteral("pomodoroPhasePill"))->text(), u"Break Phase");

    click(QStringLiteral("timerStartButton"));
    waitRunning();
    EXPECT_TRUE(engine().state().isBreak());
    // The break lasts 300 seconds, so 301 takes it past its end. A finished break opens no dialog
    // to answer: the set goes from 1 to 2 and the screen returns to focus.
    clock->advance(301'000);
    ASSERT_TRUE(waitUntil([&] { return hasMessage(QStringLiteral("\u26A1 Break finished! Ready for the next focus sprint?")); }));
    EXPECT_EQ(screen().viewState()._pomodoroSet, 2);
    EXPECT_FALSE(screen().viewState()._isBreak);
    EXPECT_EQ(find<timer_ui::PomodoroCells>(QStringLiteral("pomodoroCells"))->cellText(1), QStringLiteral("\u2713"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("pomodoroSetTitle"))->text(), u"Pomodoro Cycle (Set 2/4)");
}

// A finished session the device cannot save is told once and stays in its dialog, mood and notes included, with
// the timer still holding it: nothing is stored, sent or queued. Once the store has room the same dialog saves it,
// and the server being out of reach, it is queued once.
TEST_F(TimerScreenTest, ASessionTheDeviceCannotSaveStaysInItsDialogUntilItCan) {
    const QString unkept = QStringLiteral("Could not save on this device: attempt to write a readonly database.");
    const QString breakMessage = QStringLiteral("\U0001F389 Focus Session Complete! Time for a 5m break.");
    // The route stays dropped for the whole test, so even the save that works on the device must
    // end in the outbox and not at the server.
    server->route("POST", "/study-sessions", ScriptedResponse::dropped());
    // Two ways into the same dialog, by hand and by the run ending. Each case gives the message
    // its save must show, and breakFollows tells whether a second message about the break comes
    // after it.
    struct Case {
        const char* name;
        std::function<void()> finish; // ends a run on the open screen so that the dialog opens
        QString saved;
        bool breakFollows;
    };
    const Case cases[] = {
        {"stopwatch saved by hand",
         [&] {
             open(QStringLiteral("Stopwatch"));
             click(QStringLiteral("timerStartButton"));
             waitRunning();
             clock->advance(29'000);
             click(QStringLiteral("timerWideSaveButton"));
         },
         QStringLiteral("Saved 29s Stopwatch session for Mathematics (+2 XP)!"), false},
        {"focus countdown that ran out",
         [&] {
             runTask(engine().startCountdown(60, false, QStringLiteral("Pomodoro"), QStringLiteral("Reasoning")));
             open();
             clock->advance(61'000);
         },
         QStringLiteral("Saved 1m 0s Pomodoro session for Reasoning (+2 XP)!"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store and outbox are not emptied between the cases, so each case writes notes of its
        // own and counts by them. Without that the second case would also count the first one's
        // session.
        const QString notes = QStringLiteral("Notes of the ") + QString::fromLatin1(c.name);
        // Counts the failure message both on display and waiting its turn. A message told twice
        // would stand in the waiting list, where a look at the current text alone would miss it.
        const auto timesTold = [&] {
            return int(navigator->currentSnackBarText() == unkept) + int(navigator->waitingSnackBarTexts().count(unkept));
        };
        const auto queued = [&] {
            int n = 0;
            // The payload is searched as dumped text, so it does not matter which field holds the
            // notes. The notes have only letters and spaces, which JSON writes without escapes.
            for (const SyncAction& a : store().getOutbox())
                if (a.endpoint == u"/study-sessions" && QString::fromStdString(a.payload.dump()).contains(notes)) ++n;
            return n;
        };
        const auto stored = [&] {
            int n = 0;
            for (const Json& s : storedSessions())
                if (StudySessionModel::fromJson(s).notes == notes) ++n;
            return n;
        };
        // A starting count, because the list of posts may already hold requests from the case
        // before.
        const std::size_t postsBefore = posts().size();
        c.finish();
        // QPointer turns null when the dialog is deleted, so the check after the failed save can
        // ask whether it still exists without touching freed memory.
        QPointer<FocusSessionCompleteModal> m = waitForModal();
        ASSERT_NE(m, nullptr);
        // Takes the engine's run and the screen's elapsed time as one value, so that a single
        // comparison after the failed save shows a stop, a resume or a reset in any of the six
        // parts.
        const auto timerHeld = [&] {
            const TimerState& e = engine().state();
            return std::make_tuple(e.isRunning(), e.isPaused(), e.totalSeconds(), e.remainingSeconds(), e.stopwatchSeconds(),
                                   screen().elapsedSeconds());
        };
        const auto held = timerHeld();
        QTest::mouseClick(m->findChild<QAbstractButton*>(QStringLiteral("sessionMood_Bad")), Qt::LeftButton);
        auto* notesField = m->findChild<QPlainTextEdit*>(QStringLiteral("sessionNotesField"));
        notesField->setPlainText(notes);
        {
            // The store refuses writes as long as this object lives. The block around it ends the
            // fault before the second click, which needs a store that can be written.
            StoreFault fault(prefs(), StoreFault::Kind::ReadOnly);
            clickModal(QStringLiteral("sessionSaveButton"));
            ASSERT_TRUE(waitUntil([&] { return timesTold() == 1; }));
            // Runs what is still in the event queue, such as a late close of the dialog or a
            // second message, before the checks that neither has happened.
            QApplication::processEvents();
        }
        // The same dialog must still be there, be the current one and be visible. A new dialog
        // with the same look would have lost the mood and the notes.
        ASSERT_TRUE(m && modal() == m && m->isVisible()) << "the dialog closed and the session is lost";
        EXPECT_EQ(notesField->toPlainText(), notes);
        EXPECT_EQ(m->selectedMood(), u"Bad");
        EXPECT_EQ(timerHeld(), held); // neither stopped nor reset
        EXPECT_EQ(stored(), 0);
        EXPECT_EQ(queued(), 0);
        EXPECT_EQ(posts().size(), postsBefore);
        // The failure is told through the navigator's snack bar and is not among the screen's own
        // messages, which is why the list compared after the retry begins with the saved message.
        EXPECT_TRUE(screen().messages().isEmpty());

        // Nothing is typed or chosen again: the retry saves what the dialog kept.
        clickModal(QStringLiteral("sessionSaveButton"));
        ASSERT_TRUE(waitUntil([&] { return hasMessage(c.saved); }));
        EXPECT_TRUE(modal() == nullptr || !modal()->isVisible());
        if (c.breakFollows) {
            ASSERT_TRUE(waitUntil([&] { return hasMessage(breakMessage); }));
            EXPECT_EQ(screen().messages(), (QStringList{c.saved, breakMessage}));
        } else {
            EXPECT_EQ(screen().messages(), QStringList{c.saved});
        }
        EXPECT_FALSE(engine().state().isRunning());
        EXPECT_EQ(stored(), 1);
        EXPECT_TRUE(waitUntil([&] { return queued() == 1; }));
        server->waitIdle();
        // The count is taken again once the server is idle, because a further send attempt that
        // failed could have queued the session a second time.
        EXPECT_EQ(queued(), 1);
        EXPECT_EQ(timesTold(), 1);
        navigator.reset();
        // The engine outlives the screen, so a run or a prepared break left in it would show up
        // when the next case opens its screen.
        runTask(engine().stopTimer());
    }
}

// Walks one screen through presets, skip, reset and a change of mode. The steps build on each
// other, since the set number and the engine's last period carry over, so their order cannot be
// changed freely.
TEST_F(TimerScreenTest, SkipResetPresetsAndModes) {
    open();
    click(QStringLiteral("presetChip_45"));
    EXPECT_EQ(dial()->timeText(), u"45:00");
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    click(QStringLiteral("presetChip_15")); // ignored while running
    EXPECT_EQ(screen().viewState()._focusMinutes, 45);
    EXPECT_TRUE(find<timer_ui::SelectTile>(QStringLiteral("presetChip_45"))->isSelected());
    // Skip takes a focus period to a prepared break. A break that never ran is not the engine's last period, so
    // skipping it prepares a break again; skipping a running break moves to the next set.
    click(QStringLiteral("timerSkipButton"));
    EXPECT_TRUE(screen().viewState()._isBreak);
    EXPECT_FALSE(engine().state().isRunning());
    click(QStringLiteral("timerSkipButton"));
    EXPECT_TRUE(screen().viewState()._isBreak);
    EXPECT_EQ(screen().viewState()._pomodoroSet, 1);
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    ASSERT_TRUE(engine().state().isBreak());
    click(QStringLiteral("timerSkipButton"));
    EXPECT_EQ(screen().viewState()._pomodoroSet, 2);
    EXPECT_FALSE(screen().viewState()._isBreak);
    EXPECT_EQ(dial()->timeText(), u"45:00");
    // The engine's last period is now that break, so one more skip moves on a set again.
    click(QStringLiteral("timerSkipButton"));
    EXPECT_EQ(screen().viewState()._pomodoroSet, 3);
    EXPECT_FALSE(screen().viewState()._isBreak);
    // Reset restores the length of the period and leaves the set number at 3. It does not start
    // the cycle again.
    click(QStringLiteral("timerResetButton"));
    EXPECT_EQ(screen().viewState()._pomodoroSet, 3);
    EXPECT_FALSE(screen().viewState()._isBreak);
    EXPECT_EQ(dial()->timeText(), u"45:00");
    click(QStringLiteral("modeTile_Stopwatch"));
    EXPECT_EQ(screen().viewState()._currentMode, u"Stopwatch");
    EXPECT_EQ(dial()->label(), QStringLiteral("\u23F1\uFE0F READY TO TRACK"));
    // The mode's ready state takes the break flag of the engine's last period (the skipped break): green.
    EXPECT_TRUE(screen().viewState()._isBreak);
    // The same green as the dial has during a running break, taken here from the break flag
    // although the mode is now Stopwatch.
    EXPECT_EQ(find<timer_ui::StartCircle>(QStringLiteral("timerStartButton"))->targetColor(), QColor(0x10, 0xB9, 0x81));
    // Sets and skipping belong to the Pomodoro cycle, so both the card and the button are hidden
    // in the stopwatch mode.
    EXPECT_FALSE(find<QWidget>(QStringLiteral("pomodoroSetCard"))->isVisibleTo(navigator.get()));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("timerSkipButton"))->isVisibleTo(navigator.get()));
    EXPECT_EQ(find<timer_ui::SelectTile>(QStringLiteral("modeTile_Stopwatch"))->property("selected").toBool(), true);
    // A stopwatch at 3725 s shows 62:05.
    navigator.reset();
    // Minutes run on past the hour: 3725 = 62 * 60 + 5. The ring goes round once an hour, so its
    // progress counts the 125 seconds beyond the first 3600.
    runTask(engine().startStopwatch(3725, QStringLiteral("Physics")));
    open();
    EXPECT_EQ(dial()->timeText(), u"62:05");
    EXPECT_NEAR(dial()->progress(), 125.0 / 3600, 1e-9);
}

TEST_F(TimerScreenTest, PictureInPictureNeedsASessionAndPassesItsPause) {
    QList<QVariantMap> calls;
    // Stands in for the host end of the channel. It answers success to whatever is called but
    // records just the enterPip calls, so other calls on the channel do not disturb the counts.
    ChannelMessenger::instance().setHandler(PipService::channelName(), ChannelEnd::Host, [&](const MethodCall& call) {
        if (call.method == u"enterPip") calls << call.arguments.toMap();
        return MethodResult::success(true);
    });
    open();
    click(QStringLiteral("timerPipButton"));
    EXPECT_TRUE(hasMessage(QStringLiteral("Please start the timer first before entering Picture-in-Picture.")));
    // The refusal comes before the channel is used: the host must not have been asked at all.
    EXPECT_TRUE(calls.isEmpty());
    click(QStringLiteral("timerStartButton"));
    waitRunning();
    click(QStringLiteral("timerStartButton")); // paused still qualifies
    // Called directly instead of by a click, so that runTask can wait until the call to the host
    // is finished before the arguments are read.
    runTask(screen()._enterPipMode());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.front().value(QStringLiteral("isPaused")).toBool());
    // PipService is a shared instance, so the test leaves the mode it entered.
    runTask(PipService::instance().exitPip());
}

// A chip changes the shown subject at once, but the running session keeps its own. One second
// later the screen takes the engine's state again, and English replaces Reasoning.
TEST_F(TimerScreenTest, TheEnginesSubjectWinsOverAChipWhileASessionRuns) {
    runTask(engine().startCountdown(1500, false, QStringLiteral("Pomodoro"), QStringLiteral("English")));
    open();
    screen()._selectSubject(QStringLiteral("Reasoning"));
    EXPECT_EQ(dial()->subject(), u"Reasoning");
    clock->advance(1000);
    EXPECT_EQ(screen().viewState()._selectedSubject, u"English");
    EXPECT_EQ(dial()->subject(), u"English");
}

// The tooltip and the accessible name say what the next click will do, while the icon shows the
// present state. The same pointer is read before and after the click, so the button has to change
// in place.
TEST_F(TimerScreenTest, MuteFlipsOnlyItsButton) {
    open();
    auto* mute = find<timer_ui::IconSquareButton>(QStringLiteral("timerMuteButton"));
    EXPECT_EQ(mute->toolTip(), u"Mute Sound");
    click(QStringLiteral("timerMuteButton"));
    EXPECT_TRUE(screen().viewState()._isMuted);
    EXPECT_EQ(mute->toolTip(), u"Unmute Sound");
    EXPECT_EQ(mute->iconName(), u"volume_off");
    EXPECT_EQ(mute->accessibleName(), u"Unmute Sound");
}

// Tests the limit from both sides: 819 is still narrow and 820 is already wide. The dial must
// switch together with the screen.
TEST_F(TimerScreenTest, WideFromEightHundredTwenty) {
    open(std::nullopt, 819);
    EXPECT_FALSE(screen().isWide());
    EXPECT_FALSE(dial()->isWide());
    // Narrow: one column, the cards of the right column below the console.
    QCoreApplication::processEvents();
    auto* console = find<QWidget>(QStringLiteral("timerConsole"));
    auto* tips = find<QWidget>(QStringLiteral("timerTipsCard"));
    auto* modes = find<QWidget>(QStringLiteral("timerModeCard"));
    EXPECT_EQ(tips->x(), modes->x());
    EXPECT_GT(find<QWidget>(QStringLiteral("pomodoroSetCard"))->y(), console->y());
    navigator->resize(820, 1000);
    ASSERT_TRUE(waitUntil([&] { return screen().isWide(); }));
    EXPECT_TRUE(dial()->isWide());
    // The new column arrives with a later layout pass, so the test waits for the position itself
    // and not just for the wide flag.
    ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("timerTipsCard"))->x() > modes->x(); }));
    EXPECT_EQ(find<QWidget>(QStringLiteral("timerHistoryCard"))->height(), 260);
}

TEST_F(TimerScreenTest, TheNarrowColumnTakesThePagesWholeWidth) {
    const QStringList cards{QStringLiteral("timerModeCard"),   QStringLiteral("timerSubjectCard"),
                            QStringLiteral("timerDialBox"),    QStringLiteral("timerConsole"),
                            QStringLiteral("pomodoroSetCard"), QStringLiteral("timerStatsGrid"),
                            QStringLiteral("timerHistoryCard"), QStringLiteral("timerTipsCard")};
    // Narrow at each of these widths, and once wide and narrow again: the same single column.
    struct Case { int width; int before; };
    for (const Case c : {Case{360, 0}, Case{700, 0}, Case{819, 0}, Case{700, 1100}}) {
        open(QStringLiteral("POMODORO"), c.before ? c.before : c.width);
        if (c.before) {
            navigator->resize(c.width, 1000);
            ASSERT_TRUE(waitUntil([&] { return !screen().isWide(); }));
        }
        auto* page = find<QWidget>(QStringLiteral("timerPage"));
        ASSERT_TRUE(waitUntil([&] { return find<QWidget>(QStringLiteral("timerTipsCard"))->width() > 0; }));
        QCoreApplication::processEvents();
        for (const QString& name : cards) {
            auto* card = find<QWidget>(name);
            ASSERT_NE(card, nullptr) << name.toStdString();
            EXPECT_EQ(card->x(), 16) << c.width << " " << name.toStdString();
            // QRect::right() is the left edge plus the width minus 1, hence the + 1. On a page 360
            // wide a card has to reach from 16 to 344.
            EXPECT_EQ(card->geometry().right() + 1, page->width() - 16)
                << c.width << " after " << c.before << ": " << name.toStdString() << " of a page " << page->width();
        }
    }
}

// Subjects come from outside and may hold markup, so they must appear as the characters they are.
// The same screen is then checked through the accessibility interface, as a screen reader would
// meet it.
TEST_F(TimerScreenTest, ControlsAreNamedAndOutsideTextIsPlain) {
    serverSessions = Json::array({sessionJson("ss_1", "<b>Bold</b> & <i>co</i>", 600, morning().addSecs(-600))});
    serverSubjects = Json::array({"<img src=x>", "English"});
    open();
    // The subjects arrive after the screen has opened. Checking the labels sooner would pass
    // without the one made of markup.
    ASSERT_TRUE(waitUntil([&] { return screen().viewState()._subjects.contains(QStringLiteral("<img src=x>")); }));
    // A QLabel guesses the format of its text by default and would render the tags, so each label
    // has to be set to plain text, including those whose text is fixed today.
    for (auto* label : navigator->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    for (auto* button : screen().findChildren<QAbstractButton*>()) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << button->objectName().toStdString();
        EXPECT_TRUE(a->role() == QAccessible::Button || a->role() == QAccessible::PageTab || a->role() == QAccessible::RadioButton)
            << button->objectName().toStdString() << " role " << int(a->role());
        // A name and a role let a button be read out, but without an action it could not be
        // pressed through the accessibility interface.
        EXPECT_FALSE(a->actionInterface() == nullptr || a->actionInterface()->actionNames().isEmpty()) << button->objectName().toStdString();
    }
    // The selection of the default mode and preset must also be reported as a state, since colour
    // alone does not reach a screen reader.
    for (const char* name : {"modeTile_Pomodoro", "presetChip_25"}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find<QWidget>(QString::fromLatin1(name)));
        EXPECT_TRUE(a->state().selected) << name;
    }
    auto* row = find<timer_ui::ElideLabel>(QStringLiteral("historyRowSubject"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(), u"<b>Bold</b> & <i>co</i>");
}

} // namespace
} // namespace timer_ui_test
