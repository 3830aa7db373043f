#pragma once
// The bars of the weekly bar chart card: seven day bars or one bar per week of the month, over two guide lines,
// with value labels, a selection and height changes that ease in over 350 ms.
#include "screens/statistics/StatisticsParts.h"

#include <QVariantAnimation>
#include <vector>

struct ChartBar {
    QString label;
    double value = 0;
    bool isToday = false; // the bar of today or of the current week
};

class WeeklyBarChart final : public PaintedPart {
    Q_OBJECT
public:
    explicit WeeklyBarChart(QWidget* parent = nullptr);

    void setBars(std::vector<ChartBar> bars, int selected);
    [[nodiscard]] const std::vector<ChartBar>& bars() const { return _bars; }
    [[nodiscard]] int selected() const { return _selected; }
    [[nodiscard]] double scaleTop() const;
    [[nodiscard]] double maximum() const;
    // 0 ordinary, 1 best, 2 today; only for bars with a value.
    [[nodiscard]] int kindOf(int index) const;
    [[nodiscard]] QPoint barCentre(int index) const;
    [[nodiscard]] QStringList shownTexts() const override;
    // The fill heights as drawn at the end of the running animation.
    [[nodiscard]] std::vector<double> targetHeights() const;

Q_SIGNALS:
    void barTapped(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    [[nodiscard]] QString valueLabel(int index) const;
    std::vector<ChartBar> _bars;
    int _selected = 0;
    std::vector<double> _from;
    std::vector<double> _to;
    qreal _progress = 1;
    QVariantAnimation _animation;
};
