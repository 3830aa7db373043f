#pragma once
// The analytics area of the habit tracker: the stat grid, the daily consistency curve, the weekly averages, the
// monthly progress ring, the per-habit success rates and the daily motivation card. The cards live as long as
// the screen; refresh() brings their figures up to date, and the curve repaints only for a new list of values
// or a new colour.
#include "models/habits/HabitRow.h"
#include "models/habits/HabitsAnalytics.h"
#include "theme/ThemeColor.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QObject>
#include <QPointer>

class QVBoxLayout;

// The daily completion curve with its grid, target line and day labels.
class HabitConsistencyChart : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QList<double> values;
        ThemeColor gridColor = QColor(); // a named colour is the theme's when painted
        QColor labelColor;
    };
    explicit HabitConsistencyChart(QWidget* parent = nullptr);
    // Takes the new look; repaints only when shouldRepaint says so.
    void setLook(const Look& look);
    [[nodiscard]] const Look& look() const { return _look; }
    // A new list object (not merely equal values) or another colour.
    [[nodiscard]] static bool shouldRepaint(const Look& now, const Look& before);
    [[nodiscard]] int repaintRequests() const { return _repaints; }
    // Where a level (0..1) and a point lie in an area of that size.
    [[nodiscard]] static QPointF pointAt(int index, double value, int count, QSizeF size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look _look;
    int _repaints = 0;
};

// The month's completion as a ring with a gradient arc.
class HabitProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit HabitProgressRing(QWidget* parent = nullptr);
    void setRing(double progress, const QColor& trackColor);
    [[nodiscard]] double progress() const { return _progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _progress = 0;
    QColor _track;
};

class HabitAnalyticsCards : public QObject {
    Q_OBJECT
public:
    explicit HabitAnalyticsCards(QWidget* owner);
    ~HabitAnalyticsCards() override;

    void refresh(const HabitsAnalytics& analytics, const QList<HabitRow>& habits, int activeDay, int daysInMonth);

    // In the order the page shows them.
    [[nodiscard]] QList<QWidget*> analyticsCards() const;
    [[nodiscard]] QWidget* motivationCard() const { return _motivation; }
    [[nodiscard]] HabitConsistencyChart* consistencyChart() const { return _chart; }
    [[nodiscard]] HabitProgressRing* progressRing() const { return _ring; }

private:
    void _fillStatGrid(const HabitsAnalytics& analytics);
    void _fillWeekly(const HabitsAnalytics& analytics);
    void _fillProgress(const HabitsAnalytics& analytics, const QList<HabitRow>& habits, int activeDay, int daysInMonth);
    void _fillSuccessRates(const QList<HabitRow>& habits, int activeDay);

    QWidget* _owner;
    QPointer<QFrame> _statGrid, _consistency, _weekly, _progress, _success, _motivation;
    QPointer<HabitConsistencyChart> _chart;
    QPointer<HabitProgressRing> _ring;
    QPointer<QWidget> _weeklyBody, _progressBody, _successBody;
};
