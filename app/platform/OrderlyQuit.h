#pragma once
// The one way the app ends, whatever asks for it: the main window closed, "Quit Strivora" from the menu bar or the
// tray, a quit signal (QuitSignals), the desktop session ending. Every open screen that holds work not yet on
// this device (a note's text typed since its last save, a drawing's strokes, a habit month's note) has given a
// keeper; the quit runs each of them, and each writes its work on the device and queues its change in the
// outbox at once, then the event loop ends with status 0. Nothing here waits on the network: what is queued goes
// at the next start.
//
// Keepers are run again on every later request (the session ending, the loop's own end), so a keeper keeps only
// what changed since it last kept.
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QGuiApplication;
class QuitSignals;

class OrderlyQuit : public QObject {
    Q_OBJECT
public:
    using Keeper = std::function<void()>;

    static OrderlyQuit& instance();

    // What holder writes on the device before the app ends; dropped when holder goes. A keeper works at once,
    // without waiting: its change is on the device and in the outbox when it returns.
    void addKeeper(QObject* holder, Keeper keep);

    // Runs every keeper now. One that fails (a device that cannot write says so itself) does not stop the others.
    void keepAll();

    // Ends the app: keeps everything, then ends the event loop with status 0. Only the first call does anything;
    // after it, a quit signal ends the process at once.
    void quit();
    [[nodiscard]] bool isQuitting() const { return _quitting; }

    // Connects the application's own endings: the session ending (commitDataRequest, after which the desktop may
    // end the process without a further word) and the end of its event loop (aboutToQuit, however it came).
    void watch(QGuiApplication& app);
    // A quit signal asks for the quit.
    void listenTo(QuitSignals& source);

    // How the event loop is ended (QCoreApplication::exit by default); for tests.
    void setExit(std::function<void(int status)> exit) { _exit = std::move(exit); }

Q_SIGNALS:
    // The quit has begun; emitted once, before the keepers run.
    void quitting();

private:
    struct Entry {
        QPointer<QObject> holder;
        Keeper keep;
    };
    std::vector<Entry> _keepers;
    std::function<void(int)> _exit;
    bool _quitting = false;
    bool _keeping = false;
};
