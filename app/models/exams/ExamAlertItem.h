#pragma once
// One official exam notice (a notification, admit card, result or answer key) as the alerts page lists it.
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>

struct ExamAlertItem {
    QString id;
    QString title;
    QString examName;
    QString type; // upper case, words separated by spaces
    QDateTime date;
    std::optional<QString> url;
    std::optional<QString> shortDescription;
    std::optional<int> totalVacancies;
    std::optional<QDateTime> applicationEndDate;
    std::optional<QString> applyOnlineUrl;
    std::optional<QString> officialNotificationUrl;
    // A built-in example rather than a notice from the server.
    bool isSample = false;

    // A "totalVacancies" that is present and not a number throws json::ReadError.
    static ExamAlertItem fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    // Whether the notice shows under the filter ("ALL", or either text containing the other).
    [[nodiscard]] bool matchesFilter(const QString& filter) const;
};
