/*
 * Timer updates arrive on one method channel and panel requests on another. An update runs through
 * handleMenuBarCall into updateAllTimerDisplays, which changes the labels and lets the two menu
 * builders compare states before they rebuild anything. A choice in either menu goes back out as
 * onTimerAction and changes no display itself: the menus wait for the next update. Panel requests
 * go through handlePipCall to enterPip and exitPip, which share the saved frame and report the new
 * mode on their own channel. The channels exist from setupWithViewController on, and the main
 * window is looked up anew for each use.
 */
#include "AppDelegate.h"

#include "StatusBarItem.h"
#include "platform/OrderlyQuit.h"
#include "services/timer/MacMenuBarService.h"
#include "services/timer/PipService.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVariantMap>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {
const QString kOpen = QStringLiteral("Open Strivora");
const QString kPause = QStringLiteral("\u23F8 Pause Timer");
const QString kResume = QStringLiteral("\u25B6 Resume Timer");
const QString kStop = QStringLiteral("\u23F9 Stop Timer");
const QString kBringToFront = QStringLiteral("Bring Window to Front");
const QString kQuit = QStringLiteral("Quit Strivora");
const QString kIdleTitle = QStringLiteral("\u23F1 SVO");
const QString kTimerEntry = QStringLiteral("\u23F1 Timer");
const QString kAppIcon = QStringLiteral(":/AppIcon.png");

// Paused counts only while running: (true, true) gives 2, but (false, true) gives 0, the same idle
// menu as (false, false).
int menuState(bool isRunning, bool isPaused) {
    return isRunning ? (isPaused ? 2 : 1) : 0;
}
} // namespace

// Tray availability is kept as a function and asked when a tray item is made, so a replacement set
// after construction still takes effect.
AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent), _statusBarAvailable([] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {}

// The channels' handlers stay with the messenger and hold this delegate weakly: once it is gone they answer
// as the protocol says (an empty answer, or false on the floating-window channel).
AppDelegate::~AppDelegate() = default;

// Holds a value only between entering the panel and leaving it; otherwise there is no saved frame
// to report.
std::optional<QRect> AppDelegate::originalWindowFrame() const {
    if (!_originalWindowFrame) return std::nullopt;
    return _originalWindowFrame->geometry;
}

// Both stored windows are QPointers, so one that has been destroyed reads as null and the search
// moves on to the next choice. The last resort skips menus because a menu without a parent, such
// as the tray's, is a top-level widget too. The result can be null, and callers check for that.
QWidget* AppDelegate::resolveMainWindow() const {
    if (_targetWindow) return _targetWindow;
    if (_mainWindowOutlet) return _mainWindowOutlet;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w->isWindow() && !qobject_cast<QMenu*>(w)) return w;
    return nullptr;
}

// ---- launch and set-up ----

void AppDelegate::applicationDidFinishLaunching() {
    if (QFile::exists(kAppIcon)) QApplication::setWindowIcon(QIcon(kAppIcon));
    if (QWidget* window = resolveMainWindow()) window->activateWindow();
    // Each of these two sets its displays to idle. The second does nothing while no main menu is
    // connected; updateAllTimerDisplays tries it again later.
    initStatusBar();
    initMainMenuTimer();
}

void AppDelegate::setupWithViewController(QWidget* /*viewController*/, QWidget* window) {
    // From here on this window takes precedence over the outlet in resolveMainWindow.
    _targetWindow = window;
    std::fputs("[Strivora macOS] setupWithViewController attached successfully\n", stderr);

    QPointer<AppDelegate> self(this);
    _menuBarChannel = std::make_unique<MethodChannel>(MacMenuBarService::channelName(), ChannelEnd::Host);
    _menuBarChannel->setMethodCallHandler([self](const MethodCall& call) {
        if (!self) return MethodResult::success();
        return self->handleMenuBarCall(call);
    });
    _pipChannel = std::make_unique<MethodChannel>(PipService::channelName(), ChannelEnd::Host);
    _pipChannel->setMethodCallHandler([self](const MethodCall& call) {
        if (!self) return MethodResult::success(false);
        return self->handlePipCall(call);
    });
}

// The same orderly quit as every other way out: the open screens keep their work on the device first.
void AppDelegate::quitApp() { OrderlyQuit::instance().quit(); }

// ---- the menus ----

QAction* AppDelegate::addItem(QMenu* menu, const QString& title, void (AppDelegate::*action)(), char key) {
    QAction* item = menu->addAction(title);
    // The key must be a lowercase letter from 'a' to 'z', since it is used as an offset from
    // Key_A: 'p' - 'a' is 15, and Key_A + 15 is Key_P, which gives Ctrl+P.
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (key - 'a'))));
    connect(item, &QAction::triggered, this, action);
    return item;
}

void AppDelegate::initStatusBar() {
    // A timer update may already have made the item. Returning here keeps its current title and
    // menu instead of putting the idle ones over them.
    if (_statusBarItem) return;
    _statusBarItem = std::make_unique<StatusBarItem>(_statusBarAvailable());
    _statusBarItem->setTitle(kIdleTitle);
    updateMenu(false, false);
}

void AppDelegate::initMainMenuTimer() {
    if (!_mainMenu || _timerMenuItem) return;
    // The main menu is the parent because QAction::setMenu does not take ownership of the submenu.
    auto* submenu = new QMenu(_mainMenu);
    submenu->setObjectName(QStringLiteral("timerSubmenu"));
    // A drop-down menu has no title of its own here (its entry's text is what shows); a torn-off one does.
    submenu->setWindowTitle(QStringLiteral("Timer"));
    auto* item = new QAction(kTimerEntry, _mainMenu);
    item->setObjectName(QStringLiteral("timerMenuItem"));
    item->setMenu(submenu);
    _mainMenu->addAction(item);
    // Must be set before the call below, which finds the submenu through this pointer.
    _timerMenuItem = item;
    // A new submenu is empty. If an earlier entry had left state 0 recorded, the idle update below
    // would count as no change and the submenu would stay empty.
    _submenuState.reset();
    updateMainMenuSubmenu(false, false);
}

void AppDelegate::updateMenu(bool isRunning, bool isPaused) {
    const int state = menuState(isRunning, isPaused);
    // A countdown tick from state 1 to state 1 stops here; pausing gives 2 and goes on. The menu()
    // test lets an item that has no menu yet get one even when the recorded state already matches.
    if (_statusBarItem && _statusBarItem->menu() && _trayMenuState == state) return;
    _trayMenuState = state;
    // Owned here until it is handed to the tray item at the end; with no tray item it is destroyed
    // on return.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("statusBarMenu"));
    addItem(menu.get(), kOpen, &AppDelegate::showMainWindow, 'o');
    menu->addSeparator();
    if (isRunning) {
        if (isPaused)
            addItem(menu.get(), kResume, &AppDelegate::resumeTimer, 'p');
        else
            addItem(menu.get(), kPause, &AppDelegate::pauseTimer, 'p');
        addItem(menu.get(), kStop, &AppDelegate::stopTimer, 's');
        menu->addSeparator();
    }
    addItem(menu.get(), kQuit, &AppDelegate::quitApp, 'q');
    if (_statusBarItem) _statusBarItem->setMenu(std::move(menu));
}

// Refills the existing submenu in place, where updateMenu makes a new menu, so the main menu's
// entry stays attached to the same object.
void AppDelegate::updateMainMenuSubmenu(bool isRunning, bool isPaused) {
    if (!_timerMenuItem || !_timerMenuItem->menu()) return;
    const int state = menuState(isRunning, isPaused);
    if (_submenuState == state) return;
    _submenuState = state;
    QMenu* submenu = _timerMenuItem->menu();
    // Not clear(): the item being clicked may be among them, and the submenu still uses it after this returns.
    for (QAction* action : submenu->actions()) {
        // actions() returned a list of its own, so removing entries does not disturb the loop.
        // Removal only detaches an action; the parent test limits deletion to actions this submenu
        // owns.
        submenu->removeAction(action);
        if (action->parent() == submenu) action->deleteLater();
    }
    if (isRunning) {
        if (isPaused)
            addItem(submenu, kResume, &AppDelegate::resumeTimer, 'p');
        else
            addItem(submenu, kPause, &AppDelegate::pauseTimer, 'p');
        addItem(submenu, kStop, &AppDelegate::stopTimer, 's');
        submenu->addSeparator();
    }
    addItem(submenu, kBringToFront, &AppDelegate::showMainWindow, 'o');
}

// With text "12:34", running and not paused, the entry and the tray read the clock sign plus
// "12:34", and the window title adds "Strivora" and a dash in front. Empty text gives the entry a
// plain "Timer", the tray its idle title and the window its bare name. Text without isRunning
// still reaches the entry and the tray, but not the window title.
void AppDelegate::updateAllTimerDisplays(const QString& text, bool isRunning, bool isPaused) {
    const QString icon = isPaused ? QStringLiteral("\u23F8") : QStringLiteral("\u23F1");
    const QString label = text.isEmpty() ? QStringLiteral("Timer") : icon + QLatin1Char(' ') + text;
    // Covers a main menu that was connected after launch, or an entry that has since been
    // destroyed.
    if (!_timerMenuItem) initMainMenuTimer();
    if (_timerMenuItem) _timerMenuItem->setText(label);
    updateMainMenuSubmenu(isRunning, isPaused);
    if (QWidget* window = resolveMainWindow())
        window->setWindowTitle(!text.isEmpty() && isRunning ? QStringLiteral("Strivora \u2014 ") + label
                                                            : QStringLiteral("Strivora"));
    // An update may come before initStatusBar has run, so the item is made here if needed; the
    // title and menu follow at once.
    if (!_statusBarItem) _statusBarItem = std::make_unique<StatusBarItem>(_statusBarAvailable());
    _statusBarItem->setTitle(text.isEmpty() ? kIdleTitle : icon + QLatin1Char(' ') + text);
    updateMenu(isRunning, isPaused);
}

// Changes just the displays that exist and makes no entry or tray item. The entry gets its first
// label back, clock sign included, unlike an update with empty text.
void AppDelegate::clearAllTimerDisplays() {
    if (_timerMenuItem) _timerMenuItem->setText(kTimerEntry);
    updateMainMenuSubmenu(false, false);
    if (QWidget* window = resolveMainWindow()) window->setWindowTitle(QStringLiteral("Strivora"));
    if (_statusBarItem) _statusBarItem->setTitle(kIdleTitle);
    updateMenu(false, false);
}

void AppDelegate::showMainWindow() {
    if (QWidget* window = resolveMainWindow()) {
        // show() alone would keep a minimised window minimised, so that state is taken off first.
        if (window->isMinimized()) window->showNormal();
        window->show();
        window->raise();
        window->activateWindow();
    }
    // X11 lets the window ask for focus; the window manager decides whether it is granted.
    if (QWidget* window = resolveMainWindow(); window && window->windowHandle()) window->windowHandle()->requestActivate();
}

// Before set-up there is no channel, and the choice is dropped.
void AppDelegate::sendTimerAction(const char* action) {
    if (!_menuBarChannel) return;
    _menuBarChannel->call(QStringLiteral("onTimerAction"),
                          QVariantMap{{QStringLiteral("action"), QString::fromLatin1(action)}});
}

void AppDelegate::pauseTimer() { sendTimerAction("pause"); }
void AppDelegate::resumeTimer() { sendTimerAction("resume"); }
void AppDelegate::stopTimer() { sendTimerAction("stop"); }

MethodResult AppDelegate::handleMenuBarCall(const MethodCall& call) {
    if (call.method == QLatin1String("updateMenuBar")) {
        // Arguments of another type change nothing, yet the call is still answered with true.
        if (call.arguments.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = call.arguments.toMap();
            const QVariant text = map.value(QStringLiteral("text"));
            const QVariant running = map.value(QStringLiteral("isRunning"));
            const QVariant paused = map.value(QStringLiteral("isPaused"));
            // A missing or wrongly typed value falls back to empty text or false, with no
            // conversion: isRunning sent as the integer 1 counts as false and yields the idle
            // menu.
            updateAllTimerDisplays(text.typeId() == QMetaType::QString ? text.toString() : QString(),
                                   running.typeId() == QMetaType::Bool && running.toBool(),
                                   paused.typeId() == QMetaType::Bool && paused.toBool());
        }
        return MethodResult::success(true);
    }
    if (call.method == QLatin1String("clearMenuBar")) {
        clearAllTimerDisplays();
        return MethodResult::success(true);
    }
    return MethodResult::notImplemented();
}

// ---- the floating panel ----

MethodResult AppDelegate::handlePipCall(const MethodCall& call) {
    QWidget* window = resolveMainWindow();
    const QString& method = call.method;
    // Answered without regard to the window, whereas entering and leaving report false when there
    // is none.
    if (method == QLatin1String("isPipSupported")) return MethodResult::success(true);
    if (method == QLatin1String("enterPip")) {
        if (!window) return MethodResult::success(false);
        return MethodResult::success(enterPip(window));
    }
    if (method == QLatin1String("exitPip")) {
        if (!window) return MethodResult::success(false);
        exitPip(window);
        return MethodResult::success(true);
    }
    if (method == QLatin1String("updatePipActions") || method == QLatin1String("setAutoEnterEnabled"))
        return MethodResult::success(true);
    return MethodResult::notImplemented();
}

QRect AppDelegate::pipPanelGeometry(const QRect& available, const QMargins& frameMargins) {
    // Uses x() + width() because QRect::right() is one less than that edge. For an area of 1920 x
    // 1040 at (0, 0) with right and bottom margins of 1, x is 1920 - 24 - 1 - 340 = 1555 and y is
    // 1040 - 24 - 1 - 170 = 845. The left and top margins play no part, as the panel is placed
    // from the opposite corner.
    const int x = available.x() + available.width() - pipMargin - frameMargins.right() - pipWidth;
    const int y = available.y() + available.height() - pipMargin - frameMargins.bottom() - pipHeight;
    return QRect(x, y, pipWidth, pipHeight);
}

bool AppDelegate::enterPip(QWidget* window) {
    // Saved on the first entry only: a second enterPip would otherwise record the panel's own size
    // as the one to return to. For a maximised or full-screen window the normal geometry is kept,
    // not the screen-filling one.
    if (!_originalWindowFrame)
        _originalWindowFrame = SavedFrame{window->isMaximized() || window->isFullScreen() ? window->normalGeometry()
                                                                                          : window->geometry(),
                                          window->minimumSize(), window->isMaximized()};
    QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    const QRect area = screen->availableGeometry();

    // Has to come after the saving above, which reads these same states.
    if (window->isMaximized() || window->isFullScreen()) window->showNormal();
    if (!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        // Changing the flags takes the window down; it is shown again at once.
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        window->show();
    }
    // The main window's minimum size is for the full app; the panel is smaller.
    window->setMinimumSize(0, 0);
    // Frame margins (title bar, borders) as the window manager draws them, so the outer frame keeps the gaps.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // With the frame's left edge at 100 and the content's at 104, the left margin is 4. Where no
    // frame is reported the two rectangles are equal and all margins are 0.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                           frame.bottom() - inner.bottom());
    window->setGeometry(pipPanelGeometry(area, margins));
    if (_pipChannel)
        _pipChannel->call(QStringLiteral("onPipModeChanged"), QVariantMap{{QStringLiteral("isInPipMode"), true}});
    return true;
}

void AppDelegate::exitPip(QWidget* window) {
    // The flag goes first because changing it hides the window; the geometry is then restored on
    // the window as shown again.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        window->show();
    }
    if (_originalWindowFrame) {
        // Copied out and cleared before the window changes, so code reacting to the resize already
        // finds no saved frame.
        const SavedFrame saved = *_originalWindowFrame;
        _originalWindowFrame.reset();
        window->setMinimumSize(saved.minimumSize);
        window->setGeometry(saved.geometry);
        // Comes after setGeometry, so that un-maximising later returns to the saved geometry.
        if (saved.maximized) window->showMaximized();
    }
    // Sent even when no frame was saved, so leaving twice reports false twice.
    if (_pipChannel)
        _pipChannel->call(QStringLiteral("onPipModeChanged"), QVariantMap{{QStringLiteral("isInPipMode"), false}});
}
