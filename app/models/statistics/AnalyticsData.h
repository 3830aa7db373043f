#pragma once
// The statistics snapshot and its parts, as the analytics endpoints send them and as they are stored.
// Readers take any JSON number for a number (integers cut toward zero) and turn any value under a text key into
// text; a missing or null value gives the default. Anything else of the wrong kind (text where a number is
// read, a non-list where a list is read, a non-object where an object is read) throws std::invalid_argument.
#include "core/Json.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace analytics_read {
// The shared readers; `where` names the record in the error text.
qint64 integer(const Json& map, const char* where, const char* key, qint64 fallback = 0);
double real(const Json& map, const char* where, const char* key, double fallback = 0);
QString text(const Json& map, const char* where, const char* key, const QString& fallback = {});
// A list under key (empty when missing or null); throws when the value is not a list.
const Json& list(const Json& map, const char* where, const char* key);
// Throws unless value is an object.
const Json& object(const Json& value, const char* where);
} // namespace analytics_read

struct WeeklyDay {
    QDateTime date;
    QString dayName;
    qint64 totalStudySeconds = 0;
    qint64 totalSessions = 0;

    // A date text with a zone designator stays in UTC; one without is local time. A missing date, or one that
    // does not parse, is the time of reading.
    static WeeklyDay fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct SubjectSlice {
    QString name = QStringLiteral("Unknown");
    qint64 seconds = 0;
    double hours = 0;
    double percentage = 0;
    qint64 sessions = 0;

    static SubjectSlice fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct AnalyticsData {
    std::vector<WeeklyDay> weekly;
    qint64 weeklyTotalSeconds = 0;
    qint64 weeklyActiveDays = 0;
    QString bestDayName;
    double bestDayHours = 0;
    std::vector<SubjectSlice> subjects;
    std::vector<SubjectSlice> weeklySubjects;
    std::vector<SubjectSlice> monthlySubjects;
    qint64 currentStreak = 0;
    qint64 totalActiveDays = 0;
    QMap<QString, double> heatmap; // day key ("2026-03-07") -> hours
    double yearTotalHours = 0;
    qint64 yearActiveDays = 0;

    static AnalyticsData fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] AnalyticsData copyWith(std::optional<std::vector<SubjectSlice>> weeklySubjects = std::nullopt,
                                         std::optional<std::vector<SubjectSlice>> monthlySubjects = std::nullopt) const;
    [[nodiscard]] double weeklyAvgHours() const;
};
