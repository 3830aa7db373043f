#pragma once
// The habit tracker (slot 11): the month's habits against its days as a matrix or as cards, ticks for today and
// yesterday, the month's note, and the analytics area. It opens on the stored month (or the previous month's
// habits, or four starter habits) and loads the month and its analytics at once.
//
// Starter habits exist on the screen only: ticking or renaming one first creates it, and the row takes the id
// the service returns, so nothing ever reaches the server under a "starter_" id.
#include "models/habits/HabitRow.h"
#include "models/habits/HabitsAnalytics.h"
#include "screens/habits/HabitsFigures.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>

class ClockTimer;
class HabitAnalyticsCards;
class HabitMatrixView;
class PullToRefreshArea;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QVBoxLayout;
class SkeletonLoader;

class HabitsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 820;
    static constexpr int kNoteSaveDelayMs = 900;

    explicit HabitsScreen(QWidget* parent = nullptr);
    // A note typed less than 900 ms before leaving is saved at once.
    ~HabitsScreen() override;

    // The state, read by tests.
    [[nodiscard]] const QList<HabitRow>& habits() const { return _habits; }
    [[nodiscard]] const HabitsAnalytics& analytics() const { return _analytics; }
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool showCards() const { return _showCards; }
    [[nodiscard]] QString rangeFilter() const { return _rangeFilter; }
    [[nodiscard]] int year() const { return _viewDate.date().year(); }
    [[nodiscard]] int month() const { return _viewDate.date().month(); }
    [[nodiscard]] int activeDay() const { return _activeDay; }
    [[nodiscard]] int daysInMonth() const { return _viewDate.date().daysInMonth(); }
    [[nodiscard]] QList<int> displayedDays() const;
    [[nodiscard]] QString noteText() const;
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] QString lastMessage() const { return _lastMessage; }
    [[nodiscard]] HabitAnalyticsCards* analyticsCards() const { return _analyticsCards; }
    [[nodiscard]] PullToRefreshArea* refreshArea() const { return _scroll; }
    [[nodiscard]] HabitMatrixView* matrixView() const;
    [[nodiscard]] SkeletonLoader* loader() const { return _loader; }

    QCoro::Task<> _loadHabits();
    void _onDayTap(int rowIndex, int day);
    void setShowCards(bool cards);
    void setRangeFilter(const QString& range);
    void _scheduleNoteSave();
    void _scrollToToday();
    QCoro::Task<> _showAddHabitModal();
    QCoro::Task<> _showEditHabitModal(int rowIndex);
    void _exportPdf();

Q_SIGNALS:
    void loadFinished();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _rebuild();
    void _refreshAnalytics();
    void _showMessage(const QString& text, int durationMs = 4000);
    void _flushNoteSave();
    void _onNoteEdited();
    // Runs work with the row's server id; a starter row is created first (once, however many ask).
    void _withServerId(const QString& rowId, std::function<void(QString)> work);
    QCoro::Task<> _createStarter(QString starterId);
    [[nodiscard]] int _indexOf(const QString& id) const;
    QWidget* _buildHeader(QWidget* parent);
    QWidget* _buildMonthNavigatorBar(QWidget* parent);
    QWidget* _buildHabitTrackerCard(QWidget* parent);
    QWidget* _buildMonthlyNotesCard();

    QDateTime _viewDate;
    int _activeDay = 1;
    QList<HabitRow> _habits;
    HabitsAnalytics _analytics;
    bool _isLoading = true;
    bool _showCards = false;
    QString _rangeFilter = QStringLiteral("Current");
    bool _noteEdited = false;
    bool _wide = false;
    bool _firstShown = false;
    bool _built = false;
    QString _lastMessage;
    QHash<QString, QString> _starterServerIds;
    QHash<QString, QList<std::function<void(QString)>>> _waitingForStarter;

    PullToRefreshArea* _scroll = nullptr;
    SkeletonLoader* _loader = nullptr;
    QPointer<QWidget> _content;
    QPointer<HabitMatrixView> _matrix;
    QPointer<QFrame> _notesCard;
    QPlainTextEdit* _noteField = nullptr;
    QLabel* _noteCounter = nullptr;
    ClockTimer* _noteSaveTimer = nullptr;
    HabitAnalyticsCards* _analyticsCards = nullptr;
};
