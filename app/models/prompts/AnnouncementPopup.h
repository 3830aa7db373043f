#pragma once
// An announcement the server holds pending for the signed-in user: a notice with an optional picture, call to
// action and single-choice poll. Read from the server only; the app never stores it.
#include "core/Json.h"
#include "models/prompts/PollStats.h"

#include <QString>
#include <QStringList>
#include <optional>

struct AnnouncementPopup {
    QString id;
    QString title;
    QString body;
    QString kind = QStringLiteral("ANNOUNCEMENT"); // upper case
    std::optional<QString> ctaLabel;
    std::optional<QString> ctaUrl;
    std::optional<QString> imageUrl;
    std::optional<QString> pollQuestion;
    QStringList pollOptions;
    bool pollHideAfterVote = false;
    std::optional<int> userVotedOption; // index from 0 of the option the user already chose
    std::optional<PollStats> pollResults;
    bool showEveryTime = false;

    // Throws std::invalid_argument when "pollHideAfterVote" or "showEveryTime" is not a boolean,
    // "userVotedOption" is not a number, or "pollResults" is an unreadable object. Null counts as absent.
    static AnnouncementPopup fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;

    [[nodiscard]] bool hasCta() const;
    [[nodiscard]] bool hasPoll() const;

    bool operator==(const AnnouncementPopup&) const = default;
};
