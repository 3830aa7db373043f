#pragma once
// One news item of the current-affairs feed. Text fields take the text form of any value; the summary falls
// back to "content", the category to "National", and a missing or unreadable date to now (from the Clock).
#include "core/Json.h"

#include <QDateTime>
#include <QString>

struct CurrentAffairsItem {
    QString id;
    QString title;
    QString summary;
    QString category = QStringLiteral("National");
    QDateTime date;

    [[nodiscard]] static CurrentAffairsItem fromJson(const Json& map);
    // "id", "title", "summary", "category", "date": never "content".
    [[nodiscard]] Json toJson() const;
};
