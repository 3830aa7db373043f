#pragma once
// The weekly class and study scheduler (slot 2): the active timetable's slots as dated entries around the
// selected date, shown as an hour matrix ("Week") or a timeline ("Day"), with the day's agenda, the week's
// workload and the exam countdowns. Every navigation builds a fresh one on today in the Week view.
#include "screens/timetable/TimetableFigures.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class PullToRefreshArea;
class QScrollArea;
class SkeletonLoader;
class TimetableHourRows;

class TimetableScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideBreakpoint = 820;
    static constexpr int kMatrixHeight = 340;

    explicit TimetableScreen(QWidget* parent = nullptr);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isWeekView() const { return _isWeekView; }
    [[nodiscard]] bool isWide() const { return _wide; }
    [[nodiscard]] QDate selectedDate() const { return _selectedDate; }
    [[nodiscard]] const QList<TimetableSlot>& slotList() const { return _slots; }
    [[nodiscard]] const QList<TimetableClassEntry>& classSlots() const { return _classSlots; }
    [[nodiscard]] const QList<TimetableExamEntry>& exams() const { return _exams; }
    [[nodiscard]] QString lastMessage() const { return _lastMessage; }
    [[nodiscard]] QScrollArea* matrix() const;
    [[nodiscard]] PullToRefreshArea* refreshArea() const { return _scroll; }

    void setWeekView(bool week);
    void setSelectedDate(const QDate& date);
    // The chevrons: a week in the Week view, a day in the Day view.
    void step(int direction);
    QCoro::Task<> _loadTimetable();
    void _scrollToCurrentHour(bool animate);
    QCoro::Task<> _pickDate();
    QCoro::Task<> _showAddSlotModal(QDate date, std::optional<int> defaultStartHour = std::nullopt);
    QCoro::Task<> _openEditSlotModal(TimetableClassEntry entry);
    QCoro::Task<> _openAddExamModal();

Q_SIGNALS:
    void loadFinished();
    void openTimerRequested();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _rebuildClassSlots();
    void _rebuild();
    // error: the red snack bar of a failure.
    void _showMessage(const QString& text, bool error = false);
    QWidget* _buildHeader(QWidget* parent);
    QWidget* _buildControls(QWidget* parent);
    QWidget* _buildScheduleCard(QWidget* parent);
    QWidget* _buildMatrix(QWidget* parent);
    QWidget* _buildTimeline(QWidget* parent);
    QWidget* _buildAgendaCard(QWidget* parent);
    QWidget* _buildOverviewCard(QWidget* parent);
    QWidget* _buildExamCard(QWidget* parent);
    QWidget* _examCardFor(QWidget* content);
    void _fillHourRow(QWidget* rowWidget, int hour, const QList<TimetableClassEntry>& entries, bool current);
    QWidget* _buildEntryCell(const TimetableClassEntry& entry, QWidget* parent);
    QWidget* _buildEntryCard(const TimetableClassEntry& entry, bool agenda, QWidget* parent);

    bool _isLoading = true;
    bool _isWeekView = true;
    bool _wide = false;
    bool _firstShown = false;
    bool _built = false;
    QDate _selectedDate;
    QList<TimetableSlot> _slots;
    QList<TimetableClassEntry> _classSlots;
    QList<TimetableExamEntry> _exams;
    QString _lastMessage;

    PullToRefreshArea* _scroll = nullptr;
    SkeletonLoader* _loader = nullptr;
    QPointer<QScrollArea> _matrix;
    QPointer<TimetableHourRows> _hourRows;
    QPointer<QWidget> _examCard;
    bool _examCardStale = true;
};
