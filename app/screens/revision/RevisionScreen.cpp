/*
 * Runs the revision page: it lays out the headers, filters and card list, holds the trackers
 * shown, and turns what the user does on a card into a saved change. _trackers is the page's copy
 * of the service's list; the exam and subject filters cut it down to _shown, from which the lazy
 * column builds cards as they come into view. A topic change goes through _applyTopics, which
 * updates the copy and its card at once and saves on the next turn of the event loop, after which
 * _followStored brings the page in line with what was stored. Code that replaces the list with one
 * that may lack trackers calls _dropGoneFilters before _redraw. The coroutines hold the page by
 * QPointer, since it can be destroyed while they wait.
 */
#include "screens/revision/RevisionScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "screens/revision/RevisionCards.h"
#include "screens/revision/RevisionDialogs.h"
#include "services/revision/RevisionService.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "theme/ThemeFollow.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/KeptTextLabel.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

constexpr int kNarrowSide = 16;
// How long cards drawn stay as they are when the same list lands again.
constexpr qint64 kRedrawAfterMs = 60'000;
constexpr int kWideSide = 28;
const QColor kScreenViolet(AppColors::Shade::violet500);
const QColor kScreenSky(AppColors::Shade::sky400);
const QColor kScreenGreen(AppColors::Shade::emerald500);
const QColor kScreenAmber(AppColors::Shade::amber500);
const QColor kScreenGrey(AppColors::Shade::slate500);

// A style sheet rule that depends on a dynamic property is matched when the widget is polished, so
// setting the property alone would leave the old look.
void screenRepolish(QWidget* w) {
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

// The texts a selector offers now, so a redraw with the same choices leaves it (and its popup) as it is.
QStringList comboTexts(const QComboBox* combo) {
    QStringList out;
    out.reserve(combo->count());
    for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// The decorative icon tile of the header.
class RevisionIconTile final : public QWidget {
public:
    explicit RevisionIconTile(QWidget* parent) : QWidget(parent) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(kScreenViolet, 0.16));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        Icon::paint(p, QRectF(rect()).adjusted(11, 11, -11, -11), QStringLiteral("autorenew"), kScreenViolet);
    }
};

// A panel in the card look with the given radius (the panel copies its box from a picture kept per look).
class RevisionPanel : public frame::Panel {
public:
    RevisionPanel(qreal radius, QWidget* parent) : frame::Panel(parent) { setRadius(radius); }
};

// One metric: a small icon beside the value, the label below.
class RevisionMetricTile final : public RevisionPanel {
public:
    RevisionMetricTile(const QString& icon, const QColor& color, const QString& caption, QWidget* parent)
        : RevisionPanel(14, parent) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(8, 10, 8, 10);
        column->setSpacing(4);
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addStretch(1);
        auto* glyph = new QLabel(this);
        // Rendered for the screen's pixel ratio, so the 16-pixel icon stays sharp on a dense
        // display.
        glyph->setPixmap(Icon::pixmap(icon, 16, color, devicePixelRatioF()));
        glyph->setFixedSize(16, 16);
        row->addWidget(glyph);
        value = KeptTextLabel::plain(QStringLiteral("0"), 16, 800, QStringLiteral("primary"), this);
        value->setObjectName(QStringLiteral("revisionMetricValue"));
        row->addWidget(value);
        row->addStretch(1);
        column->addLayout(row);
        auto* label = KeptTextLabel::plain(caption, 11, 600, QStringLiteral("muted"), this);
        label->setAlignment(Qt::AlignCenter);
        // The caption's width is left out of the layout's sum, so a long caption cannot force the
        // row of tiles wider than a narrow window.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(label);
        setAccessibleName(caption);
    }
    // Public because the page collects these labels in _metricValues and writes the figures into
    // them; the tile owns the label as its parent. It reads "0" until the first _updateMetrics.
    QLabel* value = nullptr;
};

// The rounded field around the search input.
class RevisionSearchBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colours are asked for at each paint and not kept, so a repaint after a theme change
        // picks up the new ones.
        frame::paintBox(p, size(), AppColors::getCardSurface(this), AppColors::getCardBorder(this), 14);
    }
};

// A coloured dot and its stage label.
class RevisionLegendItem final : public QWidget {
public:
    RevisionLegendItem(const QString& text, const QColor& color, QWidget* parent)
        : QWidget(parent), _text(text), _color(color) {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Bold);
        setFont(f);
        // The font must be set before this measurement. The 16 extra pixels are the 14 that
        // paintEvent puts before the text and the 2 it adds to the text's rectangle.
        setMinimumSize(fontMetrics().horizontalAdvance(_text) + 16, 20);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int textWidth = fontMetrics().horizontalAdvance(_text);
        // Centres dot and text as one group. In a width of 100 with a text of 60, left is 13: the
        // dot spans 13 to 21 and the text starts at 27.
        const double left = (width() - textWidth - 14) / 2.0;
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(QPointF(left + 4, height() / 2.0), 4, 4);
        p.setPen(_color);
        p.drawText(QRectF(left + 14, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
    }

private:
    QString _text;
    QColor _color;
};

QComboBox* examSelector(QWidget* parent, const QString& name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setProperty("revisionSelector", true);
    combo->setAccessibleName(QStringLiteral("Exam"));
    // The width follows the minimum length set below and not the longest exam name, so a long name
    // cannot push the header's buttons aside; the popup cuts such names with an ellipsis.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
    combo->view()->setTextElideMode(Qt::ElideRight);
    combo->setCursor(Qt::PointingHandCursor);
    return combo;
}

QPushButton* headerButton(const QString& text, const QString& style, const QString& icon, const QColor& iconColor,
                          QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setProperty("frameButton", style);
    b->setIcon(Icon::icon(icon, 18, iconColor));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

RevisionScreen::RevisionScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("revisionScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // Not placed in the outer layout itself: it is handed to the skeleton loader below, and the
    // loader is what the layout holds.
    _scroll = new PullToRefreshArea();
    _scroll->setObjectName(QStringLiteral("revisionScroll"));
    _scroll->setProperty("slimScrollBars", true);
    auto* page = new PageBackground();
    page->setObjectName(QStringLiteral("revisionPage"));
    _scroll->setWidget(page);
    // A slot cannot wait for a coroutine, so the refresh is started detached; _pullRefresh tells
    // the scroll area when it has ended.
    connect(_scroll, &PullToRefreshArea::refreshRequested, this,
            [this] { async::startDetached(_pullRefresh(), QStringLiteral("revision refresh")); });
    _pageLayout = new QVBoxLayout(page);
    _pageLayout->setContentsMargins(kNarrowSide, 16, kNarrowSide, 0);
    _pageLayout->setSpacing(14);

    // Wide header.
    _wideHeader = new QWidget(page);
    // Both headers are built once and live side by side; _updateWide shows one of them. Each has
    // its own exam selector, and _updateSelectors keeps the two alike, so switching headers needs
    // no refill.
    _wideHeader->setObjectName(QStringLiteral("revisionWideHeader"));
    {
        auto* row = new QHBoxLayout(_wideHeader);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new RevisionIconTile(_wideHeader), 0, Qt::AlignTop);
        auto* titles = new QVBoxLayout();
        titles->setSpacing(4);
        auto* titleRow = new QHBoxLayout();
        titleRow->setSpacing(12);
        titleRow->addWidget(KeptTextLabel::plain(QStringLiteral("Revision Tracker"), 22, 900, QStringLiteral("primary"), _wideHeader));
        _wideExam = examSelector(_wideHeader, QStringLiteral("revisionExamSelectorWide"));
        _wideExam->setMaximumWidth(220);
        titleRow->addWidget(_wideExam);
        titleRow->addStretch(1);
        titles->addLayout(titleRow);
        auto* line = KeptTextLabel::plain(QStringLiteral("Spaced Repetition R1 (24h) • R2 (7d) • R3 (21d) • Test • Notes"), 13,
                                  500, QStringLiteral("secondary"), _wideHeader);
        titles->addWidget(line);
        row->addLayout(titles, 1);
        QPushButton* newSubject = headerButton(QStringLiteral("New Subject"), QStringLiteral("outlined"),
                                               QStringLiteral("create_new_folder"), kScreenViolet, _wideHeader);
        newSubject->setObjectName(QStringLiteral("revisionNewSubject"));
        connect(newSubject, &QPushButton::clicked, this, &RevisionScreen::_showNewTrackerModal);
        row->addWidget(newSubject, 0, Qt::AlignVCenter);
        QPushButton* addTopic = headerButton(QStringLiteral("Add Topic"), QStringLiteral("accent"), QStringLiteral("add"),
                                             AppColors::onSky(), _wideHeader);
        addTopic->setObjectName(QStringLiteral("revisionAddTopic"));
        // Called without a tracker, unlike the button on a card, which passes the card's own
        // tracker.
        connect(addTopic, &QPushButton::clicked, this, [this] { _showAddTopicModal(); });
        row->addWidget(addTopic, 0, Qt::AlignVCenter);
    }
    _pageLayout->addWidget(_wideHeader);

    // Narrow header.
    _narrowHeader = new QWidget(page);
    _narrowHeader->setObjectName(QStringLiteral("revisionNarrowHeader"));
    {
        auto* column = new QVBoxLayout(_narrowHeader);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        row->addWidget(new RevisionIconTile(_narrowHeader));
        auto* titles = new QVBoxLayout();
        titles->setSpacing(2);
        titles->addWidget(KeptTextLabel::plain(QStringLiteral("Revision Tracker"), 19, 900, QStringLiteral("primary"), _narrowHeader));
        auto* sub = KeptTextLabel::plain(QStringLiteral("Multi-stage spaced repetition matrix"), 12, 500,
                                 QStringLiteral("secondary"), _narrowHeader);
        // Lets the subtitle give way on a narrow window, down to the 20 pixels set below, where
        // its full text width would otherwise hold the header open.
        sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        sub->setMinimumWidth(20);
        titles->addWidget(sub);
        row->addLayout(titles, 1);
        QToolButton* newSubject = frame::iconButton(QStringLiteral("create_new_folder"), QStringLiteral("New Subject"),
                                                    kScreenViolet, _narrowHeader, 22);
        newSubject->setObjectName(QStringLiteral("revisionNewSubjectNarrow"));
        connect(newSubject, &QToolButton::clicked, this, &RevisionScreen::_showNewTrackerModal);
        row->addWidget(newSubject);
        QPushButton* topic = headerButton(QStringLiteral("Topic"), QStringLiteral("accent"), QStringLiteral("add"),
                                          AppColors::onSky(), _narrowHeader);
        topic->setObjectName(QStringLiteral("revisionAddTopicNarrow"));
        topic->setAccessibleName(QStringLiteral("Add Topic"));
        connect(topic, &QPushButton::clicked, this, [this] { _showAddTopicModal(); });
        row->addWidget(topic);
        column->addLayout(row);
        auto* examRow = new QHBoxLayout();
        examRow->setSpacing(8);
        examRow->addWidget(KeptTextLabel::plain(QStringLiteral("Exam:"), 13, 700, QStringLiteral("secondary"), _narrowHeader));
        _narrowExam = examSelector(_narrowHeader, QStringLiteral("revisionExamSelectorNarrow"));
        examRow->addWidget(_narrowExam, 1);
        column->addLayout(examRow);
    }
    _pageLayout->addWidget(_narrowHeader);
    for (QComboBox* combo : {_wideExam, _narrowExam})
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int index) {
            // Refilling and selecting in _updateSelectors also emits this signal. Without the flag
            // a redraw would call selectExam, which redraws again and starts another load. An
            // index of -1 means the selector has just been emptied.
            if (_updatingSelectors || index < 0) return;
            selectExam(combo->itemText(index));
        });

    // Metrics.
    auto* metrics = new QHBoxLayout();
    metrics->setSpacing(8);
    struct Metric {
        const char* icon;
        QColor color;
        const char* caption;
    };
    // The order matters: _updateMetrics writes its values by position, so a tile added or moved
    // here needs the same change there.
    const Metric kinds[] = {{"folder", kScreenViolet, "Subjects"},
                            {"topic", kScreenSky, "Topics"},
                            {"task_alt", kScreenGreen, "Stages Done"},
                            {"star", kScreenAmber, "Mastered ⭐"},
                            {"psychology", kScreenViolet, "Retention"}};
    for (const Metric& m : kinds) {
        // The captions are read as UTF-8 because one holds a star; the icon names are plain ASCII.
        auto* tile = new RevisionMetricTile(QString::fromLatin1(m.icon), m.color, QString::fromUtf8(m.caption), page);
        tile->setObjectName(QStringLiteral("revisionMetric"));
        metrics->addWidget(tile, 1);
        _metricValues.append(tile->value);
    }
    _pageLayout->addLayout(metrics);

    // Search.
    auto* searchBox = new RevisionSearchBox(page);
    auto* searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(12, 4, 6, 4);
    searchRow->setSpacing(8);
    auto* searchIcon = new QLabel(searchBox);
    ThemeFollow::setIconPicture(searchIcon, QStringLiteral("search"), 20, ThemeColor::TextSecondary);
    searchIcon->setFixedSize(20, 20);
    searchRow->addWidget(searchIcon);
    _search = new QLineEdit(searchBox);
    _search->setObjectName(QStringLiteral("revisionSearch"));
    _search->setProperty("bare", true);
    _search->setPlaceholderText(QStringLiteral("Search revision topics, subtopics, subjects..."));
    _search->setAccessibleName(QStringLiteral("Search revision topics, subtopics, subjects..."));
    _search->setMinimumHeight(36);
    searchRow->addWidget(_search, 1);
    _clearSearch = frame::iconButton(QStringLiteral("close"), QStringLiteral("Clear search"), kScreenGrey, searchBox, 18);
    _clearSearch->setObjectName(QStringLiteral("revisionSearchClear"));
    _clearSearch->hide();
    // Clearing emits textChanged, so the handler below does the rest: it empties _searchText,
    // hides this button and rebuilds the cards.
    connect(_clearSearch, &QToolButton::clicked, this, [this] { _search->clear(); });
    searchRow->addWidget(_clearSearch);
    // Rebuilds the cards alone, because neither the figures nor the selectors depend on the search
    // text.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _searchText = text.toLower();
        _clearSearch->setVisible(!_searchText.isEmpty());
        _rebuildCards();
    });
    _pageLayout->addWidget(searchBox);

    // Status chips and the subject selector, in a row that scrolls sideways.
    auto* filterStrip = new QScrollArea(page);
    filterStrip->setObjectName(QStringLiteral("revisionFilters"));
    filterStrip->setFrameShape(QFrame::NoFrame);
    filterStrip->setWidgetResizable(true);
    filterStrip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterStrip->setProperty("slimScrollBars", true);
    filterStrip->setFocusPolicy(Qt::NoFocus);
    auto* filters = new QWidget(filterStrip);
    filters->setObjectName(QStringLiteral("revisionFilterRow"));
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 6);
    filterRow->setSpacing(8);
    const QString statuses[] = {RevisionFigures::kAll, RevisionFigures::kDue, RevisionFigures::kMastered,
                                RevisionFigures::kHighConfidence};
    for (const QString& status : statuses) {
        // The chip's text doubles as its status value: _redraw compares it with _statusFilter to
        // find the selected chip. Giving a chip a different label needs another way to tell them
        // apart.
        auto* chip = new QPushButton(status, filters);
        chip->setObjectName(QStringLiteral("revisionStatusChip"));
        chip->setProperty("revisionChip", QStringLiteral("violet"));
        chip->setCursor(Qt::PointingHandCursor);
        // One status holds at a time, so assistive technology is told of radio buttons although
        // these are push buttons.
        frame::setAccessibleRole(chip, QAccessible::RadioButton);
        connect(chip, &QPushButton::clicked, this, [this, status] { selectStatus(status); });
        filterRow->addWidget(chip);
        _statusChips.append(chip);
    }
    _subjectDivider = new QFrame(filters);
    _subjectDivider->setProperty("divider", true);
    _subjectDivider->setFixedSize(1, 24);
    filterRow->addWidget(_subjectDivider);
    _subjectSelector = new QComboBox(filters);
    _subjectSelector->setObjectName(QStringLiteral("revisionSubjectSelector"));
    _subjectSelector->setProperty("revisionSelector", true);
    _subjectSelector->setAccessibleName(QStringLiteral("Subject"));
    _subjectSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    _subjectSelector->setCursor(Qt::PointingHandCursor);
    connect(_subjectSelector, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (_updatingSelectors || index < 0) return;
        // Read from the item's data and not its text: the first entry shows "All Subjects" but
        // stands for the filter value kAll.
        selectSubject(_subjectSelector->itemData(index).toString());
    });
    filterRow->addWidget(_subjectSelector);
    filterRow->addStretch(1);
    filterStrip->setWidget(filters);
    // The vertical scroll bar is off, so a strip lower than its row would cut the chips. The
    // height comes from the row's own hint, with 8 pixels to spare.
    filterStrip->setFixedHeight(filters->sizeHint().height() + 8);
    _pageLayout->addWidget(filterStrip);

    // Stage legend.
    auto* legend = new RevisionPanel(16, page);
    legend->setObjectName(QStringLiteral("revisionLegend"));
    auto* legendRow = new QHBoxLayout(legend);
    legendRow->setContentsMargins(12, 10, 12, 10);
    const std::pair<const char*, QColor> stages[] = {{"R1 (24h)", kScreenGreen}, {"R2 (7d)", kScreenGreen},
                                                     {"R3 (21d)", kScreenGreen}, {"Test / PYQ", kScreenSky},
                                                     {"Notes", kScreenViolet}};
    for (const auto& [text, color] : stages) legendRow->addWidget(new RevisionLegendItem(QString::fromLatin1(text), color, legend), 1);
    _pageLayout->addWidget(legend);

    // Cards, or the empty state.
    _list = new QWidget(page);
    _list->setObjectName(QStringLiteral("revisionList"));
    frame::setAccessibleRole(_list, QAccessible::List);
    _list->setAccessibleName(QStringLiteral("Revision trackers"));
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(0, 0, 0, 0);
    _listLayout->setSpacing(14);
    // Shares the list's layout with the column below; _rebuildCards shows it when no tracker
    // passes the filters, which includes the case where trackers exist but are filtered out.
    _empty = new QWidget(_list);
    _empty->setObjectName(QStringLiteral("revisionEmpty"));
    auto* emptyColumn = new QVBoxLayout(_empty);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    emptyColumn->addWidget(new EmptyStateView(QStringLiteral("menu_book"), QStringLiteral("No Revision Trackers Yet"),
                                              QStringLiteral("Create a subject tracker to manage multi-stage spaced revisions."),
                                              30, _empty));
    auto* create = new QPushButton(QStringLiteral("Create Subject Tracker"), _empty);
    create->setObjectName(QStringLiteral("revisionCreateTracker"));
    create->setProperty("frameButton", QStringLiteral("accent"));
    create->setIcon(Icon::icon(QStringLiteral("add"), 18, AppColors::onSky()));
    create->setCursor(Qt::PointingHandCursor);
    connect(create, &QPushButton::clicked, this, &RevisionScreen::_showNewTrackerModal);
    emptyColumn->addWidget(create, 0, Qt::AlignHCenter);
    _listLayout->addWidget(_empty);
    // A year of trackers: the cards are built as they scroll into view.
    _column = new LazyColumn(_list);
    _column->setSpacing(14);
    _listLayout->addWidget(_column);
    _pageLayout->addWidget(_list);
    _pageLayout->addSpacing(90);
    _pageLayout->addStretch(1);

    // The stored trackers show at once (a long list once read off the interface's thread); the placeholder stands
    // only while there are none.
    const std::optional<QList<RevisionTracker>> atOnce = RevisionService::instance().cachedAtOnce();
    // No value means the stored list could not be given at once, which differs from an empty
    // stored list. Both leave the page without trackers here, but the load started below goes a
    // different way for each.
    _trackers = atOnce.value_or(QList<RevisionTracker>());
    _loading = _trackers.isEmpty();
    _loader = new SkeletonLoader(
        _loading, [] { return GenericListSkeleton(4, QStringLiteral("Revision Tracker")); }, _scroll, this);
    outer->addWidget(_loader);
    _updateWide();
    // Fills the selectors, figures and empty state. No cards come of it yet: _rebuildCards stops
    // while _sized is false, and the first resize builds them.
    _redraw();
    // With the stored list in hand this goes straight to the fetch; otherwise the stored list is
    // read first. It comes after the widgets are made because the coroutine begins running at once
    // and its later steps use the loader, the selectors and the column.
    async::startDetached(atOnce ? _loadRevision() : _loadStoredThenRevision(), QStringLiteral("revision load"));
    // A tracker started offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // An id that no tracker here bears removes nothing, and the page is left as it is.
        if (_trackers.removeIf([&](const RevisionTracker& t) { return t.id == localId; }) == 0) return;
        _dropGoneFilters();
        _redraw();
    });
    // A tracker's creation swapped its temporary id for the server's, or an answer replaced stored trackers (a topic
    // joined to the server's tracker of its texts, with topics from other devices): the page shows, and its next
    // save starts from, the stored trackers.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this, [this](const QString& localId) {
        // _tracker also looks under the id that localId was swapped for, so this holds whether the
        // page's list still carries the temporary id or the server's.
        if (_tracker(localId)) _followStored();
    });
    connect(&RevisionService::instance(), &RevisionService::trackersReplaced, this, [this] { _followStored(); });
}

// Replaces the page's list with the service's cached one. It runs after a save, after an id swap
// and after stored trackers were replaced, so it must be cheap when nothing differs.
void RevisionScreen::_followStored() {
    QList<RevisionTracker> stored = RevisionService::instance().getCached();
    // The usual outcome of the page's own save: what was stored equals what is already drawn, and
    // the cards keep their state.
    if (stored == _trackers) return;
    _trackers = std::move(stored);
    _dropGoneFilters();
    _redraw();
}

RevisionScreen::~RevisionScreen() = default;

void RevisionScreen::_dropGoneFilters() {
    // availableExams contains "All Exams" itself, so the unfiltered choice passes this check even
    // with an empty list.
    if (!RevisionFigures::availableExams(_trackers).contains(_selectedExam)) _selectedExam = RevisionFigures::kAllExams;
    // A subject whose last tracker is gone would keep filtering while the selector shows "All Subjects".
    if (_subjectFilter != RevisionFigures::kAll && !RevisionFigures::subjectChoices(_trackers).contains(_subjectFilter))
        _subjectFilter = RevisionFigures::kAll;
}

QStringList RevisionScreen::metricValues() const {
    QStringList out;
    for (const QLabel* label : _metricValues) out << label->text();
    return out;
}

// Goes over the built part of the column, so a tracker further down the list has no card here yet,
// and card() answers null for it.
QList<RevisionTrackerCard*> RevisionScreen::cards() const {
    QList<RevisionTrackerCard*> out;
    for (int i = 0; i < _column->builtCount(); ++i)
        if (auto* card = qobject_cast<RevisionTrackerCard*>(_column->widgetAt(i))) out << card;
    return out;
}

RevisionTrackerCard* RevisionScreen::card(const QString& trackerId) const {
    for (RevisionTrackerCard* c : cards())
        if (c->trackerId() == trackerId) return c;
    return nullptr;
}

// Asks whether the widget itself was hidden. isVisible would also be false while the page around
// it is not on screen.
bool RevisionScreen::isEmptyStateShown() const { return !_empty->isHidden(); }

// Answers a copy, so callers can edit it or keep it across a wait without touching _trackers; a
// change takes effect once it goes through _applyTopics.
std::optional<RevisionTracker> RevisionScreen::_tracker(const QString& id) const {
    for (const RevisionTracker& t : _trackers)
        if (t.id == id) return t;
    // A dialog opened before the tracker's creation swapped its temporary id for the server's still names it so.
    const QString resolved = id.isEmpty() ? QString() : SyncService::instance().resolveId(id);
    // A second pass is worth it when the id was really swapped. An empty id is not looked up and
    // finds just what the first pass found.
    if (resolved != id)
        for (const RevisionTracker& t : _trackers)
            if (t.id == resolved) return t;
    return std::nullopt;
}

// Finds the topic a dialog was opened on. Say "Optics" stood at 1 and a topic has since arrived in
// front of it: position 1 now bears another name, and the search finds "Optics" at 2. An empty
// name means the position alone decides. Where two topics share a name and the position no longer
// fits, the first one is taken. The answer is -1 when there is none.
int RevisionScreen::_topicPosition(const RevisionTracker& tracker, int position, const QString& name) {
    if (position >= 0 && position < tracker.topics.size() && (name.isEmpty() || tracker.topics[position].name == name))
        return position;
    // The list changed while a dialog was open (an answer brought topics from another device): the topic it was
    // opened on, by its name; none when it has gone.
    if (name.isEmpty()) return -1;
    for (qsizetype i = 0; i < tracker.topics.size(); ++i)
        if (tracker.topics[i].name == name) return int(i);
    return -1;
}

void RevisionScreen::_setLoading(bool loading) {
    _loading = loading;
    _loader->setLoading(loading);
}

// Fetches the trackers and shows them, redrawing when they differ from what is shown or when the
// cards have aged. Used for the first load, after an exam choice, after a deletion and for a pull.
QCoro::Task<> RevisionScreen::_loadRevision() {
    QPointer<RevisionScreen> self(this);
    QList<RevisionTracker> fetched = co_await RevisionService::instance().fetch();
    // The page may have been closed during the fetch; from here on its members may be used again
    // because nothing below waits.
    if (!self) co_return;
    // The list landing as it is shown (the stored one, fetched again) keeps its cards, when they were drawn lately
    // enough that their ages ("Last reviewed: Today") still hold.
    const bool same = !_loading && _drawnAt.isValid() && fetched == _trackers &&
                      _drawnAt.msecsTo(Clock::current().now()) < kRedrawAfterMs;
    // The comparison above needs both lists, so the move comes after it. As for the age limit: an
    // equal list landing 20 seconds after the last draw leaves the cards alone, while one landing
    // after 90 seconds draws them again with fresh ages.
    _trackers = std::move(fetched);
    if (!same) {
        _dropGoneFilters();
        _setLoading(false);
        _redraw();
    }
    // Sent whether or not anything was redrawn, so a listener can wait for the end of a load; it
    // is not sent when the page has gone.
    Q_EMIT loadFinished();
}

// The path for a stored list that was not ready in the constructor: read it, show it, then fetch.
QCoro::Task<> RevisionScreen::_loadStoredThenRevision() {
    QPointer<RevisionScreen> self(this);
    QList<RevisionTracker> stored = co_await RevisionService::instance().loadCached();
    if (!self) co_return;
    // An empty stored list leaves the placeholder standing until the fetch has answered; showing
    // it would flash "No Revision Trackers Yet" before the real list lands.
    if (!stored.isEmpty()) {
        _trackers = std::move(stored);
        _dropGoneFilters();
        _setLoading(false);
        _redraw();
    }
    QCoro::Task<> load = _loadRevision();
    co_await std::move(load);
}

QCoro::Task<> RevisionScreen::_pullRefresh() {
    QPointer<RevisionScreen> self(this);
    QCoro::Task<> load = _loadRevision();
    co_await std::move(load);
    // The scroll area is told after the load has ended, so the refresh lasts as long as the fetch.
    // The scroll area belongs to the page, hence the check first.
    if (self) _scroll->finishRefresh();
}

// Draws from the list in hand at once and then fetches again. The fetch takes no exam: it brings
// the whole list, and the filter is applied when drawing.
void RevisionScreen::selectExam(const QString& exam) {
    _selectedExam = exam;
    _redraw();
    async::startDetached(_loadRevision(), QStringLiteral("revision load"));
}

void RevisionScreen::selectStatus(const QString& status) {
    // Pressing the selected chip changes nothing; it does not switch the filter off, and the cards
    // are not built again.
    if (status == _statusFilter) return;
    _statusFilter = status;
    _redraw();
}

void RevisionScreen::selectSubject(const QString& subject) {
    _subjectFilter = subject;
    _redraw();
}

// Brings whatever depends on _trackers and the filters up to date. The filters must name things
// that still exist: the selectors fall back to their first entry for a missing choice, while the
// cards and figures would go on filtering by it.
void RevisionScreen::_redraw() {
    _updateSelectors();
    _updateMetrics();
    for (QPushButton* chip : _statusChips) {
        // Polished again only when its selection changes: matching the style sheet is most of a redraw's cost.
        frame::setAccessibleSelected(chip, chip->text() == _statusFilter);
    }
    _rebuildCards();
}

void RevisionScreen::_updateMetrics() {
    const RevisionMetrics m =
        RevisionFigures::metrics(RevisionFigures::filteredTrackers(_trackers, _selectedExam, _subjectFilter));
    // In the order of the tiles built in the constructor. 10 completed of 20 possible stages read
    // "10/20" in the third tile and "50%" in the last.
    const QStringList values = {QString::number(m.subjects), QString::number(m.topics),
                                QString::number(m.stagesCompleted) + u'/' + QString::number(m.possibleStages),
                                QString::number(m.mastered), QString::number(m.retentionPercent) + u'%'};
    for (qsizetype i = 0; i < _metricValues.size(); ++i) _metricValues[i]->setText(values[i]);
}

void RevisionScreen::_updateSelectors() {
    // Stays set until the end of the method, because both filling a selector and choosing its
    // entry emit currentIndexChanged; the handlers return early meanwhile.
    _updatingSelectors = true;
    const QStringList exams = RevisionFigures::availableExams(_trackers);
    for (QComboBox* combo : {_wideExam, _narrowExam}) {
        if (comboTexts(combo) != exams) {
            combo->clear();
            combo->addItems(exams);
        }
        const int at = int(exams.indexOf(_selectedExam));
        // Set even when the texts were left alone, because the exam may have been chosen in the
        // other header's selector.
        combo->setCurrentIndex(at < 0 ? 0 : at);
    }
    const QStringList subjects = RevisionFigures::subjectChoices(_trackers);
    if (comboTexts(_subjectSelector) != QStringList{QStringLiteral("All Subjects")} + subjects) {
        _subjectSelector->clear();
        _subjectSelector->addItem(QStringLiteral("All Subjects"), RevisionFigures::kAll);
        for (const QString& s : subjects) _subjectSelector->addItem(s, s);
    }
    // Row 0 is "All Subjects", so subjects sit one row further down: the second subject, index 1,
    // is row 2. A subject that is not found gives -1 + 1 = 0, the first row.
    const int at = _subjectFilter == RevisionFigures::kAll ? 0 : int(subjects.indexOf(_subjectFilter)) + 1;
    _subjectSelector->setCurrentIndex(qMax(0, at));
    // The "active" property is there for the style sheet. A selector that has not been given it
    // yet reads as false, so it is first polished again when a subject is chosen.
    if (_subjectSelector->property("active").toBool() != (at > 0)) {
        _subjectSelector->setProperty("active", at > 0);
        screenRepolish(_subjectSelector);
    }
    // Depends on the trackers as a whole, not the filtered ones: were it to go away when nothing
    // passes, the filter could not be undone here.
    const bool any = !_trackers.isEmpty();
    _subjectSelector->setVisible(any);
    _subjectDivider->setVisible(any);
    _updatingSelectors = false;
}

// Draws the list anew from _trackers and the filters: it notes the focus, works out _shown, hands
// the column a builder and puts the focus back. Changes to a single tracker go through
// _rebuildCard, which is cheaper.
void RevisionScreen::_rebuildCards() {
    // The control that has the focus is found again in the new card, so the keyboard keeps its place.
    QString focusTracker, focusName;
    if (QWidget* focus = QApplication::focusWidget())
        for (QWidget* w = focus->parentWidget(); w; w = w->parentWidget())
            if (auto* c = qobject_cast<RevisionTrackerCard*>(w)) {
                focusTracker = c->trackerId();
                focusName = focus->objectName();
                break;
            }

    // Must be set before the column gets its items, since the builder below reads it, both now and
    // later as cards scroll into view.
    _shown = RevisionFigures::filteredTrackers(_trackers, _selectedExam, _subjectFilter);
    _empty->setVisible(_shown.isEmpty());
    // Before the first resize the page has no real width, and cards built now would be laid out
    // for the wrong size. _shown and the empty state are already up to date by this point.
    if (!_sized) return;
    // Read by _loadRevision to judge whether the ages on the cards still hold.
    _drawnAt = Clock::current().now();
    // The builder takes an index and looks the tracker up when called. That is what lets
    // _rebuildCard replace _shown[index] and have a card that is built later show the new data.
    _column->setItems(int(_shown.size()), [this](int index, QWidget* parent) -> QWidget* {
        if (index < 0 || index >= _shown.size()) return nullptr;
        return _buildCard(_shown[index], Clock::current().now(), parent);
    });
    // Focus outside the cards is left alone, so the search field keeps it while the user types and
    // the cards change beneath.
    if (focusTracker.isEmpty() || focusName.isEmpty()) return;
    for (int i = 0; i < _shown.size(); ++i)
        if (_shown[i].id == focusTracker) {
            // The card may lie beyond the part of the column built so far, in which case there
            // would be nothing to give the focus to.
            _column->ensureBuilt(i);
            QWidget* c = _column->widgetAt(i);
            if (!c) break;
            c->show(); // now, not on the layout's next turn, so the focus can move into it
            QWidget* again = c->findChild<QWidget*>(focusName);
            // The control may have gone, for instance when its topic no longer passes the search;
            // the card's own toggle then takes the focus.
            if (!again) again = c->findChild<QWidget*>(QStringLiteral("cardToggle"));
            if (again) again->setFocus(Qt::OtherFocusReason);
            break;
        }
}

// Redraws the card of one tracker after a change. With a changedPosition it first tries to update
// that topic's row in place; with a negative one, or when the card declines, the whole card is
// built again. The focus is carried over by object name, as in _rebuildCards.
void RevisionScreen::_rebuildCard(const QString& trackerId, int changedPosition) {
    int index = -1;
    for (int i = 0; i < _shown.size(); ++i)
        if (_shown[i].id == trackerId) index = i;
    const std::optional<RevisionTracker> tracker = _tracker(trackerId);
    // The tracker is filtered out or gone, so a single card cannot show the change, and the whole
    // list is worked out again.
    if (index < 0 || !tracker) {
        _rebuildCards();
        return;
    }
    // Done before the check for a built card, because the column's builder reads _shown when the
    // card is built later.
    _shown[index] = *tracker;
    QWidget* old = _column->widgetAt(index);
    if (!old) return; // not built yet: it is built from the new data when it comes into view
    QString focusName;
    if (QWidget* focus = QApplication::focusWidget(); focus && old->isAncestorOf(focus)) focusName = focus->objectName();
    auto* card = qobject_cast<RevisionTrackerCard*>(old);
    const bool inPlace = changedPosition >= 0 && card &&
                         card->updateTopic(*tracker, _cardView(*tracker, Clock::current().now()), changedPosition);
    if (!inPlace) _column->rebuildItem(index);
    // Asked for again because rebuildItem may have put a new widget in the old one's place, and
    // old must not be used after that.
    QWidget* fresh = _column->widgetAt(index);
    if (!fresh || focusName.isEmpty()) return;
    fresh->show(); // now, not on the layout's next turn, so the focus can move into it
    QWidget* again = nullptr;
    // A row built again in place leaves its old one behind, hidden, until it is deleted.
    for (QWidget* w : fresh->findChildren<QWidget*>(focusName))
        if (w->isVisibleTo(fresh)) {
            again = w;
            break;
        }
    if (!again) again = fresh->findChild<QWidget*>(QStringLiteral("cardToggle"));
    if (again) again->setFocus(Qt::OtherFocusReason);
}

// Gathers what a card needs beyond its tracker: whether it is open, which topics pass the search
// and status, which are expanded, and the time to reckon ages from.
RevisionCardView RevisionScreen::_cardView(const RevisionTracker& tracker, const QDateTime& now) const {
    RevisionCardView view;
    // The page remembers the collapsed trackers and not the open ones, so a tracker it has not
    // seen before starts open.
    view.open = !_collapsedTrackers.contains(tracker.id);
    view.shownTopics = RevisionFigures::filterTopics(tracker, _searchText, _statusFilter);
    // The set covers the topics of all trackers; the tracker's id in each key keeps equal topic
    // names in different trackers apart.
    view.expandedTopics = _expandedTopics;
    view.now = now;
    return view;
}

RevisionTrackerCard* RevisionScreen::_buildCard(const RevisionTracker& tracker, const QDateTime& now, QWidget* parent) {
    auto* c = new RevisionTrackerCard(tracker, _cardView(tracker, now), parent);
    // The handlers capture the id and not the tracker, and look the tracker up when they run. A
    // captured copy would be out of date after the first change, and saving from it would undo
    // later ones.
    const QString id = tracker.id;
    connect(c, &RevisionTrackerCard::openToggled, this, [this, id] {
        // remove answers false when the id was not in the set, so this one line pair switches the
        // state either way. The expanded topics below work the same way.
        if (!_collapsedTrackers.remove(id)) _collapsedTrackers.insert(id);
        _rebuildCard(id);
    });
    connect(c, &RevisionTrackerCard::addTopicRequested, this, [this, id] {
        if (const auto t = _tracker(id)) _showAddTopicModal(*t);
    });
    connect(c, &RevisionTrackerCard::deleteRequested, this, [this, id] {
        if (const auto t = _tracker(id)) async::startDetached(_deleteTracker(*t), QStringLiteral("revision delete"));
    });
    connect(c, &RevisionTrackerCard::topicExpandToggled, this, [this, id](const QString& name) {
        // Keyed by the topic's name and not its position, so a topic stays expanded when others
        // are added or removed before it.
        const QString key = id + u'_' + name;
        if (!_expandedTopics.remove(key)) _expandedTopics.insert(key);
        _rebuildCard(id);
    });
    connect(c, &RevisionTrackerCard::confidenceRequested, this,
            [this, id](int position, QWidget* anchor) { _showConfidenceMenu(id, position, anchor); });
    connect(c, &RevisionTrackerCard::addSubtopicRequested, this, [this, id](int position) {
        if (const auto t = _tracker(id)) _showAddSubtopicModal(*t, position);
    });
    connect(c, &RevisionTrackerCard::topicOptionsRequested, this, [this, id](int position) {
        if (const auto t = _tracker(id)) _showEditTopicModal(*t, position);
    });
    connect(c, &RevisionTrackerCard::stageToggled, this, [this, id](int position, const QString& key, int sub) {
        // A negative sub means the stage of the topic itself, passed on as no subtopic.
        _onToggleStage(key, position, id, sub < 0 ? std::nullopt : std::optional<int>(sub));
    });
    connect(c, &RevisionTrackerCard::subtopicRemoveRequested, this,
            [this, id](int position, int sub) { _removeSubtopic(id, position, sub); });
    return c;
}

// Every topic change made from a card ends here. topics is the tracker's complete new list, not
// just the changed part; changedPosition names the row to update in place and is left out when
// rows were added, removed or moved.
void RevisionScreen::_applyTopics(const QString& namedId, QList<RevisionTopic> topics, int changedPosition) {
    const std::optional<RevisionTracker> named = _tracker(namedId);
    // The caller's id may be a temporary one that has since been swapped; from here on the current
    // id is used, for the loop, the card and the save.
    const QString trackerId = named ? named->id : namedId;
    // The save is built from the stored tracker with this change to the topics shown: a topic the page does not
    // show (added by another device since) stays.
    QList<RevisionTopic> shown;
    for (RevisionTracker& t : _trackers)
        if (t.id == trackerId) {
            // Kept before the change overwrites it: the service gets the topics as they were shown
            // together with the new ones, and can tell a topic the page removed from one it never
            // had.
            shown = t.topics;
            t = t.copyWith(topics);
            break;
        }
    // Only this tracker's topics changed: the figures and its card; the selectors and other cards stay.
    _updateMetrics();
    _rebuildCard(trackerId, changedPosition);
    // The change shows in this frame; the save, which writes the whole stored list, starts on the next turn of
    // the event loop (in order with any other, and whether or not the page is still there).
    QPointer<RevisionScreen> self(this);
    // The service is the timer's context object, not the page. With the page as context, closing
    // it before the next turn would cancel the timer and lose the change.
    QTimer::singleShot(0, &RevisionService::instance(),
                       [self, trackerId, topics = std::move(topics), shown = std::move(shown)]() mutable {
        // What the coroutine needs comes in as parameters, which are kept in its own frame.
        // Captures would live in the lambda object, which is gone once this statement ends, while
        // the coroutine may still be waiting for the save.
        async::startDetached(
            [](QPointer<RevisionScreen> screen, QString id, QList<RevisionTopic> changed,
               QList<RevisionTopic> before) -> QCoro::Task<> {
                try {
                    co_await RevisionService::instance().updateTrackerTopics(id, std::move(changed), std::move(before));
                } catch (const LocalSaveError&) {
                    // Not kept on this device (already told): the page shows what is stored.
                    if (!screen) co_return;
                    // Takes the change back on screen: the page's copy already holds it, but the
                    // store does not. The whole page is redrawn because the list as a whole was
                    // replaced.
                    screen->_trackers = RevisionService::instance().getCached();
                    screen->_redraw();
                    co_return;
                }
                // What was saved is the stored tracker: a topic the page did not show yet shows now.
                if (screen) screen->_followStored();
            }(self, trackerId, std::move(topics), std::move(shown)),
            QStringLiteral("revision save"));
    });
}

void RevisionScreen::_onToggleStage(const QString& stageKey, int topicPosition, const QString& trackerId,
                                    std::optional<int> subtopicIndex) {
    const std::optional<RevisionTracker> tracker = _tracker(trackerId);
    // The position was fixed when the card was drawn, so it is checked against the tracker as it
    // is now.
    if (!tracker || topicPosition < 0 || topicPosition >= tracker->topics.size()) return;
    const auto [message, topic] =
        RevisionService::applyStageToggle(stageKey, subtopicIndex, tracker->topics[topicPosition]);
    // A message means the toggle was refused, and nothing is saved.
    if (message) {
        _snack(*message, true);
        // The pill that was pressed shows the stage as it still is.
        _rebuildCard(trackerId);
        return;
    }
    // Worked out on a copy: _applyTopics still needs the old list from _trackers to pass on as the
    // topics shown before.
    QList<RevisionTopic> topics = tracker->topics;
    topics[topicPosition] = topic;
    _applyTopics(trackerId, std::move(topics), topicPosition);
}

void RevisionScreen::_onChangeConfidence(const QString& trackerId, int topicPosition, const QString& confidence) {
    const std::optional<RevisionTracker> tracker = _tracker(trackerId);
    // The menu can stay open while the list changes, so the tracker and the range are checked
    // again when a level is picked.
    if (!tracker || topicPosition < 0 || topicPosition >= tracker->topics.size()) return;
    QList<RevisionTopic> topics = tracker->topics;
    topics[topicPosition] = topics[topicPosition].copyWith({.confidence = confidence});
    _applyTopics(trackerId, std::move(topics), topicPosition);
}

void RevisionScreen::_removeSubtopic(const QString& trackerId, int topicPosition, int subtopicIndex) {
    const std::optional<RevisionTracker> tracker = _tracker(trackerId);
    if (!tracker || topicPosition < 0 || topicPosition >= tracker->topics.size()) return;
    QList<RevisionSubtopic> subtopics = tracker->topics[topicPosition].subtopics;
    if (subtopicIndex < 0 || subtopicIndex >= subtopics.size()) return;
    // Removing the last subtopic leaves a plain topic, which the metrics then count as one set of
    // stages again.
    subtopics.removeAt(subtopicIndex);
    QList<RevisionTopic> topics = tracker->topics;
    topics[topicPosition] = topics[topicPosition].copyWith({.subtopics = subtopics});
    _applyTopics(trackerId, std::move(topics), topicPosition);
}

void RevisionScreen::_removeTopic(const QString& trackerId, int topicPosition, const QString& name) {
    const std::optional<RevisionTracker> tracker = _tracker(trackerId);
    if (!tracker) return;
    // The dialog may have been open for a while, so the topic is looked for again by its name;
    // when it has gone there is nothing to remove.
    topicPosition = _topicPosition(*tracker, topicPosition, name);
    if (topicPosition < 0) return;
    QList<RevisionTopic> topics = tracker->topics;
    topics.removeAt(topicPosition);
    // No position is passed: the topics after the removed one move up, so the rows' positions are
    // stale and the whole card must be built again.
    _applyTopics(trackerId, std::move(topics));
}

void RevisionScreen::_showConfidenceMenu(const QString& trackerId, int topicPosition, QWidget* anchor) {
    const std::optional<RevisionTracker> tracker = _tracker(trackerId);
    if (!tracker || topicPosition < 0 || topicPosition >= tracker->topics.size()) return;
    const QString current = tracker->topics[topicPosition].confidence;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("revisionConfidenceMenu"));
    // popup returns at once and the menu lives on after this method. It deletes itself when
    // closed; until then the page owns it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const std::pair<const char*, const char*> levels[] = {{"low", "⭐ Low Confidence"},
                                                          {"medium", "⭐⭐ Medium Confidence"},
                                                          {"high", "⭐⭐⭐ High Confidence"}};
    for (const auto& [value, label] : levels) {
        QAction* action = menu->addAction(QString::fromUtf8(label));
        action->setCheckable(true);
        const QString level = QString::fromLatin1(value);
        // Ticks the present level. A topic whose confidence is none of the three values shows no
        // tick.
        action->setChecked(level == current);
        connect(action, &QAction::triggered, this,
                [this, trackerId, topicPosition, level] { _onChangeConfidence(trackerId, topicPosition, level); });
    }
    // Opens just under the control that asked for it, or at the mouse pointer when there is none.
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos();
    menu->popup(at);
}

// The tracker is taken by value: the caller's copy is a local that is gone while the dialog is
// still open, and a reference to it would dangle.
QCoro::Task<> RevisionScreen::_deleteTracker(RevisionTracker tracker) {
    QPointer<RevisionScreen> self(this);
    const QString item = QStringLiteral("Subject Tracker \"") + tracker.subject + u'"';
    const QString message = QStringLiteral("This will delete the entire tracker and all its revision topics.");
    const bool confirmed = co_await _showDeleteConfirmDialog(item, message);
    // When the page was closed while the question stood open, nothing is deleted, even if the
    // answer was yes.
    if (!confirmed || !self) co_return;
    // Waited for before the reload below, so the fetch does not start while the deletion is still
    // under way.
    co_await RevisionService::instance().deleteTracker(tracker.id);
    if (!self) co_return;
    // Nothing in this method takes the tracker out of _trackers; the card disappears when the new
    // list lands.
    async::startDetached(_loadRevision(), QStringLiteral("revision load"));
    _snack(QStringLiteral("Deleted Revision Tracker for ") + tracker.subject);
}

QCoro::Task<bool> RevisionScreen::_showDeleteConfirmDialog(QString itemLabel, QString message) {
    const bool confirmed = co_await showConfirmDeleteDialog(this, itemLabel, message);
    co_return confirmed;
}

void RevisionScreen::_snack(const QString& text, bool error) {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    // The navigator around the page comes first and the application's own second. With neither,
    // the message is dropped without a word, so nothing may depend on its being seen.
    if (!navigator) navigator = NavigationService::instance().navigator();
    if (!navigator) return;
    if (error)
        navigator->showSnackBar(text, SnackKind::Error, 3000);
    else
        navigator->showSnackBar(text, SnackKind::Success, 4000);
}

void RevisionScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Comes before the first build below, because the choice of header and the side margins decide
    // where the list begins and how wide it is.
    _updateWide();
    if (!_sized) {
        // Set before _rebuildCards is called, which would otherwise return without building
        // anything.
        _sized = true;
        // The list's place on the page is settled first: the cards (and each card's topic rows) are then built
        // only as far as the window shows, not as if the list began at the top of the page.
        if (layout()) layout()->activate();
        // The width is given by hand so that activating the page's layout next places the list for
        // the real window and not for the size the page was created with.
        if (QWidget* page = _scroll->widget()) page->resize(width(), page->height());
        _pageLayout->activate();
        _rebuildCards();
    }
}

void RevisionScreen::_updateWide() {
    // A width exactly at the breakpoint counts as wide. This runs on each resize and in the
    // constructor, so it does no more than switch the headers and set the margins.
    _wide = width() >= wideBreakpoint;
    _wideHeader->setVisible(_wide);
    _narrowHeader->setVisible(!_wide);
    const int side = _wide ? kWideSide : kNarrowSide;
    _pageLayout->setContentsMargins(side, 16, side, 0);
}
