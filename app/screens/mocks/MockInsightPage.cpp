/*
 * Runs the shared life of an insight page: show a spinner, find the exam, let the subclass fetch
 * its rows, then draw the exam card with those rows below. Every state change goes through
 * render(), which reads _isLoading to choose between spinner and content. The scroll page is built
 * once and kept, and only the items in its column are replaced. The work after start-up, a refresh
 * or an exam change runs in coroutines that may outlive the page, so they hold a QPointer to it
 * and check it before going on. A finished load ends with ready().
 */
#include "screens/mocks/MockInsightPage.h"

#include "core/Async.h"
#include "core/Log.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/mocks/MockExamChoice.h"
#include "screens/mocks/MockNavigation.h"
#include "screens/mocks/MockPageFrame.h"
#include "services/auth/AuthService.h"
#include "services/mocks/MockService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcMockInsights, "strivora.mocks.insights", QtInfoMsg)

MockInsightPage::MockInsightPage(Texts texts, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _texts(std::move(texts)), _onBack(std::move(onBack)) {
    auto* outer = mock_page::column(this, _texts.objectName, _texts.title);
    auto* bar = new QHBoxLayout();
    QToolButton* back = mock_page::addBackAndTitle(bar, this, _texts.title, QStringLiteral("insightBack"));
    connect(back, &QToolButton::clicked, this, [this] {
        if (_onBack) _onBack();
        else mock_nav::close(this);
    });
    QToolButton* refreshButton = mock_page::addRefresh(bar, this, QStringLiteral("insightRefresh"));
    // The click handler does not wait for the fetch; the coroutine carries on by itself after the
    // handler returns.
    connect(refreshButton, &QToolButton::clicked, this, [this] { async::startDetached(refresh(), QStringLiteral("insight refresh")); });
    outer->addLayout(bar);
    _content = new QWidget(this);
    _contentLayout = new QVBoxLayout(_content);
    _contentLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_content, 1);
}

// Must not move into this class's constructor: the coroutine can reach fetchRows(), which is pure
// virtual until the subclass part exists. The first render() draws only the spinner, as _isLoading
// starts out true.
void MockInsightPage::start() {
    render();
    async::startDetached(_initExamsAndLoad(), QStringLiteral("insight start-up"));
}

QCoro::Task<> MockInsightPage::_initExamsAndLoad() {
    // The page can be closed while a request is pending. The QPointer then turns null, and the
    // coroutine must return without touching a member.
    QPointer<MockInsightPage> self(this);
    _isLoading = true;
    const std::optional<UserProfile> user = AuthService::instance().currentUser();
    // Chosen before the presets arrive, so the page has a selection even when they cannot be
    // loaded.
    _selectedExam = mock_exam_choice::initialExam(user);
    // Turns true only once the options are stored. If the request fails, no rows are fetched, but
    // loading still ends and the page is drawn with an empty drop-down.
    bool presetsLoaded = false;
    try {
        const QList<ExamPresetModel> presets = co_await MockService::instance().getExamPresets();
        if (!self) co_return;
        _examOptions = mock_exam_choice::options(user, presets);
        presetsLoaded = true;
    } catch (...) {
        logx::line(lcMockInsights(), _texts.logPrefix + QStringLiteral(" Init error: ") + async::errorText(std::current_exception()));
    }
    if (!self) co_return;
    if (presetsLoaded) {
        co_await fetchRows();
        if (!self) co_return;
    }
    _isLoading = false;
    render();
    Q_EMIT ready();
}

// The exam is taken by value, so the coroutine owns its copy across suspensions. fetchRows() has
// no parameter and the subclass reads selectedExam(), hence the selection is stored before the
// refresh starts. Nothing is touched after the await, so no check of the page is needed here.
QCoro::Task<> MockInsightPage::chooseExam(QString exam) {
    if (exam == _selectedExam) co_return;
    _selectedExam = exam;
    co_await refresh();
}

// fetchRows() has to deal with its own failures: an exception escaping it would skip the lines
// that clear _isLoading, and the spinner would stay.
QCoro::Task<> MockInsightPage::refresh() {
    QPointer<MockInsightPage> self(this);
    _isLoading = true;
    render();
    co_await fetchRows();
    if (!self) co_return;
    _isLoading = false;
    render();
    Q_EMIT ready();
}

namespace {
// takeAt() hands the layout item to the caller, so it is deleted here. Deleting it does not delete
// the widget it refers to, which is why the widget is retired separately. Spacers have no widget
// and simply go.
void insightRetireItem(QLayoutItem* item) {
    if (QWidget* w = item->widget()) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    delete item;
}
} // namespace

// While loading, the old page may still exist but is hidden, so its column is withheld and nobody
// edits rows about to be replaced.
QVBoxLayout* MockInsightPage::shownColumn() const { return _isLoading || !_page ? nullptr : _page->columnLayout(); }

// Takes items from the end, so the ones before index keep their places: with 5 items and index 2,
// items 4, 3 and 2 go. Index 1 keeps the exam card, which render() adds first; index 0 empties the
// column.
void MockInsightPage::retireColumnFrom(int index) {
    QVBoxLayout* col = shownColumn();
    if (!col) return;
    while (col->count() > index) insightRetireItem(col->takeAt(col->count() - 1));
    _page->verticalScrollBar()->setValue(0);
}

void MockInsightPage::render() {
    // Walks backwards because takeAt() shifts the items behind the one removed. Everything but the
    // kept scroll page goes, such as the spinner of the previous render.
    for (int i = _contentLayout->count() - 1; i >= 0; --i)
        if (!_page || _contentLayout->itemAt(i)->widget() != _page) insightRetireItem(_contentLayout->takeAt(i));
    if (_isLoading) {
        // The page waits hidden behind the indicator: a change of exam or a refresh replaces its rows only.
        if (_page) _page->hide();
        auto* spinner = new SmallSpinner(36, _content);
        spinner->setObjectName(QStringLiteral("insightLoading"));
        _contentLayout->addWidget(spinner, 1, Qt::AlignCenter);
        return;
    }
    if (!_page) {
        auto* page = new ScrollPage(_content);
        _page = page;
        page->setMaxColumnWidth(860);
        page->setPageMargins(QMargins(4, 6, 4, 0));
        page->columnLayout()->setSpacing(12);
        _contentLayout->addWidget(page, 1);
    } else {
        // _isLoading is false by this point, so shownColumn() returns the column and the old card
        // and rows are removed.
        retireColumnFrom(0);
    }
    QVBoxLayout* col = _page->columnLayout();
    col->addWidget(buildExamSelectorCard(_page->column()));
    buildRows(col);
    // Shown only after the new rows are in, so the page that waited behind the spinner does not
    // flash its old ones.
    if (_page->isHidden()) _page->show();
}

// Built anew on each render, so the badge and the drop-down follow the current selection, options
// and signed-in user.
QWidget* MockInsightPage::buildExamSelectorCard(QWidget* parent) {
    const std::optional<UserProfile> user = AuthService::instance().currentUser();
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("insightExamCard"));
    card->setRadius(20);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    auto* head = new QHBoxLayout();
    head->addWidget(frame::label(_texts.selectorTitle, 15, 800, QStringLiteral("primary"), card), 1);
    if (mock_exam_choice::isProfileExam(user, _selectedExam)) {
        QLabel* badge = frame::label(_texts.badge, 10, 800, QStringLiteral("accent"), card);
        badge->setObjectName(QStringLiteral("insightProfileBadge"));
        badge->setProperty("pill", true);
        head->addWidget(badge);
    }
    col->addLayout(head);
    auto* combo = new QComboBox(card);
    combo->setObjectName(QStringLiteral("insightExamCombo"));
    combo->setAccessibleName(_texts.selectorTitle);
    const QIcon star = Icon::icon(QStringLiteral("star"), 16, QColor(AppColors::Shade::sky400));
    for (const QString& option : _examOptions) {
        const bool profile = mock_exam_choice::isProfileExam(user, option);
        // The item shows the label but carries the stored exam name as its data, which is what the
        // handler below reads back.
        if (profile) combo->addItem(star, mock_exam_choice::optionLabel(option), option);
        else combo->addItem(mock_exam_choice::optionLabel(option), option);
        if (profile) {
            QFont bold = combo->font();
            bold.setBold(true);
            // The item just added is the last one, at count() - 1.
            combo->setItemData(combo->count() - 1, bold, Qt::FontRole);
        }
    }
    // Set before the signal is connected, and activated fires only for a user's choice, so this
    // does not start a fetch. With no options indexOf gives -1 and nothing is selected.
    combo->setCurrentIndex(int(_examOptions.indexOf(mock_exam_choice::shownOption(_examOptions, _selectedExam))));
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        const QString exam = combo->itemData(index).toString();
        // chooseExam() leads to render(), which retires the card holding this combo box. Queuing
        // the call lets the combo box finish its own signal first. The name is copied into the
        // lambda, so it does not depend on the combo box still existing.
        QMetaObject::invokeMethod(this, [this, exam] { async::startDetached(chooseExam(exam), QStringLiteral("exam change")); },
                                  Qt::QueuedConnection);
    });
    col->addWidget(combo);
    return card;
}
