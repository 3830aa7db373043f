/*
 * Shows a page of exam notices and keeps it in step with three pieces of state: the list held, the
 * chosen filter and whether a load is running. Construction draws whatever the service has stored,
 * then starts a load that runs as a detached coroutine and replaces the list when it brings
 * notices. The page below the title bar is not patched in place: a change of list or filter ends
 * in a full rebuild from that state. Cards are built by a callback on demand, and a card's link
 * goes through a check for a web address before it is opened.
 */
#include "screens/examalerts/ExamNotificationsScreen.h"
#include "screens/examalerts/ExamAlertColors.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "core/Log.h"
#include "platform/LinkOpener.h"
#include "services/exams/ExamAlertsService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/MeasuredLabel.h"
#include "widgets/common/PageBackground.h"
#include "widgets/common/PullToRefreshArea.h"
#include "widgets/common/TintedPill.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcExamAlertsScreen, "strivora.exams.alerts.screen", QtInfoMsg)

namespace {

const QStringList kAlertFilters = {QStringLiteral("ALL"), QStringLiteral("NOTIFICATION"), QStringLiteral("ADMIT CARD"),
                                   QStringLiteral("RESULTS"), QStringLiteral("ANSWER KEY")};

QLabel* alertPill(const QString& text, const ThemeColor& color, QWidget* parent, const char* name) {
    auto* pill = new TintedPill(text, color, parent, 36);
    pill->setFont(AppTheme::font(10, 800));
    pill->setObjectName(QString::fromLatin1(name));
    return pill;
}

} // namespace

// The layout and scroll area must exist before the first render, which clears one and takes its
// parent widget from the other. The load comes last, so a stored list is already on screen while
// it runs.
ExamNotificationsScreen::ExamNotificationsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("examNotificationsScreen"));
    setAccessibleName(QStringLiteral("Official Exam Alerts"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(12, 10, 12, 6);
    auto* back = frame::iconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), ThemeColor::TextPrimary, this, 22);
    back->setObjectName(QStringLiteral("examAlertsBack"));
    connect(back, &QToolButton::clicked, this, &ExamNotificationsScreen::backRequested);
    bar->addWidget(back);
    bar->addWidget(frame::label(QStringLiteral("Official Exam Alerts"), 18, 800, QStringLiteral("primary"), this), 1);
    outer->addLayout(bar);

    _scroll = new PullToRefreshArea(this);
    _scroll->setObjectName(QStringLiteral("examAlertsScroll"));
    _scroll->setWidgetResizable(true);
    auto* page = new PageBackground;
    _scroll->setWidget(page);
    page->setAutoFillBackground(false);
    _scroll->viewport()->setAutoFillBackground(false);
    _list = new QVBoxLayout(page);
    _list->setContentsMargins(16, 8, 16, 24);
    _list->setSpacing(12);
    // A pull asks for a load that is not silent, yet cards already shown stay in place, since the
    // loading text appears only while the list is empty.
    connect(_scroll, &PullToRefreshArea::refreshRequested, this, [this] { _loadAlerts(false); });
    outer->addWidget(_scroll, 1);

    _alerts = ExamAlertsService::instance().getStored();
    if (!_alerts.isEmpty()) _isLoading = false;
    _render();
    // With 5 stored notices the load is silent and the page stays as drawn; with none it is not,
    // and the loading text remains until the load ends.
    _loadAlerts(!_alerts.isEmpty());
}

ExamNotificationsScreen::~ExamNotificationsScreen() = default;

QString ExamNotificationsScreen::dateText(const QDateTime& date) {
    // The conversion to local time comes before formatting because it can change the day: 20:00
    // UTC on 31 March reads as Apr 01 in a zone 5:30 ahead.
    return formatting::formatDate(date.toLocalTime(), QStringLiteral("MMM dd, yyyy"));
}

QString ExamNotificationsScreen::vacanciesText(int vacancies) {
    return formatting::formatNumber(vacancies, QStringLiteral("#,##0")) + QStringLiteral(" Vacancies");
}

QList<ExamAlertItem> ExamNotificationsScreen::visibleAlerts() const {
    if (_selectedFilter == u"ALL") return _alerts; // shared, not copied notice by notice
    QList<ExamAlertItem> out;
    for (const ExamAlertItem& a : _alerts)
        if (a.matchesFilter(_selectedFilter)) out.append(a);
    return out;
}

void ExamNotificationsScreen::selectFilter(const QString& filter) {
    // Choosing the current filter again costs no rebuild. The chip that was clicked has to restore
    // its own tick, as no render follows to do it.
    if (filter == _selectedFilter) return;
    _selectedFilter = filter;
    _render();
}

void ExamNotificationsScreen::_loadAlerts(bool silent) {
    if (!silent) {
        _isLoading = true;
        _render();
    }
    async::startDetached(_runLoad(), QStringLiteral("ExamNotificationsScreen.load"));
}

QCoro::Task<> ExamNotificationsScreen::_runLoad() {
    // The page can be closed while the load is awaited. The guarded pointer turns null then, and
    // no member may be touched after the await until it has been tested.
    QPointer<ExamNotificationsScreen> self(this);
    QList<ExamAlertItem> loaded;
    bool failed = false;
    try {
        loaded = co_await ExamAlertsService::instance().load();
    } catch (const std::exception& e) {
        failed = true;
        logx::line(lcExamAlertsScreen(), QStringLiteral("[ExamAlerts] API load error: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    // An empty answer is treated like a failed one: neither wipes notices already held. With 3
    // notices on the page and a failed load the same 3 stay; with 0 the built-in samples fill in.
    if (!failed && !loaded.isEmpty())
        _alerts = loaded;
    else if (_alerts.isEmpty())
        _populateDefaultAlerts();
    _isLoading = false;
    // Runs after failed loads too, and before the render, so the pull indicator is released
    // whatever the outcome was.
    _scroll->finishRefresh();
    _render();
    Q_EMIT loadFinished();
}

void ExamNotificationsScreen::_populateDefaultAlerts() {
    _alerts = ExamAlertsService::defaultAlerts(Clock::current().now());
    ExamAlertsService::instance().store(_alerts);
}

// The link is taken by value, so the coroutine holds its own copy and does not depend on the card
// whose button started it. A missing or blank link ends here without a message; one that is
// refused or throws on opening is logged and reported to the user.
QCoro::Task<> ExamNotificationsScreen::_openAlertUrl(std::optional<QString> url) {
    if (!url || url->trimmed().isEmpty()) co_return;
    const QString link = url->trimmed();
    // Strict mode rejects a malformed address instead of repairing it. What passes must also carry
    // an http or https scheme and a host, so a mail link or a bare name without a scheme is
    // refused before the opener sees it.
    const QUrl parsed(link, QUrl::StrictMode);
    const bool web = parsed.isValid() && (parsed.scheme() == u"http" || parsed.scheme() == u"https") && !parsed.host().isEmpty();
    bool failed = !web;
    if (web) {
        try {
            (void)LinkOpener::instance().open(link);
        } catch (const std::exception& e) {
            failed = true;
            logx::line(lcExamAlertsScreen(), QStringLiteral("[ExamAlerts] Failed to launch ") + link + QStringLiteral(": ") +
                                                 QString::fromUtf8(e.what()));
        }
    } else {
        logx::line(lcExamAlertsScreen(), QStringLiteral("[ExamAlerts] Failed to launch ") + link +
                                             QStringLiteral(": not a web link"));
    }
    if (failed)
        if (Navigator* n = NavigationService::instance().navigator())
            n->showSnackBar(QStringLiteral("Could not open link: ") + link, SnackKind::Error, 4000);
}

void ExamNotificationsScreen::_render() {
    // takeAt hands over the layout item but not its widget, so both are released here. Widgets go
    // through deleteLater because a rebuild can start inside the clicked signal of a chip that is
    // being removed; deleting it at once would destroy the sender during its own signal. Hiding
    // comes first, since the old widgets otherwise stay visible until the event loop deletes them.
    while (QLayoutItem* item = _list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* page = _scroll->widget();
    if (_isLoading && _alerts.isEmpty()) {
        auto* loading = frame::label(QStringLiteral("Loading\u2026"), 13, 600, QStringLiteral("muted"), page);
        loading->setObjectName(QStringLiteral("examAlertsLoading"));
        loading->setAlignment(Qt::AlignCenter);
        _list->addWidget(loading, 1);
        return;
    }
    auto* chips = new QWidget(page);
    chips->setObjectName(QStringLiteral("examAlertFilters"));
    auto* chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    for (const QString& filter : kAlertFilters) {
        auto* chip = new QPushButton(filter, chips);
        // Works on a copy because replace edits in place: ADMIT CARD gives the object name
        // examAlertFilter_ADMIT_CARD while the caption keeps its space.
        chip->setObjectName(QStringLiteral("examAlertFilter_") + QString(filter).replace(u' ', u'_'));
        chip->setAccessibleName(filter);
        chip->setCheckable(true);
        chip->setChecked(filter == _selectedFilter);
        chip->setProperty("buttonStyle", QStringLiteral("segment"));
        frame::setAccessibleRole(chip, QAccessible::RadioButton);
        connect(chip, &QPushButton::clicked, this, [this, filter, chip] {
            // A click on a checkable button flips it, so clicking the selected chip would leave it
            // unticked. It is ticked again first, as selectFilter may return early.
            chip->setChecked(true);
            selectFilter(filter);
        });
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    _list->addWidget(chips);

    const QList<ExamAlertItem> shown = visibleAlerts();
    // The filter chips above stay, so the user can still leave a filter that matches nothing.
    if (shown.isEmpty()) {
        auto* none = frame::label(QStringLiteral("No alerts found for ") + _selectedFilter, 13, 600, QStringLiteral("muted"), page);
        none->setObjectName(QStringLiteral("examAlertsNone"));
        none->setAlignment(Qt::AlignCenter);
        _list->addWidget(none);
    }
    if (!shown.isEmpty()) {
        // A year of notices costs only the cards in view: the rest are built as the page scrolls to them.
        auto* cards = new LazyColumn(page);
        cards->setObjectName(QStringLiteral("examAlertCards"));
        cards->setSpacing(_list->spacing());
        _list->addWidget(cards);
        // The callback holds its own copy of the filtered list. Cards built later, on scrolling,
        // thus keep matching the indexes given here even if the member list has been replaced
        // meanwhile.
        cards->setItems(int(shown.size()), [this, shown](int index, QWidget*) { return _buildCard(shown[index]); });
    }
    _list->addStretch(1);
}

QWidget* ExamNotificationsScreen::_buildCard(const ExamAlertItem& a) {
    auto* card = new frame::Panel(_scroll->widget());
    card->setObjectName(QStringLiteral("examAlertCard"));
    card->setAccessibleName(a.title);
    card->setRadius(16);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(8);
    auto* top = new QHBoxLayout();
    top->addWidget(alertPill(a.type, QColor::fromRgba(exam_alert_colors::typeColor(a.type)), card, "examAlertType"));
    top->addWidget(alertPill(a.examName, ThemeColor::TextSecondary, card, "examAlertExam"));
    if (a.isSample) top->addWidget(alertPill(QStringLiteral("Sample"), ThemeColor::TextMuted, card, "examAlertSample"));
    top->addStretch(1);
    auto* date = frame::label(dateText(a.date), 11, 600, QStringLiteral("muted"), card);
    date->setObjectName(QStringLiteral("examAlertDate"));
    top->addWidget(date);
    col->addLayout(top);
    // The wrapped texts remember their heights: a thousand cards' estimates and layouts ask them again and again.
    auto* title = MeasuredLabel::plain(a.title, 14, 800, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("examAlertTitle"));
    title->setWordWrap(true);
    col->addWidget(title);
    if (a.shortDescription && !a.shortDescription->isEmpty()) {
        auto* d = MeasuredLabel::plain(*a.shortDescription, 12, 500, QStringLiteral("secondary"), card);
        d->setWordWrap(true);
        // Caps the description at two lines plus 2 pixels: a line spacing of 15 allows 32, and
        // text beyond that is cut off.
        d->setMaximumHeight(d->fontMetrics().lineSpacing() * 2 + 2);
        col->addWidget(d);
    }
    auto* bottom = new QHBoxLayout();
    // A missing count, zero or a negative number gives no pill.
    if (a.totalVacancies && *a.totalVacancies >= 1) {
        auto* v = alertPill(vacanciesText(*a.totalVacancies), AppColors::success(), card, "examAlertVacancies");
        bottom->addWidget(v);
    }
    bottom->addStretch(1);
    if (a.url) {
        // The application link only picks the caption here; whether a button appears at all
        // depends on the notice having a url.
        auto* link = new QPushButton(a.applyOnlineUrl ? QStringLiteral("Apply Now") : QStringLiteral("Official Notice"), card);
        link->setObjectName(QStringLiteral("examAlertLink"));
        link->setAccessibleName(link->text());
        link->setProperty("buttonStyle", QStringLiteral("link"));
        link->setIcon(Icon::icon(QStringLiteral("open_in_new"), 14, AppColors::skyBlue()));
        // The reversed direction puts the icon after the caption.
        link->setLayoutDirection(Qt::RightToLeft);
        // The card's notice is only a reference, so the handler keeps a copy of the address for
        // clicks that come long after this method has returned.
        const std::optional<QString> url = a.url;
        connect(link, &QPushButton::clicked, this, [this, url] {
            async::startDetached(_openAlertUrl(url), QStringLiteral("ExamAlerts.open"));
        });
        bottom->addWidget(link);
    }
    col->addLayout(bottom);
    return card;
}
