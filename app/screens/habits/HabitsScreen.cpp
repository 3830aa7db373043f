/*
 * Runs the month's habit page: ticking days, adding, renaming and deleting habits, a note that
 * saves itself, and a PDF export. The page opens on the stored month or the starter habits, then
 * _loadHabits puts the service's answer over it. Actions on rows change _habits first, call
 * _rebuild to make the content anew from that list, and then send the change through
 * HabitsService. A starter habit has no server id yet, so its changes pass through _withServerId,
 * which has the habit created and holds them until the id is there. Coroutines keep a QPointer to
 * the page, which may be closed while they wait.
 */
#include "screens/habits/HabitsScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "platform/OrderlyQuit.h"
#include "core/Log.h"
#include "screens/habits/HabitAnalyticsCards.h"
#include "screens/habits/HabitDialogs.h"
#include "screens/habits/HabitTrackerViews.h"
#include "screens/habits/HabitsPdfExport.h"
#include "services/sync/SyncService.h"
#include "services/habits/HabitsService.h"
#include "store/LocalSave.h"
#include "screens/habits/HabitsText.h"
#include "theme/AppColors.h"
#include "widgets/common/ElidedTextLabel.h"
#include "widgets/common/FileDialogs.h"
#include "widgets/common/HeadingRow.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

Q_LOGGING_CATEGORY(lcHabitsScreen, "strivora.habits.screen", QtInfoMsg)

namespace {

using Shade = AppColors::Shade;
// Marks the id of a row that is still a suggestion. _withServerId and the edit dialog test for
// this prefix before an id goes to the service, so an id from the server must not begin with it.
const QString kStarterPrefix = QStringLiteral("starter_");

QFrame* habitsCard(const char* name, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QString::fromLatin1(name));
    card->setProperty("card", QStringLiteral("surface"));
    return card;
}

// The icon's colour and the selected state are fixed from active when the button is made. A change
// of view therefore needs new buttons, which _rebuild makes.
QPushButton* habitsSegment(const QString& text, const QString& icon, bool active, QWidget* parent) {
    auto* b = new QPushButton(Icon::icon(icon, 16, active ? AppColors::onSky() : ThemeColor::TextSecondary), text, parent);
    b->setObjectName(QStringLiteral("habitViewToggle"));
    b->setProperty("buttonStyle", QStringLiteral("segment"));
    b->setCheckable(true);
    b->setChecked(active);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(30);
    frame::setAccessibleRole(b, QAccessible::PageTab);
    frame::setAccessibleSelected(b, active);
    return b;
}

// What tells a habit the server refused once its dialog is gone (or it had none: a starter).
QString habitRefusedText(const QString& name, const Refusal& refusal) {
    return QStringLiteral("Could not add \"") + name + QStringLiteral("\" to habits: ") + refusal.message;
}

// Uses nothing of the page, so a coroutine can call it after the page has been destroyed. Without
// a navigator the message is dropped.
void tellHabitRefused(const QString& name, const Refusal& refusal) {
    if (auto* nav = NavigationService::instance().navigator())
        nav->showSnackBar(habitRefusedText(name, refusal), SnackKind::Error, 4000);
}

// The widget's place among the page's controls, so the focus can come back to it after a rebuild.
QString habitsFocusKey(const QWidget* w) { return w->objectName() + u'|' + w->accessibleName(); }

} // namespace

// The order matters: the note card and the analytics cards have to exist before the first
// _rebuild, which places them, and _scroll and _loader before _loadHabits is started, which uses
// both.
HabitsScreen::HabitsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("habitsScreen"));
    _viewDate = Clock::current().now();
    _activeDay = _viewDate.date().day();
    auto& service = HabitsService::instance();
    const HabitsMonth cached = service.getCached(year(), month());
    _analytics = HabitsAnalytics::zero();
    _habits = cached.habits.isEmpty() ? HabitsService::getStarterHabits() : cached.habits;

    _noteSaveTimer = Clock::current().createTimer(this);
    _noteSaveTimer->setSingleShot(true);
    // The text is read when the timer fires, not when the key was pressed, so one save carries
    // everything typed up to then.
    connect(_noteSaveTimer, &ClockTimer::timeout, this, [this] {
        async::startDetached(HabitsService::instance().saveNote(noteText(), year(), month()), QStringLiteral("habit note save"));
    });
    // The month's note typed and not yet saved is kept on the device (and queued) before the app ends.
    OrderlyQuit::instance().addKeeper(this, [this] { _flushNoteSave(); });
    _buildMonthlyNotesCard();
    if (!cached.habits.isEmpty()) {
        // Without the blocker, filling the field would run _onNoteEdited: the stored note would
        // count as typed by the user, be saved again, and keep the server's note out. Since that
        // handler is skipped, the counter is set by hand. It counts UTF-16 units, so an emoji
        // outside the basic plane adds 2.
        const QSignalBlocker block(_noteField);
        _noteField->setPlainText(cached.noteContent);
        _noteCounter->setText(QString::number(_noteField->toPlainText().size()) + QStringLiteral("/5000"));
    }
    _analyticsCards = new HabitAnalyticsCards(this);
    // These cards live as long as the page and have no place in a layout yet. They stay hidden
    // until _rebuild places and shows them.
    for (QWidget* card : _analyticsCards->analyticsCards()) card->hide();
    _analyticsCards->motivationCard()->hide();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const RefreshPage page = pullToRefreshPage(QStringLiteral("habitsScroll"), QStringLiteral("Habit tracker"));
    QWidget* background = page.background;
    _scroll = page.scroll;
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        _isLoading = true;
        _loader->setLoading(true);
        QPointer<HabitsScreen> self(this);
        // The page is handed over as a parameter because a coroutine keeps copies of its
        // parameters, while the captures of a lambda die with the lambda object. _loadHabits
        // catches a failed fetch itself, so the refresh indicator is also ended when the device is
        // offline.
        async::startDetached(
            [](QPointer<HabitsScreen> s) -> QCoro::Task<> {
                if (!s) co_return;
                co_await s->_loadHabits();
                if (s) s->_scroll->finishRefresh();
            }(self),
            QStringLiteral("habits refresh"));
    });
    // The stored month is shown at once: no placeholder on entry.
    _isLoading = false;
    _loader = new SkeletonLoader(false, [] { return HabitsSkeleton(); }, background, this);
    outer->addWidget(_loader);
    _wide = width() >= kWideBreakpoint;
    // The page is built when it is first polished (shown or drawn), at the size it has then: a range or a size
    // set before that costs no build of its own.
    if (testAttribute(Qt::WA_WState_Polished)) _rebuild();
    // A QCoro task runs at once up to its first real wait. If both answers are ready, _rebuild
    // already runs inside this constructor; it sets _built, and the later polish event then builds
    // nothing.
    async::startDetached(_loadHabits(), QStringLiteral("habits load"));
    // A habit added offline takes the server's id once its create went out, so its ticks and edits reach it.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // Before the first build only the id changes, as the build reads _habits anyway.
                bool changed = false;
                for (HabitRow& row : _habits)
                    if (row.id == localId) {
                        row.id = serverId;
                        changed = true;
                    }
                if (changed && _built) _rebuild();
            });
    // A habit added offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        if (_habits.removeIf([&](const HabitRow& row) { return row.id == localId; }) > 0 && _built) _rebuild();
    });
}

// Polish can come more than once, and _built keeps a later one from building again. The test of
// _loader holds the build back until the constructor has made the parts that _rebuild needs.
bool HabitsScreen::event(QEvent* event) {
    if (event->type() == QEvent::Polish && !_built && _loader) _rebuild();
    return QWidget::event(event);
}

// The flush has to happen here: the note field is a child widget and is destroyed only afterwards,
// in the base class destructor, so its text can still be read.
HabitsScreen::~HabitsScreen() { _flushNoteSave(); }

// Null before the first build and while the cards view is shown; callers have to check.
HabitMatrixView* HabitsScreen::matrixView() const { return _matrix.data(); }

// The day numbers in column order. A column index is not a day: if the list were 8 to 14, day 14
// would sit at index 6.
QList<int> HabitsScreen::displayedDays() const {
    return HabitsFigures::displayedDays(_rangeFilter, _activeDay, daysInMonth());
}

QString HabitsScreen::noteText() const { return _noteField ? _noteField->toPlainText() : QString(); }

void HabitsScreen::_showMessage(const QString& text, int durationMs) {
    _lastMessage = text;
    if (auto* nav = NavigationService::instance().navigator()) nav->showSnackBar(text, SnackKind::Neutral, durationMs);
}

// Gives -1 when no row has the id. Code that has waited looks a row up again this way, because a
// load or a delete can shift the indexes meanwhile.
int HabitsScreen::_indexOf(const QString& id) const {
    for (int i = 0; i < _habits.size(); ++i)
        if (_habits[i].id == id) return i;
    return -1;
}

// Rebuilds only when the width crosses kWideBreakpoint, since the two layouts place the cards
// differently. Other size changes are left to the layouts.
void HabitsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideBreakpoint;
    if (wide != _wide) {
        _wide = wide;
        _rebuild();
    }
}

// Only the first show scrolls to today; later ones leave the day position as it was. The call is
// queued so that the layout can settle first, as the scroll bar's maximum limits the target.
void HabitsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_firstShown) return;
    _firstShown = true;
    QTimer::singleShot(0, this, &HabitsScreen::_scrollToToday);
}

// ---- loading ----

QCoro::Task<> HabitsScreen::_loadHabits() {
    // The page can be destroyed during either wait, so self is tested before members are used
    // again. The service reference and the copied year and month do not depend on the page.
    QPointer<HabitsScreen> self(this);
    auto& service = HabitsService::instance();
    const int y = year(), m = month();
    try {
        // Both tasks are created before the first is awaited, so the two fetches can overlap
        // instead of running one after the other.
        QCoro::Task<HabitsMonth> monthTask = service.fetchMonth(y, m);
        QCoro::Task<HabitsAnalytics> analyticsTask = service.fetchAnalytics(y, m);
        const HabitsMonth fetched = co_await std::move(monthTask);
        const HabitsAnalytics analytics = co_await std::move(analyticsTask);
        if (!self) co_return;
        // An empty answer leaves the rows as they are, for example the starters. A filled one
        // replaces the whole list, so an index or a reference into _habits must not be kept across
        // a wait.
        if (!fetched.habits.isEmpty()) _habits = fetched.habits;
        // What the user has typed since the page opened wins over the server's note.
        if (!_noteEdited && !fetched.noteContent.isEmpty() && fetched.noteContent != noteText()) {
            // Blocked for the same reason as in the constructor: the server's text must not set
            // _noteEdited or start a save.
            const QSignalBlocker block(_noteField);
            _noteField->setPlainText(fetched.noteContent);
            _noteCounter->setText(QString::number(fetched.noteContent.size()) + QStringLiteral("/5000"));
        }
        _analytics = analytics;
        _isLoading = false;
        _loader->setLoading(false);
        _rebuild();
    } catch (...) {
        // The log line needs no member, so it is written even when the page is gone. The rows,
        // figures and note already shown stay in place, and loadFinished is emitted after a
        // failure as well.
        logx::line(lcHabitsScreen(), QStringLiteral("[Habits offline background load]: ") + async::errorText(std::current_exception()));
        if (self) {
            _isLoading = false;
            _loader->setLoading(false);
        }
    }
    if (self) Q_EMIT loadFinished();
}

// ---- actions ----

void HabitsScreen::_onDayTap(int rowIndex, int day) {
    // Taps arrive through a queued call, and the list may have become shorter since the click, so
    // the index is checked again.
    if (rowIndex < 0 || rowIndex >= _habits.size()) return;
    HabitRow& row = _habits[rowIndex];
    // HabitsFigures::dayTap decides from the day, the active day and the present state whether a
    // tap counts. A tap that does not count shows its message for two seconds and changes nothing.
    const HabitsFigures::TapOutcome outcome = HabitsFigures::dayTap(day, _activeDay, row.isChecked(day));
    if (!outcome.toggles) {
        _showMessage(outcome.message, 2000);
        return;
    }
    // The page changes before the service is asked. An unticked day is taken out of the map, not
    // stored as false: a tap on an empty day 5 inserts 5, the next tap removes it.
    const bool completed = !row.isChecked(day);
    if (completed)
        row.checks.insert(day, true);
    else
        row.checks.remove(day);
    // The id, the month and the new state are copied now, because the work may run much later,
    // when the row has moved or its id has changed.
    const QString id = row.id;
    _rebuild();
    const int y = year(), m = month();
    QPointer<HabitsScreen> self(this);
    _withServerId(id, [self, id, y, m, day, completed](const QString& serverId) {
        async::startDetached(
            [](QPointer<HabitsScreen> screen, QString rowId, QString serverId, int y, int m, int day,
               bool completed) -> QCoro::Task<> {
                try {
                    co_await HabitsService::instance().toggleEntry(serverId, y, m, day, completed);
                } catch (const LocalSaveError&) {
                    // Not kept on this device (already told): the day shows what it held before.
                    if (!screen) co_return;
                    // Undoes the tick with the opposite operation. While the save ran, a starter's
                    // row may have gone from its starter id to the server's, so either id matches.
                    // Only a failed local save is undone; other errors are not caught here.
                    for (HabitRow& row : screen->_habits) {
                        if (row.id != rowId && row.id != serverId) continue;
                        if (completed)
                            row.checks.remove(day);
                        else
                            row.checks.insert(day, true);
                    }
                    screen->_rebuild();
                }
            }(self, id, serverId, y, m, day, completed),
            QStringLiteral("habit tick"));
    });
}

// Hands work the id the server knows. A normal id, or a starter already created, runs work at
// once, before this returns. Otherwise work waits in _waitingForStarter, whose entry also marks a
// creation under way: two quick ticks on one starter queue two pieces of work but start one
// creation.
void HabitsScreen::_withServerId(const QString& rowId, std::function<void(QString)> work) {
    if (!rowId.startsWith(kStarterPrefix)) {
        work(rowId);
        return;
    }
    if (const auto it = _starterServerIds.constFind(rowId); it != _starterServerIds.cend()) {
        work(*it);
        return;
    }
    // Has to be read before the next line, because operator[] adds the missing entry and
    // contains() would then be true for the first caller too.
    const bool first = !_waitingForStarter.contains(rowId);
    // Queued before the creation starts: that coroutine runs at once and, if the service answers
    // without a wait, already takes the list.
    _waitingForStarter[rowId].append(std::move(work));
    if (first) async::startDetached(_createStarter(rowId), QStringLiteral("starter habit creation"));
}

// Creates the habit behind a starter, then releases what waits for it. The id is taken by value
// because the coroutine outlives the caller's reference.
QCoro::Task<> HabitsScreen::_createStarter(QString starterId) {
    QPointer<HabitsScreen> self(this);
    const int index = _indexOf(starterId);
    // The row has gone from the list. Dropping the entry discards the waiting work and lets a
    // later _withServerId call start afresh.
    if (index < 0) {
        _waitingForStarter.remove(starterId);
        co_return;
    }
    // A copy, because the name is still needed after the wait, when _habits may have been replaced
    // or the page destroyed.
    const HabitRow row = _habits[index];
    const int y = year(), m = month();
    const HabitsService::Created created =
        co_await HabitsService::instance().createHabit(row.name, HabitsFigures::habitColor(row), y, m);
    // Told even when the page has gone: the user ticked or renamed it, and nothing of that was kept.
    if (created.refusal) tellHabitRefused(row.name, *created.refusal);
    if (!self) co_return;
    // An empty id means there is no habit to send changes to, whether or not a refusal came with
    // it.
    if (created.id.isEmpty()) {
        // Not made: the starter stays a suggestion on this page, without the ticks that waited for it, and what
        // waited for it goes nowhere.
        _waitingForStarter.remove(starterId);
        bool changed = false;
        for (HabitRow& r : _habits)
            if (r.id == starterId && !r.checks.isEmpty()) {
                r.checks.clear();
                changed = true;
            }
        if (changed) _rebuild();
        co_return;
    }
    const QString id = created.id;
    // The mapping stays after the rows below have their new id: an edit dialog opened earlier
    // still holds the starter id, and _withServerId can translate it from here on.
    _starterServerIds.insert(starterId, id);
    for (HabitRow& r : _habits)
        if (r.id == starterId) r.id = id;
    // take() empties the entry before the work runs, and by then the mapping and the rows are up
    // to date. The work is started in the order it was queued, for instance a tick and then the
    // deletion of the same habit.
    const QList<std::function<void(QString)>> waiting = _waitingForStarter.take(starterId);
    for (const auto& work : waiting) work(id);
}

void HabitsScreen::setShowCards(bool cards) {
    if (_showCards == cards) return;
    _showCards = cards;
    _rebuild();
}

// _rebuild queues a restore of the old day position. This scroll is queued after it, so it comes
// later and the new range ends up at today.
void HabitsScreen::setRangeFilter(const QString& range) {
    _rangeFilter = range;
    _rebuild();
    QTimer::singleShot(0, this, &HabitsScreen::_scrollToToday);
}

// Does nothing in the cards view, which has no matrix, or when the offset is negative.
void HabitsScreen::_scrollToToday() {
    if (!_matrix) return;
    QScrollBar* bar = _matrix->dayScroll()->horizontalScrollBar();
    const int offset = HabitsFigures::scrollToTodayOffset(displayedDays(), _activeDay);
    if (offset < 0) return;
    // The bar is the parent, so a rebuild that deletes the matrix deletes a running animation with
    // it. No start value is set, so it begins at the current position.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Kept within the bar's range: an offset of 900 with a maximum of 620 ends at 620.
    animation->setEndValue(std::clamp(offset, 0, bar->maximum()));
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Reached for changes the user makes, as the code that fills the field blocks its signals.
// _noteEdited is not reset here, so the server's note is kept out from the first edit on.
void HabitsScreen::_onNoteEdited() {
    _noteEdited = true;
    _noteCounter->setText(QString::number(noteText().size()) + QStringLiteral("/5000"));
    _scheduleNoteSave();
}

// Each edit starts the wait again, so a save goes out kNoteSaveDelayMs after the last edit rather
// than once per key.
void HabitsScreen::_scheduleNoteSave() {
    _noteSaveTimer->stop();
    _noteSaveTimer->start(kNoteSaveDelayMs);
}

// A running timer is the sign of unsaved text; without one there is nothing to do. It is stopped
// before the save, so the timeout cannot save the same text again, and a second flush, say by the
// destructor after the keeper, finds it inactive.
void HabitsScreen::_flushNoteSave() {
    if (!_noteSaveTimer || !_noteSaveTimer->isActive()) return;
    _noteSaveTimer->stop();
    async::startDetached(HabitsService::instance().saveNote(noteText(), year(), month()), QStringLiteral("habit note save"));
}

// The habit is created by the dialog's keeper while the dialog is still there; the row is added
// here afterwards. The keeper may run several times, so it passes the new id out through a shared
// string instead of a reference into this coroutine.
QCoro::Task<> HabitsScreen::_showAddHabitModal() {
    QPointer<HabitsScreen> self(this);
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) co_return;
    auto* dialog = new AddHabitDialog();
    const int y = year(), m = month();
    auto id = std::make_shared<QString>();
    // A habit the server refuses brings the dialog back with what was typed and the server's word on it (or, when
    // the user has left the page meanwhile, a snack bar says so).
    dialog->setKeeper([id, y, m, card = QPointer<AddHabitDialog>(dialog)](const QVariant& result) {
        const QVariantList values = result.toList();
        return [](std::shared_ptr<QString> id, QPointer<AddHabitDialog> card, QString name, QRgb color, int y,
                  int m) -> QCoro::Task<bool> {
            // Cleared on each attempt, so that the check after the dialog sees the id of the last
            // attempt and not of an earlier one.
            id->clear();
            HabitsService::Created created;
            try {
                created = co_await HabitsService::instance().createHabit(name, color, y, m);
            } catch (const LocalSaveError&) {
                co_return false;
            }
            // The QPointer tells whether the dialog still exists. If it does, it shows the refusal
            // itself; if not, the snack bar does.
            if (created.refusal) {
                if (card)
                    card->refuse(created.refusal->message, habitRefusedText(name, *created.refusal));
                else
                    tellHabitRefused(name, *created.refusal);
                co_return false;
            }
            *id = created.id;
            co_return true;
        }(id, card, values.value(0).toString(), QRgb(values.value(1).toUInt()), y, m);
    });
    const QVariant result = co_await dialog->showOn(*navigator);
    // No id: its account signed out before the answer, so there is nothing to add here.
    if (!self || result.typeId() != QMetaType::QVariantList || id->isEmpty()) co_return;
    const QVariantList values = result.toList();
    const QString name = values.value(0).toString();
    const QRgb color = QRgb(values.value(1).toUInt());
    HabitRow row;
    row.id = *id;
    row.name = name;
    row.color = color;
    // Positions count from zero, so the old size is the next one: with 4 habits the new row gets
    // position 4.
    row.position = int(_habits.size());
    _habits.append(row);
    _rebuild();
    _showMessage(QStringLiteral("Added \"") + name + QStringLiteral("\" to habits \u2713"));
}

// Opens the dialog for one row. The index is turned into an id and a name before the first wait,
// as it may point to another row by the time the dialog closes.
QCoro::Task<> HabitsScreen::_showEditHabitModal(int rowIndex) {
    QPointer<HabitsScreen> self(this);
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator || rowIndex < 0 || rowIndex >= _habits.size()) co_return;
    const QString id = _habits[rowIndex].id;
    const QString oldName = _habits[rowIndex].name;
    auto* dialog = new EditHabitDialog(oldName);
    const int y = year(), m = month();
    // A habit the server knows is renamed before the dialog closes; a starter still being created is renamed once
    // it exists.
    std::optional<QString> serverId;
    if (!id.startsWith(kStarterPrefix))
        serverId = id;
    else if (const auto it = _starterServerIds.constFind(id); it != _starterServerIds.cend())
        serverId = *it;
    // Only "save" on a habit with a known server id sends a rename from here. For "delete", or a
    // starter without an id, the inner task receives no id and ends without calling the service;
    // those cases are dealt with after the dialog has closed.
    dialog->setKeeper([serverId, y, m](const QVariant& result) {
        const QVariantMap answer = result.toMap();
        const bool rename = serverId && answer.value(QStringLiteral("action")).toString() == u"save";
        return LocalSave::keptHere(
            [](std::optional<QString> serverId, QString name, int y, int m) -> QCoro::Task<> {
                if (serverId) co_await HabitsService::instance().updateHabit(*serverId, name, y, m);
            }(rename ? serverId : std::nullopt, answer.value(QStringLiteral("name")).toString(), y, m),
            QStringLiteral("habit rename"));
    });
    const QVariant result = co_await dialog->showOn(*navigator);
    if (!self) co_return;
    const QVariantMap answer = result.toMap();
    const QString action = answer.value(QStringLiteral("action")).toString();
    if (action == u"save") {
        const QString name = answer.value(QStringLiteral("name")).toString();
        const int index = _indexOf(id);
        if (index >= 0) _habits[index].name = name;
        _rebuild();
        // When the id was known, the keeper has already sent the rename, and doing it here too
        // would send it twice.
        if (!serverId)
            _withServerId(id, [name, y, m](const QString& starterServerId) {
                async::startDetached(HabitsService::instance().updateHabit(starterServerId, name, y, m), QStringLiteral("habit rename"));
            });
        _showMessage(QStringLiteral("Habit updated \u2713"));
    } else if (action == u"delete") {
        _habits.removeIf([&](const HabitRow& r) { return r.id == id; });
        _rebuild();
        // A starter that was never created exists nowhere but on this page.
        const bool onlyHere = id.startsWith(kStarterPrefix) && !_starterServerIds.contains(id) && !_waitingForStarter.contains(id);
        // Asking _withServerId about a starter that was never created would create it on the
        // server just to delete it. If its creation is under way, the deletion queues behind the
        // work already waiting.
        if (!onlyHere)
            _withServerId(id, [y, m](const QString& serverId) {
                async::startDetached(HabitsService::instance().deleteHabit(serverId, y, m), QStringLiteral("habit delete"));
            });
        _showMessage(QStringLiteral("Deleted \"") + oldName + QStringLiteral("\" \u2713"));
    }
}

void HabitsScreen::_exportPdf() {
    _showMessage(QStringLiteral("Exporting habit consistency report to PDF..."));
    // The month is padded to two digits so that file names sort by date: year 2026 and month 3
    // give habit-tracker-2026-03.pdf.
    const QString suggested = QStringLiteral("habit-tracker-%1-%2.pdf").arg(year()).arg(month(), 2, 10, QLatin1Char('0'));
    const auto path = FileDialogs::pickPdfFile(this, suggested);
    // No path means no file was chosen, and nothing is written.
    if (!path) return;
    // Filled after the file is picked, from what the page holds at that moment. A note that is
    // typed but not yet saved is therefore part of the report.
    HabitsPdfExport::Report report;
    report.monthLabel = HabitsFigures::monthLabel(year(), month());
    report.habits = _habits;
    report.analytics = _analytics;
    report.activeDay = _activeDay;
    report.daysInMonth = daysInMonth();
    report.note = noteText();
    if (HabitsPdfExport::write(*path, report))
        _showMessage(QStringLiteral("Saved ") + *path);
    else
        _showMessage(QStringLiteral("Could not write ") + *path);
}

// ---- building ----

void HabitsScreen::_refreshAnalytics() {
    _analyticsCards->refresh(_analytics, _habits, _activeDay, daysInMonth());
}

// Makes a new content widget from the current state and swaps it for the old one. The note card
// and the analytics cards are not remade but move into the new layouts, which must happen before
// the old content is deleted, or they would be deleted with it. Scroll positions, keyboard focus
// and the current tick belong to the old widgets, so they are read first and put back at the end.
void HabitsScreen::_rebuild() {
    _built = true;
    // The width the page has now, even while its resize event is still pending (a hidden page): the resize
    // event then finds the layout chosen and costs no second build.
    _wide = width() >= kWideBreakpoint;
    QString focusKey;
    // The focused control is about to be replaced, so it is remembered by its names. Both are
    // needed: the two view buttons share an object name and differ as "habitViewToggle|Grid" and
    // "habitViewToggle|Cards".
    if (QWidget* focused = QApplication::focusWidget(); focused && _content && _content->isAncestorOf(focused) &&
                                                        focused != _noteField)
        focusKey = habitsFocusKey(focused);
    const int pageScroll = _scroll->verticalScrollBar()->value();
    const int dayScroll = _matrix ? _matrix->dayScroll()->horizontalScrollBar()->value() : 0;
    // The tick the keyboard was on stays current in the new grid (the grid keeps its focus through its key).
    const QPoint currentTick = _matrix ? _matrix->dayGrid()->currentCell() : QPoint(-1, -1);
    // The day is kept rather than the column, since another range can put the same day in another
    // column.
    const int currentTickDay = _matrix ? _matrix->dayGrid()->dayOf(currentTick.x()) : 0;

    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("habitsContent"));
    content->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(content);
    const int side = _wide ? 28 : 16;
    col->setContentsMargins(side, 14, side, 14);
    col->setSpacing(16);
    col->addWidget(_buildHeader(content));
    col->addWidget(_buildMonthNavigatorBar(content));
    QWidget* tracker = _buildHabitTrackerCard(content);
    const QList<QWidget*> analytics = _analyticsCards->analyticsCards();
    QWidget* motivation = _analyticsCards->motivationCard();
    // Two columns share the width 6 to 5: of 1100 pixels left after margins and spacing, about 600
    // go to the tracker side and 500 to the analytics.
    if (_wide) {
        auto* row = new QHBoxLayout();
        row->setSpacing(20);
        auto* left = new QVBoxLayout();
        left->setSpacing(16);
        left->addWidget(tracker);
        left->addWidget(_notesCard);
        left->addWidget(motivation);
        left->addStretch(1);
        auto* right = new QVBoxLayout();
        right->setSpacing(16);
        for (QWidget* card : analytics) right->addWidget(card);
        right->addStretch(1);
        row->addLayout(left, 6);
        row->addLayout(right, 5);
        col->addLayout(row);
    } else {
        col->addWidget(tracker);
        col->addWidget(_notesCard);
        col->addWidget(motivation);
        auto* heading = habits_text::label(QStringLiteral("Analytics"), 17, 800, QStringLiteral("primary"), content);
        heading->setObjectName(QStringLiteral("habitsAnalyticsHeading"));
        col->addWidget(heading);
        for (QWidget* card : analytics) col->addWidget(card);
    }
    col->addSpacing(90);
    col->addStretch(1);
    // A widget hidden by an explicit hide() does not appear with its parent, so the cards that
    // were kept have to be shown by name.
    for (QWidget* card : analytics) card->show();
    motivation->show();
    _notesCard->show();

    // The old content may hold the control whose click led here: it goes once that event is over.
    if (QWidget* old = _scroll->takeWidget()) {
        old->hide();
        old->setParent(nullptr);
        // The kept cards now have the new content as their parent, so this deletes just the
        // widgets that were made for the old build.
        old->deleteLater();
    }
    _scroll->setWidget(content);
    _content = content;
    _refreshAnalytics();
    _scroll->verticalScrollBar()->setValue(pageScroll);
    if (_matrix) {
        // From here _matrix is the new grid. If the remembered day is not among the displayed
        // ones, indexOf gives -1 and no cell is made current.
        if (const qsizetype column = displayedDays().indexOf(currentTickDay); column >= 0)
            _matrix->dayGrid()->setCurrentCell(currentTick.y(), int(column));
        QScrollBar* bar = _matrix->dayScroll()->horizontalScrollBar();
        // Queued because the new bar has no full range until it is laid out, and a value set
        // earlier would be cut to the range it has. With the bar as context, the call is dropped
        // if another rebuild deletes it first.
        QTimer::singleShot(0, bar, [bar, dayScroll] { bar->setValue(dayScroll); });
    }
    if (!focusKey.isEmpty()) {
        // The first widget with the same key takes the focus. If none has it, for example because
        // the control belonged to the other view, the focus is left alone.
        for (QWidget* w : content->findChildren<QWidget*>())
            if (habitsFocusKey(w) == focusKey) {
                w->setFocus();
                break;
            }
    }
}

QWidget* HabitsScreen::_buildHeader(QWidget* parent) {
    auto* header = new SectionHeader(QStringLiteral("Study  >  Habits"), QStringLiteral("HABITS"),
                                     QStringLiteral("Consistency Today, Better Tomorrow"), QStringLiteral("check_box"),
                                     QColor(Shade::emerald500), parent);
    header->setObjectName(QStringLiteral("habitsHeader"));
    return header;
}

QWidget* HabitsScreen::_buildMonthNavigatorBar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    bar->setObjectName(QStringLiteral("habitsMonthBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const ThemeColor iconColor = ThemeColor::TextSecondary;
    // The month shown is always the current one: the chevrons are shown, and say so by being disabled.
    QToolButton* previous = frame::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous month"), iconColor, bar);
    previous->setObjectName(QStringLiteral("habitsPreviousMonth"));
    previous->setEnabled(false);
    row->addWidget(previous);
    auto* box = new QFrame(bar);
    box->setObjectName(QStringLiteral("habitsMonthBox"));
    box->setProperty("card", QStringLiteral("raised"));
    auto* inner = new QHBoxLayout(box);
    inner->setContentsMargins(12, 8, 12, 8);
    auto* icon = new QLabel(box);
    icon->setPixmap(Icon::pixmap(QStringLiteral("calendar_month"), 18, AppColors::skyBlue(), devicePixelRatioF()));
    inner->addWidget(icon);
    auto* label = habits_text::label(HabitsFigures::monthLabel(year(), month()), 14, 800, QStringLiteral("primary"), box);
    label->setObjectName(QStringLiteral("habitsMonthLabel"));
    inner->addWidget(label, 1);
    row->addWidget(box, 1);
    QToolButton* next = frame::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Next month"), iconColor, bar);
    next->setObjectName(QStringLiteral("habitsNextMonth"));
    next->setEnabled(false);
    row->addWidget(next);
    QToolButton* print = frame::iconButton(QStringLiteral("print"), QStringLiteral("Export PDF"), AppColors::skyBlue(), bar);
    print->setObjectName(QStringLiteral("habitsPrintButton"));
    connect(print, &QToolButton::clicked, this, &HabitsScreen::_exportPdf);
    row->addWidget(print);
    return bar;
}

// Builds the card from the current state each time, so its texts need no updating later. It also
// sets _matrix, which the rest of _rebuild reads to know which view is shown.
QWidget* HabitsScreen::_buildHabitTrackerCard(QWidget* parent) {
    QFrame* card = habitsCard("habitTrackerCard", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 14);
    col->setSpacing(12);

    HeadingRow::Look look;
    look.titleWeight = 900;
    auto* heading = new HeadingRow(HabitsFigures::monthLabel(year(), month()).toUpper() + QStringLiteral(" HABIT TRACKER"),
                                   QStringLiteral("Consistency Today, Better Tomorrow"), look, card);
    heading->titleLabel()->setObjectName(QStringLiteral("habitTrackerTitle"));
    auto* toggle = new QFrame(card);
    toggle->setObjectName(QStringLiteral("habitViewToggleBox"));
    toggle->setProperty("card", QStringLiteral("raised"));
    toggle->setAccessibleName(QStringLiteral("View"));
    frame::setAccessibleRole(toggle, QAccessible::PageTabList);
    auto* toggleRow = new QHBoxLayout(toggle);
    toggleRow->setContentsMargins(3, 3, 3, 3);
    toggleRow->setSpacing(2);
    QPushButton* grid = habitsSegment(QStringLiteral("Grid"), QStringLiteral("grid_view"), !_showCards, toggle);
    QPushButton* cards = habitsSegment(QStringLiteral("Cards"), QStringLiteral("view_list"), _showCards, toggle);
    connect(grid, &QPushButton::clicked, this, [this] { setShowCards(false); });
    connect(cards, &QPushButton::clicked, this, [this] { setShowCards(true); });
    toggleRow->addWidget(grid);
    toggleRow->addWidget(cards);
    heading->addControl(toggle, Qt::AlignTop);
    col->addWidget(heading);

    auto* divider = new QFrame(card);
    divider->setProperty("divider", true);
    divider->setFixedHeight(1);
    col->addWidget(divider);

    auto* summary = new QHBoxLayout();
    // Counts the rows shown, starters included, and takes the active day as the days elapsed: 5
    // rows on the 14th read "5 habits • 14 days elapsed".
    auto* counts = habits_text::label(QString::number(_habits.size()) + QStringLiteral(" habits \u2022 ") + QString::number(_activeDay) +
                                    QStringLiteral(" days elapsed"),
                                13, 600, QStringLiteral("secondary"), card);
    counts->setObjectName(QStringLiteral("habitSummary"));
    summary->addWidget(counts, 1);
    auto* badge = new QFrame(card);
    badge->setProperty("pill", QStringLiteral("success"));
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(10, 3, 10, 3);
    auto* overall = habits_text::label(QString::number(HabitsFigures::percentOf(HabitsFigures::overallCompletionRate(_habits, _activeDay))) +
                                     QStringLiteral("% overall"),
                                 12, 800, QStringLiteral("success"), badge);
    overall->setObjectName(QStringLiteral("habitOverallBadge"));
    badgeRow->addWidget(overall);
    summary->addWidget(badge);
    col->addLayout(summary);

    auto* ranges = new CategoryPillBar(HabitsFigures::rangeLabels(), _rangeFilter, [this](const QString& range) {
        // Put off until the pill bar has finished handling its click, because setRangeFilter
        // replaces that bar. The range is copied into the call for the same reason.
        QTimer::singleShot(0, this, [this, range] { setRangeFilter(range); });
    }, {}, 0, card);
    ranges->setObjectName(QStringLiteral("habitRangeChips"));
    ranges->setAccessibleName(QStringLiteral("Days shown"));
    col->addWidget(ranges);

    HabitTrackerContext context;
    context.year = year();
    context.month = month();
    context.activeDay = _activeDay;
    context.days = displayedDays();
    QPointer<HabitsScreen> self(this);
    // The view only reports a row and a day. The tap is queued so that the view leaves its own
    // event handler before _onDayTap rebuilds the page and replaces it.
    context.onDayTap = [self](int row, int day) {
        if (self) QTimer::singleShot(0, self, [self, row, day] { if (self) self->_onDayTap(row, day); });
    };
    context.onEdit = [self](int row) {
        if (self) async::startDetached(self->_showEditHabitModal(row), QStringLiteral("edit habit dialog"));
    };
    // Exactly one of the two views is made. Clearing _matrix for the cards makes the scrolling and
    // current-tick code skip its work.
    if (_showCards) {
        _matrix = nullptr;
        col->addWidget(new HabitCardsView(_habits, context, card));
    } else {
        _matrix = new HabitMatrixView(_habits, context, card);
        col->addWidget(_matrix);
    }

    auto* add = new QPushButton(Icon::icon(QStringLiteral("add"), 16, AppColors::skyBlue()), QStringLiteral("Add habit..."), card);
    add->setObjectName(QStringLiteral("addHabitLink"));
    add->setProperty("buttonStyle", QStringLiteral("link"));
    add->setAccessibleName(QStringLiteral("Add habit..."));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this,
            [this] { async::startDetached(_showAddHabitModal(), QStringLiteral("add habit dialog")); });
    col->addWidget(add, 0, Qt::AlignLeft);
    return card;
}

// Called once, from the constructor. The field is kept through rebuilds because a new one would
// lose the text typed, the cursor and the undo history.
QWidget* HabitsScreen::_buildMonthlyNotesCard() {
    _notesCard = habitsCard("habitNotesCard", this);
    _notesCard->hide();
    auto* col = new QVBoxLayout(_notesCard);
    col->setContentsMargins(16, 16, 16, 14);
    col->setSpacing(10);
    auto* title = new QHBoxLayout();
    auto* icon = new QLabel(_notesCard);
    icon->setPixmap(Icon::pixmap(QStringLiteral("sticky_note_2"), 20, QColor(Shade::amber500), devicePixelRatioF()));
    title->addWidget(icon);
    title->addWidget(habits_text::label(QStringLiteral("Notes"), 15, 800, QStringLiteral("primary"), _notesCard), 1);
    col->addLayout(title);
    auto* box = new QFrame(_notesCard);
    box->setObjectName(QStringLiteral("habitNoteBox"));
    box->setProperty("card", QStringLiteral("raised"));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 6, 10, 6);
    _noteField = new QPlainTextEdit(box);
    _noteField->setObjectName(QStringLiteral("habitNoteField"));
    _noteField->setProperty("bare", true);
    _noteField->setPlaceholderText(QStringLiteral("Write your study goals, reminders, reflections for this month..."));
    _noteField->setAccessibleName(QStringLiteral("Notes"));
    // Tab moves on to the next control instead of typing a tab, so keyboard users can leave the
    // field.
    _noteField->setTabChangesFocus(true);
    // Room for four lines of text plus 12 pixels: a line spacing of 18 gives 84.
    const int lines = _noteField->fontMetrics().lineSpacing() * 4 + 12;
    _noteField->setFixedHeight(lines);
    boxLayout->addWidget(_noteField);
    col->addWidget(box);
    _noteCounter = habits_text::label(QStringLiteral("0/5000"), 11, 600, QStringLiteral("muted"), _notesCard);
    _noteCounter->setObjectName(QStringLiteral("habitNoteCounter"));
    col->addWidget(_noteCounter, 0, Qt::AlignRight);
    // Connected last, because _onNoteEdited writes to _noteCounter, which has to exist by then.
    connect(_noteField, &QPlainTextEdit::textChanged, this, &HabitsScreen::_onNoteEdited);
    return _notesCard;
}
