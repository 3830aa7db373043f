#pragma once
// The study journal: one reflection per day. A stats banner over every loaded day, the form of the selected
// day (mood, energy, productivity, three texts), a Monday-first month calendar that marks the days with
// entries, and the searchable, filterable past reflections. The cached entries show at once; a silent reload
// from the server follows. Built afresh on every switch to it.
#include "models/journal/StudyJournalEntryModel.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QMap>
#include <QWidget>

class GradientButton;
class LazyColumn;
class BusyButton;
class PullToRefreshArea;
class QBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SkeletonLoader;
namespace frame {
class Panel;
}

class StudyJournalScreen : public QWidget {
    Q_OBJECT
public:
    // The width of content from which the form and the calendar stand side by side, and the form width under
    // which its metric boxes are stacked.
    static constexpr int kTwoColumnWidth = 820;
    static constexpr int kStackedMetricsWidth = 420;

    explicit StudyJournalScreen(QWidget* parent = nullptr);
    ~StudyJournalScreen() override;

    // The full reload (start, refresh button, pull to refresh).
    void loadAllJournalData(bool isSilent = false);
    void changeDay(int days);
    void jumpToToday();
    void selectDay(const QDate& day);
    void pickCustomDate();
    void saveEntry();
    void deleteEntry(const StudyJournalEntryModel& entry);
    void setFocusedMonth(const QDate& month);
    void setMoodFilter(const QString& key);
    void setSelectedMood(const QString& label);
    void setEnergyLevel(int level);
    void setProductivityScore(int score);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] bool isSaving() const { return _isSaving; }
    [[nodiscard]] QDateTime selectedDate() const { return _selectedDate; }
    [[nodiscard]] QDate focusedMonth() const { return _focusedMonth; }
    [[nodiscard]] QString selectedMood() const { return _selectedMood; }
    [[nodiscard]] int energyLevel() const { return _energyLevel; }
    [[nodiscard]] int productivityScore() const { return _productivityScore; }
    [[nodiscard]] const QMap<QString, StudyJournalEntryModel>& entriesByDate() const { return _entriesByDate; }

Q_SIGNALS:
    void loadFinished();
    void dayLoaded();
    void saveFinished();
    void deleteFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _loadAllJournalData(bool isSilent);
    QCoro::Task<> _loadEntryForSelectedDate();
    QCoro::Task<> _saveEntry();
    QCoro::Task<> _deleteEntry(StudyJournalEntryModel entry);
    QCoro::Task<> _pickCustomDate();
    void _populateEntryForSelectedDate();
    void _putEntries(const QList<StudyJournalEntryModel>& entries);

    QWidget* _buildHeader();
    QWidget* _buildStatsBanner();
    QWidget* _buildReflectionFormCard();
    QWidget* _buildMonthlyCalendarCard();
    QWidget* _buildRecentEntriesCard();
    QWidget* _buildEntryCard(const StudyJournalEntryModel& entry, QWidget* parent);
    QPlainTextEdit* _buildFormField(QVBoxLayout* into, const QString& label, const QString& hint, int lines,
                                    const char* objectName);

    void _refreshAll();
    void _refreshStats();
    void _refreshForm();
    void _refreshCalendar();
    void _refreshEntries();
    void _applyWidths();
    void _rebuildMoodFilter();

    bool _isLoading = true;
    bool _isSaving = false;
    QDateTime _selectedDate;
    QDate _focusedMonth;
    QString _selectedMood = QStringLiteral("Great");
    int _energyLevel = 4;
    int _productivityScore = 8;
    QString _searchQuery;
    QString _moodFilter = QStringLiteral("ALL");
    QString _shownFilter;
    QMap<QString, StudyJournalEntryModel> _entriesByDate;

    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QVBoxLayout* _pageLayout = nullptr;
    QBoxLayout* _columns = nullptr;
    QWidget* _formCard = nullptr;
    QWidget* _rightColumn = nullptr;
    QLabel* _stat[4] = {};
    QLabel* _dateLabel = nullptr;
    QPushButton* _dateButton = nullptr;
    QPushButton* _jumpToday = nullptr;
    QList<QPushButton*> _moodChips;
    QBoxLayout* _metrics = nullptr;
    QLabel* _energyValue = nullptr;
    QList<QPushButton*> _energyButtons;
    QLabel* _productivityValue = nullptr;
    QSlider* _productivitySlider = nullptr;
    QPlainTextEdit* _learned = nullptr;
    QPlainTextEdit* _wentWell = nullptr;
    QPlainTextEdit* _toImprove = nullptr;
    BusyButton* _saveButton = nullptr;
    QLabel* _monthLabel = nullptr;
    QWidget* _grid = nullptr;
    QLabel* _listTitle = nullptr;
    QLineEdit* _search = nullptr;
    QToolButton* _clearSearch = nullptr;
    QWidget* _chipRow = nullptr;
    QVBoxLayout* _chipRowLayout = nullptr;
    QWidget* _entriesEmpty = nullptr;
    QLabel* _entriesEmptyText = nullptr;
    LazyColumn* _entries = nullptr;
    QList<StudyJournalEntryModel> _shownEntries;
    // The past reflections are first built once the screen has its size: then only what its window shows is built.
    bool _sized = false;
};
