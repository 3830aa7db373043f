#pragma once
// Who wrote a report or a message of its conversation.
#include "core/Json.h"

#include <QString>
#include <optional>

class ReportAuthor {
public:
    QString id;                          // "" when absent
    QString name = QStringLiteral("Anonymous");
    std::optional<QString> email;
    std::optional<QString> avatar;

    // Every value in its text form, whatever its JSON type.
    static ReportAuthor fromJson(const Json& map);
    // "id" and "name" always; "email" and "avatar" when present.
    [[nodiscard]] Json toJson() const;

    bool operator==(const ReportAuthor& other) const = default;
};
