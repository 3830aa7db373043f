#pragma once
// The data side of the statistics screen and its trend charts: the analytics endpoints merged over the last
// stored snapshot, which is kept on the device under "svo_cached_analytics" (the current streak is its member
// "currentStreak"), and trend series stored per metric and period under "svo_cached_trend_<metric>_<period>".
// A request that fails, or whose answer cannot be read, counts as no answer; a stored copy that cannot be read
// counts as none. No call here fails because of the server. An answer that lands after another account signed
// in (or the user signed out) is nobody's now: nothing of it is stored or handed back.
#include "core/Json.h"
#include "models/statistics/AnalyticsData.h"
#include "models/statistics/TrendData.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>
#include <vector>

class ApiClient;
class LocalStorageService;
class SyncService;

class AnalyticsService : public QObject {
    Q_OBJECT
public:
    static inline const QString cacheKey = QStringLiteral("svo_cached_analytics");
    static inline const QString trendKeyPrefix = QStringLiteral("svo_cached_trend_");

    AnalyticsService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static AnalyticsService& instance();

    // The stored snapshot, or none (nothing stored, or a copy that cannot be read). Reads no network.
    [[nodiscard]] std::optional<AnalyticsData> getCached();
    // The five analytics requests in flight together, merged over the snapshot stored when they are in; stored
    // again when at least one answer arrived. For another account now: its stored snapshot, else an empty one.
    QCoro::Task<AnalyticsData> fetch();
    // The breakdown of one period ("week" or "month"); empty when there is none, or for another account now. Not
    // stored.
    QCoro::Task<std::vector<SubjectSlice>> fetchSubjects(QString period);
    // One series; the answer is stored under the requested metric and period. Without an answer (or for another
    // account now), the stored series, else an empty one for the requested metric and period.
    QCoro::Task<TrendData> fetchTrends(QString metric, QString period);

    // One GET with the query (an object) as its encoded query; none on any failure, which is logged.
    QCoro::Task<std::optional<Json>> _safeGet(QString path, Json query = Json());

    [[nodiscard]] static QString trendKey(const QString& metric, const QString& period);

private:
    [[nodiscard]] std::optional<TrendData> _storedTrend(const QString& key);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
