#pragma once
// A fetched list merged beside a long stored list off the interface's thread. The merge reads and writes on a
// worker while the interface goes on, so the store can be written and changes made here meanwhile: what the worker
// made lands only on the very list it was made from, with no change made since and the account that asked still
// signed in. Anything else and the list is merged again from what is there then; after three tries the caller
// merges on the interface's thread, where nothing can move under it.
//
//   ListLanding landing(_sync.changes(), _store, key, asked);
//   while (landing.begin()) {
//       ... read landing.texts() on a worker; co_await it; if (!self) co_return std::nullopt;
//       if (landing.moved()) continue;
//       ... ask landing.merge() of each record here; merge on a worker; co_await it; if (!self) ...
//       if (!landing.stillLands()) continue;
//       if (!merged.unchanged && !landing.land(std::move(texts), std::move(records))) continue;
//       co_return merged.list;
//   }
//   co_return std::nullopt; // merged on the interface's thread
//
// A try holds the list's texts shared with the store (nothing copied), so a worker may read them while the store
// moves on.
#include "core/Json.h"
#include "services/sync/ChangeClock.h"

#include <QString>
#include <QStringList>
#include <vector>

class LocalStorageService;

class ListLanding {
public:
    static constexpr int kTries = 3;

    ListLanding(const ChangeClock& clock, LocalStorageService& store, QString key, ChangeClock::Ask asked);

    // Starts the next try: the clock's merge for the ask, then the stored texts, their mark and the clock's time.
    // False when the tries are spent, the outbox or the store cannot be read, another account (or session) asks
    // now, or the list is not kept as rows: the caller then merges on the interface's thread.
    [[nodiscard]] bool begin();

    // What this try began with.
    [[nodiscard]] const ChangeClock::Merge& merge() const { return _merge; }
    [[nodiscard]] const QStringList& texts() const { return _texts; }
    [[nodiscard]] quint64 mark() const { return _mark; }
    // The tries begun so far, this one counted.
    [[nodiscard]] int tries() const { return _tries; }

    // The stored list was written since this try began: what was read of it is not the list any more.
    [[nodiscard]] bool written() const;
    // Written, or a change made here: the merge's answers may be out of date too.
    [[nodiscard]] bool moved() const;
    // Nothing moved and the account that asked is still the signed-in one.
    [[nodiscard]] bool stillLands() const;
    // Writes the rows made from this try's texts, only onto the list of its mark: false, writing nothing, when
    // the list was written since.
    bool land(QStringList texts, std::vector<Json> records);

private:
    const ChangeClock& _clock;
    LocalStorageService& _store;
    const QString _key;
    const ChangeClock::Ask _asked;
    int _tries = 0;
    ChangeClock::Merge _merge;
    QStringList _texts;
    quint64 _mark = 0;
    quint64 _clockAt = 0;
};
