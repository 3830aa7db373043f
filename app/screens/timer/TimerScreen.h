#pragma once
// The focus-timer screen (slot 1). It is the front end of the timer engine: it picks the mode, subject and length
// of the next period, starts, pauses, skips and resets the engine, and mirrors every state the engine publishes.
// The running timer belongs to the engine and outlives the screen; the screen's own view state lives only while
// it is shown. Finished work is saved through the session-complete dialog and the sessions service. Beside the
// controls it shows the subject chips, today's figures, focus tips and the latest sessions.
#include "models/sessions/StudySessionModel.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class PullToRefreshArea;
class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class SkeletonLoader;
class BrandSlogan;
namespace timer_ui {
class CardBox;
class ElideLabel;
class IconSquareButton;
class PomodoroCells;
class RadialDial;
class SelectTile;
class StartCircle;
class TintPill;
class TintedIcon;
} // namespace timer_ui

// One row of today's session history.
struct SessionLogRow {
    QString id;
    QString subject;  // the session's title
    QString duration; // "25m 0s"
    QString mode;     // "Pomodoro"
    QString time;     // "09:05 AM"
    QString mood;
    QColor color;     // of the session's subject
    QString topic;
    QString notes;
    int xpEarned = 0;
};

class TimerScreen : public QWidget {
    Q_OBJECT
public:
    struct ViewState {
        bool _isLoading = true;
        QString _currentMode = QStringLiteral("Pomodoro");
        QString _selectedSubject = QStringLiteral("Mathematics");
        bool _isMuted = false;
        bool _isBreak = false;
        QStringList _subjects{"Mathematics", "Reasoning", "English", "General Awareness", "Mock Test", "Vocabulary",
                              "Current Affairs"};
        int _focusMinutes = 25;
        int _breakMinutes = 5;
        int _remainingSeconds = 1500;
        int _stopwatchSeconds = 0;
        bool _isRunning = false;
        int _pomodoroSet = 1;
        int _todayMinutes = 0;
        int _todaySessions = 0;
        QList<SessionLogRow> _sessionLogs;
    };

    explicit TimerScreen(std::optional<QString> timerMode = std::nullopt, QWidget* parent = nullptr);
    ~TimerScreen() override;

    [[nodiscard]] const ViewState& viewState() const { return _s; }
    // Seconds worked in the current period: the stopwatch's count, or the engine's total minus its remaining
    // time for a focus countdown; 0 in a break.
    [[nodiscard]] int elapsedSeconds() const;
    [[nodiscard]] bool isWide() const { return _wide; }
    // Every snack-bar text the screen showed, oldest first.
    [[nodiscard]] const QStringList& messages() const { return _messages; }
    [[nodiscard]] int loadsCompleted() const { return _loadsCompleted; }
    [[nodiscard]] static QColor _getSubjectColor(const QString& subject);

    // The screen's operations, also reached from its controls.
    void _onBgStateChanged();
    void _showSessionFinishedSnackbar(bool focusEnded);
    // focusSeconds: the length of the countdown that ran out.
    QCoro::Task<> _completeFocusAndStartBreak(int focusSeconds);
    QCoro::Task<> _saveActiveSession(std::optional<int> customDurationSec = std::nullopt);
    QCoro::Task<> _loadTimerData();
    void _populateSessionLogs(const QList<StudySessionModel>& sessions);
    void _toggleTimer();
    void _skipPomodoro();
    void _resetTimer();
    void _setFocusPreset(int minutes);
    QCoro::Task<> _enterPipMode();
    void _selectMode(const QString& mode);
    void _toggleMute();
    void _selectSubject(const QString& subject);
    QCoro::Task<> _showAddSubjectDialog();
    // Adds a trimmed name and selects it; false for a blank name.
    bool _addSubject(const QString& typed);
    QCoro::Task<> _removeSubject(QString name);
    QCoro::Task<> _removeSessionLog(int row);

Q_SIGNALS:
    // 0: back to the hub; 8: the session history.
    void navigateRequested(int index);
    // A load of the figures, subjects and rows finished (cached part and refresh).
    void loadFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Adds the subject tag on the server; one the server refuses is told and leaves the chips again when this
    // screen listed it (listedHere, set as the dialog closes).
    static QCoro::Task<> _sendSubject(QPointer<TimerScreen> screen, std::shared_ptr<bool> listedHere, QString name);
    void _build();
    void _arrange();
    void _render();
    void _renderSubjects();
    void _renderHistory();
    void _appendHistoryRows(int count);
    void _fitHistoryList();
    void _applySubjects(const QStringList& tags);
    void _message(const QString& text, int kind = 0);
    QWidget* _buildHeader();
    QWidget* _buildModeSwitcher();
    QWidget* _buildSubjectSelectorCard();
    QWidget* _buildControlConsole();
    QWidget* _buildPomodoroStageCard();
    QWidget* _buildStatsGrid();
    QWidget* _buildSessionHistoryCard();
    QWidget* _buildQuickTipsCard();
    QWidget* _buildHistoryRow(const SessionLogRow& row, int index, QWidget* parent);

    ViewState _s;
    QStringList _messages;
    int _loadsCompleted = 0;
    bool _wide = false;
    bool _arranged = false;
    QStringList _shownSubjects;
    quint64 _historyVersion = 0;
    quint64 _shownHistoryVersion = ~0ull;
    int _historyRowsBuilt = 0;

    SkeletonLoader* _loader = nullptr;
    PullToRefreshArea* _scroll = nullptr;
    QWidget* _page = nullptr;
    QBoxLayout* _columns = nullptr;
    QBoxLayout* _left = nullptr;
    QBoxLayout* _right = nullptr;

    QWidget* _header = nullptr;
    timer_ui::TintedIcon* _badge = nullptr;
    timer_ui::IconSquareButton* _mute = nullptr;
    QWidget* _modeCard = nullptr;
    QList<timer_ui::SelectTile*> _modeTiles;
    QWidget* _subjectCard = nullptr;
    QWidget* _chipRow = nullptr;
    QScrollArea* _chipScroll = nullptr;
    QList<timer_ui::SelectTile*> _chips;
    QWidget* _dialBox = nullptr;
    timer_ui::RadialDial* _dial = nullptr;
    QWidget* _console = nullptr;
    timer_ui::StartCircle* _start = nullptr;
    timer_ui::IconSquareButton* _skip = nullptr;
    timer_ui::IconSquareButton* _save = nullptr;
    QPushButton* _wideSave = nullptr;
    QWidget* _presetRow = nullptr;
    QList<timer_ui::SelectTile*> _presets;
    QWidget* _setCard = nullptr;
    QLabel* _setTitle = nullptr;
    timer_ui::TintPill* _phasePill = nullptr;
    timer_ui::PomodoroCells* _cells = nullptr;
    QWidget* _statsGrid = nullptr;
    QList<QLabel*> _tileFigures;
    QLabel* _goalHint = nullptr;
    timer_ui::CardBox* _historyCard = nullptr;
    QScrollArea* _historyScroll = nullptr;
    QWidget* _historyList = nullptr;
    QVBoxLayout* _historyRows = nullptr;
    QWidget* _historyEmpty = nullptr;
    QWidget* _tipsCard = nullptr;
};
