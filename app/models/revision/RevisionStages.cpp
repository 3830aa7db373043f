#include "models/revision/RevisionStages.h"

#include "core/StrictRead.h"

namespace {
// Flag key and date key of each stage, in the written order.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kStageKeys = {{
    {"r1", "r1Date"}, {"r2", "r2Date"}, {"r3", "r3Date"}, {"testDone", "testDate"}, {"notesDone", "notesDate"}}};
} // namespace

int RevisionStages::doneCount() const { return int(r1) + int(r2) + int(r3) + int(testDone) + int(notesDone); }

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
    // The record's fields are gone through once, not searched for each of the ten keys: a year of trackers holds
    // thousands of topics and subtopics, all read whenever the page opens. They are then read in the written
    // order, so a record with more than one wrong field reports the same one as before.
    std::array<const Json*, 2 * kStageKeys.size()> found{};
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it) {
            const std::string& key = it.key();
            for (size_t i = 0; i < kStageKeys.size(); ++i) {
                if (key == kStageKeys[i].first) {
                    found[2 * i] = &it.value();
                    break;
                }
                if (key == kStageKeys[i].second) {
                    found[2 * i + 1] = &it.value();
                    break;
                }
            }
        }
    for (size_t i = 0; i < kStageKeys.size(); ++i) {
        const auto& [flagKey, dateKey] = kStageKeys[i];
        const Json* done = found[2 * i];
        const Json* at = found[2 * i + 1];
        if (done && !done->is_null() && !done->is_boolean()) strict::fail(record, flagKey, "a boolean");
        *flag(flagKey) = done && !done->is_null() && done->get<bool>();
        *date(flagKey) = at && !at->is_null() ? std::optional<QString>(json::textForm(*at)) : std::nullopt;
    }
}

void RevisionStages::writeStages(Json& object) const {
    for (const auto& [flagKey, dateKey] : kStageKeys) {
        object[std::string(flagKey)] = *flag(flagKey);
        object[std::string(dateKey)] = strict::optionalText(*date(flagKey));
    }
}
