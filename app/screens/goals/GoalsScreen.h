#pragma once
// "Goals & Streaks": the user's study goals with their progress, active ones first, then the completed ones.
// The stored goals show at once; the server's list replaces them when the fetch ends. A goal is added through
// the "New Goal" sheet, marked complete, or deleted after a confirmation; the service queues what cannot reach
// the server. Built afresh on every switch to it.
#include "models/goals/StudyGoal.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

class GradientButton;
class LazyColumn;
class PullToRefreshArea;
class QLabel;
class QVBoxLayout;
class SkeletonLoader;

class GoalsScreen : public QWidget {
    Q_OBJECT
public:
    explicit GoalsScreen(QWidget* parent = nullptr);
    ~GoalsScreen() override;

    // Also the pull to refresh.
    void load();
    void showAddGoalSheet();
    void markComplete(const QString& id);
    void deleteGoal(const StudyGoal& goal);

    [[nodiscard]] const QList<StudyGoal>& goals() const { return _goals; }
    [[nodiscard]] bool isLoading() const { return _loading; }
    [[nodiscard]] GradientButton* newGoalButton() const { return _fab; }

    // "0.0 / 2.0 hours" and "Daily • Daily Hours" of a goal's card.
    [[nodiscard]] static QString valueText(const StudyGoal& goal);
    [[nodiscard]] static QString kindText(const StudyGoal& goal);

Q_SIGNALS:
    // The back arrow; the frame returns to the hub.
    void backRequested();
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _load();
    QCoro::Task<> _confirmDelete(StudyGoal goal);
    void _render();
    void _placeFab();
    QWidget* _buildGoalCard(const StudyGoal& goal, QWidget* parent);

    QList<StudyGoal> _goals;
    bool _loading = true;
    QLabel* _counts = nullptr;
    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QVBoxLayout* _list = nullptr;
    LazyColumn* _column = nullptr;
    QWidget* _empty = nullptr;
    // What each row of the column shows: a position in _goals, or -1 for the "Completed" heading.
    QList<int> _rows;
    // The cards are first built once the screen has its size: then only what its window shows is built.
    bool _sized = false;
    GradientButton* _fab = nullptr;
};
