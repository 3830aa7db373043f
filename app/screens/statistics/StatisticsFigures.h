#pragma once
// Every figure the statistics screen derives from one analytics snapshot, for a given day (today, local). Plain
// values, so the rules are tested without widgets; the cards only draw what these return.
#include "models/statistics/AnalyticsData.h"

#include <QColor>
#include <QDate>
#include <QString>
#include <array>
#include <vector>

struct MonthWeek {
    QString label;     // "W2"
    QString fullLabel; // "Week 2"
    QString range;     // "Mar 8–14"
    double hours = 0;
    int activeDays = 0;
    bool isCurrent = false;
};

struct SubjectShare {
    QString subject;
    double hours = 0;
    double pct = 0; // 0..1
    QColor color;
    qint64 seconds = 0;
    qint64 sessions = 0;
};

class StatisticsFigures {
public:
    static inline const QString weekly = QStringLiteral("Weekly");
    static inline const QString monthly = QStringLiteral("Monthly");

    StatisticsFigures(const AnalyticsData& data, QString timeframe, QDate today);

    [[nodiscard]] bool isMonthly() const { return _timeframe == monthly; }
    [[nodiscard]] const AnalyticsData& data() const { return _data; }
    [[nodiscard]] QDate today() const { return _today; }

    // The larger of the heat map's hours and the hours of any week record of the same calendar date.
    [[nodiscard]] double dayHours(const QDate& day) const;
    [[nodiscard]] std::vector<MonthWeek> monthlyWeeks() const;
    [[nodiscard]] double monthlyTotalHours() const;
    [[nodiscard]] int monthlyActiveDays() const;
    [[nodiscard]] double monthlyAvgHours() const;
    [[nodiscard]] int daysInCurrentMonth() const;
    // Seven Monday-first slots; each week record goes to the slot of its own date's weekday, so a week that
    // arrives with fewer than seven days still puts every day under its own bar.
    [[nodiscard]] std::array<double, 7> weeklyHours() const;
    [[nodiscard]] int todayIndex() const { return _today.dayOfWeek() - 1; }
    [[nodiscard]] int currentWeekIndex() const; // first week with isCurrent, else 0
    // Index of the first week with the largest hours (0 for a month without study).
    [[nodiscard]] int bestWeekIndex() const;

    [[nodiscard]] const std::vector<SubjectSlice>& subjectList() const;
    [[nodiscard]] double subjectTotalHours() const;
    [[nodiscard]] std::vector<SubjectShare> subjectAllocation() const;

    [[nodiscard]] int consistencyScore() const;
    [[nodiscard]] QString consistencyLabel() const { return consistencyLabelFor(consistencyScore()); }

    // ---- rules shared by the cards ----
    [[nodiscard]] static int consistencyScoreFor(qint64 weeklyActiveDays, qint64 currentStreak);
    [[nodiscard]] static QString consistencyLabelFor(int score);
    [[nodiscard]] static QString formatHours(double hours);
    [[nodiscard]] static QString twoDigits(int n);
    [[nodiscard]] static QString monthShortName(int month);
    [[nodiscard]] static QString monthFullName(int month);
    [[nodiscard]] static QString dateKey(const QDate& date);
    [[nodiscard]] static QColor paletteColor(int index);
    [[nodiscard]] static int roundHalfAway(double x);

    // Bar chart: the scale top, whether a bar has a value, the fill height in a 110 high track.
    static constexpr double barTrackHeight = 110;
    [[nodiscard]] static double barScaleTop(double maximum);
    [[nodiscard]] static bool barHasValue(double value) { return value > 0.01; }
    [[nodiscard]] static double barFillHeight(double value, double scaleTop);

    // Heat map: columns for an inner width, the date of a cell, its band (0 none, 1 low, 2 middle, 3 high).
    [[nodiscard]] static int heatmapColumns(double innerWidth);
    [[nodiscard]] static QDate heatmapCellDate(const QDate& today, int columns, int column, int row);
    [[nodiscard]] static int heatmapBand(double hours);
    // Columns that carry a month label, with the label.
    [[nodiscard]] static std::vector<std::pair<int, QString>> heatmapMonthLabels(const QDate& today, int columns);

    // Calendar: the offset of the 1st (Monday 0), the cell count, the day of a cell (0 outside the month), bands.
    [[nodiscard]] static int calendarOffset(const QDate& anyDayOfMonth);
    [[nodiscard]] static int calendarCellCount(const QDate& anyDayOfMonth);
    [[nodiscard]] static int calendarCellDay(const QDate& anyDayOfMonth, int cell);
    [[nodiscard]] static int calendarBand(double hours);
    [[nodiscard]] static bool goalMet(double hours) { return hours >= 3.5; }

    // Texts.
    [[nodiscard]] static QString sessionsText(qint64 sessions, double hours);
    [[nodiscard]] static QString percentText(double pct); // "63%"
    [[nodiscard]] static QString streakText(qint64 days);  // "🔥 1 Day"
    [[nodiscard]] static QString activeDaysThisWeekText(qint64 days);

private:
    AnalyticsData _data;
    QString _timeframe;
    QDate _today;
};
