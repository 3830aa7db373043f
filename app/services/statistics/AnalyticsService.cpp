/*
 * Fetches study statistics, merges them over the stored snapshot and falls back on stored values
 * when requests fail. fetch gathers five requests into one AnalyticsData kept under cacheKey,
 * fetchTrends keeps one series for each metric and period, and fetchSubjects stores nothing.
 * Requests go through _safeGet, which turns a failure into an empty optional. Each fetching method
 * notes who is asking before its requests leave and, after the await, checks that the service
 * still exists and then that the same account is asking, before it uses an answer.
 */
#include "services/statistics/AnalyticsService.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcAnalytics, "strivora.analytics")

namespace {

// A missing list gives an empty result and items that are not objects are passed over.
// SubjectSlice::fromJson may throw on an item, so the callers run this inside applyStep or a try
// block.
std::vector<SubjectSlice> breakdownOf(const Json& answer) {
    std::vector<SubjectSlice> out;
    const Json* breakdown = json::find(answer, {"breakdown"});
    if (!breakdown || !breakdown->is_array()) return out;
    for (const Json& item : *breakdown)
        if (item.is_object()) out.push_back(SubjectSlice::fromJson(item));
    return out;
}

// Tells an answer without a list, which leaves the stored subjects alone, from one with an empty
// list, which clears them.
bool isBreakdownAnswer(const Json& answer) {
    const Json* breakdown = json::find(answer, {"breakdown"});
    return breakdown && breakdown->is_array();
}

void logBadAnswer(const QString& path, const std::exception& e) {
    logx::tagged(lcAnalytics(), QStringLiteral("[Analytics ") + path, QStringLiteral(" unreadable answer]"),
                 async::errorText(e));
}

// Each step reads its answer into a copy and keeps it only when the whole answer could be read, so an answer
// holding a value of the wrong kind changes nothing, as a failed request would.
template <typename Step>
bool applyStep(AnalyticsData& data, const QString& path, Step step) {
    AnalyticsData next = data;
    try {
        step(next);
    } catch (const std::exception& e) {
        logBadAnswer(path, e);
        return false;
    }
    data = std::move(next);
    return true;
}

} // namespace

AnalyticsService::AnalyticsService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

AnalyticsService& AnalyticsService::instance() { return ServiceRegistry::instance().get<AnalyticsService>(); }

// The metric "hours" with the period "week" gives the prefix followed by hours_week, so each pair
// has its own stored series.
QString AnalyticsService::trendKey(const QString& metric, const QString& period) {
    return trendKeyPrefix + metric + QLatin1Char('_') + period;
}

// The snapshot is stored as a list of one object, as fetch writes it, so the first entry is all of
// it. An unreadable snapshot is logged and counts as none, and fetch then starts from a default
// AnalyticsData.
std::optional<AnalyticsData> AnalyticsService::getCached() {
    try {
        const JsonList stored = _store.getEntityList(cacheKey);
        if (stored.empty()) return std::nullopt;
        return AnalyticsData::fromJson(stored.front());
    } catch (const std::exception& e) {
        logx::line(lcAnalytics(), QStringLiteral("[Analytics cache parse error]: ") + async::errorText(e));
        return std::nullopt;
    }
}

std::optional<TrendData> AnalyticsService::_storedTrend(const QString& key) {
    try {
        const JsonList stored = _store.getEntityList(key);
        if (!stored.empty()) return TrendData::fromJson(stored.front());
    } catch (const std::exception&) {
        // an unreadable stored series is simply not there
    }
    return std::nullopt;
}

// The path and query are taken by value because the coroutine keeps them in its own frame across
// the await, where a reference could outlast the caller's temporary. No member is touched after
// the await, so this may finish once the service is gone.
QCoro::Task<std::optional<Json>> AnalyticsService::_safeGet(QString path, Json query) {
    try {
        const Json answer = co_await _api.get(path, query);
        std::optional<Json> result = answer;
        co_return result;
    } catch (const std::exception& e) {
        logx::line(lcAnalytics(),
                   QStringLiteral("[Analytics ") + path + QStringLiteral(" offline/failed]: ") + async::errorText(e));
    } catch (...) {
        logx::line(lcAnalytics(), QStringLiteral("[Analytics ") + path + QStringLiteral(" offline/failed]: unknown error"));
    }
    co_return std::nullopt;
}

QCoro::Task<AnalyticsData> AnalyticsService::fetch() {
    QPointer<AnalyticsService> self(this);
    // Taken before the requests leave; asked for later, it would describe whoever is signed in
    // when the answers arrive.
    const ChangeClock::Ask asked = _sync.changes().asker();
    const QString year = QString::number(Clock::current().now().date().year());

    const QString weeklyPath = QStringLiteral("/analytics/weekly");
    const QString subjectsPath = QStringLiteral("/analytics/subjects");
    const QString streakPath = QStringLiteral("/analytics/streak");
    const QString heatmapPath = QStringLiteral("/analytics/heatmap");
    Json weekQuery = Json::object();
    weekQuery["period"] = "week";
    Json monthQuery = Json::object();
    monthQuery["period"] = "month";
    Json yearQuery = Json::object();
    yearQuery["year"] = json::toStd(year);

    // All five are started before the first is awaited.
    QCoro::Task<std::optional<Json>> t1 = _safeGet(weeklyPath);
    QCoro::Task<std::optional<Json>> t2 = _safeGet(subjectsPath, weekQuery);
    QCoro::Task<std::optional<Json>> t3 = _safeGet(subjectsPath, monthQuery);
    QCoro::Task<std::optional<Json>> t4 = _safeGet(streakPath);
    QCoro::Task<std::optional<Json>> t5 = _safeGet(heatmapPath, yearQuery);
    // QCoro tasks start running when called, so awaiting them one after another takes about as
    // long as the slowest request, not the sum of all five.
    const std::optional<Json> weekly = co_await std::move(t1);
    const std::optional<Json> weekSubjects = co_await std::move(t2);
    const std::optional<Json> monthSubjects = co_await std::move(t3);
    const std::optional<Json> streak = co_await std::move(t4);
    const std::optional<Json> heat = co_await std::move(t5);
    // A service gone while the answers travelled has no store left to keep them in.
    if (!self) co_return AnalyticsData();
    // Asked for by an account that has gone since: the answers are not this one's to see or keep.
    if (!_sync.changes().stillAsking(asked)) co_return getCached().value_or(AnalyticsData());

    // Merged over the snapshot as it is now, not as it was when the requests went.
    AnalyticsData data = getCached().value_or(AnalyticsData());
    // Turns true once one request has brought an answer that did not fail to read, and alone
    // decides whether the snapshot is written. With all five failed, nothing is written.
    bool answered = false;

    if (weekly) {
        // Stays true for an answer that is not an object: it changes no data but still counts as
        // answered. Only an exception inside applyStep makes it false.
        bool ok = true;
        if (weekly->is_object()) {
            ok = applyStep(data, weeklyPath, [&](AnalyticsData& d) {
                const Json& a = *weekly;
                if (const Json* days = json::find(a, {"days"}); days && days->is_array()) {
                    // Cleared only when the answer brings a "days" array, so without one the
                    // stored days remain.
                    d.weekly.clear();
                    for (const Json& item : *days)
                        if (item.is_object()) d.weekly.push_back(WeeklyDay::fromJson(item));
                }
                // The totals default to 0 rather than to their stored values, unlike the streak
                // and heatmap numbers further down.
                d.weeklyTotalSeconds = analytics_read::integer(a, "weekly", "totalSeconds", 0);
                d.weeklyActiveDays = analytics_read::integer(a, "weekly", "activeDays", 0);
                if (const Json* best = json::find(a, {"bestDay"}); best && best->is_object()) {
                    d.bestDayName = analytics_read::text(*best, "bestDay", "dayName");
                    // Seconds become hours: 5400 gives 1.5.
                    d.bestDayHours = double(analytics_read::integer(*best, "bestDay", "totalStudySeconds", 0)) / 3600.0;
                }
            });
        }
        answered = answered || ok;
    }
    // Index 0 is the week and 1 the month; weekList below uses that to pick the list to fill, so
    // the order here matters. Each answer is applied on its own, and a bad monthly one does not
    // undo the weekly one.
    const std::optional<Json>* subjectAnswers[2] = {&weekSubjects, &monthSubjects};
    for (int i = 0; i < 2; ++i) {
        const std::optional<Json>& answer = *subjectAnswers[i];
        if (!answer) continue;
        bool ok = true;
        if (isBreakdownAnswer(*answer)) {
            const bool weekList = i == 0;
            ok = applyStep(data, subjectsPath, [&answer, weekList](AnalyticsData& d) {
                (weekList ? d.weeklySubjects : d.monthlySubjects) = breakdownOf(*answer);
            });
        }
        answered = answered || ok;
    }
    // The week's subjects come first, then the month's. When both lists are empty, subjects keeps
    // what the snapshot held.
    if (!data.weeklySubjects.empty())
        data.subjects = data.weeklySubjects;
    else if (!data.monthlySubjects.empty())
        data.subjects = data.monthlySubjects;

    if (streak) {
        bool ok = true;
        if (streak->is_object())
            ok = applyStep(data, streakPath, [&](AnalyticsData& d) {
                // The current value is passed as the default, so an answer holding only
                // "currentStreak" leaves totalActiveDays as it was.
                d.currentStreak = analytics_read::integer(*streak, "streak", "currentStreak", d.currentStreak);
                d.totalActiveDays = analytics_read::integer(*streak, "streak", "totalActiveDays", d.totalActiveDays);
            });
        answered = answered || ok;
    }
    if (heat) {
        bool ok = true;
        if (heat->is_object())
            ok = applyStep(data, heatmapPath, [&](AnalyticsData& d) {
                if (const Json* list = json::find(*heat, {"heatmap"}); list && list->is_array()) {
                    // Filled apart and then assigned, so dates missing from the answer do not
                    // linger from the snapshot. Of two items with the same date the later one
                    // stays: 1.5 hours, then 2, gives 2.
                    QMap<QString, double> map;
                    for (const Json& item : *list) {
                        if (!item.is_object() || !json::has(item, "date")) continue;
                        map.insert(analytics_read::text(item, "heatmap", "date"),
                                   analytics_read::real(item, "heatmap", "hours", 0));
                    }
                    d.heatmap = map;
                }
                d.yearTotalHours = analytics_read::real(*heat, "heatmap", "totalHours", d.yearTotalHours);
                d.yearActiveDays = analytics_read::integer(*heat, "heatmap", "activeDays", d.yearActiveDays);
            });
        answered = answered || ok;
    }

    if (answered) {
        // A failed write loses only the stored copy; the merged data is still returned.
        try {
            _store.saveEntityList(cacheKey, JsonList{data.toJson()});
        } catch (const std::exception& e) {
            logx::line(lcAnalytics(), QStringLiteral("[Analytics cache write error]: ") + async::errorText(e));
        }
    }
    co_return data;
}

// An empty result may mean no subjects, a failed request, an unreadable answer or a change of
// account; the caller cannot tell these apart.
QCoro::Task<std::vector<SubjectSlice>> AnalyticsService::fetchSubjects(QString period) {
    QPointer<AnalyticsService> self(this);
    const ChangeClock::Ask asked = _sync.changes().asker();
    const QString path = QStringLiteral("/analytics/subjects");
    Json query = Json::object();
    query["period"] = json::toStd(period);
    const std::optional<Json> answer = co_await _safeGet(path, query);
    std::vector<SubjectSlice> result;
    // self is tested before _sync is used, since _sync is a member of a service that may be gone.
    if (answer && self && _sync.changes().stillAsking(asked)) {
        try {
            result = breakdownOf(*answer);
        } catch (const std::exception& e) {
            logBadAnswer(path, e);
            result.clear();
        }
    }
    co_return result;
}

// Tries three sources in order: the server's answer, the series stored under the same key, and an
// empty series. A change of account skips the answer but not the stored series.
QCoro::Task<TrendData> AnalyticsService::fetchTrends(QString metric, QString period) {
    QPointer<AnalyticsService> self(this);
    const ChangeClock::Ask asked = _sync.changes().asker();
    const QString key = trendKey(metric, period);
    const QString path = QStringLiteral("/analytics/trends");
    Json query = Json::object();
    query["metric"] = json::toStd(metric);
    query["period"] = json::toStd(period);
    const std::optional<Json> answer = co_await _safeGet(path, query);
    // Carries the metric and period asked for, so even an empty result says which series it stands
    // for. It uses no member and can be returned when the service is gone.
    TrendData empty;
    empty.metric = metric;
    empty.period = period;
    if (!self) co_return empty;
    // An answer asked for by an account that has gone since is not this one's to keep.
    if (_sync.changes().stillAsking(asked) && answer && answer->is_object()) {
        // Stays empty when the answer cannot be read, which leads on to the stored series just as
        // a failed request does.
        std::optional<TrendData> fresh;
        try {
            fresh = TrendData::fromJson(*answer);
        } catch (const std::exception& e) {
            logBadAnswer(path, e);
        }
        if (fresh) {
            // Guarded separately so that a failed write does not cost the caller the series just
            // read.
            try {
                _store.saveEntityList(key, JsonList{fresh->toJson()});
            } catch (const std::exception& e) {
                logx::line(lcAnalytics(), QStringLiteral("[Analytics cache write error]: ") + async::errorText(e));
            }
            TrendData result = *fresh;
            co_return result;
        }
    }
    // The series stored for the account signed in now, read after the answer.
    if (const std::optional<TrendData> stored = _storedTrend(key)) {
        TrendData result = *stored;
        co_return result;
    }
    co_return empty;
}
