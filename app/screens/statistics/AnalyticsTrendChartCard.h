#pragma once
// A self-loading bar chart of one trend series (a bar per week or per month): value axis, bucket labels, a
// tap-to-inspect selection and a total line. It asks AnalyticsService for its series when it is created and
// again whenever its metric or period changes.
#include "models/statistics/TrendData.h"

#include <QColor>
#include <QWidget>
#include <optional>

class AnalyticsTrendChartCard final : public QWidget {
    Q_OBJECT
public:
    AnalyticsTrendChartCard(QString title, QString icon, QString metric, QColor color, QString unit, QString period,
                            QWidget* parent = nullptr);

    // New parameters: a new metric or period loads again; the rest only redraws.
    void setParameters(const QString& title, const QString& icon, const QString& metric, const QColor& color,
                       const QString& unit, const QString& period);

    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] const std::optional<TrendData>& series() const { return _series; }
    [[nodiscard]] std::optional<int> selectedIndex() const { return _selected; }
    [[nodiscard]] QString metric() const { return _metric; }
    [[nodiscard]] QString period() const { return _period; }
    // What the card shows as text, top to bottom.
    [[nodiscard]] QStringList shownTexts() const;
    // The x-centre of a bucket's column, for taps.
    [[nodiscard]] QPointF bucketPoint(int index) const;

    [[nodiscard]] QString _formatValue(double value) const;

    // Figures of the chart, shared with the tests.
    [[nodiscard]] static double axisStep(double largestValue);
    [[nodiscard]] static double barHeight(double value, double axisTop); // 0 for no bar
    [[nodiscard]] static bool labelShown(int index, int count, std::optional<int> selected);
    [[nodiscard]] QStringList axisLabels() const;
    [[nodiscard]] bool showsChart() const;

Q_SIGNALS:
    void loaded();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void _loadData();
    void applySeries(int generation, const std::optional<TrendData>& series);
    void updateHeight();
    [[nodiscard]] QRectF plotRect() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] QString totalTail() const;
    void paintSkeleton(QPainter& p, qreal top);
    void paintChart(QPainter& p, qreal top);

    QString _title;
    QString _icon;
    QString _metric;
    QColor _color;
    QString _unit;
    QString _period;
    std::optional<TrendData> _series;
    bool _loading = true;
    std::optional<int> _selected;
    int _generation = 0;
};
