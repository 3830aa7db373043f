/*
 * Turns analytics JSON into typed records and back. The analytics_read readers look a key up
 * through field(), so a missing value and a null one take the same fallback, while the number and
 * list readers throw on a value of another kind. Every fromJson first checks that it holds an
 * object, then fills its fields through these readers. AnalyticsData passes nested elements on to
 * WeeklyDay and SubjectSlice, so one unreadable element ends the whole read. Each toJson writes
 * under the keys its fromJson reads.
 */
#include "models/statistics/AnalyticsData.h"

#include "core/Clock.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace analytics_read {

namespace {
[[noreturn]] void fail(const char* where, const char* key, const char* expected) {
    throw std::invalid_argument(std::string(where) + ": \"" + key + "\" is not " + expected);
}
// The pointer leads into map, so it is good only while map lives unchanged. Treating null as
// missing here is what gives every reader the same fallback rule.
const Json* field(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    auto it = map.find(key);
    return it == map.end() || it->is_null() ? nullptr : &*it;
}
} // namespace

qint64 integer(const Json& map, const char* where, const char* key, qint64 fallback) {
    const Json* v = field(map, key);
    if (!v) return fallback;
    // This test has to come first: is_number_integer() is also true for unsigned values, and a
    // value above the qint64 maximum would then turn negative instead of being capped.
    if (v->is_number_unsigned()) {
        const quint64 u = v->get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (v->is_number_integer()) return v->get<qint64>();
    if (!v->is_number()) fail(where, key, "a number");
    // Cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double d = std::trunc(v->get<double>());
    // NaN would pass both range checks below, since every comparison with it is false, and would
    // reach a conversion that is undefined for it.
    if (std::isnan(d)) return 0;
    // Kept inside the range where the conversion is defined.
    if (d >= 9.2e18) return std::numeric_limits<qint64>::max();
    if (d <= -9.2e18) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

double real(const Json& map, const char* where, const char* key, double fallback) {
    const Json* v = field(map, key);
    if (!v) return fallback;
    if (!v->is_number()) fail(where, key, "a number");
    return v->get<double>();
}

// Unlike its neighbours this reader refuses no kind of value, so where goes unused. An empty text
// counts as a present value and does not bring in the fallback.
QString text(const Json& map, const char* where, const char* key, const QString& fallback) {
    Q_UNUSED(where);
    const Json* v = field(map, key);
    if (!v) return fallback;
    return json::textForm(*v);
}

const Json& list(const Json& map, const char* where, const char* key) {
    // The function returns a reference, so the empty list must outlive the call; one static array
    // serves every caller.
    static const Json empty = Json::array();
    const Json* v = field(map, key);
    if (!v) return empty;
    if (!v->is_array()) fail(where, key, "a list");
    return *v;
}

// Gives back the same reference it was passed, not a copy. The fromJson methods call it for the
// check alone.
const Json& object(const Json& value, const char* where) {
    if (!value.is_object()) throw std::invalid_argument(std::string(where) + ": not an object");
    return value;
}

} // namespace analytics_read

namespace ar = analytics_read;

// ---- WeeklyDay ----

WeeklyDay WeeklyDay::fromJson(const Json& map) {
    ar::object(map, "WeeklyDay");
    WeeklyDay day;
    const QString dateText = ar::text(map, "WeeklyDay", "date");
    // An empty text and one that does not parse both end as an invalid QDateTime, which the
    // fallback below replaces.
    QDateTime parsed = dateText.isEmpty() ? QDateTime() : QDateTime::fromString(dateText.trimmed(), Qt::ISODateWithMs);
    // A zone designator gives the instant in UTC (never local time); none gives local time as written.
    if (parsed.isValid() && parsed.timeSpec() == Qt::OffsetFromUTC) parsed = parsed.toUTC();
    // The fallback comes from Clock, so a record without a usable date gets a new value each time
    // the clock has moved on.
    day.date = parsed.isValid() ? parsed : Clock::current().now();
    day.dayName = ar::text(map, "WeeklyDay", "dayName");
    day.totalStudySeconds = ar::integer(map, "WeeklyDay", "totalStudySeconds");
    day.totalSessions = ar::integer(map, "WeeklyDay", "totalSessions");
    return day;
}

Json WeeklyDay::toJson() const {
    Json out = Json::object();
    // Qt writes a "Z" for a UTC time and no designator for a local one, so fromJson reads either
    // back as the same kind. "2026-03-07T10:00:00+05:30" is read as UTC and written as
    // "2026-03-07T04:30:00.000Z".
    out["date"] = json::toStd(date.toString(Qt::ISODateWithMs));
    out["dayName"] = json::toStd(dayName);
    out["totalStudySeconds"] = totalStudySeconds;
    out["totalSessions"] = totalSessions;
    return out;
}

// ---- SubjectSlice ----

SubjectSlice SubjectSlice::fromJson(const Json& map) {
    ar::object(map, "SubjectSlice");
    SubjectSlice s;
    s.name = ar::text(map, "SubjectSlice", "name", QStringLiteral("Unknown"));
    s.seconds = ar::integer(map, "SubjectSlice", "seconds");
    // Hours and percentage are taken as sent; nothing here derives them from seconds or checks
    // that they agree.
    s.hours = ar::real(map, "SubjectSlice", "hours");
    s.percentage = ar::real(map, "SubjectSlice", "percentage");
    s.sessions = ar::integer(map, "SubjectSlice", "sessions");
    return s;
}

Json SubjectSlice::toJson() const {
    Json out = Json::object();
    out["name"] = json::toStd(name);
    out["seconds"] = seconds;
    out["hours"] = hours;
    out["percentage"] = percentage;
    out["sessions"] = sessions;
    return out;
}

// ---- AnalyticsData ----

namespace {

// An element that is not an object throws in SubjectSlice::fromJson, unlike the buckets of
// TrendData, where it is skipped.
std::vector<SubjectSlice> slices(const Json& map, const char* key) {
    std::vector<SubjectSlice> out;
    for (const Json& item : ar::list(map, "AnalyticsData", key)) out.push_back(SubjectSlice::fromJson(item));
    return out;
}

// No slices give an empty array, not null.
Json slicesJson(const std::vector<SubjectSlice>& list) {
    Json out = Json::array();
    for (const auto& s : list) out.push_back(s.toJson());
    return out;
}

} // namespace

AnalyticsData AnalyticsData::fromJson(const Json& map) {
    ar::object(map, "AnalyticsData");
    AnalyticsData d;
    for (const Json& item : ar::list(map, "AnalyticsData", "weekly")) d.weekly.push_back(WeeklyDay::fromJson(item));
    d.weeklyTotalSeconds = ar::integer(map, "AnalyticsData", "weeklyTotalSeconds");
    d.weeklyActiveDays = ar::integer(map, "AnalyticsData", "weeklyActiveDays");
    d.bestDayName = ar::text(map, "AnalyticsData", "bestDayName");
    d.bestDayHours = ar::real(map, "AnalyticsData", "bestDayHours");
    d.subjects = slices(map, "subjects");
    d.weeklySubjects = slices(map, "weeklySubjects");
    d.monthlySubjects = slices(map, "monthlySubjects");
    d.currentStreak = ar::integer(map, "AnalyticsData", "currentStreak");
    d.totalActiveDays = ar::integer(map, "AnalyticsData", "totalActiveDays");
    if (const Json* heat = json::find(map, {"heatmap"})) {
        if (!heat->is_object()) throw std::invalid_argument("AnalyticsData: \"heatmap\" is not an object");
        for (const auto& [key, value] : heat->items()) {
            // A null day stays in the map with 0 hours instead of being dropped. It must be told
            // apart before get<double>(), which does not accept null.
            if (!value.is_null() && !value.is_number())
                throw std::invalid_argument("AnalyticsData: a \"heatmap\" value is not a number");
            d.heatmap.insert(QString::fromStdString(key), value.is_null() ? 0.0 : value.get<double>());
        }
    }
    d.yearTotalHours = ar::real(map, "AnalyticsData", "yearTotalHours");
    d.yearActiveDays = ar::integer(map, "AnalyticsData", "yearActiveDays");
    return d;
}

Json AnalyticsData::toJson() const {
    Json out = Json::object();
    Json days = Json::array();
    for (const auto& day : weekly) days.push_back(day.toJson());
    out["weekly"] = days;
    out["weeklyTotalSeconds"] = weeklyTotalSeconds;
    out["weeklyActiveDays"] = weeklyActiveDays;
    out["bestDayName"] = json::toStd(bestDayName);
    out["bestDayHours"] = bestDayHours;
    out["subjects"] = slicesJson(subjects);
    out["weeklySubjects"] = slicesJson(weeklySubjects);
    out["monthlySubjects"] = slicesJson(monthlySubjects);
    out["currentStreak"] = currentStreak;
    out["totalActiveDays"] = totalActiveDays;
    Json heat = Json::object();
    for (auto it = heatmap.cbegin(); it != heatmap.cend(); ++it) heat[json::toStd(it.key())] = it.value();
    out["heatmap"] = heat;
    out["yearTotalHours"] = yearTotalHours;
    out["yearActiveDays"] = yearActiveDays;
    return out;
}

// An absent argument keeps the present list, while an empty vector replaces it with no slices. The
// arguments are held by value, so moving out of them leaves this object untouched. The all-time
// subjects list and the totals are copied as they are.
AnalyticsData AnalyticsData::copyWith(std::optional<std::vector<SubjectSlice>> weekly_,
                                      std::optional<std::vector<SubjectSlice>> monthly_) const {
    AnalyticsData copy = *this;
    if (weekly_) copy.weeklySubjects = std::move(*weekly_);
    if (monthly_) copy.monthlySubjects = std::move(*monthly_);
    return copy;
}

double AnalyticsData::weeklyAvgHours() const {
    if (weeklyActiveDays < 1) return 0;
    return double(weeklyTotalSeconds) / 3600.0 / double(weeklyActiveDays);
}
