// The timer screen's layout: its cards built once, arranged for the width, and rendered from the state.
#include "screens/timer/TimerScreen.h"

#include "widgets/common/PageBackground.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "widgets/common/KeyboardFocus.h"
#include "widgets/common/PullToRefreshArea.h"
#include "screens/timer/AddSubjectDialog.h"
#include "screens/timer/FocusSessionCompleteModal.h"
#include "screens/timer/TimerFigures.h"
#include "screens/timer/TimerScreenKit.h"
#include "screens/timer/TimerWidgets.h"
#include "services/sessions/FocusTimerService.h"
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

namespace F = TimerFigures;
using namespace timer_ui;
using namespace timer_screen;

// ------------------------------------------------------------------------------------------------ building

void TimerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The breakpoint is compared with the screen's own width, not the page's, so the margins and
    // scroll bars inside the page cannot flip the arrangement back and forth.
    const bool wide = width() >= F::wideBreakpoint;
    // Cards move only when the width crosses the breakpoint; a resize that stays on one side of it
    // does no layout work here. The _arranged flag covers the case where no arrangement has been
    // made yet.
    if (wide != _wide || !_arranged) {
        _wide = wide;
        _arrange();
        _render();
    }
}

// Builds the page once: the header and two empty columns first, then the eight cards as children
// of _page, and last _arrange, which puts the cards into the columns. Nothing here reads the
// loaded data; _render fills in the texts, colours and selection, so a card that shows state keeps
// a member pointer for it.
void TimerScreen::_build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new PullToRefreshArea;
    _scroll->setObjectName(QStringLiteral("timerScroll"));
    _scroll->setProperty("slimScrollBars", true);
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The page has to exist before the builders run, since they all make their widget with _page
    // as parent. It is created without a parent itself and is handed to the scroll area at the
    // end.
    _page = new PageBackground;
    _page->setObjectName(QStringLiteral("timerPage"));
    // Pulling down runs the same coroutine that loads the figures, subjects and rows. A slot
    // cannot await it, so it is started detached; the buttons that lead to a QCoro::Task do the
    // same.
    connect(_scroll, &PullToRefreshArea::refreshRequested, this,
            [this] { async::startDetached(_loadTimerData(), QStringLiteral("timer data refresh")); });

    auto* col = new QVBoxLayout(_page);
    col->setContentsMargins(16, 14, 16, 0);
    col->setSpacing(16);
    _header = _buildHeader();
    col->addWidget(_header);
    auto* columns = new QHBoxLayout;
    _columns = columns;
    columns->setSpacing(20);
    _left = new QVBoxLayout;
    _left->setSpacing(16);
    _right = new QVBoxLayout;
    _right->setSpacing(16);
    columns->addLayout(_left, 1);
    columns->addLayout(_right, 1);
    col->addLayout(columns);
    // The room under the last card comes from this spacing and not from the bottom margin, which
    // is 0 here and stays 0 when _arrange sets the margins again.
    col->addSpacing(90);
    col->addStretch();

    // From here on the cards are made but belong to no column yet. Their order on the page is
    // decided by the two lists in _arrange, not by the order of these calls.
    _modeCard = _buildModeSwitcher();
    _subjectCard = _buildSubjectSelectorCard();
    // The box takes the column's full width while the dial inside keeps its own size and sits in
    // the middle, so _arrange can treat the dial like the other cards.
    _dialBox = new QWidget(_page);
    _dialBox->setObjectName(QStringLiteral("timerDialBox"));
    auto* dialRow = new QHBoxLayout(_dialBox);
    dialRow->setContentsMargins(0, 0, 0, 0);
    _dial = new RadialDial(_dialBox);
    dialRow->addWidget(_dial, 0, Qt::AlignCenter);
    _console = _buildControlConsole();
    _setCard = _buildPomodoroStageCard();
    _statsGrid = _buildStatsGrid();
    // The cast is unchecked and relies on _buildSessionHistoryCard returning a CardBox; if its
    // outer widget changes type, this line and the member must change with it.
    _historyCard = static_cast<CardBox*>(_buildSessionHistoryCard());
    _tipsCard = _buildQuickTipsCard();
    _scroll->setWidget(_page);

    // The width may not be final at this point. If the first real size falls on the other side of
    // the breakpoint, resizeEvent arranges the cards again.
    _wide = width() >= F::wideBreakpoint;
    _arrange();
}

// Can be run any number of times: it empties both columns and fills them again from the two lists.
// The cards stay children of _page throughout, so their contents, selection and connections
// survive the move. Narrow, the left list is followed by the right list in the single column.
void TimerScreen::_arrange() {
    _arranged = true;
    const QList<QWidget*> leftCards{_modeCard, _subjectCard, _dialBox, _console};
    const QList<QWidget*> rightCards{_setCard, _statsGrid, _historyCard, _tipsCard};
    for (QWidget* w : leftCards + rightCards) {
        // Each card is taken out of both columns because nothing records which one holds it;
        // removing a widget from a layout that does not contain it has no effect.
        _left->removeWidget(w);
        _right->removeWidget(w);
    }
    while (_left->count()) delete _left->takeAt(0);
    while (_right->count()) delete _right->takeAt(0);
    // Both columns are completely empty by now. The loops above also dropped the old stretches,
    // which would otherwise pile up between the cards with every crossing of the breakpoint.
    for (QWidget* w : leftCards) _left->addWidget(w);
    for (QWidget* w : rightCards) (_wide ? _right : _left)->addWidget(w);
    // The stretch takes up the spare height, so when the other column is taller these cards stay
    // at the top instead of spreading apart.
    _left->addStretch();
    // Narrow, the right column is empty and gives up its share of the width: the one column spans the page.
    if (_wide) _right->addStretch();
    _columns->setStretchFactor(_right, _wide ? 1 : 0);
    if (auto* box = qobject_cast<QBoxLayout*>(_page->layout())) {
        const int side = _wide ? 28 : 16;
        box->setContentsMargins(side, 14, side, 0);
    }
    _dial->setWide(_wide);
    if (_wide) _historyCard->setFixedHeight(260);
    else {
        // The fixed height of the wide arrangement pins both the minimum and the maximum, so both
        // have to be released; lifting only one would keep the card from following its rows.
        _historyCard->setMinimumHeight(0);
        _historyCard->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    _fitHistoryList(); // the list's height rule changed with the arrangement
}

// Only the badge and the mute button are kept as members, because _render changes their icons. The
// back button does not switch screens itself: it emits navigateRequested and leaves the move to
// whoever is connected.
QWidget* TimerScreen::_buildHeader() {
    auto* header = new QWidget(_page);
    header->setObjectName(QStringLiteral("timerHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* back = new IconSquareButton(QStringLiteral("arrow_back"), QStringLiteral("Back to Hub"), 40, header);
    back->setObjectName(QStringLiteral("timerBackButton"));
    back->setRaisedFill(true);
    connect(back, &QAbstractButton::clicked, this, [this] { Q_EMIT navigateRequested(0); });
    row->addWidget(back);
    // The colour is only a starting value for the current mode outside a break. _render sets the
    // icon and colour again once loading is over, including the coffee icon of a break.
    _badge = new TintedIcon(QStringLiteral("timer"), F::themeColor(_s._currentMode, false), 38, 22, 12, header);
    _badge->setObjectName(QStringLiteral("timerHeaderBadge"));
    row->addWidget(_badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new ElideLabel(QStringLiteral("Focus Timer"), 18, 800, QStringLiteral("primary"), header);
    title->setObjectName(QStringLiteral("timerTitle"));
    titles->addWidget(title);
    auto* slogan = new BrandSlogan(10, false, header);
    slogan->setObjectName(QStringLiteral("timerSlogan"));
    // An explicit small minimum lets the slogan become narrower than its text would ask for, so it
    // does not hold the whole header, and with it the page, to a larger width.
    slogan->setMinimumWidth(10);
    titles->addWidget(slogan);
    row->addLayout(titles, 1);
    auto* pip = new IconSquareButton(QStringLiteral("picture_in_picture_alt"), QStringLiteral("Picture-in-Picture Mode"), 40, header);
    pip->setObjectName(QStringLiteral("timerPipButton"));
    connect(pip, &QAbstractButton::clicked, this, [this] { async::startDetached(_enterPipMode(), QStringLiteral("floating window")); });
    row->addWidget(pip);
    row->addSpacing(4); // 14 apart with the row's spacing
    _mute = new IconSquareButton(QStringLiteral("volume_up"), QStringLiteral("Mute Sound"), 40, header);
    _mute->setObjectName(QStringLiteral("timerMuteButton"));
    connect(_mute, &QAbstractButton::clicked, this, &TimerScreen::_toggleMute);
    row->addWidget(_mute);
    return header;
}

// Makes one tile per mode. A click only calls _selectMode; the tile does not select itself, and
// the highlight follows from _currentMode at the next _render.
QWidget* TimerScreen::_buildModeSwitcher() {
    auto* card = new CardBox(QStringLiteral("timerModeCard"), _page);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    struct Tile {
        QString mode, title, subtitle;
    };
    const Tile tiles[] = {{F::pomodoro, QStringLiteral("\U0001F345 Pomodoro"), QStringLiteral("25m / 5m")},
                          {F::stopwatch, QStringLiteral("\u23F1\uFE0F Stopwatch"), QStringLiteral("Count-Up")},
                          {F::timed, QStringLiteral("\u23F3 Timed"), QStringLiteral("Custom Target")}};
    for (const Tile& t : tiles) {
        SelectTile::Look look;
        look.fillAlpha = 0.15;
        look.borderAlpha = 0.6;
        look.borderWidth = 1.2;
        look.titlePx = 13;
        look.subtitlePx = 10;
        look.animationMs = 200;
        auto* tile = new SelectTile(t.title, t.subtitle, F::modeColor(t.mode), look, card);
        // The name doubles as the key for the selection: _render highlights the tile whose object
        // name equals "modeTile_" plus _currentMode. Renaming it here alone would leave no tile
        // selected.
        tile->setObjectName(QStringLiteral("modeTile_") + t.mode);
        tile->setMinimumHeight(54);
        frame::setAccessibleRole(tile, QAccessible::PageTab);
        // The mode is copied into the lambda because the table is local to this function; a
        // reference to t would dangle by the time of the first click.
        connect(tile, &QAbstractButton::clicked, this, [this, mode = t.mode] { _selectMode(mode); });
        _modeTiles << tile;
        row->addWidget(tile, 1);
    }
    return card;
}

// Builds only the frame of the card and an empty row. The chips are made by _renderSubjects, since
// the list of subjects changes while the screen is shown.
QWidget* TimerScreen::_buildSubjectSelectorCard() {
    auto* card = new CardBox(QStringLiteral("timerSubjectCard"), _page);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(label(QStringLiteral("Focus Target Subject"), "subjectCardTitle", 14, 800, QStringLiteral("primary"), card), 1);
    auto* add = timerLinkButton(QStringLiteral("+ Add Custom"), "addSubjectButton", QStringLiteral("text"), card);
    connect(add, &QPushButton::clicked, this, [this] { async::startDetached(_showAddSubjectDialog(), QStringLiteral("add subject")); });
    titleRow->addWidget(add);
    col->addLayout(titleRow);
    _chipScroll = new QScrollArea(card);
    _chipScroll->setObjectName(QStringLiteral("subjectChipScroll"));
    _chipScroll->setProperty("frameScroll", true);
    _chipScroll->setProperty("slimScrollBars", true);
    _chipScroll->setFrameShape(QFrame::NoFrame);
    _chipScroll->setWidgetResizable(true);
    _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The chips are 36 high, which leaves 12 pixels of the strip's height free. The height is
    // fixed because the row grows sideways and never downwards.
    _chipScroll->setFixedHeight(48);
    _chipRow = new QWidget;
    _chipRow->setObjectName(QStringLiteral("subjectChipRow"));
    auto* chips = new QHBoxLayout(_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    // This stretch must remain the last item of the row: _renderSubjects inserts each chip at
    // count() - 1, just before it, which keeps the chips together on the left.
    chips->addStretch();
    _chipScroll->setWidget(_chipRow);
    col->addWidget(_chipScroll);
    return card;
}

// Holds the round controls, the wide save button and the length presets. Both save buttons start
// the same _saveActiveSession without a custom duration; they differ only in when _render shows
// them.
QWidget* TimerScreen::_buildControlConsole() {
    auto* console = new QWidget(_page);
    console->setObjectName(QStringLiteral("timerConsole"));
    auto* col = new QVBoxLayout(console);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    row->addStretch();
    // The reset button needs no member, as it looks the same in every mode. Start, skip, save and
    // the wide button are kept because _render updates or hides them.
    auto* reset = new IconSquareButton(QStringLiteral("refresh"), QStringLiteral("Reset Timer"), 50, console);
    reset->setObjectName(QStringLiteral("timerResetButton"));
    connect(reset, &QAbstractButton::clicked, this, &TimerScreen::_resetTimer);
    row->addWidget(reset, 0, Qt::AlignVCenter);
    _start = new StartCircle(console);
    connect(_start, &QAbstractButton::clicked, this, &TimerScreen::_toggleTimer);
    row->addWidget(_start, 0, Qt::AlignVCenter);
    _skip = new IconSquareButton(QStringLiteral("skip_next"), QStringLiteral("Skip to Next Stage"), 50, console);
    _skip->setObjectName(QStringLiteral("timerSkipButton"));
    connect(_skip, &QAbstractButton::clicked, this, &TimerScreen::_skipPomodoro);
    row->addWidget(_skip, 0, Qt::AlignVCenter);
    _save = new IconSquareButton(QStringLiteral("bookmark"), QStringLiteral("Save Session"), 50, console);
    _save->setObjectName(QStringLiteral("timerSaveButton"));
    _save->setIconColor(kGreen);
    connect(_save, &QAbstractButton::clicked, this, [this] { async::startDetached(_saveActiveSession(), QStringLiteral("session save")); });
    row->addWidget(_save, 0, Qt::AlignVCenter);
    row->addStretch();
    col->addLayout(row);

    _wideSave = new QPushButton(console);
    _wideSave->setObjectName(QStringLiteral("timerWideSaveButton"));
    _wideSave->setFixedHeight(42);
    _wideSave->setCursor(Qt::PointingHandCursor);
    _wideSave->setIcon(Icon::icon(QStringLiteral("check"), 18, QColor(AppColors::Shade::ink)));
    connect(_wideSave, &QPushButton::clicked, this, [this] { async::startDetached(_saveActiveSession(), QStringLiteral("session save")); });
    col->addWidget(_wideSave);

    _presetRow = new QWidget(console);
    _presetRow->setObjectName(QStringLiteral("timerPresetRow"));
    auto* presets = new QHBoxLayout(_presetRow);
    presets->setContentsMargins(0, 0, 0, 0);
    presets->setSpacing(8);
    presets->addStretch();
    for (int minutes : {15, 25, 45, 60}) {
        SelectTile::Look look;
        look.fillAlpha = 0.15;
        look.borderAlpha = 1.0;
        look.borderWidth = 1.0;
        look.plainCardFill = true;
        look.radius = 14;
        look.titlePx = 13;
        // The chip's text is also its key: _render compares it with _focusMinutes followed by "m".
        // At 25 minutes the "25m" chip is selected; at a length that is not offered, such as 30,
        // none is.
        auto* chip = new SelectTile(QString::number(minutes) + u'm', QString(), kSky, look, _presetRow);
        chip->setObjectName(QStringLiteral("presetChip_") + QString::number(minutes));
        chip->setMinimumWidth(56);
        // Spells the unit out for screen readers, as the visible "25m" is only an abbreviation.
        // The selection does not depend on this name.
        chip->setAccessibleName(QString::number(minutes) + QStringLiteral(" minutes"));
        frame::setAccessibleRole(chip, QAccessible::RadioButton);
        connect(chip, &QAbstractButton::clicked, this, [this, minutes] { _setFocusPreset(minutes); });
        _presets << chip;
        presets->addWidget(chip);
    }
    presets->addStretch();
    col->addWidget(_presetRow);
    return console;
}

QWidget* TimerScreen::_buildPomodoroStageCard() {
    auto* card = new CardBox(QStringLiteral("pomodoroSetCard"), _page);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(label(QStringLiteral("\U0001F345"), "pomodoroSetIcon", 16, 400, QStringLiteral("primary"), card));
    // Left empty on purpose: the title contains the set number, which _render writes, for example
    // "Pomodoro Cycle (Set 2/4)".
    _setTitle = label(QString(), "pomodoroSetTitle", 14, 800, QStringLiteral("primary"), card);
    titleRow->addWidget(_setTitle, 1);
    _phasePill = new TintPill(QStringLiteral("Focus Phase"), kGreen, 11, card);
    _phasePill->setObjectName(QStringLiteral("pomodoroPhasePill"));
    titleRow->addWidget(_phasePill);
    col->addLayout(titleRow);
    _cells = new PomodoroCells(card);
    col->addWidget(_cells);
    return card;
}

QWidget* TimerScreen::_buildStatsGrid() {
    auto* grid = new QWidget(_page);
    grid->setObjectName(QStringLiteral("timerStatsGrid"));
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    struct Tile {
        QColor color;
        const char* icon;
        const char* hint;
        const char* label;
    };
    const Tile tiles[] = {{kSky, "schedule", "2h goal", "Today's Focus"},
                          {kOrange, "local_fire_department", "Target: 6 sessions", "Sessions Done"},
                          {kGreen, "trending_up", "High efficiency", "Avg Focus Pace"},
                          {kViolet, "pie_chart", "", "Daily Goal %"}};
    // Scales the height with the font, taking 96 at 13 pixels as the base, and clamps the result.
    // A 13 pixel font gives 96, 18 pixels gives 132, 12 pixels gives 88 and is raised to 94, and
    // 20 pixels gives 147 and is cut to 140. It is worked out once, when the grid is built.
    const int tileHeight = std::clamp(int(96 * (QFontInfo(font()).pixelSize() / 13.0)), 94, 140);
    for (int i = 0; i < 4; ++i) {
        const Tile& t = tiles[i];
        auto* tile = new CardBox(QStringLiteral("timerStatTile"), grid);
        tile->setFixedHeight(tileHeight);
        auto* col = new QVBoxLayout(tile);
        col->setContentsMargins(12, 10, 12, 10);
        col->setSpacing(2);
        auto* top = new QHBoxLayout;
        top->addWidget(new TintedIcon(QString::fromLatin1(t.icon), t.color, 28, 16, 8, tile));
        auto* hint = label(QString::fromUtf8(t.hint), "statTileHint", 10, 500, QStringLiteral("muted"), tile);
        hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        hint->setMinimumWidth(10);
        top->addWidget(hint, 1);
        // Only the last tile's hint depends on the figures, so its table entry is empty and the
        // label is kept for _render. The other three hints stay as written in the table.
        if (i == 3) _goalHint = hint;
        col->addLayout(top);
        auto* figure = label(QString(), "statTileFigure", 22, 900, QStringLiteral("primary"), tile);
        // Replaces the shared name given by label() with a numbered one, statTileFigure1 to
        // statTileFigure4, so each figure can be found on its own.
        figure->setObjectName(QStringLiteral("statTileFigure") + QString::number(i + 1));
        col->addWidget(figure);
        // _render writes to this list by position: focus time, sessions, pace, goal percent.
        // Reordering the table above without changing _render would put the figures under the
        // wrong captions.
        _tileFigures << figure;
        auto* caption = label(QString::fromUtf8(t.label), "statTileLabel", 11, 600, QStringLiteral("secondary"), tile);
        col->addWidget(caption);
        tile->setAccessibleName(QString::fromUtf8(t.label));
        // Fills the grid row by row, two tiles to a row: index 2 goes to row 1, column 0.
        layout->addWidget(tile, i / 2, i % 2);
    }
    return grid;
}

// The card holds two alternatives in the same place, the empty note and the scrolling list, each
// with stretch 1. _renderHistory shows exactly one of them, depending on whether there are
// sessions.
QWidget* TimerScreen::_buildSessionHistoryCard() {
    auto* card = new CardBox(QStringLiteral("timerHistoryCard"), _page);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(new TintedIcon(QStringLiteral("history"), kSky, 22, 18, 4, card));
    titleRow->addWidget(label(QStringLiteral("Today's Session History"), "historyCardTitle", 14, 800, QStringLiteral("primary"), card), 1);
    auto* viewAll = timerLinkButton(QStringLiteral("View All"), "historyViewAllButton", QStringLiteral("text"), card);
    viewAll->setProperty("historyLink", true);
    connect(viewAll, &QPushButton::clicked, this, [this] { Q_EMIT navigateRequested(8); });
    titleRow->addWidget(viewAll);
    col->addLayout(titleRow);

    _historyEmpty = new QWidget(card);
    _historyEmpty->setObjectName(QStringLiteral("historyEmpty"));
    auto* empty = new QVBoxLayout(_historyEmpty);
    empty->setContentsMargins(0, 16, 0, 16);
    for (const QString& line : {QStringLiteral("No sessions logged today yet."), QStringLiteral("Start the focus timer above or tap + Log!")}) {
        auto* l = label(line, "historyEmptyText", 12, 500, QStringLiteral("muted"), _historyEmpty);
        l->setAlignment(Qt::AlignCenter);
        empty->addWidget(l);
    }
    col->addWidget(_historyEmpty, 1);

    _historyScroll = new QScrollArea(card);
    _historyScroll->setObjectName(QStringLiteral("historyScroll"));
    _historyScroll->setProperty("frameScroll", true);
    _historyScroll->setProperty("slimScrollBars", true);
    _historyScroll->setFrameShape(QFrame::NoFrame);
    _historyScroll->setWidgetResizable(true);
    _historyScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _historyList = new QWidget;
    _historyList->setObjectName(QStringLiteral("historyList"));
    _historyRows = new QVBoxLayout(_historyList);
    _historyRows->setContentsMargins(0, 0, 6, 0);
    _historyRows->setSpacing(8);
    // The stretch stays the last item for good. _appendHistoryRows inserts before it, and
    // _renderHistory stops clearing when it is the only item left.
    _historyRows->addStretch();
    _historyScroll->setWidget(_historyList);
    // With 14 sessions the list holds 6 rows, then 12, then 14, and then the second condition
    // stops further calls. The handler runs only when the scroll value changes, so the first batch
    // must be taller than the visible list; a kRowBatch too small for that would leave nothing to
    // scroll and no way to reach the next batch.
    connect(_historyScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Rows are built in batches as the list scrolls towards its end.
        if (value >= _historyScroll->verticalScrollBar()->maximum() - 40 && _historyRowsBuilt < _s._sessionLogs.size())
            _appendHistoryRows(kRowBatch);
    });
    col->addWidget(_historyScroll, 1);
    return card;
}

QWidget* TimerScreen::_buildQuickTipsCard() {
    auto* card = new CardBox(QStringLiteral("timerTipsCard"), _page);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(8);
    col->addWidget(label(QStringLiteral("\u26A1 Focus Mastery Tips"), "tipsCardTitle", 14, 800, QStringLiteral("primary"), card));
    for (const char* tip : {"1. Keep your phone in another room or on Do Not Disturb mode.",
                            "2. Stick to 1 subject per Pomodoro sprint for maximum retention.",
                            "3. Stand up, hydrate, and stretch during 5-minute break periods."}) {
        auto* l = label(QString::fromUtf8(tip), "tipRow", 12, 500, QStringLiteral("secondary"), card);
        // Without wrapping, the longest tip would set the minimum width of the card and so of the
        // whole column.
        l->setWordWrap(true);
        col->addWidget(l);
    }
    return card;
}

// Builds one row for the entry at index in _sessionLogs. The remove button remembers that
// position, not the session's id, so a row is valid only as long as the list keeps its order.
// After a change, the rows must be rebuilt through _historyVersion: once entry 0 is removed, the
// old second row would still ask for entry 1.
QWidget* TimerScreen::_buildHistoryRow(const SessionLogRow& row, int index, QWidget* parent) {
    auto* panel = new frame::Panel(parent);
    panel->setObjectName(QStringLiteral("historyRow"));
    panel->setFill(frame::Panel::Fill::CardLight);
    panel->setRadius(10);
    auto* line = new QHBoxLayout(panel);
    line->setContentsMargins(10, 8, 8, 8);
    line->setSpacing(10);
    line->addWidget(new Dot(row.color, 8, panel), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* subject = new ElideLabel(row.subject, 13, 700, QStringLiteral("primary"), panel);
    subject->setObjectName(QStringLiteral("historyRowSubject"));
    texts->addWidget(subject);
    // The mood is left out together with its separator when there is none: "Pomodoro • 09:05 AM"
    // has one bullet, and a row with a mood has two, with the mood in the middle.
    const QString meta = row.mood.isEmpty() ? row.mode + QStringLiteral(" \u2022 ") + row.time
                                            : row.mode + QStringLiteral(" \u2022 ") + F::moodWithEmoji(row.mood) +
                                                  QStringLiteral(" \u2022 ") + row.time;
    auto* metaLabel = new ElideLabel(meta, 11, 500, QStringLiteral("muted"), panel);
    metaLabel->setObjectName(QStringLiteral("historyRowMeta"));
    texts->addWidget(metaLabel);
    line->addLayout(texts, 1);
    auto* duration = new TintPill(row.duration, row.color, 11, panel);
    duration->setObjectName(QStringLiteral("historyRowDuration"));
    line->addWidget(duration, 0, Qt::AlignVCenter);
    // The subject is part of the button's name so that the remove buttons of several rows can be
    // told apart without seeing the row.
    auto* remove = new IconSquareButton(QStringLiteral("close"), QStringLiteral("Remove ") + row.subject + QStringLiteral(" session"), 26, panel);
    remove->setObjectName(QStringLiteral("historyRowRemove"));
    remove->setRadius(8);
    remove->setIconColor(ThemeColor::TextMuted);
    connect(remove, &QAbstractButton::clicked, this,
            [this, index] { async::startDetached(_removeSessionLog(index), QStringLiteral("session row removal")); });
    line->addWidget(remove, 0, Qt::AlignVCenter);
    panel->setAccessibleName(row.subject + u' ' + row.duration);
    return panel;
}

// Brings the whole screen in line with _s and changes no view state itself, so it can be called
// after any change. Most parts are simply set again; the chips and the history rows are costly and
// are rebuilt only when their own checks see a difference.
void TimerScreen::_render() {
    // The stored figures, subjects and rows are read while the screen is made, before anything is shown: drawing
    // the screen from its defaults first would build the default subject chips only to replace them.
    if (_s._isLoading) return;
    // Past the return above _isLoading is false, so this call can only end the loading view, never
    // start it.
    if (_loader) _loader->setLoading(_s._isLoading);
    const QColor theme = F::themeColor(_s._currentMode, _s._isBreak);
    const bool stopwatch = _s._currentMode == F::stopwatch;
    const bool pomodoro = _s._currentMode == F::pomodoro;
    // Read once, so that the save button's border, the wide button's visibility and the duration
    // in its text all agree within one render.
    const int elapsed = elapsedSeconds();

    _badge->setIcon(_s._isBreak ? QStringLiteral("coffee") : QStringLiteral("timer"), theme);
    _mute->setIcon(_s._isMuted ? QStringLiteral("volume_off") : QStringLiteral("volume_up"));
    const QString muteName = _s._isMuted ? QStringLiteral("Unmute Sound") : QStringLiteral("Mute Sound");
    _mute->setToolTip(muteName);
    _mute->setAccessibleName(muteName);

    for (auto* tile : _modeTiles) {
        const bool on = tile->objectName() == QStringLiteral("modeTile_") + _s._currentMode;
        tile->setSelected(on);
        frame::setAccessibleSelected(tile, on);
    }
    _renderSubjects();

    _dial->setContent(F::dialProgress(_s._currentMode, _s._isBreak, _s._focusMinutes, _s._remainingSeconds, _s._stopwatchSeconds),
                      F::dialLabel(_s._currentMode, _s._isRunning, _s._isBreak),
                      F::formatTime(stopwatch ? _s._stopwatchSeconds : _s._remainingSeconds), _s._selectedSubject, theme,
                      _s._isRunning);

    _start->setRunning(_s._isRunning, theme);
    // Skip and save share one place in the row: Pomodoro shows skip, the other modes show save. In
    // Pomodoro, saving by hand is still possible through the wide button below.
    setShown(_skip, pomodoro);
    setShown(_save, !pomodoro);
    _save->setBorderColor(elapsed >= 1 ? AppColors::shade(AppColors::Shade::emerald500, 153) : QColor());
    // Appears from the first full second of work in any mode. In a break elapsedSeconds is 0, so
    // there is nothing to save and the button is hidden.
    setShown(_wideSave, elapsed >= 1);
    const QString saveText = QStringLiteral("SAVE & LOG SESSION (") + F::elapsedDurationString(elapsed) + u')';
    _wideSave->setText(QString(saveText).replace(u'&', QStringLiteral("&&"))); // a single "&" would mark a shortcut
    // Takes the text before the ampersand was doubled, since a screen reader would otherwise be
    // given both characters. That is why the replacement above works on a copy.
    _wideSave->setAccessibleName(saveText);
    // The stopwatch counts up without a target, so a preset length has no meaning there.
    setShown(_presetRow, !stopwatch);
    for (auto* chip : _presets) {
        const bool on = chip->text() == QString::number(_s._focusMinutes) + u'm';
        chip->setAccent(theme);
        chip->setSelected(on);
        frame::setAccessibleSelected(chip, on);
    }

    // The card's contents below are updated even while it is hidden, so it is already correct when
    // Pomodoro is chosen again.
    setShown(_setCard, pomodoro);
    _setTitle->setText(QStringLiteral("Pomodoro Cycle (Set ") + QString::number(_s._pomodoroSet) + QStringLiteral("/4)"));
    _phasePill->setContent(_s._isBreak ? QStringLiteral("Break Phase") : QStringLiteral("Focus Phase"), kGreen);
    _cells->setCurrentSet(_s._pomodoroSet);

    const F::StatTiles tiles = F::statTiles(_s._todayMinutes, _s._todaySessions);
    _tileFigures[0]->setText(tiles.focus);
    _tileFigures[1]->setText(tiles.sessions);
    _tileFigures[2]->setText(tiles.pace);
    _tileFigures[3]->setText(tiles.goalPercent);
    _goalHint->setText(tiles.goalHint);

    _renderHistory();
}

// Works in two steps: the chips are rebuilt only when the list of subjects differs in content or
// order from the one last shown, and then the selection is set on every call. Choosing another
// subject therefore keeps the existing chips.
void TimerScreen::_renderSubjects() {
    if (_shownSubjects != _s._subjects) {
        _shownSubjects = _s._subjects;
        for (auto* chip : _chips) {
            // A chip may hold the press that led here: it goes once that event is over.
            chip->hide();
            // Deletion happens later, from the event loop, so the chip has to be hidden first: a
            // layout gives no room to hidden widgets, and the old chips do not show beside the new
            // ones in the meantime.
            chip->deleteLater();
        }
        _chips.clear();
        auto* row = static_cast<QHBoxLayout*>(_chipRow->layout());
        for (const QString& subject : _s._subjects) {
            SelectTile::Look look;
            look.fillAlpha = 0.18;
            look.borderAlpha = 1.0;
            look.borderWidth = 1.2;
            look.plainRaised = true;
            look.radius = 16;
            look.dot = 6;
            look.titleInAccent = false;
            look.titlePx = 12;
            auto* chip = new SelectTile(subject, QString(), _getSubjectColor(subject), look, _chipRow);
            chip->setObjectName(QStringLiteral("subjectChip"));
            chip->setLongPressEnabled(true);
            chip->setFixedHeight(36);
            chip->setFixedWidth(chip->sizeHint().width()); // the row scrolls sideways instead of squeezing names
            frame::setAccessibleRole(chip, QAccessible::RadioButton);
            chip->setToolTip(QStringLiteral("Hold to remove"));
            connect(chip, &QAbstractButton::clicked, this, [this, subject] { _selectSubject(subject); });
            connect(chip, &SelectTile::longPressed, this,
                    [this, subject] { async::startDetached(_removeSubject(subject), QStringLiteral("subject removal")); });
            // The hidden old chips still count as items of the row until they are deleted, but the
            // stretch is last in any case. With 7 old chips the count is 8, so the first new chip
            // goes in at index 7, after them and before the stretch.
            row->insertWidget(row->count() - 1, chip);
            _chips << chip;
        }
        // Chips made after the page join the end of the window's Tab chain: they go back to their row's place.
        KeyboardFocus::keepReadingOrder(_chipRow);
    }
    // Runs over the chips just built as well as over kept ones. If the selected subject is not in
    // the list, no chip is highlighted.
    for (auto* chip : _chips) {
        const bool on = chip->text() == _s._selectedSubject;
        chip->setSelected(on);
        frame::setAccessibleSelected(chip, on);
    }
}

void TimerScreen::_renderHistory() {
    // The rows are compared by version, not by content: code that changes _sessionLogs must also
    // change _historyVersion, or the old rows stay. The shown version starts at the largest value
    // and the real one at 0, so the first render gets through even with no sessions.
    if (_shownHistoryVersion == _historyVersion) return;
    _shownHistoryVersion = _historyVersion;
    while (_historyRows->count() > 1) {
        QLayoutItem* item = _historyRows->takeAt(0);
        if (QWidget* w = item->widget()) {
            // The row may hold the button whose click led here: it goes once that event is over.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over only the layout's item; deleting it leaves the row widget alone, which
        // is why the widget is scheduled for deletion separately.
        delete item;
    }
    // Has to be reset before the append below, which starts at this count; otherwise the first
    // rows of the new list would be skipped.
    _historyRowsBuilt = 0;
    const bool empty = _s._sessionLogs.isEmpty();
    setShown(_historyEmpty, empty);
    setShown(_historyScroll, !empty);
    _historyScroll->setVerticalScrollBarPolicy(_s._sessionLogs.size() > 2 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    // Also called for an empty list: it adds no row then, but still lets _fitHistoryList set the
    // height.
    _appendHistoryRows(kRowBatch);
}

// Adds the next rows after those already built and never touches the earlier ones.
// _historyRowsBuilt is both the number of rows in the list and the index of the next entry to
// build.
void TimerScreen::_appendHistoryRows(int count) {
    // The end is capped at the number of sessions: with 14 sessions, 12 rows built and a count of
    // 6, it is 14, and entries 12 and 13 are added.
    const int end = std::min<int>(_s._sessionLogs.size(), _historyRowsBuilt + count);
    for (int i = _historyRowsBuilt; i < end; ++i)
        _historyRows->insertWidget(_historyRows->count() - 1, _buildHistoryRow(_s._sessionLogs.at(i), i, _historyList));
    if (end > _historyRowsBuilt) KeyboardFocus::keepReadingOrder(_historyList);
    _historyRowsBuilt = end;
    _fitHistoryList();
}

// Sets the height of the scrolling list for the current arrangement. It depends on both _wide and
// the rows, so it is called from _arrange and after each batch of rows.
void TimerScreen::_fitHistoryList() {
    if (!_wide) {
        // Narrow: the list is at most 200 high and shrinks to fit fewer rows. The rows' own size hints say how
        // high they are; laying the list out to ask would lay out every row twice before the first paint.
        const int content = _historyRows->sizeHint().height();
        // A content height of 98 is used as it is, 310 is cut to 200 and scrolls, and 0 becomes 1,
        // so the list never gets a height of zero.
        _historyScroll->setFixedHeight(std::min(200, std::max(content, 1)));
    } else {
        // Undoes the fixed height of the narrow arrangement by releasing both limits; the list
        // then fills what the title row leaves of the card's fixed 260.
        _historyScroll->setMinimumHeight(0);
        _historyScroll->setMaximumHeight(QWIDGETSIZE_MAX);
    }
}
