#pragma once
// One message of a report's conversation with the support team. A message without a body was deleted.
#include "models/reports/ReportAuthor.h"

#include <QDateTime>
#include <optional>

class ReportMessage {
public:
    QString id;
    std::optional<QString> body;
    QDateTime createdAt; // the current local time when missing or unparsable
    std::optional<QDateTime> deletedAt;
    ReportAuthor author; // id "" and name "User" when the message carries no author map

    static ReportMessage fromJson(const Json& map);
    // "id", "body" (null when absent), "createdAt", "deletedAt" (only when present), "author".
    [[nodiscard]] Json toJson() const;

    bool operator==(const ReportMessage& other) const = default;
};
