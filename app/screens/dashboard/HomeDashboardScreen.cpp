/*
 * Shows the home dashboard as one scrolling column of cards fed by the data services. The
 * constructor takes what the caches hold, the first resize or show builds the page, and a timer
 * then starts _loadDashboardData, which puts loaded figures in place of cached ones. _rebuild lays
 * out the whole page anew, while _refresh compares the key stored on a card with one made from the
 * current members and replaces the card only when they differ. Loads are coroutines that can
 * outlive the screen, so after an await they test a guarded pointer before touching a member.
 */
#include "screens/dashboard/HomeDashboardScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "screens/dashboard/DashboardDialogs.h"
#include "screens/dashboard/DashboardFigures.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/dashboard/DashboardPdfExport.h"
#include "screens/dashboard/HomeDashboardKit.h"
#include "services/auth/AuthService.h"
#include "services/dashboard/DashboardService.h"
#include "services/journal/JournalService.h"
#include "widgets/common/DatePicker.h"
#include "services/leaderboard/LeaderboardService.h"
#include "services/prompts/PopupService.h"
#include "services/shell/FeatureFlagService.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/BrandSlogan.h"
#include "widgets/common/FileDialogs.h"
#include "widgets/common/KeyboardFocus.h"
#include "widgets/common/PulsingBadge.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace DashboardFigures;
using namespace home_dashboard;
using dashboard_parts::text;

// Width in pixels from which the page is wide: at 768 the summary and to-do cards share a row, at
// 767 they are stacked. _rebuild and _refresh must test the same value, or _refresh would find a
// mismatch and rebuild the page each time it runs.
constexpr int kWideBreakpoint = 768;
// Milliseconds between the first paint event and the start of the load, about one frame at 60 Hz.
constexpr int kFrameMs = 16;

// Whether two lists hold the same to-dos, field by field (a row keeps its to-do for its tick and its delete).
bool sameTodos(const TodoList& a, const TodoList& b) {
    // Equal sizes let the loop below use positions of a to index b.
    if (a.size() != b.size()) return false;
    // Two lists on the same storage with the same length hold the same rows, so an untouched
    // shared copy needs no walk through its fields.
    if (a.constData() == b.constData()) return true;
    // Rows are compared position by position, so the same to-dos in another order count as
    // different and make _refresh rebuild the card.
    for (qsizetype i = 0; i < a.size(); ++i) {
        const TodoModel& x = a[i];
        const TodoModel& y = b[i];
        if (x.id != y.id || x.title != y.title || x.priority != y.priority || x.customPriority != y.customPriority ||
            x.completed != y.completed || x.dueDate != y.dueDate || x.createdAt != y.createdAt)
            return false;
    }
    return true;
}

// Runs a callback whenever the watched widget is resized.
class ResizeFollower final : public QObject {
public:
    // The follower is a child of parent and is deleted with it. It watches nothing until it is
    // passed to installEventFilter, and whatever the callback captures must live as long as the
    // follower does.
    ResizeFollower(QObject* parent, std::function<void()> onResize) : QObject(parent), _onResize(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt sends the resize event after the widget has its new geometry, so the callback already
        // reads the new width. The event is passed on afterwards, so the widget still handles it
        // itself.
        if (event->type() == QEvent::Resize) _onResize();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> _onResize;
};

// One tile of the Study Tools grid. The strings are literals and the table is constant, so
// pointers to entries stay valid for the life of the program.
struct Tool {
    const char* title;
    const char* subtitle;
    const char* icon;
    QRgb color;
    // Sent unchanged with navigateRequested when the tile is clicked. It is unrelated to the
    // position in the table: the third entry sends 15.
    int index;
    // Key for both the feature flag and the badge. A tile whose flag is off is left out of the
    // grid.
    const char* feature;
};
// The grid is filled row by row in this order, and a tile left out moves the later ones up. With
// all flags on and three columns, the fourth entry opens the second row.
const Tool kTools[] = {
    {"Focus Timer", "Pomodoro & Stopwatch", "timer", AppColors::Shade::red500, 1, "focus_timer"},
    {"Timetable", "Weekly scheduler", "calendar_today", AppColors::Shade::sky400, 2, "timetable"},
    {"Goals & Streaks", "Consistency monitoring", "track_changes", AppColors::Shade::emerald500, 15, "goals"},
    {"Daily Journal", "Daily reflections", "menu_book", AppColors::Shade::violet500, 10, "journal"},
    {"Study Notes", "Formulas & summaries", "sticky_note_2", AppColors::Shade::yellow500, 16, "notes"},
    {"Exams & Targets", "Countdown timers", "access_time", AppColors::Shade::orange500, 9, "exam_countdown"},
    {"Leaderboard", "Live rankings", "emoji_events", AppColors::Shade::yellow400, 13, "hall_of_fame"},
    {"Study Analytics", "Heatmap & insights", "bar_chart", AppColors::Shade::sky400, 6, "analytics"},
};

} // namespace

// Sets up the scroll area, the connections and the load timer but builds no cards, so _content is
// still null when this returns. Handlers that can run before the first resize or show have to
// allow for that.
HomeDashboardScreen::HomeDashboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("homeDashboardScreen"));
    _selectedTodoDate = now();
    auto& dashboard = DashboardService::instance();
    // A long stored list opens on its first rows; the rest is read off the interface's thread as the load begins.
    DashboardService::FirstSnapshot first = dashboard.firstDashboardData();
    _dashboardData = std::move(first.data);
    // Keeps the partial rows as they were handed out. A value here tells _loadDashboardData that
    // the full stored list is still to be read, and lets it see whether the rows were changed in
    // the meantime.
    if (!first.whole) _firstTodos = _dashboardData.todos;
    // With nothing cached, _leaderboard stays empty and the card shows its line about no rankings.
    if (auto cached = LeaderboardService::instance().getCachedLeaderboard(QStringLiteral("THIS_WEEK"))) _leaderboard = cached;
    // The stored journal entry (a year of entries read for it) waits for the first frame: its card is at the page's
    // foot.
    _selectedDayIndex = now().date().dayOfWeek() - 1;

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new PullToRefreshArea;
    _scroll->setObjectName(QStringLiteral("dashboardScroll"));
    _scroll->setAccessibleName(QStringLiteral("Home dashboard"));
    _scroll->setProperty("frameScroll", true);
    _scroll->setProperty("slimScrollBars", true);
    // The page shows through: nothing fills the view behind the cards.
    _scroll->viewport()->setAutoFillBackground(false);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        QPointer<HomeDashboardScreen> self(this);
        // The guard is passed as a parameter, not captured: a coroutine copies its parameters into
        // its own frame, while captures live in the lambda object, which is gone once this
        // statement ends.
        async::startDetached(
            [](QPointer<HomeDashboardScreen> s) -> QCoro::Task<> {
                if (!s) co_return;
                // _loadDashboardData catches the errors of its fetches, so finishRefresh is
                // reached after a failed load as well and the refresh does not stay open.
                co_await s->_loadDashboardData();
                if (s) s->_scroll->finishRefresh();
            }(self),
            QStringLiteral("dashboard refresh"));
    });
    // The dashboard opens on its cached figures, so its placeholder is never asked for.
    _loader = new SkeletonLoader(false, [] { return DashboardSkeleton(); }, _scroll, this);
    outer->addWidget(_loader);

    connect(&FeatureFlagService::instance(), &FeatureFlagService::changed, this, &HomeDashboardScreen::_onFlagsChanged);
    connect(&dashboard, &DashboardService::todoIdChanged, this, &HomeDashboardScreen::_applyTodoIdChange);
    // The outbox's swap too: the stored list may not hold the to-do any more (a load replaced it) when its create
    // goes out.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // The signal is not limited to to-dos, so the prefix picks out the ids that belong
                // to this card.
                if (localId.startsWith(u"td_")) _applyTodoIdChange(localId, serverId);
            });
    // A to-do added offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // removeIf returns the number of rows removed. A refused create of some other record
        // removes none, and the card is left alone.
        if (_dashboardData.todos.removeIf([&](const auto& t) { return t.id == localId; }) > 0) _rebuildTodos();
    });
    // The page is built once the screen has its size (wide or narrow), and the load starts once its first frame is
    // drawn, so the cached figures reach the screen first and the drawing and the load's start are two short stops of
    // the window rather than one long one. A page not on screen loads on the next turn of the event loop; one shown
    // but not drawn soon (a window kept off the screen) does not wait for ever.
    _loadTimer = new QTimer(this);
    // One timer serves all the waits before the load: 0 ms from the constructor, kFrameMs after
    // the first paint and 250 ms for a paint that is late. Starting it again replaces the wait
    // still running, so the waits do not add up.
    _loadTimer->setSingleShot(true);
    connect(_loadTimer, &QTimer::timeout, this, [this] {
        // A visible screen that has not been painted waits one more time, up to 250 ms. If the
        // paint comes, event() shortens the wait to 16 ms; if not, _loadWaited lets the second
        // timeout through to _startLoad. A hidden screen goes straight on.
        if (isVisible() && !_painted && !_loadWaited) {
            _loadWaited = true;
            _loadTimer->start(250);
            return;
        }
        _startLoad();
    });
    _loadTimer->start(0);
}

bool HomeDashboardScreen::event(QEvent* event) {
    // Only the first paint event counts. When the load has already begun, as for a screen that was
    // hidden at its first timeout, the paint is noted and the timer stays off.
    if (event->type() == QEvent::Paint && !_painted) {
        _painted = true;
        // A frame after this one: the window answers in between.
        if (!_loadStarted) _loadTimer->start(kFrameMs);
    }
    return QWidget::event(event);
}

// Starts the first load once, however many timeouts arrive. Pull to refresh calls
// _loadDashboardData directly, so _loadStarted does not hold it back.
void HomeDashboardScreen::_startLoad() {
    if (_loadStarted) return;
    _loadStarted = true;
    // The cached entry is shown now because the load fetches the journal last, after the dashboard
    // and the leaderboard.
    if (auto journal = JournalService::instance().getCachedTodayJournal()) {
        _todayJournal = journal;
        // _refresh builds the whole page when there is none. The test keeps that from happening
        // here for a screen that may not have its size yet; the first build picks the entry up
        // from _todayJournal.
        if (_content) _refresh();
    }
    async::startDetached(_loadDashboardData(), QStringLiteral("dashboard load"));
}

HomeDashboardScreen::~HomeDashboardScreen() = default;

PullToRefreshArea* HomeDashboardScreen::refreshArea() const { return _scroll; }

// Qt delivers a pending resize before the show event, so resizeEvent has usually built the page by
// now. This covers a show that comes without one.
void HomeDashboardScreen::_ensureBuilt() {
    if (!_content) _rebuild();
}

void HomeDashboardScreen::showEvent(QShowEvent* event) {
    _ensureBuilt();
    QWidget::showEvent(event);
}

// Rebuilds only when the layout itself must change: the width crosses kWideBreakpoint, the tool
// grid gets another number of columns, or there is no page yet. In other resizes the layouts
// stretch the cards that are there.
void HomeDashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= kWideBreakpoint;
    const int columns = toolColumns(_toolsWidth());
    if (!_content || wide != _wide || columns != _toolColumns) {
        _wide = wide;
        _rebuild();
    }
}

// Takes off both side margins set in _rebuild, 28 each when wide and 16 each when narrow, so the
// two places must change together. A screen 800 wide leaves 800 - 56 = 744, one 400 wide leaves
// 368, and one under 32 gives zero, not a negative width.
int HomeDashboardScreen::_toolsWidth() const {
    const int margins = width() >= kWideBreakpoint ? 56 : 32;
    return std::max(0, width() - margins);
}

// The Study Tools section depends on the flags but has no key, so _refresh would not notice the
// change and the whole page is rebuilt. Before the first build nothing is needed, as that build
// reads the flags itself.
void HomeDashboardScreen::_onFlagsChanged() {
    if (_content) _rebuild();
}

// The text is kept in _lastMessage even when there is no navigator to show it.
void HomeDashboardScreen::_showMessage(const QString& message) {
    _lastMessage = message;
    if (auto* nav = NavigationService::instance().navigator()) nav->showSnackBar(message, SnackKind::Neutral, 4000);
}

// Works in two stages. If the constructor got only the first rows, the full stored data is read
// and shown; then the dashboard, the leaderboard and the journal are fetched one after another.
// Their results stay in locals until the last has arrived, so a failure in one of them leaves the
// figures on screen unchanged.
QCoro::Task<> HomeDashboardScreen::_loadDashboardData() {
    // Made before the first await, while the screen surely exists. Later, self is the only way to
    // tell whether this is still valid.
    QPointer<HomeDashboardScreen> self(this);
    // The cache may have changed since the constructor or the last load read it. If it is empty
    // now, the board already held stays, and the card follows at the next _refresh.
    if (auto cached = LeaderboardService::instance().getCachedLeaderboard(QStringLiteral("THIS_WEEK"))) {
        _leaderboard = cached;
    }
    try {
        if (_firstTodos) {
            DashboardData whole = co_await DashboardService::instance().loadCachedDashboardData();
            if (!self) co_return;
            // Tested again because another load, such as a pull to refresh, may have run during
            // the await. It may have put the full list in already or finished with newer figures,
            // which the stored copy must not overwrite.
            if (_firstTodos && _loadsCompleted == 0) {
                // The rows shown stay when the user changed them or another day is shown; the figures follow.
                const auto same = [](const TodoList& a, const TodoList& b) {
                    if (a.size() != b.size()) return false;
                    for (qsizetype i = 0; i < a.size(); ++i)
                        if (a[i].id != b[i].id || a[i].completed != b[i].completed || a[i].title != b[i].title)
                            return false;
                    return true;
                };
                // Say the first snapshot had 20 rows and the user ticks one before the full list
                // of 300 arrives: the completed flags differ, so the 20 rows stay, ticked, until
                // the fetched data replaces them below.
                if (!same(_dashboardData.todos, *_firstTodos) || _isLoadingTodos ||
                    _selectedTodoDate.date() != now().date())
                    whole.todos = _dashboardData.todos;
                _dashboardData = std::move(whole);
                // Marks the stored list as read, so later loads go straight to the fetches.
                _firstTodos.reset();
                _refresh();
            }
        }
        DashboardData data = co_await DashboardService::instance().loadDashboardData();
        if (!self) co_return;
        const QString period = QStringLiteral("THIS_WEEK");
        LeaderboardResult board = co_await LeaderboardService::instance().fetchLeaderboard(period, 3);
        if (!self) co_return;
        std::optional<StudyJournalEntryModel> journal = co_await JournalService::instance().fetchTodayJournal();
        if (!self) co_return;
        // There is no await from here to _refresh, so no paint or click handler can see some of
        // the new values next to old ones.
        _dashboardData = data;
        _leaderboard = board;
        _todayJournal = journal;
        // medalLine takes this flag along with the streak, so the greeting card can change after
        // the first load even if the number is the same.
        _streakKnown = true;
        // A count above zero tells a load still waiting for the stored list that fetched figures
        // are in place and its result is to be dropped.
        ++_loadsCompleted;
        _refresh();
        // The load brings today's to-dos; a card showing another day fetches that day's again.
        if (_selectedTodoDate.date() != now().date())
            async::startDetached(_changeTodoDate(_selectedTodoDate), QStringLiteral("todo day after load"));
        // Left to the next turn of the event loop, so this load ends before a prompt can open. It
        // follows each load that succeeds, a pull to refresh included; a failed one skips it. With
        // this as context, Qt drops the call if the screen is destroyed first.
        QTimer::singleShot(0, this, [self] {
            if (self) async::startDetached(PopupService::instance().checkAndPrompt(self.data()), QStringLiteral("announcement check"));
        });
    } catch (...) {
        // A failure is logged and not shown to the user. Logging touches no member, so it is fine
        // even when the screen has gone.
        logx::line(lcUi(), QStringLiteral("[HomeDashboard background sync error]: ") + async::errorText(std::current_exception()));
        // The figures are unchanged, but the greeting and the pace rating depend on the clock, so
        // the cards are still compared and a page not built yet is built.
        if (self) self->_refresh();
    }
}

// ------------------------------------------------------------------------------------------------ building

void HomeDashboardScreen::_rebuild() {
    // Read before the content is swapped, because the new page would otherwise start at its top.
    const int scrollPos = _scroll->verticalScrollBar()->value();
    // A rebuild while the keyboard is in the to-do card (a load ending while a task is typed, the flags changing)
    // keeps it on the same control.
    const std::optional<TodoFocus> todoFocus = _todoFocus();
    // Both values are set before the first card is built: the build methods read _wide for fonts
    // and layout, and _refresh later compares the two with the current width to see whether this
    // page still fits.
    _wide = width() >= kWideBreakpoint;
    _toolColumns = toolColumns(_toolsWidth());
    // The page is put together without a parent and given to the scroll area when complete, so the
    // old one stays in view until then.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    auto* col = new QVBoxLayout(content);
    const int side = _wide ? 28 : 16;
    col->setContentsMargins(side, 14, side, 14);
    col->setSpacing(18);
    _heroCard = _buildHeroGreetingCard();
    // The key is stored on the card itself, so _replaceCard can ask a card what it was built from.
    // It comes from the same members the build has just read.
    _heroCard->setProperty("dashboardKey", _heroKey());
    col->addWidget(_heroCard);
    col->addWidget(_buildStartStudyingSection());
    // In the wide layout both cards of the row are given 340, so their edges line up. Zero leaves
    // the stacked card at the height its contents need.
    _summaryCard = _buildTodaySummaryCard(_wide ? 340 : 0);
    _summaryCard->setProperty("dashboardKey", _summaryKey());
    if (_wide) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        row->addWidget(_summaryCard, 1, Qt::AlignTop);
        _todoCard = _buildDailyTodoCard(340);
        row->addWidget(_todoCard, 1, Qt::AlignTop);
        col->addLayout(row);
    } else {
        col->addWidget(_summaryCard);
        _todoCard = _buildDailyTodoCard(0);
        col->addWidget(_todoCard);
    }
    // The week card stays from one build to the next, so its bars slide to their new heights.
    col->addWidget(_buildThisWeekCard());
    col->addWidget(_buildStudyToolsSection());
    _leaderboardCard = _buildLeaderboardCard();
    _leaderboardCard->setProperty("dashboardKey", _leaderboardKey());
    col->addWidget(_leaderboardCard);
    _journalCard = _buildJournalCard();
    _journalCard->setProperty("dashboardKey", _journalKey());
    col->addWidget(_journalCard);
    col->addSpacing(width() > height() ? 64 : 90);
    // Takes up spare height in a tall window, so the cards keep to the top and are not spread out.
    col->addStretch();
    // The focus waits on the page while the old content goes: hidden, the content would hand it on along the
    // window's chain, out to the frame.
    if (todoFocus) setFocus(Qt::OtherFocusReason);
    // The old content may hold the control whose click led here: it goes once that event is over.
    if (QWidget* old = _scroll->takeWidget()) {
        // The week card is no longer a child of the old page: adding it to the new layout gave it
        // a new parent, so it is not deleted here with the rest.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // setWidget makes the scroll area the owner of the page and also turns the page's background
    // fill on, which is why the fill is turned off after this call and not before.
    _scroll->setWidget(content);
    // The page shows through; the view does not paint its own fill behind the cards.
    content->setAutoFillBackground(false);
    _content = content;
    // The scroll bar limits the value to its range, so a position beyond the end of a shorter page
    // becomes the end of that page.
    _scroll->verticalScrollBar()->setValue(scrollPos);
    _keepTabOrder();
    // The to-do card has to be on the page before one of its controls can take the focus back from
    // the screen.
    if (todoFocus) _restoreTodoFocus(*todoFocus);
}

// Qt puts a new widget at the end of the tab chain, so a replaced card would be reached after
// those below it. This is therefore called after cards or day columns are added.
void HomeDashboardScreen::_keepTabOrder() { KeyboardFocus::keepReadingOrder(this); }

// Brings the cards in line with the members and leaves unchanged ones standing, with their focus
// and animations. The Start Studying and Study Tools sections are not looked at, as they show none
// of the loaded data.
void HomeDashboardScreen::_refresh() {
    // A change of width class or tool columns lays the whole page out anew.
    if (!_content || _wide != (width() >= kWideBreakpoint) || _toolColumns != toolColumns(_toolsWidth())) {
        _rebuild();
        return;
    }
    // If one of these calls has to fall back on _rebuild, that build stores current keys, so the
    // calls after it find nothing to replace.
    _replaceCard(_heroCard, _heroKey(), [this] { return _buildHeroGreetingCard(); });
    _replaceCard(_summaryCard, _summaryKey(), [this] { return _buildTodaySummaryCard(_wide ? 340 : 0); });
    // The to-do card is compared in two parts: its key covers the day, the loading state and the
    // input settings, and sameTodos covers the rows.
    if (!_todoCard || _todoCard->property("dashboardKey").toString() != _todoKey() ||
        !sameTodos(_todoCardTodos, _dashboardData.todos))
        _rebuildTodos();
    _updateWeekCard();
    _replaceCard(_leaderboardCard, _leaderboardKey(), [this] { return _buildLeaderboardCard(); });
    _replaceCard(_journalCard, _journalKey(), [this] { return _buildJournalCard(); });
    _keepTabOrder();
}

// Swaps one card in place when its key differs; build is called only then. The card pointer is the
// member itself, passed by reference, so it ends up naming the new widget.
void HomeDashboardScreen::_replaceCard(QPointer<QWidget>& card, const QString& key, const std::function<QWidget*()>& build) {
    if (card && card->property("dashboardKey").toString() == key) return;
    QLayout* box = _content ? _content->layout() : nullptr;
    // Without a page or an old card there is no place to put the new one, so the whole page is
    // built.
    if (!card || !box) {
        _rebuild();
        return;
    }
    QWidget* fresh = build();
    fresh->setProperty("dashboardKey", key);
    // replaceWidget also searches nested layouts by default, so the page's own layout finds the
    // summary card even when it sits in the wide row. The new card takes over the old one's
    // position and parent.
    QLayoutItem* replaced = box->replaceWidget(card, fresh);
    // Null means the old card was not in the layout. The new card was not taken over then and
    // still belongs to this method, so it is deleted before the full build.
    if (!replaced) {
        delete fresh;
        _rebuild();
        return;
    }
    // The layout hands the old item back to the caller. Deleting it frees the layout entry, not
    // the card it pointed to.
    delete replaced;
    QPointer<QWidget> old = card;
    card = fresh;
    // A widget added to a visible parent starts hidden. Showing it now avoids a frame with a gap
    // where the card belongs.
    fresh->show();
    // The focus waits on the page while the old card goes, rather than running along the window's chain.
    if (QWidget* focused = QApplication::focusWidget(); focused && old->isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
    // It may hold the control whose click led here: it goes once that event is over.
    old->hide();
    old->setParent(nullptr);
    old->deleteLater();
}

// Holds whatever can change on the greeting card: the line for the hour and name, the width class,
// the streak and the medal line. A further value shown by _buildHeroGreetingCard must be added
// here too, or the card would keep its old text.
QString HomeDashboardScreen::_heroKey() const {
    const auto& user = AuthService::instance().currentUser();
    // The default name is used both when nobody is signed in and when the user's first name is
    // empty.
    const QString firstName = user ? user->firstName() : QStringLiteral("Aspirant");
    return QStringList{greetingLine(now().time().hour(), firstName.isEmpty() ? QStringLiteral("Aspirant") : firstName),
                       QString::number(_wide), QString::number(_dashboardData.currentStreak),
                       medalLine(_dashboardData.currentStreak, _streakKnown)}
        .join(u'\n');
}

// The pace rating depends on the time of day, so this key can change, and the card with it, while
// the minutes studied stay the same.
QString HomeDashboardScreen::_summaryKey() const {
    const auto figures = todayCard(_dashboardData.todayMinutes, _dashboardData.targetMinutes, _dashboardData.todaySessions);
    // Seventeen significant digits tell any two different doubles apart, so the ring follows a
    // change too small to alter the percent text.
    return QStringList{QString::number(figures.progress, 'g', 17), figures.percent, figures.studied, figures.goal,
                       figures.sessionsLine, efficiency(_dashboardData.weekActivity, now().date()),
                       paceRating(_dashboardData.todayMinutes, _dashboardData.targetMinutes, now().time()),
                       QString::number(_wide)}
        .join(u'\n');
}

QString HomeDashboardScreen::_todoKey() const {
    // Today's date is included along with the selected one, so a page left open over midnight gets
    // a new to-do card at the next _refresh. An unset repeat date adds an empty line.
    QStringList parts{QString::number(_wide), _selectedTodoDate.toString(Qt::ISODateWithMs), now().date().toString(Qt::ISODate),
                      QString::number(_isLoadingTodos), QString::number(_repeatTillEnabled),
                      _repeatTillDate ? _repeatTillDate->toString(Qt::ISODate) : QString(), _selectedPriority};
    return parts.join(u'\n');
}

QString HomeDashboardScreen::_leaderboardKey() const {
    // The same test of the window's width that sets the card's margin, so a window crossing 380
    // changes the key as well.
    QStringList parts{QString::number(window() && window()->width() >= 380)};
    if (_leaderboard) {
        // A missing exam is written as a control character, which keeps it apart from an empty
        // one: the card leaves the exam line out for the first and adds an empty label for the
        // second.
        for (const auto& u : _leaderboard->users)
            parts << u.name << u.targetExam.value_or(QStringLiteral("\u0001")) << u.durationFormatted();
        // The marker separates the user's own row from the list before it, so its fields cannot
        // pass for those of one more ranked user.
        if (const auto& me = _leaderboard->currentUser)
            parts << QStringLiteral("me") << rankChip(*me) << QString::number(me->isRanked()) << me->name
                  << me->durationFormatted();
    }
    return parts.join(u'\n');
}

QString HomeDashboardScreen::_journalKey() const {
    // No entry gives an empty key. An entry with blank texts still gives the three line breaks
    // between its four parts, so the two differ.
    if (!_todayJournal) return QString();
    return QStringList{JournalMoods::emoji(_todayJournal->mood), _todayJournal->content, _todayJournal->wentWell,
                       _todayJournal->reflection}
        .join(u'\n');
}

// Returns a card without a parent. The page's layout takes it over when it is added, and
// _replaceCard deletes it itself if the layout does not.
QWidget* HomeDashboardScreen::_buildHeroGreetingCard() {
    auto* card = new DashCard("greetingCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(22, 20, 22, 18);
    col->setSpacing(6);
    const auto& user = AuthService::instance().currentUser();
    const QString firstName = user ? user->firstName() : QStringLiteral("Aspirant");
    auto* greeting = emojiText(greetingLine(now().time().hour(), firstName.isEmpty() ? QStringLiteral("Aspirant") : firstName),
                               "dashGreeting", card, "primary", _wide ? 24 : 20, 800, 2);
    auto* subtitle = text(QStringLiteral("Ready to crush your study goals today?"), "dashGreetingSubtitle", card, "secondary", 13, 500);
    subtitle->setWordWrap(!_wide);
    auto* chip = new BrandSlogan(10, true, card);
    chip->setObjectName(QStringLiteral("dashSloganChip"));
    if (_wide) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(greeting);
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        row->addWidget(chip, 0, Qt::AlignTop);
        col->addLayout(row);
    } else {
        col->addWidget(chip, 0, Qt::AlignLeft);
        col->addWidget(greeting);
        col->addWidget(subtitle);
    }
    col->addSpacing(6);
    auto* strip = box("streakStrip", nullptr, card);
    auto* sr = new QHBoxLayout(strip);
    sr->setContentsMargins(12, 7, 12, 7);
    sr->setSpacing(8);
    auto* flame = new EmojiImage(QStringLiteral("\U0001F525"), 18, strip);
    flame->setObjectName(QStringLiteral("streakFlame"));
    sr->addWidget(flame);
    sr->addWidget(text(QString::number(_dashboardData.currentStreak) + QStringLiteral(" day streak"), "streakText", strip, "streak", 13, 800));
    sr->addWidget(text(QStringLiteral("\u2022"), "streakDot", strip, "muted", 12, 700));
    auto* medal = emojiText(medalLine(_dashboardData.currentStreak, _streakKnown), "streakMedal", strip, "secondary", 12, 600);
    // With no minimum width and an ignored size hint, a long medal line is cut short instead of
    // making the card wider than a narrow screen. The stretch gives it what the streak text
    // leaves.
    medal->setMinimumWidth(0);
    medal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sr->addWidget(medal, 1);
    col->addWidget(strip);
    return card;
}

QWidget* HomeDashboardScreen::_buildStartStudyingSection() {
    auto* card = new DashCard("startStudyingCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(12);
    auto* header = new CardHeader(QStringLiteral("play_arrow"), kSky, QStringLiteral("Start Studying"), card);
    header->addTrailing(text(QStringLiteral("1-Tap Launch"), "cardCaption", header, "muted", 12, 600));
    col->addWidget(header);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    struct Mode {
        LaunchTile::Mode mode;
        const char* emoji;
        const char* title;
        const char* subtitle;
        QRgb accent;
    };
    const Mode modes[] = {{LaunchTile::Mode::Pomodoro, "\U0001F345", "Pomodoro", "25m / 5m", AppColors::Shade::red500},
                          {LaunchTile::Mode::Stopwatch, "\u23F1\uFE0F", "Stopwatch", "Count-up", AppColors::Shade::sky400},
                          {LaunchTile::Mode::Timed, "\u23F3", "Timed", "Custom", AppColors::Shade::violet500}};
    for (const auto& m : modes) {
        const QString title = QString::fromUtf8(m.title);
        auto* b = new LaunchTile(m.mode, QString::fromUtf8(m.emoji), title, QString::fromUtf8(m.subtitle), QColor::fromRgba(m.accent), card);
        // The receiver gets the tile's visible title, so Pomodoro, Stopwatch and Timed are the
        // values it has to know; renaming a tile changes the signal too.
        connect(b, &QPushButton::clicked, this, [this, title] { Q_EMIT openTimerRequested(title); });
        row->addWidget(b, 1);
    }
    col->addLayout(row);
    return card;
}

// A height above zero fixes the card at that height, and zero lets its contents decide. _rebuild
// and _refresh must pass the same value, or the card would change size when it is replaced.
QWidget* HomeDashboardScreen::_buildTodaySummaryCard(int height) {
    auto* card = new DashCard("todaySummaryCard");
    if (height > 0) card->setFixedHeight(height);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(12);
    auto* header = new CardHeader(QStringLiteral("insert_chart"), kSky, QStringLiteral("Today's Summary"), card);
    auto* print = dashboard_parts::iconButton(QStringLiteral("print"), "printButton", QStringLiteral("Export Today's Summary PDF"), 38, header);
    connect(print, &QPushButton::clicked, this, &HomeDashboardScreen::_exportTodaySummary);
    header->addTrailing(print);
    col->addWidget(header);
    // Called with the same arguments as in _summaryKey, so the card shows just what its key was
    // made from.
    const auto figures = todayCard(_dashboardData.todayMinutes, _dashboardData.targetMinutes, _dashboardData.todaySessions);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new GoalRing(figures.progress, figures.percent, card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(6);
    pair->addWidget(text(figures.studied, "todayStudied", card, "primary", 26, 800), 0, Qt::AlignBaseline);
    pair->addWidget(text(figures.goal, "todayGoal", card, "muted", 13, 600), 0, Qt::AlignBaseline);
    pair->addStretch();
    // This stretch and the one after the sessions line share the spare height, which centres the
    // text beside the ring.
    texts->addStretch();
    texts->addLayout(pair);
    texts->addWidget(text(figures.sessionsLine, "todaySessions", card, "secondary", 12, 600));
    texts->addStretch();
    row->addLayout(texts, 1);
    col->addLayout(row);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // Adds one captioned figure to the row. The equal stretch gives both tiles the same width
    // however long their values are.
    auto tile = [&](const QString& caption, const QString& value, const char* name, const char* role) {
        auto* t = box("statTile", "raised", card);
        auto* tl = new QVBoxLayout(t);
        tl->setContentsMargins(12, 10, 12, 10);
        tl->setSpacing(2);
        tl->addWidget(text(caption, "statTileCaption", t, "muted", 11, 600));
        tl->addWidget(text(value, name, t, role, 15, 800));
        tiles->addWidget(t, 1);
    };
    tile(QStringLiteral("Efficiency"), efficiency(_dashboardData.weekActivity, now().date()), "efficiencyValue", "streak");
    tile(QStringLiteral("Pace Rating"), paceRating(_dashboardData.todayMinutes, _dashboardData.targetMinutes, now().time()), "paceValue", "success");
    col->addLayout(tiles);
    // At a fixed height the spare room goes here, so the log button stays at the bottom of the
    // card.
    if (height > 0) col->addStretch();
    auto* log = button(QStringLiteral("+ Log Session Manually"), "logSessionButton", card);
    log->setFont(AppTheme::font(13, 700));
    // Sends the same index as the Focus Timer tile in kTools.
    connect(log, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(1); });
    col->addWidget(log);
    return card;
}

// The card is made once and then reused: _rebuild moves the same widget to each new page. It is
// filled by _updateWeekCard on each call, the first included, so the labels are created empty.
QWidget* HomeDashboardScreen::_buildThisWeekCard() {
    if (!_weekCard) {
        auto* card = new DashCard("weekCard");
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(18, 16, 18, 14);
        col->setSpacing(10);
        auto* header = new CardHeader(QStringLiteral("bar_chart"), kSky, QStringLiteral("This Week Activity"), card);
        auto* details = dashboard_parts::link(QStringLiteral("Details \u2192"), "textLink", header);
        connect(details, &QPushButton::clicked, this, [this] { Q_EMIT detailsRequested(); });
        header->addTrailing(details);
        col->addWidget(header);
        auto* bars = new QHBoxLayout;
        bars->setSpacing(4);
        col->addLayout(bars);
        auto* divider = box("weekDivider", nullptr, card);
        divider->setProperty("divider", true);
        divider->setFixedHeight(1);
        col->addWidget(divider);
        auto* footer = new QHBoxLayout;
        _weekTotals = text(QString(), "weekTotals", card, "secondary", 12, 600);
        _weekTotals->setMinimumWidth(0);
        _weekTotals->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        footer->addWidget(_weekTotals, 1);
        _weekSelected = text(QString(), "weekSelectedDay", card, "accent", 12, 800);
        footer->addWidget(_weekSelected);
        col->addLayout(footer);
        // The row has no columns yet. _updateWeekCard adds them, as it knows how many days there
        // are.
        _weekBars = bars;
        _weekCard = card;
    }
    _updateWeekCard();
    return _weekCard;
}

// Writes the current week into the existing columns and labels, adding or removing columns at the
// end until there is one for each day.
void HomeDashboardScreen::_updateWeekCard() {
    if (!_weekCard) return;
    WeekActivity week = _dashboardData.weekActivity;
    // With no stored activity a default week is made from today's minutes, for this drawing only;
    // _dashboardData is not changed.
    if (week.isEmpty()) week = DashboardService::defaultCurrentWeekActivity(_dashboardData.todayMinutes);
    // An index outside the list falls back to the first day: with five days, index 6 marks day 0.
    // The member keeps its value, so the choice comes back if the list grows again.
    const int selected = _selectedDayIndex >= 0 && _selectedDayIndex < week.size() ? _selectedDayIndex : 0;
    QList<double> hours;
    for (const auto& d : week) hours.append(d.hours);
    const auto heights = barHeights(hours);
    while (_dayColumns.size() > week.size()) delete _dayColumns.takeLast();
    // Only new columns call for a new tab order, since a deleted one simply drops out of the
    // chain.
    const bool grown = _dayColumns.size() < week.size();
    while (_dayColumns.size() < week.size()) {
        // The size before the append is the new column's position: going from five columns to
        // seven gives 5, then 6. The click handler keeps its own copy.
        const int i = int(_dayColumns.size());
        auto* column = new DayColumn(i, _weekCard);
        connect(column, &QAbstractButton::clicked, this, [this, i] { _selectDay(i); });
        _weekBars->addWidget(column, 1);
        _dayColumns.append(column);
    }
    if (grown) _keepTabOrder();
    // Qt counts days from 1 for Monday to 7 for Sunday, so the list is taken to start on Monday.
    // On a Wednesday the number is 3 and the column at index 2 is marked as today.
    const int todayNumber = now().date().dayOfWeek();
    for (int i = 0; i < week.size(); ++i) _dayColumns[i]->setDay(week[i], heights[i], i == selected, i + 1 == todayNumber);
    _weekTotals->setText(QStringLiteral("Total: ") + formatHours(_dashboardData.weekTotalHours) + QStringLiteral(" \u2022 Avg: ") +
                         formatHours(_dashboardData.weekAvgHours) + QStringLiteral("/day"));
    // A fixed locale keeps the month name in English, like the rest of the text, whatever language
    // the device uses.
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    // The selected index is 0 even for an empty list, so the list is tested before it is indexed.
    _weekSelected->setText(week.isEmpty() ? QString()
                                          : enUs.toString(week[selected].date.date(), QStringLiteral("d MMM")) + QStringLiteral(": ") +
                                                formatHours(week[selected].hours));
}

// One flag switches the whole section, and each tool needs its own flag as well. The heading
// counts the tools that are shown, not the whole table.
QWidget* HomeDashboardScreen::_buildStudyToolsSection() {
    auto& flags = FeatureFlagService::instance();
    QList<const Tool*> shown;
    if (flags.isEnabled(QStringLiteral("study_tools")))
        for (const auto& t : kTools)
            if (flags.isEnabled(QString::fromLatin1(t.feature))) shown << &t;
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("studyToolsSection"));
    // With no tools an empty widget of zero height is returned rather than null, so _rebuild can
    // add the section without a test.
    if (shown.isEmpty()) {
        section->setFixedHeight(0);
        return section;
    }
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(text(QStringLiteral("Study Tools"), "cardTitle", section, "primary", 16, 800), 1);
    header->addWidget(text(QString::number(shown.size()) + QStringLiteral(" Tools"), "studyToolsCount", section, "muted", 12, 600));
    col->addLayout(header);
    auto* grid = new QGridLayout;
    grid->setSpacing(10);
    const int available = _toolsWidth();
    const int columns = toolColumns(available);
    // Equal stretch keeps the columns the same width, also when the last row is not full.
    for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
    for (int i = 0; i < shown.size(); ++i) {
        const Tool& t = *shown[i];
        auto* tile = new ToolTile(QString::fromLatin1(t.icon), QString::fromUtf8(t.title), QString::fromUtf8(t.subtitle),
                                  QColor::fromRgba(t.color), toolAspect(available), section);
        const int index = t.index;
        connect(tile, &QPushButton::clicked, this, [this, index] { Q_EMIT navigateRequested(index); });
        if (const auto badge = flags.getBadge(QString::fromLatin1(t.feature))) {
            // The badge is a child of the tile but in no layout, so that it can lie over the
            // tile's contents. Its size and position therefore have to be set by hand.
            auto* b = new PulsingBadge(*badge, AppColors::getBadgeColor(QString::fromLatin1(t.feature)), tile);
            b->resize(b->sizeHint());
            // Kept 8 from the tile's top and right edges as the tile takes its width.
            auto place = [b, tile] { b->move(tile->width() - b->width() - 8, 8); };
            // The tile does not have its final width yet, so this first position is corrected at
            // later resizes. With a tile 200 wide and a badge 40 wide, the left edge comes to 200
            // - 40 - 8 = 152.
            place();
            // The follower and the badge are both children of the tile, so the pointers held by
            // the callback go away together with it.
            tile->installEventFilter(new ResizeFollower(tile, place));
        }
        // With three columns the tile at index 4 goes to row 1, column 1.
        grid->addWidget(tile, i / columns, i % columns);
    }
    col->addLayout(grid);
    return section;
}

QWidget* HomeDashboardScreen::_buildLeaderboardCard() {
    auto* card = new DashCard("leaderboardCard");
    auto* col = new QVBoxLayout(card);
    // Measured on the window and not on the card, which has no size yet while it is being built.
    const int margin = window() && window()->width() >= 380 ? 18 : 14;
    col->setContentsMargins(margin, margin, margin, margin);
    col->setSpacing(8);
    auto* header = new CardHeader(QStringLiteral("emoji_events"), QColor(AppColors::Shade::amber500), QStringLiteral("Weekly Leaderboard"), card);
    auto* viewAll = dashboard_parts::link(QStringLiteral("View all \u2192"), "textLink", header);
    connect(viewAll, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(13); });
    header->addTrailing(viewAll);
    col->addWidget(header);
    static const char* medals[] = {"\U0001F947", "\U0001F948", "\U0001F949"};
    static const char* tones[] = {"gold", "silver", "bronze"};
    if (!_leaderboard || _leaderboard->users.isEmpty()) {
        auto* none = text(QStringLiteral("No rankings recorded this week yet"), "leaderboardEmpty", card, "muted", 13, 600);
        none->setAlignment(Qt::AlignCenter);
        none->setMinimumHeight(44);
        col->addWidget(none);
    } else {
        // Three is the length of medals and tones, which are indexed with i; a shorter list simply
        // gives fewer rows.
        for (int i = 0; i < std::min<qsizetype>(3, _leaderboard->users.size()); ++i) {
            const auto& u = _leaderboard->users[i];
            auto* row = new QWidget(card);
            row->setObjectName(QStringLiteral("leaderboardRow"));
            row->setAttribute(Qt::WA_StyledBackground);
            auto* rl = new QHBoxLayout(row);
            rl->setContentsMargins(10, 8, 10, 8);
            rl->setSpacing(10);
            auto* medal = new EmojiImage(QString::fromUtf8(medals[i]), 24, row);
            medal->setObjectName(QStringLiteral("medal"));
            rl->addWidget(medal);
            auto* names = new QVBoxLayout;
            names->setSpacing(0);
            auto* name = text(u.name, "leaderboardName", row, "primary", 13, 700);
            name->setMinimumWidth(0);
            name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            names->addWidget(name);
            if (u.targetExam) names->addWidget(text(*u.targetExam, "leaderboardExam", row, "muted", 11, 500));
            rl->addLayout(names, 1);
            auto* pill = text(u.durationFormatted(), "durationPill", row, "primary", 11, 800);
            pill->setProperty("medal", QString::fromLatin1(tones[i]));
            rl->addWidget(pill);
            col->addWidget(row);
        }
    }
    // The user's own row does not depend on the list above, so it can appear below the line about
    // no rankings.
    if (_leaderboard && _leaderboard->currentUser) {
        const auto& me = *_leaderboard->currentUser;
        auto* own = button(QString(), "ownRankRow", card, QStringLiteral("Your rank"));
        auto* rl = new QHBoxLayout(own);
        rl->setContentsMargins(10, 6, 12, 6);
        rl->setSpacing(10);
        auto* chip = text(rankChip(me), "rankChip", own, me.isRanked() ? "accent" : "secondary", 11, 800);
        chip->setProperty("ranked", me.isRanked());
        // The labels lie on top of the button and would take the clicks meant for it. Made
        // transparent to the mouse, they let the whole row act as one button.
        chip->setAttribute(Qt::WA_TransparentForMouseEvents);
        rl->addWidget(chip);
        auto* ownName = text(me.name.isEmpty() ? QStringLiteral("You") : me.name, "ownName", own, "primary", 13, 700);
        ownName->setAttribute(Qt::WA_TransparentForMouseEvents);
        rl->addWidget(ownName, 1);
        auto* duration = emojiText(me.durationFormatted() + QStringLiteral(" \U0001F31F"), "ownDuration", own, "accent", 12, 800);
        duration->setAttribute(Qt::WA_TransparentForMouseEvents);
        rl->addWidget(duration);
        own->setMinimumHeight(44);
        connect(own, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(13); });
        col->addWidget(own);
    }
    return card;
}

QWidget* HomeDashboardScreen::_buildJournalCard() {
    auto* card = new DashCard("journalCard");
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(12);
    auto* header = new CardHeader(QStringLiteral("sticky_note_2"), QColor(AppColors::Shade::violet500), QStringLiteral("Daily Journal"), card);
    auto* past = dashboard_parts::link(QStringLiteral("Past entries \u2192"), "textLink", header);
    connect(past, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(10); });
    header->addTrailing(past);
    col->addWidget(header);
    // A mood alone does not count as logged: at least one of the three texts must be filled,
    // otherwise the card shows the prompt and the Write button.
    const bool logged = _todayJournal && (!_todayJournal->content.isEmpty() || !_todayJournal->wentWell.isEmpty() ||
                                          !_todayJournal->reflection.isEmpty());
    auto* inner = box("journalBox", "raised", card);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(14, 12, 12, 12);
    row->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    if (logged) {
        lines->addWidget(emojiText(QStringLiteral("Today's Reflection Logged ") + JournalMoods::emoji(_todayJournal->mood),
                                   "journalLogged", inner, "success", 13, 700));
        auto* second = text(_todayJournal->content.isEmpty() ? _todayJournal->reflection : _todayJournal->content, "journalText",
                            inner, "secondary", 12, 500);
        second->setWordWrap(true);
        // Leaves room for two lines and 2 pixels more, and longer text is cut off. A line spacing
        // of 15 gives a limit of 32.
        second->setMaximumHeight(second->fontMetrics().lineSpacing() * 2 + 2);
        lines->addWidget(second);
    } else {
        lines->addWidget(text(QStringLiteral("Today's Prompt:"), "journalPromptCaption", inner, "muted", 12, 600));
        auto* prompt = text(QStringLiteral("\"What was your biggest breakthrough today?\""), "journalPrompt", inner, "primary", 13, 500);
        QFont f = prompt->font();
        f.setItalic(true);
        prompt->setFont(f);
        prompt->setWordWrap(true);
        // Measured after the italic font is set, so the limit fits the font the prompt is drawn
        // in.
        prompt->setMaximumHeight(prompt->fontMetrics().lineSpacing() * 2 + 2);
        lines->addWidget(prompt);
    }
    row->addLayout(lines, 1);
    auto* write = button(logged ? QStringLiteral("Edit") : QStringLiteral("Write"), "journalButton", inner);
    write->setFont(AppTheme::font(13, 800));
    connect(write, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(10); });
    row->addWidget(write, 0, Qt::AlignVCenter);
    col->addWidget(inner);
    return card;
}

// ------------------------------------------------------------------------------------------------ actions

void HomeDashboardScreen::_selectDay(int index) {
    // Kept in the member, so that later refreshes and rebuilds mark the same day. Nothing is
    // fetched, as the week's figures are already held.
    _selectedDayIndex = index;
    // Only the week card changes: its bars slide to their new colours.
    if (_weekCard)
        _updateWeekCard();
    else
        _rebuild();
}

void HomeDashboardScreen::_exportTodaySummary() {
    _showMessage(QStringLiteral("Exporting Today's Summary PDF..."));
    const auto path = FileDialogs::pickPdfFile(this, QStringLiteral("todays-summary-") + now().date().toString(Qt::ISODate) + QStringLiteral(".pdf"));
    // No path means no file was chosen, so nothing is written and no further message is shown.
    if (!path) return;
    const QLocale enUs(QLocale::English, QLocale::UnitedStates);
    // _dashboardData is read after the dialog has returned, so the PDF holds the figures of that
    // moment and not those of the click. The result decides which message names the path.
    if (DashboardPdfExport::writeTodaySummary(*path, _dashboardData, enUs.toString(now().date(), QStringLiteral("dddd, d MMM yyyy"))))
        _showMessage(QStringLiteral("Saved ") + *path);
    else
        _showMessage(QStringLiteral("Could not write ") + *path);
}
