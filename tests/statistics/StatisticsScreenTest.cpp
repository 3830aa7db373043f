// The statistics screen offscreen against the loopback server: placeholder and cached start, the shown texts of
// every card in both themes and at a wide and a narrow width, timeframes, bar and trend selections, and answers
// that cannot be read.
#include "StatisticsFixture.h"

#include <QAccessible>
#include "theme/FakeSystemAppearance.h"

#include "screens/statistics/AnalyticsTrendChartCard.h"
#include "screens/statistics/StatisticsCards.h"
#include "screens/statistics/StatisticsScreen.h"
#include "widgets/common/Skeleton.h"
#include "screens/statistics/WeeklyBarChart.h"
#include "theme/AppColors.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"

#include <QApplication>
#include <QPalette>
#include <QScrollArea>
#include <QWheelEvent>
#include <QTabBar>

namespace {

using namespace statistics_test;

// Runs the statistics screen against scripted HTTP answers and compares the texts it shows with
// values worked out from those answers. A test first sets routes or a cached snapshot, then calls
// open(), since the screen starts loading by itself, and then waits for waitLoaded() or a signal
// before reading texts(). The screen's snapshot and the trend cards load separately, so both have
// to be waited for. Request counts from the server show what was fetched again and what was
// reused. The expected texts hold only while today is Wednesday, 11 March 2026.
class StatisticsScreenTest : public StatisticsFixture {
protected:
    void SetUp() override {
        // The palette belongs to the application, not to the test, so it is copied before anything
        // here can change the theme.
        _palette = QApplication::palette();
        StatisticsFixture::SetUp();
        // The fake goes in before ThemeApplier::instance() is called, so an applier first created
        // here finds it instead of the machine's own light or dark setting.
        ServiceRegistry::instance().set<SystemAppearance>(std::make_unique<FakeSystemAppearance>(false));
        (void)ThemeApplier::instance();
    }
    void TearDown() override {
        // The screen has to go while the fixture's server and services still exist, and the
        // palette is put back last, after the teardown that might still touch it.
        screen.reset();
        StatisticsFixture::TearDown();
        QApplication::setPalette(_palette);
    }

    // A failed ASSERT in a void helper returns from the helper only; the calling test runs on with
    // the failure recorded.
    void setDark(bool dark) {
        runTask(ThemeController::instance().setThemeMode(dark ? ThemeController::ThemeMode::Dark
                                                               : ThemeController::ThemeMode::Light));
        ASSERT_EQ(AppColors::isDark(nullptr), dark);
    }

    // Answers every analytics path the screen asks for with one coherent set of figures. A delay
    // holds back each answer by that many milliseconds, which lets a test look at the state before
    // the load ends. Calling it again later changes the answers for the requests that follow.
    void routeStudy(int delayMs = 0) {
        // The handlers below capture this lambda by value, and it holds delayMs by value, because
        // they run long after routeStudy() has returned.
        auto answer = [delayMs](const char* body) {
            ScriptedResponse r = ScriptedResponse::json(200, Json::parse(body));
            r.delayMs = delayMs;
            return r;
        };
        // The three days add up to the 10800 seconds given as the total. With activeDays at 4 the
        // daily average is 10800 / 4 = 2700 seconds, shown as 45m/day, so the divisor is the
        // server's count and not the three days listed.
        server.route("GET", "/analytics/weekly", answer(R"({"days":[
            {"date":"2026-03-09T00:00:00.000Z","dayName":"Monday","totalStudySeconds":7200,"totalSessions":2},
            {"date":"2026-03-10T00:00:00.000Z","dayName":"Tuesday","totalStudySeconds":2700,"totalSessions":1},
            {"date":"2026-03-11T00:00:00.000Z","dayName":"Wednesday","totalStudySeconds":900,"totalSessions":1}],
            "totalSeconds":10800,"activeDays":4,"bestDay":{"dayName":"Monday","totalStudySeconds":7200}})"));
        // The answer depends on the period asked for, with other names in each, so a shown subject
        // tells which period it came from. The tags in one name must appear as plain text, and its
        // session count of 0 covers the lower edge of the session line.
        server.route("GET", "/analytics/subjects", [answer](const testing_support::RecordedRequest& r) {
            if (r.queryItem("period") == "month")
                return answer(R"({"breakdown":[{"name":"Chemistry","seconds":18000,"hours":5,"percentage":62.5,"sessions":4},
                    {"name":"<b>Maths</b>","seconds":10800,"hours":3,"percentage":37.5,"sessions":0}]})");
            return answer(R"({"breakdown":[{"name":"Physics","seconds":9000,"hours":2.5,"percentage":83.3,"sessions":3},
                {"name":"History","seconds":1800,"hours":0.5,"percentage":16.7,"sessions":1}]})");
        });
        server.route("GET", "/analytics/streak", answer(R"({"currentStreak":8,"totalActiveDays":21})"));
        // The four March days sum to 4.5 + 2 + 0.75 + 0.25 = 7.5 hours, the month's total, while
        // totalHours covers the whole year. By week, 2 March gives week 1 its 4.5 hours and the
        // other three days give week 2 its 3 hours.
        server.route("GET", "/analytics/heatmap", answer(R"({"heatmap":[{"date":"2026-03-02","hours":4.5},
            {"date":"2026-03-09","hours":2},{"date":"2026-03-10","hours":0.75},{"date":"2026-03-11","hours":0.25}],
            "totalHours":42.5,"activeDays":19})"));
        // Goals get twelve buckets of which two are not zero; any other metric gets an empty list,
        // which drives the card's "No data" text.
        server.route("GET", "/analytics/trends", [answer](const testing_support::RecordedRequest& r) {
            if (r.queryItem("metric") == "goals")
                return answer(R"({"metric":"goals","period":"week","buckets":[{"label":"W1","value":0},{"label":"W2","value":1},
                    {"label":"W3","value":0},{"label":"W4","value":0},{"label":"W5","value":0},{"label":"W6","value":0},
                    {"label":"W7","value":0},{"label":"W8","value":0},{"label":"W9","value":0},{"label":"W10","value":0},
                    {"label":"W11","value":0},{"label":"W12","value":2}],"totalValue":3})");
            return answer(R"({"metric":"todos","period":"week","buckets":[],"totalValue":0})");
        });
    }

    void open(int width) {
        screen = std::make_unique<StatisticsScreen>();
        screen->resize(width, 900);
        screen->show();
    }
    // A null trend card counts as not loaded yet, so the wait also covers the time before the
    // cards are built. The screen is asked first because its cards can start a new load when its
    // own ends.
    bool waitLoaded() {
        return waitUntil([&] {
            if (screen->isLoading()) return false;
            for (auto* card : screen->trendCards())
                if (!card || card->isLoading()) return false;
            return true;
        });
    }
    [[nodiscard]] QStringList texts() const { return screen->shownTexts(); }
    // Without a query every request to the path counts; with one the whole query string must be
    // equal, including the order of its parameters.
    [[nodiscard]] int requestsTo(const QString& path, const QString& query = {}) const {
        int n = 0;
        for (const auto& r : server.requestsTo(path))
            if (query.isEmpty() || r.query == query) ++n;
        return n;
    }
    // Clicks the real tab bar at the tab's centre, so the test goes through the same signal path
    // as a user. As in setDark(), the ASSERT leaves only this helper.
    void clickTab(int index) {
        auto* tabs = screen->findChild<QTabBar*>("statisticsTimeframe");
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
    }

    // Held by the fixture so that TearDown() can destroy it at the right moment even when an
    // ASSERT ends the test early.
    std::unique_ptr<StatisticsScreen> screen;

private:
    QPalette _palette;
};

struct Look {
    bool dark;
    int width;
};

class StatisticsScreenLooks : public StatisticsScreenTest, public ::testing::WithParamInterface<Look> {};

TEST_P(StatisticsScreenLooks, ShowsEveryCardFromTheLoadedSnapshot) {
    setDark(GetParam().dark);
    // The delay keeps the answers away until the checks of the placeholder below have run.
    routeStudy(30);
    open(GetParam().width);
    EXPECT_TRUE(screen->isLoading());
    ASSERT_NE(screen->findChild<QWidget*>("StatisticsSkeleton"), nullptr);
    EXPECT_TRUE(screen->findChild<QWidget*>("StatisticsSkeleton")->isVisible());
    EXPECT_TRUE(texts().isEmpty());
    ASSERT_TRUE(waitLoaded());
    // The layout turns wide at 820 pixels, so of the widths used here 1200 is wide and 600 is
    // narrow.
    EXPECT_EQ(screen->isWide(), GetParam().width >= 820);
    EXPECT_EQ(screen->findChild<SkeletonLoader*>()->currentKey(), u"loaded_content");
    // The placeholder fades out and goes.
    EXPECT_TRUE(waitUntil([&] { return screen->findChild<QWidget*>("StatisticsSkeleton") == nullptr; }));

    const QStringList shown = texts();
    const QStringList expected{
        "Weekly", "Monthly", "Study Analytics & Heatmap", "Pacing, retention & consistency",
        // Stat cards.
        "Best Day", "Monday • 2h", "This week", "Daily Average", "45m/day", "4 active days this week",
        "Active Streak", "🔥 8 Days", "21 days total", "2026 Total", "42h 30m", "19 active days",
        // The week's bars: today (Wednesday) selected.
        "Weekly Study Hours", "Total: 3h", "4h", "Mon", "2h", "45m", "15m", "Wed", "Sun",
        "Selected: Wed (15m studied)", "Log Session",
        // Trend cards.
        "Goals Completed", "4", "3", "2", "1", "0", "W1", "W12", "Total: 3 goals · 2 active weeks of 12",
        "Todos Completed", "No data in the last 12 weeks yet.",
        // Subjects of the week.
        "Subject Time Allocation", "3h • This Week", "Physics", "2h 30m (83%)", "3 logged focus sessions", "History",
        "30m (17%)", "1 logged focus session",
        // Heat map, calendar, consistency.
        "2026 Activity Heatmap", "19 Active Days", "Mar", "Less", "More", "Goal: ≥ 3.5h/d",
        "Monthly Study Calendar", "March 2026", "Productivity Heatmap:", "Goal Met", "< 2h", "2h - 4h", "≥ 4h",
        "2 ★", "4h 30m", "9", "10", "45m", "31", "-",
        "Consistency Score", "57 / 100", "Solid rhythm, a few gaps to close", "Start Focus"};
    // Each entry must equal one whole shown text, so "W1" is not satisfied by "W12". Neither order
    // nor number of occurrences is checked: "45m" stands twice in the list, and a single match
    // would satisfy both.
    for (const QString& text : expected) EXPECT_TRUE(shown.contains(text)) << text.toStdString();
    EXPECT_TRUE(shown.contains("W2"));  // index 1: odd indexes are labelled
    EXPECT_FALSE(shown.contains("W3")); // index 2: an even, unselected bucket leaves a gap
    // Painting every card in this look must not fail.
    EXPECT_FALSE(screen->grab().isNull());
}

INSTANTIATE_TEST_SUITE_P(ThemesAndWidths, StatisticsScreenLooks,
                         ::testing::Values(Look{false, 1200}, Look{true, 1200}, Look{false, 600}, Look{true, 600}),
                         [](const auto& info) {
                             // The suffix must be unique and made of letters, digits or
                             // underscores for GoogleTest to accept it; the four looks give
                             // LightWide, DarkWide, LightNarrow and DarkNarrow.
                             return std::string(info.param.dark ? "Dark" : "Light") +
                                    (info.param.width >= 820 ? "Wide" : "Narrow");
                         });

TEST_F(StatisticsScreenTest, ACachedSnapshotShowsAtOnceThenTheFreshOneReplacesIt) {
    AnalyticsData cached;
    cached.currentStreak = 1;
    cached.weeklyActiveDays = 1;
    cached.bestDayName = "Sunday";
    storeCached(cached.toJson());
    // The fresh answers are held back for 80 ms so that the checks right after open() see the
    // cached figures.
    routeStudy(80);
    open(1000);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_TRUE(texts().contains("🔥 1 Day"));
    EXPECT_TRUE(texts().contains("—"));
    EXPECT_TRUE(texts().contains("1 active day this week"));
    // The trend cards load at once with the cached snapshot, and again after the load.
    ASSERT_NE(screen->trendCards()[0], nullptr);
    // The part of the key between the metric and the period changes with the fresh snapshot, which
    // is what makes the card load a second time.
    const QString firstKey = screen->trendKey(0);
    EXPECT_TRUE(firstKey.startsWith("trend_goals_") && firstKey.endsWith("_week"));
    // isLoading() is already false with a cached snapshot, so the arrival of the fresh data has to
    // be recognised by its streak.
    ASSERT_TRUE(waitUntil([&] { return texts().contains("🔥 8 Days"); }));
    EXPECT_NE(screen->trendKey(0), firstKey);
    ASSERT_TRUE(waitLoaded());
    // One request belongs to the cached snapshot and one to the fresh one.
    EXPECT_EQ(requestsTo("/analytics/trends", "metric=goals&period=week"), 2);
}

TEST_F(StatisticsScreenTest, TimeframeSwitchShowsTheMonthAtOnceThenItsFreshSubjects) {
    routeStudy();
    open(1000);
    ASSERT_TRUE(waitLoaded());
    server.clearRequests();
    clickTab(0); // already selected: nothing
    EXPECT_EQ(screen->timeframe(), "Weekly");

    // The route is replaced only after the first load. Chemistry therefore proves that the month's
    // subjects were already held by the screen, and Biology that the switch fetched them again.
    routeJson("/analytics/subjects", R"({"breakdown":[{"name":"Biology","seconds":3600,"hours":1,"percentage":100,"sessions":2}]})");
    clickTab(1);
    EXPECT_EQ(screen->timeframe(), "Monthly");
    // Read without waiting in between, so these texts come from data already loaded. The average
    // is 7.5 hours over 4 days, 112.5 minutes, rounded to 1h 53m; 62.5 and 37.5 percent round up
    // to 63 and 38. Chemistry has 4 sessions, so "1 logged focus session" belongs to the subject
    // with 0.
    QStringList shown = texts();
    for (const char* text : {"March Study Hours", "Total: 7h 30m", "Best Week", "W1 • 4h 30m", "This month", "1h 53m/day",
                             "4 active days in March", "March Total", "7h 30m", "Selected: Week 2 (Mar 8–14) • 3h",
                             "W1", "W5", "Chemistry", "5h (63%)", "<b>Maths</b>", "3h (38%)", "1 logged focus session",
                             "8h • This Month"})
        EXPECT_TRUE(shown.contains(text)) << text;
    EXPECT_EQ(screen->trendCards()[0]->period(), "month");
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Biology"); }));
    EXPECT_EQ(requestsTo("/analytics/subjects", "period=month"), 1);
    EXPECT_EQ(requestsTo("/analytics/weekly"), 0); // nothing else is fetched
    ASSERT_TRUE(waitLoaded());
    EXPECT_EQ(requestsTo("/analytics/trends", "metric=todos&period=month"), 1);

    // Back to the week; an empty breakdown keeps the week's list.
    routeJson("/analytics/subjects", R"({"breakdown":[]})");
    clickTab(0);
    bool fetched = false;
    // The fetch that the click began can only finish once events are processed, so connecting
    // before the wait is early enough.
    QObject::connect(screen.get(), &StatisticsScreen::subjectsFetched, [&] { fetched = true; });
    ASSERT_TRUE(waitUntil([&] { return fetched; }));
    EXPECT_TRUE(texts().contains("Physics"));
}

TEST_F(StatisticsScreenTest, EveryFocusableControlHasAName) {
    routeStudy();
    open(1000);
    ASSERT_TRUE(waitLoaded());
    int checked = 0;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        // Hidden widgets and those that take no focus are left out, as the keyboard cannot reach
        // them.
        if (!w->isVisibleTo(screen.get()) || w->focusPolicy() == Qt::NoFocus) continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty()) << w->objectName().toStdString() << " "
                                                                    << w->metaObject()->className();
        ++checked;
    }
    EXPECT_GE(checked, 3); // the controls only: the scroll areas are no focus stops
}

TEST_F(StatisticsScreenTest, TappingABarSelectsItsDay) {
    routeStudy();
    open(1000);
    ASSERT_TRUE(waitLoaded());
    auto* chart = screen->findChild<WeeklyBarChart*>("statisticsBarChart");
    ASSERT_NE(chart, nullptr);
    // Days are indexed from Monday as 0, so 2 is Wednesday, today's bar, selected without a click.
    EXPECT_EQ(chart->selected(), 2);
    EXPECT_EQ(chart->kindOf(0), 1); // Monday is the best day
    EXPECT_EQ(chart->kindOf(2), 2); // today stays sky blue
    QTest::mouseClick(chart, Qt::LeftButton, {}, chart->barCentre(0));
    EXPECT_EQ(screen->selectedDayIndex(), 0);
    EXPECT_TRUE(texts().contains("Selected: Mon (2h studied)"));
    EXPECT_EQ(chart->targetHeights()[0], 55); // 2 h on a scale of 4
}

TEST_F(StatisticsScreenTest, TrendCardSelectionShowsAndHidesThePill) {
    routeStudy();
    open(1000);
    ASSERT_TRUE(waitLoaded());
    AnalyticsTrendChartCard* goals = screen->trendCards()[0];
    // Index 11 is the last bucket, W12. A click on another bucket moves the selection there, and a
    // second click on the selected one clears it.
    QTest::mouseClick(goals, Qt::LeftButton, {}, goals->bucketPoint(11).toPoint());
    EXPECT_EQ(goals->selectedIndex(), std::optional<int>(11));
    EXPECT_TRUE(goals->shownTexts().contains("W12: 2 goals"));
    QTest::mouseClick(goals, Qt::LeftButton, {}, goals->bucketPoint(4).toPoint());
    EXPECT_TRUE(goals->shownTexts().contains("W5: 0 goals"));
    EXPECT_TRUE(goals->shownTexts().contains("W5")); // a selected label is shown
    QTest::mouseClick(goals, Qt::LeftButton, {}, goals->bucketPoint(4).toPoint());
    EXPECT_FALSE(goals->selectedIndex().has_value());
}

TEST_F(StatisticsScreenTest, TrendCardFormatsValuesAndReloadsOnlyForANewSeries) {
    routeStudy();
    AnalyticsTrendChartCard card("Hours", "schedule", "goals", QColor(Qt::red), "goal", "week");
    EXPECT_TRUE(card.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !card.isLoading(); }));
    // The unit decides the format: a word such as "goal" cuts the value to a whole number and
    // takes a plural except at 1, "h" keeps the decimals, and an empty unit leaves the bare whole
    // number.
    EXPECT_EQ(card._formatValue(1), "1 goal");
    EXPECT_EQ(card._formatValue(0), "0 goals");
    EXPECT_EQ(card._formatValue(2.7), "2 goals");
    EXPECT_EQ(card.axisLabels(), (QStringList{"4", "3", "2", "1", "0"}));
    AnalyticsTrendChartCard hours("Hours", "schedule", "x", QColor(Qt::red), "h", "month");
    AnalyticsTrendChartCard plain("Count", "schedule", "x", QColor(Qt::red), "", "month");
    EXPECT_EQ(hours._formatValue(2.5), "2.5h");
    EXPECT_EQ(plain._formatValue(7.9), "7");
    // These two cards must finish before the requests are cleared, or a late one of theirs would
    // be counted with the reload below.
    ASSERT_TRUE(waitUntil([&] { return !hours.isLoading() && !plain.isLoading(); }));
    EXPECT_TRUE(hours.shownTexts().contains("No data in the last 12 months yet."));

    server.clearRequests();
    // Title, icon and colour change while metric and period stay, so the loaded series is kept;
    // the next call changes the metric and starts a load.
    card.setParameters("Renamed", "flag", "goals", QColor(Qt::blue), "goal", "week");
    EXPECT_FALSE(card.isLoading());
    card.setParameters("Renamed", "flag", "todos", QColor(Qt::blue), "todo", "week");
    EXPECT_TRUE(card.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !card.isLoading(); }));
    EXPECT_EQ(requestsTo("/analytics/trends"), 1);
    EXPECT_TRUE(card.shownTexts().contains("No data in the last 12 weeks yet."));
}

TEST_F(StatisticsScreenTest, UnreadableAnswersWithoutACacheStillLeaveTheLoadingState) {
    // All five answers are valid JSON with the wrong shape: text where a list or number belongs,
    // an array for an object, an object for a list. The load must still end, with zeros and the
    // empty texts shown.
    routeJson("/analytics/weekly", R"({"days":"Monday","totalSeconds":"lots"})");
    routeJson("/analytics/subjects", R"({"breakdown":[{"name":"A","hours":"2"}]})");
    routeJson("/analytics/streak", R"([8])");
    routeJson("/analytics/heatmap", R"({"heatmap":{"2026-03-09":2}})");
    routeJson("/analytics/trends", R"({"buckets":[{"value":"2"}],"totalValue":"2"})");
    open(700);
    ASSERT_TRUE(waitLoaded());
    const QStringList shown = texts();
    for (const char* text : {"—", "0m/day", "0 active days this week", "🔥 0 Days", "0 days total", "0m",
                             "No study sessions logged for This Week", "0 / 100", "Log a session to start your streak",
                             "No data in the last 12 weeks yet."})
        EXPECT_TRUE(shown.contains(text)) << text;
    // With no hours at all the chart's scale ends at 1 and not at 0, so bar heights still have a
    // range to be measured against.
    EXPECT_EQ(screen->findChild<WeeklyBarChart*>("statisticsBarChart")->scaleTop(), 1);
}

TEST_F(StatisticsScreenTest, PullToRefreshLoadsAgainAndAClosedScreenDropsItsLoad) {
    routeStudy();
    open(900);
    ASSERT_TRUE(waitLoaded());
    server.clearRequests();
    bool finished = false;
    QObject::connect(screen.get(), &StatisticsScreen::loadFinished, [&] { finished = true; });
    auto* area = screen->findChild<QScrollArea*>("pullToRefresh");
    ASSERT_NE(area, nullptr);
    // The wheel turns upwards while the area is at its top, which stands in for the pull gesture.
    // The event goes straight to the viewport, where a scroll area receives its wheel events.
    QWheelEvent pull(QPointF(100, 100), area->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 400), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &pull);
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(requestsTo("/analytics/weekly"), 1);
    EXPECT_FALSE(screen->isLoading());

    // With 100 ms of delay the answers are still on their way when the new screen is destroyed.
    routeStudy(100);
    screen = std::make_unique<StatisticsScreen>();
    screen.reset();
    // The count is 2 because the pull above already made one request; the other comes from the
    // screen that was closed at once.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/analytics/weekly") == 2; }));
    // Waits past the 100 ms delay so that the late answers arrive with the screen gone; the test
    // passes if handling them does no harm.
    QTest::qWait(150);
}

} // namespace
