// "/analytics/...": the statistics the app shows, computed from the study sessions the dev server holds (the
// "study-sessions" document of each user, written by the session routes), its to-dos and its goals. Days are
// the server's local calendar days, which on the developer's machine are the app's too.
#include "DevRoutes.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <cmath>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {


// Turns a user's stored sessions into records of local day, seconds and subject, and builds the
// weekly, subject, streak and heatmap answers from them. The trends answer instead counts
// completed goals or to-dos by day. Each handler first resolves the user from the request and
// answers unauthorized if there is none. Nothing is cached: every request reads the shared
// DevState again, so a session saved a moment ago is counted in the next answer.
struct StudyRecord {
    QDate day;
    qint64 seconds = 0;
    QString subject;
};

// A text whose time part cannot be parsed still yields its day: "2024-03-05 at noon" becomes the
// start of 5 March, local time. The result is invalid if even the first ten characters are no
// date, so callers must check isValid().
QDateTime readInstant(const Json& item, json::Keys keys) {
    const QString text = json::str(item, keys);
    if (text.isEmpty()) return {};
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        if (const auto day = QDate::fromString(text.left(10), Qt::ISODate); day.isValid()) t = day.startOfDay();
    }
    return t;
}

// The finished sessions of a user, read tolerantly: a session still running, or one without a time, is left out.
std::vector<StudyRecord> studyRecords(DevState& state, const QString& userId) {
    std::vector<StudyRecord> out;
    const Json& sessions = state.userDoc(userId, QStringLiteral("study-sessions"));
    if (!sessions.is_array()) return out;
    for (const Json& s : sessions) {
        if (!s.is_object()) continue;
        if (json::str(s, {"status"}).toUpper() == QLatin1String("IN_PROGRESS")) continue;
        const QDateTime started = readInstant(s, {"startedAt", "completedAt", "createdAt"});
        if (!started.isValid()) continue;
        // The default of -1 tells a missing duration from a zero one. Missing or negative falls
        // back to the minutes, so 25 minutes become 1500 seconds; a stored 0 stays 0 and the
        // session is dropped below without looking at the minutes.
        qint64 seconds = json::integer(s, {"duration", "durationSeconds"}, -1);
        if (seconds < 0) seconds = json::integer(s, {"durationMinutes"}, 0) * 60;
        // Every record therefore has a positive length, which lets the streak treat any day that
        // has a record as a study day.
        if (seconds <= 0) continue;
        StudyRecord r;
        // The day is the local one: 22:30 UTC falls on the next day at UTC+5:30. The whole
        // duration goes to this day, so a session that runs past midnight is not split.
        r.day = started.toLocalTime().date();
        // The cap of 86400 seconds applies to each session, so several sessions can still add up
        // to more than 24 hours in one day.
        r.seconds = std::min<qint64>(seconds, 24 * 3600);
        r.subject = json::str(s, {"subject"}).trimmed();
        // Sessions without a subject are totalled together with any that are really named
        // "General".
        if (r.subject.isEmpty()) r.subject = QStringLiteral("General");
        out.push_back(r);
    }
    return out;
}

// Qt numbers the days from Monday 1 to Sunday 7, so a Monday stays where it is and a Sunday goes
// back six days.
QDate weekStart(const QDate& day) { return day.addDays(-(day.dayOfWeek() - 1)); }

// A hundredth of an hour is 36 seconds: 5400 seconds give 150 hundredths, which is 1.5 hours.
double hoursOf(qint64 seconds) { return std::round(double(seconds) / 36.0) / 100.0; } // two decimals

QString dayKey(const QDate& day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

ScriptedResponse analyticsWeekly(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const QDate monday = weekStart(QDate::currentDate());
    qint64 seconds[7] = {};
    int sessions[7] = {};
    for (const StudyRecord& r : studyRecords(state, userId)) {
        const qint64 offset = monday.daysTo(r.day);
        // The offset is used as an index into the seven-element arrays, so days before Monday or
        // after Sunday must be left out here.
        if (offset < 0 || offset > 6) continue;
        seconds[offset] += r.seconds;
        ++sessions[offset];
    }
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    Json days = Json::array();
    qint64 total = 0;
    int active = 0, best = 0;
    for (int i = 0; i < 7; ++i) {
        const QDate day = monday.addDays(i);
        Json entry = Json::object();
        // The calendar day at midnight, marked UTC so the app keeps the same calendar date.
        entry["date"] = json::toStd(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00.000Z"));
        entry["dayName"] = json::toStd(english.dayName(day.dayOfWeek()));
        entry["totalStudySeconds"] = seconds[i];
        entry["totalSessions"] = sessions[i];
        days.push_back(entry);
        total += seconds[i];
        if (seconds[i] > 0) ++active;
        // The strict comparison keeps the earlier day on a tie. In a week without study best stays
        // 0, which is why the name below depends on the seconds.
        if (seconds[i] > seconds[best]) best = i;
    }
    Json bestDay = Json::object();
    // Index 0 is Monday while QLocale counts Monday as 1, hence the added one.
    bestDay["dayName"] = json::toStd(seconds[best] > 0 ? english.dayName(best + 1) : QString());
    bestDay["totalStudySeconds"] = seconds[best];
    Json answer = Json::object();
    answer["days"] = days;
    answer["totalSeconds"] = total;
    answer["activeDays"] = active;
    answer["bestDay"] = bestDay;
    return ScriptedResponse::json(200, answer);
}

ScriptedResponse subjects(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const QString period = request.queryItem(QStringLiteral("period"));
    const QDate today = QDate::currentDate();
    // Any period other than "month", including a missing one, is computed as the current week.
    const QDate from = period == QLatin1String("month") ? QDate(today.year(), today.month(), 1) : weekStart(today);
    // Both ends are inclusive. The last day of a month is found by going one month on and one day
    // back, so 1 February leads to 1 March and then to 28 or 29 February.
    const QDate to = period == QLatin1String("month") ? from.addMonths(1).addDays(-1) : from.addDays(6);
    struct Totals {
        qint64 seconds = 0;
        int sessions = 0;
    };
    QMap<QString, Totals> bySubject;
    qint64 all = 0;
    for (const StudyRecord& r : studyRecords(state, userId)) {
        if (r.day < from || r.day > to) continue;
        Totals& t = bySubject[r.subject];
        t.seconds += r.seconds;
        ++t.sessions;
        all += r.seconds;
    }
    std::vector<std::pair<QString, Totals>> sorted(bySubject.keyValueBegin(), bySubject.keyValueEnd());
    // The map hands the subjects over in name order, and the stable sort keeps that order among
    // subjects with equal time.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second.seconds > b.second.seconds; });
    Json breakdown = Json::array();
    for (const auto& [name, t] : sorted) {
        Json entry = Json::object();
        entry["name"] = json::toStd(name);
        entry["seconds"] = t.seconds;
        entry["hours"] = hoursOf(t.seconds);
        // One decimal is kept: 1000 of 3000 seconds give 333.3, rounded to 333, so 33.3 percent.
        // Each share is rounded by itself, so three equal ones add up to 99.9.
        entry["percentage"] = all > 0 ? std::round(double(t.seconds) * 1000.0 / double(all)) / 10.0 : 0.0;
        entry["sessions"] = t.sessions;
        breakdown.push_back(entry);
    }
    Json answer = Json::object();
    // The period is echoed as it was asked for, even if it is a word that was computed as a week.
    answer["period"] = json::toStd(period.isEmpty() ? QStringLiteral("week") : period);
    answer["breakdown"] = breakdown;
    return ScriptedResponse::json(200, answer);
}

ScriptedResponse analyticsStreak(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    // A set, so several sessions on one day count as one study day.
    QSet<QDate> days;
    for (const StudyRecord& r : studyRecords(state, userId)) days.insert(r.day);
    // The run of study days that ends today, or yesterday while today has no study yet.
    QDate day = QDate::currentDate();
    // With study on Monday and Tuesday and none yet on Wednesday, the count starts at Tuesday and
    // gives 2. If yesterday is empty too, the loop below never runs and the streak is 0.
    if (!days.contains(day)) day = day.addDays(-1);
    int current = 0;
    while (days.contains(day)) {
        ++current;
        day = day.addDays(-1);
    }
    Json answer = Json::object();
    answer["currentStreak"] = current;
    // This counts every study day on record, not just those of the current run.
    answer["totalActiveDays"] = days.size();
    return ScriptedResponse::json(200, answer);
}

ScriptedResponse heatmap(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    bool ok = false;
    int year = request.queryItem(QStringLiteral("year")).toInt(&ok);
    // A missing or non-numeric year leaves ok false and, like one out of range, falls back to the
    // current year.
    if (!ok || year < 1970 || year > 9999) year = QDate::currentDate().year();
    QMap<QDate, qint64> byDay;
    for (const StudyRecord& r : studyRecords(state, userId))
        if (r.day.year() == year) byDay[r.day] += r.seconds;
    Json list = Json::array();
    qint64 total = 0;
    // QMap iterates by key, so the days come out in date order, and only days with study are
    // listed.
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
        Json entry = Json::object();
        entry["date"] = json::toStd(dayKey(it.key()));
        entry["hours"] = hoursOf(it.value());
        list.push_back(entry);
        // Seconds are summed and rounded once at the end. Three days of 20 seconds show 0.01 hours
        // each, but the total is 0.02, not 0.03.
        total += it.value();
    }
    Json answer = Json::object();
    answer["year"] = year;
    answer["heatmap"] = list;
    answer["totalHours"] = hoursOf(total);
    answer["activeDays"] = byDay.size();
    return ScriptedResponse::json(200, answer);
}

// The days on which the user completed goals or to-dos.
std::vector<QDate> completionDays(DevState& state, const QString& userId, const QString& metric) {
    std::vector<QDate> out;
    // Stays null for an unknown metric. The result is then an empty list, and trends() answers
    // with twelve zero buckets instead of an error.
    const Json* list = nullptr;
    if (metric == QLatin1String("todos")) {
        const Json& todos = state.todosByUser[userId];
        list = &todos;
    } else if (metric == QLatin1String("goals")) {
        list = &state.userDoc(userId, QStringLiteral("goals"));
    }
    if (!list || !list->is_array()) return out;
    for (const Json& item : *list) {
        if (!item.is_object()) continue;
        const bool done = json::boolean(item, {"completed", "isCompleted", "done"}) ||
                          json::str(item, {"status"}).toUpper() == QLatin1String("COMPLETED");
        if (!done) continue;
        QDateTime when = readInstant(item, {"completedAt", "updatedAt", "date", "createdAt"});
        // One entry is added per completed item, so a day can appear several times, and trends()
        // relies on that to count items. A completed item without a readable time is counted as
        // done today.
        out.push_back(when.isValid() ? when.toLocalTime().date() : QDate::currentDate());
    }
    return out;
}

ScriptedResponse trends(DevState& state, const RecordedRequest& request) {
    const QString userId = state.userFor(request);
    if (userId.isEmpty()) return devUnauthorized();
    const QString metric = request.queryItem(QStringLiteral("metric"));
    const bool weekly = request.queryItem(QStringLiteral("period")) != QLatin1String("month");
    const QDate today = QDate::currentDate();
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Twelve buckets, oldest first, ending with the current week or month.
    std::vector<QDate> starts;
    // Months are stepped from the 1st, which exists in every month; stepping from a 31st would be
    // clipped in the shorter ones.
    for (int i = 11; i >= 0; --i)
        starts.push_back(weekly ? weekStart(today).addDays(-7 * i) : QDate(today.year(), today.month(), 1).addMonths(-i));
    std::vector<double> values(12, 0.0);
    for (const QDate& day : completionDays(state, userId, metric)) {
        // Searching from the newest bucket back, the first start not later than the day is its
        // bucket. As the buckets adjoin, the end check matters only for the newest one, where it
        // drops days after the current week or month. Days older than the first bucket match none.
        for (int i = 11; i >= 0; --i) {
            if (day >= starts[size_t(i)]) {
                const QDate end = weekly ? starts[size_t(i)].addDays(7) : starts[size_t(i)].addMonths(1);
                if (day < end) values[size_t(i)] += 1;
                break;
            }
        }
    }
    Json buckets = Json::array();
    double total = 0;
    for (int i = 0; i < 12; ++i) {
        Json bucket = Json::object();
        const QDate s = starts[size_t(i)];
        // A week is labelled by its Monday, such as "Mar 4", and a month by its short name. The
        // fixed English locale keeps the labels independent of the machine's settings.
        bucket["label"] = json::toStd(weekly ? english.toString(s, QStringLiteral("MMM d")) : english.toString(s, QStringLiteral("MMM")));
        bucket["value"] = values[size_t(i)];
        buckets.push_back(bucket);
        total += values[size_t(i)];
    }
    Json answer = Json::object();
    answer["metric"] = json::toStd(metric);
    // Unlike subjects(), this reports the period actually used, so an unknown one comes back as
    // "week".
    answer["period"] = weekly ? "week" : "month";
    answer["buckets"] = buckets;
    answer["totalValue"] = total;
    return ScriptedResponse::json(200, answer);
}

void installAnalyticsRoutes(testing_support::TestServer& server, DevState& state) {
    // The handlers keep this pointer and use it at each request, so the state has to outlive the
    // routes.
    DevState* s = &state;
    server.route("GET", "/analytics/weekly", [s](const RecordedRequest& r) { return analyticsWeekly(*s, r); });
    server.route("GET", "/analytics/subjects", [s](const RecordedRequest& r) { return subjects(*s, r); });
    server.route("GET", "/analytics/streak", [s](const RecordedRequest& r) { return analyticsStreak(*s, r); });
    server.route("GET", "/analytics/heatmap", [s](const RecordedRequest& r) { return heatmap(*s, r); });
    server.route("GET", "/analytics/trends", [s](const RecordedRequest& r) { return trends(*s, r); });
}

} // namespace

STRIVORA_DEV_ROUTES(analytics, installAnalyticsRoutes);
