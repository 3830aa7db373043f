#pragma once
// The home of the root navigator: the splash once per process, then the sign-in screen or the main view by the
// session. It also runs the update and announcement prompts and reacts to the app's lifecycle.
#include "AppLifecycle.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

class AppRootFlow : public QWidget {
    Q_OBJECT
public:
    explicit AppRootFlow(AppLifecycle* lifecycle, QWidget* parent = nullptr);
    ~AppRootFlow() override;

    // What is shown: "splash", "auth" or "main".
    [[nodiscard]] QString currentView() const;
    [[nodiscard]] bool splashFinished() const { return _splashFinished; }

    // Schedules the update check and then the announcement check for after the next painted frame.
    void _triggerPrompts();
    void onLifecycleChanged(LifecycleState state);

    // The splash shows once per process; tests reset it.
    static void resetSplashForTests();

Q_SIGNALS:
    // After each prompt run (update check, then the announcement check when the first one succeeded).
    void promptsDone();

private:
    void onSplashFinished();
    void rebuild();
    QCoro::Task<> runPrompts();

    QStackedLayout* _stack = nullptr;
    QPointer<QWidget> _current;
    QPointer<QWidget> _main;
    QPointer<AppLifecycle> _lifecycle;
    bool _splashFinished = false;
};
