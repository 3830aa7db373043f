/*
 * Shows the ranking of one chosen period: period chips, a podium for the first three rows, a tile
 * for each row, and a bar with the user's own place. Choosing a period stores it, shows cached
 * rows if there are some and starts a fetch; the answer replaces _result, and _render builds the
 * page again from it. _applySearch then only switches the visibility of what _render built, so the
 * tiles have to match _result row for row. For that reason each method that replaces _result calls
 * _render before control returns to the event loop.
 */
#include "screens/leaderboard/LeaderboardScreen.h"

#include "core/Async.h"
#include "screens/leaderboard/LeaderboardFigures.h"
#include "services/leaderboard/LeaderboardService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/common/NetworkImage.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/TintedPill.h"
#include "widgets/navigation/FrameStyle.h"
#include "theme/ThemeFollow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

namespace {

// Below this width the page uses narrower margins, tighter spacing and smaller avatars; a width of
// exactly 360 still gets the roomy form.
constexpr int kLeaderboardCompactWidth = 360;
const QColor kBoardBlue(0x25, 0x63, 0xEB);
const QColor kBoardGold(0xFA, 0xCC, 0x15);
const QColor kBoardBronze(0xCD, 0x7F, 0x32);

// A round picture in a ring of the place colour: the avatar when its address is a web address, else the initial.
class BoardAvatar : public QWidget {
public:
    BoardAvatar(const LeaderboardUser& user, int size, const ThemeColor& ring, QWidget* parent)
        : QWidget(parent), _ring(ring), _initial(leaderboardfigures::initial(user.name)) {
        // Four pixels on each side are left for the ring. With size 44 the widget is 52 wide, the
        // picture covers 4 to 48, and the 2-pixel pen on an ellipse inset by 2 covers 1 to 3,
        // clear of the picture.
        setFixedSize(size + 8, size + 8);
        setAccessibleName(user.name);
        const QString url = user.avatarUrl.value_or(QString());
        if (url.startsWith(u"http")) {
            auto* image = new NetworkImage(this);
            image->setGeometry(4, 4, size, size);
            image->setCornerRadius(size / 2.0);
            image->setUrl(url); // never with the token: an address from another user's row
        }
    }

protected:
    // The initial is painted even when there is a picture: a child widget draws over its parent,
    // so the letter shows wherever the picture leaves the circle uncovered.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        const QColor ring = _ring.resolve();
        p.setPen(QPen(ring, 2));
        p.setBrush(frame::withAlpha(ring, 0.15));
        p.drawEllipse(r);
        p.setPen(ring);
        QFont f = font();
        // The letter scales with the circle: size 44 gives a circle 48 high and a font of 20
        // pixels.
        f.setPixelSize(int(r.height() * 0.42));
        f.setBold(true);
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, _initial);
    }

private:
    // Kept unresolved, since paintEvent looks the colour up on each paint; a colour resolved once
    // in the constructor would not follow a later change.
    ThemeColor _ring;
    QString _initial;
};

TintedPill* boardPill(const QString& text, const ThemeColor& color, QWidget* parent, const char* name) {
    auto* pill = new TintedPill(text, color, parent);
    pill->setFont(AppTheme::font(11, 700));
    pill->setObjectName(QString::fromLatin1(name));
    return pill;
}

} // namespace

// Builds the fixed frame once; the chips, the list and the standing bar get only an empty layout
// here, which the render methods fill. The order at the end matters: cached rows are stored first,
// then drawn, and the fetch starts last, silently when there was something to draw.
LeaderboardScreen::LeaderboardScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("leaderboardScreen"));
    setAccessibleName(QStringLiteral("Hall of Fame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 10, 12, 6);
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, this, 22);
    back->setObjectName(QStringLiteral("leaderboardBack"));
    connect(back, &QToolButton::clicked, this, &LeaderboardScreen::backRequested);
    bar->addWidget(back);
    _titleBox = new QWidget(this);
    auto* titles = new QVBoxLayout(_titleBox);
    titles->setContentsMargins(0, 0, 0, 0);
    titles->setSpacing(0);
    auto* title = frame::label(QStringLiteral("\U0001F3C6 Hall of Fame"), 18, 800, QStringLiteral("primary"), _titleBox);
    title->setObjectName(QStringLiteral("leaderboardTitle"));
    titles->addWidget(title);
    titles->addWidget(frame::label(QStringLiteral("Global Study Leaderboard"), 11, 500, QStringLiteral("muted"), _titleBox));
    bar->addWidget(_titleBox, 1);
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("leaderboardSearch"));
    _search->setPlaceholderText(QStringLiteral("Search scholar or exam..."));
    _search->setAccessibleName(QStringLiteral("Search scholar or exam"));
    _search->setProperty("bare", true);
    _search->hide();
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchQuery = text.trimmed();
        _applySearch();
    });
    bar->addWidget(_search, 1);
    _searchButton = frame::iconButton(QStringLiteral("search"), QStringLiteral("Search"), ThemeColor::TextPrimary, this);
    _searchButton->setObjectName(QStringLiteral("leaderboardSearchButton"));
    connect(_searchButton, &QToolButton::clicked, this, [this] { setSearching(!_isSearching); });
    bar->addWidget(_searchButton);
    auto* refresh = frame::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), ThemeColor::TextPrimary, this);
    refresh->setObjectName(QStringLiteral("leaderboardRefresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { _loadLeaderboard(); });
    bar->addWidget(refresh);
    outer->addLayout(bar);

    _periodBar = new QWidget(this);
    _periodBar->setObjectName(QStringLiteral("leaderboardPeriods"));
    // _renderPeriods casts this widget's layout to QHBoxLayout without a check, and
    // _renderStanding does the same with the bar's, so the layout type made here must match those
    // casts.
    new QHBoxLayout(_periodBar);
    outer->addWidget(_periodBar);

    _scroll = new PullToRefreshArea(this);
    _scroll->setObjectName(QStringLiteral("leaderboardScroll"));
    _scroll->setWidgetResizable(true);
    auto* page = new PageBackground;
    _scroll->setWidget(page);
    // QScrollArea::setWidget turns autoFillBackground on, so it can only be switched off after
    // that call.
    page->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _list = new QVBoxLayout(page);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] { _loadLeaderboard(); });
    outer->addWidget(_scroll, 1);

    _standing = new frame::Panel(this);
    _standing->setObjectName(QStringLiteral("leaderboardStanding"));
    new QHBoxLayout(_standing);
    outer->addWidget(_standing);

    if (auto cached = LeaderboardService::instance().getCachedLeaderboard(_selectedPeriod); cached && !cached->users.isEmpty()) {
        _result = *cached;
        _isLoading = false;
    }
    _renderPeriods();
    _render();
    _loadLeaderboard(!_isLoading);
}

LeaderboardScreen::~LeaderboardScreen() = default;

void LeaderboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = width() < kLeaderboardCompactWidth;
    // Avatar sizes, font sizes and margins are fixed when the widgets are built, so crossing the
    // limit needs a rebuild, while other resizes skip that cost. Going from 400 to 350 rebuilds;
    // going on from 350 to 340 does not.
    if (compact == _compact) return;
    _compact = compact;
    _render();
}

void LeaderboardScreen::selectPeriod(const QString& period) {
    if (period == _selectedPeriod) return;
    const auto cached = LeaderboardService::instance().getCachedLeaderboard(period);
    _selectedPeriod = period;
    // An empty cached ranking counts as no cache: the page then shows the loading text until the
    // server answers, not the empty state.
    const bool hasRows = cached && !cached->users.isEmpty();
    if (hasRows) _result = *cached;
    // Set here because _loadLeaderboard raises the flag only while _result is empty, and after an
    // earlier load it still holds the other period's rows. The flag keeps those rows out of the
    // list under the new chip.
    _isLoading = !hasRows;
    _renderPeriods();
    _render();
    _loadLeaderboard(hasRows);
}

void LeaderboardScreen::setSearching(bool searching) {
    _isSearching = searching;
    _titleBox->setVisible(!searching);
    _search->setVisible(searching);
    _searchButton->setIcon(Icon::icon(searching ? QStringLiteral("close") : QStringLiteral("search"), 20, ThemeColor::TextPrimary));
    _searchButton->setAccessibleName(searching ? QStringLiteral("Close search") : QStringLiteral("Search"));
    if (searching) {
        _search->setFocus();
    } else {
        // Clearing the field emits textChanged, whose handler already empties the query and
        // applies it, but only if there was text. The two lines below give the same end state when
        // the field was empty.
        _search->clear();
        _searchQuery.clear();
        _applySearch();
    }
}

// Runs from the button of the empty state, which _render throws away while its click is still
// being handled. The cache is read only when the period really changes; otherwise the result in
// hand stays until the fetch answers.
void LeaderboardScreen::resetTimePeriod() {
    const bool changed = _selectedPeriod != u"THIS_WEEK";
    _selectedPeriod = QStringLiteral("THIS_WEEK");
    _searchQuery.clear();
    if (changed)
        if (auto cached = LeaderboardService::instance().getCachedLeaderboard(_selectedPeriod); cached && !cached->users.isEmpty())
            _result = *cached;
    _renderPeriods();
    _render();
    _loadLeaderboard();
}

void LeaderboardScreen::_loadLeaderboard(bool isSilent) {
    // The loading text replaces the page only when there is nothing to show yet. A refresh with a
    // result in hand leaves the rows in place until the new ones arrive.
    if (!isSilent && !_result) {
        _isLoading = true;
        _render();
    }
    async::startDetached(_runLoad(_selectedPeriod), QStringLiteral("LeaderboardScreen.load"));
}

// The period is taken by value so that it lives in the coroutine's own frame; a reference to
// _selectedPeriod would change with the user's next choice and make the comparison after the wait
// pointless.
QCoro::Task<> LeaderboardScreen::_runLoad(QString period) {
    QPointer<LeaderboardScreen> self(this);
    const LeaderboardResult answer = co_await LeaderboardService::instance().fetchLeaderboard(period);
    // The screen can be destroyed during the wait, and the coroutine runs detached from it, so no
    // member may be touched before this check.
    if (!self) co_return;
    // Done before the period is compared, so a late answer still ends the pull indicator. Such an
    // answer changes nothing else and emits no loadFinished.
    _scroll->finishRefresh();
    // A late answer for a period the user has left would show the wrong ranking under the chip.
    if (period != _selectedPeriod) co_return;
    _result = answer;
    _isLoading = false;
    _render();
    Q_EMIT loadFinished();
}

void LeaderboardScreen::_renderPeriods() {
    auto* row = static_cast<QHBoxLayout*>(_periodBar->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        // deleteLater is needed because selectPeriod gets here from a chip's own click handler:
        // the chip, and the lambda whose captured period is still in use, must outlive the call.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    row->setContentsMargins(12, 0, 12, 6);
    for (const auto& [value, label] : leaderboardfigures::periods()) {
        auto* chip = new QPushButton(label, _periodBar);
        chip->setObjectName(QStringLiteral("period_") + value);
        chip->setAccessibleName(label);
        chip->setCheckable(true);
        chip->setChecked(value == _selectedPeriod);
        chip->setProperty("buttonStyle", QStringLiteral("segment"));
        frame::setAccessibleRole(chip, QAccessible::PageTab);
        frame::setAccessibleSelected(chip, value == _selectedPeriod);
        const QString period = value;
        connect(chip, &QPushButton::clicked, this, [this, period, chip] {
            // A click toggles a checkable button before the handler runs, so a click on the
            // current chip would leave it unchecked. This puts the state back first; selectPeriod
            // then returns early for the same period, or rebuilds the row with the new chip
            // checked.
            chip->setChecked(period == _selectedPeriod);
            selectPeriod(period);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
}

// Throws away the whole list and builds it again from _result, _isLoading and _compact. The search
// text plays no part in what is built; the closing call to _applySearch decides what is visible.
void LeaderboardScreen::_render() {
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Taking the item out of the layout leaves the widget a visible child of the page, so
            // it is hidden at once. Deletion waits for the event loop, because the reset button
            // inside this list may be the sender of the running signal.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These point at widgets now awaiting deletion. They are cleared before the early return for
    // loading, so nothing later can reach a dead widget through them.
    _podium = nullptr;
    _rankingHeader = nullptr;
    _heading = nullptr;
    _tiles.clear();
    _empty = nullptr;
    const int side = _compact ? 12 : 16;
    _list->setContentsMargins(side, 8, side, 24);
    _list->setSpacing(_compact ? 8 : 10);
    auto* page = _scroll->widget();
    _renderStanding();

    if (_isLoading) {
        auto* loading = frame::label(QStringLiteral("Loading\u2026"), 13, 600, QStringLiteral("muted"), page);
        loading->setObjectName(QStringLiteral("leaderboardLoading"));
        loading->setAlignment(Qt::AlignCenter);
        _list->addWidget(loading, 1);
        return;
    }
    // Every row gets its tile once per ranking (the first three stay hidden under the podium until a search), so
    // a keystroke only shows and hides what is built.
    const QList<LeaderboardUser> all = _result ? _result->users : QList<LeaderboardUser>();
    if (!all.isEmpty()) {
        _podium = _buildPodium(all);
        _list->addWidget(_podium);
        auto* header = new QHBoxLayout();
        _heading = frame::label(QStringLiteral("Rankings"), 15, 800, QStringLiteral("primary"), page);
        _heading->setObjectName(QStringLiteral("leaderboardHeading"));
        header->addWidget(_heading, 1);
        if (_result && _result->totalParticipants > 0)
            header->addWidget(frame::label(QStringLiteral("%1 Scholars").arg(_result->totalParticipants), 12, 600,
                                           QStringLiteral("muted"), page));
        // The heading and the count get a widget of their own so that one setVisible call hides
        // the row. setLayout also moves both labels from the page to this widget.
        _rankingHeader = new QWidget(page);
        _rankingHeader->setLayout(header);
        header->setContentsMargins(0, 0, 0, 0);
        _list->addWidget(_rankingHeader);
        _tiles.reserve(all.size());
        for (const LeaderboardUser& row : all) {
            QWidget* tile = _buildTile(row);
            _list->addWidget(tile);
            _tiles.append(tile);
        }
    }
    _applySearch();
}

void LeaderboardScreen::_applySearch() {
    // While loading, _render has built no tiles, so the rows of _result would have nothing to act
    // on. The query is kept and takes effect with the next _render.
    if (_isLoading) return;
    const QList<LeaderboardUser> all = _result ? _result->users : QList<LeaderboardUser>();
    const bool searching = !_searchQuery.isEmpty();
    // An index here is valid for both users and _tiles, since _render appends one tile for each
    // row in the same order.
    const QList<qsizetype> rows = leaderboardfigures::matchingIndexes(all, _searchQuery);
    // A widget just built is neither shown nor hidden yet (its layout would show it later): it is set either way.
    const auto setShown = [](QWidget* w, bool shown) {
        // isHidden tells the widget's own state; isVisible would also be false while a parent is
        // hidden, as in the constructor. Widgets already in the wanted state are left alone, so a
        // keystroke disturbs only the tiles that change.
        if (w && (w->isHidden() == shown || !w->testAttribute(Qt::WA_WState_ExplicitShowHide))) w->setVisible(shown);
    };
    // The page ends in a stretch below the tiles; the empty state takes that room itself.
    const int last = _list->count() - 1;
    // An empty list gives last = -1, which must not reach itemAt. spacerItem is null for an item
    // that holds a widget, so the flag is also false while the empty state is the last item.
    const bool hasTail = last >= 0 && _list->itemAt(last)->spacerItem();
    if (rows.isEmpty()) {
        if (hasTail) delete _list->takeAt(last);
        setShown(_podium, false);
        setShown(_rankingHeader, false);
        for (QWidget* tile : std::as_const(_tiles)) setShown(tile, false);
        // Kept across keystrokes: while nothing matches, the same widget stays and is not added
        // twice. It serves an empty ranking and a search without a match alike.
        if (!_empty) {
            _empty = _buildEmptyState();
            _list->addWidget(_empty, 1);
        }
        return;
    }
    if (_empty) {
        _list->removeWidget(_empty);
        _empty->hide();
        _empty->deleteLater();
        _empty = nullptr;
    }
    setShown(_podium, !searching);
    const QString heading = searching ? QStringLiteral("Search Results (%1)").arg(rows.size()) : QStringLiteral("Rankings");
    // _heading cannot be null here: a matching row means the ranking has rows, and _render builds
    // the heading whenever it has.
    if (_heading->text() != heading) _heading->setText(heading);
    setShown(_rankingHeader, true);
    QList<bool> shown(_tiles.size(), false);
    // Without a query, five rows show only tiles 3 and 4, because the podium holds 0 to 2. With a
    // query the podium is hidden, so a match at index 0 has to show its tile.
    for (const qsizetype i : rows)
        if (searching || i >= 3) shown[i] = true;
    for (qsizetype i = 0; i < _tiles.size(); ++i) setShown(_tiles[i], shown[i]);
    // Needed on the first pass after _render and again after the empty state has gone, as it
    // replaced the stretch. On other passes the old one is still there, and a second would pile up
    // with each keystroke.
    if (!hasTail) _list->addStretch(1);
}

QWidget* LeaderboardScreen::_buildEmptyState() {
    auto* empty = new QWidget(_scroll->widget());
    empty->setObjectName(QStringLiteral("leaderboardEmpty"));
    auto* col = new QVBoxLayout(empty);
    col->setAlignment(Qt::AlignCenter);
    auto* icon = new QLabel(empty);
    ThemeFollow::setIconPicture(icon, QStringLiteral("emoji_events"), 56, ThemeColor::TextMuted);
    icon->setAlignment(Qt::AlignCenter);
    col->addWidget(icon);
    auto* t = frame::label(QStringLiteral("No leaderboard records found"), 16, 800, QStringLiteral("primary"), empty);
    t->setAlignment(Qt::AlignCenter);
    col->addWidget(t);
    auto* m = frame::label(QStringLiteral("Try selecting a different time period"), 13, 500, QStringLiteral("muted"), empty);
    m->setAlignment(Qt::AlignCenter);
    col->addWidget(m);
    auto* reset = new QPushButton(QStringLiteral("Reset Time Period"), empty);
    reset->setObjectName(QStringLiteral("leaderboardReset"));
    reset->setAccessibleName(QStringLiteral("Reset Time Period"));
    reset->setProperty("frameButton", QStringLiteral("outlined"));
    reset->setMinimumHeight(36);
    connect(reset, &QPushButton::clicked, this, &LeaderboardScreen::resetTimePeriod);
    col->addWidget(reset, 0, Qt::AlignCenter);
    return empty;
}

// Lays out the first three rows by their position in the list, not by their rank field, so the
// list has to come in ranking order. The tags are numbered from the position too, while the tiles
// print the rank field.
QWidget* LeaderboardScreen::_buildPodium(const QList<LeaderboardUser>& rows) {
    auto* podium = new frame::Panel(_scroll->widget());
    podium->setObjectName(QStringLiteral("leaderboardPodium"));
    podium->setRadius(20);
    auto* row = new QHBoxLayout(podium);
    row->setContentsMargins(12, 16, 12, 16);
    // Listed from left to right: second, first, third, which puts the winner in the middle. The
    // index is zero-based, so #1 is index 0.
    const struct {
        int index;
        ThemeColor color;
    } places[] = {{1, ThemeColor::TextSecondary}, {0, kBoardGold}, {2, kBoardBronze}};
    for (const auto& place : places) {
        auto* column = new QWidget(podium);
        auto* col = new QVBoxLayout(column);
        col->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        col->setSpacing(4);
        // With fewer than three rows the column stays empty but still takes its third of the
        // width, so a single winner remains in the middle.
        if (place.index < rows.size()) {
            const LeaderboardUser& u = rows[place.index];
            column->setObjectName(QStringLiteral("podiumPlace%1").arg(place.index + 1));
            if (place.index == 0) {
                auto* medal = new QLabel(column);
                medal->setPixmap(Icon::pixmap(QStringLiteral("military_tech"), 24, kBoardGold));
                col->addWidget(medal, 0, Qt::AlignHCenter);
            }
            // BoardAvatar adds 8 for its ring, so the winner's 52 takes 60 pixels and the others'
            // 44 take 52. As the columns are aligned at the bottom, the winner stands higher.
            const int size = place.index == 0 ? (_compact ? 46 : 52) : (_compact ? 38 : 44);
            col->addWidget(new BoardAvatar(u, size, place.color, column), 0, Qt::AlignHCenter);
            auto* tag = boardPill(QStringLiteral("#%1").arg(place.index + 1), place.index == 0 ? QColor(Qt::black) : QColor(Qt::white),
                                  column, "podiumTag");
            tag->setFill(place.color);
            col->addWidget(tag, 0, Qt::AlignHCenter);
            auto* name = frame::label(u.name, _compact ? 12 : 13, 700, QStringLiteral("primary"), column);
            name->setObjectName(QStringLiteral("podiumName"));
            name->setAlignment(Qt::AlignHCenter);
            name->setMaximumWidth(140);
            // Shortened with the label's own font metrics, so the label has to exist first. The
            // text limit of 130 stays below the label's maximum width of 140.
            name->setText(name->fontMetrics().elidedText(u.name, Qt::ElideRight, 130));
            col->addWidget(name);
            if (u.targetExam)
                col->addWidget(frame::label(*u.targetExam, 11, 500, QStringLiteral("muted"), column), 0, Qt::AlignHCenter);
            col->addWidget(boardPill(u.durationFormatted(), place.color, column, "podiumTime"), 0, Qt::AlignHCenter);
        }
        row->addWidget(column, 1, Qt::AlignBottom);
    }
    return podium;
}

// Builds one row of the list and leaves it to _render to place it and record it in _tiles. The
// user's own row differs by its object name, blue fill and border, accent texts and the YOU pill.
QWidget* LeaderboardScreen::_buildTile(const LeaderboardUser& u) {
    auto* tile = new frame::Panel(_scroll->widget());
    tile->setObjectName(u.isCurrentUser ? QStringLiteral("leaderboardTileMe") : QStringLiteral("leaderboardTile"));
    tile->setAccessibleName(u.name);
    tile->setRadius(14);
    if (u.isCurrentUser) {
        tile->setFill(frame::Panel::Fill::Custom, frame::withAlpha(kBoardBlue, 0.12));
        tile->setBorder(kBoardBlue);
    }
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* rank = frame::label(QStringLiteral("#%1").arg(u.rank), 14, 800, u.isCurrentUser ? QStringLiteral("accent") : QStringLiteral("secondary"), tile);
    rank->setObjectName(QStringLiteral("tileRank"));
    row->addWidget(rank);
    row->addWidget(new BoardAvatar(u, _compact ? 28 : 34, u.isCurrentUser ? ThemeColor(kBoardBlue) : ThemeColor::TextMuted, tile));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* nameRow = new QHBoxLayout();
    auto* name = frame::label(u.name, 14, 700, u.isCurrentUser ? QStringLiteral("accent") : QStringLiteral("primary"), tile);
    name->setObjectName(QStringLiteral("tileName"));
    nameRow->addWidget(name);
    if (u.isCurrentUser) nameRow->addWidget(boardPill(QStringLiteral("YOU"), kBoardBlue, tile, "tileYou"));
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    // Only the parts that exist are joined: a streak of 4 without an exam gives just the flame and
    // "4d". With neither part no label is added, so no blank line takes up height.
    QStringList below;
    if (u.targetExam && !u.targetExam->isEmpty()) below << *u.targetExam;
    if (u.streak > 0) below << QStringLiteral("\U0001F525 %1d").arg(u.streak);
    if (!below.isEmpty()) texts->addWidget(frame::label(below.join(QStringLiteral("  ")), 11, 500, QStringLiteral("muted"), tile));
    row->addLayout(texts, 1);
    row->addWidget(boardPill(u.durationFormatted(), kBoardBlue, tile, "tileTime"));
    return tile;
}

// Empties and refills the bar below the list on each _render, before the loading check there.
// Without a current user in the result the bar is hidden and left empty.
void LeaderboardScreen::_renderStanding() {
    auto* row = static_cast<QHBoxLayout*>(_standing->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            // The two text lines sit in a nested layout. Deleting a layout does not delete its
            // widgets, which belong to _standing, so without this loop old lines would pile up in
            // the bar with each render.
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) w->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    const bool has = _result && _result->currentUser;
    _standing->setVisible(has);
    if (!has) return;
    const LeaderboardUser& me = *_result->currentUser;
    row->setContentsMargins(14, 10, 14, 10);
    auto* badge = boardPill(leaderboardfigures::standingRank(me), Qt::white, _standing, "standingRank");
    badge->setFill(kBoardBlue);
    row->addWidget(badge);
    auto* texts = new QVBoxLayout();
    auto* who = frame::label(QStringLiteral("Your Standing: ") + me.name, 13, 800, QStringLiteral("primary"), _standing);
    who->setObjectName(QStringLiteral("standingName"));
    texts->addWidget(who);
    auto* line = frame::label(leaderboardfigures::standingLine(me), 11, 500, QStringLiteral("muted"), _standing);
    line->setObjectName(QStringLiteral("standingLine"));
    texts->addWidget(line);
    row->addLayout(texts, 1);
    // A total of 0 is allowed: standingShare then gives a dash instead of dividing by it.
    const int participants = _result->totalParticipants;
    row->addWidget(boardPill(leaderboardfigures::standingShare(me, participants), kBoardGold, _standing, "standingShare"));
}
