/*
 * Checks how the signed-in frame moves between its numbered screens and how its layout follows the
 * space it has. Most tests sign in, open the main frame through the shared fixture, pick a slot
 * directly, by a click or through NavigationService, and then read the index, the screen key and
 * the navigator's pages and overlays. The layout rules are also checked as plain size
 * calculations, without opening a window. Resizes and closings are followed by event processing,
 * because their results are read straight afterwards.
 */
#include "ShellFixture.h"
#include "screens/profile/VerifyWhatsAppPhoneModal.h"
#include "screens/reports/ReportFlows.h"
#include "screens/timer/AddSubjectDialog.h"

#include "widgets/navigation/CustomBottomNavBar.h"

#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

using namespace shell_test;

namespace {
class NavigationTest : public ShellFixture {};

// A key is the slot's prefix and the counter, with the timer's mode between them: slot 1, mode
// "Timed" and counter 3 give "timer_Timed_3". Without a mode the timer says "default", while other
// slots have no middle part.
TEST_F(NavigationTest, SlotKeysFollowThePrefixTableAndTheTimerMode) {
    EXPECT_EQ(MainNavigationApp::slotKey(0, 3, std::nullopt), QStringLiteral("dash_3"));
    EXPECT_EQ(MainNavigationApp::slotKey(1, 3, QStringLiteral("Timed")), QStringLiteral("timer_Timed_3"));
    EXPECT_EQ(MainNavigationApp::slotKey(1, 0, std::nullopt), QStringLiteral("timer_default_0"));
    EXPECT_EQ(MainNavigationApp::slotKey(14, 7, std::nullopt), QStringLiteral("notifications_7"));
    EXPECT_EQ(MainNavigationApp::slotKey(26, 1, std::nullopt), QStringLiteral("wallet_1"));
    EXPECT_EQ(MainNavigationApp::slotKey(24, 2, std::nullopt), QStringLiteral("examalerts_2"));
}

TEST_F(NavigationTest, EverySlotBuildsAScreen) {
    signIn();
    openMain();
    // The bound is the app's own slot count, so a slot added there is covered here without a
    // change to the test.
    for (int i = 0; i < MainNavigationApp::kSlotCount; ++i) {
        main->_setScreenIndex(i);
        QApplication::processEvents();
        ASSERT_NE(main->scaffold()->currentScreen(), nullptr) << i;
    }
}

TEST_F(NavigationTest, PickingTheShownScreenBuildsItAfresh) {
    signIn();
    openMain();
    main->_setScreenIndex(2);
    QPointer<QWidget> first = main->scaffold()->currentScreen();
    const int counter = main->navigationCounter();
    main->_setScreenIndex(2);
    // A widget given to deleteLater goes only when its DeferredDelete event is delivered. Sending
    // those events here makes the guarded pointer show whether the old screen is really gone,
    // before the next lines read it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(main->navigationCounter(), counter + 1);
    // The number in the key is the navigation counter, not the slot: if it stood at 1 after the
    // first pick, the second gives "timetable_2".
    EXPECT_EQ(main->currentScreenKey(), QStringLiteral("timetable_%1").arg(counter + 1));
    EXPECT_EQ(NavigationService::instance().currentTab(), 2);
}

TEST_F(NavigationTest, OpenTabClosesDialogsAndPagesAndShowsTheScreen) {
    signIn();
    openMain();
    navigator->push(new QWidget());
    navigator->openOverlay(new QWidget());
    // Depth counts the frame's own page as well, so one pushed page makes 2; overlays are counted
    // apart from it.
    ASSERT_EQ(navigator->depth(), 2);
    ASSERT_EQ(navigator->overlayCount(), 1);
    const int trigger = NavigationService::instance().navigationTrigger();
    NavigationService::instance().openTab(14);
    QApplication::processEvents();
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_EQ(navigator->overlayCount(), 0);
    // The trigger rises on each request, even for the tab already shown; that is what tells a
    // repeated request from no request at all.
    EXPECT_EQ(NavigationService::instance().navigationTrigger(), trigger + 1);
    EXPECT_EQ(main->currentIndex(), 14);
    EXPECT_EQ(shownTitle(), QStringLiteral("NotificationsScreen"));

    // The same index again: the trigger moves and the screen is built afresh.
    QPointer<QWidget> before = main->scaffold()->currentScreen();
    NavigationService::instance().openTab(14);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(NavigationService::instance().navigationTrigger(), trigger + 2);
    EXPECT_TRUE(before.isNull());
}

TEST_F(NavigationTest, ANewTableOpensWhereTheLastOneWasAndOpenTabWorksWithoutOne) {
    NavigationService::instance().openTab(9); // signed out: only recorded
    EXPECT_EQ(NavigationService::instance().currentTab(), 9);
    signIn();
    openMain();
    EXPECT_EQ(main->currentIndex(), 9);
    // Opening at the remembered tab is not counted as a navigation, so the first key ends in 0.
    EXPECT_EQ(main->navigationCounter(), 0);
    EXPECT_EQ(main->currentScreenKey(), QStringLiteral("exams_0"));
}

// The second call gives no mode, so the key must fall back to "default" and not keep "Pomodoro".
// Only the start of the key is compared, as the counter at its end moves with each pick.
TEST_F(NavigationTest, TimerModeOnlyLastsForTheCallThatGaveIt) {
    signIn();
    openMain();
    main->_setScreenIndex(1, QStringLiteral("Pomodoro"));
    EXPECT_TRUE(main->currentScreenKey().startsWith(QStringLiteral("timer_Pomodoro_")));
    main->_setScreenIndex(1);
    EXPECT_TRUE(main->currentScreenKey().startsWith(QStringLiteral("timer_default_")));
}

TEST_F(NavigationTest, RailBottomBarAndBackSwitchScreens) {
    signIn();
    openMain(QSize(1024, 768));
    ASSERT_TRUE(main->scaffold()->isWide());
    click(QStringLiteral("railItem_4"));
    EXPECT_EQ(main->currentIndex(), 4);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("railItem_4"))->property("selected").toBool());
    click(QStringLiteral("topBarAvatar"));
    EXPECT_EQ(main->currentIndex(), 7);
    // Coming from slot 7, an index of 0 can only be the work of this click.
    click(QStringLiteral("topBarBrand"));
    EXPECT_EQ(main->currentIndex(), 0);

    // A width of 420 is below the 720 the wide layout needs, so the rail gives way to the bottom
    // bar and its items can be clicked.
    navigator->resize(420, 800);
    QApplication::processEvents();
    ASSERT_FALSE(main->scaffold()->isWide());
    click(QStringLiteral("bottomNavItem_5"));
    EXPECT_EQ(main->currentIndex(), 5);
    click(find<QAbstractButton>(QStringLiteral("hubFab")));
    EXPECT_EQ(main->currentIndex(), 0);
    EXPECT_TRUE(main->scaffold()->bottomBar()->hub()->isActive());
    EXPECT_TRUE(main->scaffold()->bottomBar()->hub()->isPulsing());
}

TEST_F(NavigationTest, NotificationsScreenBackGoesToTheHub) {
    signIn();
    openMain();
    main->_setScreenIndex(14);
    click(QStringLiteral("notificationsBack"));
    EXPECT_EQ(main->currentIndex(), 0);
}

// ---- the frame's layout ----

struct SizeCase {
    // Kept apart from the frame's size because a strip above the frame can leave it less room than
    // the window has.
    QSize window;
    QSize frame;
    bool wide;
};

// The cases sit on either side of three limits: a frame at least 720 wide, a window at least 600
// high and a frame at least 500 high. A 1024x768 window with a frame 499 high is narrow, and one
// pixel more makes it wide. A 1400 wide window stays narrow when its frame is only 700 wide.
TEST_F(NavigationTest, WideOrNarrowByWindowAndFrameSize) {
    const SizeCase cases[] = {
        {{1024, 768}, {1024, 768}, true},  {{1024, 599}, {1024, 599}, false}, {{720, 600}, {720, 600}, true},
        {{719, 600}, {719, 600}, false},   {{1024, 768}, {1024, 499}, false}, {{1024, 768}, {1024, 500}, true},
        {{600, 900}, {600, 900}, false},   {{1400, 900}, {700, 900}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResponsiveNavigationScaffold::isWideFor(c.window, c.frame), c.wide)
            << c.window.width() << "x" << c.window.height() << " frame " << c.frame.width() << "x" << c.frame.height();
}

// The cases step over the width limit by one pixel: a bar is 72 high at 380 wide and 66 at 379.
// Low windows get 54 whatever their width.
TEST_F(NavigationTest, BarMeasuresAndFloatingButtonPlacement) {
    EXPECT_EQ(ResponsiveNavigationScaffold::bottomBarAllowance({390, 800}), 74);
    EXPECT_EQ(ResponsiveNavigationScaffold::bottomBarAllowance({379, 800}), 68);
    EXPECT_EQ(ResponsiveNavigationScaffold::bottomBarAllowance({900, 500}), 54);
    EXPECT_EQ(CustomBottomNavBar::barHeight({380, 800}), 72);
    EXPECT_EQ(CustomBottomNavBar::barHeight({379, 800}), 66);
    EXPECT_EQ(CustomBottomNavBar::barHeight({300, 200}), 54);
    EXPECT_EQ(CustomBottomNavBar::hubDiameter({379, 800}), 48);
    const QSize page(400, 800);
    const QSize fab(56, 56);
    // For a narrow window the button keeps 16 from the right and 88 from the bottom, which puts it
    // at (328, 656).
    EXPECT_EQ(ResponsiveNavigationScaffold::aboveNavFabOffset(page, fab, {400, 800}), QPoint(400 - 56 - 16, 800 - 56 - 88));
    // A given allowance takes the place of the bar's: 300 plus the 16 gap puts the button at 428.
    // In a wide window, with no bottom bar to clear, only the gap is left, giving 728.
    EXPECT_EQ(ResponsiveNavigationScaffold::aboveNavFabOffset(page, fab, {400, 800}, 300).y(), 800 - 56 - 316);
    EXPECT_EQ(ResponsiveNavigationScaffold::aboveNavFabOffset(page, fab, {1024, 768}).y(), 800 - 56 - 16);
}

TEST_F(NavigationTest, ResizingAcrossTheThresholdSwitchesLiveAndKeepsTheScreen) {
    signIn();
    openMain(QSize(1024, 768));
    main->_setScreenIndex(4);
    ResponsiveNavigationScaffold* frame = main->scaffold();
    ASSERT_TRUE(frame->isWide());
    EXPECT_TRUE(frame->rail()->isVisible());
    EXPECT_FALSE(frame->bottomBar()->isVisible());
    EXPECT_EQ(frame->screenKey(), QStringLiteral("screen_wide_4"));
    QPointer<QWidget> before = frame->currentScreen();

    navigator->resize(500, 800);
    QApplication::processEvents();
    EXPECT_FALSE(frame->isWide());
    EXPECT_FALSE(frame->rail()->isVisible());
    EXPECT_TRUE(frame->bottomBar()->isVisible());
    EXPECT_EQ(frame->screenKey(), QStringLiteral("screen_mobile_4"));
    EXPECT_EQ(shownTitle(), QStringLiteral("SubjectJournalScreen"));
    // The kept widget must also carry the new key, so the property has to be rewritten on a layout
    // switch and not only set when a screen is built.
    EXPECT_EQ(frame->currentScreen()->property("screenKey").toString(), QStringLiteral("screen_mobile_4"));
    // The page itself survives the switch, with whatever the user had typed or opened on it.
    EXPECT_EQ(frame->currentScreen(), before.data());

    navigator->resize(1024, 768);
    QApplication::processEvents();
    EXPECT_TRUE(frame->isWide());
    // Compared with the pointer from before the first switch, so a rebuild in either direction
    // would fail.
    EXPECT_EQ(frame->currentScreen(), before.data());
    EXPECT_EQ(main->currentIndex(), 4);
    EXPECT_EQ(shownTitle(), QStringLiteral("SubjectJournalScreen"));
}

TEST_F(NavigationTest, AStripAboveTheFrameCanTipItToNarrow) {
    signIn();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget(&window);
    strip->setFixedHeight(120);
    column->addWidget(strip);
    auto* app = new MainNavigationApp(&window);
    column->addWidget(app, 1);
    // The strip takes 120 of 610 and leaves the frame 490, under its limit of 500, though the
    // window itself passes 600. With the strip hidden the frame has all 610 and turns wide. The
    // zero margins and spacing above keep these sums exact.
    window.resize(1024, 610);
    window.show();
    QApplication::processEvents();
    EXPECT_LT(app->scaffold()->height(), 500);
    EXPECT_FALSE(app->scaffold()->isWide());
    strip->hide();
    QApplication::processEvents();
    EXPECT_TRUE(app->scaffold()->isWide());
}

TEST_F(NavigationTest, BellShowsADotFromOneUnread) {
    signIn();
    openMain();
    NotificationBell* bell = main->scaffold()->bell();
    EXPECT_EQ(bell->accessibleName(), QStringLiteral("Notifications"));
    EXPECT_FALSE(bell->showsDot());
    Json feed = Json::object();
    feed["items"] = Json::array({Json{{"id", "n1"}, {"title", "Hi"}, {"isRead", false}}});
    // The unread item is served only after the bell was seen without a dot, so the dot must come
    // from the fetch that follows.
    server.route("GET", "/notifications", ScriptedResponse::json(200, feed));
    runTask(NotificationsService::instance().fetch());
    EXPECT_TRUE(bell->showsDot());
    click(bell);
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(navigator->topOverlay()->content()->objectName(), QStringLiteral("notificationModal"));
}

// The prompt lies at the bottom of three overlays, so closing everything, or just the top one,
// would both fail.
TEST_F(NavigationTest, TheFramesDialogsGoWithTheFrameOthersStay) {
    signIn();
    openMain();
    // Someone else's overlay (a start-up prompt, say) opened before the frame's own.
    auto* prompt = new QLabel(QStringLiteral("prompt"));
    navigator->openOverlay(prompt);
    click(main->scaffold()->bell());
    ASSERT_EQ(navigator->overlayCount(), 2);
    AppDrawer::showLogoutDialog();
    ASSERT_EQ(navigator->overlayCount(), 3);
    // The session ends: the root flow puts the sign-in screen in the frame's place and the frame goes.
    delete main.data();
    QApplication::processEvents();
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(navigator->topOverlay()->content(), prompt);
}

// These sheets reach the navigator in different ways: the report form is given the frame, while
// the other two are opened on the navigator alone. All three must still close with the frame.
TEST_F(NavigationTest, TheSignedInScreensSheetsGoWithTheFrame) {
    signIn();
    openMain();
    openReportForm(main.data(), QStringLiteral("BUG"));
    (new AddSubjectDialog([](const QString&) { return true; }))->openOn(*navigator);
    (new VerifyWhatsAppPhoneModal([] {}))->openOn(*navigator);
    ASSERT_EQ(navigator->overlayCount(), 3);
    delete main.data();
    QApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 0);
}

TEST_F(NavigationTest, ControlsCarryTheirAccessibleNames) {
    signIn();
    openMain();
    EXPECT_EQ(find<QWidget>(QStringLiteral("openMenuButton"))->accessibleName(), QStringLiteral("Open menu"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("topBarAvatar"))->accessibleName(), QStringLiteral("Profile"));
    QWidget* rail = find<QWidget>(QStringLiteral("railItem_2"));
    QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(rail);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    EXPECT_EQ(tab->text(QAccessible::Name), QStringLiteral("Schedule"));
    ASSERT_NE(tab->actionInterface(), nullptr);
    // Presses the item the way a screen reader does, through the accessibility action and without
    // a mouse event.
    tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    EXPECT_EQ(main->currentIndex(), 2);
    // The item is looked up again, so the check does not rest on the interface fetched before the
    // press.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(find<QWidget>(QStringLiteral("railItem_2")))->state().selected);
}
} // namespace
