#pragma once
// A long list of records read and made again off the interface's thread. On the interface's thread a service takes
// the stored texts (LocalStorageService::entityTexts: shared, nothing decoded); a worker decodes them (decoded),
// merges, sorts, and turns the result into rows (of); back on the interface's thread the rows land in one step
// (LocalStorageService::saveEntityRows), and only when nothing changed the list meanwhile. Nothing here touches
// the store or any service, so it runs on a worker.
#include "core/Json.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace entity_rows {

// Each stored text decoded: absent where it is no JSON object (logged by the store's own reads; passed over here).
inline std::vector<std::optional<Json>> decoded(const QStringList& texts) {
    std::vector<std::optional<Json>> out;
    out.reserve(size_t(texts.size()));
    for (const QString& text : texts) {
        std::optional<Json> value = json::parse(text);
        if (value && !value->is_object()) value.reset();
        out.push_back(std::move(value));
    }
    return out;
}

struct Rows {
    QStringList texts;
    std::vector<Json> records;
    // How many records differ from every stored text: what the store will write.
    qsizetype written = 0;
};

// The rows of records, each with its text: a record that reads as a stored text reads is given that very text
// (shared), so the store keeps its row and writes only the others.
inline Rows of(std::vector<Json> records, const QStringList& stored) {
    QHash<QString, qsizetype> at;
    at.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) at.insert(stored[i], i);
    Rows rows;
    rows.texts.reserve(qsizetype(records.size()));
    for (const Json& record : records) {
        const QString text = QString::fromStdString(json::dump(record));
        const auto found = at.constFind(text);
        if (found != at.constEnd()) {
            rows.texts.append(stored[*found]);
        } else {
            rows.texts.append(text);
            ++rows.written;
        }
    }
    rows.records = std::move(records);
    return rows;
}

} // namespace entity_rows
