#pragma once
// The study analytics screen: a bar chart of the week or the month, four figure cards, two trend charts, the time
// per subject, the year's heat map, the month's calendar and a consistency score, all from one analytics
// snapshot. It shows the stored snapshot at once, loads a fresh one, and refreshes when pulled down.
#include "models/statistics/AnalyticsData.h"

#include <QStringList>
#include <QWidget>
#include <array>
#include <memory>

class AnalyticsTrendChartCard;
class PullToRefreshArea;

class StatisticsScreen final : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideBreakpoint = 820;

    explicit StatisticsScreen(QWidget* parent = nullptr);
    ~StatisticsScreen() override;

    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] const AnalyticsData& data() const;
    [[nodiscard]] QString timeframe() const;
    [[nodiscard]] int selectedDayIndex() const;
    [[nodiscard]] int selectedWeekIndex() const;
    [[nodiscard]] bool isWide() const;
    // The two trend cards (goals, to-dos), absent while the placeholder shows.
    [[nodiscard]] std::array<AnalyticsTrendChartCard*, 2> trendCards() const;
    [[nodiscard]] QString trendKey(int index) const;
    // Every text the content shows, card by card in page order.
    [[nodiscard]] QStringList shownTexts() const;

Q_SIGNALS:
    // A load finished (with or without a fresh snapshot).
    void loadFinished();
    // A subject fetch for a timeframe finished.
    void subjectsFetched();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct State;
    std::unique_ptr<State> d;

    void _loadAnalytics();
    void _onTimeframeChanged(const QString& timeframe);
    void applyLoaded(const std::optional<AnalyticsData>& data);
    void applySubjects(const QString& timeframe, std::vector<SubjectSlice> list);
    void rebuild();
    void relayout();
    void updateTrendCards();
};
