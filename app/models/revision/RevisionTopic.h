#pragma once
// One topic of a revision tracker: its name, its own five stages, a confidence ("low", "medium", "high", or
// any other text the server sent, kept as it came) and its subtopics. Topics have no id: they are addressed by
// their place in the tracker's list.
#include "models/revision/RevisionSubtopic.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class RevisionTopic : public RevisionStages {
public:
    QString name;
    QString confidence = QStringLiteral("medium");
    QList<RevisionSubtopic> subtopics;

    struct Changes {
        std::optional<QString> name;
        std::optional<bool> r1;
        std::optional<std::optional<QString>> r1Date;
        std::optional<bool> r2;
        std::optional<std::optional<QString>> r2Date;
        std::optional<bool> r3;
        std::optional<std::optional<QString>> r3Date;
        std::optional<bool> testDone;
        std::optional<std::optional<QString>> testDate;
        std::optional<bool> notesDone;
        std::optional<std::optional<QString>> notesDate;
        std::optional<QString> confidence;
        std::optional<QList<RevisionSubtopic>> subtopics;
    };

    // Throws json::ReadError when a flag is not a boolean, "subtopics" is not an array, or a subtopic fails.
    // Elements of "subtopics" that are not objects are skipped.
    static RevisionTopic fromJson(const Json& map);
    // "name", the ten stage members, "confidence", "subtopics".
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] RevisionTopic copyWith(const Changes& changes) const;

    // With subtopics: the stages done over all of them; without: the topic's own.
    [[nodiscard]] int stagesCompletedCount() const;
    // The latest of the topic's own stage dates that parses; subtopic dates are not looked at.
    [[nodiscard]] std::optional<QDateTime> lastReviewed() const;

    bool operator==(const RevisionTopic&) const = default;
};
