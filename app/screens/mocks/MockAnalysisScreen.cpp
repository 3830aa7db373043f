/*
 * Shows the report of one mock test and keeps it current as loads answer. The constructor builds
 * the frame and starts _loadAnalysis(), which stores the record in _mock and calls render();
 * render() rebuilds the whole content area from _mock, or shows a spinner or an empty state
 * without one. The question grid has its own shorter path: selectFilter() changes _selectedFilter
 * and calls renderMatrix(), which refills the matrix card and leaves the other cards alone. The
 * grid first paints its tiles directly and swaps them for widgets in a queued call, with
 * MockFlowLayout giving both the same cells.
 */
#include "screens/mocks/MockAnalysisScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/mocks/MockNavigation.h"
#include "screens/mocks/MockPageFrame.h"
#include "screens/mocks/MockReport.h"
#include "screens/mocks/RetestScreen.h"
#include "services/mocks/MockService.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

Q_LOGGING_CATEGORY(lcMockAnalysis, "strivora.mocks.analysis", QtInfoMsg)

namespace {

// Shared by the layout, the painter and the tile widget, so a painted tile and the widget that
// replaces it cover the same pixels. The text and dot positions in paintMockTile() are fixed
// numbers chosen for this side, so they must change with it.
constexpr int kMockTileSide = 44;

// Lays its items out left to right, wrapping into rows. Until its items are added it places `pending` tiles of the
// question grid, so the grid has its final height from the first frame.
class MockFlowLayout : public QLayout {
public:
    // A pending count of 0 starts the layout in its normal mode, and with no items it has no
    // height.
    MockFlowLayout(QWidget* parent, int spacing, int pending)
        : QLayout(parent), _spacing(spacing), _pending(pending) { setContentsMargins(0, 0, 0, 0); }
    // A QLayout owns its items, so they are deleted here; takeAt(0) returns null once the list is
    // empty, which ends the loop.
    ~MockFlowLayout() override {
        while (QLayoutItem* item = takeAt(0)) delete item;
    }
    // The first real item ends the pending mode, and from then on only added items are measured.
    // All tiles must therefore be added in one pass: after one of 100, the layout would measure a
    // single tile.
    void addItem(QLayoutItem* item) override {
        _items.append(item);
        _pending = 0;
    }
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int i) const override { return i >= 0 && i < _items.size() ? _items[i] : nullptr; }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < _items.size() ? _items.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    // A dry run of place() with no callback: it measures the wrapped rows and moves nothing.
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), nullptr); }
    QSize sizeHint() const override { return minimumSize(); }
    // The minimum is the largest single item, not a whole row, so the grid can shrink to one
    // column. While tiles are pending that is one 44 x 44 tile.
    QSize minimumSize() const override {
        QSize s;
        if (_pending > 0) s = QSize(kMockTileSide, kMockTileSide);
        for (auto* item : _items) s = s.expandedTo(item->minimumSize());
        return s;
    }
    void setGeometry(const QRect& r) override {
        QLayout::setGeometry(r);
        // Pending tiles have no items to move. The rectangle stored by QLayout::setGeometry() is
        // still needed then, because forEachPendingCell() reads it back through geometry().
        if (_pending == 0) place(r, [this](int i, const QRect& cell) { _items[i]->setGeometry(cell); });
    }
    // The cells of the tiles not yet added, in the layout's rectangle.
    void forEachPendingCell(const std::function<void(int, const QRect&)>& visit) const {
        if (_pending > 0) place(geometry(), visit);
    }

private:
    // Returns the height used and passes each cell to apply, if given. Ten 44 px tiles with
    // spacing 8 in a width of 200 start at x = 0, 52, 104 and 156; a fifth would end at 252, so it
    // wraps to y = 52. The rows hold 4, 4 and 2 tiles, and the height is 104 + 44 = 148.
    int place(const QRect& r, const std::function<void(int, const QRect&)>& apply) const {
        int x = r.x(), y = r.y(), rowHeight = 0;
        const int n = _pending > 0 ? _pending : int(_items.size());
        for (int i = 0; i < n; ++i) {
            const QSize hint = _pending > 0 ? QSize(kMockTileSide, kMockTileSide) : _items[i]->sizeHint();
            // QRect::right() is x + width - 1, hence the + 1: a tile ending exactly at the edge,
            // such as 156 + 44 in a width of 200, still fits. The rowHeight test keeps an item
            // wider than the whole row on the current empty row instead of wrapping forever past
            // blank ones.
            if (x + hint.width() > r.right() + 1 && rowHeight > 0) {
                x = r.x();
                y += rowHeight + _spacing;
                rowHeight = 0;
            }
            if (apply) apply(i, QRect(QPoint(x, y), hint));
            x += hint.width() + _spacing;
            rowHeight = std::max(rowHeight, hint.height());
        }
        return y + rowHeight - r.y();
    }
    QList<QLayoutItem*> _items;
    int _spacing;
    // Tiles still to be added. Above zero, place() lays out that many fixed squares; at zero, it
    // lays out _items.
    int _pending;
};

// What a question tile shows: its label in its status colour, with a dot under the label when the attempt has a tag.
struct MockTileLook {
    QString label;
    QColor color;
    bool dot;
    explicit MockTileLook(const MockAttempt& attempt)
        : label(QStringLiteral("Q") + QString::number(attempt.questionNumber)),
          color(mock_report::attemptColor(attempt.status)), dot(attempt.mistakeTag.has_value()) {}
};

// Draws one tile at the cell's top left. Both the grid and MockQuestionTile use it, so the change
// from painted tiles to widgets does not show.
void paintMockTile(QPainter& p, const QRect& cell, const MockTileLook& look) {
    // The grid draws many tiles with one painter, so the shift and the pens must be undone after
    // each; otherwise the offsets would add up.
    p.save();
    p.translate(cell.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(frame::withAlpha(look.color, 0.6), 1));
    p.setBrush(frame::withAlpha(look.color, 0.12));
    // A 1 px pen is centred on the outline, so the rectangle is pulled in by half a pixel to keep
    // the border inside the tile.
    p.drawRoundedRect(QRectF(0, 0, kMockTileSide, kMockTileSide).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(look.color);
    p.setFont(AppTheme::font(12, 800));
    // With a dot, the label is centred in the band from y = 8 to 30, which puts its middle at 19,
    // clear of the dot spanning 31 to 35. Without one, it is centred in the full tile, at 22.
    p.drawText(QRectF(0, look.dot ? 8 : 0, kMockTileSide, look.dot ? 22 : kMockTileSide), Qt::AlignCenter, look.label);
    if (look.dot) {
        p.setPen(Qt::NoPen);
        p.setBrush(look.color);
        p.drawEllipse(QPointF(22, 33), 2, 2);
    }
    p.restore();
}

// A 44 x 44 question tile in its status colour, with a dot under the label when the attempt has a tag.
class MockQuestionTile : public QWidget {
public:
    MockQuestionTile(const MockAttempt& attempt, QWidget* parent) : QWidget(parent), _look(attempt) {
        setFixedSize(kMockTileSide, kMockTileSide);
        setAccessibleName(_look.label);
        setProperty("hasDot", _look.dot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintMockTile(p, rect(), _look);
    }

private:
    MockTileLook _look;
};

// The question grid. A year's largest mock has hundreds of questions, most of them below the first screenful:
// until its tile widgets are made (just after the page is built) the grid paints the same tiles itself, so the
// first frame neither makes, polishes nor lays out a widget per question.
class MockTileGrid : public QWidget {
public:
    // _flow is sized from the member _shown, not from the moved-from parameter. This works because
    // _shown is declared before _flow and so is initialised first; keep that order.
    MockTileGrid(QList<MockAttempt> shown, QWidget* parent)
        : QWidget(parent), _shown(std::move(shown)), _flow(new MockFlowLayout(this, 8, int(_shown.size()))) {
        setObjectName(QStringLiteral("analysisGrid"));
        // Queued, so the tiles are made once control is back in the event loop. The grid is the
        // context object, so the call is dropped if the grid is deleted before that, for example
        // by a quick change of filter.
        QMetaObject::invokeMethod(this, [this] { makeTiles(); }, Qt::QueuedConnection);
    }
    void makeTiles() {
        // Runs once: a second pass would find _shown empty, and _made is also what stops
        // paintEvent() from drawing.
        if (_made) return;
        _made = true;
        for (const auto& a : std::as_const(_shown)) {
            auto* tile = new MockQuestionTile(a, this);
            _flow->addWidget(tile);
            // A child created under a parent that is already visible starts hidden, so it is shown
            // here. If the grid is not visible yet, its tiles appear together with it.
            if (isVisible()) tile->show();
        }
        // From here on the widgets hold what they need, and paintEvent() reads _shown only while
        // _made is false.
        _shown.clear();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The tile widgets now paint themselves; drawing here as well would lay the translucent
        // fill twice.
        if (_made) return;
        QPainter p(this);
        const QRect dirty = event->rect();
        _flow->forEachPendingCell([&](int i, const QRect& cell) {
            // Only cells touching the exposed area are drawn, which keeps a large grid cheap while
            // most of it is scrolled out of view. The index is valid for _shown because the
            // pending count was taken from its size.
            if (cell.intersects(dirty)) paintMockTile(p, cell, MockTileLook(_shown[i]));
        });
    }

private:
    QList<MockAttempt> _shown;
    MockFlowLayout* _flow;
    bool _made = false;
};

// A tinted metric tile: a small label above a bold value.
QWidget* analysisTile(const QString& name, const QString& label, const QString& value, const QColor& color, QWidget* parent) {
    auto* tile = new frame::Panel(parent);
    tile->setFill(frame::Panel::Fill::Custom, frame::withAlpha(color, 0.1));
    tile->setBorder(frame::withAlpha(color, 0.35));
    tile->setRadius(14);
    auto* col = new QVBoxLayout(tile);
    col->setContentsMargins(12, 10, 12, 10);
    col->addWidget(frame::label(label, 12, 600, QStringLiteral("secondary"), tile));
    QLabel* v = frame::label(value, 18, 800, QStringLiteral("primary"), tile);
    // The object name goes on the value label rather than on the tile, so a lookup by name leads
    // straight to the shown text.
    v->setObjectName(name);
    col->addWidget(v);
    return tile;
}

frame::Panel* analysisCard(const QString& name, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(name);
    card->setRadius(20);
    return card;
}

QLabel* samplePill(QWidget* parent) {
    QLabel* pill = frame::label(QStringLiteral("Sample"), 11, 800, QStringLiteral("muted"), parent);
    pill->setObjectName(QStringLiteral("analysisSamplePill"));
    pill->setProperty("pill", true);
    return pill;
}

} // namespace

MockAnalysisScreen::MockAnalysisScreen(QString mockId, std::optional<MockTest> initialMock, QWidget* parent)
    : QWidget(parent), _mockId(std::move(mockId)), _mock(std::move(initialMock)) {
    const QString title = QStringLiteral("Analysis Report Card");
    auto* outer = mock_page::column(this, QStringLiteral("mockAnalysisScreen"), title);
    outer->setSpacing(8);
    auto* bar = new QHBoxLayout();
    QToolButton* back = mock_page::addBackAndTitle(bar, this, title, QStringLiteral("analysisBack"));
    connect(back, &QToolButton::clicked, this, [this] { mock_nav::close(this); });
    QToolButton* refreshButton = mock_page::addRefresh(bar, this, QStringLiteral("analysisRefresh"));
    connect(refreshButton, &QToolButton::clicked, this, &MockAnalysisScreen::refresh);
    outer->addLayout(bar);
    // The content area must exist before the load starts, since a load that answers at once calls
    // render() from inside this constructor.
    _content = new QWidget(this);
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_content, 1);
    // The device copy usually answers inside this call and renders the report itself; building the given record
    // first would lay out a whole report only to retire it before the first frame.
    async::startDetached(_loadAnalysis(), QStringLiteral("mock analysis load"));
    // Still loading means the load is waiting, so the given record, or a spinner without one, is
    // shown meanwhile. If the load has already answered, the report is built and loaded() was
    // emitted before a caller could connect; isLoading() returns false by then.
    if (_isLoading) render();
    // A mock saved offline takes the server's id once its create went out, so a refresh asks for the server's mock.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // Later loads use _mockId, while _mock carries the id of the shown record, so both
                // are moved over. Nothing on the page shows the id, so no render is needed.
                if (_mockId == localId) _mockId = serverId;
                if (_mock && _mock->id == localId) _mock->id = serverId;
            });
}

// _isLoading is not set again, so the current report stays up until the new answer replaces it.
void MockAnalysisScreen::refresh() { async::startDetached(_loadAnalysis(), QStringLiteral("mock analysis load")); }

QCoro::Task<> MockAnalysisScreen::_loadAnalysis() {
    QPointer<MockAnalysisScreen> self(this);
    // _mockId can change during the wait when the record gets its server id; the local copy keeps
    // this request on the id it began with.
    const QString id = _mockId;
    try {
        MockTest mock = co_await MockService::instance().getMock(id);
        // The screen may be closed and deleted during the wait, so its members are off limits
        // until this check has passed. The catch block repeats the check, because a failure can
        // arrive just as late.
        if (!self) co_return;
        _mock = std::move(mock);
    } catch (...) {
        logx::line(lcMockAnalysis(), QStringLiteral("[MockAnalysis] Error loading analysis: ") +
                                         async::errorText(std::current_exception()));
        if (!self) co_return;
    }
    // Must come before render(): with no record, a true flag would show the spinner again instead
    // of the empty state. A failed load also gets here, with _mock unchanged, and loaded() is
    // emitted in that case too.
    _isLoading = false;
    render();
    Q_EMIT loaded();
}

// Applies the same selection and filter as renderMatrix(), so the number agrees with the count
// shown above the grid. It is 0 without a record.
int MockAnalysisScreen::shownTileCount() const {
    return _mock ? int(mock_report::filtered(mock_report::shownAttempts(*_mock), _selectedFilter).size()) : 0;
}

// Refills only the matrix card, so the page and its other cards are kept. Before a record is
// there, the code is just remembered, and the first full render uses it.
void MockAnalysisScreen::selectFilter(const QString& code) {
    if (code == _selectedFilter) return;
    _selectedFilter = code;
    renderMatrix();
}

void MockAnalysisScreen::render() {
    mock_page::clear(_contentLayout);
    // The old matrix card went with the cleared content, so the raw pointer is dropped.
    // renderMatrix() does nothing while it is null, which also covers the early return below.
    _matrixCard = nullptr;
    if (!_mock) {
        // Without a record there are two cases: still waiting for the first answer, or answered
        // without one, which is shown as not found.
        if (_isLoading) {
            auto* spinner = new SmallSpinner(36, _content);
            _contentLayout->addWidget(spinner, 1, Qt::AlignCenter);
        } else {
            _contentLayout->addWidget(new EmptyStateView(QStringLiteral("assignment"), QStringLiteral("Mock test not found"),
                                                         QStringLiteral("This mock test is not on this device."), 40, _content),
                                      1);
        }
        return;
    }
    auto* page = new ScrollPage(_content);
    page->setMaxColumnWidth(860);
    page->setPageMargins(QMargins(4, 4, 4, 24));
    QVBoxLayout* col = page->columnLayout();
    col->setSpacing(14);
    col->addWidget(buildScoreHero(*_mock));
    col->addWidget(buildRetestBanner());
    col->addWidget(buildSections(*_mock));
    col->addWidget(buildDiagnostics(*_mock));
    col->addWidget(buildMatrixCard());
    _contentLayout->addWidget(page, 1);
    // Comes last because buildMatrixCard() only makes an empty card and sets _matrixCard and
    // _matrixLayout, which renderMatrix() then fills.
    renderMatrix();
}

// One band colour ties the card together: it tints the border, the badge text and the score tile,
// while accuracy and percentile keep fixed colours.
QWidget* MockAnalysisScreen::buildScoreHero(const MockTest& mock) {
    const QColor band = mock_report::bandColor(mock.svoBand);
    auto* card = analysisCard(QStringLiteral("analysisHero"), _content);
    card->setBorder(frame::withAlpha(band, 0.5));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    auto* row = new QHBoxLayout();
    QLabel* title = frame::label(mock.title, 19, 800, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("analysisTitle"));
    title->setWordWrap(true);
    row->addWidget(title, 1);
    QLabel* badge = frame::label(mock_report::bandText(mock), 12, 800, QString(), card);
    badge->setObjectName(QStringLiteral("analysisBand"));
    QPalette bp = badge->palette();
    bp.setColor(QPalette::WindowText, band);
    badge->setPalette(bp);
    // Keeps the colour on the label as "#rrggbb" text, readable without going through the palette.
    badge->setProperty("bandColor", band.name());
    // Aligned to the top so the badge stays beside the first line when a long title wraps.
    row->addWidget(badge, 0, Qt::AlignTop);
    col->addLayout(row);
    QLabel* exam = frame::label(mock.examType, 13, 600, QStringLiteral("secondary"), card);
    exam->setObjectName(QStringLiteral("analysisExam"));
    col->addWidget(exam);
    auto* tiles = new QHBoxLayout();
    tiles->setSpacing(10);
    tiles->addWidget(analysisTile(QStringLiteral("analysisScore"), QStringLiteral("Score"), mock_report::scoreText(mock), band, card));
    tiles->addWidget(analysisTile(QStringLiteral("analysisAccuracy"), QStringLiteral("Accuracy"),
                                  mock_report::accuracyText(mock.accuracy), QColor(AppColors::Shade::emerald500), card));
    tiles->addWidget(analysisTile(QStringLiteral("analysisPercentile"), QStringLiteral("Percentile"),
                                  mock_report::percentileText(mock.percentile), QColor(AppColors::Shade::violet500), card));
    col->addLayout(tiles);
    return card;
}

// Takes no record: the banner is added to each report whatever its attempts are, and the button
// opens a RetestScreen that is given no mock id.
QWidget* MockAnalysisScreen::buildRetestBanner() {
    const QColor red(AppColors::Shade::red500);
    auto* card = analysisCard(QStringLiteral("analysisRetestBanner"), _content);
    card->setFill(frame::Panel::Fill::Custom, frame::withAlpha(red, 0.08));
    card->setBorder(frame::withAlpha(red, 0.35));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icon::pixmap(QStringLiteral("replay"), 26, red));
    row->addWidget(icon);
    auto* text = new QVBoxLayout();
    text->addWidget(frame::label(QStringLiteral("Retest Mistake Drill"), 16, 800, QStringLiteral("primary"), card));
    QLabel* line = frame::label(QStringLiteral("Instantly re-attempt questions you missed to cement the concept."), 13, 500,
                                QStringLiteral("secondary"), card);
    line->setWordWrap(true);
    text->addWidget(line);
    row->addLayout(text, 1);
    auto* start = new GradientButton(QStringLiteral("Start Retest"), card);
    start->setObjectName(QStringLiteral("analysisStartRetest"));
    start->setFill(red);
    start->setMinimumHeight(40);
    connect(start, &QAbstractButton::clicked, this, [] { mock_nav::push(new RetestScreen()); });
    row->addWidget(start);
    return card;
}

QWidget* MockAnalysisScreen::buildSections(const MockTest& mock) {
    auto* card = analysisCard(QStringLiteral("analysisSections"), _content);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(10);
    col->addWidget(frame::label(QStringLiteral("Sectional Performance"), 16, 800, QStringLiteral("primary"), card));
    // The note stands in for the rows; the loop below then has nothing to go through.
    if (mock.sections.isEmpty()) {
        QLabel* none = frame::label(QStringLiteral("No individual sections recorded."), 13, 500, QStringLiteral("muted"), card);
        none->setObjectName(QStringLiteral("analysisNoSections"));
        col->addWidget(none);
    }
    // Numbers the value labels in record order, so the first section has analysisSectionScore0 and
    // analysisSectionAccuracy0. Names alone would not do, as two sections may share one.
    int i = 0;
    for (const auto& s : mock.sections) {
        auto* row = new QHBoxLayout();
        auto* left = new QVBoxLayout();
        left->addWidget(frame::label(s.name, 14, 700, QStringLiteral("primary"), card));
        left->addWidget(frame::label(QString::number(s.totalQuestions) + QStringLiteral(" Questions • ") +
                                         QString::number(s.durationMinutes) + QStringLiteral(" min"),
                                     12, 500, QStringLiteral("secondary"), card));
        row->addLayout(left, 1);
        auto* right = new QVBoxLayout();
        QLabel* pts = frame::label(mock_report::sectionScoreText(s), 14, 800, QStringLiteral("primary"), card);
        pts->setObjectName(QStringLiteral("analysisSectionScore") + QString::number(i));
        pts->setAlignment(Qt::AlignRight);
        right->addWidget(pts);
        QLabel* acc = frame::label(mock_report::sectionAccuracyText(s), 12, 700, QString(), card);
        acc->setObjectName(QStringLiteral("analysisSectionAccuracy") + QString::number(i));
        QPalette ap = acc->palette();
        ap.setColor(QPalette::WindowText, QColor(AppColors::Shade::emerald500));
        acc->setPalette(ap);
        acc->setAlignment(Qt::AlignRight);
        right->addWidget(acc);
        row->addLayout(right);
        col->addLayout(row);
        ++i;
    }
    return card;
}

QWidget* MockAnalysisScreen::buildDiagnostics(const MockTest& mock) {
    auto* card = analysisCard(QStringLiteral("analysisDiagnostics"), _content);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(8);
    col->addWidget(frame::label(QStringLiteral("Mistake Diagnostics"), 16, 800, QStringLiteral("primary"), card));
    col->addWidget(frame::label(QStringLiteral("Primary errors observed during this test session"), 12, 500,
                                QStringLiteral("secondary"), card));
    // The counts arrive as ready text from mock_report, so this method only lays them out.
    const mock_report::Diagnostics d = mock_report::diagnostics(mock);
    // One entry per line of the card: name becomes the object name of the count label, and color
    // is used for both the dot and the count. A further kind of mistake needs only another entry
    // here.
    const struct {
        const char* name;
        const char* label;
        QString count;
        QRgb color;
    } rows[] = {{"analysisSilly", "Silly Mistakes", d.silly, AppColors::Shade::red500},
                {"analysisConceptual", "Conceptual Gaps", d.conceptual, AppColors::Shade::amber500},
                {"analysisTime", "Time Pressure", d.time, AppColors::Shade::violet500}};
    for (const auto& r : rows) {
        auto* row = new QHBoxLayout();
        auto* dot = new QLabel(card);
        dot->setPixmap(Icon::pixmap(QStringLiteral("circle"), 10, QColor(r.color)));
        row->addWidget(dot);
        row->addWidget(frame::label(QString::fromUtf8(r.label), 14, 600, QStringLiteral("primary"), card), 1);
        QLabel* count = frame::label(r.count, 14, 800, QString(), card);
        count->setObjectName(QString::fromUtf8(r.name));
        QPalette cp = count->palette();
        cp.setColor(QPalette::WindowText, QColor(r.color));
        count->setPalette(cp);
        row->addWidget(count);
        col->addLayout(row);
    }
    return card;
}

// Makes the shell once per render() and keeps its layout, so a filter change can swap the contents
// without touching the card's place on the page.
QWidget* MockAnalysisScreen::buildMatrixCard() {
    _matrixCard = analysisCard(QStringLiteral("analysisMatrix"), _content);
    _matrixLayout = new QVBoxLayout(_matrixCard);
    _matrixLayout->setContentsMargins(18, 16, 18, 16);
    _matrixLayout->setSpacing(10);
    return _matrixCard;
}

void MockAnalysisScreen::renderMatrix() {
    // selectFilter() can be called while the spinner or the empty state is shown, when there is no
    // card to fill.
    if (!_matrixCard || !_mock) return;
    // Heading, chips and grid are all rebuilt, so the count, the selected chip and the tiles come
    // from the same filter.
    mock_page::clear(_matrixLayout, true);
    const QList<MockAttempt> shown = mock_report::filtered(mock_report::shownAttempts(*_mock), _selectedFilter);
    auto* head = new QWidget(_matrixCard);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(0, 0, 0, 0);
    headRow->addWidget(frame::label(QStringLiteral("Question Grid Matrix"), 16, 800, QStringLiteral("primary"), head));
    // Tests the record's own attempts and not the filtered list, so a filter that matches nothing
    // does not bring up the pill.
    if (_mock->attempts.isEmpty()) headRow->addWidget(samplePill(head));
    headRow->addStretch(1);
    QLabel* count = frame::label(QString::number(shown.size()) + QStringLiteral(" shown"), 12, 700, QStringLiteral("secondary"), head);
    count->setObjectName(QStringLiteral("analysisShownCount"));
    headRow->addWidget(count);
    _matrixLayout->addWidget(head);

    QStringList labels;
    // Stays empty if no chip has the current code.
    QString selectedLabel;
    for (const auto& chip : mock_report::kFilterChips) {
        labels << QString::fromUtf8(chip.label);
        if (_selectedFilter == QLatin1String(chip.code)) selectedLabel = QString::fromUtf8(chip.label);
    }
    QPointer<MockAnalysisScreen> self(this);
    auto* chips = new CategoryPillBar(labels, selectedLabel, [self](const QString& label) {
        if (!self) return;
        for (const auto& chip : mock_report::kFilterChips)
            if (label == QString::fromUtf8(chip.label)) {
                const QString code = QString::fromUtf8(chip.code);
                // Queued because selectFilter() clears the card that holds this chip bar; a direct
                // call would take the bar down inside its own callback. self is checked again when
                // the call runs, as the screen may be gone by then.
                QMetaObject::invokeMethod(self, [self, code] { if (self) self->selectFilter(code); }, Qt::QueuedConnection);
            }
    }, {}, 0, _matrixCard);
    chips->setObjectName(QStringLiteral("analysisFilters"));
    chips->setAccessibleName(QStringLiteral("Question filters"));
    _matrixLayout->addWidget(chips);

    // Each pass gets a new grid, which again starts by painting its tiles and makes the widgets
    // afterwards, so a filter change appears as quickly as the first display.
    _matrixLayout->addWidget(new MockTileGrid(shown, _matrixCard));
}
