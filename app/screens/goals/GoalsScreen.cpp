/*
 * Shows the study goals as cards, active ones first, and lets the user complete, delete and add
 * them. _goals is the single source for what is shown: handlers change it and then call _render(),
 * which recounts, rebuilds the row order in _rows and hands the column a builder for its cards.
 * The list starts from the service's cache and is replaced when _load() finishes. Completing and
 * deleting change the list first and undo the change if the device could not keep it. Cards are
 * built only after the first resize, which sets _sized.
 */
#include "screens/goals/GoalsScreen.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "screens/goals/AddGoalForm.h"
#include "screens/goals/AddGoalSheet.h"
#include "services/goals/GoalsService.h"
#include "store/LocalSave.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/common/ThinBar.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kGoalDone(AppColors::Shade::emerald500);
const QColor kGoalActive(AppColors::Shade::sky400);

// The 7 px bar, filled to the goal's progress in its accent over the light card surface.
QWidget* goalProgressBar(double progress, const QColor& accent, QWidget* parent) {
    auto* bar = new ThinBar(7, accent, parent, &AppColors::getCardSurfaceLight);
    bar->setShare(progress);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setAccessibleName(QStringLiteral("Progress"));
    // The spoken figure is rounded: a progress of 0.456 reads as 46%.
    bar->setAccessibleDescription(QString::number(qRound(progress * 100)) + u'%');
    return bar;
}

// The title in at most two lines, cut with an ellipsis to the width it is given.
class GoalTitleLabel : public QLabel {
public:
    GoalTitleLabel(const QString& text, QWidget* parent) : QLabel(parent), _full(text) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The Ignored width policy keeps a long title from widening the card; the layout decides
        // the width and the text is cut to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
        setAccessibleName(text);
    }

protected:
    // Lays out the full title again at each new width, never the shortened text on display, so a
    // card that grows wider gets its words back.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QFontMetrics fm(font());
        const int w = qMax(1, width());
        QTextLayout layout(_full, font());
        layout.beginLayout();
        QString shown;
        for (int line = 0; line < 2; ++line) {
            QTextLine l = layout.createLine();
            if (!l.isValid()) break;
            l.setLineWidth(w);
            const QString piece = _full.mid(l.textStart(), l.textLength());
            const bool more = l.textStart() + l.textLength() < _full.size();
            // If text remains after the second line, everything from that line's start is given to
            // elidedText, which cuts it to one line's width. Passing only the wrapped piece would
            // give no ellipsis, since that piece already fits.
            shown += line == 1 && more ? fm.elidedText(_full.mid(l.textStart()), Qt::ElideRight, w) : piece;
        }
        layout.endLayout();
        // Text is set only when it differs, so a resize that changes nothing does not cause
        // another layout pass.
        if (shown != text()) setText(shown);
        // The height follows the wrapped text but stops at two lines plus 2 px.
        setFixedHeight(qMin(heightForWidth(w), fm.lineSpacing() * 2 + 2));
    }

private:
    QString _full;
};

QString goalOneDecimal(double value) { return formatting::formatNumber(value, QStringLiteral("0.0")); }

} // namespace

GoalsScreen::GoalsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("goalsScreen"));
    setAccessibleName(QStringLiteral("Goals & Streaks"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, this, 22);
    back->setObjectName(QStringLiteral("goalsBack"));
    connect(back, &QToolButton::clicked, this, &GoalsScreen::backRequested);
    header->addWidget(back, 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = frame::label(QStringLiteral("Goals & Streaks"), 20, 800, QStringLiteral("primary"), this);
    title->setObjectName(QStringLiteral("goalsTitle"));
    titles->addWidget(title);
    _counts = frame::label(QString(), 13, 500, QStringLiteral("secondary"), this);
    _counts->setObjectName(QStringLiteral("goalsCounts"));
    titles->addWidget(_counts);
    header->addLayout(titles, 1);
    outer->addLayout(header);

    _scroll = new PullToRefreshArea(this);
    _scroll->setObjectName(QStringLiteral("goalsScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(_scroll);
    _list = new QVBoxLayout(page);
    _list->setContentsMargins(8, 8, 8, 0);
    _list->setSpacing(12);
    _empty = new EmptyStateView(QStringLiteral("flag"), QStringLiteral("No goals yet"),
                                QStringLiteral("Set a daily or weekly target and track it automatically from your study sessions."),
                                40, page);
    // This spacer must stay the first item of _list: _render() finds it by index 0 to open or
    // collapse it.
    _list->addSpacing(80);
    _list->addWidget(_empty);
    // A year of goals: the cards are built as they scroll into view.
    _column = new LazyColumn(page);
    _column->setSpacing(12);
    _list->addWidget(_column);
    // Room under the last card, so the floating button never covers it.
    _list->addSpacing(160);
    _list->addStretch(1);
    _scroll->setWidget(page);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, &GoalsScreen::load);

    // Cached goals are shown while the fetch runs; the skeleton appears only when the cache is
    // empty.
    _goals = GoalsService::instance().getCached();
    _loading = _goals.isEmpty();
    _loader = new SkeletonLoader(_loading, [] { return GenericListSkeleton(4, QStringLiteral("Loading...")); }, _scroll, this);
    outer->addWidget(_loader, 1);

    _fab = new GradientButton(QStringLiteral("New Goal"), this);
    _fab->setObjectName(QStringLiteral("goalsNewGoal"));
    _fab->setAccessibleName(QStringLiteral("New Goal"));
    _fab->setLeadingIcon(QStringLiteral("add"));
    _fab->setFill(kGoalActive);
    _fab->setTextColor(Qt::white);
    _fab->setCursor(Qt::PointingHandCursor);
    connect(_fab, &QAbstractButton::clicked, this, &GoalsScreen::showAddGoalSheet);
    // A goal made offline takes the server's id once its create went out, so its tick and delete reach it.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                bool changed = false;
                for (auto& g : _goals)
                    if (g.id == localId) {
                        g.id = serverId;
                        changed = true;
                    }
                // Cards already built hold the old id in their click handlers, so they have to be
                // built again.
                if (changed) _render();
            });
    // A goal made offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        if (_goals.removeIf([&](const StudyGoal& g) { return g.id == localId; }) > 0) _render();
    });

    // Fills the counts and _rows from the cache before load() begins; the cards themselves wait
    // for the first resize.
    _render();
    load();
}

GoalsScreen::~GoalsScreen() = default;

// For example "1.5 / 2.0 hours", with one decimal even for whole numbers.
QString GoalsScreen::valueText(const StudyGoal& goal) {
    return goalOneDecimal(goal.currentValue) + QStringLiteral(" / ") + goalOneDecimal(goal.targetValue) + u' ' + goal.unit;
}

QString GoalsScreen::kindText(const StudyGoal& goal) {
    // For example "Weekly • Sessions Count".
    return GoalLabels::labelFor(goal.frequency) + QStringLiteral(" \u2022 ") + GoalLabels::labelFor(goal.type);
}

void GoalsScreen::load() { async::startDetached(_load(), QStringLiteral("goals load")); }

QCoro::Task<> GoalsScreen::_load() {
    QPointer<GoalsScreen> self(this);
    const QList<StudyGoal> goals = co_await GoalsService::instance().fetch();
    // The screen may have been closed during the fetch, so no member is touched before this check.
    if (!self) co_return;
    _goals = goals;
    _loading = false;
    _loader->setLoading(false);
    // Ends the pull gesture's refresh; the first load and a pulled one share this path.
    _scroll->finishRefresh();
    _render();
    Q_EMIT loadFinished();
}

// Brings the whole view in line with _goals. Each entry of _rows is an index into _goals, or -1
// for the "Completed" heading, which is added only if a goal is completed. With goals active,
// completed, active, _rows becomes 0, 2, -1, 1. Call it after any change to _goals, because the
// old indexes may then point at other goals.
void GoalsScreen::_render() {
    int completed = 0;
    for (const auto& g : std::as_const(_goals)) completed += g.isCompleted() ? 1 : 0;
    _counts->setText(QString::number(_goals.size() - completed) + QStringLiteral(" active \u2022 ") +
                     QString::number(completed) + QStringLiteral(" completed"));

    const bool empty = _goals.isEmpty();
    _empty->setVisible(empty);
    _column->setVisible(!empty);
    if (QLayoutItem* gap = _list->itemAt(0); gap && gap->spacerItem())
        gap->spacerItem()->changeSize(0, empty ? 80 : 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer's changeSize() takes effect only once its layout is invalidated.
    _list->invalidate();
    _rows.clear();
    for (int i = 0; i < _goals.size(); ++i)
        if (!_goals[i].isCompleted()) _rows.append(i);
    if (completed > 0) {
        _rows.append(-1);
        for (int i = 0; i < _goals.size(); ++i)
            if (_goals[i].isCompleted()) _rows.append(i);
    }
    // Before the first resize the screen has no real size to build cards for; resizeEvent() calls
    // _render() again then.
    if (!_sized) return;
    // The column may call this builder later, as rows scroll into view, so it looks the goal up at
    // that moment instead of keeping a reference.
    _column->setItems(int(_rows.size()), [this](int index, QWidget* parent) -> QWidget* {
        const int at = _rows.value(index, -1);
        if (at >= 0 && at < _goals.size()) return _buildGoalCard(_goals[at], parent);
        auto* heading = frame::label(QStringLiteral("Completed"), 14, 700, QStringLiteral("secondary"), parent);
        heading->setObjectName(QStringLiteral("goalsCompletedHeading"));
        return heading;
    });
}

// The goal is a reference into _goals, valid only while the card is being built. Whatever a click
// needs later is therefore captured by value: the id for completing, the whole goal for deleting.
QWidget* GoalsScreen::_buildGoalCard(const StudyGoal& goal, QWidget* parent) {
    const bool done = goal.isCompleted();
    const QColor accent = done ? kGoalDone : kGoalActive;
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("goalCard"));
    card->setProperty("goalId", goal.id);
    card->setProperty("completed", done);
    card->setBorder(frame::withAlpha(accent, 0.35));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(10);

    auto* top = new QHBoxLayout();
    auto* title = new GoalTitleLabel(goal.title, card);
    title->setObjectName(QStringLiteral("goalTitle"));
    title->setProperty("textRole", QStringLiteral("primary"));
    QFont f = title->font();
    f.setPixelSize(15);
    f.setWeight(QFont::Bold);
    f.setStrikeOut(done);
    title->setFont(f);
    top->addWidget(title, 1, Qt::AlignTop);
    // A completed goal gets no tick button, only the delete button.
    if (!done) {
        auto* check = frame::iconButton(QStringLiteral("check_circle"), QStringLiteral("Mark complete: ") + goal.title, accent, card, 22);
        check->setObjectName(QStringLiteral("goalComplete"));
        const QString id = goal.id;
        connect(check, &QToolButton::clicked, this, [this, id] { markComplete(id); });
        top->addWidget(check, 0, Qt::AlignTop);
    }
    auto* del = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete goal: ") + goal.title,
                                  QColor(AppColors::Shade::red500), card, 22);
    del->setObjectName(QStringLiteral("goalDelete"));
    connect(del, &QToolButton::clicked, this, [this, goal] { deleteGoal(goal); });
    top->addWidget(del, 0, Qt::AlignTop);
    col->addLayout(top);

    col->addWidget(goalProgressBar(goal.progress(), accent, card));

    auto* bottom = new QHBoxLayout();
    auto* value = frame::label(valueText(goal), 12, 600, QStringLiteral("secondary"), card);
    value->setObjectName(QStringLiteral("goalValue"));
    bottom->addWidget(value, 1);
    auto* kind = frame::label(kindText(goal), 12, 600, QStringLiteral("muted"), card);
    kind->setObjectName(QStringLiteral("goalKind"));
    bottom->addWidget(kind);
    col->addLayout(bottom);
    return card;
}

// Marks the goal completed on screen at once, then tells the service. The earlier status is kept
// so that a failed local save can put it back.
void GoalsScreen::markComplete(const QString& id) {
    QString before;
    for (auto& g : _goals)
        if (g.id == id) {
            before = g.status;
            g.status = QStringLiteral("COMPLETED");
        }
    _render();
    // The lambda captures nothing and takes its values as parameters, because parameters are
    // copied into the coroutine's frame. Captures would live in the temporary lambda, which is
    // gone after this statement while the coroutine may still be waiting.
    async::startDetached(
        [](QPointer<GoalsScreen> screen, QString id, QString before) -> QCoro::Task<> {
            try {
                co_await GoalsService::instance().markComplete(id);
            } catch (const LocalSaveError&) {
                // Not kept on this device (already told): the goal shows what it was.
                if (!screen) co_return;
                // Looks the goal up by id again, since a load may have replaced the list during
                // the wait; if the id is no longer there, nothing changes.
                for (auto& g : screen->_goals)
                    if (g.id == id) g.status = before;
                screen->_render();
            }
        }(QPointer<GoalsScreen>(this), id, before),
        QStringLiteral("complete goal"));
}

void GoalsScreen::deleteGoal(const StudyGoal& goal) {
    async::startDetached(_confirmDelete(goal), QStringLiteral("delete goal"));
}

// Takes the goal by value because the caller's copy belongs to a card's click handler, and a
// render while the dialog is open can destroy that card.
QCoro::Task<> GoalsScreen::_confirmDelete(StudyGoal goal) {
    QPointer<GoalsScreen> self(this);
    const QString item = QStringLiteral("Goal \"") + goal.title + u'"';
    const bool confirmed = co_await showConfirmDeleteDialog(this, item, QStringLiteral("Are you sure you want to delete this goal?"));
    // The screen can go away while the dialog is open, so the pointer is checked along with the
    // answer.
    if (!self || !confirmed) co_return;
    const QString id = goal.id;
    // Keeping the list as it was lets a failed removal bring the goal back in its old place.
    const QList<StudyGoal> before = _goals;
    _goals.removeIf([&](const StudyGoal& g) { return g.id == id; });
    _render();
    try {
        co_await GoalsService::instance().remove(id);
    } catch (const LocalSaveError&) {
        // Not kept on this device (already told): the goal is listed again.
        if (!self) co_return;
        _goals = before;
        _render();
    }
}

void GoalsScreen::showAddGoalSheet() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    auto* sheet = new AddGoalSheet();
    // With this screen as the context object, the connection ends if the screen is destroyed
    // before the sheet.
    connect(sheet, &AddGoalSheet::goalCreated, this, [this](const StudyGoal& goal) {
        // Appended last in _goals, yet an active goal still appears above the completed ones,
        // because _render() orders the rows.
        _goals.append(goal);
        _render();
    });
    sheet->openOn(*navigator);
}

// The button lies outside the layout, so it is placed by hand. It is sized first because the
// offset is computed from its size, and raised so the list does not cover it.
void GoalsScreen::_placeFab() {
    _fab->resize(_fab->sizeHint());
    const QSize windowSize = window() ? window()->size() : size();
    _fab->move(ResponsiveNavigationScaffold::aboveNavFabOffset(size(), _fab->size(), windowSize));
    _fab->raise();
}

void GoalsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _placeFab();
    // Only the first resize renders here, to build the cards that _render() held back.
    if (!_sized) {
        _sized = true;
        _render();
    }
}

void GoalsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The position also depends on the window's size, so it is worked out again when the screen is
    // shown, even if its own size stayed the same.
    _placeFab();
}
