#pragma once
// The frame around every main screen. Wide (the window's shorter side at least 600, and the frame's own width at
// least 720 and height at least 500): a side rail with the seven main screens and a theme switch, and the top bar
// over the screen (at most 1200 wide). Otherwise narrow: the top bar over the screen, with the floating bottom
// bar laid over its lower edge. Both carry the drawer, opened from the top bar. The layout is worked out again
// on every resize; a switch between the two keeps the shown screen as it is.
#include <QAbstractButton>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "widgets/navigation/AppDrawer.h"
class CustomBottomNavBar;
class UserAvatarWidget;
class QScrollArea;

// The bell of the top bar: a red dot at its top right while anything is unread.
class NotificationBell : public QToolButton {
    Q_OBJECT
public:
    explicit NotificationBell(QWidget* parent = nullptr);
    [[nodiscard]] bool showsDot() const { return _unread > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _unread = 0;
};

class ResponsiveNavigationScaffold : public QWidget {
    Q_OBJECT
public:
    // Builds the screen at an index (already clamped); the frame owns what it returns.
    using ScreenBuilder = std::function<QWidget*(int index)>;
    static constexpr int kScreenCount = 27;
    static constexpr int kRailWidth = 84;
    static constexpr int kMaxScreenWidth = 1200;

    ResponsiveNavigationScaffold(int currentIndex, std::function<void(int)> onNavigate,
                                 std::function<void()> onHubTap, ScreenBuilder screens, QWidget* parent = nullptr);
    // Closes the dialogs and sheets that belong to the frame.
    ~ResponsiveNavigationScaffold() override;

    // The frame's choice from the window's size and its own available size.
    [[nodiscard]] static bool isWideFor(const QSize& window, const QSize& available);
    // The room kept for the bottom bar: 54 landscape, else 68 compact (narrower than 380), else 74.
    [[nodiscard]] static int bottomBarAllowance(const QSize& window);
    // The top-left corner of a floating button kept above the bottom bar (the notes, goals, doubts and mock
    // dashboard screens place theirs with it).
    [[nodiscard]] static QPoint aboveNavFabOffset(const QSize& page, const QSize& button, const QSize& window,
                                                  int keyboardInset = 0, int bottomSafeInset = 0,
                                                  int rightInset = 0);

    // Shows the screen at index (clamped to the table), built afresh.
    void setCurrentIndex(int index);
    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    [[nodiscard]] bool isWide() const { return _wide; }
    // "screen_wide_" or "screen_mobile_" and the index as given.
    [[nodiscard]] QString screenKey() const;
    [[nodiscard]] QWidget* currentScreen() const { return _screen; }
    [[nodiscard]] QWidget* rail() const { return _rail; }
    [[nodiscard]] QWidget* topBar() const { return _topBar; }
    [[nodiscard]] CustomBottomNavBar* bottomBar() const { return _bottomBar; }
    [[nodiscard]] NotificationBell* bell() const { return _bell; }
    [[nodiscard]] UserAvatarWidget* avatar() const { return _avatar; }

    void openDrawer();
    void closeDrawer();
    [[nodiscard]] AppDrawer* drawer() const { return _drawer; }
    void openNotifications();

    // What the frame opens but does not own comes from the layer above it: the report form for "BUG" or
    // "SUGGESTION", and the notifications sheet (which calls back with the tab a notification leads to).
    using ReportOpener = std::function<void(const QString& type)>;
    using NotificationsOpener = std::function<void(std::function<void(int)> onNavigate)>;
    void setOpeners(ReportOpener report, NotificationsOpener notifications);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRail();
    void buildTopBar();
    void buildScreen();
    void relayout();
    void updateSelection();
    [[nodiscard]] QSize windowSize() const;

    int _currentIndex;
    std::function<void(int)> _onNavigate;
    std::function<void()> _onHubTap;
    ScreenBuilder _screens;
    ReportOpener _openReport;
    NotificationsOpener _openNotifications;
    bool _wide = false;
    bool _laidOut = false;
    QWidget* _rail = nullptr;
    QScrollArea* _railScroll = nullptr;
    std::vector<QAbstractButton*> _railItems;
    QToolButton* _themeSwitch = nullptr;
    QWidget* _topBar = nullptr;
    NotificationBell* _bell = nullptr;
    UserAvatarWidget* _avatar = nullptr;
    QWidget* _screenHost = nullptr;
    QPointer<QWidget> _screen;
    CustomBottomNavBar* _bottomBar = nullptr;
    QWidget* _scrim = nullptr;
    QPointer<AppDrawer> _drawer;
};
