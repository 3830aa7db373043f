/*
 * Ties each stage key to the flag and date members it stands for, so that JSON reading, JSON
 * writing and lookups by key agree. readStages and writeStages walk the key table and reach the
 * members through flag() and date(). Both lookups take the flag's key; the date's own key serves
 * only as a JSON name.
 */
#include "models/revision/RevisionStages.h"

#include "core/StrictRead.h"

namespace {
// Flag key and date key of each stage, in the written order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kStageKeys = {{
    {"r1", "r1Date"}, {"r2", "r2Date"}, {"r3", "r3Date"}, {"testDone", "testDate"}, {"notesDone", "notesDate"}}};
} // namespace

int RevisionStages::doneCount() const { return int(r1) + int(r2) + int(r3) + int(testDone) + int(notesDone); }

// The pointer leads into this object, so it must not outlive it. readStages and writeStages
// dereference the result unchecked, so each flag key in kStageKeys needs a branch here and in
// date().
bool* RevisionStages::flag(std::string_view stageKey) {
    if (stageKey == "r1") return &r1;
    if (stageKey == "r2") return &r2;
    if (stageKey == "r3") return &r3;
    if (stageKey == "testDone") return &testDone;
    if (stageKey == "notesDone") return &notesDone;
    return nullptr;
}

const bool* RevisionStages::flag(std::string_view stageKey) const {
    return const_cast<RevisionStages*>(this)->flag(stageKey);
}

std::optional<QString>* RevisionStages::date(std::string_view stageKey) {
    if (stageKey == "r1") return &r1Date;
    if (stageKey == "r2") return &r2Date;
    if (stageKey == "r3") return &r3Date;
    if (stageKey == "testDone") return &testDate;
    if (stageKey == "notesDone") return &notesDate;
    return nullptr;
}

const std::optional<QString>* RevisionStages::date(std::string_view stageKey) const {
    return const_cast<RevisionStages*>(this)->date(stageKey);
}

void RevisionStages::readStages(const Json& object, std::string_view record) {
    for (const auto& [flagKey, dateKey] : kStageKeys) {
        *flag(flagKey) = strict::boolean(object, record, flagKey, false);
        *date(flagKey) = strict::anyText(object, dateKey);
    }
}

void RevisionStages::writeStages(Json& object) const {
    for (const auto& [flagKey, dateKey] : kStageKeys) {
        object[std::string(flagKey)] = *flag(flagKey);
        object[std::string(dateKey)] = strict::optionalText(*date(flagKey));
    }
}
