/*
 * Shows the target exams as a column of cards and keeps two lists in step by position: the rows in
 * _exams and the _parts records that point into the cards' widgets. Rows come first from the
 * service's cache and are then replaced by its fetch; dialogs, deletes and sync signals change
 * them too. Such changes go through redraw(), which builds the cards again, while the minute tick
 * and a checklist's progress write into the existing cards through refreshExamCard(). Code that
 * alters the row list must therefore redraw before the next progress report, which finds its card
 * by position.
 */
#include "screens/exams/ExamCountdownScreen.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "screens/exams/ExamChecklistWidget.h"
#include "screens/exams/ExamDialogs.h"
#include "screens/profile/FlowLayout.h"
#include "services/sync/SyncService.h"
#include "services/exams/ExamsService.h"
#include "theme/AppColors.h"
#include "widgets/common/AccentEdge.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/ShareBar.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "theme/ThemeFollow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// In milliseconds, so one minute. A countdown can lag behind the clock by up to that long.
constexpr int kCountdownTickMs = 60'000;

void examSnack(const QString& text) {
    // Without a navigator there is nowhere to show the message, and it is dropped.
    if (Navigator* n = NavigationService::instance().navigator()) n->showSnackBar(text, SnackKind::Neutral, 4000);
}

// A card with a bar of its urgency colour down the left edge.
class ExamCardFrame : public QWidget {
public:
    explicit ExamCardFrame(QWidget* parent) : QWidget(parent) {}
    void setAccent(QRgb accent) {
        _accent = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The surface and border colours are asked for at each paint rather than stored; the
        // accent alone is kept, because it depends on the exam's date.
        paintAccentEdge(p, QRectF(rect()),
                        AccentEdge{18, 6, QColor::fromRgba(_accent), AppColors::getCardSurface(this), AppColors::getCardBorder(this)});
    }

private:
    // Stands in until refreshExamCard() sets the real colour, which happens before
    // _buildExamCard() hands the card out.
    QRgb _accent = examfigures::kLater;
};

// One milestone of the strategy card: a bar in its colour, a tinted border, the title over the subtitle.
class ExamMilestone : public QWidget {
public:
    ExamMilestone(const QString& title, const QString& subtitle, QRgb color, QWidget* parent)
        : QWidget(parent), _color(QColor::fromRgba(color)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        // An empty child that paints nothing itself. It makes the layout reserve and centre a 4 by
        // 32 px slot, which paintEvent() of the milestone then fills.
        auto* bar = new QWidget(this);
        bar->setFixedSize(4, 32);
        row->addWidget(bar, 0, Qt::AlignVCenter);
        _bar = bar;
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* t = frame::label(title, 13, 700, QStringLiteral("primary"), this);
        t->setWordWrap(true);
        auto* s = frame::label(subtitle, 11, 500, QStringLiteral("secondary"), this);
        s->setWordWrap(true);
        texts->addWidget(t);
        texts->addWidget(s);
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(frame::withAlpha(_color, 0.3), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the centre of the 1 px pen inside the widget; drawn on the
        // bare rectangle, half of the line would fall outside and be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillRect(_bar->geometry(), _color);
    }

private:
    QColor _color;
    QWidget* _bar = nullptr;
};

QLabel* examChip(const QString& text, QWidget* parent) {
    auto* chip = frame::label(text, 11, 600, QStringLiteral("secondary"), parent);
    chip->setObjectName(QStringLiteral("examSubjectChip"));
    chip->setProperty("pill", true);
    chip->setContentsMargins(8, 3, 8, 3);
    return chip;
}

} // namespace

// The parts of a card that the minute tick refreshes, and where its checklist goes.
struct ExamCountdownScreen::CardParts {
    QVBoxLayout* column = nullptr;
    ExamCardFrame* frame = nullptr;
    QLabel* days = nullptr;
    QLabel* hours = nullptr;
    QLabel* percent = nullptr;
    ShareBar* bar = nullptr;
    // Copies of the row's values, so the tick can refresh a card without looking up its row.
    // Whoever changes one without a redraw has to write both places, as _setProgress() does.
    QDateTime date;
    double progress = 0;
};

namespace {
void refreshExamCard(const ExamCountdownScreen::CardParts& parts, const QDateTime& now) {
    // Brings one card up to date from its own date and progress. The day count picks the colour,
    // and that one colour goes to the edge, the big number and the bar, so the three agree.
    // Nothing is created here, which lets the tick call it on live cards without disturbing an
    // open checklist.
    const examfigures::Countdown c = examfigures::countdown(parts.date, now);
    const QRgb urgency = examfigures::urgencyColor(c.days);
    parts.frame->setAccent(urgency);
    parts.days->setText(QString::number(c.days));
    QPalette pal = parts.days->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(urgency));
    parts.days->setPalette(pal);
    parts.hours->setText(examfigures::hoursLine(c));
    parts.percent->setText(examfigures::percentText(parts.progress));
    parts.bar->set(parts.progress, urgency);
}

} // namespace

ExamCountdownScreen::ExamCountdownScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("examCountdownScreen"));
    setAccessibleName(QStringLiteral("Exam Countdowns"));

    _scroll = new PullToRefreshArea;
    _scroll->setObjectName(QStringLiteral("examScroll"));
    _scroll->setAccessibleName(QStringLiteral("Exam Countdowns"));
    _scroll->setWidgetResizable(true);
    auto* page = new PageBackground;
    page->setObjectName(QStringLiteral("examPage"));
    _scroll->setWidget(page);
    // Has to follow setWidget(), because QScrollArea turns the widget's autoFillBackground on when
    // it takes it over.
    page->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    // The pull ends in _runLoad(), which clears the loading state and calls finishRefresh() once
    // the rows are in.
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] {
        _setLoading(true);
        _loadExams();
    });

    _column = new QVBoxLayout(page);
    _column->setContentsMargins(16, 16, 16, 90);
    _column->setSpacing(16);
    auto* header = new SectionHeader(QStringLiteral("Study  >  Exams"), QStringLiteral("Exam Countdowns"),
                                     QStringLiteral("Track days left and syllabus progress"), QStringLiteral("schedule"),
                                     AppColors::orange(), page);
    _column->addWidget(header);
    auto* add = new GradientButton(QStringLiteral("Add Exam"), page);
    add->setObjectName(QStringLiteral("addExamButton"));
    add->setAccessibleName(QStringLiteral("Add Exam"));
    add->setFill(AppColors::skyBlue());
    add->setTextColor(AppColors::onSky());
    add->setLeadingIcon(QStringLiteral("add"));
    add->setButtonHeight(40);
    connect(add, &QAbstractButton::clicked, this, &ExamCountdownScreen::showAddExamModal);
    _column->addWidget(add, 0, Qt::AlignLeft);

    _body = new QHBoxLayout();
    _body->setSpacing(20);
    _strategy = _buildWideStrategyCard();
    _strategy->setParent(page);
    _body->addWidget(_strategy, 4, Qt::AlignTop);
    _cardsHost = new QWidget(page);
    _cards = new QVBoxLayout(_cardsHost);
    _cards->setContentsMargins(0, 0, 0, 0);
    _cards->setSpacing(14);
    _body->addWidget(_cardsHost, 6, Qt::AlignTop);
    _column->addLayout(_body);
    _column->addStretch(1);

    // Cached exams fill the rows before anything is fetched. With at least one of them the page
    // starts out of its loading state, and the fetch below replaces the rows quietly.
    for (const ExamCountdown& exam : ExamsService::instance().getCached()) _exams.append(ExamRow::fromExam(exam));
    _isLoading = _exams.isEmpty();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _loader = new SkeletonLoader(
        _isLoading, [] { return GenericListSkeleton(3, QStringLiteral("Exam Targets")); }, _scroll, this);
    outer->addWidget(_loader);

    // The page starts in its narrow form, matching _wide being false and the 16 px margins set
    // above; resizeEvent() switches to the wide form when there is room.
    _strategy->setVisible(false);
    redraw();
    _loadExams();
    // An exam added offline takes the server's id once its create went out, so its edits and delete reach it.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // The cards' buttons captured the id they were built with, so changing the row is
                // not enough: the redraw gives them the server's id. When no row carries the local
                // id, the cards are left alone.
                bool changed = false;
                for (ExamRow& row : _exams)
                    if (row.id == localId) {
                        row.id = serverId;
                        changed = true;
                    }
                if (changed) redraw();
            });
    // An exam added offline that the server refused when its create was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // removeIf() returns how many rows went, so a refusal that concerns no row here costs no
        // rebuild.
        if (_exams.removeIf([&](const ExamRow& row) { return row.id == localId; }) > 0) redraw();
    });

    // Comes from the same Clock that tick() asks for the time, so the ticks and the time they show
    // share one source.
    _countdownTimer = Clock::current().createTimer(this);
    connect(_countdownTimer, &ClockTimer::timeout, this, &ExamCountdownScreen::tick);
    _countdownTimer->start(kCountdownTickMs);
}

// Defined here rather than in the header because _parts holds unique_ptr<CardParts>, and deleting
// a CardParts needs its full definition, which the header only declares.
ExamCountdownScreen::~ExamCountdownScreen() = default;

void ExamCountdownScreen::tick() {
    // Read once, so the cards are all worked out for the same instant.
    const QDateTime now = Clock::current().now();
    for (const auto& parts : _parts) refreshExamCard(*parts, now);
}

void ExamCountdownScreen::_setLoading(bool loading) {
    // The flag that isLoading() reports and the skeleton change together; set them through here to
    // keep them from drifting apart.
    _isLoading = loading;
    _loader->setLoading(loading);
}

void ExamCountdownScreen::_loadExams() {
    async::startDetached(_runLoad(), QStringLiteral("ExamCountdownScreen.load"));
}

QCoro::Task<> ExamCountdownScreen::_runLoad() {
    // The page can be destroyed while the fetch is waiting. The pointer then reads null and the
    // coroutine ends without touching a member.
    QPointer<ExamCountdownScreen> self(this);
    const QList<ExamCountdown> exams = co_await ExamsService::instance().fetch();
    if (!self) co_return;
    // The answer replaces the rows rather than being merged into them. Open checklists still find
    // their cards, since _openChecklists is keyed by exam id and not by position.
    _exams.clear();
    for (const ExamCountdown& exam : exams) _exams.append(ExamRow::fromExam(exam));
    _setLoading(false);
    _scroll->finishRefresh();
    redraw();
    // Sent last, when the rows, the loading state and the cards already agree, so a listener can
    // read them at once.
    Q_EMIT loadFinished();
}

void ExamCountdownScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool wide = width() >= examfigures::kWideLayout;
    // Skips the work unless the width crossed the limit. The second test also compares the
    // strategy card's real visibility, so a mismatch between it and _wide is put right even when
    // _wide itself has not changed.
    if (wide == _wide && _strategy->isHidden() == !wide) return;
    _wide = wide;
    _strategy->setVisible(wide);
    const int side = wide ? 28 : 16;
    _column->setContentsMargins(side, 16, side, 90);
}

void ExamCountdownScreen::redraw() {
    // Open checklists survive the rebuild: they are taken out first and put back into their cards.
    QHash<QString, QPointer<ExamChecklistWidget>> kept;
    // The search goes through the whole tree below the host, because a checklist is a child of its
    // card and not of the host.
    for (ExamChecklistWidget* w : _cardsHost->findChildren<ExamChecklistWidget*>()) {
        kept.insert(w->property("examRowKey").toString(), w);
        // Moved up to the page so that deleting the old card does not delete the checklist with
        // it. It also takes the checklist out of reach of the search above, should another redraw
        // come before a discarded one is gone.
        w->setParent(this);
        w->hide();
    }
    while (QLayoutItem* item = _cards->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Deletion waits for the event loop because a redraw can start from a button on the
            // very card being removed, such as the eye that opens the checklist; deleting it here
            // would destroy the button during its own click. Hiding it first keeps the old card
            // from showing until then.
            w->deleteLater();
        }
        delete item;
    }
    // These records point into the cards just scheduled for deletion, so they go in the same step
    // and no tick can reach an old label.
    _parts.clear();
    if (_exams.isEmpty()) {
        auto* empty = new EmptyStateView(QStringLiteral("school"), QStringLiteral("No Exams Configured"),
                                         QStringLiteral("Click \"+ Add Exam\" to start countdown tracking!"), 40,
                                         _cardsHost);
        empty->setObjectName(QStringLiteral("examEmptyState"));
        _cards->addWidget(empty);
    }
    for (const ExamRow& row : std::as_const(_exams)) {
        QWidget* card = _buildExamCard(row);
        _cards->addWidget(card);
        // A closed checklist is not taken from kept, which is how the loop at the end comes to
        // delete it.
        if (!_openChecklists.contains(row.id)) continue;
        // take() removes the entry, so a checklist placed here escapes the clean-up at the end. An
        // id that is not in kept gives a null pointer, and a new checklist is made.
        ExamChecklistWidget* checklist = kept.take(row.id);
        if (!checklist) {
            const QString id = row.id;
            QPointer<ExamCountdownScreen> self(this);
            checklist = new ExamChecklistWidget(row.title, [self, id](int percent) {
                if (self) self->_setProgress(id, percent);
            });
            // The key under which the next redraw recognises this checklist; without it the widget
            // could not be matched to its row.
            checklist->setProperty("examRowKey", row.id);
        }
        checklist->setParent(card);
        // _buildExamCard() has just appended its record, so back() belongs to this row. Building
        // another card in between would put the checklist in the wrong one.
        _parts.back()->column->addWidget(checklist);
        // Needed after the move: setParent() leaves a widget hidden.
        checklist->show();
    }
    // Checklists whose card went away (closed or deleted) close now; they send what is pending.
    for (const auto& w : std::as_const(kept))
        if (w) w->deleteLater();
}

// Builds one card and appends its record to _parts. It must be called once per row and in the
// order of _exams, since _setProgress() uses the same index for both lists.
QWidget* ExamCountdownScreen::_buildExamCard(const ExamRow& row) {
    auto* card = new ExamCardFrame(_cardsHost);
    card->setObjectName(QStringLiteral("examCard"));
    card->setAccessibleName(row.title);
    auto* outer = new QHBoxLayout(card);
    outer->setContentsMargins(22, 14, 16, 16);
    auto* col = new QVBoxLayout();
    col->setSpacing(8);
    outer->addLayout(col, 1);

    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    auto* edit = frame::iconButton(QStringLiteral("edit"), QStringLiteral("Edit exam"), ThemeColor::TextSecondary, card, 18);
    edit->setObjectName(QStringLiteral("examEditButton"));
    auto* del = frame::iconButton(QStringLiteral("delete"), QStringLiteral("Delete exam"), AppColors::error(), card, 18);
    del->setObjectName(QStringLiteral("examDeleteButton"));
    actions->addWidget(edit);
    actions->addWidget(del);
    col->addLayout(actions);
    const QString id = row.id;
    connect(edit, &QToolButton::clicked, this, [this, id] { showEditExamModal(id); });
    // Holds a copy of the row, because _exams may be replaced by a load long before the button is
    // clicked. The pencil keeps just the id and looks the row up when clicked.
    connect(del, &QToolButton::clicked, this, [this, row] {
        async::startDetached(_deleteFromCard(row), QStringLiteral("ExamCountdownScreen.delete"));
    });

    auto owned = std::make_unique<CardParts>();
    CardParts& parts = *owned;
    parts.column = col;
    parts.frame = card;
    parts.date = row.date;
    parts.progress = row.progress;
    parts.days = frame::label(QString(), 40, 900, QStringLiteral("primary"), card);
    parts.days->setObjectName(QStringLiteral("examDays"));
    parts.days->setProperty("textRole", QVariant()); // its colour is the urgency's
    parts.days->setAlignment(Qt::AlignHCenter);
    parts.hours = frame::label(QString(), 12, 600, QStringLiteral("secondary"), card);
    parts.hours->setObjectName(QStringLiteral("examHours"));
    parts.hours->setAlignment(Qt::AlignHCenter);
    col->addWidget(parts.days);
    col->addWidget(parts.hours);

    auto* titleRow = new QHBoxLayout();
    auto* title = frame::label(row.title, 16, 800, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("examTitle"));
    title->setWordWrap(true);
    // Room for two lines of the title's font plus 2 px: with a line spacing of 20 px the limit is
    // 42 px, and a longer title is cut off there.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    titleRow->addWidget(title, 1);
    if (row.isPrimary) {
        auto* badge = frame::label(QStringLiteral("Primary"), 11, 700, QStringLiteral("accent"), card);
        badge->setObjectName(QStringLiteral("examPrimaryBadge"));
        badge->setProperty("pill", true);
        badge->setContentsMargins(8, 2, 8, 2);
        titleRow->addWidget(badge, 0, Qt::AlignTop);
    }
    col->addLayout(titleRow);
    auto* date = frame::label(examfigures::dateText(row.date), 12, 500, QStringLiteral("secondary"), card);
    date->setObjectName(QStringLiteral("examDate"));
    col->addWidget(date);
    if (!row.subjects.isEmpty()) {
        auto* chips = new QWidget(card);
        auto* flow = new FlowLayout(chips, 6);
        for (const QString& s : row.subjects) flow->addWidget(examChip(s, chips));
        col->addWidget(chips);
    }

    auto* progressRow = new QHBoxLayout();
    auto* checklistIcon = frame::label(QString(), 12, 500, QStringLiteral("muted"), card);
    ThemeFollow::setIconPicture(checklistIcon, QStringLiteral("checklist"), 16, ThemeColor::TextMuted);
    progressRow->addWidget(checklistIcon);
    progressRow->addWidget(frame::label(QStringLiteral("Checklist progress"), 12, 600, QStringLiteral("secondary"), card));
    // Read while building, so the eye's icon, hint and colour are fixed for this card; a toggle
    // shows through the redraw that follows it.
    const bool open = _openChecklists.contains(row.id);
    auto* eye = frame::iconButton(open ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                                  open ? QStringLiteral("Hide checklist") : QStringLiteral("Show checklist"),
                                  open ? AppColors::skyBlue() : ThemeColor::TextMuted, card, 16);
    eye->setObjectName(QStringLiteral("examChecklistToggle"));
    connect(eye, &QToolButton::clicked, this, [this, id] { _toggleChecklist(id); });
    progressRow->addWidget(eye);
    progressRow->addStretch(1);
    parts.percent = frame::label(QString(), 13, 800, QStringLiteral("primary"), card);
    parts.percent->setObjectName(QStringLiteral("examPercent"));
    progressRow->addWidget(parts.percent);
    col->addLayout(progressRow);
    parts.bar = new ShareBar(4, card);
    parts.bar->setAccessibleName(QStringLiteral("Checklist progress"));
    col->addWidget(parts.bar);

    // The days, hours and percent labels were created empty; this first refresh fills them, so the
    // card does not wait a minute for the tick.
    refreshExamCard(parts, Clock::current().now());
    _parts.push_back(std::move(owned));
    return card;
}

QWidget* ExamCountdownScreen::_buildWideStrategyCard() {
    // Made without a parent; the constructor gives it to the page. Its content is fixed and does
    // not depend on the exams, so redraw() leaves it alone.
    auto* card = new frame::Panel();
    card->setObjectName(QStringLiteral("examStrategyCard"));
    card->setRadius(20);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(12);
    col->addWidget(frame::label(QStringLiteral("\U0001F3AF Preparation Strategy"), 16, 800, QStringLiteral("primary"), card));
    const struct {
        const char* title;
        const char* subtitle;
        QRgb color;
    } milestones[] = {
        {"Sprint Review (Next 10 Days)", "Focus on weak chapters in Math & Physics", AppColors::Shade::red500},
        {"Full Mock Drilling", "Complete 3 timed sectional mocks weekly", AppColors::Shade::orange500},
        {"Formula Revision R3", "Daily 30m flashcard active recall", AppColors::Shade::emerald500},
    };
    for (const auto& m : milestones)
        col->addWidget(new ExamMilestone(QString::fromUtf8(m.title), QString::fromUtf8(m.subtitle), m.color, card));
    auto* open = new GradientButton(QStringLiteral("Open Syllabus Checklist"), card);
    open->setObjectName(QStringLiteral("openSyllabusButton"));
    open->setAccessibleName(QStringLiteral("Open Syllabus Checklist"));
    open->setFill(AppColors::shade(AppColors::Shade::violet500));
    open->setLeadingIcon(QStringLiteral("check_circle"));
    open->setButtonHeight(40);
    connect(open, &QAbstractButton::clicked, this, [this] { Q_EMIT navigateRequested(4); });
    col->addWidget(open);
    return card;
}

// Changes just the set of open ids and lets redraw() act on it: an added id gets a checklist in
// its card, a removed one has its checklist deleted.
void ExamCountdownScreen::_toggleChecklist(const QString& key) {
    if (_openChecklists.contains(key))
        _openChecklists.remove(key);
    else
        _openChecklists.insert(key);
    redraw();
}

void ExamCountdownScreen::_setProgress(const QString& id, int percent) {
    // Turns a percentage into a share held between 0 and 1: 45 gives 0.45, 130 gives 1.0 and -5
    // gives 0.0.
    const double value = std::clamp(percent / 100.0, 0.0, 1.0);
    for (qsizetype i = 0; i < _exams.size(); ++i) {
        if (_exams[i].id != id) continue;
        _exams[i].progress = value;
        // Row i and record i belong to the same exam as long as the cards were built from the
        // present rows. The card is refreshed in place rather than redrawn, so the checklist that
        // is reporting stays where it is.
        if (size_t(i) < _parts.size()) {
            _parts[size_t(i)]->progress = value;
            refreshExamCard(*_parts[size_t(i)], Clock::current().now());
        }
    }
}

// The row is taken by value because the coroutine outlives the click and goes on using it after
// the row has left _exams.
QCoro::Task<> ExamCountdownScreen::_deleteFromCard(ExamRow row) {
    QPointer<ExamCountdownScreen> self(this);
    const QString label = QStringLiteral("Exam \"") + row.title + u'"';
    const QString message = QStringLiteral("Are you sure you want to remove this exam countdown?");
    const bool confirmed = co_await showConfirmDeleteDialog(this, label, message);
    if (!confirmed || !self) co_return;
    // The card goes first and the service's delete is started without waiting for it, so the page
    // answers at once. Refusing the question, or the page closing meanwhile, leaves the exam
    // untouched.
    removeRows(row.id);
    async::startDetached(ExamsService::instance().remove(row.id), QStringLiteral("ExamsService.delete"));
    examSnack(QStringLiteral("Removed \"") + row.title + QStringLiteral("\" \u2713"));
}

void ExamCountdownScreen::addRow(const ExamRow& row) {
    // At most one exam is the primary one, so a new primary takes the mark from the others before
    // it is appended.
    if (row.isPrimary)
        for (ExamRow& r : _exams) r.isPrimary = false;
    _exams.append(row);
    // Earliest exam first. The sort is stable and the new row was appended last, so among equal
    // dates it comes after those already there: with rows on 1 May and 10 May, a second 1 May exam
    // lands between them.
    std::stable_sort(_exams.begin(), _exams.end(), [](const ExamRow& a, const ExamRow& b) { return a.date < b.date; });
    redraw();
}

void ExamCountdownScreen::editRow(const QString& id, const QString& title, const QDateTime& date, bool isPrimary) {
    for (ExamRow& r : _exams) {
        // The mark is cleared row by row and set again on the edited one below. The loop does not
        // stop at the match, because later rows have to lose the mark as well.
        if (isPrimary) r.isPrimary = false;
        if (r.id != id) continue;
        r.title = title;
        r.date = date;
        r.isPrimary = isPrimary;
    }
    redraw();
}

void ExamCountdownScreen::removeRows(const QString& id) {
    _exams.removeIf([&](const ExamRow& r) { return r.id == id; });
    // Forgetting the open state makes the redraw drop the checklist along with its card.
    _openChecklists.remove(id);
    redraw();
}

void ExamCountdownScreen::showAddExamModal() {
    QPointer<ExamCountdownScreen> self(this);
    examdialogs::openAddExam(this, [self](const ExamCountdown& exam) {
        // Answering false tells the dialog that the row was not added, and it then leaves out its
        // "Added" message.
        if (!self) return false;
        self->addRow(ExamRow::fromExam(exam));
        return true;
    });
}

void ExamCountdownScreen::showEditExamModal(const QString& id) {
    // Looked up at the time of the click, so the dialog opens with the row's present values. An id
    // that has since gone opens nothing.
    const auto it = std::find_if(_exams.cbegin(), _exams.cend(), [&](const ExamRow& r) { return r.id == id; });
    if (it == _exams.cend()) return;
    QPointer<ExamCountdownScreen> self(this);
    examdialogs::openEditExam(
        this, *it,
        [self, id](const QString& title, const QDateTime& date, bool primary) {
            if (self) self->editRow(id, title, date, primary);
        },
        [self, id] {
            if (self) self->removeRows(id);
        });
}
