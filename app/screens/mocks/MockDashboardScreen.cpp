/*
 * Draws the mock test home page from one MockDashboardData snapshot. loadDashboard fetches the
 * snapshot into _data and calls render, which clears the body and builds the hero, shortcuts,
 * figures, mistake rows and recent logs again from _data. Two SyncService signals edit the recent
 * mocks in place and render again, and a save on the entry page starts a new load. The title bar
 * and the floating button sit outside the body, so a rebuild leaves them alone. _isLoading and
 * _error decide whether render shows a spinner or a banner.
 */
#include "screens/mocks/MockDashboardScreen.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/mocks/ErrorAnalysisScreen.h"
#include "screens/mocks/MockAnalysisScreen.h"
#include "screens/mocks/MockEntryScreen.h"
#include "screens/mocks/MockInsightCards.h"
#include "screens/mocks/MockInsights.h"
#include "screens/mocks/MockNavigation.h"
#include "screens/mocks/MockPageFrame.h"
#include "screens/mocks/MockReport.h"
#include "screens/mocks/WeakTopicsScreen.h"
#include "services/auth/AuthService.h"
#include "services/mocks/MockService.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "widgets/common/ErrorBanner.h"
#include "widgets/common/ErrorText.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"
#include "theme/ThemeFollow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The hero: a diagonal tint of the tier's colour, 22 % to 5 %, with a 35 % border.
class MockHeroPanel : public QWidget {
public:
    // The colour is fixed for the panel's life. A changed tier needs no setter, because render
    // builds a new hero each time.
    MockHeroPanel(const QColor& color, QWidget* parent) : QWidget(parent), _color(color) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, frame::withAlpha(_color, 0.22));
        g.setColorAt(1, frame::withAlpha(_color, 0.05));
        p.setBrush(g);
        p.setPen(QPen(frame::withAlpha(_color, 0.35), 1));
        // The half-pixel inset puts the centre of the 1-wide pen on pixel centres. For a 100 wide
        // panel the outline runs from 0.5 to 99.5, so the stroke covers 0 to 1 and 99 to 100 and
        // is not cut off at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    }

private:
    QColor _color;
};

// Builds a whole button out of a layout of labels. The result is typed QWidget, but it is a
// QPushButton, and buildQuickActions casts it back to connect clicked. Returning another kind of
// widget from here would make that cast invalid.
QWidget* dashboardTile(const QString& name, const QString& title, const QString& subtitle, const QString& icon,
                       const QColor& accent, QWidget* parent) {
    auto* tile = new QPushButton(parent);
    tile->setObjectName(name);
    tile->setAccessibleName(title);
    tile->setProperty("mockTile", true);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setMinimumHeight(72);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    QWidget* square = mock_cards::tintBox(accent, 0.15, tile);
    square->setFixedSize(40, 40);
    auto* sq = new QVBoxLayout(square);
    sq->setContentsMargins(0, 0, 0, 0);
    auto* i = new QLabel(square);
    i->setPixmap(Icon::pixmap(icon, 22, accent));
    i->setAlignment(Qt::AlignCenter);
    sq->addWidget(i);
    row->addWidget(square);
    auto* text = new QVBoxLayout();
    text->addWidget(frame::label(title, 14, 800, QStringLiteral("primary"), tile));
    text->addWidget(frame::label(subtitle, 11, 500, QStringLiteral("secondary"), tile));
    row->addLayout(text, 1);
    auto* chevron = new QLabel(tile);
    ThemeFollow::setIconPicture(chevron, QStringLiteral("chevron_right"), 20, ThemeColor::TextMuted);
    row->addWidget(chevron);
    // Without this the labels would take the mouse press themselves and the button under them
    // would miss the click. The search is recursive, so it also reaches the icon label inside the
    // square, and it has to run after the last label has been added.
    for (QLabel* l : tile->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The square is held as a plain QWidget, which the QLabel search above does not cover, so it
    // is made transparent on its own.
    square->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

// Radius 20 is the starting value for a card here. A caller may set another one afterwards, as
// buildKpis does with 16.
frame::Panel* dashboardCard(const QString& name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(name);
    card->setRadius(20);
    return card;
}

} // namespace

// Builds the parts that stay for the page's life, shows the first state, then starts the load.
// _bodyLayout and _fab must both exist before render runs, since render clears the first and ends
// in placeFab, which moves the second.
MockDashboardScreen::MockDashboardScreen(std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _onBack(std::move(onBack)) {
    setObjectName(QStringLiteral("mockDashboardScreen"));
    setAccessibleName(QStringLiteral("Mock Test Analytics"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    auto* bar = new QHBoxLayout();
    QToolButton* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, this, 22);
    back->setObjectName(QStringLiteral("dashboardBack"));
    // The callback is optional: with the default empty function the button does nothing, where
    // calling an empty std::function would throw.
    connect(back, &QToolButton::clicked, this, [this] {
        if (_onBack) _onBack();
    });
    bar->addWidget(back);
    auto* titles = new QVBoxLayout();
    titles->addWidget(frame::label(QStringLiteral("Mock Test Analytics"), 20, 800, QStringLiteral("primary"), this));
    QLabel* target = mock_cards::coloured(QStringLiteral("Target: ") + mock_insights::targetLabel(AuthService::instance().currentUser()),
                                          12, 700, QColor(AppColors::Shade::sky400), this);
    target->setObjectName(QStringLiteral("dashboardTarget"));
    titles->addWidget(target);
    _targetLabel = target;
    bar->addLayout(titles, 1);
    QToolButton* refreshButton = frame::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), ThemeColor::TextPrimary, this, 22);
    refreshButton->setObjectName(QStringLiteral("dashboardRefresh"));
    // The coroutine is started detached because a click handler cannot await it. The page's own
    // state reports the outcome: _error on failure, _data on success.
    connect(refreshButton, &QToolButton::clicked, this, [this] { async::startDetached(loadDashboard(), QStringLiteral("mock dashboard")); });
    bar->addWidget(refreshButton);
    outer->addLayout(bar);
    _body = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_body, 1);

    // The button is a child of the page and in no layout, so clearing the body does not remove it.
    // In return its size is set by hand here and its position comes from placeFab.
    _fab = new GradientButton(QStringLiteral("Log Mock Test"), this);
    _fab->setObjectName(QStringLiteral("dashboardLogMock"));
    _fab->setFill(QColor(AppColors::Shade::sky400));
    _fab->setTextColor(Qt::black);
    _fab->setLeadingIcon(QStringLiteral("add"));
    _fab->setRadius(16);
    _fab->resize(170, 48);
    connect(_fab, &QAbstractButton::clicked, this, &MockDashboardScreen::openEntry);
    // Shows the spinner at once: _isLoading starts as true and _data has no mocks yet.
    render();
    async::startDetached(loadDashboard(), QStringLiteral("mock dashboard"));
    // A mock saved offline takes the server's id once its create went out, so opening its report finds it.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // Render runs after the loop and just once, and not at all when the id belongs to
                // a record this page does not show.
                bool changed = false;
                for (MockTest& mock : _data.recentMocks)
                    if (mock.id == localId) {
                        mock.id = serverId;
                        changed = true;
                    }
                // The new id in _data is not enough by itself. Each recent row holds its own copy
                // of the mock for its click handler, so the rows must be rebuilt before a click
                // can open the report under the server's id.
                if (changed) render();
            });
    // A mock saved offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // removeIf returns how many entries went, so an id unknown to this page causes no rebuild.
        // The "logged" count follows, since buildRecent takes it from the list's size.
        if (_data.recentMocks.removeIf([&](const MockTest& mock) { return mock.id == localId; }) > 0) render();
    });
}

void MockDashboardScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeFab();
}

// Has to run after a resize and after each render, because no layout manages the button. The
// offset is worked out from the page's size, the button's size and the window's size together, and
// raise keeps the button above a newly built body.
void MockDashboardScreen::placeFab() {
    const QSize window = this->window() ? this->window()->size() : size();
    _fab->move(ResponsiveNavigationScaffold::aboveNavFabOffset(size(), _fab->size(), window));
    _fab->raise();
}

// The saved signal is connected before the page is pushed, so no save can come before the
// listener. MockEntryScreen emits it before closing itself, so the reload here begins while the
// user is being taken to the new report.
void MockDashboardScreen::openEntry() {
    auto* entry = new MockEntryScreen();
    QPointer<MockDashboardScreen> self(this);
    connect(entry, &MockEntryScreen::saved, this, [self] {
        if (self) async::startDetached(self->loadDashboard(), QStringLiteral("mock dashboard"));
    });
    mock_nav::push(entry);
}

// Fetches the snapshot and redraws twice, once on starting and once on finishing. On failure _data
// keeps its former content, so the old figures stay under the error banner. loaded is emitted
// after success and failure alike, and _loadCount counts loads started, not loads that succeeded.
QCoro::Task<> MockDashboardScreen::loadDashboard() {
    // The page can be deleted while the request is waiting. The QPointer lives in the coroutine's
    // frame and turns null then, so it has to be tested after the await before a member is
    // touched.
    QPointer<MockDashboardScreen> self(this);
    ++_loadCount;
    _isLoading = true;
    // Clearing the error before rendering takes the old banner away as soon as a retry starts.
    _error.reset();
    render();
    try {
        MockDashboardData data = co_await MockService::instance().getDashboard();
        if (!self) co_return;
        _data = std::move(data);
    } catch (...) {
        if (!self) co_return;
        // current_exception returns the failure just while it is being handled, so the text is
        // made here inside the catch block.
        _error = error_text::errorTextForm(std::current_exception());
    }
    _isLoading = false;
    render();
    Q_EMIT loaded();
}

// Rebuilds the body from _data, _isLoading and _error. It changes none of them, so it can be
// called after a change to any of the three. Widgets from the previous call must not be kept,
// since the first step clears them.
void MockDashboardScreen::render() {
    mock_page::clear(_bodyLayout);
    // The spinner replaces the page just when there are no mocks to show. With, say, 3 mocks
    // already listed, a reload leaves them on screen until the new snapshot arrives.
    if (_isLoading && _data.recentMocks.isEmpty()) {
        auto* spinner = new SmallSpinner(36, _body);
        spinner->setObjectName(QStringLiteral("dashboardLoading"));
        _bodyLayout->addWidget(spinner, 1, Qt::AlignCenter);
        placeFab();
        return;
    }
    auto* scroll = new PullToRefreshArea(_body);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setProperty("slimScrollBars", true);
    scroll->setWidgetResizable(true);
    auto* page = new QWidget();
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(4, 6, 4, 0);
    col->setSpacing(14);
    // The load started by the pull renders again and so clears this very area. The QPointer tells
    // the coroutine below whether there is still an area to finish.
    QPointer<PullToRefreshArea> area(scroll);
    connect(scroll, &PullToRefreshArea::refreshRequested, this, [this, area] {
        // The coroutine lambda captures nothing and takes both pointers as parameters. Parameters
        // are copied into the coroutine's frame, whereas captures would live in the temporary
        // lambda object and be gone after the first suspension.
        async::startDetached([](QPointer<MockDashboardScreen> s, QPointer<PullToRefreshArea> a) -> QCoro::Task<> {
            if (!s) co_return;
            co_await s->loadDashboard();
            if (a) a->finishRefresh();
        }(QPointer<MockDashboardScreen>(this), area), QStringLiteral("mock dashboard"));
    });
    // The banner comes on top of the page, not in place of it. After a failed first load the cards
    // still appear, built from an empty snapshot.
    if (_error) {
        auto* banner = new ErrorBanner(page);
        banner->setObjectName(QStringLiteral("dashboardError"));
        banner->setMessage(_error);
        col->addWidget(banner);
    }
    col->addWidget(buildHero(page));
    col->addWidget(buildQuickActions(page));
    col->addWidget(buildKpis(page));
    col->addWidget(buildMistakes(page));
    col->addWidget(buildRecent(page));
    // Blank space after the last row lets the final mocks scroll up from under the floating
    // button.
    col->addSpacing(160);
    scroll->setWidget(page);
    _bodyLayout->addWidget(scroll, 1);
    placeFab();
}

// Shows the predicted tier if the snapshot has one. Without a band the panel turns sky blue, the
// pill and title show a dash, and the two figures fall back to the averages.
QWidget* MockDashboardScreen::buildHero(QWidget* parent) {
    const std::optional<SvoBand>& band = _data.svoBand;
    const QColor color = band ? mock_report::bandColor(band) : QColor(AppColors::Shade::sky400);
    auto* hero = new MockHeroPanel(color, parent);
    hero->setObjectName(QStringLiteral("dashboardHero"));
    auto* col = new QVBoxLayout(hero);
    col->setContentsMargins(18, 16, 18, 16);
    auto* first = new QHBoxLayout();
    QLabel* bandPill = mock_cards::pill(band ? band->band : QStringLiteral("—"), color, hero);
    bandPill->setObjectName(QStringLiteral("dashboardBand"));
    first->addWidget(bandPill);
    first->addStretch(1);
    first->addWidget(frame::label(QStringLiteral("AI Predicted Tier"), 11, 700, QStringLiteral("muted"), hero));
    col->addLayout(first);
    QLabel* title = frame::label(band ? band->title : QStringLiteral("—"), 22, 800, QStringLiteral("primary"), hero);
    title->setObjectName(QStringLiteral("dashboardBandTitle"));
    col->addWidget(title);
    QLabel* line = frame::label(QStringLiteral("Calibrated against standard past paper benchmarks for ") +
                                    mock_insights::targetLabel(AuthService::instance().currentUser()),
                                12, 500, QStringLiteral("secondary"), hero);
    line->setWordWrap(true);
    col->addWidget(line);
    auto* stats = new QHBoxLayout();
    // Both figures come from the same source: the band's score and percentile together, or the two
    // averages together. A band with score 140 shows 140 even if averageScore is 120.
    const double score = band ? band->score : _data.averageScore;
    // The band's percentile is wrapped by hand so that both branches have the same optional type.
    // The average may be absent, and that absence is passed on to heroPercentileText.
    const std::optional<double> percentile = band ? std::optional<double>(band->percentile) : _data.averagePercentile;
    const std::pair<QString, QString> tiles[] = {{QStringLiteral("Avg Mock Score"), mock_insights::heroScoreText(score)},
                                                 {QStringLiteral("Estimated Percentile"), mock_insights::heroPercentileText(percentile)}};
    int i = 0;
    for (const auto& [label, value] : tiles) {
        auto* tile = new frame::Panel(hero);
        tile->setFill(frame::Panel::Fill::CardLight);
        tile->setRadius(14);
        auto* tl = new QVBoxLayout(tile);
        tl->addWidget(frame::label(label, 11, 700, QStringLiteral("secondary"), tile));
        QLabel* v = frame::label(value, 18, 800, QStringLiteral("primary"), tile);
        // The object name depends on position: the first entry of tiles is the score, the second
        // the percentile. Reordering the array would swap the names.
        v->setObjectName(i++ == 0 ? QStringLiteral("dashboardAvgScore") : QStringLiteral("dashboardPercentile"));
        tl->addWidget(v);
        stats->addWidget(tile, 1);
    }
    col->addLayout(stats);
    return hero;
}

QWidget* MockDashboardScreen::buildQuickActions(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QWidget* errors = dashboardTile(QStringLiteral("dashboardErrorMatrix"), QStringLiteral("Error Matrix"),
                                    QStringLiteral("Multi-Exam analysis"), QStringLiteral("grid_view"),
                                    QColor(AppColors::Shade::red500), row);
    // The report page is created in the click handler, so drawing the dashboard builds no analysis
    // screens. The same holds for the weak topics tile below.
    connect(static_cast<QPushButton*>(errors), &QPushButton::clicked, this, [] { mock_nav::push(new ErrorAnalysisScreen()); });
    QWidget* weak = dashboardTile(QStringLiteral("dashboardWeakTopics"), QStringLiteral("Weak Topics"),
                                  QStringLiteral("Targeted drill engine"), QStringLiteral("warning"),
                                  QColor(AppColors::Shade::amber500), row);
    connect(static_cast<QPushButton*>(weak), &QPushButton::clicked, this, [] { mock_nav::push(new WeakTopicsScreen()); });
    layout->addWidget(errors, 1);
    layout->addWidget(weak, 1);
    return row;
}

QWidget* MockDashboardScreen::buildKpis(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // One row describes one card, with its object name, caption, icon, finished text and colour. A
    // further figure needs just another row, and the equal stretch shares the width again.
    const struct {
        const char *name, *label, *icon;
        QString value;
        QRgb color;
    } kpis[] = {{"dashboardTotalTests", "Total Tests", "assignment", QString::number(_data.totalMocks), AppColors::Shade::sky400},
                {"dashboardQuestions", "Questions", "quiz", mock_insights::figureText(_data.totalQuestionsAttempted),
                 AppColors::Shade::emerald500},
                {"dashboardAccuracy", "Accuracy", "track_changes", mock_insights::accuracyFigureText(_data.overallAccuracy),
                 AppColors::Shade::violet500}};
    for (const auto& k : kpis) {
        auto* card = dashboardCard(QString(), row);
        card->setRadius(16);
        auto* col = new QVBoxLayout(card);
        col->setContentsMargins(12, 10, 12, 10);
        auto* head = new QHBoxLayout();
        QLabel* label = frame::label(QString::fromUtf8(k.label), 11, 700, QStringLiteral("secondary"), card);
        // An explicit minimum overrides the label's own, which would be the full width of its
        // text. The three cards can then shrink on a narrow page instead of forcing it wider.
        label->setMinimumWidth(10);
        head->addWidget(label, 1);
        auto* icon = new QLabel(card);
        icon->setPixmap(Icon::pixmap(QString::fromUtf8(k.icon), 16, QColor(k.color)));
        head->addWidget(icon);
        col->addLayout(head);
        QLabel* value = frame::label(k.value, 20, 800, QStringLiteral("primary"), card);
        value->setObjectName(QString::fromUtf8(k.name));
        col->addWidget(value);
        layout->addWidget(card, 1);
    }
    return row;
}

// Draws one text line and one bar for each mistake pattern. An empty distribution is replaced by
// example rows, and the same flag adds the pill that marks them, so examples cannot appear
// unmarked.
QWidget* MockDashboardScreen::buildMistakes(QWidget* parent) {
    auto* card = dashboardCard(QStringLiteral("dashboardMistakes"), parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(8);
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(Icon::pixmap(QStringLiteral("pie_chart"), 20, QColor(AppColors::Shade::red500)));
    head->addWidget(icon);
    head->addWidget(frame::label(QStringLiteral("Mistake Pattern Breakdown"), 15, 800, QStringLiteral("primary"), card), 1);
    const bool sample = _data.mistakeDistribution.isEmpty();
    if (sample) head->addWidget(mock_cards::samplePill(card));
    head->addWidget(frame::label(QStringLiteral("AI Audited"), 11, 700, QStringLiteral("muted"), card));
    col->addLayout(head);
    const QList<MockMistakeStat> rows = sample ? mock_insights::sampleMistakes() : _data.mistakeDistribution;
    int i = 0;
    for (const auto& stat : rows) {
        auto* line = new QHBoxLayout();
        line->addWidget(frame::label(stat.label, 13, 600, QStringLiteral("primary"), card), 1);
        QLabel* text = frame::label(mock_insights::mistakeRowText(stat), 12, 700, QStringLiteral("secondary"), card);
        // Text and bar of a row share the index: the first row has dashboardMistakeText0 and
        // dashboardMistakeBar0. The numbers follow the order of the list, not the tag.
        text->setObjectName(QStringLiteral("dashboardMistakeText") + QString::number(i));
        line->addWidget(text);
        col->addLayout(line);
        QWidget* bar = mock_cards::bar(mock_insights::barFill(stat.percentage), mock_insights::mistakeTagColor(stat.tag), card);
        bar->setObjectName(QStringLiteral("dashboardMistakeBar") + QString::number(i));
        col->addWidget(bar);
        ++i;
    }
    return card;
}

// Lists the recent mocks as buttons that open their reports. With no mocks the heading still shows
// "0 logged" and a card with a hint takes the place of the rows.
QWidget* MockDashboardScreen::buildRecent(QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* head = new QHBoxLayout();
    head->addWidget(frame::label(QStringLiteral("Recent Mock Logs"), 16, 800, QStringLiteral("primary"), section), 1);
    QLabel* count = frame::label(QString::number(_data.recentMocks.size()) + QStringLiteral(" logged"), 12, 700,
                                 QStringLiteral("secondary"), section);
    count->setObjectName(QStringLiteral("dashboardLogged"));
    head->addWidget(count);
    col->addLayout(head);
    if (_data.recentMocks.isEmpty()) {
        col->addWidget(mock_cards::emptyCard(QStringLiteral("assignment"), QColor(AppColors::Shade::sky400),
                                             QStringLiteral("No mock tests logged yet"),
                                             QStringLiteral("Log your first score via manual entry or instant screenshot OCR!"), section));
        return section;
    }
    int i = 0;
    for (const MockTest& mock : _data.recentMocks) {
        auto* row = new QPushButton(section);
        // Rows are numbered from 0 in list order, so a name points to a position and not to a
        // certain mock. The inner line has the same name in each row and is to be looked up within
        // its row.
        row->setObjectName(QStringLiteral("dashboardRecent") + QString::number(i++));
        row->setAccessibleName(mock.title);
        row->setProperty("mockTile", true);
        row->setCursor(Qt::PointingHandCursor);
        row->setMinimumHeight(68);
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(12, 10, 12, 10);
        QWidget* square = mock_cards::tintBox(QColor(AppColors::Shade::sky400), 0.12, row);
        square->setFixedSize(44, 44);
        auto* sq = new QVBoxLayout(square);
        sq->setContentsMargins(0, 0, 0, 0);
        QLabel* score = mock_cards::coloured(formatting::formatNumber(mock.score, QStringLiteral("0")), 15, 800,
                                             QColor(AppColors::Shade::sky400), square);
        score->setAlignment(Qt::AlignCenter);
        sq->addWidget(score);
        r->addWidget(square);
        auto* text = new QVBoxLayout();
        QLabel* title = frame::label(mock.title, 14, 700, QStringLiteral("primary"), row);
        // As with the figure cards, the small minimum lets a long title give way instead of
        // widening the whole page.
        title->setMinimumWidth(10);
        text->addWidget(title);
        QLabel* line = frame::label(mock_insights::recentLine(mock), 11, 500, QStringLiteral("secondary"), row);
        line->setObjectName(QStringLiteral("dashboardRecentLine"));
        line->setMinimumWidth(10);
        text->addWidget(line);
        r->addLayout(text, 1);
        r->addWidget(mock_cards::pill(formatting::formatNumber(mock.accuracy, QStringLiteral("0")) + QStringLiteral("% acc"),
                                      QColor(AppColors::Shade::emerald500), row));
        // Runs last because it covers just the children that exist by now. It takes in the square,
        // the labels and the pill, so a click anywhere on the row reaches the button.
        for (QWidget* w : row->findChildren<QWidget*>()) w->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The handler needs its own copy. The loop variable refers into _data, which a later load
        // replaces while this button may still be waiting for a click.
        const MockTest copy = mock;
        connect(row, &QPushButton::clicked, this, [copy] { mock_nav::push(new MockAnalysisScreen(copy.id, copy)); });
        col->addWidget(row);
    }
    return section;
}
