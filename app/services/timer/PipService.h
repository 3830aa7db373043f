#pragma once
// The App end of the floating-window channel ("<bundle id>/pip"): asks the host to turn the main window into
// the small always-on-top panel and back, and holds isPipActive, which tells the main frame to show the
// compact timer overlay in place of everything else.
#include "platform/MethodChannel.h"

#include <QCoro/QCoroTask>
#include <QObject>

class BackgroundTimerService;
class TimerState;

class PipService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPipActive READ isPipActive NOTIFY isPipActiveChanged)
public:
    explicit PipService(BackgroundTimerService& engine);
    static PipService& instance();
    static QString channelName();

    // First call only: installs the handler of the host's calls and follows the timer's state.
    void init();
    [[nodiscard]] bool isInitialized() const { return _initialized; }

    [[nodiscard]] bool isPipActive() const { return _isPipActive; }
    [[nodiscard]] bool isPipSupported() const { return true; }

    // Shows the overlay at once, then asks the host for the floating panel. Yields whether the panel came up:
    // a false, empty or failed answer takes the overlay away again (it would otherwise fill the normal window)
    // and emits enterPipFailed, for the caller's message.
    QCoro::Task<bool> enterPip(bool isPaused);
    // Hides the overlay at once, then asks the host to restore the window. An empty answer or a failure counts
    // as success.
    QCoro::Task<bool> exitPip();
    // The floating panel of this desktop has no system controls to refresh.
    void updatePipActions(bool isPaused);

Q_SIGNALS:
    void isPipActiveChanged(bool active);
    void enterPipFailed();

private:
    MethodResult _handleNativeCall(const MethodCall& call);
    void _onTimerStateChanged(const TimerState& state);
    void _setPipActive(bool active);

    BackgroundTimerService& _engine;
    MethodChannel _channel;
    bool _isPipActive = false;
    bool _initialized = false;
};
