#pragma once
// One trend series of the analytics endpoint: a bar per week or per month. Read with the readers of
// AnalyticsData.h (wrong kinds throw std::invalid_argument).
#include "core/Json.h"

#include <QString>
#include <vector>

struct TrendBucket {
    QString label;
    double value = 0;

    static TrendBucket fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct TrendData {
    QString metric;
    QString period = QStringLiteral("week");
    std::vector<TrendBucket> buckets;
    double totalValue = 0;

    // Elements of "buckets" that are not objects are skipped.
    static TrendData fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] int activeBuckets() const;
};
