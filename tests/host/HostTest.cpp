// The host program's side of the channels: the tray, the main menu's timer entry, the window title, the menu
// clicks sent back to App, and the floating panel.
#include "AppDelegate.h"
#include "HostStyle.h"
#include "MainWindow.h"
#include "StatusBarItem.h"

#include "core/ServiceRegistry.h"
#include "platform/MethodChannel.h"
#include "services/timer/MacMenuBarService.h"
#include "services/timer/PipService.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QImage>
#include <QScreen>
#include <QStyleOption>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Collects the texts of a menu's items in order, leaving separators out, so a test can compare a
// whole menu with one list. A null menu gives an empty list, the same result as a menu without
// items.
QStringList itemTexts(const QMenu* menu) {
    QStringList texts;
    if (!menu) return texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text();
    return texts;
}

// Returns the first item whose text matches exactly, symbol included, or null when there is none.
// Unlike itemTexts it dereferences the menu without a check, so the menu must not be null.
QAction* findItem(const QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions())
        if (action->text() == text) return action;
    return nullptr;
}

// Runs the real delegate and window in one process and plays App's side by holding the App end of
// both channels. Tests push state in with update() or pipApp->call(), read the displays back
// through the delegate and the window, and find what the host sent in received. Calls run
// synchronously, which is why the tests can check results on the very next line.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears what an earlier test may have left in the process-wide registry before the
        // delegate is built.
        ServiceRegistry::instance().reset();
        delegate = std::make_unique<AppDelegate>();
        // A fixed answer keeps the tray expectations independent of the desktop the tests run on.
        // It is set before applicationDidFinishLaunching(), as in the test that runs without a
        // tray.
        delegate->setStatusBarAvailability([] { return true; });
        window = std::make_unique<MainWindow>(delegate.get());
        window->awakeFromNib();
        delegate->applicationDidFinishLaunching();
        menuBarApp = std::make_unique<MethodChannel>(MacMenuBarService::channelName(), ChannelEnd::App);
        pipApp = std::make_unique<MethodChannel>(PipService::channelName(), ChannelEnd::App);
        // Both App handlers write "method arguments" into the same list, so the order of messages
        // is kept even across the two channels. They are installed after launch, so received
        // starts empty for each test and holds only what the test itself provokes.
        menuBarApp->setMethodCallHandler([this](const MethodCall& call) {
            received << call.method + QLatin1Char(' ') + variantText(call.arguments);
            return MethodResult::success();
        });
        pipApp->setMethodCallHandler([this](const MethodCall& call) {
            received << call.method + QLatin1Char(' ') + variantText(call.arguments);
            return MethodResult::success();
        });
    }
    void TearDown() override {
        // The window was built with a plain pointer to the delegate, so it goes first. The two App
        // channel ends stay until the fixture itself is destroyed.
        window.reset();
        delegate.reset();
        ServiceRegistry::instance().reset();
    }

    // Turns call arguments into a text that can be compared: a map with action set to stop becomes
    // "{action=stop}", and anything that is not a map becomes its plain string. QVariantMap
    // iterates in key order, so the result doesn't depend on the order in which the sender filled
    // the map.
    static QString variantText(const QVariant& v) {
        if (v.typeId() != QMetaType::QVariantMap) return v.toString();
        QStringList parts;
        const QVariantMap map = v.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            parts << it.key() + QLatin1Char('=') +
                         (it->typeId() == QMetaType::Bool ? (it->toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                                          : it->toString());
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }

    // Sends the message as App would and returns the host's reply. By the time it returns, the
    // displays have already changed, so no event loop has to run before they are read.
    MethodResult update(const QVariant& arguments) {
        return menuBarApp->call(QStringLiteral("updateMenuBar"), arguments);
    }
    // Builds a well-formed updateMenuBar message with its three keys, each of the type the host
    // expects. Malformed messages are written out by hand in the test that needs them.
    static QVariantMap args(const QString& text, bool running, bool paused) {
        return {{QStringLiteral("text"), text}, {QStringLiteral("isRunning"), running}, {QStringLiteral("isPaused"), paused}};
    }

    QString menuItemTitle() const { return delegate->timerMenuItem()->text(); }
    QStringList submenu() const { return itemTexts(delegate->timerMenuItem()->menu()); }
    QStringList trayMenu() const { return itemTexts(delegate->statusBarItem()->menu()); }

    // Declared before window, so that the implicit destruction, which runs in reverse order, also
    // removes the window first.
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MethodChannel> menuBarApp;
    std::unique_ptr<MethodChannel> pipApp;
    // The log shared by both handlers. It grows through a test, so tests with several stages clear
    // it between them.
    QStringList received;
};

TEST_F(HostTest, AfterLaunchTheDisplaysAreIdle) {
    EXPECT_EQ(menuItemTitle(), QStringLiteral("⏱ Timer"));
    EXPECT_EQ(delegate->timerMenuItem()->menu()->windowTitle(), QStringLiteral("Timer"));
    EXPECT_EQ(submenu(), QStringList{QStringLiteral("Bring Window to Front")});
    EXPECT_EQ(delegate->statusBarItem()->title(), QStringLiteral("⏱ SVO"));
    EXPECT_EQ(trayMenu(), (QStringList{QStringLiteral("Open Strivora"), QStringLiteral("Quit Strivora")}));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Strivora"));
    // The timer entry comes after the application menu.
    EXPECT_EQ(window->menuBar()->actions().last(), delegate->timerMenuItem());
}

// The timer entry is kept out of the window's first frame and shows once that frame is painted, with what the
// timer said meanwhile and at the bar's first height.
TEST_F(HostTest, TheTimerEntryShowsOnceTheFirstFrameIsPainted) {
    // The entry's QAction exists from launch on; only its visibility is held back. That is why the
    // text sent below, before the first paint, is not lost.
    QAction* entry = delegate->timerMenuItem();
    window->show();
    EXPECT_FALSE(entry->isVisible());
    // Measured while the entry is still hidden, to compare with the height once it shows. A
    // difference would mean that the window's content shifts when the entry appears.
    const int height = window->menuBar()->height();
    update(args(QStringLiteral("24:59 \u2022 Mathematics"), true, false));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Being exposed doesn't yet mean that the entry is visible, so this keeps processing events
    // until it is, or fails on timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entry->isVisible(); }));
    EXPECT_EQ(entry->text(), QStringLiteral("\u23F1 24:59 \u2022 Mathematics"));
    // A valid rectangle shows that the bar has really laid the entry out, which isVisible() alone
    // doesn't prove.
    EXPECT_TRUE(window->menuBar()->actionGeometry(entry).isValid());
    EXPECT_EQ(window->menuBar()->actions().last(), entry);
    EXPECT_EQ(window->menuBar()->height(), height);
    // Hiding and showing the window again keeps it.
    window->hide();
    window->show();
    // Checked without waiting: the delay applies to the first showing only.
    EXPECT_TRUE(entry->isVisible());
}

TEST_F(HostTest, TheDisplaysFollowEachMessage) {
    // One message and what each display must show after it. The label is the menu bar entry's
    // text, and status stands for both the tray's title and its tooltip. The rows run one after
    // another on the same delegate, so each also tests the change from the state the row before it
    // left.
    struct Case {
        const char* name;
        QString text;
        bool running;
        bool paused;
        QString label;
        QString status;
        QString title;
        QStringList tray;
        QStringList sub;
    };
    const QString text = QStringLiteral("24:59 • Mathematics");
    const QStringList runningTray{QStringLiteral("Open Strivora"), QStringLiteral("⏸ Pause Timer"),
                                  QStringLiteral("⏹ Stop Timer"), QStringLiteral("Quit Strivora")};
    const QStringList pausedTray{QStringLiteral("Open Strivora"), QStringLiteral("▶ Resume Timer"),
                                 QStringLiteral("⏹ Stop Timer"), QStringLiteral("Quit Strivora")};
    const QStringList idleTray{QStringLiteral("Open Strivora"), QStringLiteral("Quit Strivora")};
    const QStringList runningSub{QStringLiteral("⏸ Pause Timer"), QStringLiteral("⏹ Stop Timer"),
                                 QStringLiteral("Bring Window to Front")};
    const QStringList pausedSub{QStringLiteral("▶ Resume Timer"), QStringLiteral("⏹ Stop Timer"),
                                QStringLiteral("Bring Window to Front")};
    const QStringList idleSub{QStringLiteral("Bring Window to Front")};
    // The parts of the message act separately. isPaused picks the symbol, isRunning picks the
    // menus, and the window title shows the timer only when it is running and has text. So paused
    // but not running gives "⏸ 24:59 • Mathematics" in the entry and the tray, yet the plain title
    // and the idle menus. Only a truly empty text falls back to "Timer" and "⏱ SVO"; a single
    // blank counts as text and gives the symbol followed by two spaces.
    const Case cases[] = {
        {"running", text, true, false, "⏱ " + text, "⏱ " + text, "Strivora — ⏱ " + text, runningTray, runningSub},
        {"paused", text, true, true, "⏸ " + text, "⏸ " + text, "Strivora — ⏸ " + text, pausedTray, pausedSub},
        {"paused, not running", text, false, true, "⏸ " + text, "⏸ " + text, "Strivora", idleTray, idleSub},
        {"empty text", QString(), true, false, "Timer", "⏱ SVO", "Strivora", runningTray, runningSub},
        {"blank text", QStringLiteral(" "), true, false, "⏱  ", "⏱  ", "Strivora — ⏱  ", runningTray, runningSub},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MethodResult result = update(args(c.text, c.running, c.paused));
        EXPECT_EQ(result.kind, MethodResult::Kind::Success);
        EXPECT_EQ(result.value, QVariant(true));
        EXPECT_EQ(menuItemTitle(), c.label);
        EXPECT_EQ(delegate->statusBarItem()->title(), c.status);
        EXPECT_EQ(delegate->statusBarItem()->toolTip(), c.status);
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_EQ(trayMenu(), c.tray);
        EXPECT_EQ(submenu(), c.sub);
    }

    // Clearing is not the same as sending an empty text: the entry returns to "⏱ Timer" with its
    // symbol, where the empty text row gave a bare "Timer", and the menus become idle.
    EXPECT_EQ(menuBarApp->call(QStringLiteral("clearMenuBar")).value, QVariant(true));
    EXPECT_EQ(menuItemTitle(), QStringLiteral("⏱ Timer"));
    EXPECT_EQ(delegate->statusBarItem()->title(), QStringLiteral("⏱ SVO"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Strivora"));
    EXPECT_EQ(trayMenu(), idleTray);
    EXPECT_EQ(submenu(), idleSub);
}

TEST_F(HostTest, MalformedArgumentsChangeNothingOrReadAsEmpty) {
    update(args(QStringLiteral("10:00 • English"), true, false));
    // Arguments that are no map at all, here null, a list and a string, leave the earlier state
    // standing. The reply is still true, so App can't tell from it that the message was ignored.
    for (const QVariant& bad : {QVariant(), QVariant(QVariantList{1, 2}), QVariant(QStringLiteral("x"))}) {
        const MethodResult result = update(bad);
        EXPECT_EQ(result.value, QVariant(true));
        EXPECT_EQ(menuItemTitle(), QStringLiteral("⏱ 10:00 • English"));
    }
    // A map is applied even when its values have the wrong type, and each such value reads as
    // empty rather than being converted. The number 5 doesn't become the text "5", so the entry
    // falls back to "Timer", and the string "yes" doesn't count as running, so the tray is idle.
    update(QVariantMap{{QStringLiteral("text"), 5}, {QStringLiteral("isRunning"), QStringLiteral("yes")}});
    EXPECT_EQ(menuItemTitle(), QStringLiteral("Timer"));
    EXPECT_EQ(trayMenu(), (QStringList{QStringLiteral("Open Strivora"), QStringLiteral("Quit Strivora")}));
    // An unknown method gets NotImplemented on either channel, which App can tell apart from a
    // success with a false or null value.
    EXPECT_EQ(menuBarApp->call(QStringLiteral("setBadge")).kind, MethodResult::Kind::NotImplemented);
    EXPECT_EQ(pipApp->call(QStringLiteral("setBadge")).kind, MethodResult::Kind::NotImplemented);
}

TEST_F(HostTest, MenuClicksSendOnlyTheAction) {
    update(args(QStringLiteral("24:59 • Mathematics"), true, false));
    QAction* stop = findItem(delegate->statusBarItem()->menu(), QStringLiteral("⏹ Stop Timer"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    stop->trigger();
    // The exact match shows that the click carries the action alone, with no timer text or state
    // beside it.
    EXPECT_EQ(received, QStringList{QStringLiteral("onTimerAction {action=stop}")});
    // The displays wait for App's answer.
    EXPECT_EQ(menuItemTitle(), QStringLiteral("⏱ 24:59 • Mathematics"));

    received.clear();
    // The pause comes from the submenu and the resume below from the tray, so both menus are shown
    // to send the same kind of message. The update between them is needed because "▶ Resume Timer"
    // exists only in the paused state.
    findItem(delegate->timerMenuItem()->menu(), QStringLiteral("⏸ Pause Timer"))->trigger();
    update(args(QStringLiteral("24:58 • Mathematics"), true, true));
    QAction* resume = findItem(delegate->statusBarItem()->menu(), QStringLiteral("▶ Resume Timer"));
    ASSERT_NE(resume, nullptr);
    // Resume has Ctrl+P here, while Stop had Ctrl+S above.
    EXPECT_EQ(resume->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    resume->trigger();
    EXPECT_EQ(received, (QStringList{QStringLiteral("onTimerAction {action=pause}"),
                                     QStringLiteral("onTimerAction {action=resume}")}));
}

TEST_F(HostTest, TheCountdownLeavesOpenMenusAlone) {
    update(args(QStringLiteral("24:59 • Mathematics"), true, false));
    // QPointer becomes null when its object is deleted. It therefore reveals a rebuild even if a
    // new menu happened to get the old one's address, which a plain pointer comparison would miss.
    QPointer<QMenu> tray = delegate->statusBarItem()->menu();
    QPointer<QAction> trayPause = findItem(tray, QStringLiteral("⏸ Pause Timer"));
    QPointer<QAction> submenuPause = findItem(delegate->timerMenuItem()->menu(), QStringLiteral("⏸ Pause Timer"));
    ASSERT_TRUE(trayPause && submenuPause);

    // A tick of the countdown changes the texts only: the menus and their items stay, even while open.
    update(args(QStringLiteral("24:58 • Mathematics"), true, false));
    EXPECT_EQ(delegate->statusBarItem()->menu(), tray.data());
    EXPECT_TRUE(trayPause && submenuPause);
    EXPECT_EQ(menuItemTitle(), QStringLiteral("⏱ 24:58 • Mathematics"));
    EXPECT_EQ(delegate->statusBarItem()->toolTip(), QStringLiteral("⏱ 24:58 • Mathematics"));

    // A change of state rebuilds them; so does clearing, once.
    update(args(QStringLiteral("24:58 • Mathematics"), true, true));
    EXPECT_EQ(trayMenu(), (QStringList{QStringLiteral("Open Strivora"), QStringLiteral("▶ Resume Timer"),
                                       QStringLiteral("⏹ Stop Timer"), QStringLiteral("Quit Strivora")}));
    EXPECT_EQ(submenu(), (QStringList{QStringLiteral("▶ Resume Timer"), QStringLiteral("⏹ Stop Timer"),
                                      QStringLiteral("Bring Window to Front")}));
    menuBarApp->call(QStringLiteral("clearMenuBar"));
    EXPECT_EQ(trayMenu(), (QStringList{QStringLiteral("Open Strivora"), QStringLiteral("Quit Strivora")}));
    EXPECT_EQ(submenu(), QStringList{QStringLiteral("Bring Window to Front")});
    // Taken after the first clear has built the idle menu. The second clear finds the state
    // unchanged and must leave this same object in place, or an open idle menu would vanish for no
    // reason.
    QPointer<QMenu> idleTray = delegate->statusBarItem()->menu();
    menuBarApp->call(QStringLiteral("clearMenuBar"));
    EXPECT_EQ(delegate->statusBarItem()->menu(), idleTray.data());
}

// App answers a menu click at once with the new state, while the clicked menu is still handling the click.
TEST_F(HostTest, AClickAnsweredAtOnceLeavesTheClickedMenuWhole) {
    // Replaces the recording handler with one that also calls update() before it returns. The
    // host's menu change thus runs nested inside the click that caused it. The new paused state is
    // simply whether the action was "pause".
    menuBarApp->setMethodCallHandler([this](const MethodCall& call) {
        received << call.method + QLatin1Char(' ') + variantText(call.arguments);
        const bool pause = call.arguments.toMap().value(QStringLiteral("action")) == QStringLiteral("pause");
        update(args(QStringLiteral("24:59 • Mathematics"), true, pause));
        return MethodResult::success();
    });
    update(args(QStringLiteral("24:59 • Mathematics"), true, false));
    // The two passes depend on their order. The first clicks Pause in the tray, and the answer
    // puts the timer into the paused state. That gives the submenu the "▶ Resume Timer" item which
    // the second pass clicks, and the timer ends up running again.
    for (const bool fromTray : {true, false}) {
        QPointer<QMenu> menu = fromTray ? delegate->statusBarItem()->menu() : delegate->timerMenuItem()->menu();
        const QString label = fromTray ? QStringLiteral("⏸ Pause Timer") : QStringLiteral("▶ Resume Timer");
        QPointer<QAction> item = findItem(menu, label);
        ASSERT_TRUE(menu && item) << label.toStdString();
        // The menu is really opened and clicked with the mouse instead of calling trigger(),
        // because QMenu goes on using itself and the clicked action after the action's handlers
        // return. That is the moment when an early deletion would do harm.
        menu->popup(QPoint(10, 10));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        EXPECT_TRUE(menu && item) << "deleted during its own click: " << label.toStdString();
        // Runs deletions that were posted with deleteLater(). They are allowed now that the click
        // is over, so the menu may be gone afterwards and the next line has to check the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (menu) menu->hide();
    }
    EXPECT_EQ(received, (QStringList{QStringLiteral("onTimerAction {action=pause}"),
                                     QStringLiteral("onTimerAction {action=resume}")}));
    // After the resume the tray offers Pause again, so the answers given during the clicks did
    // reach the menus.
    EXPECT_EQ(findItem(delegate->statusBarItem()->menu(), QStringLiteral("⏸ Pause Timer")) != nullptr, true);
}

// A screen reader's view of the tray menu, the menu bar and its Timer submenu: each item a menu item named by
// its text, and its press action doing what a click does.
TEST_F(HostTest, AScreenReaderReadsAndPressesTheMenus) {
    update(args(QStringLiteral("24:59 • Mathematics"), true, false));
    // Reads the names through the accessibility interface instead of the QActions, since that is
    // what a screen reader gets. Only children with the MenuItem role count, which leaves
    // separators out. An object without an interface gives an empty list, and the comparison then
    // fails.
    const auto items = [](QObject* object) {
        QStringList names;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
        if (!iface) return names;
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (child && child->role() == QAccessible::MenuItem) names << child->text(QAccessible::Name);
        }
        return names;
    };
    // Finds the child by its accessible name and runs its press action. ASSERT_NE and FAIL leave
    // only this lambda, not the test, so after a failed press the test goes on to the check of
    // received.
    const auto press = [](QObject* menu, const QString& name) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        for (int i = 0; iface && i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (!child || child->text(QAccessible::Name) != name) continue;
            ASSERT_NE(child->actionInterface(), nullptr);
            child->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return;
        }
        FAIL() << "no item " << name.toStdString();
    };

    QMenu* tray = delegate->statusBarItem()->menu();
    EXPECT_EQ(items(tray), (QStringList{QStringLiteral("Open Strivora"), QStringLiteral("⏸ Pause Timer"),
                                        QStringLiteral("⏹ Stop Timer"), QStringLiteral("Quit Strivora")}));
    EXPECT_EQ(items(window->menuBar()), (QStringList{QStringLiteral("Strivora"), QStringLiteral("⏱ 24:59 • Mathematics")}));
    EXPECT_EQ(items(delegate->timerMenuItem()->menu()),
              (QStringList{QStringLiteral("⏸ Pause Timer"), QStringLiteral("⏹ Stop Timer"),
                           QStringLiteral("Bring Window to Front")}));

    // Neither press is answered with an update here, so the timer stays in the running state and
    // the submenu still has its Pause item for the second one.
    press(tray, QStringLiteral("⏹ Stop Timer"));
    press(delegate->timerMenuItem()->menu(), QStringLiteral("⏸ Pause Timer"));
    EXPECT_EQ(received, (QStringList{QStringLiteral("onTimerAction {action=stop}"),
                                     QStringLiteral("onTimerAction {action=pause}")}));
}

TEST_F(HostTest, ThePanelGoesToTheBottomRightOfTheAvailableArea) {
    // The panel is 340 x 170 and keeps a gap of 24 to the right and bottom edges. x is 0 + 900 -
    // 24 - 340 = 536 and y is 25 + 600 - 24 - 170 = 431. The area's own offset of 25 counts, so a
    // bar at the top of the screen is respected.
    EXPECT_EQ(AppDelegate::pipPanelGeometry(QRect(0, 25, 900, 600)), QRect(536, 431, 340, 170));
    // The window manager's frame stays inside the gap as well.
    EXPECT_EQ(AppDelegate::pipPanelGeometry(QRect(0, 0, 1920, 1080), QMargins(1, 30, 1, 1)),
              QRect(1920 - 24 - 1 - 340, 1080 - 24 - 1 - 170, 340, 170));
}

TEST_F(HostTest, EnterAndExitTheFloatingPanel) {
    window->show();
    window->setGeometry(40, 60, 700, 500);
    const QRect before = window->geometry();
    const QRect area = window->screen()->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The thickness of the window manager's frame on each side. QRect's right() and bottom() are
    // one less than the true edge, but this cancels out because both rectangles are measured the
    // same way.
    const QMargins margins(before.left() - frame.left(), before.top() - frame.top(), frame.right() - before.right(),
                           frame.bottom() - before.bottom());

    const MethodResult entered = pipApp->call(QStringLiteral("enterPip"),
                                              QVariantMap{{QStringLiteral("aspectRatioNumerator"), 16}});
    // The reply is logged after the call returns, in the same list as the messages. This proves
    // the order: App hears onPipModeChanged before it gets the answer to enterPip.
    received << QStringLiteral("reply ") + entered.value.toString();
    EXPECT_EQ(received, (QStringList{QStringLiteral("onPipModeChanged {isInPipMode=true}"), QStringLiteral("reply true")}));
    EXPECT_EQ(window->geometry(), AppDelegate::pipPanelGeometry(area, margins));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window->isVisible());

    // A second entry places the panel again and keeps the first saved frame.
    window->setGeometry(10, 10, 340, 170);
    EXPECT_EQ(pipApp->call(QStringLiteral("enterPip")).value, QVariant(true));
    // Had the second entry saved the frame again, this would be the 340 x 170 rectangle set just
    // above, and leaving the panel would restore that instead of the user's window.
    EXPECT_EQ(delegate->originalWindowFrame(), before);
    EXPECT_EQ(window->geometry(), AppDelegate::pipPanelGeometry(area, margins));

    received.clear();
    EXPECT_EQ(pipApp->call(QStringLiteral("exitPip")).value, QVariant(true));
    EXPECT_EQ(received, QStringList{QStringLiteral("onPipModeChanged {isInPipMode=false}")});
    EXPECT_EQ(window->geometry(), before);
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The panel is smaller than this minimum in both directions, so the limit can't be in force
    // while the panel is shown. Leaving has to put it back.
    EXPECT_EQ(window->minimumSize(), QSize(360, 480));
    // The saved frame is cleared on exit, so the next entry saves a fresh one and an exit without
    // an entry has nothing to restore.
    EXPECT_FALSE(delegate->originalWindowFrame().has_value());

    // Leaving without having entered changes nothing, and still reports the mode.
    received.clear();
    EXPECT_EQ(pipApp->call(QStringLiteral("exitPip")).value, QVariant(true));
    EXPECT_EQ(window->geometry(), before);
    EXPECT_EQ(received, QStringList{QStringLiteral("onPipModeChanged {isInPipMode=false}")});
}

TEST_F(HostTest, TheWindowManagerPlacesTheNewWindow) {
    // A requested position would be the client area's, which puts the title bar above the screen.
    EXPECT_FALSE(window->testAttribute(Qt::WA_Moved));
    // The window hasn't been shown yet, so its frame is unknown and the size is worked out without
    // margins.
    EXPECT_EQ(window->size(), MainWindow::firstSize(window->screen()->availableGeometry().size()));
    EXPECT_EQ(window->centralWidget(), window->viewController());
}

TEST_F(HostTest, TheFirstSizeFitsTheScreensWorkArea) {
    struct Case { QSize available; QMargins frame; QSize size; };
    // The size is 1200 x 800, cut down to the work area less the frame. With a frame of 1, 30, 1,
    // 1 on 1366 x 740, the height is 740 - 30 - 1 = 709, while the width stays 1200 because 1366 -
    // 2 still exceeds it.
    for (const Case& c : {Case{QSize(1920, 1050), QMargins(), QSize(1200, 800)},
                          // A laptop with a panel, the window's own frame known or not yet.
                          Case{QSize(1366, 740), QMargins(), QSize(1200, 740)},
                          Case{QSize(1366, 740), QMargins(1, 30, 1, 1), QSize(1200, 709)},
                          Case{QSize(1024, 600), QMargins(), QSize(1024, 600)},
                          // Smaller than the window's usual least size: the work area still wins.
                          Case{QSize(800, 452), QMargins(), QSize(800, 452)},
                          Case{QSize(340, 420), QMargins(), QSize(340, 420)}})
        EXPECT_EQ(MainWindow::firstSize(c.available, c.frame), c.size) << c.available.width() << "x" << c.available.height();

    // The window made on this screen (offscreen: smaller than 1200 x 800) fits its work area, and once shown, with
    // its frame.
    const QSize area = window->screen()->availableGeometry().size();
    EXPECT_LE(window->width(), area.width());
    EXPECT_LE(window->height(), area.height());
    window->show();
    // Before showing, only the client area could be checked. Now the frame counts too, so a size
    // that filled the whole work area would fail here if the frame has any thickness.
    const QSize outer = window->frameGeometry().size();
    EXPECT_TRUE(outer.width() <= area.width() && outer.height() <= area.height())
        << outer.width() << "x" << outer.height() << " in " << area.width() << "x" << area.height();
}

TEST_F(HostTest, TheOtherPanelMethodsAnswerTrue) {
    for (const char* method : {"isPipSupported", "updatePipActions", "setAutoEnterEnabled"})
        EXPECT_EQ(pipApp->call(QString::fromLatin1(method)).value, QVariant(true)) << method;
}

TEST_F(HostTest, WithoutTheDelegateTheChannelsAnswerAsTheProtocolSays) {
    // The handlers hold the delegate weakly: a call racing its destruction gets the answer of a gone delegate.
    delegate.reset();
    const MethodResult menuBar = menuBarApp->call(QStringLiteral("updateMenuBar"), args(QStringLiteral("x"), true, false));
    EXPECT_EQ(menuBar.kind, MethodResult::Kind::Success);
    EXPECT_FALSE(menuBar.value.isValid());
    EXPECT_EQ(pipApp->call(QStringLiteral("enterPip")).value, QVariant(false));
    EXPECT_EQ(pipApp->call(QStringLiteral("isPipSupported")).value, QVariant(false));
}

TEST_F(HostTest, WithoutATrayTheMenuAndTitleStillWork) {
    // The old window points to the old delegate, so it must go before the assignment below
    // destroys that delegate. The steps then follow SetUp, except that the tray is reported as
    // missing.
    window.reset();
    delegate = std::make_unique<AppDelegate>();
    delegate->setStatusBarAvailability([] { return false; });
    window = std::make_unique<MainWindow>(delegate.get());
    window->awakeFromNib();
    delegate->applicationDidFinishLaunching();
    // The status bar item itself still exists and only its icon is null, so code that uses the
    // icon has to check it.
    EXPECT_EQ(delegate->statusBarItem()->trayIcon(), nullptr);
    // App's channel end from SetUp is used again, and the message reaches the new delegate.
    update(args(QStringLiteral("05:00 • English"), true, false));
    EXPECT_EQ(menuItemTitle(), QStringLiteral("⏱ 05:00 • English"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Strivora — ⏱ 05:00 • English"));
}

TEST_F(HostTest, TheTrayIconCarriesTheMinutes) {
    // The icon text is the digits before the colon, without the symbol, the seconds or the
    // subject. It isn't limited to two digits, as 100:00 gives "100". A title without a time gives
    // an empty text.
    EXPECT_EQ(StatusBarItem::iconText(QStringLiteral("⏱ 24:59 • Mathematics")), QStringLiteral("24"));
    EXPECT_EQ(StatusBarItem::iconText(QStringLiteral("⏸ 100:00 • Physics")), QStringLiteral("100"));
    EXPECT_EQ(StatusBarItem::iconText(QStringLiteral("⏱ SVO")), QString());
    EXPECT_FALSE(StatusBarItem::iconFor(QStringLiteral("⏱ 24:59 • Mathematics")).isNull());
}

} // namespace

namespace {

// Renders at a fixed pixel ratio of 1.0 and converts to one format. QImage's comparison takes the
// format into account, so two equal pictures stored differently would otherwise count as
// different.
QImage pictureOf(const QIcon& icon, int side) {
    return icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The program's style reads the menu bar overflow button's pictures on first use; what it draws is the platform
// style's own, in both directions, and every other standard icon is the platform's as it was.
TEST(HostStyleTest, TheOverflowIconsAreThePlatformsOwnReadOnFirstUse) {
    HostStyle style;
    // The platform style that HostStyle wraps. It is asked directly below to provide the expected
    // pictures.
    QStyle* base = style.baseStyle();
    for (const auto which : {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_ToolBarVerticalExtensionButton})
        for (const auto direction : {Qt::LeftToRight, Qt::RightToLeft}) {
            QStyleOption option;
            option.direction = direction;
            const QIcon deferred = style.standardIcon(which, &option);
            // The size is asked before any picture is drawn, so the icon has to answer correctly
            // even when this is its first use.
            EXPECT_EQ(deferred.actualSize(QSize(16, 16)), QSize(16, 16));
            for (int side : {16, 32})
                EXPECT_EQ(pictureOf(deferred, side), pictureOf(base->standardIcon(which, &option), side))
                    << int(which) << ' ' << int(direction) << ' ' << side;
        }
    // An icon outside the two overflow buttons, as a sample of those that are passed through
    // unchanged.
    EXPECT_EQ(pictureOf(style.standardIcon(QStyle::SP_DialogOkButton), 16),
              pictureOf(base->standardIcon(QStyle::SP_DialogOkButton), 16));
}

} // namespace
