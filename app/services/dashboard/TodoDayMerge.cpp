/*
 * Reads stored to-do texts into models and, once the caller has picked the rows that stay, builds
 * the list to write back, with positions in the stored text list as the link between the two
 * steps.
 */
#include "services/dashboard/TodoDayMerge.h"

namespace todo_merge {

std::vector<std::optional<TodoModel>> read(const QStringList& storedTexts, qint64 idMs) {
    std::vector<std::optional<TodoModel>> out;
    out.reserve(size_t(storedTexts.size()));
    for (std::optional<Json>& entry : entity_rows::decoded(storedTexts)) {
        if (!entry) {
            // The empty slot keeps this result in step with storedTexts, so an index found here
            // can be passed on in keptRows.
            out.emplace_back();
            continue;
        }
        const auto id = entry->find("id");
        if (id == entry->end() || id->is_null()) (*entry)["id"] = "todo_" + std::to_string(idMs);
        out.emplace_back(TodoModel::fromJson(*entry));
    }
    return out;
}

Rows rows(std::vector<Json> dayRecords, const std::vector<qsizetype>& keptRows, const QStringList& storedTexts) {
    Rows out;
    out.rows = entity_rows::of(std::move(dayRecords), storedTexts);
    out.rows.texts.reserve(out.rows.texts.size() + qsizetype(keptRows.size()));
    out.rows.records.reserve(out.rows.records.size() + keptRows.size());
    for (const qsizetype at : keptRows) {
        const QString& text = storedTexts[at];
        std::optional<Json> record = json::parse(text);
        // Read as an object when the list was read; a text that no longer reads is not written back.
        if (!record || !record->is_object()) continue;
        out.rows.texts.append(text);
        out.rows.records.push_back(std::move(*record));
    }
    bool same = out.rows.texts.size() == storedTexts.size();
    // Compares buffer addresses, not characters: a kept QString shares its stored buffer and
    // matches at once, while an equal text in another buffer counts as changed.
    for (qsizetype i = 0; same && i < storedTexts.size(); ++i)
        same = out.rows.texts[i].constData() == storedTexts[i].constData();
    out.unchanged = same;
    return out;
}

} // namespace todo_merge
