#pragma once
// The program's application delegate: sets up the two method channels once the main window holds App's view,
// mirrors the running timer in the tray, the main menu's "Timer" entry and the window title, sends the user's
// Pause, Resume and Stop choices back to App, and turns the main window into the small floating panel and back.
// Everything runs on the UI thread.
#include "platform/MethodChannel.h"

#include <QObject>
#include <QPointer>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QMenu;
#include <QMenuBar>
class QWidget;
class StatusBarItem;

class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int pipWidth = 340;
    static constexpr int pipHeight = 170;
    static constexpr int pipMargin = 24;

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // At launch, after the main window has set up the channels: the icon, activation, the tray item and the
    // main menu's timer entry.
    void applicationDidFinishLaunching();

    // Menu actions.
    void showMainWindow();
    void pauseTimer();
    void resumeTimer();
    void stopTimer();
    void quitApp();

    [[nodiscard]] bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    [[nodiscard]] bool applicationSupportsSecureRestorableState() const { return true; }

    // Called by the main window once App's view is its content.
    void setupWithViewController(QWidget* viewController, QWidget* window);

    // The main-window outlet and the application's main menu, as the window connects them.
    void setMainWindowOutlet(QWidget* window) { _mainWindowOutlet = window; }
    void setMainMenu(QMenuBar* menu) { _mainMenu = menu; }
    // Whether a tray item can be made (the desktop has a tray); replaceable for tests.
    void setStatusBarAvailability(std::function<bool()> available) { _statusBarAvailable = std::move(available); }

    // Where the floating panel goes on a screen's available area: its outer frame (the window plus the window
    // manager's frame margins) 24 pixels from the right and bottom edges.
    [[nodiscard]] static QRect pipPanelGeometry(const QRect& available, const QMargins& frameMargins = {});

    // The main window: the one handed over at set-up, else the outlet, else the first top-level window.
    [[nodiscard]] QWidget* resolveMainWindow() const;

    [[nodiscard]] StatusBarItem* statusBarItem() const { return _statusBarItem.get(); }
    [[nodiscard]] QAction* timerMenuItem() const { return _timerMenuItem; }
    [[nodiscard]] std::optional<QRect> originalWindowFrame() const;

private:
    struct SavedFrame {
        QRect geometry;
        QSize minimumSize;
        bool maximized = false;
    };

    void initStatusBar();
    void initMainMenuTimer();
    void updateAllTimerDisplays(const QString& text, bool isRunning, bool isPaused);
    void clearAllTimerDisplays();
    void updateMainMenuSubmenu(bool isRunning, bool isPaused);
    void updateMenu(bool isRunning, bool isPaused);
    void sendTimerAction(const char* action);
    QAction* addItem(QMenu* menu, const QString& title, void (AppDelegate::*action)(), char key);

    MethodResult handleMenuBarCall(const MethodCall& call);
    MethodResult handlePipCall(const MethodCall& call);
    bool enterPip(QWidget* window);
    void exitPip(QWidget* window);

    std::unique_ptr<StatusBarItem> _statusBarItem;
    QPointer<QAction> _timerMenuItem;
    std::unique_ptr<MethodChannel> _menuBarChannel;
    std::unique_ptr<MethodChannel> _pipChannel;
    std::optional<SavedFrame> _originalWindowFrame;
    QPointer<QWidget> _targetWindow;

    // The timer state each menu was last built for (0 idle, 1 running, 2 paused). A menu is rebuilt only when
    // that state changes: the countdown arrives every second, and rebuilding would close an open tray menu
    // and pull the items from under the pointer in an open submenu.
    std::optional<int> _trayMenuState;
    std::optional<int> _submenuState;

    QPointer<QWidget> _mainWindowOutlet;
    QPointer<QMenuBar> _mainMenu;
    std::function<bool()> _statusBarAvailable;
};
