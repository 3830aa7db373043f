/*
 * Drives the timer screen: it mirrors the timer engine, passes the user's actions to it, saves
 * finished sessions and loads subjects, history and today's totals. What is shown lives in _s; the
 * methods change it and then call _render. While the engine runs or is paused, its publications
 * overwrite subject, mode and times through _onBgStateChanged. Work that waits runs as coroutines,
 * and the screen may be destroyed during a wait, so code that goes on to use the screen must test
 * its QPointer first. A save is written while its dialog is still open, and the timer is stopped
 * only after that.
 */
#include "screens/timer/TimerScreen.h"

#include "widgets/common/PageBackground.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "widgets/common/PullToRefreshArea.h"
#include "screens/timer/AddSubjectDialog.h"
#include "screens/timer/FocusSessionCompleteModal.h"
#include "screens/timer/TimerFigures.h"
#include "screens/timer/TimerScreenKit.h"
#include "screens/timer/TimerWidgets.h"
#include "services/sessions/FocusTimerService.h"
#include "store/LocalSave.h"
#include "services/timer/BackgroundTimerService.h"
#include "services/timer/PipService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace F = TimerFigures;
using namespace timer_ui;
using namespace timer_screen;


// ------------------------------------------------------------------------------------------------ life

TimerScreen::TimerScreen(std::optional<QString> timerMode, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timerScreen"));
    _s._currentMode = F::modeFromRequest(timerMode);
    // The widgets must exist before the calls below, since _onBgStateChanged and _loadTimerData
    // both render.
    _build();

    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive) return;
        // The engine catches up first, so the state mirrored next is the one after the time spent
        // in the background.
        engine().syncOnResume();
        _onBgStateChanged();
    });
    async::startDetached(engine().initialize(), QStringLiteral("timer engine set-up"));
    connect(&engine().stateNotifier(), &TimerStateNotifier::changed, this, [this](const TimerState&) { _onBgStateChanged(); });
    // Called once by hand because a timer already running when the screen opens would otherwise
    // show only at the engine's next publication.
    _onBgStateChanged();
    async::startDetached(_loadTimerData(), QStringLiteral("timer data load"));
    // The stored figures and rows are read before the load's first wait, so the placeholder is made only for a
    // load still pending now; otherwise the first frame is the content itself, without a cross-fade.
    _loader = new SkeletonLoader(_s._isLoading, [] { return TimerSkeleton(); }, _scroll, this);
    layout()->addWidget(_loader);
}

TimerScreen::~TimerScreen() = default;

QColor TimerScreen::_getSubjectColor(const QString& subject) { return F::subjectColor(subject); }

int TimerScreen::elapsedSeconds() const {
    // A stopwatch counts up, so its own count is the elapsed time. A break counts as 0, which
    // makes _saveActiveSession refuse to save it.
    if (_s._currentMode == F::stopwatch) return std::max(0, _s._stopwatchSeconds);
    if (_s._isBreak) return 0;
    // A live focus run is measured against the engine's own total, not the screen's preset: a
    // total of 1500 s with 1380 s left gives 120.
    const TimerState& e = engine().state();
    if ((e.isRunning() || e.isPaused()) && !e.isStopwatch() && !e.isBreak() && e.totalSeconds() > 0)
        return std::max(0, e.totalSeconds() - std::max(0, e.remainingSeconds()));
    // With no such run, the elapsed time is what is missing from the preset: 25 minutes with 1480
    // s left gives 20.
    return std::max(0, _s._focusMinutes * 60 - _s._remainingSeconds);
}

void TimerScreen::_message(const QString& text, int kind) {
    // The text is recorded even when there is no navigator to show it.
    _messages << text;
    if (auto* nav = OverlayCard::navigatorFor(this)) nav->showSnackBar(text, kind == 1 ? SnackKind::Success : SnackKind::Neutral);
}

// ------------------------------------------------------------------------------------------------ following the engine

void TimerScreen::_onBgStateChanged() {
    // A copy, so the whole method works from one state even if the engine moves on meanwhile.
    const TimerState s = engine().state();
    // Must be read before the next line overwrites it: the end of a countdown is recognised below
    // by the change from running to stopped.
    const bool wasRunning = _s._isRunning;
    _s._isRunning = s.isRunning() && !s.isPaused();
    _s._isBreak = s.isBreak();
    // An idle engine does not touch subject and mode, so the user's choices for the next run
    // survive its publications.
    if (s.isRunning() || s.isPaused()) {
        _s._selectedSubject = s.subject();
        _s._currentMode = s.mode();
        // A countdown's length is rounded up to whole minutes: 1490 s gives (1490 + 59) / 60 = 25.
        if (s.isStopwatch()) {
            _s._stopwatchSeconds = s.stopwatchSeconds();
        } else {
            // A focus run of another length than the screen's preset (started elsewhere or before a preset change)
            // is measured against its own length.
            if (!s.isBreak() && s.totalSeconds() > 0) _s._focusMinutes = std::max(1, (s.totalSeconds() + 59) / 60);
            _s._remainingSeconds = s.remainingSeconds() < 1 ? _s._focusMinutes * 60 : s.remainingSeconds();
        }
    } else if (_s._remainingSeconds < 1) {
        // An idle countdown with nothing left is refilled, so the next start has a full focus
        // period.
        _s._remainingSeconds = _s._focusMinutes * 60;
    }
    // A countdown has ended when it had a length, has nothing left and the screen still held it as
    // running. The last condition keeps later publications of the same stopped state from ending
    // it again, as _isRunning is false by then.
    const bool countdownEnded = s.totalSeconds() > 0 && s.remainingSeconds() <= 0 && !s.isRunning() && wasRunning;
    if (countdownEnded) {
        if (_s._isBreak) {
            _s._isBreak = false;
            // Sets go round from 1 to 4, and 4 % 4 + 1 leads back to 1. The count moves on when a
            // break ends, not when a focus period does.
            _s._pomodoroSet = (_s._pomodoroSet % 4) + 1;
            _s._remainingSeconds = _s._focusMinutes * 60;
            _render();
            _showSessionFinishedSnackbar(false);
            return;
        }
        _render();
        // The full length is handed over because elapsedSeconds can no longer be relied on: the
        // remaining time may just have been refilled above.
        async::startDetached(_completeFocusAndStartBreak(s.totalSeconds()), QStringLiteral("focus period end"));
        return;
    }
    _render();
}

void TimerScreen::_showSessionFinishedSnackbar(bool focusEnded) {
    if (focusEnded)
        _message(QStringLiteral("\U0001F389 Focus Session Complete! Time for a ") + QString::number(_s._breakMinutes) +
                 QStringLiteral("m break."));
    else
        _message(QStringLiteral("\u26A1 Break finished! Ready for the next focus sprint?"));
}

QCoro::Task<> TimerScreen::_completeFocusAndStartBreak(int focusSeconds) {
    // The break is set up once the save dialog is dealt with, whether the session was saved,
    // discarded or neither. It has to come after the wait, since _saveActiveSession sets _isBreak
    // to false. The engine is not started here: the break waits for the user to press start, and
    // _toggleTimer then passes _isBreak on.
    QPointer<TimerScreen> self(this);
    co_await _saveActiveSession(focusSeconds);
    if (!self) co_return;
    _s._isBreak = true;
    _s._remainingSeconds = F::breakSeconds;
    _render();
    _showSessionFinishedSnackbar(true);
}

// ------------------------------------------------------------------------------------------------ actions

void TimerScreen::_toggleTimer() {
    if (_s._isRunning) {
        engine().pauseTimer();
        _s._isRunning = false;
    } else {
        // The engine reports a paused run as both running and paused. Such a run is resumed;
        // starting it again would replace it with a new one.
        const TimerState& e = engine().state();
        if (e.isRunning() && e.isPaused()) {
            engine().resumeTimer();
        } else if (_s._currentMode == F::stopwatch) {
            async::startDetached(engine().startStopwatch(_s._stopwatchSeconds, _s._selectedSubject), QStringLiteral("stopwatch start"));
        } else {
            // Starts from the time left on the screen, which is the break's 300 s after a focus
            // period or a skip.
            async::startDetached(engine().startCountdown(_s._remainingSeconds, _s._isBreak, _s._currentMode, _s._selectedSubject),
                                 QStringLiteral("countdown start"));
        }
        // Set at once so the button changes without waiting for the engine's publication.
        _s._isRunning = true;
    }
    _render();
}

void TimerScreen::_skipPomodoro() {
    // A skip saves nothing: it drops the current period and goes to the other one. Leaving a break
    // moves the set on, for example from 2 to 3; leaving a focus period does not.
    async::startDetached(engine().stopTimer(), QStringLiteral("timer skip"));
    _s._isRunning = false;
    if (_s._isBreak) {
        _s._isBreak = false;
        _s._pomodoroSet = (_s._pomodoroSet % 4) + 1;
        _s._remainingSeconds = _s._focusMinutes * 60;
    } else {
        _s._isBreak = true;
        _s._remainingSeconds = F::breakSeconds;
    }
    _render();
}

void TimerScreen::_resetTimer() {
    // Goes back to the start of a focus period without saving. The set count is left as it is.
    async::startDetached(engine().stopTimer(), QStringLiteral("timer reset"));
    _s._isRunning = false;
    _s._stopwatchSeconds = 0;
    _s._isBreak = false;
    _s._remainingSeconds = _s._focusMinutes * 60;
    _render();
}

void TimerScreen::_selectMode(const QString& mode) {
    // Choosing the current mode again must not throw away a running timer.
    if (mode == _s._currentMode) return;
    _s._currentMode = mode;
    // Cleared before the engine is stopped, so a publication caused by the stop finds wasRunning
    // false and is not taken for the end of a countdown.
    _s._isRunning = false;
    _s._isBreak = false;
    _s._stopwatchSeconds = 0;
    _s._remainingSeconds = _s._focusMinutes * 60;
    _render();
    async::startDetached(engine().stopTimer(), QStringLiteral("timer mode change"));
}

void TimerScreen::_setFocusPreset(int minutes) {
    // A running countdown keeps its length; a preset is accepted only while the screen is not
    // running.
    if (_s._isRunning) return;
    _s._focusMinutes = minutes;
    _s._remainingSeconds = minutes * 60;
    _render();
}

void TimerScreen::_toggleMute() {
    _s._isMuted = !_s._isMuted;
    _render();
}

void TimerScreen::_selectSubject(const QString& subject) {
    _s._selectedSubject = subject;
    _render();
}

QCoro::Task<> TimerScreen::_enterPipMode() {
    QPointer<TimerScreen> self(this);
    auto& pip = PipService::instance();
    if (!pip.isPipSupported()) {
        _message(QStringLiteral("Picture-in-Picture mode is supported on Android, macOS, and Windows."));
        co_return;
    }
    const TimerState e = engine().state();
    // A paused run still passes, because the engine reports it as running; only a timer that was
    // not started is turned away.
    if (!_s._isRunning && !e.isRunning()) {
        _message(QStringLiteral("Please start the timer first before entering Picture-in-Picture."));
        co_return;
    }
    // The paused state goes along so the small window can open with the matching control.
    co_await pip.enterPip(e.isPaused());
}

namespace {

// A session the user chose to save, once it is written on this device; its request may still be going on.
struct FinishedSession {
    // Set only once the session is kept. _saveActiveSession tells a save from a discard or a
    // closed dialog by this field.
    std::optional<StudySessionModel> record;
    QString mode;
    // Holds the logging still under way, to be awaited after the dialog has closed.
    std::optional<QCoro::Task<FocusTimerService::Logged>> request;
    std::optional<Refusal> refusal; // the server's, when it answered before the dialog closed
};

// Writes the session here before its dialog closes: false when the device could not keep it (the user was told).
QCoro::Task<bool> keepFinishedSession(std::shared_ptr<FinishedSession> kept, StudySessionModel record, QString mode) {
    QCoro::Task<FocusTimerService::Logged> logging = FocusTimerService::instance().logSession(record);
    // A task that is already finished has its outcome at hand: awaiting it gives the server's
    // refusal, if any, or throws when the device could not store the session. A pending one counts
    // as kept and is put aside, so the dialog does not wait for the network.
    if (logging.isReady()) {
        try {
            const FocusTimerService::Logged logged = co_await std::move(logging);
            kept->refusal = logged.refusal;
        } catch (const LocalSaveError&) {
            co_return false;
        }
    } else {
        kept->request = std::move(logging);
    }
    // Reached only when the write did not fail, so a set record means a kept session.
    kept->record = std::move(record);
    kept->mode = std::move(mode);
    co_return true;
}

} // namespace

QCoro::Task<> TimerScreen::_saveActiveSession(std::optional<int> customDurationSec) {
    QPointer<TimerScreen> self(this);
    // A finished countdown passes its length in; otherwise the elapsed time is measured now. The
    // figure is fixed before the dialog opens, so time spent in the dialog is not counted.
    const int seconds = customDurationSec && *customDurationSec >= 1 ? *customDurationSec : std::max(0, elapsedSeconds());
    if (seconds <= 0) {
        _message(QStringLiteral("Please start the timer before saving."));
        co_return;
    }
    // Remembered so that closing the dialog without a choice can resume exactly what was paused
    // here.
    const bool wasRunning = _s._isRunning;
    if (wasRunning) {
        engine().pauseTimer();
        _s._isRunning = false;
        _render();
    }
    // Copies for the dialog, as a reload may replace the screen's list while it is open.
    const QStringList subjects = _s._subjects;
    const QString initial = _s._selectedSubject;
    // The session is saved before its dialog closes, while the timer still holds it: one the device cannot keep
    // leaves the dialog open with its mood and notes, to be saved again once there is room.
    auto kept = std::make_shared<FinishedSession>();
    auto keeper = [self, seconds, kept](const QVariant& chosen) -> QCoro::Task<bool> {
        const std::optional<SessionModalResult> r = FocusSessionCompleteModal::fromVariant(chosen);
        // Anything but a save has nothing to write, so the answer is true and the dialog may
        // close. The record stays unset, which the code after the dialog relies on.
        if (!r || r->type != SessionModalResultType::save || !self) return []() -> QCoro::Task<bool> { co_return true; }();
        const QString mode = self->_s._currentMode;
        StudySessionModel record = F::buildRecord(F::SaveInput{seconds, mode, r->subject, self->_s._selectedSubject, r->mood,
                                                               r->notes, Clock::current().now()});
        // Everything is passed by value, so the coroutine owns its data and does not depend on
        // this lambda staying alive.
        return keepFinishedSession(kept, std::move(record), mode);
    };
    const std::optional<SessionModalResult> result =
        co_await FocusSessionCompleteModal::show(this, subjects, seconds, initial, std::move(keeper));
    // A kept session is the user's choice carried out, even if the screen went meanwhile.
    if (!self && !kept->record) co_return;
    // Neither saved nor discarded: the session goes on as before the dialog. Here the screen is
    // known to exist, because the line above returned when both it and the record were missing.
    if (!kept->record && (!result || result->type != SessionModalResultType::discard)) {
        if (wasRunning) {
            engine().resumeTimer();
            _s._isRunning = true;
        }
        _render();
        co_return;
    }
    // Both a save and a discard end the run in the engine. The screen may go during this wait,
    // hence the new tests of self below.
    co_await engine().stopTimer();
    if (!kept->record) {
        if (!self) co_return;
        _s._isRunning = false;
        _s._stopwatchSeconds = 0;
        _s._remainingSeconds = _s._focusMinutes * 60;
        _s._isBreak = false;
        _render();
        co_return;
    }
    const StudySessionModel record = *kept->record;
    // Only the screen's own reset depends on it being there; the request below is followed to its
    // end either way.
    if (self) {
        _s._isRunning = false;
        _s._stopwatchSeconds = 0;
        _s._remainingSeconds = _s._focusMinutes * 60;
        _s._isBreak = false;
        // The dialog may have been given another subject than the one selected, and the screen
        // takes that one over.
        _s._selectedSubject = record.subject;
        _render();
    }
    std::optional<Refusal> refusal = kept->refusal;
    // Awaited only now, after the timer is reset, so a slow server does not hold up the screen.
    if (kept->request) {
        const FocusTimerService::Logged logged = co_await std::move(*kept->request);
        refusal = logged.refusal;
    }
    if (refusal) {
        // Not saved after all, and told even when the screen has gone: the server will never hold this session.
        if (Navigator* navigator = NavigationService::instance().navigator())
            navigator->showSnackBar(QStringLiteral("Could not save the session for ") + record.subject + QStringLiteral(": ") +
                                        refusal->message,
                                    SnackKind::Error, 4000);
        // The rows and totals are read again, so the screen follows what the service holds after
        // the refusal.
        if (self) async::startDetached(_loadTimerData(), QStringLiteral("timer data reload"));
        co_return;
    }
    if (!self) co_return;
    // Uses the mode noted at the save, since the user may have changed the screen's mode while the
    // request was going on.
    _message(F::savedMessage(record, kept->mode), 1);
    async::startDetached(_loadTimerData(), QStringLiteral("timer data reload"));
}

// ------------------------------------------------------------------------------------------------ loading

void TimerScreen::_applySubjects(const QStringList& tags) {
    // An empty answer leaves the present subjects alone, so an empty list from the service cannot
    // clear the chips.
    if (tags.isEmpty()) return;
    _s._subjects = tags;
    // The selection must be one of the listed subjects; one that is gone gives way to the first.
    if (!_s._subjects.contains(_s._selectedSubject)) _s._selectedSubject = _s._subjects.front();
}

void TimerScreen::_populateSessionLogs(const QList<StudySessionModel>& sessions) {
    // The rows are rebuilt from scratch, so callers test for an empty list first when the old rows
    // should stay.
    _s._sessionLogs.clear();
    _s._sessionLogs.reserve(sessions.size());
    for (const StudySessionModel& m : sessions) {
        SessionLogRow row;
        row.id = m.id;
        row.subject = m.title();
        row.duration = m.formattedDuration();
        row.mode = m.formattedMode();
        row.time = F::rowTime(m.completedAt);
        row.mood = m.mood;
        // The colour goes by the subject, while the text shown in its place is the session's
        // title.
        row.color = _getSubjectColor(m.subject);
        row.topic = m.topic;
        row.notes = m.notes;
        row.xpEarned = m.xpEarned;
        _s._sessionLogs.push_back(std::move(row));
    }
    // Raised whenever the rows change, here and in _removeSessionLog.
    ++_historyVersion;
}

QCoro::Task<> TimerScreen::_loadTimerData() {
    // Works in two passes: what is stored is shown first, then the service's fresh answers replace
    // it. The constructor, a pull to refresh and each save or deletion can lead here, so several
    // loads may overlap.
    QPointer<TimerScreen> self(this);
    auto& service = FocusTimerService::instance();
    // The stored sessions show at once. When the service does not hold them yet, the rows shown are read alone and
    // a year of sessions is read off the interface's thread for today's totals, which land when it is in.
    const bool held = service.heldSessions().has_value();
    const QList<StudySessionModel> cached = service.firstSessions(F::sessionRowLimit);
    // Rows already on the screen stay when nothing is stored.
    if (!cached.isEmpty()) _populateSessionLogs(cached);
    _applySubjects(service._loadCachedUserSubjects());
    // Totals are read at once only if the sessions are already held; otherwise they follow after
    // loadSessions below.
    if (held) {
        const TodaySessionSummaryModel summary = service._loadCachedTodaySummary();
        _s._todayMinutes = summary.todayMinutes;
        _s._todaySessions = summary.sessionCount;
    }
    // Must come before the first wait: the constructor reads this flag right after starting the
    // load to decide on the placeholder.
    _s._isLoading = false;
    _render();
    if (!held) {
        // Awaited for its effect and not for its list: the summary read next is worked out from
        // the sessions it brings in.
        [[maybe_unused]] const QList<StudySessionModel> read = co_await service.loadSessions();
        if (!self) co_return;
        const TodaySessionSummaryModel summary = service._loadCachedTodaySummary();
        _s._todayMinutes = summary.todayMinutes;
        _s._todaySessions = summary.sessionCount;
        _render();
    }
    // The refresh's answers arrive turns later whatever happens: its requests go out once the screen built from
    // the stored copy has had its first frame, instead of setting up connections while that frame is made.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self) co_return;
    try {
        // All three requests are started before the first is awaited, so they run side by side and
        // the wait is about that of the slowest.
        auto summaryTask = service.fetchTodaySummary();
        auto sessionsTask = service.fetchSessions(F::sessionRowLimit);
        auto subjectsTask = service.fetchUserSubjects();
        const TodaySessionSummaryModel fresh = co_await std::move(summaryTask);
        const QList<StudySessionModel> sessions = co_await std::move(sessionsTask);
        const QStringList tags = co_await std::move(subjectsTask);
        // Nothing on the screen is touched until all three answers are in. If one fails, the
        // stored subjects, totals and rows stay together as they were.
        if (!self) co_return;
        _applySubjects(tags);
        _s._todayMinutes = fresh.todayMinutes;
        _s._todaySessions = fresh.sessionCount;
        if (!sessions.isEmpty()) _populateSessionLogs(sessions);
        _render();
    } catch (...) {
        // A failed refresh is only logged, and the load still goes on to its end below.
        logx::line(lcUi(), QStringLiteral("[Timer Data Background Revalidation Info]: ") + async::errorText(std::current_exception()));
    }
    if (!self) co_return;
    // Reached after a failed refresh as well; otherwise the pull-to-refresh indicator would keep
    // turning and loadFinished would not be sent.
    ++_loadsCompleted;
    if (_scroll && _scroll->isRefreshing()) _scroll->finishRefresh();
    Q_EMIT loadFinished();
}

// ------------------------------------------------------------------------------------------------ subjects and rows

bool TimerScreen::_addSubject(const QString& typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty()) return false;
    // A subject already listed is not added twice but is still selected. The comparison is
    // case-sensitive, so "english" is listed beside "English".
    if (!_s._subjects.contains(name)) _s._subjects.push_back(name);
    _s._selectedSubject = name;
    _render();
    return true;
}

QCoro::Task<> TimerScreen::_showAddSubjectDialog() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) co_return;
    auto* dialog = new AddSubjectDialog([](const QString& typed) { return !typed.trimmed().isEmpty(); });
    // The subject is saved on this device as the dialog closes: one the device cannot keep comes back typed in it.
    QPointer<TimerScreen> self(this);
    // Shared between the closing dialog, which sets it, and _sendSubject, which reads it only
    // after a refusal. It tells whether this dialog put the chip on the screen.
    auto listedHere = std::make_shared<bool>(false);
    dialog->setKeeper([self, listedHere](const QVariant& result) {
        return LocalSave::keptHere(_sendSubject(self, listedHere, result.toString()), QStringLiteral("subject add"));
    });
    // Listed as the dialog closes, as a subject added straight away would be.
    connect(dialog, &OverlayCard::closed, this, [this, listedHere](const QVariant& result) {
        // A dialog closed without a subject carries no string, and there is nothing to add.
        if (result.typeId() != QMetaType::QString) return;
        *listedHere = !_s._subjects.contains(result.toString().trimmed());
        // Must follow the test above: once the name has been added, the list would contain it and
        // the flag would come out false.
        _addSubject(result.toString());
    });
    co_await dialog->showOn(*navigator);
}

QCoro::Task<> TimerScreen::_sendSubject(QPointer<TimerScreen> screen, std::shared_ptr<bool> listedHere, QString name) {
    // The screen is passed as a guarded pointer, so the request can outlive it and still report a
    // refusal.
    const FocusTimerService::TagAdded added = co_await FocusTimerService::instance().addUserSubject(name);
    if (!added.refusal) co_return;
    const QString tag = name.trimmed();
    // Told even when the screen has gone: the chip was shown as added.
    if (Navigator* navigator = NavigationService::instance().navigator())
        navigator->showSnackBar(QStringLiteral("Could not add the subject \"") + tag + QStringLiteral("\": ") + added.refusal->message,
                                SnackKind::Error, 4000);
    // Only a chip this dialog added is taken back: a subject listed before stays after a refusal.
    // The last one stays too, since the selection needs an entry to fall back on.
    if (!screen || !*listedHere || screen->_s._subjects.size() <= 1) co_return;
    screen->_s._subjects.removeAll(tag);
    if (screen->_s._selectedSubject == tag) screen->_s._selectedSubject = screen->_s._subjects.front();
    screen->_render();
}

QCoro::Task<> TimerScreen::_removeSubject(QString name) {
    QPointer<TimerScreen> self(this);
    // The last subject cannot be removed, and the question is not even asked.
    if (_s._subjects.size() <= 1) co_return;
    const bool confirmed = co_await showConfirmDeleteDialog(this, QStringLiteral("Subject \"") + name + u'"',
                                                            QStringLiteral("Are you sure you want to remove this subject tag?"));
    if (!confirmed || !self) co_return;
    // Noted after the dialog, as the selection may have changed while it was open.
    const bool wasSelected = _s._selectedSubject == name;
    _s._subjects.removeAll(name);
    if (_s._subjects.isEmpty()) _s._subjects << name; // never left without a subject
    if (wasSelected) _s._selectedSubject = _s._subjects.front();
    _render();
    // The chip disappears first and the service is told afterwards, so the screen does not wait
    // for it.
    co_await FocusTimerService::instance().deleteUserSubject(name);
}

QCoro::Task<> TimerScreen::_removeSessionLog(int index) {
    QPointer<TimerScreen> self(this);
    if (index < 0 || index >= _s._sessionLogs.size()) co_return;
    // A copy, because a reload during the dialog may replace the list and make the index point to
    // another session.
    const SessionLogRow row = _s._sessionLogs.at(index);
    const bool confirmed = co_await showConfirmDeleteDialog(
        this, QStringLiteral("Session Log"),
        QStringLiteral("Are you sure you want to remove this ") + row.duration + u' ' + row.subject + QStringLiteral(" session?"));
    if (!confirmed || !self) co_return;
    // The list may have been reloaded while the dialog was open: find the row again.
    int at = -1;
    for (int i = 0; i < _s._sessionLogs.size(); ++i) {
        const SessionLogRow& r = _s._sessionLogs.at(i);
        // The id alone is not enough, since it can be empty; subject, time and duration then tell
        // the rows apart.
        if (r.id == row.id && r.subject == row.subject && r.time == row.time && r.duration == row.duration) {
            at = i;
            break;
        }
    }
    // A reload has already dropped the row, so there is nothing left to remove.
    if (at < 0) co_return;
    _s._sessionLogs.removeAt(at);
    ++_historyVersion;
    _render();
    _message(QStringLiteral("Session log removed \u2713"));
    // A row without an id cannot be named to the service, so it is removed from the screen only.
    if (row.id.isEmpty()) co_return;
    co_await FocusTimerService::instance().deleteSession(row.id);
    if (!self) co_return;
    // Today's totals still include the removed session until this reload.
    co_await _loadTimerData();
}
