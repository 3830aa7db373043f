#pragma once
// The app's lifecycle as the root flow sees it. Qt reports focus and window states, not a mobile-style
// lifecycle, so they are mapped here, once:
//   resumed  - the application becomes active (a window of it gains focus), including after a restore;
//   paused   - the main window is minimised or hidden;
//   inactive - the application loses focus without being minimised (nothing happens then).
#include <QObject>
#include <QPointer>
#include <QWidget>

enum class LifecycleState { Resumed, Inactive, Paused };

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject* parent = nullptr);
    // The window whose minimised/hidden state means paused.
    void watchWindow(QWidget* window);
    [[nodiscard]] LifecycleState state() const { return _state; }
    // Test seam and the single place where a new state is published (only real changes are).
    void setState(LifecycleState state);

Q_SIGNALS:
    void stateChanged(LifecycleState state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onApplicationState(Qt::ApplicationState state);
    QPointer<QWidget> _window;
    LifecycleState _state = LifecycleState::Resumed;
};
