#pragma once
// A day's fetched to-dos beside a year of stored ones, with the work that grows with the stored list done off the
// interface's thread: reading the stored texts (read) and making the rows to write (rows). What the change clock
// says of each to-do is asked on the interface's thread (the clock is the sync service's); nothing here touches a
// service or the store.
#include "models/todos/TodoModel.h"
#include "store/EntityRows.h"

#include <QStringList>
#include <optional>
#include <vector>

namespace todo_merge {

// Each stored text read as a to-do, in the store's order: absent where it is no JSON object (the store's own reads
// log those and pass them over). A to-do stored without an id is given "todo_<idMs>", as a read in place gives it.
[[nodiscard]] std::vector<std::optional<TodoModel>> read(const QStringList& storedTexts, qint64 idMs);

// The list to store: the day's to-dos first (as records), then the stored rows kept (their indices, in order), each
// with its stored text, so only the day's to-dos that differ from every stored text are written.
struct Rows {
    entity_rows::Rows rows;
    // The same texts in the same order as stored: nothing to write.
    bool unchanged = false;
};
[[nodiscard]] Rows rows(std::vector<Json> dayRecords, const std::vector<qsizetype>& keptRows,
                        const QStringList& storedTexts);

} // namespace todo_merge
