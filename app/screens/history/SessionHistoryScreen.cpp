/*
 * Builds the session history page and keeps it in step with the stored and fetched sessions. Data
 * runs one way: sessions become _rows, the chosen category and the search text narrow them to
 * _shown, and growList turns _shown into cards a batch at a time as the reader scrolls. The tiles
 * and the distribution card are worked out from _rows, so filtering leaves them alone. The
 * counters _built and _batchEnd index into _shown and have to change together with it. Loading,
 * deleting and clearing are coroutines that hold a QPointer to the screen, because it can be
 * destroyed while they wait.
 */
#include "screens/history/SessionHistoryScreen.h"

#include "theme/FocusRing.h"
#include "widgets/common/PageBackground.h"
#include "core/Async.h"
#include "core/Log.h"
#include "screens/habits/HabitsText.h"
#include "screens/history/SessionHistoryCards.h"
#include "widgets/common/KeyboardFocus.h"
#include "widgets/common/PullToRefreshArea.h"
#include "services/sessions/FocusTimerService.h"
#include "theme/ThemeFollow.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "theme/ShadeColors.h"

#include <QCoro/QCoroTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The page's left and right margin. updateWide takes it off twice, so the breakpoint is compared
// with the width left for content.
constexpr int kSide = 20;
// The rounded field around the search input.
class SearchBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { history_cards::paintBox(this, 14); }
};

// The colour is drawn into the icon when the button is made, so it stays as given;
// PrimaryIconButton is the one that looks its colour up at each paint.
QToolButton* iconButton(const QString& icon, const QString& name, const QColor& color, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setProperty("buttonStyle", QStringLiteral("icon"));
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icon::icon(icon, 20, color));
    b->setIconSize(QSize(20, 20));
    return b;
}

QLabel* historyIconLabel(const QString& icon, int size, const ThemeColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    ThemeFollow::setIconPicture(label, icon, size, color);
    label->setFixedSize(size, size);
    return label;
}

// An icon-only button in the theme's primary text colour, read at paint time so it follows theme changes.
class PrimaryIconButton final : public QToolButton {
public:
    PrimaryIconButton(const QString& icon, const QString& name, QWidget* parent)
        : QToolButton(parent), _icon(icon) {
        setProperty("buttonStyle", QStringLiteral("icon"));
        setAccessibleName(name);
        setToolTip(name);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(36, 36);
    }

protected:
    // The base paint is not called, so the hover and focus disc has to be drawn here, or the
    // button would show neither state. In the fixed 36 px square the disc is 34 px across and the
    // 8 px inset leaves a 20 px icon.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || FocusRing::shown(this)) {
            p.setPen(Qt::NoPen);
            p.setBrush(AppColors::getCardSurfaceLight(this));
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        Icon::paint(p, QRectF(rect()).adjusted(8, 8, -8, -8), _icon, AppColors::getTextPrimary(this));
    }

private:
    QString _icon;
};

// An icon tile tinted with its colour.
class IconTile final : public QWidget {
public:
    IconTile(const QString& icon, const QColor& color, QWidget* parent)
        : QWidget(parent), _icon(icon), _color(color) {
        setFixedSize(44, 44);
    }

protected:
    // The box is the icon's own colour at 14% opacity, so one colour sets both. An inset of 11 px
    // in the 44 px tile leaves a 22 px icon.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(_color, 0.14));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        Icon::paint(p, QRectF(rect()).adjusted(11, 11, -11, -11), _icon, _color);
    }

private:
    QString _icon;
    QColor _color;
};

} // namespace

// Widgets come first and data last: the calls at the end reach _filterRow, _figures,
// _distribution, _listLayout, _empty and _scroll, which must all exist by then. The load starts
// after the first cards are built, so it finds a complete page to update.
SessionHistoryScreen::SessionHistoryScreen(QWidget* parent)
    : QWidget(parent), _selectedCategory(SessionHistoryFigures::allCategory),
      _categories(SessionHistoryFigures::initialCategories()) {
    setObjectName(QStringLiteral("sessionHistoryScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    _scroll = new PullToRefreshArea();
    _scroll->setObjectName(QStringLiteral("historyScroll"));
    _scroll->setProperty("slimScrollBars", true);
    auto* page = new PageBackground();
    page->setObjectName(QStringLiteral("historyPage"));
    _scroll->setWidget(page);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, &SessionHistoryScreen::refresh);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(kSide, 16, kSide, 0);
    column->setSpacing(16);

    // Breadcrumb.
    auto* crumbs = new QHBoxLayout();
    crumbs->setSpacing(2);
    auto* study = new QPushButton(QStringLiteral("Study"), page);
    study->setObjectName(QStringLiteral("historyBreadcrumbStudy"));
    study->setProperty("buttonStyle", QStringLiteral("link"));
    study->setIcon(Icon::icon(QStringLiteral("chevron_left"), 16, kSky));
    study->setCursor(Qt::PointingHandCursor);
    frame::setAccessibleRole(study, QAccessible::Link);
    connect(study, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(timerScreenIndex); });
    crumbs->addWidget(study);
    crumbs->addWidget(habits_text::label(QStringLiteral(" > Sessions"), 12, 600, QStringLiteral("muted"), page));
    crumbs->addStretch(1);
    column->addLayout(crumbs);

    // Header.
    auto* header = new QVBoxLayout();
    header->setSpacing(12);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(12);
    auto* back =
        new PrimaryIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back to Focus Timer"), page);
    back->setObjectName(QStringLiteral("historyBack"));
    connect(back, &QToolButton::clicked, this, [this] { Q_EMIT navigateRequested(timerScreenIndex); });
    titleRow->addWidget(back, 0, Qt::AlignVCenter);
    titleRow->addWidget(new IconTile(QStringLiteral("schedule"), kViolet, page), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = habits_text::label(QStringLiteral("Session History"), 22, 900, QStringLiteral("primary"), page);
    title->setObjectName(QStringLiteral("historyTitle"));
    titles->addWidget(title);
    auto* subtitle = habits_text::label(QStringLiteral("All your study sessions with feedback, mood, and notes"),
                                        13, 500, QStringLiteral("secondary"), page);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    titleRow->addLayout(titles, 1);
    header->addLayout(titleRow);
    auto* clear = new QPushButton(QStringLiteral("Clear History"), page);
    clear->setObjectName(QStringLiteral("historyClear"));
    clear->setProperty("frameButton", QStringLiteral("outlined"));
    clear->setIcon(Icon::icon(QStringLiteral("delete_outline"), 18, AppColors::error()));
    clear->setCursor(Qt::PointingHandCursor);
    // The test is on _rows, not on the rows in view: a filter that hides every card still leaves
    // the button working, and clearing covers the whole history rather than the filtered part.
    connect(clear, &QPushButton::clicked, this, [this] {
        if (_rows.isEmpty()) return;
        async::startDetached(_clearHistory(), QStringLiteral("history clear"));
    });
    header->addWidget(clear, 0, Qt::AlignLeft);
    column->addLayout(header);

    // Figures.
    auto* figures = new QHBoxLayout();
    figures->setSpacing(12);
    struct Figure {
        const char* icon;
        QColor color;
        const char* label;
    };
    // The order has to match SessionHistoryFigures::figureValues, since updateFigures pairs tiles
    // and values by position alone. The texts go through fromLatin1, so a character outside
    // Latin-1 would come out wrong here.
    const Figure kinds[] = {{"schedule", kViolet, "Sessions"},
                            {"timelapse", kSky, "Total Duration"},
                            {"timer", kEmerald, "Avg / Session"},
                            {"verified", kAmber, "Avg Accuracy"}};
    for (const Figure& f : kinds) {
        auto* tile =
            new HistoryFigureTile(QString::fromLatin1(f.icon), f.color, QString::fromLatin1(f.label), page);
        figures->addWidget(tile, 1);
        _figures.append(tile);
    }
    column->addLayout(figures);

    // Search.
    auto* searchBox = new SearchBox(page);
    searchBox->setObjectName(QStringLiteral("historySearchBox"));
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 4, 6, 4);
    searchRow->setSpacing(8);
    searchRow->addWidget(historyIconLabel(QStringLiteral("search"), 20, ThemeColor::TextSecondary, searchBox));
    _search = new QLineEdit(searchBox);
    _search->setObjectName(QStringLiteral("historySearch"));
    _search->setProperty("bare", true);
    _search->setPlaceholderText(QStringLiteral("Search session notes or subjects..."));
    _search->setAccessibleName(QStringLiteral("Search session notes or subjects..."));
    _search->setMinimumHeight(36);
    searchRow->addWidget(_search, 1);
    _clearSearch = iconButton(QStringLiteral("close"), QStringLiteral("Clear search"), kSlate, searchBox);
    _clearSearch->setObjectName(QStringLiteral("historySearchClear"));
    _clearSearch->hide();
    // Clearing the input emits textChanged, so onSearchChanged both rebuilds the list and hides
    // this button; nothing more is needed here.
    connect(_clearSearch, &QToolButton::clicked, this, [this] { _search->clear(); });
    searchRow->addWidget(_clearSearch);
    connect(_search, &QLineEdit::textChanged, this, &SessionHistoryScreen::onSearchChanged);
    column->addWidget(searchBox);

    // Filter chips.
    _filterRow = new QWidget(page);
    auto* filterLayout = new QHBoxLayout(_filterRow);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterLayout->setSpacing(8);
    auto* filterIcon = historyIconLabel(QStringLiteral("filter_list"), 20, kSlate, _filterRow);
    filterIcon->setAccessibleName(QStringLiteral("Filter by subject"));
    filterLayout->addWidget(filterIcon);
    column->addWidget(_filterRow);

    // The distribution card and the list.
    auto* body = new QHBoxLayout();
    body->setSpacing(20);
    // The card and the list share the width 4 to 6. When updateWide hides the card, the layout
    // gives its part to the list.
    _distribution = new HistoryDistributionCard(page);
    body->addWidget(_distribution, 4, Qt::AlignTop);
    _list = new QWidget(page);
    _list->setObjectName(QStringLiteral("historyList"));
    _list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    frame::setAccessibleRole(_list, QAccessible::List);
    _list->setAccessibleName(QStringLiteral("Study sessions"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(12);
    body->addWidget(_list, 6, Qt::AlignTop);
    column->addLayout(body);
    column->addSpacing(90);
    column->addStretch(1);

    // The empty view stands in the list's place when no row is shown.
    _empty = new QWidget(_list);
    _empty->setObjectName(QStringLiteral("historyEmpty"));
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->setSpacing(8);
    emptyColumn->addWidget(
        new EmptyStateView(QStringLiteral("history"), QStringLiteral("No Study Sessions Found"),
                           QStringLiteral("Start a focus timer to record your study sessions!"), 30, _empty));
    auto* start = new QPushButton(QStringLiteral("Start Focus Timer"), _empty);
    start->setObjectName(QStringLiteral("historyStartTimer"));
    start->setProperty("frameButton", QStringLiteral("accent"));
    start->setIcon(Icon::icon(QStringLiteral("timer"), 18, AppColors::onSky()));
    start->setCursor(Qt::PointingHandCursor);
    connect(start, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(timerScreenIndex); });
    emptyColumn->addWidget(start, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(20);
    // The empty view stays in the list's layout beside the cards and is only shown or hidden.
    // cards() passes over it because it is not a SessionHistoryCard, so rebuilding never removes
    // it.
    _listLayout->addWidget(_empty);

    QScrollBar* bar = _scroll->verticalScrollBar();
    // Two signals are needed: the value changes when the reader scrolls, the range when the page
    // grows or shrinks. After a batch is laid out the range change brings another check, so
    // batches go on until the list's end is more than a screen away.
    connect(bar, &QScrollBar::valueChanged, this, &SessionHistoryScreen::scheduleGrow);
    connect(bar, &QScrollBar::rangeChanged, this, &SessionHistoryScreen::scheduleGrow);

    // The stored sessions show at once: all of them when the service holds them; otherwise the first batch, read
    // alone, and the rest read off the interface's thread and shown as they come in.
    auto& sessions = FocusTimerService::instance();
    // An optional list tells "not held yet" from "held but empty". In the second case nothing is
    // read from the store here, and the load below skips the store as well.
    const std::optional<QList<StudySessionModel>> held = sessions.heldSessions();
    const QList<StudySessionModel> cached = held ? *held : sessions.firstSessions(cardBatch);
    // With nothing to show at first the skeleton stands in for the page until the load ends or
    // finds stored sessions.
    _loading = cached.isEmpty();
    _rows = SessionHistoryFigures::rowsFrom(cached);
    _loader = new SkeletonLoader(
        _loading, [] { return GenericListSkeleton(4, QStringLiteral("Session History")); }, _scroll, this);
    outer->addWidget(_loader);
    setCategories(_categories);
    updateWide();
    updateFigures();
    rebuildList();
    // Then the whole stored list when only its first batch was read, and the server's.
    async::startDetached(_loadHistoryData(held.has_value()), QStringLiteral("history load"));
}

SessionHistoryScreen::~SessionHistoryScreen() = default;

// Counts every row that passes the filter, including those whose cards are not built yet, so it
// can be longer than cards().
QList<SessionHistoryRow> SessionHistoryScreen::shownRows() const {
    return _shown;
}

QStringList SessionHistoryScreen::figureValues() const {
    QStringList out;
    for (const HistoryFigureTile* tile : _figures)
        out << tile->value();
    return out;
}

// Read from the layout rather than from _list's children: a removed card remains a child until its
// deferred deletion runs, but has already left the layout. The result is a separate list, so
// callers can take cards out of the layout while going through it.
QList<SessionHistoryCard*> SessionHistoryScreen::cards() const {
    QList<SessionHistoryCard*> out;
    for (int i = 0; i < _listLayout->count(); ++i)
        if (auto* card = qobject_cast<SessionHistoryCard*>(_listLayout->itemAt(i)->widget())) out << card;
    return out;
}

void SessionHistoryScreen::refresh() {
    async::startDetached(_loadHistoryData(), QStringLiteral("history load"));
}

// With cacheShown the page already has the whole stored list and only the server is asked.
// Otherwise the stored list replaces the first batch, then the server's answer replaces that. An
// empty answer for sessions or subjects leaves what is shown in place. Both success and failure
// reach the end, where the pull-to-refresh is finished and loadFinished is sent, provided the
// screen still exists.
QCoro::Task<> SessionHistoryScreen::_loadHistoryData(bool cacheShown) {
    QPointer<SessionHistoryScreen> self(this);
    auto& service = FocusTimerService::instance();
    try {
        if (!cacheShown) {
            // The page built from the first rows has its first frame before the whole list is taken from the store.
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // Each co_await returns to the event loop, where the screen may be deleted. No member
            // may be touched after one until self has been looked at again.
            if (!self) co_return;
            const QList<StudySessionModel> cached = co_await service.loadSessions();
            if (!self) co_return;
            if (!cached.isEmpty()) {
                _populateSessionList(cached);
                setLoading(false);
            } else {
                // Nothing is stored, so the skeleton stays up while the server is asked.
                setLoading(true);
            }
        }
        const int limit = 50;
        const QList<StudySessionModel> fetched = co_await service.fetchSessions(limit);
        const QStringList tags = co_await service.fetchUserSubjects();
        // One check after both requests is enough, as nothing between them touches the screen.
        if (self) {
            if (!tags.isEmpty()) setCategories(SessionHistoryFigures::categoriesFrom(tags));
            if (!fetched.isEmpty()) _populateSessionList(fetched);
            setLoading(false);
        }
    } catch (...) {
        // A failed load is only logged: the skeleton goes away and the rows shown before it stay.
        logx::line(lcUi(),
                   QStringLiteral("[History Load Error]: ") + async::errorText(std::current_exception()));
        if (self) setLoading(false);
    }
    if (!self) co_return;
    _scroll->finishRefresh();
    Q_EMIT loadFinished();
}

// The category and the search text are kept, so sessions arriving while the reader filters appear
// already filtered.
void SessionHistoryScreen::_populateSessionList(const QList<StudySessionModel>& sessions) {
    _rows = SessionHistoryFigures::rowsFrom(sessions);
    updateFigures();
    rebuildList();
}

void SessionHistoryScreen::setLoading(bool loading) {
    _loading = loading;
    if (_loader) _loader->setLoading(loading);
}

// The constructor passes the very list _categories already holds; the test on _pills lets that
// first call through to build the bar. Later calls with an unchanged list return early.
void SessionHistoryScreen::setCategories(const QStringList& categories) {
    if (_pills && categories == _categories) return; // the chips stay where they were scrolled to
    _categories = categories;
    if (_pills) {
        // deleteLater leaves the old bar alive until the event loop runs, so it is hidden at once
        // to keep two bars from showing together.
        _pills->hide();
        _pills->deleteLater();
    }
    _pills = new CategoryPillBar(
        _categories, _selectedCategory, [this](const QString& c) { selectCategory(c); }, {}, 0, _filterRow);
    _pills->setObjectName(QStringLiteral("historyCategories"));
    // Room for the sideways scroll bar below the chips, so on a narrow window it does not cover them.
    if (auto* area = _pills->findChild<QScrollArea*>()) {
        const int bar = area->horizontalScrollBar()->sizeHint().height();
        area->setFixedHeight(area->height() + bar);
        // Aligned to the top, the chips keep their place and the added height lies below them,
        // where the scroll bar goes.
        area->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    _filterRow->layout()->addWidget(_pills);
    _pills->setVisible(!_filterRow->isHidden()); // shown now, not on the layout's next turn
}

void SessionHistoryScreen::selectCategory(const QString& category) {
    if (category == _selectedCategory) return;
    _selectedCategory = category;
    // The chips stay where they were scrolled to: only their highlight moves.
    const QList<QPushButton*> pills = _pills->findChildren<QPushButton*>(QStringLiteral("categoryPill"));
    // Buttons and categories are paired by position, so this relies on findChildren giving the
    // pills in the order of _categories.
    for (qsizetype i = 0; i < pills.size() && i < _categories.size(); ++i) {
        frame::setAccessibleSelected(pills[i], _categories[i] == category);
        // A style sheet does not match its property rules again when a property changes; taking
        // the style off and putting it back makes it do so.
        pills[i]->style()->unpolish(pills[i]);
        pills[i]->style()->polish(pills[i]);
    }
    rebuildList();
}

void SessionHistoryScreen::onSearchChanged(const QString& text) {
    _searchQuery = text.toLower();
    _clearSearch->setVisible(!_searchQuery.isEmpty());
    rebuildList();
}

// Works from _rows, whatever the filter shows. For example, three sessions of 1500, 1500 and 600
// seconds make 3600 seconds, so the first three tiles read "3", "1h 0m" and "20m". While only the
// first batch is read the figures cover that batch, and they are set again when more rows arrive.
void SessionHistoryScreen::updateFigures() {
    const QStringList values = SessionHistoryFigures::figureValues(_rows);
    for (qsizetype i = 0; i < _figures.size() && i < values.size(); ++i)
        _figures[i]->setValue(values[i]);
    _distribution->setRows(_rows);
}

void SessionHistoryScreen::rebuildList() {
    for (SessionHistoryCard* card : cards()) {
        // Out of the layout first, so that cards() no longer finds a card that is only waiting to
        // be deleted.
        _listLayout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    _shown = SessionHistoryFigures::shownRows(_rows, _selectedCategory, _searchQuery);
    // Both counters belong to the old _shown and must be reset with it. If _built stayed at 40
    // while the new list had 10 rows, growList would return at its first test and no card would
    // appear.
    _built = 0;
    _batchEnd = 0;
    _empty->setVisible(_shown.isEmpty());
    growList(true);
}

void SessionHistoryScreen::scheduleGrow() {
    // The scroll bar changes in steps while the page is laid out (range, then a clamped value): the list is
    // measured once they are over.
    if (_growQueued) return;
    _growQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before growList runs, because growList may itself ask for another pass, which a
        // raised flag would swallow.
        _growQueued = false;
        growList();
    });
}

// Keeps _built <= _batchEnd <= _shown.size(), with one card in the layout for each of the first
// _built rows, in order. A call first decides whether a new batch may begin, by moving _batchEnd,
// then builds cards up to it. With windowOnly it stops once the window is filled and leaves the
// rest to a queued pass; a full call finishes the batch.
void SessionHistoryScreen::growList(bool windowOnly) {
    if (_built >= _shown.size()) return;
    if (_built >= _batchEnd) {
        if (windowOnly && _built > 0) return;
        // The first batch always; later ones once the reader is within a screen of the list's end.
        if (_built > 0) {
            const QScrollBar* bar = _scroll->verticalScrollBar();
            // The distance still to scroll is compared with one viewport. With a maximum of 3000
            // and a viewport of 700, the next batch begins from position 2300 on. The floor of 200
            // serves while the viewport is still very small.
            if (bar->maximum() - bar->value() > qMax(200, _scroll->viewport()->height())) return;
        }
        _batchEnd = qMin(_shown.size(), _built + cardBatch);
    }
    // Before a frame only the cards that can fill the window are built (the screen's height stands for the part
    // of the list in view); the rest of the batch follows on the event loop's next pass.
    const int room = windowOnly ? qMax(200, height()) : QWIDGETSIZE_MAX;
    // Cards already built count first, so a repeated window-only call adds just what is missing.
    // At a height of 800 and rows without notes, each card counts 64 + 12 = 76: ten make 760,
    // which still fits, so an eleventh is built and the total of 836 ends the loop, if the batch
    // is that long.
    int filled = 0;
    for (qsizetype i = 0; i < _built && filled <= room; ++i)
        filled += estimatedCardHeight(_shown[i]) + _listLayout->spacing();
    const qsizetype before = _built;
    while (_built < _batchEnd && filled <= room) {
        auto* card = new SessionHistoryCard(_shown[_built], _list);
        // The card keeps its own copy of the row, so its button still names the right session
        // after _shown has changed. The card is the sender, so it exists whenever this runs.
        connect(card, &SessionHistoryCard::deleteRequested, this, [this, card] {
            async::startDetached(_deleteSession(card->row()), QStringLiteral("history delete"));
        });
        _listLayout->addWidget(card);
        filled += estimatedCardHeight(_shown[_built]) + _listLayout->spacing();
        ++_built;
    }
    // Cards made after the page join the end of the window's Tab chain: they go back after the ones above them.
    if (_built != before) KeyboardFocus::keepReadingOrder(_list);
    if (_built < _batchEnd) scheduleGrow();
}

int SessionHistoryScreen::estimatedCardHeight(const SessionHistoryRow& row) {
    // A card's height is known only once it is laid out; these are its least, so the window is always filled.
    return row.notes.isEmpty() ? 64 : 120;
}

// The row is taken by value because the coroutine outlives the call: while the dialog is open a
// reload may delete the card the row came from. For the same reason the session is looked up by id
// afterwards and not by a remembered position.
QCoro::Task<> SessionHistoryScreen::_deleteSession(SessionHistoryRow row) {
    QPointer<SessionHistoryScreen> self(this);
    const QString item = QStringLiteral("Session \"") + row.subject + QStringLiteral(" (") +
                         SessionHistoryFigures::durationText(row.durationSeconds) + QStringLiteral(")\"");
    const QString message = QStringLiteral("Are you sure you want to delete this study session log?");
    const bool confirmed = co_await showConfirmDeleteDialog(this, item, message);
    if (!confirmed || !self) co_return;

    const QString id = row.id;
    _rows.removeIf([&](const SessionHistoryRow& r) { return r.id == id; });
    // Only the cards of this id go, so the reader keeps the place scrolled to.
    qsizetype builtGone = 0;
    // Counted before the rows leave _shown, while positions below _built still match the built
    // cards.
    for (qsizetype i = 0; i < _built; ++i)
        if (_shown[i].id == id) ++builtGone;
    _shown.removeIf([&](const SessionHistoryRow& r) { return r.id == id; });
    _built -= builtGone;
    // Keeps the batch end inside the shorter list. Deleting one of 20 built cards when many more
    // rows remain gives _built 19 and _batchEnd 20, so the growList call below builds one card to
    // make up for it.
    _batchEnd = qMin(_batchEnd, _shown.size());
    for (SessionHistoryCard* card : cards()) {
        if (card->row().id != id) continue;
        _listLayout->removeWidget(card);
        card->hide();
        card->deleteLater();
    }
    _empty->setVisible(_shown.isEmpty());
    updateFigures();
    growList();

    if (!id.isEmpty()) co_await FocusTimerService::instance().deleteSession(id);
    // The service call is another wait, so self is checked again; the message is left out when the
    // reader has moved to another page.
    if (self && self->isVisible()) self->showSnack(QStringLiteral("Session log deleted ✓"));
}

// After the confirmation the page is emptied first and the service is asked afterwards. The
// history is then loaded again, so what appears at the end is what the service returns.
QCoro::Task<> SessionHistoryScreen::_clearHistory() {
    QPointer<SessionHistoryScreen> self(this);
    const QString item = QStringLiteral("All Session History");
    const QString message = QStringLiteral("Are you sure you want to permanently delete all logged study "
                                           "sessions? This action cannot be undone.");
    const bool confirmed = co_await showConfirmDeleteDialog(this, item, message);
    if (!confirmed || !self) co_return;
    _rows.clear();
    updateFigures();
    rebuildList();
    setLoading(true);
    co_await FocusTimerService::instance().clearAllSessions();
    if (!self) co_return;
    // A QCoro task starts running at the call, up to its first wait. Awaiting it here holds the
    // message back until the reload has ended.
    QCoro::Task<> reload = _loadHistoryData();
    co_await std::move(reload);
    if (self && self->isVisible()) self->showSnack(QStringLiteral("All session history cleared ✓"));
}

// Without a navigator the message is dropped silently.
void SessionHistoryScreen::showSnack(const QString& text) {
    if (Navigator* navigator = NavigationService::instance().navigator())
        navigator->showSnackBar(text, SnackKind::Success, 4000);
}

// The constructor fills the list before the page has its real height, so the first proper size
// usually asks for more cards. Only a batch already begun is continued here; later batches are
// left to scrolling.
void SessionHistoryScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateWide();
    // A taller window shows more of the batch begun before it had its size.
    if (_built < _batchEnd) growList(true);
}

// The distribution card shows only when the content, without both margins, reaches wideBreakpoint:
// the screen must be at least 40 px wider than that. updateFigures fills the card even while it is
// hidden, so it is up to date when the window widens.
void SessionHistoryScreen::updateWide() {
    _wide = width() - 2 * kSide >= wideBreakpoint;
    _distribution->setVisible(_wide);
}
