#pragma once
// The study sessions' long list, read and merged off the interface's thread. What the change clock says of each
// fetched session is decided on the interface's thread (the clock is the sync service's); everything that grows
// with the list (reading the stored texts, reading the answer, merging, removing copies, sorting, and turning the
// result into rows) runs on a worker, touching no service and no store.
#include "models/sessions/StudySessionModel.h"
#include "store/EntityRows.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace session_merge {

// The stored sessions as the service holds them: read, with copies of one session left out.
struct Held {
    QList<StudySessionModel> sessions;
    // Every readable stored session is in `sessions` (none was a copy of another).
    bool whole = true;
    // Why a stored entry could not be read, one line each.
    QStringList skipped;
};
[[nodiscard]] Held read(const QStringList& storedTexts);

// The answer's sessions (throws, as StudySessionModel::fromJson does, for an entry that cannot be read).
struct Served {
    QList<StudySessionModel> sessions;
};
[[nodiscard]] Served readServed(const JsonList& entries);

// The fetched sessions merged with the held ones: each fetched session goes first unless dropped (deleted here,
// or this device's copy stays), then the held ones; copies of one session go, newest first; and the rows to store,
// each unchanged session keeping its stored text.
struct Merged {
    QList<StudySessionModel> sessions;
    entity_rows::Rows rows;
    // Nothing differs from what is stored: the same records in the same order.
    bool unchanged = false;
};
[[nodiscard]] Merged merge(const QList<StudySessionModel>& served, const QSet<QString>& dropped,
                           const QList<StudySessionModel>& held, const QStringList& storedTexts);

} // namespace session_merge
