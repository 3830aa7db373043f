/*
 * Turns a folder summary into JSON and back, a missing name or count taking a default.
 */
#include "models/notes/NoteFolderSummary.h"

#include "models/notes/NoteFields.h"

#include <algorithm>
#include <limits>

NoteFolderSummary NoteFolderSummary::fromJson(const Json& map) {
    NoteFolderSummary f;
    f.name = note_fields::text(map, "name").value_or(QStringLiteral("Uncategorized"));
    const qint64 n = note_fields::count(map, "count").value_or(0);
    // Clamped before the narrowing cast, so 3000000000 becomes 2147483647 instead of wrapping to a
    // negative number.
    f.count = int(std::clamp<qint64>(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return f;
}

Json NoteFolderSummary::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["count"] = count;
    return out;
}
