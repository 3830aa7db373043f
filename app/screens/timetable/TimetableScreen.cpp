/*
 * Shows the timetable by week or day beside an agenda, workload figures and exam countdowns, and
 * lets the user add, edit and remove slots. _slots and _exams hold the data; _rebuildClassSlots
 * derives _classSlots from _slots for the selected date, and _rebuild then replaces the page
 * content. A change to the slots or the date goes through _rebuildClassSlots, while a change of
 * view, width or exams needs _rebuild alone. Loads and dialogs run as coroutines that hold a
 * QPointer to the screen and test it after waiting, before they touch its members.
 */
#include "screens/timetable/TimetableScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/timetable/TimetableDialogs.h"
#include "screens/timetable/TimetableHourRows.h"
#include "screens/timetable/TimetableParts.h"
#include "services/exams/ExamsService.h"
#include "services/sync/SyncService.h"
#include "services/timetable/TimetableService.h"
#include "store/LocalSave.h"
#include "theme/AppColors.h"
#include "widgets/common/AccentEdge.h"
#include "widgets/common/CachedHintLabel.h"
#include "widgets/common/DatePicker.h"
#include "widgets/common/ElidedTextLabel.h"
#include "widgets/common/HeadingRow.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/ShareBar.h"
#include "widgets/common/Skeleton.h"
#include "widgets/common/TintedPill.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "theme/ThemeFollow.h"

#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <functional>

namespace {

constexpr QRgb kTimetableAccent = AppColors::Shade::sky400;
constexpr QRgb kTimetableViolet = AppColors::Shade::violet500;
constexpr QRgb kTimetableGreen = AppColors::Shade::emerald500;
constexpr QRgb kTimetableRed = AppColors::Shade::red500;
// These bound what the date picker offers. setSelectedDate accepts every valid date, so stepping
// can go beyond them.
const QDate kTimetablePickFirst(2020, 1, 1);
const QDate kTimetablePickLast(2035, 1, 1);

} // namespace

// Starts from the service's cached slots, if there are some, and then starts the load that
// replaces them. No page is built here: _rebuildClassSlots works out the entries, but its call to
// _rebuild returns early until the first polish event has set _built.
TimetableScreen::TimetableScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timetableScreen"));
    _selectedDate = Clock::current().now().date();
    const QList<TimetableSlot> cached = TimetableService::instance().getCached();
    // An empty cache leaves _isLoading at its initial value, and the skeleton loader below is
    // created with whichever state results.
    if (!cached.isEmpty()) {
        _slots = cached;
        _isLoading = false;
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    const RefreshPage page = pullToRefreshPage(QStringLiteral("timetableScroll"), QStringLiteral("Class & Study Scheduler"));
    QWidget* background = page.background;
    _scroll = page.scroll;
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        _isLoading = true;
        _loader->setLoading(true);
        QPointer<TimetableScreen> self(this);
        // The coroutine lambda captures nothing and takes the pointer as a parameter. Parameters
        // are copied into the coroutine's frame, while captures live in the lambda object, which
        // is gone after this statement although the coroutine may still be waiting.
        async::startDetached(
            [](QPointer<TimetableScreen> s) -> QCoro::Task<> {
                if (!s) co_return;
                co_await s->_loadTimetable();
                // The load can outlast the screen, so the pointer is tested again before the pull
                // indicator is ended.
                if (s) s->_scroll->finishRefresh();
            }(self),
            QStringLiteral("timetable refresh"));
    });
    _loader = new SkeletonLoader(_isLoading, [] { return TimetableSkeleton(); }, background, this);
    outer->addWidget(_loader);
    _wide = width() >= kWideBreakpoint;
    // Comes before the load is started, so the entries from the cache are in place first and the
    // loaded ones replace them, whichever way the load ends up being scheduled.
    _rebuildClassSlots();
    async::startDetached(_loadTimetable(), QStringLiteral("timetable load"));
    // A slot added offline takes the server's id once its create went out, so its edits and delete reach it.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // The entries on the page carry the slot's id, and _openEditSlotModal looks that
                // id up in _slots, so the entries are derived again once a slot's id has changed.
                // An id that matches no slot here costs no rebuild.
                bool changed = false;
                for (TimetableSlot& slot : _slots)
                    if (slot.id == localId) {
                        slot.id = serverId;
                        changed = true;
                    }
                if (changed) _rebuildClassSlots();
            });
    // A slot or an exam target added offline that the server refused when its create was replayed is gone.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // The signal carries an id but not its kind, so both lists are searched.
        // _rebuildClassSlots ends in _rebuild, which also renews a stale exam card; the plain
        // _rebuild is therefore needed only when an exam alone was removed.
        const bool exam = _exams.removeIf([&](const TimetableExamEntry& e) { return e.id == localId; }) > 0;
        if (exam) _examCardStale = true;
        if (_slots.removeIf([&](const TimetableSlot& slot) { return slot.id == localId; }) > 0)
            _rebuildClassSlots();
        else if (exam)
            _rebuild();
    });
}

bool TimetableScreen::event(QEvent* event) {
    // The page is built when it is first polished (shown or drawn), at the size it has then: the entries, a size
    // or a load that ended before that cost no build of their own.
    if (event->type() == QEvent::Polish && !_built && _loader) {
        // Set before the call, because _rebuild returns at once while it is false.
        _built = true;
        _rebuild();
    }
    return QWidget::event(event);
}

// Callers have to expect null: there is no matrix before the first build in week view, and the
// guarded pointer clears itself when the area is deleted. Just after a change to the day view it
// can still point to the old area, which is deleted on a later event-loop pass.
QScrollArea* TimetableScreen::matrix() const { return _matrix.data(); }

void TimetableScreen::_showMessage(const QString& text, bool error) {
    // Kept even when there is no navigator to show the message.
    _lastMessage = text;
    if (auto* nav = NavigationService::instance().navigator())
        nav->showSnackBar(text, error ? SnackKind::Error : SnackKind::Neutral, 4000);
}

void TimetableScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideBreakpoint;
    // Only crossing the breakpoint changes the arrangement of the cards; other widths are left to
    // the layouts. _wide is set here as well as in _rebuild, since _rebuild returns before
    // reaching it while the page is not built.
    if (wide != _wide) {
        _wide = wide;
        _rebuild();
    }
}

void TimetableScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show jumps to the current hour; when the page is shown again later, the
    // matrix stays where the user left it.
    if (_firstShown) return;
    _firstShown = true;
    // Waits for the next event-loop pass, because the target offset depends on the scroll bar's
    // maximum, which is not settled until the page has been laid out.
    QTimer::singleShot(0, this, [this] { _scrollToCurrentHour(false); });
}

// ---- state ----

QCoro::Task<> TimetableScreen::_loadTimetable() {
    // Fetches the slots and then the exams, and replaces both lists only when both have arrived,
    // so the page is rebuilt once from matching data. The screen may be deleted during either
    // wait, and a member coroutine does not keep its object alive, hence the test after each one.
    QPointer<TimetableScreen> self(this);
    const QList<TimetableSlot> slotList = co_await TimetableService::instance().fetch();
    if (!self) co_return;
    const QList<ExamCountdown> exams = co_await ExamsService::instance().fetch();
    if (!self) co_return;
    _slots = slotList;
    _exams.clear();
    // Without this _examCardFor would hand back the card built from the previous list.
    _examCardStale = true;
    // Read once, so all the countdowns are measured from the same moment.
    const QDateTime now = Clock::current().now();
    for (const ExamCountdown& exam : exams) _exams.append(TimetableExamEntry::from(exam, now));
    _isLoading = false;
    _loader->setLoading(false);
    _rebuildClassSlots();
    // _rebuild restores the matrix's former scroll position; this replaces it with the current
    // hour after a load. It is queued for the same reason as in showEvent.
    QTimer::singleShot(0, this, [this] { _scrollToCurrentHour(false); });
    // Emitted after the rebuild, so a receiver finds the new entries in place, though the scroll
    // queued above has still to happen.
    Q_EMIT loadFinished();
}

// The derived entries depend on the slots, the selected date and the time now. Code that changes
// _slots or _selectedDate has to come through here; calling _rebuild alone would draw the page
// from entries worked out for the earlier state.
void TimetableScreen::_rebuildClassSlots() {
    _classSlots = TimetableFigures::rebuildClassSlots(_slots, _selectedDate, Clock::current().now());
    _rebuild();
}

void TimetableScreen::setWeekView(bool week) {
    // Choosing the view that is already shown neither rebuilds the page nor moves the matrix.
    if (week == _isWeekView) return;
    _isWeekView = week;
    // The entries do not depend on the view, so they are kept and only the widgets are built
    // again.
    _rebuild();
    if (week) QTimer::singleShot(0, this, [this] { _scrollToCurrentHour(true); });
}

void TimetableScreen::setSelectedDate(const QDate& date) {
    // An invalid date leaves the page as it is. The date already selected is not turned away:
    // pressing Now while today is selected still rebuilds the entries against the clock and
    // scrolls back to the current hour.
    if (!date.isValid()) return;
    _selectedDate = date;
    _rebuildClassSlots();
    // The new matrix first takes over the old one's scroll position in _rebuild, so the animation
    // glides from where the user was instead of from the top.
    QTimer::singleShot(0, this, [this] { _scrollToCurrentHour(true); });
}

// Direction is 1 or -1 from the two arrow buttons. From 4 March, a step of 1 leads to 11 March in
// the week view, which keeps the weekday, and to 5 March in the day view.
void TimetableScreen::step(int direction) { setSelectedDate(_selectedDate.addDays((_isWeekView ? 7 : 1) * direction)); }

void TimetableScreen::_scrollToCurrentHour(bool animate) {
    // The callers queue this, so by the time it runs the view may have changed or the matrix may
    // be gone.
    if (!_isWeekView || !_matrix) return;
    QScrollBar* bar = _matrix->verticalScrollBar();
    const int offset = TimetableFigures::scrollOffset(_classSlots, _selectedDate, Clock::current().now(), bar->maximum());
    if (!animate) {
        bar->setValue(offset);
        return;
    }
    // The animation is a child of the scroll bar, so a rebuild that deletes the matrix halfway
    // through ends the animation with it. No start value is set, which makes it begin at the bar's
    // current position.
    auto* animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(350);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setEndValue(offset);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<> TimetableScreen::_pickDate() {
    QPointer<TimetableScreen> self(this);
    const auto picked = co_await DatePicker::pickDate(_selectedDate, kTimetablePickFirst, kTimetablePickLast, QStringLiteral("Select date"));
    // A picker that gives no date leaves the selection alone, as does a screen that was deleted
    // while the picker was open.
    if (self && picked) setSelectedDate(*picked);
}

// ---- dialogs ----

QCoro::Task<> TimetableScreen::_showAddSlotModal(QDate date, std::optional<int> defaultStartHour) {
    // Opens the form for a new slot, lets the keeper store it, and then updates the page with the
    // outcome. The date comes by value, so a later change of the selected date does not reach a
    // dialog that is already open.
    QPointer<TimetableScreen> self(this);
    Navigator* nav = OverlayCard::navigatorFor(this);
    if (!nav) co_return;
    auto* dialog = new AddSlotDialog(date, defaultStartHour);
    // The dialog steps aside as soon as it is saved; it closes once the service has the slot (or comes back when
    // the device could not keep it), and the page moves to its date then, as the message names what was saved.
    auto slot = std::make_shared<std::optional<TimetableSlot>>();
    // Read before the first wait, as a different account may be signed in by the time the result
    // is known.
    const QString account = SyncService::instance().currentUserId();
    // The keeper and this coroutine share the slot through a shared pointer, so the result has a
    // place to go whichever of them lasts longer. The inner lambda again takes what it needs as
    // parameters, which stay valid in its frame across the wait.
    dialog->setKeeper([slot](const QVariant& result) {
        return [](TimetableNewSlot v, std::shared_ptr<std::optional<TimetableSlot>> slot) -> QCoro::Task<bool> {
            try {
                *slot = co_await TimetableService::instance().addSlot(v.subject, v.date, TimetableService::to24Hour(v.startText),
                                                                      TimetableService::to24Hour(v.endText), v.color, v.room,
                                                                      v.description);
            } catch (const LocalSaveError&) {
                // False reports that the device could not keep the slot. A slot that was refused
                // in another way still gives true and is recognised below by the shared value
                // being empty.
                co_return false;
            }
            co_return true;
        }(result.value<TimetableNewSlot>(), slot);
    });
    const QVariant result = co_await dialog->showOn(*nav);
    // A result of another type means that the form was not saved, so nothing is changed or told.
    if (result.metaType() != QMetaType::fromType<TimetableNewSlot>()) co_return;
    const TimetableNewSlot v = result.value<TimetableNewSlot>();
    // Put together before the screen is tested, because both the page and the path without a page
    // use it.
    const QString notScheduled = QStringLiteral("Could not schedule \"") + v.subject + QStringLiteral("\". Please try again.");
    if (!self) {
        // The page has gone, but a slot that was not made (refused, or no timetable to hold it) is still told, to
        // the account that asked for it.
        if (!*slot && SyncService::instance().isCurrentAccount(account))
            if (auto* navigator = NavigationService::instance().navigator())
                navigator->showSnackBar(notScheduled, SnackKind::Error, 4000);
        co_return;
    }
    if (*slot) _slots.append(**slot);
    // This happens for a slot that was not made as well, so the page shows the date the following
    // message is about.
    _selectedDate = v.date;
    _rebuildClassSlots();
    if (*slot)
        _showMessage(QStringLiteral("Scheduled \"") + v.subject + QStringLiteral("\" for ") + TimetableFigures::formatDateShort(v.date) +
                     QStringLiteral(" ✓"));
    else
        _showMessage(notScheduled, true);
}

// The entry is taken by value: the cell or card that was clicked, along with the entry list behind
// it, may be replaced while the dialog is open.
QCoro::Task<> TimetableScreen::_openEditSlotModal(TimetableClassEntry entry) {
    QPointer<TimetableScreen> self(this);
    Navigator* nav = OverlayCard::navigatorFor(this);
    if (!nav) co_return;
    // Entries are derived from slots and can have an id of their own; originalId then names the
    // slot they came from. When it is empty, the entry's id is the slot's id.
    const QString id = entry.originalId.isEmpty() ? entry.id : entry.originalId;
    const auto found = std::find_if(_slots.cbegin(), _slots.cend(), [&](const TimetableSlot& s) { return s.id == id; });
    // The slot may have been removed since the entry was drawn; then no dialog opens.
    if (found == _slots.cend()) co_return;
    // The form shows the slot itself: a continuation opens on the day the slot starts.
    const QDate day = entry.isContinuation ? entry.date.addDays(-1) : entry.date;
    // The iterator is used here for the last time. _slots can be replaced during the wait below,
    // so the later steps search by id again.
    auto* dialog = new EditSlotDialog(*found, day);
    // Kept once written on this device; the request goes on behind the page, which shows the change at once.
    dialog->setKeeper([](const QVariant& result) {
        // The dialog can also end with the text that asks for deletion. That gives an empty
        // optional, so the keeper sends no update, and the deletion is carried out after the
        // dialog has closed.
        const bool edited = result.metaType() == QMetaType::fromType<TimetableSlot>();
        return LocalSave::keptHere(
            [](std::optional<TimetableSlot> edited) -> QCoro::Task<> {
                if (edited) co_await TimetableService::instance().updateSlot(*edited);
            }(edited ? std::optional<TimetableSlot>(result.value<TimetableSlot>()) : std::nullopt),
            QStringLiteral("slot update"));
    });
    const QVariant result = co_await dialog->showOn(*nav);
    if (!self) co_return;
    if (result.toString() == u"delete") {
        // The slot disappears from the page before the service is asked, so this copy is what a
        // failed save goes back to. It is cheap: QList shares its data until the removal below
        // changes one of the two.
        const QList<TimetableSlot> before = _slots;
        _slots.removeIf([&](const TimetableSlot& s) { return s.id == id; });
        _rebuildClassSlots();
        _showMessage(QStringLiteral("Removed \"") + entry.subject + QStringLiteral("\" ✓"));
        try {
            co_await TimetableService::instance().deleteSlot(id);
        } catch (const LocalSaveError&) {
            // Not kept on this device (already told): the slot is listed again.
            if (!self) co_return;
            _slots = before;
            _rebuildClassSlots();
        }
        co_return;
    }
    // Neither a deletion nor an edited slot: the form was closed without a change.
    if (result.metaType() != QMetaType::fromType<TimetableSlot>()) co_return;
    const TimetableSlot slot = result.value<TimetableSlot>();
    // Replaces by id and does not append, so a slot that was removed while the dialog was open
    // does not come back into the list.
    for (auto& s : _slots)
        if (s.id == slot.id) s = slot;
    _rebuildClassSlots();
    _showMessage(QStringLiteral("Timetable slot updated ✓"));
}

// Follows the same course as adding a slot: the keeper stores the exam through a shared optional,
// and the page is updated from it once the dialog is done.
QCoro::Task<> TimetableScreen::_openAddExamModal() {
    QPointer<TimetableScreen> self(this);
    Navigator* nav = OverlayCard::navigatorFor(this);
    if (!nav) co_return;
    auto* dialog = new AddExamTargetDialog();
    // The target is an exam of the exams service, which asks the server first: the dialog steps aside at once and
    // the target is listed once the service has it (or the dialog comes back when the device could not keep it).
    auto created = std::make_shared<std::optional<ExamCountdown>>();
    const QString account = SyncService::instance().currentUserId();
    dialog->setKeeper([created](const QVariant& result) {
        // The dialog hands over a list with the name first and the number of days second. value()
        // gives an empty text or 0 for an element that is not there, where plain indexing would be
        // out of range.
        const QString name = result.toList().value(0).toString();
        // Counted from today's date: 7 entered on 3 March gives 10 March at 23:59:59, and 0 gives
        // the end of today.
        const int days = result.toList().value(1).toInt();
        // The exam falls due at the end of that day, local time.
        const QDateTime due(Clock::current().now().date().addDays(days), QTime(23, 59, 59));
        return [](std::shared_ptr<std::optional<ExamCountdown>> created, QString name, QDateTime due) -> QCoro::Task<bool> {
            try {
                *created = co_await ExamsService::instance().create(name, due, kTimetableAccent, false, {});
            } catch (const LocalSaveError&) {
                co_return false;
            }
            co_return true;
        }(created, name, due);
    });
    const QVariant result = co_await dialog->showOn(*nav);
    // Anything but a list means that the dialog was closed without saving.
    if (result.typeId() != QMetaType::QVariantList) co_return;
    const QString name = result.toList().value(0).toString();
    // A reference into the shared value; it stays valid because the local shared pointer lives
    // until this coroutine ends.
    const std::optional<ExamCountdown>& exam = *created;
    const QString notAdded = QStringLiteral("Could not add exam. The date must be in the future.");
    if (!self) {
        // As for a slot: an exam that was not made is told after the page has gone too.
        if (!exam && SyncService::instance().isCurrentAccount(account))
            if (auto* navigator = NavigationService::instance().navigator())
                navigator->showSnackBar(notAdded, SnackKind::Error, 4000);
        co_return;
    }
    if (!exam) {
        _showMessage(notAdded, true);
        co_return;
    }
    _exams.append(TimetableExamEntry::from(*exam, Clock::current().now()));
    _examCardStale = true;
    // The slot entries do not depend on the exams, so they need not be derived again; the stale
    // mark above makes this rebuild include the new tile.
    _rebuild();
    _showMessage(QStringLiteral("Target \"") + name + QStringLiteral("\" added ✓"));
}

// ---- building ----

void TimetableScreen::_rebuild() {
    // Callers may ask for a rebuild before the page has been polished. Nothing is lost by
    // returning here, since the first build reads the state as it is then.
    if (!_built) return;
    // The width the page has now, even while its resize event is still pending (a hidden page): the resize
    // event then finds the layout chosen and costs no second build.
    _wide = width() >= kWideBreakpoint;
    // -1 records that there was no matrix, so a first one is not given a scroll position below.
    // The value has to be read now, because _buildMatrix makes _matrix point to the new area.
    const int oldMatrix = _matrix ? _matrix->verticalScrollBar()->value() : -1;
    // The old matrix goes later (its click may be what led here), possibly after this screen: it builds no more rows.
    if (_hourRows) _hourRows->setFiller({});
    const int oldPage = _scroll->verticalScrollBar()->value();
    // Built without a parent and put into the scroll area when complete, so the old page stays in
    // place until the new one can take over.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("timetableContent"));
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    const int side = _wide ? 28 : 16;
    column->setContentsMargins(side, 14, side, 14);
    column->setSpacing(16);
    column->addWidget(_buildHeader(content));
    column->addWidget(_buildControls(content));
    // A wide page has two columns, with the schedule and overview on the left and the agenda and
    // exams on the right. A narrow page has a single column that begins with the agenda, so the
    // day's classes come before the tall matrix.
    if (_wide) {
        auto* row = new QHBoxLayout();
        row->setSpacing(20);
        auto* left = new QVBoxLayout();
        left->setSpacing(16);
        left->addWidget(_buildScheduleCard(content));
        left->addWidget(_buildOverviewCard(content));
        left->addStretch();
        auto* right = new QVBoxLayout();
        right->setSpacing(16);
        right->addWidget(_buildAgendaCard(content));
        right->addWidget(_examCardFor(content));
        right->addStretch();
        row->addLayout(left, 6);
        row->addLayout(right, 5);
        column->addLayout(row);
    } else {
        auto* cards = new QVBoxLayout();
        cards->setSpacing(18);
        cards->addWidget(_buildAgendaCard(content));
        cards->addWidget(_buildScheduleCard(content));
        cards->addWidget(_buildOverviewCard(content));
        cards->addWidget(_examCardFor(content));
        column->addLayout(cards);
    }
    column->addSpacing(90);
    column->addStretch();
    // takeWidget gives up the scroll area's ownership of the old content. Otherwise setWidget
    // would delete it on the spot, together with the button whose click handler may be running at
    // this moment.
    QWidget* old = _scroll->takeWidget();
    // Given the view's size first, the new content is not sized from its unstyled parts only to be sized again
    // once styled.
    content->resize(_scroll->viewport()->size());
    _scroll->setWidget(content);
    if (old) old->deleteLater();
    // Set after the new content is in place, as the scroll bar clamps a value to the range it has
    // at the time. If the new page is shorter, the position ends at its bottom.
    _scroll->verticalScrollBar()->setValue(oldPage);
    if (_matrix && oldMatrix >= 0) _matrix->verticalScrollBar()->setValue(oldMatrix);
    // Last, because the rows to build at once are picked by the scroll position restored just
    // above.
    if (_hourRows) _hourRows->buildInView();
}

QWidget* TimetableScreen::_examCardFor(QWidget* content) {
    // The countdowns do not change with the date or the view: a week step moves the built card over rather than
    // building every tile again.
    if (_examCard && !_examCardStale) {
        // Has to happen before the old content is deleted, which would delete the card as its
        // child. _rebuild meets this by assembling the new content before it takes the old one
        // out.
        _examCard->setParent(content);
        return _examCard;
    }
    // Cleared when the card is built, so later rebuilds reuse it until the exam list changes
    // again.
    _examCardStale = false;
    _examCard = _buildExamCard(content);
    return _examCard;
}

// The number in the subtitle counts the derived entries in _classSlots, not the stored slots.
QWidget* TimetableScreen::_buildHeader(QWidget* parent) {
    HeadingRow::Look look;
    look.titleSize = 22;
    look.subtitleRole.clear();
    auto* header = new HeadingRow(QStringLiteral("Class & Study Scheduler"),
                                  QString::number(_classSlots.size()) + QStringLiteral(" Total Sessions • ") +
                                      TimetableFigures::formatDateShort(_selectedDate),
                                  look, parent);
    // Rendered at the screen's pixel ratio so that the icon stays sharp on a high-density display.
    header->setIcon(Icon::pixmap(QStringLiteral("calendar_month"), 26, AppColors::skyBlue(), devicePixelRatioF()));
    header->titleLabel()->setObjectName(QStringLiteral("timetableTitle"));
    header->subtitleLabel()->setObjectName(QStringLiteral("timetableSubtitle"));
    auto* add = timetable_parts::button(QStringLiteral("Add Slot"), QStringLiteral("add"), "timetableAddSlot", QStringLiteral("primary"), header);
    // The selected date is read when the button is clicked and copied into the coroutine.
    connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_showAddSlotModal(_selectedDate), QStringLiteral("add slot")); });
    header->addControl(add);
    return header;
}

QWidget* TimetableScreen::_buildControls(QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Week comes first. The handlers capture the loop value by copy, since they run long after the
    // loop has ended. Which button is checked follows from _isWeekView, so a change of view shows
    // up through the rebuild.
    for (const bool week : {true, false}) {
        const QString text = week ? QStringLiteral("Week") : QStringLiteral("Day");
        auto* b = new QPushButton(text, bar);
        b->setObjectName(week ? QStringLiteral("timetableWeekToggle") : QStringLiteral("timetableDayToggle"));
        b->setProperty("buttonStyle", QStringLiteral("segment"));
        b->setCheckable(true);
        b->setChecked(week == _isWeekView);
        b->setAccessibleName(text);
        b->setCursor(Qt::PointingHandCursor);
        frame::setAccessibleRole(b, QAccessible::PageTab);
        frame::setAccessibleSelected(b, week == _isWeekView);
        connect(b, &QPushButton::clicked, this, [this, week] { setWeekView(week); });
        row->addWidget(b);
    }
    row->addStretch();
    auto* back = frame::iconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous"), ThemeColor::TextSecondary, bar);
    back->setObjectName(QStringLiteral("timetablePrevious"));
    connect(back, &QAbstractButton::clicked, this, [this] { step(-1); });
    row->addWidget(back);
    // The same button names the whole week or the single day, depending on the view, and opens the
    // date picker in both.
    const QString label = _isWeekView ? TimetableFigures::weekLabel(_selectedDate) : TimetableFigures::formatDateFull(_selectedDate);
    auto* dateButton = timetable_parts::button(label, QStringLiteral("calendar_today"), "timetableDateLabel", QStringLiteral("outlined"), bar);
    connect(dateButton, &QPushButton::clicked, this, [this] { async::startDetached(_pickDate(), QStringLiteral("timetable date")); });
    row->addWidget(dateButton);
    auto* next = frame::iconButton(QStringLiteral("chevron_right"), QStringLiteral("Next"), ThemeColor::TextSecondary, bar);
    next->setObjectName(QStringLiteral("timetableNext"));
    connect(next, &QAbstractButton::clicked, this, [this] { step(1); });
    row->addWidget(next);
    return bar;
}

QWidget* TimetableScreen::_buildScheduleCard(QWidget* parent) {
    auto* card = timetable_parts::card("timetableScheduleCard", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    // The strip below runs over seven days from this Monday, and the title takes its month and
    // year from it too. With Wednesday 1 May 2024 selected, Monday is 29 April, so the week view's
    // title names April 2024.
    const QDate monday = TimetableFigures::mondayOf(_selectedDate);
    auto* titleRow = new QHBoxLayout();
    const QString title = _isWeekView ? QStringLiteral("Schedule Matrix (%1 %2)").arg(TimetableFigures::monthNames().value(monday.month() - 1)).arg(monday.year())
                                      : TimetableFigures::formatDateFull(_selectedDate);
    titleRow->addWidget(timetable_parts::text(title, 15, 800, QStringLiteral("primary"), card, "timetableScheduleTitle"), 1);
    if (_isWeekView) {
        auto* now = new QPushButton(Icon::icon(QStringLiteral("my_location"), 14, QColor::fromRgba(kTimetableRed)), QStringLiteral("Now"), card);
        now->setObjectName(QStringLiteral("timetableNowChip"));
        now->setAccessibleName(QStringLiteral("Now"));
        now->setProperty("frameButton", QStringLiteral("outlined"));
        // Goes through setSelectedDate even if today is already selected, which is what brings the
        // matrix back to the current hour.
        connect(now, &QPushButton::clicked, this, [this] { setSelectedDate(Clock::current().now().date()); });
        titleRow->addWidget(now);
    }
    auto* pick = timetable_parts::button(QStringLiteral("Pick Any Date"), QStringLiteral("edit_calendar"), "timetablePickAnyDate", QStringLiteral("outlined"), card);
    connect(pick, &QPushButton::clicked, this, [this] { async::startDetached(_pickDate(), QStringLiteral("timetable date")); });
    titleRow->addWidget(pick);
    col->addLayout(titleRow);
    auto* strip = new QHBoxLayout();
    strip->setSpacing(6);
    for (int i = 0; i < 7; ++i) {
        const QDate day = monday.addDays(i);
        const QString text = TimetableFigures::weekdayLabels().value(i) + u'\n' + QString::number(day.day());
        auto* cell = new QPushButton(text, card);
        cell->setObjectName(QStringLiteral("timetableWeekDay"));
        cell->setAccessibleName(TimetableFigures::formatDateFull(day));
        cell->setCheckable(true);
        cell->setChecked(day == _selectedDate);
        cell->setMinimumHeight(48);
        // The Ignored policy leaves the text's width out of the layout, so the equal stretch gives
        // the seven cells the same width whatever their labels say.
        cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        cell->setProperty("timetableDay", day == _selectedDate ? QStringLiteral("selected") : QString());
        frame::setAccessibleSelected(cell, day == _selectedDate);
        // The day is captured by value, giving each cell its own date after the loop has moved on.
        connect(cell, &QPushButton::clicked, this, [this, day] { setSelectedDate(day); });
        strip->addWidget(cell, 1);
    }
    col->addLayout(strip);
    auto* line = new QFrame(card);
    line->setFrameShape(QFrame::HLine);
    col->addWidget(line);
    // Only the view in use is built, so in the day view no new matrix or hour rows come into
    // being.
    col->addWidget(_isWeekView ? _buildMatrix(card) : _buildTimeline(card));
    return card;
}

// Sorts the day's entries by starting hour, reserves 24 rows at their final heights and leaves
// their contents to a filler that TimetableHourRows calls row by row. The heights depend on
// nothing but the number of entries, so the scroll range is known before a single cell exists.
QWidget* TimetableScreen::_buildMatrix(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(QStringLiteral("timetableMatrix"));
    area->setAccessibleName(QStringLiteral("Schedule Matrix"));
    area->setFixedHeight(kMatrixHeight);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setProperty("slimScrollBars", true);
    area->viewport()->setAutoFillBackground(false);
    auto* rows = new TimetableHourRows(area);
    const QDateTime now = Clock::current().now();
    // The row of the current hour, if the selected day is today (read once: each read converts to local time).
    const int currentHour = _selectedDate == now.date() ? now.time().hour() : -1;
    // Each entry's row, read from its start text once rather than once per hour.
    std::array<QList<TimetableClassEntry>, 24> byHour;
    for (const auto& e : TimetableFigures::entriesOn(_classSlots, _selectedDate, false)) {
        // Whole hours: a start at 9:30 is minute 570, and 570 / 60 gives row 9. An entry sits in
        // the row it starts in, even if it runs on into later hours.
        const int hour = TimetableFigures::parseTimeToMinutes(e.startTime) / 60;
        // The array has 24 places, so an hour outside 0 to 23 must not be used as an index; such
        // an entry gets no cell.
        if (hour >= 0 && hour < 24) byHour[hour].append(e);
    }
    for (int hour = 0; hour < 24; ++hour) {
        const int height = TimetableFigures::rowHeight(int(byHour[size_t(hour)].size()));
        // The height from rowHeight includes the gap after the row, while addRow takes the two
        // apart. If the height were 60 and the gap 8, the row would get 52 and the gap 8, adding
        // up to 60 again.
        rows->addRow(height - TimetableFigures::kRowSpacing, TimetableFigures::kRowSpacing);
    }
    // Rows are filled on later event-loop passes, after this method has returned, so the entries
    // and the current hour are captured by value. The screen is captured as a plain pointer, which
    // is why _rebuild empties the filler of rows that are about to be replaced.
    rows->setFiller([this, byHour, currentHour](int hour, QWidget* rowWidget) {
        _fillHourRow(rowWidget, hour, byHour[size_t(hour)], hour == currentHour);
    });
    area->setWidget(rows);
    // Kept for _rebuild and _scrollToCurrentHour. From here on the previous matrix can no longer
    // be reached through these members, so its position and its filler have to be dealt with
    // beforehand.
    _matrix = area;
    _hourRows = rows;
    return area;
}

// Called through the filler when a row is built, on an empty row widget whose height is already
// fixed. What is added here has to fit the height that _buildMatrix worked out from the number of
// entries.
void TimetableScreen::_fillHourRow(QWidget* rowWidget, int hour, const QList<TimetableClassEntry>& entries, bool current) {
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* label = timetable_parts::text(TimetableFigures::formatMatrixHour(hour), 11, current ? 800 : 600,
                                current ? QStringLiteral("danger") : QStringLiteral("muted"), rowWidget, "timetableHourLabel");
    // A fixed width makes the cells of all the rows start at the same place, however long the
    // hour's text is.
    label->setFixedWidth(52);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(label);
    auto* cells = new QVBoxLayout();
    cells->setSpacing(6);
    // A free hour offers a button that opens the form with this hour as the default start.
    if (entries.isEmpty()) {
        auto* free = new QPushButton(Icon::icon(QStringLiteral("add"), 14, ThemeColor::TextSecondary), QStringLiteral("Free Slot"), rowWidget);
        free->setObjectName(QStringLiteral("timetableFreeSlot"));
        free->setAccessibleName(QStringLiteral("Free Slot ") + TimetableFigures::formatMatrixHour(hour));
        free->setProperty("frameButton", QStringLiteral("outlined"));
        free->setFixedHeight(32);
        connect(free, &QPushButton::clicked, this, [this, hour] {
            async::startDetached(_showAddSlotModal(_selectedDate, hour), QStringLiteral("add slot"));
        });
        cells->addWidget(free);
    } else {
        for (const auto& e : entries) cells->addWidget(_buildEntryCell(e, rowWidget));
        // The stretch takes up spare height, so the cells stay at the top of the row beside the
        // hour label.
        cells->addStretch();
    }
    row->addLayout(cells, 1);
}

QWidget* TimetableScreen::_buildEntryCell(const TimetableClassEntry& e, QWidget* parent) {
    auto* cell = new timetable_parts::EntryButton(e.color, e.inProgress(), parent);
    cell->setObjectName(QStringLiteral("timetableEntryCell"));
    cell->setAccessibleName(e.subject + QStringLiteral(", ") + e.startTime + QStringLiteral(" - ") + e.endTime);
    // The 6 taken off equals the spacing between cells in _fillHourRow, so each further cell adds
    // exactly kEntryHeight: two cells and the gap between them take 2 * kEntryHeight - 6. Changing
    // one of these numbers alone would put the cells out of step with the row heights.
    cell->setFixedHeight(TimetableFigures::kEntryHeight - 6);
    cell->setCursor(Qt::PointingHandCursor);
    auto* lay = new QHBoxLayout(cell);
    lay->setContentsMargins(10, 4, 8, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    auto* top = new QHBoxLayout();
    top->addWidget(new ElidedTextLabel(e.subject, 13, 700, cell), 1);
    if (e.isOvernight) top->addWidget(timetable_parts::pill(timetable_parts::overnightPill(e), kTimetableViolet, cell, "timetableOvernightPill"));
    texts->addLayout(top);
    QString line;
    // The continuation is tested first because it can be marked overnight as well. Its start lies
    // on the day before, so only the end time is given.
    if (e.isContinuation) line = e.topic + QStringLiteral(" • Continued from yesterday (until ") + e.endTime + u')';
    else if (e.isOvernight) line = e.topic + QStringLiteral(" • ") + e.startTime + QStringLiteral(" - ") + e.endTime + QStringLiteral(" (Ends Tomorrow)");
    else line = e.topic + QStringLiteral(" • ") + e.startTime + QStringLiteral(" - ") + e.endTime;
    auto* second = new ElidedTextLabel(line, 11, 500, cell);
    second->setObjectName(QStringLiteral("timetableEntryLine"));
    texts->addWidget(second);
    lay->addLayout(texts, 1);
    // While the slot runs, the live pill in green takes the place of the status in the slot's
    // colour.
    lay->addWidget(e.inProgress() ? timetable_parts::pill(QStringLiteral("🟢 LIVE"), kTimetableGreen, cell, "timetableStatusPill")
                                  : timetable_parts::pill(e.status, e.color, cell, "timetableStatusPill"));
    // The labels cover most of the button; this lets the mouse act on the button beneath them. It
    // has to come after the last label is added, as it reaches only those that exist by now.
    for (QLabel* l : cell->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(cell, &QPushButton::clicked, this, [this, e] { async::startDetached(_openEditSlotModal(e), QStringLiteral("edit slot")); });
    return cell;
}

// One builder for two forms of the card. The agenda form is compact: a topic of limited height,
// the duration as a pill, and no room or Edit button. The timeline form shows the whole topic,
// puts the duration in the time line, and adds the room and Edit.
QWidget* TimetableScreen::_buildEntryCard(const TimetableClassEntry& e, bool agenda, QWidget* parent) {
    auto* card = new timetable_parts::RingCard(parent);
    card->setObjectName(agenda ? QStringLiteral("timetableAgendaEntry") : QStringLiteral("timetableTimelineEntry"));
    card->setProperty("card", QStringLiteral("inner"));
    card->setAccessibleName(e.subject);
    // A card whose slot is not running gets no ring colour and keeps its plain frame.
    if (e.inProgress()) card->setRing(e.color);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(4);
    auto* top = new QHBoxLayout();
    auto* dot = timetable_parts::tinted(new QLabel(QStringLiteral("●"), card), e.color);
    top->addWidget(dot);
    top->addWidget(new ElidedTextLabel(e.subject, 14, 700, card), 1);
    top->addWidget(e.inProgress() ? timetable_parts::pill(QStringLiteral("🟢 LIVE NOW"), kTimetableGreen, card, "timetableStatusPill")
                                  : timetable_parts::pill(e.status, e.color, card, "timetableStatusPill"));
    if (e.isOvernight) top->addWidget(timetable_parts::pill(timetable_parts::overnightPill(e), kTimetableViolet, card, "timetableOvernightPill"));
    col->addLayout(top);
    auto* topic = timetable_parts::text(e.topic, 12, 500, QStringLiteral("secondary"), card, "timetableEntryTopic");
    topic->setWordWrap(true);
    // Room for two lines and 2 pixels more: with a line spacing of 15 that is 32 pixels. A longer
    // topic is cut off there, which keeps the agenda's cards short.
    if (agenda) topic->setMaximumHeight(topic->fontMetrics().lineSpacing() * 2 + 2);
    col->addWidget(topic);
    QString time;
    // The continuation again comes before the overnight case. The agenda leaves the duration out
    // of this text because it has a pill for it.
    if (e.isContinuation) time = QStringLiteral("Continued from yesterday until ") + e.endTime + (agenda ? QString() : QStringLiteral(" (") + e.duration + u')');
    else if (e.isOvernight) time = e.startTime + QStringLiteral(" - ") + e.endTime + QStringLiteral(" (Ends Tomorrow)") + (agenda ? QString() : QStringLiteral(" • ") + e.duration);
    else time = e.startTime + QStringLiteral(" - ") + e.endTime + (agenda ? QString() : QStringLiteral(" (") + e.duration + u')');
    auto* timeRow = new QHBoxLayout();
    auto* clock = new QLabel(card);
    ThemeFollow::setIconPicture(clock, QStringLiteral("schedule"), 14, ThemeColor::TextSecondary);
    timeRow->addWidget(clock);
    timeRow->addWidget(timetable_parts::text(time, 12, 600, QStringLiteral("secondary"), card, "timetableEntryTime"), 1);
    if (agenda && !e.duration.isEmpty()) timeRow->addWidget(timetable_parts::pill(e.duration, e.color, card, "timetableDurationPill"));
    col->addLayout(timeRow);
    if (!agenda) {
        auto* roomRow = new QHBoxLayout();
        auto* pin = new QLabel(card);
        ThemeFollow::setIconPicture(pin, QStringLiteral("location_on"), 14, ThemeColor::TextSecondary);
        roomRow->addWidget(pin);
        roomRow->addWidget(new ElidedTextLabel(e.room, 12, 500, card), 1);
        col->addLayout(roomRow);
    }
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    if (!agenda) {
        auto* edit = timetable_parts::button(QStringLiteral("Edit"), QString(), "timetableEditEntry", QStringLiteral("outlined"), card);
        edit->setAccessibleName(QStringLiteral("Edit ") + e.subject);
        // The entry is copied into the handler, as the list this card is built from does not
        // outlive the build.
        connect(edit, &QPushButton::clicked, this, [this, e] { async::startDetached(_openEditSlotModal(e), QStringLiteral("edit slot")); });
        buttons->addWidget(edit);
    }
    const QString timerText = agenda ? (e.inProgress() ? QStringLiteral("Resume Timer") : QStringLiteral("Start Timer")) : QStringLiteral("Start Focus Timer");
    auto* timer = timetable_parts::button(timerText, QStringLiteral("play_arrow"), "timetableStartTimer", QStringLiteral("outlined"), card);
    // The screen does not run a timer itself; it asks through this signal and passes no entry
    // along.
    connect(timer, &QPushButton::clicked, this, [this] { Q_EMIT openTimerRequested(); });
    buttons->addWidget(timer);
    col->addLayout(buttons);
    return card;
}

// The day view's list, used in place of the matrix. An empty day returns early with a notice and a
// button to schedule a class. Otherwise the cards are built at once, unlike the agenda's, which
// come as they scroll into view.
QWidget* TimetableScreen::_buildTimeline(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("timetableTimeline"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const auto entries = TimetableFigures::entriesOn(_classSlots, _selectedDate, true);
    if (entries.isEmpty()) {
        auto* leaf = timetable_parts::text(QStringLiteral("🌿"), 28, 400, QStringLiteral("primary"), box);
        leaf->setAlignment(Qt::AlignCenter);
        col->addWidget(leaf);
        auto* text = timetable_parts::text(QStringLiteral("No classes scheduled for ") + TimetableFigures::formatDateFull(_selectedDate), 13, 600,
                                   QStringLiteral("secondary"), box, "timetableTimelineEmpty");
        text->setAlignment(Qt::AlignCenter);
        col->addWidget(text);
        auto* add = timetable_parts::button(QStringLiteral("Schedule Class for ") + TimetableFigures::formatDateShort(_selectedDate), QStringLiteral("add"),
                                    "timetableScheduleClass", QStringLiteral("primary"), box);
        connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_showAddSlotModal(_selectedDate), QStringLiteral("add slot")); });
        col->addWidget(add, 0, Qt::AlignHCenter);
        return box;
    }
    for (const auto& e : entries) col->addWidget(_buildEntryCard(e, false, box));
    return box;
}

// Lists the selected day's entries in both views. The count in the title comes from the same list
// that is handed to the cards, so the two agree.
QWidget* TimetableScreen::_buildAgendaCard(QWidget* parent) {
    auto* card = timetable_parts::card("timetableAgendaCard", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    const auto entries = TimetableFigures::entriesOn(_classSlots, _selectedDate, true);
    auto* titleRow = new QHBoxLayout();
    titleRow->addWidget(timetable_parts::text(QStringLiteral("✨ ") + TimetableFigures::formatDateShort(_selectedDate) + QStringLiteral(" Agenda"), 15, 800,
                                      QStringLiteral("primary"), card, "timetableAgendaTitle"), 1);
    titleRow->addWidget(timetable_parts::pill(QString::number(entries.size()) + QStringLiteral(" Classes"), kTimetableAccent, card, "timetableAgendaCount"));
    col->addLayout(titleRow);
    // An empty day returns before the lazy list is made, so that list has at least one item.
    if (entries.isEmpty()) {
        auto* party = timetable_parts::text(QStringLiteral("🎉"), 28, 400, QStringLiteral("primary"), card);
        party->setAlignment(Qt::AlignCenter);
        col->addWidget(party);
        auto* text = timetable_parts::text(QStringLiteral("No classes scheduled for ") + TimetableFigures::formatDateShort(_selectedDate) + u'!', 13, 600,
                                   QStringLiteral("secondary"), card, "timetableAgendaEmpty");
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        col->addWidget(text);
        auto* add = timetable_parts::button(QStringLiteral("Add Slot for this Date"), QStringLiteral("add"), "timetableAddForDate", QStringLiteral("outlined"), card);
        connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_showAddSlotModal(_selectedDate), QStringLiteral("add slot")); });
        col->addWidget(add, 0, Qt::AlignHCenter);
        return card;
    }
    // A busy day's agenda runs far below the window's end: its entries are built as they come into view.
    auto* list = new LazyColumn(card);
    list->setObjectName(QStringLiteral("timetableAgendaEntries"));
    list->setSpacing(10);
    // A step replaces the page and the old one goes later, possibly after this screen: its list may still be asked
    // to build then, and builds nothing.
    list->setItems(int(entries.size()), [self = QPointer<TimetableScreen>(this), entries](int index, QWidget* parent) -> QWidget* {
        // The list holds its own copy of the entries, so an index keeps its meaning after
        // _classSlots has been derived anew. The guarded pointer is tested first, as building a
        // card needs the screen.
        return self && index >= 0 && index < entries.size() ? self->_buildEntryCard(entries[index], true, parent) : nullptr;
    });
    col->addWidget(list);
    return card;
}

// The figures cover the week of the selected date in the day view too, so they stay the same while
// the user steps within one week.
QWidget* TimetableScreen::_buildOverviewCard(QWidget* parent) {
    auto* card = timetable_parts::card("timetableOverviewCard", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    col->addWidget(timetable_parts::text(QStringLiteral("Scheduled Workload Overview"), 15, 800, QStringLiteral("primary"), card));
    const TimetableWeekFigures f = TimetableFigures::weekFigures(_classSlots, _selectedDate);
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    const QList<QPair<QString, QString>> pills{{f.plannedHours, QStringLiteral("Planned Hours")},
                                               {QString::number(f.totalClasses), QStringLiteral("Total Classes")},
                                               {QString::number(f.subjects), QStringLiteral("Subjects")},
                                               {QStringLiteral("—"), QStringLiteral("Pace Rate")}};
    // The value and its label are separate texts, so the frame's accessible name joins them, as in
    // Subjects: 4.
    for (const auto& [value, label] : pills) {
        auto* pill = new QFrame(card);
        pill->setObjectName(QStringLiteral("timetableOverviewPill"));
        pill->setProperty("card", QStringLiteral("inner"));
        pill->setAccessibleName(label + QStringLiteral(": ") + value);
        auto* pc = new QVBoxLayout(pill);
        pc->setContentsMargins(8, 8, 8, 8);
        auto* v = timetable_parts::text(value, 16, 800, QStringLiteral("primary"), pill, "timetableOverviewValue");
        v->setAlignment(Qt::AlignCenter);
        auto* l = timetable_parts::text(label, 11, 600, QStringLiteral("muted"), pill);
        l->setAlignment(Qt::AlignCenter);
        pc->addWidget(v);
        pc->addWidget(l);
        // Equal stretch for the pills, so the row's spare width is shared evenly.
        row->addWidget(pill, 1);
    }
    col->addLayout(row);
    return card;
}

// Built from the list as it is now and then reused by _examCardFor. Code that changes _exams
// therefore has to set _examCardStale before the next rebuild, or the old tiles stay.
QWidget* TimetableScreen::_buildExamCard(QWidget* parent) {
    auto* card = timetable_parts::card("timetableExamCard", parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(10);
    auto* titleRow = new QHBoxLayout();
    titleRow->addWidget(timetable_parts::text(QStringLiteral("🎯 Target Exam Countdowns"), 15, 800, QStringLiteral("primary"), card), 1);
    auto* add = new QPushButton(QStringLiteral("+ Add Target"), card);
    add->setObjectName(QStringLiteral("timetableAddTargetLink"));
    add->setAccessibleName(QStringLiteral("Add Target"));
    add->setProperty("buttonStyle", QStringLiteral("link"));
    add->setCursor(Qt::PointingHandCursor);
    connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_openAddExamModal(), QStringLiteral("add exam target")); });
    titleRow->addWidget(add);
    col->addLayout(titleRow);
    // With no targets the card is just its title and the link to add one.
    if (_exams.isEmpty()) return card;
    // A year of targets is a long card, mostly below the window's end: the tiles are built as they come into view.
    auto* tiles = new LazyColumn(card);
    tiles->setObjectName(QStringLiteral("timetableExamTiles"));
    tiles->setSpacing(10);
    tiles->setItems(int(_exams.size()), [exams = _exams](int index, QWidget* parent) -> QWidget* {
        // The builder works on a copy of the exams and does not capture the screen, so it can
        // still be called after the list has changed or the screen has gone. An index outside the
        // copy gives no tile.
        return index >= 0 && index < exams.size() ? timetable_parts::examTile(exams[index], parent) : nullptr;
    });
    col->addWidget(tiles);
    return card;
}
