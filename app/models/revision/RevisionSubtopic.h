#pragma once
// One subtopic of a revision topic: a name fixed at creation and its own five stages.
#include "models/revision/RevisionStages.h"

#include <QString>

class RevisionSubtopic : public RevisionStages {
public:
    QString name;

    // The stages a copy may change; a member left empty keeps the current value. A date given as an empty
    // inner value clears it. The name cannot change.
    struct Changes {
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
    };

    // Throws json::ReadError when a flag is not a boolean.
    static RevisionSubtopic fromJson(const Json& map);
    // "name", then the ten stage members.
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] RevisionSubtopic copyWith(const Changes& changes) const;

    bool operator==(const RevisionSubtopic&) const = default;
};
