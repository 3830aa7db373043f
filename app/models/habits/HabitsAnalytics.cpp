/*
 * Reads the server's monthly habit figures into a flat struct. Structure is treated leniently and
 * numbers strictly: a missing or misshapen group or list leaves its defaults, but a wrong type in
 * a number field throws. The figures are taken as sent, so percentage is not checked against
 * completed and total; only the daily ratios are computed here.
 */
#include "models/habits/HabitsAnalytics.h"

#include "core/StrictRead.h"

#include <algorithm>

namespace {

const Json& habitsAnalyticsGroup(const Json& answer, const char* key) {
    // Static because a reference to it is returned. Reads from the empty object find no keys, so
    // each field takes its fallback without a separate test for a missing group.
    static const Json kEmpty = Json::object();
    const Json* group = strict::field(answer, key);
    return group && group->is_object() ? *group : kEmpty;
}

double habitsAnalyticsNumber(const Json& map, const char* key) {
    const Json* v = strict::field(map, key);
    if (!v) return 0;
    if (!v->is_number()) strict::fail("habit analytics", key, "a number");
    return v->get<double>();
}

// A value that is not an array is treated like a missing one, so the caller leaves its list empty.
const Json* habitsAnalyticsList(const Json& answer, const char* key) {
    const Json* list = strict::field(answer, key);
    return list && list->is_array() ? list : nullptr;
}

} // namespace

HabitsAnalytics HabitsAnalytics::fromJson(const Json& answer) {
    HabitsAnalytics a;
    if (!answer.is_object()) return a;
    const Json& progress = habitsAnalyticsGroup(answer, "monthlyProgress");
    a.completed = strict::integer(progress, "habit analytics", "completed", 0);
    a.total = strict::integer(progress, "habit analytics", "total", 0);
    a.percentage = strict::integer(progress, "habit analytics", "percentage", 0);
    const Json& streak = habitsAnalyticsGroup(answer, "bestStreak");
    a.bestStreak = strict::integer(streak, "habit analytics", "streak", 0);
    a.bestStreakHabit = strict::anyText(streak, "name").value_or(QString());
    if (const Json* weeks = habitsAnalyticsList(answer, "weeklyAverages"))
        for (const Json& w : *weeks)
            if (w.is_object()) a.weeklyAverages.append(habitsAnalyticsNumber(w, "average"));
    if (const Json* days = habitsAnalyticsList(answer, "dailyCompletions"))
        for (const Json& d : *days) {
            // A skipped entry leaves no gap, so the later ratios move up one position.
            if (!d.is_object()) continue;
            const double count = habitsAnalyticsNumber(d, "count");
            const double total = habitsAnalyticsNumber(d, "total");
            // A day with no total still adds 0.0, which keeps the following days in place and
            // avoids a division by zero. 3 of 4 gives 0.75, and a count above the total is held at
            // 1.
            a.dailyCompletions.append(total <= 0 ? 0.0 : std::clamp(count / total, 0.0, 1.0));
        }
    const Json& strongest = habitsAnalyticsGroup(answer, "strongestWeek");
    // The week falls back to 1, matching the member's default, while scores fall back to 0.
    a.strongestWeek = strict::integer(strongest, "habit analytics", "week", 1);
    a.strongestWeekScore = strict::integer(strongest, "habit analytics", "score", 0);
    const Json& weakest = habitsAnalyticsGroup(answer, "weakestWeek");
    a.weakestWeek = strict::integer(weakest, "habit analytics", "week", 1);
    a.weakestWeekScore = strict::integer(weakest, "habit analytics", "score", 0);
    return a;
}

// Built once on first use and shared, so the returned reference stays valid after the call.
const HabitsAnalytics& HabitsAnalytics::zero() {
    static const HabitsAnalytics kZero;
    return kZero;
}
