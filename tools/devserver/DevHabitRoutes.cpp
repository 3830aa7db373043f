// The habit tracker: each user's habits, their ticked days per month, one note a month and the month's analytics,
// all from what the app sent.
#include "DevRoutes.h"

#include <QDate>
#include <QUrl>
#include <algorithm>
#include <cmath>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {

ScriptedResponse habitError(int status, const char* text) { return ScriptedResponse::json(status, {{"message", text}}); }

// Returns the stored document itself, so a push or erase through this reference changes what later
// requests see.
Json& habitsOf(DevState& state, const QString& user) { return state.userDoc(user, QStringLiteral("habits")); }

// Makes sure the document is an object before callers look up or add keys. Content of another type
// is replaced by an empty object, which is how a user's first request gets a usable document.
Json& habitObjectDoc(DevState& state, const QString& user, const char* name) {
    Json& doc = state.userDoc(user, QString::fromLatin1(name));
    if (!doc.is_object()) doc = Json::object();
    return doc;
}

// Ticks are written and read under this key, so both sides must build it here. The month is not
// zero-padded: habit "h1" in March 2024 gives "h1|2024-3", and "2024-03" would find nothing.
std::string habitMonthKey(const QString& habitId, int year, int month) {
    return json::toStd(habitId + u'|' + QString::number(year) + u'-' + QString::number(month));
}

// The pointer leads into the stored array and is good only until a habit is added or removed. Null
// means this user has no such habit.
Json* findHabit(DevState& state, const QString& user, const QString& id) {
    for (Json& h : habitsOf(state, user))
        if (json::idEquals(h.value("id", Json()), id)) return &h;
    return nullptr;
}

// "/habits/<id>" -> the id, decoded.
QString habitIdFrom(const RecordedRequest& r) {
    // Takes the text after the last slash and decodes it afterwards, so an escaped slash in an id
    // does not split it.
    return QUrl::fromPercentEncoding(r.rawPath.section(u'/', -1).toUtf8());
}

// Year and month are written even when the answer is false, so callers must check the result
// first. A missing or non-numeric item fails toInt, month 13 fails the range, and year 0 fails
// because QDate has no such year.
bool habitMonthFrom(const RecordedRequest& r, int& year, int& month) {
    bool y = false, m = false;
    year = r.queryItem(QStringLiteral("year")).toInt(&y);
    month = r.queryItem(QStringLiteral("month")).toInt(&m);
    return y && m && month >= 1 && month <= 12 && QDate(year, month, 1).isValid();
}

QList<int> habitTicksOf(DevState& state, const QString& user, const QString& id, int year, int month) {
    QList<int> days;
    // The const reference allows only a lookup, so asking for a month without ticks adds no empty
    // entry for it. The days come back in the order they were ticked, not sorted.
    const Json& entries = habitObjectDoc(state, user, "habit-entries");
    const auto it = entries.find(habitMonthKey(id, year, month));
    if (it != entries.end() && it->is_array())
        for (const Json& d : *it)
            if (d.is_number_integer()) days.append(d.get<int>());
    return days;
}

ScriptedResponse habitMonthAnswer(DevState& state, const RecordedRequest& r) {
    const QString user = state.userFor(r);
    if (user.isEmpty()) return devUnauthorized();
    int year = 0, month = 0;
    if (!habitMonthFrom(r, year, month)) return habitError(400, "year and month are required");
    // Every habit gets a key here, with an empty array when nothing was ticked, so the client can
    // look up each listed habit.
    Json entries = Json::object();
    for (const Json& h : habitsOf(state, user)) {
        const QString id = json::idText(h.value("id", Json()));
        Json days = Json::array();
        for (int d : habitTicksOf(state, user, id, year, month)) days.push_back(d);
        entries[json::toStd(id)] = days;
    }
    Json answer{{"habits", habitsOf(state, user)}, {"entries", entries}};
    const Json& notes = habitObjectDoc(state, user, "habit-notes");
    const std::string key = json::toStd(QString::number(year) + u'-' + QString::number(month));
    // The note belongs to the month and not to a habit, so its key is just "2024-3". Without a
    // saved note the answer has no "note" field at all.
    if (const auto it = notes.find(key); it != notes.end()) answer["note"] = *it;
    return ScriptedResponse::json(200, answer);
}

ScriptedResponse habitCreate(DevState& state, const RecordedRequest& r) {
    const QString user = state.userFor(r);
    if (user.isEmpty()) return devUnauthorized();
    const Json body = r.json();
    const QString name = json::str(body, {"name"}).trimmed();
    if (name.isEmpty()) return habitError(400, "name is required");
    Json& habits = habitsOf(state, user);
    // The position is the count before the push, so the first habit gets 0 and the third gets 2.
    Json habit{{"id", json::toStd(state.newId(QStringLiteral("habit")))},
               {"name", json::toStd(name)},
               {"color", json::toStd(json::str(body, {"color"}, QStringLiteral("#38BDF8")))},
               {"position", int(habits.size())}};
    habits.push_back(habit);
    return ScriptedResponse::json(201, habit);
}

// Serves both PATCH and DELETE, as finding the habit and the 404 are the same for the two. The
// method decides what follows: DELETE removes it, anything else renames it.
ScriptedResponse habitItem(DevState& state, const RecordedRequest& r) {
    const QString user = state.userFor(r);
    if (user.isEmpty()) return devUnauthorized();
    const QString id = habitIdFrom(r);
    Json* habit = findHabit(state, user, id);
    if (!habit) return habitError(404, "Habit not found");
    if (r.method == "DELETE") {
        Json& habits = habitsOf(state, user);
        // Erasing needs an iterator while findHabit gives a pointer, so the entry is found again
        // by its address. The loop must stop right after the erase, which invalidates the iterator
        // and leaves the pointer unusable.
        for (auto it = habits.begin(); it != habits.end(); ++it)
            if (&*it == habit) {
                habits.erase(it);
                break;
            }
        return ScriptedResponse::json(200, {{"success", true}});
    }
    const QString name = json::str(r.json(), {"name"}).trimmed();
    if (name.isEmpty()) return habitError(400, "name is required");
    (*habit)["name"] = json::toStd(name);
    return ScriptedResponse::json(200, *habit);
}

ScriptedResponse habitTick(DevState& state, const RecordedRequest& r) {
    const QString user = state.userFor(r);
    if (user.isEmpty()) return devUnauthorized();
    const Json body = r.json();
    const QString id = json::idText(body.value("habitId", Json()));
    const QDate date = QDate::fromString(json::str(body, {"date"}), Qt::ISODate);
    if (!date.isValid()) return habitError(400, "date is required");
    // Checked before the entries are touched, so an unknown habit id leaves no month entry behind.
    if (!findHabit(state, user, id)) return habitError(404, "Habit not found");
    Json& entries = habitObjectDoc(state, user, "habit-entries");
    // The index operator adds a null value on the month's first tick, and the next line turns it
    // into an array that can be searched and extended.
    Json& days = entries[habitMonthKey(id, date.year(), date.month())];
    if (!days.is_array()) days = Json::array();
    const auto at = std::find(days.begin(), days.end(), Json(date.day()));
    const bool ticked = at != days.end();
    const auto wanted = body.find("completed");
    // A boolean "completed" sets the state outright; without one the request toggles it. If day 5
    // is already ticked and nothing is sent, completed becomes false and the day is removed.
    const bool completed = wanted != body.end() && wanted->is_boolean() ? wanted->get<bool>() : !ticked;
    // Acts only when the wanted state differs from the stored one, so sending the same tick twice
    // keeps one entry for the day. The erase runs only if the day was found, so its iterator is
    // never the end.
    if (completed && !ticked) days.push_back(date.day());
    if (!completed && ticked) days.erase(at);
    return ScriptedResponse::json(200, {{"habitId", json::toStd(id)}, {"date", json::toStd(date.toString(Qt::ISODate))},
                                        {"completed", completed}});
}

ScriptedResponse habitNoteSave(DevState& state, const RecordedRequest& r) {
    const QString user = state.userFor(r);
    if (user.isEmpty()) return devUnauthorized();
    const Json body = r.json();
    const qint64 year = json::integer(body, {"year"}), month = json::integer(body, {"month"});
    if (month < 1 || month > 12) return habitError(400, "year and month are required");
    Json& notes = habitObjectDoc(state, user, "habit-notes");
    // Must be the same unpadded form that habitMonthAnswer builds, or the saved note would not
    // show up with its month.
    const std::string key = json::toStd(QString::number(year) + u'-' + QString::number(month));
    Json& note = notes[key];
    // The id is made on the first save of a month. Later saves keep it and replace only the
    // content, so a month has one note.
    if (!note.is_object()) note = Json{{"id", json::toStd(state.newId(QStringLiteral("note")))}};
    note["content"] = json::toStd(json::str(body, {"content"}));
    return ScriptedResponse::json(200, note);
}

ScriptedResponse habitAnalytics(DevState& state, const RecordedRequest& r) {
    const QString user = state.userFor(r);
    if (user.isEmpty()) return devUnauthorized();
    int year = 0, month = 0;
    if (!habitMonthFrom(r, year, month)) return habitError(400, "year and month are required");
    const QDate first(year, month, 1), today = QDate::currentDate();
    const int days = first.daysInMonth();
    // Number of days that can count so far. If today is 10 March 2024, March gives 10, February
    // gives 29 and April gives 0. Rates, streaks and totals use this, so days still to come don't
    // lower them.
    const int elapsed = first > today ? 0 : (year == today.year() && month == today.month() ? today.day() : days);
    const Json& habits = habitsOf(state, user);
    const int count = int(habits.size());
    // Runs parallel to the habits array: ticks[i] belongs to habits[i], so both must keep the same
    // order.
    QList<QList<int>> ticks;
    for (const Json& h : habits) ticks.append(habitTicksOf(state, user, json::idText(h.value("id", Json())), year, month));

    int completed = 0, bestStreak = 0;
    QString bestName;
    Json rates = Json::array();
    for (int i = 0; i < count; ++i) {
        int done = 0, run = 0;
        for (int d = 1; d <= elapsed; ++d) {
            const bool t = ticks[i].contains(d);
            done += t ? 1 : 0;
            // A missed day sets the run back to 0, and each habit starts afresh, so a streak lies
            // within one habit and one month. The strict comparison lets the earlier habit keep
            // its name on a tie.
            run = t ? run + 1 : 0;
            if (run > bestStreak) {
                bestStreak = run;
                bestName = json::str(habits[size_t(i)], {"name"});
            }
        }
        completed += done;
        rates.push_back({{"name", habits[size_t(i)].value("name", "")}, {"rate", elapsed ? 100.0 * done / elapsed : 0.0}});
    }
    // One chance per habit and elapsed day: 3 habits over 10 days make 30, so 12 ticks are 40
    // percent. With no habits or no elapsed days it is 0, and the percentage avoids the division.
    const int total = elapsed * count;
    Json daily = Json::array();
    // Covers the whole month so that the client gets an entry for each day; days after the elapsed
    // ones carry a total of 0.
    for (int d = 1; d <= days; ++d) {
        int n = 0;
        for (const auto& t : ticks) n += t.contains(d) ? 1 : 0;
        daily.push_back({{"day", d}, {"count", n}, {"total", d <= elapsed ? count : 0}});
    }
    Json weeks = Json::array();
    int strongest = 0, weakest = 0;
    double strongestScore = -1, weakestScore = 101;
    for (int w = 1; w <= 5; ++w) {
        // Weeks are fixed blocks from the 1st, not calendar weeks: 1-7, 8-14, 15-21, 22-28 and the
        // rest. In a February of 28 days the fifth would start on the 29th, so the loop ends after
        // four.
        const int from = (w - 1) * 7 + 1, to = w == 5 ? days : w * 7;
        if (from > days) break;
        int done = 0, possible = 0;
        // Stops at the elapsed days, so a running week is measured on its past days only. On the
        // 10th with 3 habits, week 2 has 9 chances, and 6 ticks give about 66.7.
        for (int d = from; d <= std::min(to, elapsed); ++d) {
            possible += count;
            for (const auto& t : ticks) done += t.contains(d) ? 1 : 0;
        }
        const double average = possible ? 100.0 * done / possible : 0.0;
        weeks.push_back({{"week", w}, {"average", average}});
        // A week without chances is listed with average 0 but can't be ranked, or a week still
        // ahead would be named the weakest.
        if (possible == 0) continue;
        // The start values -1 and 101 lie outside 0 to 100, so the first ranked week takes both
        // places. On a tie the earlier week stays.
        if (average > strongestScore) {
            strongestScore = average;
            strongest = w;
        }
        if (average < weakestScore) {
            weakestScore = average;
            weakest = w;
        }
    }
    Json answer{{"monthlyProgress", {{"completed", completed}, {"total", total}, {"percentage", total ? 100.0 * completed / total : 0.0}}},
                {"bestStreak", {{"streak", bestStreak}, {"name", json::toStd(bestName)}}},
                {"weeklyAverages", weeks},
                {"dailyCompletions", daily},
                {"habitSuccessRates", rates}};
    // A week number of 0 means none was ranked, and the field is then left out. The score is
    // rounded here, 66.7 to 67, while the weekly averages stay exact.
    if (strongest) answer["strongestWeek"] = Json{{"week", strongest}, {"score", std::lround(strongestScore)}};
    if (weakest) answer["weakestWeek"] = Json{{"week", weakest}, {"score", std::lround(weakestScore)}};
    return ScriptedResponse::json(200, answer);
}

void installHabitRoutes(testing_support::TestServer& server, DevState& state) {
    DevState* s = &state;
    // Turns a plain handler function into a route callback by adding the state. The pointer and
    // the function are captured by value because the callbacks outlive this call; the state itself
    // must live as long as the server.
    auto bind = [s](ScriptedResponse (*f)(DevState&, const RecordedRequest&)) {
        return [s, f](const RecordedRequest& r) { return f(*s, r); };
    };
    server.route("GET", "/habits", bind(habitMonthAnswer));
    server.route("POST", "/habits", bind(habitCreate));
    server.route("GET", "/habits/analytics", bind(habitAnalytics));
    server.route("PUT", "/habits/entries", bind(habitTick));
    server.route("PUT", "/habits/notes", bind(habitNoteSave));
    server.route("PATCH", "/habits/*", bind(habitItem));
    server.route("DELETE", "/habits/*", bind(habitItem));
}

} // namespace

STRIVORA_DEV_ROUTES(habits, installHabitRoutes);
