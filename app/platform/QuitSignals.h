#pragma once
// The quit signals (SIGTERM from a desktop logout or a service manager, SIGINT from a terminal, SIGHUP from a
// terminal or a session that went away) turned into an event of the UI loop. The handler itself only writes one
// byte into a socket pair, the one async-signal-safe way to reach the loop; the notifier on the other end emits
// quitRequested there, where the app can end in order.
//
// The first quit signal asks for an orderly quit; any further one (or one that arrives after markQuitting, once
// the app has begun to end by other means) ends the process at once with that signal's default action, so a
// quit that hangs can always be cut short.
//
// A quit signal that was set to be ignored when the app started (nohup, a background job of a shell) is left
// ignored: whoever started the app chose that.
//
// One instance at a time: it installs the handlers when made and puts back the ones it found when it goes.
#include <QObject>
#include <memory>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // Whether the handlers are in place (false when the socket pair or a handler could not be set up; the signals
    // then keep the actions they had).
    [[nodiscard]] bool installed() const { return _installed; }

    // The app has begun to end: from now on a quit signal ends the process at once.
    static void markQuitting();

Q_SIGNALS:
    // A quit signal arrived (signalNumber: SIGTERM, SIGINT or SIGHUP). Emitted from the event loop, once.
    void quitRequested(int signalNumber);

private:
    void onReadable();

    struct Saved;
    std::unique_ptr<Saved> _saved;
    QSocketNotifier* _notifier = nullptr;
    bool _installed = false;
};
