/*
 * Keeps the local writes of one change together as an open change on the store's Preferences. The
 * change runs from begin() through the writes to commit(), or stays open after holdForQueue()
 * until queue() or a zero timer commits it. An error in the writes or in commit() goes to
 * failed(), which rolls back before throwing. The reporter and the mute depth are shared by all
 * callers, without a lock.
 */
#include "store/LocalSave.h"

#include "core/Async.h"
#include "core/Log.h"
#include "store/LocalStorageService.h"
#include "store/Preferences.h"

#include <QPointer>
#include <QTimer>

namespace {

LocalSave::Reporter& reporter() {
    static LocalSave::Reporter r;
    return r;
}

// A count, not a flag, so that Muted objects can nest: with two alive it is 2, and when one ends
// the remaining 1 still mutes.
int& muteDepth() {
    static int depth = 0;
    return depth;
}

QString unkeptMessage(const StoreError& error) {
    return QStringLiteral("Could not save on this device: ") + error.reason();
}

void tell(const StoreError& error) {
    logx::warn(lcStore(), QStringLiteral("[Local Save Error]: ") + QString::fromUtf8(error.what()));
    if (reporter() && muteDepth() == 0) reporter()(unkeptMessage(error));
}

// Commits a change left open; a commit that fails has taken the change back, and is told.
void commitOpen(Preferences& prefs) {
    try {
        prefs.commitChange();
    } catch (const StoreError& e) {
        tell(e);
    }
}

} // namespace

void LocalSave::setReporter(Reporter r) { reporter() = std::move(r); }

void LocalSave::refuse(const QString& message) {
    logx::warn(lcStore(), QStringLiteral("[Local Save Refused]: ") + message);
    if (reporter() && muteDepth() == 0) reporter()(message);
    throw LocalSaveError(message.toStdString());
}

LocalSave::Muted::Muted() { ++muteDepth(); }
LocalSave::Muted::~Muted() { --muteDepth(); }

bool LocalSave::wasReported(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const LocalSaveError&) {
        return true;
    } catch (...) {
    }
    return false;
}

QCoro::Task<bool> LocalSave::keptHere(QCoro::Task<> change, QString what) {
    if (!change.isReady()) {
        // Waiting on the network: what it writes here is written.
        async::startDetached(std::move(change), what);
        co_return true;
    }
    try {
        // The task has already finished, so this only rethrows what it threw; errors other than
        // LocalSaveError pass on to the caller.
        co_await std::move(change);
    } catch (const LocalSaveError&) {
        co_return false;
    }
    co_return true;
}

void LocalSave::begin(LocalStorageService& store) {
    Preferences& prefs = store.prefs();
    // An earlier change whose request did not follow is its own change.
    if (prefs.inChange()) commitOpen(prefs);
    try {
        prefs.beginChange();
    } catch (...) {
        failed(store, std::current_exception());
    }
}

void LocalSave::commit(LocalStorageService& store) {
    Preferences& prefs = store.prefs();
    try {
        prefs.commitChange();
    } catch (...) {
        failed(store, std::current_exception());
    }
}

void LocalSave::holdForQueue(LocalStorageService& store) {
    QPointer<Preferences> prefs(&store.prefs());
    // With the Preferences as context, the timer is dropped if they are destroyed first. After
    // queue() has committed, inChange() is false and nothing happens.
    QTimer::singleShot(0, prefs.data(), [prefs] {
        if (prefs && prefs->inChange()) commitOpen(*prefs);
    });
}

void LocalSave::failed(LocalStorageService& store, const std::exception_ptr& error) {
    // Comes before tell(), so a reporter that reads the store finds the earlier state. Without the
    // check, prefs() would throw on an uninitialized store and hide the original error.
    if (store.isInitialized()) store.prefs().rollbackChange();
    try {
        // Errors other than StoreError leave unchanged, so a LocalSaveError from refuse() is not
        // told twice.
        std::rethrow_exception(error);
    } catch (const StoreError& e) {
        tell(e);
        throw LocalSaveError(unkeptMessage(e).toStdString());
    }
}
