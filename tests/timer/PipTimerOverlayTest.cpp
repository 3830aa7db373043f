// The compact overlay of the floating panel.
#include "TimerFixture.h"

#include "screens/timer/PipTimerOverlay.h"
#include "services/timer/PipService.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>

namespace timer_test {
namespace {

// Every control under an accessible object, depth first, as "role name".
void collectControls(QAccessibleInterface* iface, QStringList* out, QHash<QString, QAccessibleInterface*>* byName) {
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* child = iface->child(i);
        // An accessible parent may give null for an index, so this test comes before the child is
        // read or entered.
        if (!child) continue;
        const QString name = child->text(QAccessible::Name);
        // Only these two roles are recorded, but the walk goes below every child whatever its
        // role, so a button inside a plain container is still found.
        if (child->role() == QAccessible::Button || child->role() == QAccessible::StaticText) {
            *out << QString::number(int(child->role())) + QLatin1Char(' ') + name;
            // A later control of the same name replaces an earlier one here, while the list keeps
            // both. The pointers belong to Qt and hold only as long as the widgets behind them do.
            byName->insert(name, child);
        }
        collectControls(child, out, byName);
    }
}

// Keeps one visible overlay alive strictly inside the base fixture's span: built after its set-up,
// destroyed before its tear-down, so the overlay never outlives the engine and clock that the base
// prepares.
class PipTimerOverlayTest : public TimerFixture {
protected:
    void SetUp() override {
        TimerFixture::SetUp();
        overlay = std::make_unique<PipTimerOverlay>();
        // At this height the overlay uses its normal sizes. The compact test starts from here and
        // only lowers the height.
        overlay->resize(340, 170);
        overlay->show();
    }
    void TearDown() override {
        overlay.reset();
        TimerFixture::TearDown();
    }
    // Looks a button up by its object name among all descendants and gives null for an unknown
    // name, so a name changed in the overlay has to be changed in these tests too.
    QAbstractButton* button(const char* name) {
        return overlay->findChild<QAbstractButton*>(QString::fromLatin1(name));
    }
    std::unique_ptr<PipTimerOverlay> overlay;
};

// The hours field appears exactly at 3600 and not before: 3599 is still 59:59. 3725 is 1 × 3600 +
// 2 × 60 + 5, so it reads 01:02:05. No overlay is needed, as the function is called on the class.
TEST(PipTimerOverlayFormat, TimesBelowAnHourHaveNoHoursField) {
    EXPECT_EQ(PipTimerOverlay::_formatTime(59), QStringLiteral("00:59"));
    EXPECT_EQ(PipTimerOverlay::_formatTime(1500), QStringLiteral("25:00"));
    EXPECT_EQ(PipTimerOverlay::_formatTime(3599), QStringLiteral("59:59"));
    EXPECT_EQ(PipTimerOverlay::_formatTime(3600), QStringLiteral("01:00:00"));
    EXPECT_EQ(PipTimerOverlay::_formatTime(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(PipTimerOverlay::_formatTime(0), QStringLiteral("00:00"));
}

TEST_F(PipTimerOverlayTest, ShowsEachTimerState) {
    const QColor blue(0x38, 0xBD, 0xF8), green(0x10, 0xB9, 0x81), amber(0xF5, 0x9E, 0x0B);
    // Nothing has been started yet, so this is the idle engine's default of 1500 seconds.
    EXPECT_EQ(overlay->badgeText(), QStringLiteral("POMODORO"));
    EXPECT_EQ(overlay->timeText(), QStringLiteral("25:00"));

    runTask(engine().startCountdown(3600, false, QStringLiteral("Timed"), QStringLiteral("Mathematics")));
    EXPECT_EQ(overlay->timeText(), QStringLiteral("01:00:00"));
    EXPECT_EQ(overlay->badgeText(), QStringLiteral("TIMED"));
    EXPECT_EQ(overlay->accentColor(), blue);
    // 900 of 3600 seconds pass, which leaves 2700, or 45:00. Progress is the elapsed share, 900 /
    // 3600 = 0.25, not the share that remains.
    clock->advance(900'000);
    EXPECT_EQ(overlay->timeText(), QStringLiteral("45:00"));
    EXPECT_DOUBLE_EQ(overlay->progress(), 0.25);
    EXPECT_TRUE(overlay->showsProgress());
    EXPECT_EQ(button("pipPrimaryButton")->text(), QStringLiteral("Pause"));

    // The second argument marks a break, and that alone turns the accent green. The new countdown
    // takes over from the running one without a stop in between.
    runTask(engine().startCountdown(300, true, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    EXPECT_EQ(overlay->accentColor(), green);
    // Being paused outranks the kind of countdown: the badge and the accent change although this
    // is still a break.
    engine().pauseTimer();
    EXPECT_EQ(overlay->badgeText(), QStringLiteral("PAUSED"));
    EXPECT_EQ(overlay->accentColor(), amber);
    EXPECT_EQ(button("pipPrimaryButton")->text(), QStringLiteral("Resume"));
    EXPECT_EQ(button("pipPrimaryButton")->accessibleName(), QStringLiteral("Resume"));

    // Starting from a paused countdown also drops the paused look. A stopwatch has no end to
    // measure against, so the progress bar is hidden as well as reported absent.
    runTask(engine().startStopwatch(59, QStringLiteral("Physics")));
    EXPECT_EQ(overlay->badgeText(), QStringLiteral("STOPWATCH"));
    EXPECT_EQ(overlay->timeText(), QStringLiteral("00:59"));
    EXPECT_FALSE(overlay->showsProgress());
    EXPECT_FALSE(overlay->findChild<QWidget*>(QStringLiteral("pipProgress"))->isVisible());
}

TEST_F(PipTimerOverlayTest, TheControlsDriveTheEngineAndStopKeepsTheOverlay) {
    MacMenuBarService::instance().init();
    PipService::instance().init();
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    // One button does both: the first click pauses, and the second finds the timer paused and
    // resumes it.
    QTest::mouseClick(button("pipPrimaryButton"), Qt::LeftButton);
    EXPECT_TRUE(engine().state().isPaused());
    QTest::mouseClick(button("pipPrimaryButton"), Qt::LeftButton);
    EXPECT_FALSE(engine().state().isPaused());
    QTest::mouseClick(button("pipStopButton"), Qt::LeftButton);
    // Stopping is a task, and a click gives nothing to wait on, so the event loop runs before the
    // state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine().state().isRunning());
    // A stop puts the full 600 seconds back instead of keeping what was left.
    EXPECT_EQ(overlay->timeText(), QStringLiteral("10:00"));
    EXPECT_TRUE(overlay->isVisible());

    // "Pause" on an idle timer changes nothing.
    const size_t before = states.size();
    // Each publication of the engine adds an entry to the recorded states, so an equal count shows
    // that the click published nothing.
    QTest::mouseClick(button("pipPrimaryButton"), Qt::LeftButton);
    EXPECT_EQ(states.size(), before);

    int hostExits = 0;
    // This handler takes the host's place on the channel and counts the requests to leave the
    // floating mode.
    ChannelMessenger::instance().setHandler(PipService::channelName(), ChannelEnd::Host, [&](const MethodCall& call) {
        if (call.method == QLatin1String("exitPip")) ++hostExits;
        return MethodResult::success(true);
    });
    QTest::mouseClick(button("pipExpandButton"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(hostExits, 1);
    EXPECT_EQ(button("pipExpandButton")->accessibleName(), QStringLiteral("Open in full"));
}

// What a screen reader finds on the floating panel, and its press action doing what a click does.
TEST_F(PipTimerOverlayTest, AScreenReaderFindsAndPressesEveryControl) {
    MacMenuBarService::instance().init();
    PipService::instance().init();
    runTask(engine().startCountdown(600, false, QStringLiteral("Pomodoro"), QStringLiteral("Mathematics")));
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(overlay.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(QAccessible::Name), QStringLiteral("Floating timer"));
    QStringList controls;
    QHash<QString, QAccessibleInterface*> byName;
    collectControls(root, &controls, &byName);
    // Within this test the name hides the fixture's button lookup. It builds the same "role name"
    // text as collectControls, with the role as a number, so the two can be compared directly.
    const auto button = [](const char* name) { return QString::number(int(QAccessible::Button)) + ' ' + name; };
    const auto text = [](const char* name) { return QString::number(int(QAccessible::StaticText)) + ' ' + name; };
    for (const QString& expected : {text("Mathematics"), text("POMODORO"), button("Open in full"), text("10:00"),
                                    button("Pause"), button("Stop")})
        EXPECT_TRUE(controls.contains(expected)) << expected.toStdString() << " not in "
                                                 << controls.join(QStringLiteral(", ")).toStdString();
    // An entry is the role, a space and the name, so a nameless button would read "43 " and end in
    // the space.
    for (const QString& entry : controls)
        EXPECT_FALSE(entry.endsWith(QLatin1Char(' '))) << "a control without a name: " << entry.toStdString();

    // The press action clicks as a user would (the button shows itself pressed for a moment first).
    const auto press = [&](const QString& name, const std::function<bool()>& done) {
        // A failed ASSERT leaves only this lambda, so the test goes on with the next press.
        QAccessibleInterface* iface = byName.value(name);
        ASSERT_NE(iface, nullptr) << name.toStdString();
        ASSERT_NE(iface->actionInterface(), nullptr) << name.toStdString();
        EXPECT_TRUE(iface->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The click comes after the press action has returned, so events are run until the
        // condition holds or the wait times out.
        EXPECT_TRUE(QTest::qWaitFor(done)) << name.toStdString();
    };
    press(QStringLiteral("Pause"), [] { return engine().state().isPaused(); });
    // The same control now reads "Resume".
    EXPECT_EQ(byName.value(QStringLiteral("Pause"))->text(QAccessible::Name), QStringLiteral("Resume"));
    // The map still has the control under the name it had when collected, so "Pause" is the key
    // although the button now resumes.
    press(QStringLiteral("Pause"), [] { return !engine().state().isPaused(); });
    press(QStringLiteral("Stop"), [] { return !engine().state().isRunning(); });

    int hostExits = 0;
    ChannelMessenger::instance().setHandler(PipService::channelName(), ChannelEnd::Host, [&](const MethodCall& call) {
        if (call.method == QLatin1String("exitPip")) ++hostExits;
        return MethodResult::success(true);
    });
    press(QStringLiteral("Open in full"), [&] { return hostExits == 1; });
}

// The switch to the compact sizes lies above 139 and no higher than 170. The stop button and the
// time must stay visible in both layouts.
TEST_F(PipTimerOverlayTest, ALowPanelUsesTheCompactSizes) {
    EXPECT_FALSE(overlay->isCompact());
    overlay->resize(340, 139);
    QCoreApplication::processEvents();
    EXPECT_TRUE(overlay->isCompact());
    EXPECT_TRUE(button("pipStopButton")->isVisible());
    EXPECT_TRUE(overlay->findChild<QWidget*>(QStringLiteral("pipTime"))->isVisible());
}

} // namespace
} // namespace timer_test
