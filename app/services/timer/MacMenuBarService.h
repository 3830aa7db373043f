#pragma once
// The App end of the menu-bar channel ("<bundle id>/menubar"): sends the running timer's text to the host's
// tray, main menu and window title, and takes the host's Pause, Resume and Stop clicks back to the engine.
#include "platform/MethodChannel.h"

#include <QCoro/QCoroTask>
#include <QObject>

class MacMenuBarService : public QObject {
    Q_OBJECT
public:
    MacMenuBarService();
    static MacMenuBarService& instance();
    static QString channelName();

    // First call only: installs the handler of the host's calls.
    void init();
    [[nodiscard]] bool isInitialized() const { return _initialized; }

    // Sends "updateMenuBar" {"text", "isRunning": true, "isPaused"}. isPaused is true only for the frozen text
    // of a paused timer, so that the host offers Resume instead of Pause. The answer and every failure are
    // ignored.
    QCoro::Task<> update(QString text, bool isPaused = false);
    // Sends "clearMenuBar"; the answer and every failure are ignored.
    QCoro::Task<> clear();

Q_SIGNALS:
    // The host's Pause, Resume, Stop or pause toggle ("pause", "resume", "togglePause", "stop"); the timer engine
    // acts on it.
    void timerActionRequested(const QString& action);

private:
    MethodResult _handleNativeCall(const MethodCall& call);

    MethodChannel _channel;
    bool _initialized = false;
};
