#pragma once
// The local half of a user's change (a to-do added, a journal entry, a note typed): written to this device
// first, and queued for the server. When the device cannot write it (a full disk, a read-only folder), the
// change must not look kept: the store shows what it held before, nothing is queued in the change's name, the
// user is told once, and the screen keeps what was typed so that it can be tried again.
//
//   LocalSave::runThenQueue(_store, [&] { _store.saveEntity(StoreKeys::todos, todo.toJson()); });
//   co_await _sync.recordMutation(...);   // its enqueue goes through LocalSave::queue
//
// A failure throws LocalSaveError after it was told; callers let it pass (it ends the change) and screens
// catch it only to keep their form as it was (wasReported tells them not to add a message of their own).
#include "core/ServiceError.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <exception>
#include <functional>
#include <utility>

class LocalStorageService;

class LocalSaveError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

class LocalSave {
public:
    // Where the user is told (the UI shows a red snack bar); without one the failure is only logged.
    using Reporter = std::function<void(const QString& message)>;
    static void setReporter(Reporter reporter);

    // The local writes of one change, kept together or not at all.
    template <typename F> static void run(LocalStorageService& store, F&& writes) {
        begin(store);
        try {
            std::forward<F>(writes)();
        } catch (...) {
            failed(store, std::current_exception());
        }
        commit(store);
    }

    // The same for a change whose request is queued right after (queue()): the writes and the queued request
    // are committed together. Left alone, they are committed when this turn of the event loop ends.
    template <typename F> static void runThenQueue(LocalStorageService& store, F&& writes) {
        begin(store);
        try {
            std::forward<F>(writes)();
        } catch (...) {
            failed(store, std::current_exception());
        }
        holdForQueue(store);
    }

    // Queues a change's request. When it cannot be written, the change's writes still waiting for it are taken
    // back too (a record kept without its request would show as saved and never be sent), and it is told.
    template <typename F> static void queue(LocalStorageService& store, F&& enqueue) {
        try {
            std::forward<F>(enqueue)();
        } catch (...) {
            failed(store, std::current_exception());
        }
        commit(store);
    }

    // Refuses a change that must not be kept as it stands (it names something this device no longer has): the
    // caller has written nothing of it, the user is told as for a change the device could not keep (unless muted),
    // and LocalSaveError is thrown. Inside run() or runThenQueue() it takes back what the change wrote so far.
    [[noreturn]] static void refuse(const QString& message);

    // While one is alive, failures are still thrown and logged but not told: for a page that saves on its own
    // (a note's autosave) and has told its failure once already.
    class Muted {
    public:
        Muted();
        ~Muted();
        Muted(const Muted&) = delete;
        Muted& operator=(const Muted&) = delete;
    };

    // For a dialog that closes once its change is kept on this device rather than once the server has it: false
    // when the device could not keep the change (the user was told); true as soon as it is kept here, its request
    // going on in the background (logged as what). Relies on the change writing locally before it first waits.
    static QCoro::Task<bool> keptHere(QCoro::Task<> change, QString what);

    // Whether this failure is a change the device could not keep (told to the user unless muted).
    [[nodiscard]] static bool wasReported(const std::exception_ptr& error);

private:
    static void begin(LocalStorageService& store);
    static void commit(LocalStorageService& store);
    static void holdForQueue(LocalStorageService& store);
    // Takes the open change back and throws: LocalSaveError for a store that could not write, else the error.
    [[noreturn]] static void failed(LocalStorageService& store, const std::exception_ptr& error);
};
