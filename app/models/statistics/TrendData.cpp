/*
 * Reads and writes a trend series with the shared analytics readers and counts the bars that hold
 * something. TrendData hands its bucket elements to TrendBucket, whose exceptions end the whole
 * read.
 */
#include "models/statistics/TrendData.h"

#include "models/statistics/AnalyticsData.h"

namespace ar = analytics_read;

TrendBucket TrendBucket::fromJson(const Json& map) {
    ar::object(map, "TrendBucket");
    TrendBucket b;
    b.label = ar::text(map, "TrendBucket", "label");
    b.value = ar::real(map, "TrendBucket", "value");
    return b;
}

Json TrendBucket::toJson() const {
    Json out = Json::object();
    out["label"] = json::toStd(label);
    out["value"] = value;
    return out;
}

TrendData TrendData::fromJson(const Json& map) {
    ar::object(map, "TrendData");
    TrendData t;
    t.metric = ar::text(map, "TrendData", "metric");
    t.period = ar::text(map, "TrendData", "period", QStringLiteral("week"));
    // Only the element's own kind is forgiven: an object with text under "value" still throws.
    for (const Json& item : ar::list(map, "TrendData", "buckets"))
        if (item.is_object()) t.buckets.push_back(TrendBucket::fromJson(item));
    // Taken as sent, not summed from the buckets.
    t.totalValue = ar::real(map, "TrendData", "totalValue");
    return t;
}

Json TrendData::toJson() const {
    Json out = Json::object();
    out["metric"] = json::toStd(metric);
    out["period"] = json::toStd(period);
    Json list = Json::array();
    for (const auto& b : buckets) list.push_back(b.toJson());
    out["buckets"] = list;
    out["totalValue"] = totalValue;
    return out;
}

// Zero and negative values do not count: buckets of 2, 0 and 1.5 give 2.
int TrendData::activeBuckets() const {
    int n = 0;
    for (const auto& b : buckets)
        if (b.value > 0) ++n;
    return n;
}
