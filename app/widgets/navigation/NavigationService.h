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

    [[nodiscard]] int currentTab() const { return _currentTab; }
    [[nodiscard]] int navigationTrigger() const { return _navigationTrigger; }
    // Records the index (also while signed out), bumps the trigger even when the index is unchanged, and closes
    // every page and dialog above the first one.
    void openTab(int index);

Q_SIGNALS:
    void tabRequested(int index);

private:
    QPointer<Navigator> _navigator;
    int _currentTab = 0;
    int _navigationTrigger = 0;
};
