/*
 * A try snapshots the merge, the stored texts with their mark, and the clock's time; the later
 * checks compare the store and the clock with that snapshot. The mark goes back with the save, so
 * rows made from an older list are turned away.
 */
#include "services/sync/ListLanding.h"

#include "store/LocalStorageService.h"

ListLanding::ListLanding(const ChangeClock& clock, LocalStorageService& store, QString key, ChangeClock::Ask asked)
    : _clock(clock), _store(store), _key(std::move(key)), _asked(std::move(asked)) {}

bool ListLanding::begin() {
    if (_tries >= kTries) return false;
    // Counted before anything is read, so a try that fails on the store is spent too.
    ++_tries;
    std::optional<LocalStorageService::StoredTexts> stored;
    try {
        _merge = _clock.merge(_asked);
        stored = _store.entityTexts(_key);
    } catch (const StoreError&) {
        return false;
    }
    if (!_merge.current() || !stored) return false;
    _texts = std::move(stored->texts);
    _mark = stored->mark;
    _clockAt = _clock.now();
    return true;
}

bool ListLanding::written() const {
    return _store.entityMark(_key) != _mark;
}

bool ListLanding::moved() const {
    return written() || _clock.now() != _clockAt;
}

bool ListLanding::stillLands() const {
    return !moved() && _clock.stillAsking(_asked);
}

bool ListLanding::land(QStringList texts, std::vector<Json> records) {
    return _store.saveEntityRows(_key, std::move(texts), std::move(records), _mark);
}
