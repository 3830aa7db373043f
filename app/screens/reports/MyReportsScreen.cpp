/*
 * Shows the user's own reports as a scrolling list of cards, with loading, error and empty views
 * in its place when there is no list to show. Loads and resends change the shared state (_reports,
 * _isLoading, _error, _retrying) and then call render(), which rebuilds the body from it. Cards
 * are built in batches: scroll bar signals queue growList(), which appends more as the reader
 * nears the end. The coroutines may finish after the screen is gone, so they check a guarded
 * pointer after waiting and before touching any member.
 */
#include "screens/reports/MyReportsScreen.h"

#include "core/Async.h"
#include "screens/reports/ReportFlows.h"
#include "screens/reports/ReportViews.h"
#include "theme/FocusRing.h"
#include "widgets/common/LayoutButton.h"
#include "widgets/common/KeyboardFocus.h"
#include "widgets/common/PullToRefreshArea.h"
#include "services/reports/ReportsService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
const QColor kChatGreen(AppColors::Shade::emerald500);
const QColor kChatGrey(AppColors::Shade::slate500);

// Plain text cut to a number of lines, the last one ending in an ellipsis when the text goes on.
class ClampedLabel : public QWidget {
public:
    // Mouse events pass through, so a click on the text reaches the card underneath. The
    // accessible name keeps the whole text, including what the clamp cuts off.
    ClampedLabel(const QString& text, int lines, const QFont& font, const QString& role, QWidget* parent)
        : QWidget(parent), _text(text), _lines(lines), _role(role) {
        setFont(font);
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Lays the text out at the given width and returns the lines to paint, at most _lines of them.
    // Measuring and painting both use it, so the height and the drawn lines agree at the same
    // width. Empty text or a width of zero or less gives no lines.
    [[nodiscard]] QStringList shownLines(int width) const {
        QStringList out;
        if (_text.isEmpty() || width <= 0) return out;
        QTextLayout layout(_text, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int shown = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the next createLine(), because it decides where that
            // line starts.
            line.setLineWidth(width);
            ++shown;
            if (shown == _lines) {
                // The last allowed line takes all the remaining text, with line breaks and runs of
                // spaces turned into single spaces, and asking for one more line tells whether it
                // has to be cut. With two lines allowed and text that wraps into three, the first
                // line is added as it is; the second starts with everything from its own beginning
                // to the end of the text and is elided to the width.
                const QString rest = _text.mid(line.textStart()).simplified();
                const bool more = layout.createLine().isValid();
                out << (more ? fontMetrics().elidedText(rest + QStringLiteral(" …"), Qt::ElideRight, width)
                             : rest);
                // Adds the mark only if eliding left the line without the ellipsis character.
                if (more && !out.last().endsWith(QChar(0x2026))) out.last() += QChar(0x2026);
                break;
            }
            // Wrapping leaves the space at the break on the line, so it is trimmed off.
            out << _text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }
    bool hasHeightForWidth() const override { return true; }
    // Counts at least one line, so empty text still holds a line's height in the card. Two lines
    // at a spacing of 18 px give 36 px.
    int heightForWidth(int w) const override {
        return int(std::max<qsizetype>(1, shownLines(w).size())) * fontMetrics().lineSpacing();
    }
    // The floor of 200 keeps the hint from being worked out for the tiny width a widget may have
    // before it is laid out, which would wrap the text into too many lines.
    QSize sizeHint() const override { return {200, heightForWidth(std::max(width(), 200))}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is looked up at each paint, so a repaint after a theme change picks up the
        // new one. A role other than "primary" counts as secondary.
        QColor color =
            _role == u"primary" ? AppColors::getTextPrimary(this) : AppColors::getTextSecondary(this);
        p.setPen(color);
        int y = 0;
        for (const QString& line : shownLines(width())) {
            p.drawText(QRect(0, y, width(), fontMetrics().lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                       line);
            y += fontMetrics().lineSpacing();
        }
    }
    // The height hint depends on the width, so the layout has to ask again after a resize.
    void resizeEvent(QResizeEvent*) override { updateGeometry(); }

private:
    QString _text;
    int _lines;
    QString _role;
};

// One report: the whole card is the tap target.
class ReportCard : public LayoutButton {
public:
    explicit ReportCard(QWidget* parent) : LayoutButton(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1 px border on whole pixels, which keeps its straight
        // edges sharp.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(AppColors::getCardBorder(this), 1));
        p.setBrush(isDown() ? AppColors::getCardSurfaceLight(this) : AppColors::getCardSurface(this));
        p.drawRoundedRect(r, 20, 20);
        // The focus ring lies 1 px inside the border, and its radius drops from 20 to 19 so that
        // the two curves stay parallel.
        if (FocusRing::shown(this)) {
            p.setPen(QPen(kAccent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 19, 19);
        }
    }
};

// A placeholder block of the loading state: plain, not animated.
class PlaceholderBlock : public QWidget {
public:
    explicit PlaceholderBlock(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("reportPlaceholder"));
        setFixedHeight(110);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::isDark(this) ? frame::withAlpha(QColor(AppColors::Shade::slate800), 0.5)
                                           : frame::withAlpha(QColor(AppColors::Shade::slate200), 0.6));
        p.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

} // namespace

// Builds the fixed bar and the scroll area once; from then on only the contents of _body change.
// _scroll, _bodyWidget and _body must exist before render() runs.
MyReportsScreen::MyReportsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("myReportsScreen"));
    setAccessibleName(QStringLiteral("My Reports"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new frame::Panel(this);
    bar->setObjectName(QStringLiteral("myReportsBar"));
    bar->setRadius(0);
    bar->setNoBorder();
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 8, 8);
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, bar, 22);
    back->setObjectName(QStringLiteral("myReportsBack"));
    connect(back, &QToolButton::clicked, this, &MyReportsScreen::backRequested);
    barRow->addWidget(back);
    barRow->addWidget(frame::label(QStringLiteral("My Reports"), 18, 800, QStringLiteral("primary"), bar), 1);
    auto* refresh = frame::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), ThemeColor::TextPrimary, bar, 22);
    refresh->setObjectName(QStringLiteral("myReportsRefresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { loadReports(false); });
    barRow->addWidget(refresh);
    auto* add =
        frame::iconButton(QStringLiteral("add"), QStringLiteral("New Report"), ThemeColor::TextPrimary, bar, 22);
    add->setObjectName(QStringLiteral("myReportsNew"));
    connect(add, &QToolButton::clicked, this, &MyReportsScreen::openNewReportModal);
    barRow->addWidget(add);
    column->addWidget(bar);

    _scroll = new PullToRefreshArea(this);
    _scroll->setObjectName(QStringLiteral("myReportsList"));
    _bodyWidget = report_view::centredScrollColumn(_scroll, 820);
    _body = new QVBoxLayout(_bodyWidget);
    _body->setContentsMargins(16, 16, 16, 32);
    _body->setSpacing(12);
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] { loadReports(false); });
    // Both signals are needed. The value changes when the reader scrolls, while the range changes
    // when cards are added or the window is resized, which can leave room for more without any
    // scrolling.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &MyReportsScreen::scheduleGrow);
    connect(_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &MyReportsScreen::scheduleGrow);
    column->addWidget(_scroll, 1);

    const QList<ReportItem> cached = ReportsService::instance().getCachedReports();

    // An empty cache is not taken as an answer, so the empty view waits until the service has
    // replied.
    if (!cached.isEmpty()) {
        _reports = cached;
        _isLoading = false;
    }
    render();
    // With cached reports the load is silent and the list stays on screen until the new one
    // replaces it. Without them it is a visible load that shows the placeholders.
    loadReports(!cached.isEmpty());
}

MyReportsScreen::~MyReportsScreen() = default;

// The order of the tests matters: loading hides an error, and an error hides the empty view.
// "list" is returned only when _reports is set and not empty, and render() and growList() rely on
// that when they dereference it.
QString MyReportsScreen::bodyState() const {
    if (_isLoading) return QStringLiteral("loading");
    if (_error) return QStringLiteral("error");
    if (!_reports || _reports->isEmpty()) return QStringLiteral("empty");
    return QStringLiteral("list");
}

// Starts the load and returns without waiting for it. Service failures are caught inside
// runLoad(). A silent load leaves the current body in place; any other swaps it for the
// placeholders first.
void MyReportsScreen::loadReports(bool isSilent) {
    async::startDetached(runLoad(isSilent), QStringLiteral("my reports load"));
}

// Fetches the list, stores the outcome and draws it. The code before the wait may use the members
// directly; after it the screen may have been closed, so everything goes through self once that
// has been checked.
QCoro::Task<> MyReportsScreen::runLoad(bool isSilent) {
    QPointer<MyReportsScreen> self(this);
    if (!isSilent) {
        _isLoading = true;
        _error.reset();
        render();
    }
    try {
        const QList<ReportItem> list = co_await ReportsService::instance().getMyReports();
        if (!self) co_return;
        self->_reports = list;
        self->_isLoading = false;
        self->_error.reset();
    } catch (...) {
        const QString text = report_view::inlineErrorText(std::current_exception());
        if (!self) co_return;
        self->_isLoading = false;
        // The error is kept only when there is nothing to show. If a silent load fails while a
        // list is on screen, the list stays and no message appears.
        if (!self->_reports || self->_reports->isEmpty()) self->_error = text;
    }
    // Reached after success and failure alike, so the pull-to-refresh indicator ends in both
    // cases.
    self->_scroll->finishRefresh();
    self->render();
}

void MyReportsScreen::openNewReportModal() {
    QPointer<MyReportsScreen> self(this);
    // The form gets a guarded pointer instead of this, since its callback may come after the
    // screen is gone.
    openReportForm(this, QStringLiteral("BUG"), [self] {
        if (self) self->loadReports(false);
    });
}

// Opens the detail page and reloads when that page is destroyed, so changes made there show up in
// the list. A null page means nothing was opened, and no reload is set up.
void MyReportsScreen::openReport(const ReportItem& report) {
    QWidget* page = openReportDetail(this, report);
    if (!page) return;
    QPointer<MyReportsScreen> self(this);
    connect(page, &QObject::destroyed, this, [self] {
        if (self) self->loadReports(false);
    });
}

// Ignores reports that have already been sent and those whose resend is still running, so a second
// click cannot submit the same report twice.
void MyReportsScreen::retrySend(const ReportItem& report) {
    if (!report.isUnsent() || _retrying.contains(report.id)) return;
    // The id is recorded before render(), because the rebuilt card reads _retrying to show
    // "Sending…" and disable its button.
    _retrying << report.id;
    render();
    async::startDetached(runRetry(report), QStringLiteral("report resend"));
}

// Takes the report by value: the coroutine goes on after retrySend() has returned, when a
// reference could point to a report that no longer exists.
QCoro::Task<> MyReportsScreen::runRetry(ReportItem report) {
    QPointer<MyReportsScreen> self(this);
    const QString id = report.id;
    std::optional<QString> failure;
    try {
        co_await ReportsService::instance().submitReport(report.type, report.title, report.description,
                                                         report.imageUrl, id);
    } catch (...) {
        // The failure is carried out of the handler as text, so that both outcomes share the check
        // on self and the clean-up below.
        failure = report_view::inlineErrorText(std::current_exception());
    }
    if (!self) co_return;
    // Has to come before either redraw; otherwise the card would still show a resend in progress,
    // and retrySend() would turn down the next try.
    self->_retrying.removeAll(id);
    // There may be no navigator. The message is then skipped, but the list is still brought up to
    // date.
    Navigator* navigator = NavigationService::instance().navigator();
    if (failure) {
        // A failed resend only redraws from the reports already held, which enables the button
        // again. A successful one, further down, loads the list anew from the service.
        self->render();
        if (navigator)
            navigator->showSnackBar(QStringLiteral("Report not sent: ") + *failure, SnackKind::Error, 4000);
        co_return;
    }
    if (navigator)
        navigator->showSnackBar(report.isBug()
                                    ? QStringLiteral("Bug reported! Thank you for helping us improve.")
                                    : QStringLiteral("Suggestion sent! We really appreciate your idea."),
                                SnackKind::Success, 4000);
    self->loadReports(false);
}

// Clears the body and builds it again from the current state, so any change to that state must be
// followed by a call to it. Widgets in the body do not survive it, and pointers to them must not
// be kept.
void MyReportsScreen::render() {
    // A list drawn again keeps the cards the reader had scrolled to.
    const int wasBuilt = _built;
    report_view::clearLayout(_body);
    _built = 0;
    const QString state = bodyState();
    _bodyWidget->setProperty("bodyState", state);
    if (state == u"loading") {
        _body->addWidget(buildLoadingSkeleton());
    } else if (state == u"error") {
        _body->addWidget(buildErrorView());
    } else if (state == u"empty") {
        _body->addWidget(buildEmptyView());
    } else {
        // Builds as many cards as stood there before, but at least one batch and no more than
        // there are reports. Were cardBatch 20, then 50 reports with 40 cards built before would
        // give min(50, max(40, 20)) = 40. Drawing another state in between sets _built to 0, so
        // the list that follows a visible load starts again from one batch.
        const int first = int(std::min<qsizetype>(_reports->size(), std::max(wasBuilt, cardBatch)));
        for (; _built < first; ++_built)
            _body->addWidget(buildReportCard((*_reports)[_built]));
    }
    // Keeps short content at the top. It must stay the last item, because growList() inserts new
    // cards just before it.
    _body->addStretch(1);
    // A list drawn again after the page joins the end of the window's Tab chain: it goes back to its place.
    KeyboardFocus::keepReadingOrder(_bodyWidget);
}

void MyReportsScreen::scheduleGrow() {
    // The scroll bar changes in steps while the page is laid out: the list is measured once they are over.
    if (_growQueued) return;
    // One pending call is enough for any number of scroll bar signals, and the flag drops the
    // rest.
    _growQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before growList(), which may need to queue the next round itself. The timer is
        // tied to this, so it does not fire once the screen is destroyed.
        _growQueued = false;
        growList();
    });
}

// Adds one batch when the reader is close to the end of what is built. It does nothing while
// another view is shown or once every report has its card.
void MyReportsScreen::growList() {
    if (bodyState() != u"list" || _built >= _reports->size()) return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    // Waits while more than one viewport height, or 200 px if that is larger, is left below. With
    // a 600 px viewport and a maximum of 2000, a value of 1000 leaves 1000 px and adds nothing,
    // while 1500 leaves 500 px and adds a batch.
    if (bar->maximum() - bar->value() > std::max(200, _scroll->viewport()->height())) return;
    const int end = int(std::min<qsizetype>(_reports->size(), _built + cardBatch));
    // Before the stretch that closes the list.
    for (; _built < end; ++_built)
        _body->insertWidget(_body->count() - 1, buildReportCard((*_reports)[_built]));
    KeyboardFocus::keepReadingOrder(_bodyWidget);
    // One batch may not fill the distance, so the check is queued again and runs after the new
    // cards have been laid out. The rounds end when enough is left below or every card is built.
    scheduleGrow();
}

QWidget* MyReportsScreen::buildLoadingSkeleton() {
    auto* holder = new QWidget(_bodyWidget);
    holder->setObjectName(QStringLiteral("myReportsLoading"));
    holder->setAccessibleName(QStringLiteral("Loading"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    for (int i = 0; i < 4; ++i)
        column->addWidget(new PlaceholderBlock(holder));
    return holder;
}

// Its button opens the same form as the bar's add button, and a sent report leads back here
// through the reload.
QWidget* MyReportsScreen::buildEmptyView() {
    auto* card = new frame::Panel(_bodyWidget);
    card->setObjectName(QStringLiteral("myReportsEmpty"));
    card->setRadius(20);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(12);
    auto* badge = new frame::Panel(card);
    badge->setFixedSize(64, 64);
    // Half the 64 px side, which makes the square panel a circle.
    badge->setRadius(32);
    badge->setFill(frame::Panel::Fill::Custom, frame::withAlpha(kAccent, 0.10));
    badge->setNoBorder();
    auto* badgeRow = new QHBoxLayout(badge);
    auto* badgeIcon = new QLabel(badge);
    badgeIcon->setPixmap(
        Icon::pixmap(QStringLiteral("assignment_turned_in"), 30, kAccent, devicePixelRatioF()));
    badgeRow->addWidget(badgeIcon, 0, Qt::AlignCenter);
    column->addWidget(badge, 0, Qt::AlignHCenter);
    auto* title = frame::label(QStringLiteral("No Reports Yet"), 18, 800, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("myReportsEmptyTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text =
        frame::label(QStringLiteral("When you report bugs or submit feature suggestions, you can track their "
                                    "status and chat directly with our team here."),
                     14, 500, QStringLiteral("secondary"), card);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* submit = new QPushButton(QStringLiteral("Submit a Report"), card);
    submit->setObjectName(QStringLiteral("myReportsSubmit"));
    submit->setProperty("frameButton", QStringLiteral("accent"));
    submit->setIcon(Icon::icon(QStringLiteral("add"), 18, Qt::white));
    submit->setCursor(Qt::PointingHandCursor);
    connect(submit, &QPushButton::clicked, this, &MyReportsScreen::openNewReportModal);
    column->addWidget(submit, 0, Qt::AlignHCenter);
    return card;
}

// Shown only when a load failed with no list to fall back on. Its retry is a visible load, which
// clears the error and brings back the placeholders.
QWidget* MyReportsScreen::buildErrorView() {
    auto* view = new QWidget(_bodyWidget);
    view->setObjectName(QStringLiteral("myReportsError"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(24, 48, 24, 24);
    column->setSpacing(12);
    auto* icon = new QLabel(view);
    icon->setPixmap(
        Icon::pixmap(QStringLiteral("error_outline"), 48, AppColors::error(), devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addWidget(
        frame::label(QStringLiteral("Could not load your reports"), 17, 800, QStringLiteral("primary"), view),
        0, Qt::AlignHCenter);
    auto* text = frame::label(_error.value_or(QString()), 13, 500, QStringLiteral("secondary"), view);
    text->setObjectName(QStringLiteral("myReportsErrorText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* retry = new QPushButton(QStringLiteral("Retry"), view);
    retry->setObjectName(QStringLiteral("myReportsRetry"));
    retry->setProperty("frameButton", QStringLiteral("accent"));
    retry->setIcon(Icon::icon(QStringLiteral("refresh"), 18, Qt::white));
    retry->setCursor(Qt::PointingHandCursor);
    connect(retry, &QPushButton::clicked, this, [this] { loadReports(false); });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return view;
}

// Builds one card from top to bottom: chips and date, title, description, then a footer and a
// resend row when the report calls for them. The click handlers hold their own copy of the report,
// because _reports may be replaced while the card is still on screen.
QWidget* MyReportsScreen::buildReportCard(const ReportItem& report) {
    auto* card = new ReportCard(_bodyWidget);
    card->setObjectName(QStringLiteral("reportCard"));
    card->setProperty("reportId", report.id);
    card->setAccessibleName(report.title);
    card->setAccessibleDescription(report.description);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(8);

    auto* top = new QHBoxLayout();
    top->setSpacing(6);
    const bool bug = report.isBug();
    auto* typeChip = new TintChip(report_view::typeEmoji(bug), report_view::typeLabel(bug),
                                  report_view::typeColor(bug), 0.12, card, true);
    typeChip->setObjectName(QStringLiteral("reportTypeBadge"));
    top->addWidget(typeChip);
    auto* statusChip = new TintChip(QString(), report_view::statusLabel(report.status),
                                    AppColors::reportStatusColor(report.status), 0.12, card);
    statusChip->setObjectName(QStringLiteral("reportStatusBadge"));
    top->addWidget(statusChip);
    // A missing address and an empty one are treated alike: no image chip.
    if (!report.imageUrl.value_or(QString()).isEmpty()) {
        auto* image = new TintChip(QStringLiteral("image"), QStringLiteral("Image"), kAccent, 0.10, card);
        image->setObjectName(QStringLiteral("reportImageBadge"));
        top->addWidget(image);
    }
    if (report.isUnsent()) {
        auto* unsent = new TintChip(QStringLiteral("cloud_off"), QStringLiteral("Not sent"),
                                    AppColors::error(), 0.12, card);
        unsent->setObjectName(QStringLiteral("reportNotSentBadge"));
        top->addWidget(unsent);
    }
    top->addStretch(1);
    auto* date =
        frame::label(report_view::shortDate(report.createdAt), 12, 500, QStringLiteral("muted"), card);
    date->setObjectName(QStringLiteral("reportDate"));
    top->addWidget(date);
    column->addLayout(top);

    auto* title = new ClampedLabel(report.title, 2, AppTheme::font(15, 800), QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("reportCardTitle"));
    column->addWidget(title);
    auto* description =
        new ClampedLabel(report.description, 2, AppTheme::font(13, 500), QStringLiteral("secondary"), card);
    description->setObjectName(QStringLiteral("reportCardDescription"));
    column->addWidget(description);

    const QString chat = report_view::chatChipText(report);
    // The footer is made only if at least one of its three chips will be in it, so a plain report
    // leaves no empty strip at the bottom of its card.
    if (report.assignedTo || report.eta || !chat.isEmpty()) {
        auto* footer = new QHBoxLayout();
        footer->setSpacing(8);
        if (report.assignedTo) {
            auto* who = new TintChip(QStringLiteral("person"), report.assignedTo->name, kIndigo, 0, card);
            who->setObjectName(QStringLiteral("reportAssigneeChip"));
            footer->addWidget(who);
        }
        if (report.eta) {
            auto* eta =
                new TintChip(QStringLiteral("schedule"),
                             QStringLiteral("ETA ") + report_view::shortDate(*report.eta), kEtaBlue, 0, card);
            eta->setObjectName(QStringLiteral("reportEtaChip"));
            footer->addWidget(eta);
        }
        if (!chat.isEmpty()) {
            auto* c = new TintChip(QStringLiteral("chat_bubble_outline"), chat,
                                   report.isConversationOpen() ? kChatGreen : kChatGrey, 0, card);
            c->setObjectName(QStringLiteral("reportChatChip"));
            footer->addWidget(c);
        }
        footer->addStretch(1);
        auto* footerHolder = new QWidget(card);
        footerHolder->setObjectName(QStringLiteral("reportCardFooter"));
        footerHolder->setLayout(footer);
        footer->setContentsMargins(0, 0, 0, 0);
        column->addWidget(footerHolder);
    }

    // Only reports that have not been sent get this row; its button is the way into retrySend().
    if (report.isUnsent()) {
        auto* row = new QHBoxLayout();
        auto* note = frame::label(QStringLiteral("This report has not reached the team yet."), 12, 600,
                                  QStringLiteral("danger"), card);
        row->addWidget(note, 1);
        auto* retry = new QPushButton(
            _retrying.contains(report.id) ? QStringLiteral("Sending…") : QStringLiteral("Send again"), card);
        retry->setObjectName(QStringLiteral("reportRetrySend"));
        retry->setProperty("frameButton", QStringLiteral("outlined"));
        retry->setCursor(Qt::PointingHandCursor);
        // Label and enabled state both come from _retrying, so they stay right when the card is
        // rebuilt during a resend.
        retry->setEnabled(!_retrying.contains(report.id));
        connect(retry, &QPushButton::clicked, this, [this, report] { retrySend(report); });
        row->addWidget(retry);
        column->addLayout(row);
    }

    // Labels and chips let the mouse through, so a click on them counts as a click on the card.
    // This has to run after all of them are created, since it covers only children that exist by
    // now. The resend button is not among them and keeps its own clicks, so pressing it does not
    // open the report.
    for (QLabel* l : card->findChildren<QLabel*>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (TintChip* c : card->findChildren<TintChip*>())
        c->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(card, &QAbstractButton::clicked, this, [this, report] { openReport(report); });
    return card;
}

// A full page of its own: the app's page background, in the theme in force.
void MyReportsScreen::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), AppColors::getBg(this));
}
