// What the home dashboard reads: today's totals, the streak and the week from the user's study sessions, the
// study goals, the day's check-in, the study journal and the leaderboard.
// Everything is answered from what the app itself sent (sessions, goals, journal entries).
#include "DevRoutes.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <algorithm>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;

namespace {


// Derives the dashboard's figures anew on each request from the stored study sessions, so no
// totals have to be kept in step. finishedSessions reduces the raw documents to a local day and a
// length, and the summary, streak, week, goals and leaderboard all build on that list. Goals and
// journal entries live in per-user documents that the handlers edit through references. The
// journal handler keeps its list sorted by date, which the paging in journalList relies on.
struct Session {
    QDate day;
    qint64 seconds = 0;
};

// Finished sessions of a user, each on the local day it ended.
QList<Session> finishedSessions(DevState& state, const QString& userId) {
    QList<Session> out;
    // A user who has sent nothing may have no array here; the result is then an empty list, and
    // the totals built on it are zero.
    const Json& sessions = state.userDoc(userId, QStringLiteral("study-sessions"));
    if (!sessions.is_array()) return out;
    for (const Json& s : sessions) {
        if (!s.is_object()) continue;
        const QString stamp = json::str(s, {"completedAt", "endedAt", "startedAt"});
        const QDateTime at = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        // Seconds are preferred; without "duration" the minutes are converted, so 25 counts as
        // 1500.
        const qint64 seconds = json::integer(s, {"duration"}, json::integer(s, {"durationMinutes"}, 0) * 60);
        // Sessions without a readable stamp or with no length are left out, so they neither count
        // as sessions nor keep a streak alive.
        if (!at.isValid() || seconds <= 0) continue;
        out.append(Session{at.toLocalTime().date(), seconds});
    }
    return out;
}

// Qt numbers the days from 1 for Monday to 7 for Sunday, so a Thursday goes back 3 days and a
// Sunday 6.
QDate monday(const QDate& day) { return day.addDays(-(day.dayOfWeek() - 1)); }

// Counts consecutive days with at least one session, backwards from today. The longest run is
// worked out only if the caller passes a pointer.
int streakOf(const QList<Session>& sessions, int* longest = nullptr) {
    // Several sessions on one day collapse into one entry, so they count as a single streak day.
    QSet<QDate> days;
    for (const auto& s : sessions) days.insert(s.day);
    const QDate today = QDate::currentDate();
    // A day without study so far does not break the streak: with sessions on Monday and Tuesday,
    // Wednesday morning still shows 2. If yesterday is missing too, the loop below ends at once
    // with 0.
    QDate cursor = days.contains(today) ? today : today.addDays(-1);
    int current = 0;
    while (days.contains(cursor)) {
        ++current;
        cursor = cursor.addDays(-1);
    }
    if (longest) {
        int best = 0;
        for (const QDate& d : days) {
            // Counting starts just at the first day of a run, one whose previous day is absent.
            // Each run is therefore walked once, not again from every day in it.
            if (days.contains(d.addDays(-1))) continue;
            int run = 0;
            for (QDate c = d; days.contains(c); c = c.addDays(1)) ++run;
            best = std::max(best, run);
        }
        *longest = best;
    }
    return current;
}

ScriptedResponse dashboardTodaySummary(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    qint64 seconds = 0;
    int count = 0;
    for (const auto& s : finishedSessions(state, userId))
        if (s.day == QDate::currentDate()) {
            seconds += s.seconds;
            ++count;
        }
    // Minutes are rounded down, so 1799 s show as 29, while totalSeconds keeps the exact figure.
    // The streak looks at all sessions, not just today's.
    return ScriptedResponse::json(200, {{"todayMinutes", seconds / 60}, {"totalSeconds", seconds}, {"totalSessions", count},
                                        {"currentStreak", streakOf(finishedSessions(state, userId))}});
}

ScriptedResponse dashboardStreak(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    int longest = 0;
    const int current = streakOf(finishedSessions(state, userId), &longest);
    return ScriptedResponse::json(200, {{"currentStreak", current}, {"longestStreak", std::max(longest, current)}, {"isFrozen", false}});
}

// The answer has seven days from Monday to Sunday, including those still to come, which show
// zeros.
ScriptedResponse dashboardWeekly(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    const QDate first = monday(QDate::currentDate());
    QHash<QDate, std::pair<qint64, int>> byDay;
    for (const auto& s : finishedSessions(state, userId)) {
        // A day seen for the first time starts as a pair of zeros, so the sums need no separate
        // setup.
        auto& d = byDay[s.day];
        d.first += s.seconds;
        d.second += 1;
    }
    // The locale is fixed so that day names stay English on a machine set to another language.
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    Json days = Json::array();
    for (int i = 0; i < 7; ++i) {
        const QDate day = first.addDays(i);
        // value() returns zeros for a day without sessions and, unlike operator[], adds nothing to
        // the hash.
        const auto figures = byDay.value(day);
        days.push_back({{"date", json::toStd(day.toString(Qt::ISODate))},
                        {"dayName", json::toStd(enUs.dayName(day.dayOfWeek(), QLocale::LongFormat))},
                        {"totalStudySeconds", figures.first},
                        {"totalSessions", figures.second}});
    }
    return ScriptedResponse::json(200, {{"days", days}});
}

// ---- goals ----

Json withProgress(DevState& state, const QString& userId, Json goal) {
    const auto sessions = finishedSessions(state, userId);
    const QString frequency = json::str(goal, {"frequency"});
    const QString type = json::str(goal, {"type"});
    const QDate today = QDate::currentDate();
    qint64 seconds = 0;
    int count = 0;
    for (const auto& s : sessions) {
        // A missing or unknown frequency falls to the last case and counts today only. ONE_TIME
        // takes every session, including those from before the goal was made.
        const bool inPeriod = frequency == u"WEEKLY" ? s.day >= monday(today) && s.day <= today
                            : frequency == u"MONTHLY" ? s.day.year() == today.year() && s.day.month() == today.month()
                            : frequency == u"ONE_TIME" ? true
                                                       : s.day == today;
        if (!inPeriod) continue;
        seconds += s.seconds;
        ++count;
    }
    // SESSIONS_COUNT goals count sessions and other types measure hours, so 5400 s become 1.5. A
    // CUSTOM goal keeps its stored value, since sessions say nothing about it.
    if (type == u"SESSIONS_COUNT")
        goal["currentValue"] = double(count);
    else if (type != u"CUSTOM")
        goal["currentValue"] = double(seconds) / 3600.0;
    return goal;
}

ScriptedResponse goals(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    // This has to be a reference: the push_back for a new goal must reach the stored document.
    Json& list = state.userDoc(userId, QStringLiteral("goals"));
    if (!list.is_array()) list = Json::array();
    if (r.method == "GET") {
        Json out = Json::array();
        for (const Json& g : list) out.push_back(withProgress(state, userId, g));
        return ScriptedResponse::json(200, out);
    }
    const Json body = r.json();
    // The tests run from left to right, so the number is read only once the key is known to exist
    // and to be numeric. A target of 0 is refused.
    if (!body.is_object() || json::str(body, {"title"}).trimmed().isEmpty() || !json::find(body, {"targetValue"}) ||
        !json::find(body, {"targetValue"})->is_number() || json::find(body, {"targetValue"})->get<double>() <= 0)
        return devMessage(400, "A goal needs a title and a target above zero");
    Json goal{{"id", json::toStd(state.newId(QStringLiteral("goal_")))}};
    // Copies just these keys, so a client cannot choose the id, the status or the progress of a
    // new goal.
    for (const char* key : {"title", "type", "targetValue", "unit", "frequency"})
        if (body.contains(key)) goal[key] = body[key];
    goal["currentValue"] = 0.0;
    goal["status"] = "ACTIVE";
    goal["subject"] = nullptr;
    list.push_back(goal);
    // Progress is computed at once, so a goal created after studying today may start above zero.
    return ScriptedResponse::json(201, withProgress(state, userId, goal));
}

// Serves deletion and manual completion, the two actions that name a goal in the path.
ScriptedResponse goalItem(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    QString rest = r.apiPath.mid(QStringLiteral("/study-goals/").size());
    // The suffix is cut to leave the id: "/study-goals/goal_1/manual-complete" gives "goal_1". A
    // slash still left means a deeper path, which is answered with 404.
    const bool complete = rest.endsWith(QStringLiteral("/manual-complete"));
    if (complete) rest.chop(QStringLiteral("/manual-complete").size());
    if (rest.isEmpty() || rest.contains(u'/')) return devMessage(404, "Goal not found");
    Json& list = state.userDoc(userId, QStringLiteral("goals"));
    auto it = std::find_if(list.begin(), list.end(), [&](const Json& g) { return json::idEquals(g.value("id", Json()), rest); });
    if (it == list.end()) return devMessage(404, "Goal not found");
    if (r.method == "DELETE") {
        list.erase(it);
        return ScriptedResponse::json(200, {{"success", true}});
    }
    // A POST has to end in "/manual-complete"; with the bare id it gets 404 and changes nothing.
    if (!complete) return devMessage(404, "Not found");
    (*it)["status"] = "COMPLETED";
    // The iterator points into the stored list, so the status set above stays. Progress goes only
    // into the copy that is sent back.
    return ScriptedResponse::json(200, withProgress(state, userId, *it));
}

// ---- check-in, timetables (the revision tracker has its own routes) ----

ScriptedResponse checkin(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // A stored check-in for today's local date is returned unchanged; otherwise the app gets a
    // placeholder with checkedIn false.
    for (const Json& c : state.userDoc(userId, QStringLiteral("checkins")))
        if (json::str(c, {"date"}) == today) return ScriptedResponse::json(200, c);
    return ScriptedResponse::json(200, {{"date", json::toStd(today)}, {"checkedIn", false}});
}

// ---- journal ----

Json& journalOf(DevState& state, const QString& userId) {
    // Turns a missing document into an empty array on first use, so callers can search and insert
    // without testing its type.
    Json& list = state.userDoc(userId, QStringLiteral("journal"));
    if (!list.is_array()) list = Json::array();
    return list;
}

// Keeps one entry for each date. Reading and deleting take the date from the query, while saving
// takes it from the body.
ScriptedResponse journal(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    Json& list = journalOf(state, userId);
    const QString date = r.queryItem(QStringLiteral("date"));
    // Returns an iterator into the list, which an insert or erase makes invalid, so each branch
    // looks up its own.
    auto byDate = [&](const QString& key) {
        return std::find_if(list.begin(), list.end(), [&](const Json& e) { return json::str(e, {"date"}) == key; });
    };
    if (r.method == "GET") {
        if (date.isEmpty()) return devMessage(400, "A date is needed");
        const auto it = byDate(date);
        // A day without an entry is not an error: the app gets 200 with data set to null.
        return ScriptedResponse::json(200, {{"data", it == list.end() ? Json(nullptr) : *it}});
    }
    if (r.method == "DELETE") {
        const auto it = byDate(date);
        // The end test is needed before erase, which must not be given the end iterator.
        if (date.isEmpty() || it == list.end()) return devMessage(404, "Entry not found");
        list.erase(it);
        return ScriptedResponse::json(200, {{"success", true}});
    }
    const Json body = r.json();
    const QString key = json::str(body, {"date"});
    // The date has to parse as an ISO date because it serves as the key for lookup and as the sort
    // order.
    if (!body.is_object() || QDate::fromString(key, Qt::ISODate).isNull() || json::str(body, {"content"}).isEmpty())
        return devMessage(400, "An entry needs a date and content");
    auto it = byDate(key);
    Json entry = Json::object();
    // Saving a date again keeps the id it had, so links the app holds to the entry stay valid. An
    // id in the body is ignored by the loop below.
    entry["id"] = it == list.end() ? Json(json::toStd(state.newId(QStringLiteral("journal_")))) : (*it)["id"];
    for (const auto& [k, v] : body.items())
        if (k != "id") entry[k] = v;
    if (it == list.end())
        list.insert(list.begin(), entry);
    else
        *it = entry;
    // Newest first. ISO dates order the same way as text and as dates, so comparing the strings is
    // enough: "2024-05-10" comes before "2024-05-09".
    std::sort(list.begin(), list.end(), [](const Json& a, const Json& b) { return json::str(a, {"date"}) > json::str(b, {"date"}); });
    return ScriptedResponse::json(200, {{"data", entry}});
}

ScriptedResponse journalList(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    // A missing or unreadable number turns into 0, which the bounds raise to 1 for both limit and
    // page.
    const int limit = std::clamp(r.queryItem(QStringLiteral("limit")).toInt(), 1, 100);
    const int page = std::max(1, r.queryItem(QStringLiteral("page")).toInt());
    const Json& list = journalOf(state, userId);
    Json out = Json::array();
    // Page 2 with a limit of 10 covers positions 10 to 19. A page beyond the end gives an empty
    // list, while "total" still reports all entries.
    for (int i = (page - 1) * limit; i < int(list.size()) && i < page * limit; ++i) out.push_back(list[size_t(i)]);
    return ScriptedResponse::json(200, {{"data", out}, {"total", list.size()}});
}

ScriptedResponse journalItem(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    const QString id = r.apiPath.mid(QStringLiteral("/journal/").size());
    Json& list = journalOf(state, userId);
    // Looks up by id, whereas the DELETE on "/journal" goes by date.
    const auto it = std::find_if(list.begin(), list.end(), [&](const Json& e) { return json::idEquals(e.value("id", Json()), id); });
    if (it == list.end()) return devMessage(404, "Entry not found");
    list.erase(it);
    return ScriptedResponse::json(200, {{"success", true}});
}

// ---- leaderboard ----

ScriptedResponse leaderboard(DevState& state, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return devUnauthorized();
    const QString period = r.queryItem(QStringLiteral("period")).isEmpty() ? QStringLiteral("THIS_WEEK") : r.queryItem(QStringLiteral("period"));
    // A limit that is absent, unreadable or not positive becomes 50; one above 100 is cut to 100.
    const int limit = std::clamp(r.queryItem(QStringLiteral("limit")).toInt() > 0 ? r.queryItem(QStringLiteral("limit")).toInt() : 50, 1, 100);
    const QDate today = QDate::currentDate();
    auto inPeriod = [&](const QDate& d) {
        if (period == u"TODAY") return d == today;
        if (period == u"THIS_MONTH") return d.year() == today.year() && d.month() == today.month();
        if (period == u"ALL_TIME") return true;
        // THIS_WEEK and any unknown period end up here, counting from Monday up to today.
        return d >= monday(today) && d <= today;
    };
    struct Row {
        QString id;
        Json profile;
        qint64 seconds;
        int streak;
    };
    QList<Row> rows;
    for (const auto& account : state.accountsByEmail) {
        qint64 seconds = 0;
        const auto sessions = finishedSessions(state, account.id);
        for (const auto& s : sessions)
            if (inPeriod(s.day)) seconds += s.seconds;
        // Accounts without study time in the period get no row and so no rank.
        if (seconds <= 0) continue;
        // The streak is taken from all sessions, so it does not change with the chosen period.
        rows.append(Row{account.id, account.profile, seconds, streakOf(sessions)});
    }
    // A stable sort keeps accounts with equal time in the order they were read. They still get
    // different ranks, such as 1 and 2.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.seconds > b.seconds; });
    Json rankings = Json::array();
    Json own = nullptr;
    // Walks all rows, even past the limit, because the user's own row may lie further down: at
    // rank 70 with a limit of 50 it is missing from the rankings but still reported as userRank.
    for (int i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        Json entry{{"rank", i + 1},
                   {"userId", json::toStd(row.id)},
                   {"name", json::toStd(json::str(row.profile, {"name"}, QStringLiteral("Scholar")))},
                   {"targetExam", json::has(row.profile, "targetExam") ? row.profile["targetExam"] : Json(nullptr)},
                   {"totalStudySeconds", row.seconds},
                   {"streak", row.streak}};
        if (row.id == userId) own = entry;
        if (i < limit) rankings.push_back(entry);
    }
    Json data{{"rankings", rankings}, {"total", int(rows.size())}};
    // Left out if the user has no study time in the period, so the app must expect the key to be
    // absent.
    if (own.is_object()) data["userRank"] = own;
    return ScriptedResponse::json(200, {{"data", data}});
}

void installDashboardRoutes(testing_support::TestServer& server, DevState& state) {
    DevState* s = &state;
    // Adapts a handler to the server's callback form. The inner lambda copies both pointers, as it
    // outlives this function; the state behind them must last as long as the routes.
    auto bind = [s](ScriptedResponse (*f)(DevState&, const RecordedRequest&)) {
        return [s, f](const RecordedRequest& r) { return f(*s, r); };
    };
    server.route("GET", "/study-sessions/today-summary", bind(dashboardTodaySummary));
    server.route("GET", "/analytics/streak", bind(dashboardStreak));
    server.route("GET", "/analytics/weekly", bind(dashboardWeekly));
    server.route("GET", "/study-goals", bind(goals));
    // The same handler serves both methods and tells them apart by r.method.
    server.route("POST", "/study-goals", bind(goals));
    server.route("POST", "/study-goals/*", bind(goalItem));
    server.route("DELETE", "/study-goals/*", bind(goalItem));
    server.route("GET", "/checkin/today", bind(checkin));
    for (const char* method : {"GET", "PUT", "DELETE"}) server.route(method, "/journal", bind(journal));
    // Shares its path pattern with the wildcard route below, but the methods differ, so "list" is
    // not taken for an entry id on a GET.
    server.route("GET", "/journal/list", bind(journalList));
    server.route("DELETE", "/journal/*", bind(journalItem));
    server.route("GET", "/leaderboard", bind(leaderboard));
}

} // namespace

STRIVORA_DEV_ROUTES(dashboard, installDashboardRoutes);
