/*
 * Shows recurring mistakes for one exam as a column of cards, with a row of chips that narrows
 * them by mistake type. fetchRows() stores the service's rows in _items, and buildRows() adds the
 * chip bar and hands over to buildCards(), which filters _items by _mistakeFilter. A chip tap goes
 * through selectMistakeFilter(), which leaves the page and the chip bar in place and replaces only
 * what lies below them, with no new fetch. Both paths end in buildCards(), so the filter chosen
 * before a rebuild still applies after it.
 */
#include "screens/mocks/ErrorAnalysisScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "screens/mocks/MockExamChoice.h"
#include "screens/mocks/MockInsightCards.h"
#include "screens/mocks/MockInsights.h"
#include "services/mocks/MockService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcErrorAnalysis, "strivora.mocks.errors", QtInfoMsg)

namespace {

QWidget* errorAnalysisCard(const ErrorAnalysisItem& row, QWidget* parent) {
    const QColor sky(AppColors::Shade::sky400);
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("errorCard"));
    card->setRadius(18);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);
    auto* head = new QHBoxLayout();
    QLabel* topic = frame::label(row.topic, 15, 800, QStringLiteral("primary"), card);
    topic->setObjectName(QStringLiteral("errorTopic"));
    // The topic takes all the spare width, which keeps the pills at the right edge.
    head->addWidget(topic, 1);
    if (row.isSample) head->addWidget(mock_cards::samplePill(card));
    QLabel* type = mock_cards::pill(row.primaryMistakeType, mock_insights::mistakeTypeColor(row.primaryMistakeType), card);
    type->setObjectName(QStringLiteral("errorType"));
    head->addWidget(type);
    col->addLayout(head);
    col->addWidget(mock_cards::coloured(row.sectionName + QStringLiteral(" • ") + row.chapter, 12, 700, sky, card));
    auto* counts = new QHBoxLayout();
    counts->addWidget(frame::label(QString::number(row.totalMistakes) + QStringLiteral(" mistakes recorded"), 12, 600,
                                   QStringLiteral("secondary"), card));
    const QString rate = mock_insights::failRateText(row.errorRate);
    // An empty rate text means there is nothing to show, so the label is left out rather than
    // added blank.
    if (!rate.isEmpty()) {
        QLabel* r = mock_cards::coloured(rate, 12, 700, QColor(AppColors::Shade::red500), card);
        r->setObjectName(QStringLiteral("errorFailRate"));
        counts->addWidget(r);
    }
    counts->addStretch(1);
    col->addLayout(counts);
    QWidget* tip = mock_cards::tintBox(sky, 0.06, card);
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(10, 8, 10, 8);
    auto* bulb = new QLabel(tip);
    bulb->setPixmap(Icon::pixmap(QStringLiteral("lightbulb"), 16, QColor(AppColors::Shade::amber500)));
    tipRow->addWidget(bulb, 0, Qt::AlignTop);
    QLabel* action = frame::label(row.correctiveAction, 13, 500, QStringLiteral("primary"), tip);
    action->setWordWrap(true);
    tipRow->addWidget(action, 1);
    col->addWidget(tip);
    return card;
}

} // namespace

ErrorAnalysisScreen::ErrorAnalysisScreen(std::function<void()> onBack, QWidget* parent)
    : MockInsightPage({QStringLiteral("errorAnalysisScreen"), QStringLiteral("Error Analysis Matrix"),
                       QStringLiteral("Filter By Target Exam"), QStringLiteral("AUTO-SELECTED FROM PROFILE"),
                       QStringLiteral("[ErrorAnalysis]")},
                      std::move(onBack), parent) {
    // Called from this constructor's body, so a virtual call made inside start() reaches the
    // overrides below; from the base constructor it would not.
    start();
}

QCoro::Task<> ErrorAnalysisScreen::fetchRows() {
    QPointer<ErrorAnalysisScreen> self(this);
    // The exam is read once, before the wait, so a selection made meanwhile does not alter this
    // request.
    const std::optional<QString> exam = mock_exam_choice::fetchExam(selectedExam());
    try {
        QList<ErrorAnalysisItem> rows = co_await MockService::instance().getErrorAnalysis(exam);
        // The page can be deleted while the request is suspended, so no member may be touched
        // after co_await until this check has passed.
        if (!self) co_return;
        // Assigned only on success: a failed fetch is logged and swallowed, and the rows fetched
        // earlier stay. The catch block uses no member, so it needs no check of self.
        _items = std::move(rows);
    } catch (...) {
        logx::line(lcErrorAnalysis(), QStringLiteral("[ErrorAnalysis] Fetch error: ") + async::errorText(std::current_exception()));
    }
}

namespace {
QString errorChipLabel(const QString& key) {
    for (const auto& chip : mock_insights::kMistakeChips)
        if (key == QLatin1String(chip.key)) return QString::fromUtf8(chip.label);
    return {};
}
} // namespace

void ErrorAnalysisScreen::selectMistakeFilter(const QString& key) {
    // Choosing the current filter again would rebuild identical cards.
    if (key == _mistakeFilter) return;
    _mistakeFilter = key;
    QVBoxLayout* column = shownColumn();
    // The position is -1 when there is no column, no chip bar, or the bar is not in that column.
    // Then there is nothing to patch and the whole page is rendered with the new filter.
    const int chipsAt = column && _chips ? column->indexOf(_chips) : -1;
    if (chipsAt < 0) {
        render();
        return;
    }
    // The rows are narrowed in memory: only the cards below the chips change, the rest of the page stays built.
    _chips->setSelectedCategory(errorChipLabel(key));
    // With the chips at index 2, everything from index 3 is retired: the cards or the empty card,
    // and the closing spacer. buildCards() appends all of these again, so leaving one behind would
    // double it.
    retireColumnFrom(chipsAt + 1);
    buildCards(column);
}

void ErrorAnalysisScreen::buildRows(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    QStringList labels;
    for (const auto& chip : mock_insights::kMistakeChips) labels << QString::fromUtf8(chip.label);
    QPointer<ErrorAnalysisScreen> self(this);
    auto* chips = new CategoryPillBar(labels, errorChipLabel(_mistakeFilter), [self](const QString& label) {
        for (const auto& chip : mock_insights::kMistakeChips)
            if (label == QString::fromUtf8(chip.label)) {
                const QString key = QString::fromUtf8(chip.key);
                // The bar reports a label, which is mapped back to its key. The call is queued
                // because selectMistakeFilter() may render the whole page, chip bar included,
                // while this callback of the bar is still running.
                QMetaObject::invokeMethod(self, [self, key] { if (self) self->selectMistakeFilter(key); }, Qt::QueuedConnection);
            }
    }, {}, 0, parent);
    chips->setAccessibleName(QStringLiteral("Mistake types"));
    chips->setChipLook(QStringLiteral("choice"));
    column->addWidget(chips);
    // _chips is a QPointer, so it turns null by itself when the bar is deleted, and
    // selectMistakeFilter() then falls back to render().
    _chips = chips;
    buildCards(column);
}

// Appends to the end of the column, so the caller must first have removed any earlier cards. An
// empty result gets a single message card, whether nothing was fetched or the filter matched
// nothing.
void ErrorAnalysisScreen::buildCards(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const QList<ErrorAnalysisItem> rows = mock_insights::filterErrors(_items, _mistakeFilter);
    if (rows.isEmpty()) {
        column->addWidget(mock_cards::emptyCard(
            QStringLiteral("check_circle"), QColor(AppColors::Shade::emerald500), QStringLiteral("No Recurring Errors Found"),
            QStringLiteral("Great work! Either no mistakes matched this exam filter or you haven't logged any tests yet."), parent));
    }
    if (!rows.isEmpty()) {
        // A year of rows costs only the cards in view: the rest are built as the page scrolls to them.
        auto* cards = new LazyColumn(parent);
        cards->setObjectName(QStringLiteral("errorCards"));
        cards->setSpacing(column->spacing());
        column->addWidget(cards);
        // A chip switch on a shown page builds the cards in view in its frame; the look-ahead below them follows
        // once the new list has its place (the scroll range changes) or the user scrolls.
        cards->setLookAhead(0);
        // The lambda holds its own copy of the filtered rows, cheap because QList shares its data.
        // Cards built later, on scrolling, therefore still match their index even if _items has
        // been replaced.
        cards->setItems(int(rows.size()), [rows](int index, QWidget* cardParent) {
            return errorAnalysisCard(rows[index], cardParent);
        });
        cards->setLookAhead(-1);
    }
    column->addSpacing(80);
}
