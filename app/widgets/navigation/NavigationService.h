#pragma once
// Holds the root navigator and the main frame's screen index, so callers outside the frame can reach them.
#include "widgets/navigation/Navigator.h"

#include <QObject>
#include <QPointer>

class NavigationService : public QObject {
    Q_OBJECT
public:
    NavigationService() = default;
    static NavigationService& instance();

    // The root navigator (the "navigator key"); null until the root view exists.
    [[nodiscard]] Navigator* navigator() const { return _navigator.data(); }
    void setNavigator(Navigator* navigator) { _navigator = navigator; }

    // The index of the screen shown; never reset, so a new screen table opens where the last one was.
    [[nodiscard]] int currentTab() const { return _currentTab; }
    // The frame records its own index changes here.
    void setCurrentTab(int index) { _currentTab = index; }
    [[nodiscard]] int navigationTrigger() const { return _navigationTrigger; }
    // Records the index (also while signed out), bumps the trigger even when the index is unchanged, and closes
    // every page and dialog above the first one.
    void openTab(int index);
    // The timer's deep link.
    void openTimer() { openTab(1); }
    // The screen the main frame shows (null when none): the frame records each screen it builds, so that a
    // dialog that stepped aside comes back only over the screen it was opened on.
    [[nodiscard]] QWidget* shownScreen() const { return _shownScreen.data(); }
    void setShownScreen(QWidget* screen) { _shownScreen = screen; }

Q_SIGNALS:
    // After every openTab (the trigger moved).
    void tabRequested(int index);

private:
    QPointer<Navigator> _navigator;
    QPointer<QWidget> _shownScreen;
    int _currentTab = 0;
    int _navigationTrigger = 0;
};
