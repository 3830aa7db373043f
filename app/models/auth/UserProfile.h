#pragma once
// The signed-in user's record. All texts are non-null; absent values are empty.
#include "core/Json.h"

#include <QString>
#include <QStringList>
#include <optional>

struct UserProfile {
    QString id;
    QString name;
    QString email;
    QString targetExam;
    QStringList preparingExams;
    QString avatarUrl;
    QString role = QStringLiteral("STUDENT");
    QString phone;
    QString bio;
    QString city;

    static UserProfile fromJson(const Json& json);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] UserProfile copyWith(const std::optional<QString>& name = std::nullopt,
                                       const std::optional<QString>& targetExam = std::nullopt,
                                       const std::optional<QStringList>& preparingExams = std::nullopt,
                                       const std::optional<QString>& avatarUrl = std::nullopt,
                                       const std::optional<QString>& bio = std::nullopt,
                                       const std::optional<QString>& city = std::nullopt) const;
    [[nodiscard]] QString initials() const;
    [[nodiscard]] QString firstName() const;

    bool operator==(const UserProfile&) const = default;
};
