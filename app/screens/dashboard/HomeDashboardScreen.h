#pragma once
// The home dashboard (slot 0): greeting and streak, the timer launchers, today's study against the daily
// goal, the daily to-dos, the week, the study tools, the weekly top three and today's journal prompt.
// It opens on the cached figures (no loading placeholder) and loads fresh ones at once.
#include "models/dashboard/DashboardData.h"
#include "models/journal/StudyJournalEntryModel.h"
#include "models/leaderboard/LeaderboardUser.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class DayColumn;
class PullToRefreshArea;
class QBoxLayout;
class QHBoxLayout;
class SkeletonLoader;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

class HomeDashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeDashboardScreen(QWidget* parent = nullptr);
    ~HomeDashboardScreen() override;

    // The state, read by tests.
    [[nodiscard]] const DashboardData& dashboardData() const { return _dashboardData; }
    [[nodiscard]] int selectedDayIndex() const { return _selectedDayIndex; }
    [[nodiscard]] QDateTime selectedTodoDate() const { return _selectedTodoDate; }
    [[nodiscard]] QStringList priorityOptions() const { return _priorityOptions; }
    [[nodiscard]] QString selectedPriority() const { return _selectedPriority; }
    [[nodiscard]] bool repeatTillEnabled() const { return _repeatTillEnabled; }
    [[nodiscard]] QString lastMessage() const { return _lastMessage; }
    [[nodiscard]] int loadsCompleted() const { return _loadsCompleted; }
    [[nodiscard]] bool isWide() const { return _wide; }
    // The pull-to-refresh area around the page, and the week card's day columns (Monday first).
    [[nodiscard]] PullToRefreshArea* refreshArea() const;
    [[nodiscard]] QList<DayColumn*> dayColumns() const { return _dayColumns; }

    // The card operations, also reached from the controls.
    QCoro::Task<> _loadDashboardData();
    QCoro::Task<> _changeTodoDate(QDateTime date);
    QCoro::Task<> _toggleRepeatTill();
    QCoro::Task<> _addNewTodo();
    QCoro::Task<> _showCustomPriorityDialog();
    QCoro::Task<> _toggleTodo(TodoModel todo);
    QCoro::Task<> _openEditTodoDialog(int index);
    QCoro::Task<> _deleteTodoFromRow(TodoModel todo);
    QCoro::Task<> _deleteTodo(TodoModel todo);
    void _selectPriority(const QString& label);
    void _removeCustomPriority(const QString& label);
    void _exportTodaySummary();
    void _exportTodos();
    void _selectDay(int index);

Q_SIGNALS:
    void detailsRequested();                   // the statistics screen
    void navigateRequested(int screenIndex);
    void openTimerRequested(const QString& mode); // "Pomodoro", "Stopwatch" or "Timed"

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _onFlagsChanged();
    void _rebuild();
    // After a load: builds again only the cards whose figures changed, in place; the rest stay as they are.
    void _refresh();
    // The first load, with the stored journal entry: once the page's first frame is drawn (or at once while hidden).
    void _startLoad();
    // What each card shows, as text (the to-do card: besides its to-dos): a card is built again only when it changes.
    [[nodiscard]] QString _heroKey() const;
    [[nodiscard]] QString _summaryKey() const;
    [[nodiscard]] QString _todoKey() const;
    [[nodiscard]] QString _leaderboardKey() const;
    [[nodiscard]] QString _journalKey() const;
    void _replaceCard(QPointer<QWidget>& card, const QString& key, const std::function<QWidget*()>& build);
    // A card built after the page joins the end of the window's Tab chain: after every build the chain is put back
    // in the order the page reads, whichever cards were built and in whatever order.
    void _keepTabOrder();
    void _ensureBuilt();
    void _updateWeekCard();
    [[nodiscard]] int _toolsWidth() const;
    void _rebuildTodos();
    // Where the keyboard is inside the to-do card: a control's name and its place among the card's controls of that
    // name, so a card built afresh (alone or with the whole page) gives the focus back to the same control.
    struct TodoFocus {
        QString name;
        qsizetype index = -1;
        int cursor = 0;
    };
    [[nodiscard]] std::optional<TodoFocus> _todoFocus() const;
    void _restoreTodoFocus(const TodoFocus& focus);
    void _showMessage(const QString& text);
    void _applyTodoIdChange(const QString& oldId, const QString& newId);
    QWidget* _buildHeroGreetingCard();
    QWidget* _buildStartStudyingSection();
    QWidget* _buildTodaySummaryCard(int height);
    QWidget* _buildDailyTodoCard(int height);
    QWidget* _buildTodoRow(const TodoModel& todo, int index, QWidget* parent);
    QWidget* _buildThisWeekCard();
    QWidget* _buildStudyToolsSection();
    QWidget* _buildLeaderboardCard();
    QWidget* _buildJournalCard();

    DashboardData _dashboardData;
    std::optional<LeaderboardResult> _leaderboard;
    std::optional<StudyJournalEntryModel> _todayJournal;
    int _selectedDayIndex = 0;
    bool _streakKnown = false;

    QDateTime _selectedTodoDate;
    bool _isLoadingTodos = false;
    bool _repeatTillEnabled = false;
    std::optional<QDate> _repeatTillDate;
    QString _todoInput;
    QStringList _priorityOptions{QStringLiteral("High"), QStringLiteral("Medium"), QStringLiteral("Low")};
    QString _selectedPriority = QStringLiteral("High");
    quint64 _todoDayRequest = 0;

    QString _lastMessage;
    int _loadsCompleted = 0;
    // Opened on the stored to-dos' first rows (a long stored list): the whole snapshot follows, read off the
    // interface's thread, and replaces those rows unless they were changed meanwhile.
    std::optional<TodoList> _firstTodos;
    bool _wide = false;
    int _toolColumns = 0;
    PullToRefreshArea* _scroll = nullptr;
    SkeletonLoader* _loader = nullptr;
    QPointer<QWidget> _weekCard;
    QHBoxLayout* _weekBars = nullptr;
    QList<DayColumn*> _dayColumns;
    QLabel* _weekTotals = nullptr;
    QLabel* _weekSelected = nullptr;
    QPointer<QWidget> _content;
    QPointer<QWidget> _heroCard;
    QPointer<QWidget> _summaryCard;
    QPointer<QWidget> _leaderboardCard;
    QPointer<QWidget> _journalCard;
    QPointer<QWidget> _todoCard;
    TodoList _todoCardTodos; // the to-dos the card was built from
    QTimer* _loadTimer = nullptr;
    bool _loadStarted = false;
    bool _loadWaited = false;
    bool _painted = false;
    QPointer<QLineEdit> _todoField;
};
