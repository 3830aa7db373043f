#pragma once
// The five fixed review stages that a topic and a subtopic both carry: a done flag and the local date-time of
// the tick for each. The flag's JSON key is also the stage key the toggle and the screen address a stage by.
#include "core/Json.h"

#include <QString>
#include <array>
#include <optional>
#include <string_view>

class RevisionStages {
public:
    // The stage keys in their fixed order: R1, R2, R3, Test, Notes.
    static constexpr std::array<std::string_view, 5> kKeys = {"r1", "r2", "r3", "testDone", "notesDone"};
    static constexpr int kCount = 5;

    bool r1 = false;
    std::optional<QString> r1Date;
    bool r2 = false;
    std::optional<QString> r2Date;
    bool r3 = false;
    std::optional<QString> r3Date;
    bool testDone = false;
    std::optional<QString> testDate;
    bool notesDone = false;
    std::optional<QString> notesDate;

    // How many of the five flags are set (0 to 5).
    [[nodiscard]] int doneCount() const;
    [[nodiscard]] bool allDone() const { return doneCount() == kCount; }
    // The flag and the date of a stage key; nullptr for a key that names no stage.
    [[nodiscard]] bool* flag(std::string_view stageKey);
    [[nodiscard]] const bool* flag(std::string_view stageKey) const;
    [[nodiscard]] std::optional<QString>* date(std::string_view stageKey);
    [[nodiscard]] const std::optional<QString>* date(std::string_view stageKey) const;

    // Reads the ten stage members of object (strict: a flag that is not a boolean fails the record).
    void readStages(const Json& object, std::string_view record);
    // Writes the ten members, "r1", "r1Date", ... "notesDone", "notesDate"; an absent date as null.
    void writeStages(Json& object) const;

    bool operator==(const RevisionStages&) const = default;
};
