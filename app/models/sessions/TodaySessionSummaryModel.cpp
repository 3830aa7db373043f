/*
 * Reads the day's totals from JSON that may use different key names, fills in what can be derived,
 * and writes them back under one set of keys. Seconds and minutes are derived from whichever is
 * found first, and the XP default depends on those minutes, so the time is read first. Minutes per
 * subject live in a list of pairs that setMinutes keeps free of repeated subjects.
 */
#include "models/sessions/TodaySessionSummaryModel.h"

#include "core/StrictRead.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::string_view kSummaryRecord = "today's summary";

int clampSummaryInt(qint64 value) {
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}

// The first present key among keys decides: its name and its value, which must be a number.
std::optional<std::pair<std::string_view, int>> firstSummaryNumber(const Json& map, json::Keys keys) {
    for (std::string_view key : keys) {
        const Json* v = strict::field(map, key);
        if (!v) continue;
        if (!v->is_number()) strict::fail(kSummaryRecord, key, "a number");
        return std::make_pair(key, strict::truncated(*v));
    }
    return std::nullopt;
}

} // namespace

TodaySessionSummaryModel TodaySessionSummaryModel::fromJson(const Json& map) {
    TodaySessionSummaryModel s;
    // A present key decides even when its value is 0; later keys are then ignored. With
    // todaySeconds 90 the minutes become 2, and with only todayMinutes 25 the seconds become 1500.
    if (const auto time = firstSummaryNumber(map, {"todaySeconds", "totalSeconds", "todayMinutes", "duration"})) {
        if (time->first == "todaySeconds" || time->first == "totalSeconds") {
            s.todaySeconds = time->second;
            s.todayMinutes = clampSummaryInt(qint64(std::llround(double(s.todaySeconds) / 60.0)));
        } else {
            // Here "duration" counts minutes.
            s.todayMinutes = time->second;
            s.todaySeconds = clampSummaryInt(qint64(s.todayMinutes) * 60);
        }
    }

    // Entries that are not numbers are skipped one by one, whereas a wrong kind under a total's
    // deciding key fails the whole summary.
    if (const Json* dist = strict::field(map, "subjectDistribution"); dist && dist->is_object()) {
        for (auto it = dist->begin(); it != dist->end(); ++it)
            if (it.value().is_number()) s.setMinutes(json::fromStd(it.key()), strict::truncated(it.value()));
    }

    // The length of the "sessions" array counts only when none of the count keys is present.
    if (const auto count = firstSummaryNumber(map, {"totalSessions", "sessionCount", "sessionsCount", "count"}))
        s.sessionCount = count->second;
    else if (const Json* sessions = strict::field(map, "sessions"); sessions && sessions->is_array())
        s.sessionCount = clampSummaryInt(qint64(sessions->size()));

    if (const auto streak = firstSummaryNumber(map, {"currentStreak", "streak"})) s.currentStreak = streak->second;

    // Without a given value, XP is 2 per minute of today's time, so 25 minutes give 50.
    if (const auto xp = firstSummaryNumber(map, {"xpEarned"}))
        s.xpEarned = xp->second;
    else
        s.xpEarned = clampSummaryInt(qint64(s.todayMinutes) * 2);
    return s;
}

// When this form is read back, "todaySeconds" is found first, so the minutes are then derived from
// it and not taken from "todayMinutes".
Json TodaySessionSummaryModel::toJson() const {
    Json out = Json::object();
    out["todaySeconds"] = todaySeconds;
    out["todayMinutes"] = todayMinutes;
    out["sessionCount"] = sessionCount;
    out["currentStreak"] = currentStreak;
    Json dist = Json::object();
    for (const auto& [subject, minutes] : subjectDistribution) dist[json::toStd(subject)] = minutes;
    out["subjectDistribution"] = dist;
    out["xpEarned"] = xpEarned;
    return out;
}

// The name must match exactly, case included. nullopt means the subject has no entry, which
// differs from an entry of 0 minutes.
std::optional<int> TodaySessionSummaryModel::minutesOf(const QString& subject) const {
    for (const auto& [name, minutes] : subjectDistribution)
        if (name == subject) return minutes;
    return std::nullopt;
}

// An existing subject keeps its place and its minutes are replaced, not added: setting 30 over 20
// leaves 30. A new subject goes to the end.
void TodaySessionSummaryModel::setMinutes(const QString& subject, int minutes) {
    for (auto& entry : subjectDistribution)
        if (entry.first == subject) {
            entry.second = minutes;
            return;
        }
    subjectDistribution.append({subject, minutes});
}
