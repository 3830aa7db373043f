#pragma once
// One ranked row of the study-time leaderboard, and one period's ranking.
#include "core/Json.h"

#include <QList>
#include <QString>
#include <optional>

struct LeaderboardUser {
    int rank = 0;
    QString userId;
    QString name;
    std::optional<QString> avatarUrl;
    double studyHours = 0;
    int studyMinutes = 0;
    int studySeconds = 0;
    int streak = 0;
    std::optional<QString> targetExam;
    int badgesCount = 0;
    bool isCurrentUser = false;

    // Throws std::invalid_argument when a number field holds another type.
    static LeaderboardUser fromJson(const Json& map, const std::optional<QString>& currentUserId = std::nullopt,
                                    std::optional<int> rankIndex = std::nullopt);
    [[nodiscard]] Json toJson() const;
    // "2h 5m", "4m 59s", "5m", "45s" or "0h 0m".
    [[nodiscard]] QString durationFormatted() const;
    // Rank 1 or better with some study time.
    [[nodiscard]] bool isRanked() const { return rank >= 1 && (studySeconds >= 1 || studyMinutes >= 1); }
};

struct LeaderboardResult {
    QList<LeaderboardUser> users;
    std::optional<LeaderboardUser> currentUser;
    QString period = QStringLiteral("THIS_WEEK");
    std::optional<QString> exam;
    int totalParticipants = 0;

    static LeaderboardResult fromJson(const Json& map, const std::optional<QString>& currentUserId = std::nullopt);
    [[nodiscard]] Json toJson() const;
};
