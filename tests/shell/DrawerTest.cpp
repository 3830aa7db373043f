/*
 * Drives the navigation drawer through a real signed-in main window and reads back its tiles,
 * groups, badges and header. Feature flags and badges go in through the shared FeatureFlagService,
 * either before the menu button is clicked or while the drawer is open, and the list has to follow
 * them. The screen shown when the drawer opens also decides whether it starts in study or mock
 * mode. A closed drawer goes away through a deferred delete, so the tests flush those events
 * before they expect drawer() to be null.
 */
#include "ShellFixture.h"

#include "constants/StoreKeys.h"
#include "theme/ThemeController.h"
#include "widgets/common/PulsingBadge.h"
#include "widgets/navigation/AppDrawer.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

using namespace shell_test;

namespace {
// The helpers reach the drawer through main->scaffold(), so openDrawer, which builds the main
// window, has to run before entries.
class DrawerTest : public ShellFixture {
protected:
    // Signs in and builds a main window of the given size on every call. The screen index is set
    // before the menu is clicked because the drawer picks its mode from the screen it opens over:
    // index 18, for example, gives mock mode.
    AppDrawer* openDrawer(int index = 0, QSize size = QSize(1024, 900)) {
        signIn();
        openMain(size);
        main->_setScreenIndex(index);
        click(QStringLiteral("openMenuButton"));
        AppDrawer* drawer = main->scaffold()->drawer();
        // A fatal assertion cannot be used in a function that returns a value, so a missing drawer
        // is recorded here and the caller still has to cope with a null result.
        EXPECT_NE(drawer, nullptr);
        QApplication::processEvents(); // the scheduled mode check runs after the first frame
        // Looked up again instead of reusing the pointer from before the events ran, so the caller
        // gets the drawer that is present now.
        return main->scaffold()->drawer();
    }

    // The labels of the drawer's entries in order.
    QStringList entries() const {
        QStringList out;
        AppDrawer* drawer = main->scaffold()->drawer();
        // isVisibleTo asks whether a tile would show if the drawer did, so tiles in a folded group
        // or a hidden parent are left out even when the window itself is not on screen. The order
        // is that of the child widgets. The drawer must be open, since its pointer is used
        // unchecked.
        for (DrawerTile* tile : drawer->findChildren<DrawerTile*>())
            if (tile->isVisibleTo(drawer)) out << tile->text();
        return out;
    }

    void setFlags(const Json& flags) {
        Json payload = Json::object();
        payload["flags"] = flags;
        FeatureFlagService::instance().applyServerFlags(payload);
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
};

TEST_F(DrawerTest, AllFlagsOnListEveryEntryInStudyMode) {
    openDrawer(0);
    const QStringList shown = entries();
    EXPECT_EQ(shown.first(), QStringLiteral("Dashboard"));
    // The ten labels are checked for presence only; the order is pinned just for the first entry,
    // above.
    for (const char* label : {"Focus Timer", "Session History", "Hall of Fame", "Tutorials & Guides", "Study Playlists",
                              "Smart Flashcards", "Official Exam Alerts", "Wallet & Referrals", "Profile & Settings",
                              "Log out"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(label))) << label;
    // This entry belongs to mock mode and must not leak into the study list.
    EXPECT_FALSE(shown.contains(QStringLiteral("Error Analysis Matrix")));
    EXPECT_EQ(main->scaffold()->drawer()->accessibleName(), QStringLiteral("Navigation menu"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(main->scaffold()->drawer())->role(), QAccessible::Pane);
}

// One row of the table below: the flags sent, the screen index the drawer is opened over, then the
// expected first label, the expected mode, and labels that must and must not be listed.
struct FlagCase {
    const char* name;
    Json flags;
    int openOn;
    QString first;
    bool mock;
    QStringList present;
    QStringList absent;
};

TEST_F(DrawerTest, EntriesAndGroupsFollowTheFlags) {
    // The mode starts from the screen and is then corrected by the flags. Screen 0 with
    // study_tools off has only mock analysis left, so the first entry becomes Mock Dashboard;
    // screen 17 with mock_analysis off goes back to Dashboard. With both off there is nothing to
    // switch to, so screen 17 stays in mock mode and the fixed entries remain.
    const FlagCase cases[] = {
        {"mock screen opens in mock mode", Json::object(), 18, QStringLiteral("Mock Dashboard"), true,
         {QStringLiteral("Error Analysis Matrix"), QStringLiteral("Weak Topics Drill")}, {QStringLiteral("Focus Timer")}},
        {"only mock analysis switches to mock", Json{{"study_tools", false}}, 0, QStringLiteral("Mock Dashboard"), true,
         {QStringLiteral("Error Analysis Matrix")}, {QStringLiteral("Focus Timer")}},
        {"only study tools switches back", Json{{"mock_analysis", false}}, 17, QStringLiteral("Dashboard"), false,
         {QStringLiteral("Focus Timer")}, {QStringLiteral("Error Analysis Matrix")}},
        {"both off keep the fixed entries", Json{{"study_tools", false}, {"mock_analysis", false}}, 17,
         QStringLiteral("Mock Dashboard"), true, {QStringLiteral("Profile & Settings"), QStringLiteral("Log out")},
         {QStringLiteral("Focus Timer"), QStringLiteral("Error Analysis Matrix")}},
        {"learning group without entries is gone", Json{{"tutorials", false}, {"playlists", false}}, 0,
         QStringLiteral("Dashboard"), false, {}, {QStringLiteral("Tutorials & Guides"), QStringLiteral("Study Playlists")}},
        {"vault master off hides its entries", Json{{"academic_vault", false}}, 0, QStringLiteral("Dashboard"), false,
         {QStringLiteral("Wallet & Referrals")}, {QStringLiteral("Smart Flashcards")}},
        {"an entry flag off hides that entry", Json{{"notes", false}, {"wallet", false}}, 0, QStringLiteral("Dashboard"),
         false, {QStringLiteral("Habit Tracker")}, {QStringLiteral("Notes"), QStringLiteral("Wallet & Referrals")}},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json payload = Json::object();
        payload["flags"] = c.flags;
        // Each payload has to stand alone: the second row turns study_tools off, yet the third
        // names only mock_analysis and expects Focus Timer again. A flag left out of a payload
        // must therefore not keep its value from the row before.
        FeatureFlagService::instance().applyServerFlags(payload);
        AppDrawer* drawer = openDrawer(c.openOn);
        ASSERT_NE(drawer, nullptr);
        const QStringList shown = entries();
        // value(0) gives an empty string for an empty list, so a drawer without entries fails this
        // comparison instead of stopping the program.
        EXPECT_EQ(shown.value(0), c.first);
        EXPECT_EQ(drawer->isMockMode(), c.mock);
        for (const QString& p : c.present) EXPECT_TRUE(shown.contains(p)) << p.toStdString();
        for (const QString& a : c.absent) EXPECT_FALSE(shown.contains(a)) << a.toStdString();
        main->scaffold()->closeDrawer();
        // Replacing the root page and flushing the deferred deletes clears this row's window away,
        // so the next row starts on a freshly built one and lookups by object name do not meet old
        // widgets.
        navigator->setRoot(new QWidget());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const bool learningGroupShown = find<QWidget>(QStringLiteral("drawerGroup_learning")) != nullptr;
    EXPECT_FALSE(learningGroupShown);
}

TEST_F(DrawerTest, VaultCountAndSelectedEntry) {
    Json payload = Json::object();
    payload["flags"] = Json{{"doubts", false}};
    FeatureFlagService::instance().applyServerFlags(payload);
    // Screen 21 is the one the Quick Formula Sheets entry stands for, which is why that tile is
    // expected to be selected below.
    openDrawer(21);
    auto* vault = find<QAbstractButton>(QStringLiteral("drawerGroup_vault"));
    ASSERT_NE(vault, nullptr);
    auto* body = find<QWidget>(QStringLiteral("drawerGroupBody_vault"));
    // findChildren counts hidden tiles too, so four means that the tile switched off by the doubts
    // flag is missing from the group and not merely hidden.
    EXPECT_EQ(body->findChildren<DrawerTile*>().size(), 4);
    auto* formulas = find<DrawerTile>(QStringLiteral("drawerTile_Quick Formula Sheets"));
    ASSERT_NE(formulas, nullptr);
    EXPECT_TRUE(formulas->isSelectedTile());
    // Collapsing hides the entries; the next opening shows them again.
    click(vault);
    QApplication::processEvents();
    EXPECT_FALSE(main->scaffold()->drawer()->isGroupExpanded(QStringLiteral("vault")));
    main->scaffold()->closeDrawer();
    click(QStringLiteral("openMenuButton"));
    // Deferred deletes are not flushed between closing and reopening, so drawer() has to give the
    // new drawer here, not the one whose group was folded.
    EXPECT_TRUE(main->scaffold()->drawer()->isGroupExpanded(QStringLiteral("vault")));
}

TEST_F(DrawerTest, GroupsCollapseAndExpandAnimatedInPlace) {
    AppDrawer* drawer = openDrawer(0);
    auto* header = drawer->findChild<DrawerGroupHeader*>(QStringLiteral("drawerGroup_learning"));
    auto* body = drawer->findChild<DrawerGroupBody*>(QStringLiteral("drawerGroupBody_learning"));
    ASSERT_NE(header, nullptr);
    ASSERT_NE(body, nullptr);
    auto* tutorials = drawer->findChild<DrawerTile*>(QStringLiteral("drawerTile_Tutorials & Guides"));
    ASSERT_NE(tutorials, nullptr);
    // The same interface pointer is read before and after folding, so its state has to be worked
    // out from the header each time it is asked.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(header);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->state().expandable);
    EXPECT_TRUE(a->state().expanded);
    // An open group has a chevron angle of 0 and a reveal of 1; a folded one has -90 and 0. The
    // animation runs between these two pairs.
    EXPECT_EQ(header->chevronAngle(), 0);

    // The heading turns its chevron and folds the entries away without rebuilding the drawer.
    header->click();
    EXPECT_TRUE(body->isAnimating());
    EXPECT_TRUE(body->isVisible()); // still fading out
    // The logical state flips at the click, while the body stays visible until its animation ends.
    // Code that needs the final geometry has to wait for isAnimating to turn false.
    EXPECT_FALSE(drawer->isGroupExpanded(QStringLiteral("learning")));
    EXPECT_TRUE(a->state().collapsed);
    ASSERT_TRUE(waitUntil([&] { return !body->isAnimating(); }));
    EXPECT_EQ(header->chevronAngle(), -90);
    EXPECT_EQ(body->reveal(), 0);
    EXPECT_FALSE(body->isVisible());
    EXPECT_FALSE(tutorials->isVisible());
    EXPECT_EQ(drawer->findChild<DrawerGroupHeader*>(QStringLiteral("drawerGroup_learning")), header);

    // Its accessibility action does what a click does: the group opens again.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(body->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !body->isAnimating(); }));
    // Lets pending layout work finish before the heights are compared.
    QApplication::processEvents();
    EXPECT_EQ(header->chevronAngle(), 0);
    EXPECT_EQ(body->reveal(), 1);
    EXPECT_TRUE(tutorials->isVisible());
    // The group holds two entries, tutorials and playlists, so the unfolded body must be at least
    // two tiles high.
    EXPECT_GE(body->height(), tutorials->height() * 2);
    EXPECT_TRUE(drawer->isGroupExpanded(QStringLiteral("learning")));
}

TEST_F(DrawerTest, BadgesPulseAndFollowFlagChangesWhileOpen) {
    openDrawer(0);
    Json payload = Json::object();
    payload["badges"] = Json{{"notes", Json{{"text", "NEW"}, {"style", "green"}}}};
    // The drawer is already open when the payload arrives, so the badge can only come from a live
    // update.
    FeatureFlagService::instance().applyServerFlags(payload);
    QApplication::processEvents();
    // The tile is fetched after the update, as the list may have been built anew.
    auto* notes = main->scaffold()->drawer()->findChild<DrawerTile*>(QStringLiteral("drawerTile_Notes"));
    ASSERT_NE(notes, nullptr);
    ASSERT_NE(notes->badge(), nullptr);
    EXPECT_EQ(notes->badge()->text(), QStringLiteral("NEW"));
    EXPECT_TRUE(notes->badge()->isAnimating());
    Json off = Json::object();
    off["flags"] = Json{{"notes", false}};
    FeatureFlagService::instance().applyServerFlags(off);
    QApplication::processEvents();
    EXPECT_NE(main->scaffold()->drawer(), nullptr); // still open
    // The tile must be gone from the widget tree, not just hidden, because findChild would still
    // return a hidden one.
    EXPECT_EQ(main->scaffold()->drawer()->findChild<DrawerTile*>(QStringLiteral("drawerTile_Notes")), nullptr);
}

TEST_F(DrawerTest, StreakLineOnlyFromTheStatisticsCache) {
    openDrawer(0, QSize(700, 900)); // portrait: the full header with the user card
    ASSERT_FALSE(main->scaffold()->drawer()->isCompactLayout());
    // Nothing has been cached yet, so the line is left out altogether; a streak of zero is not
    // shown in its place.
    EXPECT_EQ(find<QLabel>(QStringLiteral("drawerStreak")), nullptr);
    ASSERT_NE(find<QLabel>(QStringLiteral("drawerUserName")), nullptr);
    EXPECT_EQ(find<QLabel>(QStringLiteral("drawerUserName"))->accessibleName(), QStringLiteral("Riya Sharma"));
    main->scaffold()->closeDrawer();
    Json analytics = Json::object();
    analytics["currentStreak"] = 12;
    // The cache is filled while the drawer is closed, so the streak has to be picked up at the
    // next opening.
    store().saveEntityList(StoreKeys::cachedAnalytics, JsonList{analytics});
    click(QStringLiteral("openMenuButton"));
    // Searched from the current drawer, since the one just closed may still be waiting for its
    // deletion.
    auto* streak = main->scaffold()->drawer()->findChild<QLabel*>(QStringLiteral("drawerStreak"));
    ASSERT_NE(streak, nullptr);
    EXPECT_EQ(streak->text(), QStringLiteral("🔥 12-day streak"));
}

TEST_F(DrawerTest, EntryClosesTheDrawerThenNavigates) {
    openDrawer(2);
    click(QStringLiteral("drawerTile_Timetable"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->scaffold()->drawer(), nullptr);
    EXPECT_EQ(main->currentIndex(), 2);
    // Screen 2 was already showing, so the index alone cannot tell whether the tile did anything;
    // the counter shows that choosing the current screen's entry still counts as a navigation.
    EXPECT_EQ(main->navigationCounter(), 2);
    click(QStringLiteral("openMenuButton"));
    click(QStringLiteral("drawerTile_Study Playlists"));
    EXPECT_EQ(main->currentIndex(), 3);
}

TEST_F(DrawerTest, LogOutAsksFirstThenSignsOut) {
    // The sign-out request needs its scripted answer in place before the confirm button is
    // pressed.
    server.route("POST", "/auth/logout", ScriptedResponse::json(200, Json::object()));
    openDrawer(0);
    click(QStringLiteral("drawerLogout"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->scaffold()->drawer(), nullptr);
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_EQ(find<QLabel>(QStringLiteral("logoutTitle"))->text(), QStringLiteral("Log out?"));
    EXPECT_EQ(find<QLabel>(QStringLiteral("logoutMessage"))->text(),
              QStringLiteral("Are you sure you want to log out of Strivora on this device?"));
    click(QStringLiteral("logoutCancel"));
    EXPECT_EQ(navigator->overlayCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cancelling must leave the session alone; the second round below takes the other branch.
    EXPECT_TRUE(AuthService::instance().isAuthenticated());

    click(QStringLiteral("openMenuButton"));
    click(QStringLiteral("drawerLogout"));
    click(QStringLiteral("logoutConfirm"));
    EXPECT_EQ(navigator->overlayCount(), 0);
    // The dialog closes at once, but the session may end a little later, hence the wait.
    EXPECT_TRUE(waitUntil([] { return !AuthService::instance().isAuthenticated(); }));
}

TEST_F(DrawerTest, ThemeRowAndReportChips) {
    openDrawer(0);
    click(QStringLiteral("themeDarkButton"));
    EXPECT_EQ(ThemeController::instance().themeMode(), ThemeMode::Dark);
    EXPECT_TRUE(find<QWidget>(QStringLiteral("themeDarkButton"))->property("selected").toBool());
    EXPECT_FALSE(find<QWidget>(QStringLiteral("themeSystemButton"))->property("selected").toBool());
    // Choosing a theme leaves the drawer open, unlike the report chip below, which closes it.
    EXPECT_NE(main->scaffold()->drawer(), nullptr);
    click(QStringLiteral("reportBugChip"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(main->scaffold()->drawer(), nullptr);
    // The chip opens the report form for a bug over the current page.
    EXPECT_EQ(navigator->depth(), 1);
    EXPECT_TRUE(waitUntil([&] { return navigator->overlayCount() == 1; }));
    auto* title = find<QLabel>(QStringLiteral("reportHeader"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Report a Bug"));
}

TEST_F(DrawerTest, CompactLayoutForLandscapeOrShortWindows) {
    // 1024 by 768 is compact for being wider than tall, and 400 by 559 for being too short
    // although it is portrait. 400 by 800 is neither.
    EXPECT_TRUE(AppDrawer::isCompactFor({1024, 768}));
    EXPECT_TRUE(AppDrawer::isCompactFor({400, 559}));
    EXPECT_FALSE(AppDrawer::isCompactFor({400, 800}));
    AppDrawer* drawer = openDrawer(0, QSize(1024, 768));
    EXPECT_TRUE(drawer->isCompactLayout());
    EXPECT_EQ(drawer->width(), AppDrawer::kCompactWidth);
}
} // namespace
