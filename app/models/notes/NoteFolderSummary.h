#pragma once
// A folder of notes with the server's count of notes in it.
#include "core/Json.h"

#include <QString>

struct NoteFolderSummary {
    QString name = QStringLiteral("Uncategorized");
    int count = 0;

    static NoteFolderSummary fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    bool operator==(const NoteFolderSummary&) const = default;
};
