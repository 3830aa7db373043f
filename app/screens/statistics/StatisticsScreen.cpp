/*
 * Shows the study statistics page and keeps it in step with one analytics snapshot. State holds
 * the snapshot, the timeframe, the selections and the widgets. The constructor builds the cards,
 * relayout() arranges them in a wide or narrow form, and rebuild() fills them from the state
 * through StatisticsFigures. Loads run as detached coroutines and come back through applyLoaded()
 * or applySubjects(). Taps, timeframe changes, resizes and results alike change the state first
 * and then call rebuild(). The two trend cards are the exception: updateTrendCards() replaces them
 * whenever their key changes.
 */
#include "screens/statistics/StatisticsScreen.h"

#include "widgets/common/PageBackground.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "screens/statistics/AnalyticsTrendChartCard.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/Skeleton.h"
#include "screens/statistics/StatisticsCards.h"
#include "screens/statistics/StatisticsFigures.h"
#include "screens/statistics/WeeklyBarChart.h"
#include "services/statistics/AnalyticsService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/ShadeColors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace sp = statistics_paint;

namespace {
// A thin divider in the card border colour.
class Divider final : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), AppColors::getCardBorder(this));
    }
};

// Read through Clock, like the time handed to the heat map, so that both follow the same clock.
QDate today() { return Clock::current().now().date(); }

} // namespace

// The widget pointers here don't own anything: the widgets belong to their Qt parents, and
// destroying State deletes none of them.
struct StatisticsScreen::State {
    // The screen's state.
    bool _isLoading = true;
    // Replaced as a whole by a successful load. A subject fetch after a timeframe change renews
    // just one of its subject lists.
    AnalyticsData _data;
    // Counts the successful loads. It is part of the trend cards' keys, so each new snapshot makes
    // them load again, while a failed load leaves them alone.
    int _refreshKey = 0;
    QString _timeframe = StatisticsFigures::weekly;
    // Monday is 0. Day and week have separate selections, so switching the timeframe back and
    // forth keeps both.
    int _selectedDayIndex = 0;
    int _selectedWeekIndex = 0;
    const QStringList _dayLabels{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    bool wide = false;
    bool laidOut = false;

    // Views.
    SkeletonLoader* loader = nullptr;
    PullToRefreshArea* scroll = nullptr;
    PageBackground* page = nullptr;
    QWidget* header = nullptr;
    StatisticsHeaderTitle* headerTitle = nullptr;
    TimeframeSwitch* timeframeSwitch = nullptr;
    QWidget* statGrid = nullptr;
    std::array<StatCard*, 4> statCards{};
    CardFrame* barCard = nullptr;
    CardTitleRow* barTitle = nullptr;
    WeeklyBarChart* barChart = nullptr;
    TextLine* barFooter = nullptr;
    QWidget* trendRow = nullptr;
    // Replaced cards are deleted later by the event loop, and a QPointer turns null when its card
    // goes, so no stale pointer is left behind.
    std::array<QPointer<AnalyticsTrendChartCard>, 2> trend{};
    // The key each card in trend was made for, at the same index: goals at 0, to-dos at 1.
    std::array<QString, 2> trendKeys;
    CardFrame* subjectCard = nullptr;
    CardTitleRow* subjectTitle = nullptr;
    SubjectList* subjectList = nullptr;
    CardFrame* heatCard = nullptr;
    CardTitleRow* heatTitle = nullptr;
    QScrollArea* heatScroll = nullptr;
    HeatmapGrid* heatGrid = nullptr;
    LegendRow* heatLegend = nullptr;
    CardFrame* calendarCard = nullptr;
    CardTitleRow* calendarTitle = nullptr;
    LegendRow* calendarLegend = nullptr;
    CalendarGrid* calendarGrid = nullptr;
    CardFrame* consistencyCard = nullptr;
    ConsistencyScore* consistency = nullptr;
};

namespace {
// Wraps content that may be wider than its card, so that it scrolls sideways only. The area takes
// ownership of the content.
QScrollArea* sidewaysScroller(QWidget* content, const QString& name, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setAccessibleName(name);
    area->setProperty("sideways", true);
    area->setFrameShape(QFrame::NoFrame);
    // The content keeps its own size instead of being squeezed to the view, so it has to set its
    // own width when its data changes.
    area->setWidgetResizable(false);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    area->setWidget(content);
    // Set after setWidget, which turns the fill on: the card shows through.
    content->setAutoFillBackground(false);
    return area;
}
} // namespace

StatisticsScreen::StatisticsScreen(QWidget* parent) : QWidget(parent), d(std::make_unique<State>()) {
    setObjectName(QStringLiteral("statisticsScreen"));
    d->scroll = new PullToRefreshArea;
    d->scroll->setAccessibleName(QStringLiteral("Study Analytics & Heatmap"));
    d->page = new PageBackground;
    d->page->setObjectName(QStringLiteral("statisticsPage"));
    d->scroll->setWidget(d->page);
    // The page paints the theme's background itself; neither the view nor setWidget's fill paints under it.
    d->page->setAutoFillBackground(false);
    d->scroll->viewport()->setAutoFillBackground(false);
    // A pull starts the same load as opening the screen. The indicator runs until applyLoaded()
    // calls finishRefresh().
    connect(d->scroll, &PullToRefreshArea::refreshRequested, this, [this] { _loadAnalytics(); });

    // Header.
    d->header = new QWidget(d->page);
    auto* headerRow = new QHBoxLayout(d->header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    d->headerTitle = new StatisticsHeaderTitle(d->header);
    d->timeframeSwitch = new TimeframeSwitch(d->header);
    headerRow->addWidget(d->headerTitle, 1);
    headerRow->addWidget(d->timeframeSwitch, 0, Qt::AlignVCenter);
    // Tab 0 is weekly and tab 1 monthly. The page is redrawn at once from the stored snapshot, and
    // the subjects fetched for the new timeframe follow when they arrive.
    connect(d->timeframeSwitch, &QTabBar::currentChanged, this, [this](int index) {
        const QString tapped = index == 1 ? StatisticsFigures::monthly : StatisticsFigures::weekly;
        // Without a change of timeframe there is nothing to redraw and no fetch to start.
        if (tapped == d->_timeframe) return;
        d->_timeframe = tapped;
        rebuild();
        _onTimeframeChanged(tapped);
    });

    // Stat cards.
    d->statGrid = new QWidget(d->page);
    d->statGrid->setObjectName(QStringLiteral("statisticsStatGrid"));
    for (auto& card : d->statCards) card = new StatCard(d->statGrid);

    // Bar chart card.
    d->barCard = new CardFrame(QStringLiteral("statisticsBarChartCard"), d->page);
    d->barTitle = new CardTitleRow(QStringLiteral("bar_chart"), kSky, false, d->barCard);
    d->barChart = new WeeklyBarChart(d->barCard);
    auto* footer = new QHBoxLayout;
    d->barFooter = new TextLine(AppTheme::font(12, 600), true, d->barCard);
    d->barFooter->setObjectName(QStringLiteral("statisticsSelectionText"));
    auto* logSession = new LinkButton(QStringLiteral("Log Session"), QStringLiteral("play_arrow"), d->barCard);
    logSession->setObjectName(QStringLiteral("statisticsLogSession"));
    footer->addWidget(d->barFooter, 1);
    footer->addWidget(logSession);
    d->barCard->body()->addWidget(d->barTitle);
    d->barCard->body()->addWidget(d->barChart);
    d->barCard->body()->addWidget(new Divider(d->barCard));
    d->barCard->body()->addLayout(footer);
    // The chart reports a bar's position only. Whether that means a week or a day depends on the
    // timeframe, so the matching selection is chosen here.
    connect(d->barChart, &WeeklyBarChart::barTapped, this, [this](int i) {
        if (d->_timeframe == StatisticsFigures::monthly)
            d->_selectedWeekIndex = i;
        else
            d->_selectedDayIndex = i;
        rebuild();
    });

    // Trend row.
    d->trendRow = new QWidget(d->page);
    d->trendRow->setObjectName(QStringLiteral("statisticsTrendRow"));

    // Subject card.
    d->subjectCard = new CardFrame(QStringLiteral("statisticsSubjectCard"), d->page);
    d->subjectTitle = new CardTitleRow(QStringLiteral("pie_chart"), kViolet, false, d->subjectCard);
    d->subjectList = new SubjectList(d->subjectCard);
    d->subjectCard->body()->addWidget(d->subjectTitle);
    d->subjectCard->body()->addWidget(d->subjectList);

    // Heat map card.
    d->heatCard = new CardFrame(QStringLiteral("statisticsHeatmapCard"), d->page);
    d->heatTitle = new CardTitleRow(QStringLiteral("🌿"), kEmerald, true, d->heatCard);
    d->heatGrid = new HeatmapGrid;
    d->heatGrid->setData({}, today(), Clock::current().now(), 22); // gives the grid its height
    d->heatScroll = sidewaysScroller(d->heatGrid, QStringLiteral("Activity Heatmap"), d->heatCard);
    d->heatScroll->setObjectName(QStringLiteral("statisticsHeatmapScroll"));
    // The extra height is for the horizontal scroll bar. With the vertical bar switched off, rows
    // it covered could not be scrolled into view by one.
    d->heatScroll->setFixedHeight(d->heatGrid->height() + 14);
    d->heatLegend = new LegendRow(d->heatCard);
    d->heatLegend->setObjectName(QStringLiteral("statisticsHeatmapLegend"));
    d->heatCard->body()->addWidget(d->heatTitle);
    d->heatCard->body()->addWidget(d->heatScroll);
    d->heatCard->body()->addWidget(d->heatLegend);

    // Calendar card.
    d->calendarCard = new CardFrame(QStringLiteral("statisticsCalendarCard"), d->page);
    d->calendarTitle = new CardTitleRow(QStringLiteral("calendar_month"), kEmerald, false, d->calendarCard);
    auto* productivity = new TextLine(AppTheme::font(12, 600), false, d->calendarCard);
    productivity->setText(QStringLiteral("Productivity Heatmap:"));
    d->calendarLegend = new LegendRow;
    d->calendarLegend->setObjectName(QStringLiteral("statisticsCalendarLegend"));
    auto* legendScroll = sidewaysScroller(d->calendarLegend, QStringLiteral("Productivity Heatmap"), d->calendarCard);
    // The height is read once, before rebuild() has given the legend any entries, so it must not
    // depend on them.
    legendScroll->setFixedHeight(d->calendarLegend->height() + 12);
    d->calendarGrid = new CalendarGrid(d->calendarCard);
    d->calendarCard->body()->addWidget(d->calendarTitle);
    d->calendarCard->body()->addWidget(productivity);
    d->calendarCard->body()->addWidget(legendScroll);
    d->calendarCard->body()->addWidget(d->calendarGrid);

    // Consistency card.
    d->consistencyCard = new CardFrame(QStringLiteral("statisticsConsistencyCard"), d->page);
    auto* consistencyTitle = new CardTitleRow(QStringLiteral("⚡"), kSky, true, d->consistencyCard);
    consistencyTitle->set(QStringLiteral("Consistency Score"), {}, {});
    d->consistency = new ConsistencyScore(d->consistencyCard);
    auto* startFocus = new FilledButton(QStringLiteral("Start Focus"), d->consistencyCard);
    startFocus->setObjectName(QStringLiteral("statisticsStartFocus"));
    auto* consistencyRow = new QHBoxLayout;
    consistencyRow->addWidget(d->consistency, 1);
    consistencyRow->addWidget(startFocus, 0, Qt::AlignVCenter);
    d->consistencyCard->body()->addWidget(consistencyTitle);
    d->consistencyCard->body()->addLayout(consistencyRow);

    // Opening: the stored snapshot at once, today's bar and this week of the month selected, then a fresh load.
    if (std::optional<AnalyticsData> cached = AnalyticsService::instance().getCached()) {
        d->_data = *cached;
        // Has to be settled before the loader is built below, which takes it as its starting
        // state. With a stored snapshot the page shows without a placeholder.
        d->_isLoading = false;
    }
    // The placeholder while the first snapshot loads, cross-fading to the page when it arrives.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    d->loader = new SkeletonLoader(d->_isLoading, [] { return StatisticsSkeleton(); }, d->scroll, this);
    outer->addWidget(d->loader);
    const StatisticsFigures figures(d->_data, d->_timeframe, today());
    // Only the opening sets these, so a later refresh leaves the user's choice alone. On a
    // Wednesday the day index is 2.
    d->_selectedDayIndex = figures.todayIndex();
    d->_selectedWeekIndex = figures.currentWeekIndex();
    // Comes before rebuild(), which needs the wide flag for the heat map's width and a trend row
    // layout to put new cards in.
    relayout();
    rebuild();
    // Started last, because its result ends in rebuild(), which uses the loader and the cards made
    // above.
    _loadAnalytics();
}

// Defined here, where State is complete: the unique_ptr in d cannot destroy an incomplete type.
StatisticsScreen::~StatisticsScreen() = default;

bool StatisticsScreen::isLoading() const { return d->_isLoading; }
const AnalyticsData& StatisticsScreen::data() const { return d->_data; }
QString StatisticsScreen::timeframe() const { return d->_timeframe; }
int StatisticsScreen::selectedDayIndex() const { return d->_selectedDayIndex; }
int StatisticsScreen::selectedWeekIndex() const { return d->_selectedWeekIndex; }
bool StatisticsScreen::isWide() const { return d->wide; }
// The index must be 0 or 1, as the array access is unchecked. The key is empty until the first
// rebuild() after loading.
QString StatisticsScreen::trendKey(int index) const { return d->trendKeys[size_t(index)]; }

// Goals first, then to-dos. Both are null until rebuild() first gets past the loading state.
std::array<AnalyticsTrendChartCard*, 2> StatisticsScreen::trendCards() const {
    return {d->trend[0].data(), d->trend[1].data()};
}

namespace {
// The parameters are taken by value so that they live in the coroutine's frame: references to the
// caller's objects could dangle after the first co_await.
QCoro::Task<> runLoad(QPointer<StatisticsScreen> screen, std::function<void(const std::optional<AnalyticsData>&)> done) {
    std::optional<AnalyticsData> result;
    try {
        result = co_await AnalyticsService::instance().fetch();
    } catch (...) {
        // The screen still leaves its placeholder and stops the refresh indicator.
        result.reset();
    }
    // The screen may have been closed during the wait. The QPointer is then null and the result is
    // dropped.
    if (screen) done(result);
}

// Works like runLoad(), but reports a failure as an empty list, which applySubjects() treats as
// nothing new.
QCoro::Task<> runSubjects(QPointer<StatisticsScreen> screen, QString period,
                          std::function<void(std::vector<SubjectSlice>)> done) {
    std::vector<SubjectSlice> list;
    try {
        list = co_await AnalyticsService::instance().fetchSubjects(period);
    } catch (...) {
        list.clear();
    }
    if (screen) done(std::move(list));
}
} // namespace

void StatisticsScreen::_loadAnalytics() {
    QPointer<StatisticsScreen> self(this);
    // The callback holds a QPointer instead of a bare this, since it outlives the call and the
    // screen may be gone when it runs.
    async::startDetached(runLoad(self, [self](const std::optional<AnalyticsData>& data) {
                             if (self) self->applyLoaded(data);
                         }),
                         QStringLiteral("StatisticsScreen.load"));
}

// Ends each load, failed ones included. Without data the old snapshot and its trend cards stay,
// but the placeholder and the refresh indicator still go away.
void StatisticsScreen::applyLoaded(const std::optional<AnalyticsData>& data) {
    if (data) {
        d->_data = *data;
        ++d->_refreshKey;
    }
    // Cleared before rebuild(), which would otherwise stop at its loading check and leave the page
    // unfilled.
    d->_isLoading = false;
    d->scroll->finishRefresh();
    rebuild();
    // Sent last, so that a listener finds the new state already on the page.
    Q_EMIT loadFinished();
}

void StatisticsScreen::_onTimeframeChanged(const QString& timeframe) {
    QPointer<StatisticsScreen> self(this);
    const QString period = timeframe == StatisticsFigures::monthly ? QStringLiteral("month") : QStringLiteral("week");
    // The timeframe travels with the request, so an answer that comes after another switch is
    // still stored under the one it was asked for.
    async::startDetached(runSubjects(self, period, [self, timeframe](std::vector<SubjectSlice> list) {
                             if (self) self->applySubjects(timeframe, std::move(list));
                         }),
                         QStringLiteral("StatisticsScreen.subjects"));
}

// An empty list, from a failed fetch or a period without subjects, keeps the stored slices.
// subjectsFetched() is sent in either case, so a listener learns that the request has ended.
void StatisticsScreen::applySubjects(const QString& timeframe, std::vector<SubjectSlice> list) {
    if (!list.empty()) {
        // The monthly list goes in as the second argument and the weekly list as the first, with
        // std::nullopt in the other place.
        if (timeframe == StatisticsFigures::monthly)
            d->_data = d->_data.copyWith(std::nullopt, std::move(list));
        else
            d->_data = d->_data.copyWith(std::move(list), std::nullopt);
        rebuild();
    }
    Q_EMIT subjectsFetched();
}

void StatisticsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= wideBreakpoint;
    // Layouts are made anew only when the width crosses the breakpoint, not for each pixel of a
    // drag.
    if (wide != d->wide || !d->laidOut) relayout();
    // Needed even when the layout stays, because the number of heat map columns follows from the
    // width.
    rebuild();
}

// Makes the layouts anew for the current width, while the cards themselves stay. Deleting a
// QLayout leaves its widgets alive, so they can simply be added to the next one.
void StatisticsScreen::relayout() {
    d->wide = width() >= wideBreakpoint;
    d->laidOut = true;
    d->headerTitle->setWide(d->wide);

    // Stat cards: four in a row, or two rows of two.
    delete d->statGrid->layout();
    // A widget takes one layout at a time, so the old one has to be deleted before this one can be
    // installed.
    auto* grid = new QGridLayout(d->statGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        if (d->wide)
            grid->addWidget(d->statCards[size_t(i)], 0, i);
        else
            grid->addWidget(d->statCards[size_t(i)], i / 2, i % 2);
    }

    // Trend cards: side by side, or goals above to-dos.
    delete d->trendRow->layout();
    QBoxLayout* trendLayout = d->wide ? static_cast<QBoxLayout*>(new QHBoxLayout(d->trendRow))
                                      : static_cast<QBoxLayout*>(new QVBoxLayout(d->trendRow));
    trendLayout->setContentsMargins(0, 0, 0, 0);
    trendLayout->setSpacing(16);
    // No cards exist yet on the first run. Later ones are put in by updateTrendCards(), and this
    // loop carries them over to a new layout.
    for (const auto& card : d->trend)
        if (card) trendLayout->addWidget(card, 1, Qt::AlignTop);

    // The page.
    if (QLayout* old = d->page->layout()) {
        // Nested column layouts go with it; the cards stay children of the page.
        delete old;
    }
    auto* column = new QVBoxLayout(d->page);
    // rebuild() repeats these margins and the column gap of 16 in its width sum, so a change here
    // has to be made there as well.
    const int side = d->wide ? 32 : 16;
    column->setContentsMargins(side, 16, side, 24);
    column->setSpacing(16);
    column->addWidget(d->header);
    column->addWidget(d->statGrid);
    column->addWidget(d->barCard);
    column->addWidget(d->trendRow);
    // Two columns side by side. The narrow form puts the consistency card last, while here it
    // stands under the subjects.
    if (d->wide) {
        auto* columns = new QHBoxLayout;
        columns->setSpacing(16);
        auto* left = new QVBoxLayout;
        left->setSpacing(16);
        left->addWidget(d->subjectCard);
        left->addWidget(d->consistencyCard);
        // Takes up the spare height, so that the cards of the shorter column stay at the top and
        // aren't pulled apart.
        left->addStretch(1);
        auto* right = new QVBoxLayout;
        right->setSpacing(16);
        right->addWidget(d->heatCard);
        right->addWidget(d->calendarCard);
        right->addStretch(1);
        columns->addLayout(left, 1);
        columns->addLayout(right, 1);
        column->addLayout(columns);
    } else {
        column->addWidget(d->subjectCard);
        column->addWidget(d->heatCard);
        column->addWidget(d->calendarCard);
        column->addWidget(d->consistencyCard);
    }
    column->addStretch(1);
}

// Runs on each rebuild, but makes a new card only when the key differs. Taps on a bar and resizes
// keep the cards, while a new snapshot or timeframe replaces both.
void StatisticsScreen::updateTrendCards() {
    const QString period = d->_timeframe == StatisticsFigures::monthly ? QStringLiteral("month") : QStringLiteral("week");
    struct Spec {
        const char* prefix;
        const char* title;
        const char* icon;
        const char* metric;
        QColor color;
        const char* unit;
    };
    const Spec specs[2] = {{"trend_goals_", "Goals Completed", "track_changes", "goals", kEmerald, "goal"},
                           {"trend_todos_", "Todos Completed", "check_box", "todos", kViolet, "todo"}};
    for (int i = 0; i < 2; ++i) {
        const Spec& s = specs[i];
        // After one successful load with the monthly timeframe, the goals key is
        // "trend_goals_1_month".
        const QString key = QString::fromLatin1(s.prefix) + QString::number(d->_refreshKey) + QLatin1Char('_') + period;
        if (d->trend[size_t(i)] && d->trendKeys[size_t(i)] == key) continue;
        // A new identity: a new card, which loads its series again.
        if (AnalyticsTrendChartCard* old = d->trend[size_t(i)]) {
            // Hidden at once, since deleteLater() waits for the event loop and the old card would
            // otherwise still show beside the new one.
            old->hide();
            if (d->trendRow->layout()) d->trendRow->layout()->removeWidget(old);
            old->deleteLater();
        }
        auto* card = new AnalyticsTrendChartCard(QString::fromLatin1(s.title), QString::fromLatin1(s.icon),
                                                 QString::fromLatin1(s.metric), s.color, QString::fromLatin1(s.unit),
                                                 period, d->trendRow);
        card->setObjectName(i == 0 ? QStringLiteral("statisticsTrendGoals") : QStringLiteral("statisticsTrendTodos"));
        d->trend[size_t(i)] = card;
        d->trendKeys[size_t(i)] = key;
        // Inserting at i keeps goals ahead of to-dos: a new goals card at 0 pushes the remaining
        // to-dos card back to 1.
        if (auto* layout = qobject_cast<QBoxLayout*>(d->trendRow->layout())) layout->insertWidget(i, card, 1, Qt::AlignTop);
    }
}

// Fills the whole page from the state, so it can be called after any change and as often as
// needed. It must run after the constructor has made the loader and the cards.
void StatisticsScreen::rebuild() {
    d->loader->setLoading(d->_isLoading);
    // Until a first load has ended there is nothing to show, so no trend card is made and none
    // starts loading its series.
    if (d->_isLoading) return;

    // Taken once, so that the figures, the month name and today's bar agree even if midnight
    // passes during the call.
    const QDate now = today();
    const StatisticsFigures f(d->_data, d->_timeframe, now);
    const AnalyticsData& data = d->_data;
    const bool monthly = f.isMonthly();
    const QString monthName = StatisticsFigures::monthFullName(now.month());
    // The monthly branches below index into this list and clamp against its size, so it has to
    // hold at least one week.
    const std::vector<MonthWeek> weeks = f.monthlyWeeks();
    if (d->timeframeSwitch->currentIndex() != (monthly ? 1 : 0)) {
        // setCurrentIndex() would emit currentChanged, whose handler calls rebuild() and starts a
        // fetch. Only a change made by the user should do that.
        const QSignalBlocker block(d->timeframeSwitch);
        d->timeframeSwitch->setCurrentIndex(monthly ? 1 : 0);
    }

    // Stat cards.
    StatCardContent c1{QString(), QString(), QString(), kSky, QStringLiteral("trending_up")};
    if (monthly) {
        const MonthWeek& best = weeks[size_t(f.bestWeekIndex())];
        c1.label = QStringLiteral("Best Week");
        // bestWeekIndex() gives 0 for a month without study, so the hours decide whether there is
        // a best week to name or just a dash.
        c1.value = best.hours > 0 ? best.label + QStringLiteral(" • ") + StatisticsFigures::formatHours(best.hours)
                                  : QStringLiteral("—");
        c1.subtitle = QStringLiteral("This month");
    } else {
        c1.label = QStringLiteral("Best Day");
        c1.value = data.bestDayHours > 0
                       ? data.bestDayName + QStringLiteral(" • ") + StatisticsFigures::formatHours(data.bestDayHours)
                       : QStringLiteral("—");
        c1.subtitle = QStringLiteral("This week");
    }
    StatCardContent c2{QStringLiteral("Daily Average"), QString(), QString(), kEmerald, QStringLiteral("schedule")};
    if (monthly) {
        c2.value = StatisticsFigures::formatHours(f.monthlyAvgHours()) + QStringLiteral("/day");
        c2.subtitle = QString::number(f.monthlyActiveDays()) + QStringLiteral(" active days in ") + monthName;
    } else {
        c2.value = StatisticsFigures::formatHours(data.weeklyAvgHours()) + QStringLiteral("/day");
        c2.subtitle = StatisticsFigures::activeDaysThisWeekText(data.weeklyActiveDays);
    }
    // The streak reads the same in both timeframes, so this card has no monthly branch.
    const StatCardContent c3{QStringLiteral("Active Streak"), StatisticsFigures::streakText(data.currentStreak),
                             QString::number(data.totalActiveDays) + QStringLiteral(" days total"), kRed,
                             QStringLiteral("local_fire_department")};
    StatCardContent c4{QString(), QString(), QString(), kViolet, QStringLiteral("workspace_premium")};
    if (monthly) {
        c4.label = monthName + QStringLiteral(" Total");
        c4.value = StatisticsFigures::formatHours(f.monthlyTotalHours());
        c4.subtitle = QString::number(f.monthlyActiveDays()) + QStringLiteral(" active days in ") + monthName;
    } else {
        c4.label = QString::number(now.year()) + QStringLiteral(" Total");
        c4.value = StatisticsFigures::formatHours(data.yearTotalHours);
        c4.subtitle = QString::number(data.yearActiveDays) + QStringLiteral(" active days");
    }
    d->statCards[0]->setContent(c1);
    d->statCards[1]->setContent(c2);
    d->statCards[2]->setContent(c3);
    d->statCards[3]->setContent(c4);

    // Bar chart.
    std::vector<ChartBar> bars;
    int selected = 0;
    QString footer;
    if (monthly) {
        for (const auto& w : weeks) bars.push_back({w.label, w.hours, w.isCurrent});
        // Keeps the footer on an existing week. With five weeks and a selection of 5, k is 4, so
        // the footer describes the last week while no bar is marked.
        const int k = std::clamp(d->_selectedWeekIndex, 0, int(weeks.size()) - 1);
        // A selection beyond the month's weeks is drawn on no bar.
        selected = d->_selectedWeekIndex < int(weeks.size()) ? d->_selectedWeekIndex : -1;
        const MonthWeek& w = weeks[size_t(k)];
        footer = QStringLiteral("Selected: ") + w.fullLabel + QStringLiteral(" (") + w.range + QStringLiteral(") • ") +
                 StatisticsFigures::formatHours(w.hours);
        d->barTitle->set(monthName + QStringLiteral(" Study Hours"),
                         QStringLiteral("Total: ") + StatisticsFigures::formatHours(f.monthlyTotalHours()), kSky);
    } else {
        const auto hours = f.weeklyHours();
        // Both _dayLabels and weeklyHours() start on Monday, as todayIndex() does, so one index
        // serves all three.
        for (int i = 0; i < 7; ++i) bars.push_back({d->_dayLabels[i], hours[size_t(i)], i == f.todayIndex()});
        const int k = std::clamp(d->_selectedDayIndex, 0, 6);
        selected = k;
        footer = QStringLiteral("Selected: ") + d->_dayLabels[k] + QStringLiteral(" (") +
                 StatisticsFigures::formatHours(hours[size_t(k)]) + QStringLiteral(" studied)");
        // The total comes from the snapshot's own seconds, not from adding up the bars. 27000
        // seconds give 7.5 hours, and dividing by 3600.0 keeps the half.
        d->barTitle->set(QStringLiteral("Weekly Study Hours"),
                         QStringLiteral("Total: ") + StatisticsFigures::formatHours(double(data.weeklyTotalSeconds) / 3600.0),
                         kSky);
    }
    // The bars are moved into the chart, so the local list must not be read after this.
    d->barChart->setBars(std::move(bars), selected);
    d->barFooter->setText(footer);

    // Trend cards.
    updateTrendCards();

    // Subjects.
    const QString periodText = monthly ? QStringLiteral("This Month") : QStringLiteral("This Week");
    d->subjectTitle->set(QStringLiteral("Subject Time Allocation"),
                         StatisticsFigures::formatHours(f.subjectTotalHours()) + QStringLiteral(" • ") + periodText,
                         kViolet);
    d->subjectList->setShares(f.subjectAllocation(), periodText);

    // Heat map: as many week columns as fit, the current week last; scrolls when fewer than 22 fit.
    d->heatTitle->set(QString::number(now.year()) + QStringLiteral(" Activity Heatmap"),
                      QString::number(data.yearActiveDays) + QStringLiteral(" Active Days"), kEmerald);
    // The card's inner width follows from the page width (the card's own geometry lags behind a resize).
    const int pageWidth = width() - (d->scroll->verticalScrollBar()->isVisible() ? d->scroll->verticalScrollBar()->width() : 0);
    const int side = d->wide ? 32 : 16;
    // In the wide form two cards share the page with a gap of 16. At a page width of 1100 each
    // gets (1100 - 64 - 16) / 2 = 510, and in the narrow form a page of 400 gives 368.
    const int cardWidth = d->wide ? (pageWidth - 2 * side - 16) / 2 : pageWidth - 2 * side;
    // Takes off the card's two inner margins of 16, so the card of 510 leaves 478 for the grid. A
    // very narrow page gives 0, never a negative width.
    const int inner = qMax(0, cardWidth - 32);
    const int columns = StatisticsFigures::heatmapColumns(inner);
    // Compared before setData() below, which gives the grid its new column count.
    const bool columnsChanged = columns != d->heatGrid->columns();
    d->heatGrid->setData(data.heatmap, now, Clock::current().now(), columns);
    if (columnsChanged || d->heatGrid->width() > d->heatScroll->viewport()->width()) {
        QScrollBar* bar = d->heatScroll->horizontalScrollBar();
        // Waits for the event loop, because the bar's maximum may not yet match the grid's new
        // width. The end is where the current week stands. With the bar as context, the call is
        // dropped if the bar is destroyed first.
        QTimer::singleShot(0, bar, [bar] { bar->setValue(bar->maximum()); });
    }
    // Each entry is a swatch colour, a mark, the mark's colour and a label, and empty fields are
    // left out. The goal text is typed by hand, so it has to follow the 3.5 in
    // StatisticsFigures::goalMet().
    d->heatLegend->setEntries({{{}, {}, {}, QStringLiteral("Less")},
                               {ThemeColor::CardSurfaceLight.withOpacity(0.5), {}, {}, {}},
                               {kLow, {}, {}, {}},
                               {kMiddle, {}, {}, {}},
                               {kEmerald, {}, {}, QStringLiteral("More")}},
                              QStringLiteral("Goal: ≥ 3.5h/d"));

    // Calendar.
    d->calendarTitle->set(QStringLiteral("Monthly Study Calendar"), monthName + QLatin1Char(' ') + QString::number(now.year()),
                          kEmerald);
    // The star is separate from the colours: a day of 3.7 hours belongs to the 2h - 4h swatch and
    // still meets the goal of 3.5. kLow, kMiddle and kEmerald also appear in the heat map's
    // legend.
    d->calendarLegend->setEntries({{{}, QStringLiteral("★"), kAmber, QStringLiteral("Goal Met")},
                                   {ThemeColor::CardSurfaceLight, {}, {}, QStringLiteral("0h")},
                                   {kLow, {}, {}, QStringLiteral("< 2h")},
                                   {kMiddle, {}, {}, QStringLiteral("2h - 4h")},
                                   {kEmerald, {}, {}, QStringLiteral("≥ 4h")}});
    d->calendarGrid->setData(data.heatmap, now);

    // Consistency.
    d->consistency->setScore(f.consistencyScore(), f.consistencyLabel());
}

// Collects what the page shows, card by card, in the order of the narrow layout even when the wide
// one is in use. While loading the list is empty, since the placeholder is shown instead of the
// page.
QStringList StatisticsScreen::shownTexts() const {
    QStringList out;
    if (d->_isLoading) return out;
    auto add = [&out](const QWidget* root) {
        // The parts carry no meta-object of their own, so they are told apart by their C++ type.
        for (const QWidget* child : root->findChildren<QWidget*>()) {
            // Tests the widget's own hidden flag, not isVisible(), which would be false for each
            // part as long as the screen itself has not been shown.
            if (child->isHidden()) continue;
            if (const auto* part = dynamic_cast<const PaintedPart*>(child))
                out << part->shownTexts();
            else if (dynamic_cast<const FilledButton*>(child) || dynamic_cast<const LinkButton*>(child))
                out << static_cast<const QAbstractButton*>(child)->text();
        }
    };
    // The switch is a QTabBar and not a painted part, so add() would pass over it and its tab
    // texts are read here.
    for (int i = 0; i < d->timeframeSwitch->count(); ++i) out << d->timeframeSwitch->tabText(i);
    add(d->header);
    add(d->statGrid);
    add(d->barCard);
    // The trend cards are asked directly through their own shownTexts(). Going by d->trend also
    // leaves out replaced cards that still wait for deletion in the row.
    for (const auto& card : d->trend)
        if (card) out << card->shownTexts();
    for (const QWidget* card : {static_cast<QWidget*>(d->subjectCard), static_cast<QWidget*>(d->heatCard),
                                static_cast<QWidget*>(d->calendarCard), static_cast<QWidget*>(d->consistencyCard)})
        add(card);
    return out;
}
