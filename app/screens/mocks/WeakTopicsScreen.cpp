/*
 * Loads one exam's weak topics and lays them out as a banner followed by a card for each topic.
 * The constructor hands the page's names to the base page and calls start(); fetchRows() puts the
 * service's answer into _weakTopics, and buildRows() reads that list to fill the column it is
 * given. The list is the link between the two, so buildRows() shows whatever the last successful
 * fetch left there. A card's button opens a RetestScreen named after its topic.
 */
#include "screens/mocks/WeakTopicsScreen.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "core/Log.h"
#include "screens/mocks/MockExamChoice.h"
#include "screens/mocks/MockInsightCards.h"
#include "screens/mocks/MockInsights.h"
#include "screens/mocks/MockNavigation.h"
#include "screens/mocks/RetestScreen.h"
#include "services/mocks/MockService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/LazyColumn.h"
#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcWeakTopics, "strivora.mocks.weak", QtInfoMsg)

namespace {

// Builds one card from top to bottom. The accuracy goes through topicPercent() once for the text
// and the bar, while the critical flag is taken from the raw value; that one flag picks the colour
// of the badge, the bar and the failure figure and adds the red border, so they agree.
QWidget* weakTopicCard(const MockWeakTopic& topic, int index, QWidget* parent) {
    const QColor amber(AppColors::Shade::amber500), red(AppColors::Shade::red500), sky(AppColors::Shade::sky400);
    const double p = mock_insights::topicPercent(topic.accuracy);
    const bool critical = mock_insights::isCritical(topic.accuracy);
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("weakCard") + QString::number(index));
    card->setRadius(18);
    if (critical) card->setBorder(frame::withAlpha(red, 0.35));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(6);
    auto* head = new QHBoxLayout();
    QLabel* name = frame::label(topic.topic, 15, 800, QStringLiteral("primary"), card);
    name->setWordWrap(true);
    head->addWidget(name, 1);
    if (topic.isSample) head->addWidget(mock_cards::samplePill(card));
    QLabel* badge = mock_cards::pill(critical ? QStringLiteral("CRITICAL FOCUS") : QStringLiteral("NEEDS REVISION"),
                                     critical ? red : amber, card);
    badge->setObjectName(QStringLiteral("weakBadge"));
    head->addWidget(badge, 0, Qt::AlignTop);
    col->addLayout(head);
    col->addWidget(mock_cards::coloured(topic.chapter, 12, 700, sky, card));
    auto* figures = new QHBoxLayout();
    QLabel* acc = frame::label(QStringLiteral("Accuracy: ") + formatting::formatNumber(p, QStringLiteral("0")) + u'%', 12, 600,
                               QStringLiteral("secondary"), card);
    acc->setObjectName(QStringLiteral("weakAccuracy"));
    figures->addWidget(acc, 1);
    // With 6 wrong out of 10 this reads "6 / 10 Failed"; a critical topic shows it in red, another
    // in the primary text colour.
    const QString failed = QString::number(topic.wrongCount) + QStringLiteral(" / ") + QString::number(topic.totalQuestions) +
                           QStringLiteral(" Failed");
    QLabel* f = critical ? mock_cards::coloured(failed, 12, 700, red, card)
                         : frame::label(failed, 12, 700, QStringLiteral("primary"), card);
    f->setObjectName(QStringLiteral("weakFailed"));
    figures->addWidget(f);
    col->addLayout(figures);
    QWidget* bar = mock_cards::bar(mock_insights::barFill(p), critical ? red : amber, card);
    bar->setObjectName(QStringLiteral("weakBar"));
    col->addWidget(bar);
    QWidget* tip = mock_cards::tintBox(sky, 0.06, card);
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(10, 8, 10, 8);
    auto* bulb = new QLabel(tip);
    bulb->setPixmap(Icon::pixmap(QStringLiteral("lightbulb"), 16, amber));
    tipRow->addWidget(bulb, 0, Qt::AlignTop);
    QLabel* rec = frame::label(topic.recommendation, 13, 500, QStringLiteral("primary"), tip);
    rec->setWordWrap(true);
    tipRow->addWidget(rec, 1);
    col->addWidget(tip);
    auto* retest = new QPushButton(Icon::icon(QStringLiteral("play_arrow"), 16, sky), QStringLiteral("Start Practice Retest"), card);
    retest->setObjectName(QStringLiteral("weakRetest"));
    retest->setProperty("mockButton", QStringLiteral("outlinedSky"));
    retest->setCursor(Qt::PointingHandCursor);
    // A copy, because the click comes after this function has returned and the topic reference may
    // no longer be valid by then.
    const QString name2 = topic.topic;
    QObject::connect(retest, &QPushButton::clicked, retest, [name2] { mock_nav::push(new RetestScreen(name2)); });
    col->addWidget(retest, 0, Qt::AlignRight);
    return card;
}

} // namespace

WeakTopicsScreen::WeakTopicsScreen(std::function<void()> onBack, QWidget* parent)
    : MockInsightPage({QStringLiteral("weakTopicsScreen"), QStringLiteral("Weak Topic Remediation"),
                       QStringLiteral("Focus Target Exam"), QStringLiteral("PROFILE EXAM"), QStringLiteral("[WeakTopics]")},
                      std::move(onBack), parent) {
    // start() is called from this constructor's body, when the base part is complete and virtual
    // calls already reach the overrides below; called from the base constructor it would not find
    // them.
    start();
}

QCoro::Task<> WeakTopicsScreen::fetchRows() {
    // Turns null if the page is destroyed while the request is under way, which is checked before
    // the member is written.
    QPointer<WeakTopicsScreen> self(this);
    // The exam is read before the wait, so a choice changed meanwhile does not alter this request.
    const std::optional<QString> exam = mock_exam_choice::fetchExam(selectedExam());
    try {
        QList<MockWeakTopic> rows = co_await MockService::instance().getWeakTopics(exam);
        if (!self) co_return;
        // Replaces the whole list at once; on an error this line is skipped and the earlier rows
        // stay.
        _weakTopics = std::move(rows);
    } catch (...) {
        // The error ends here, so the caller sees a normal finish. No member is touched, as the
        // page may already be gone.
        logx::line(lcWeakTopics(), QStringLiteral("[WeakTopics] Fetch error: ") + async::errorText(std::current_exception()));
    }
}

// Appends to a column that must already belong to a widget, as that widget becomes the parent of
// the banner and the cards. The banner is shown for an empty list too, then reading "0 Focus Areas
// Identified" above the empty card.
void WeakTopicsScreen::buildRows(QVBoxLayout* column) {
    QWidget* parent = column->parentWidget();
    const QColor amber(AppColors::Shade::amber500);
    QWidget* banner = mock_cards::tintBox(amber, 0.1, parent);
    banner->setObjectName(QStringLiteral("weakBanner"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->setContentsMargins(14, 12, 14, 12);
    auto* icon = new QLabel(banner);
    icon->setPixmap(Icon::pixmap(QStringLiteral("track_changes"), 24, amber));
    bannerRow->addWidget(icon);
    auto* bannerText = new QVBoxLayout();
    QLabel* count = mock_cards::coloured(QString::number(_weakTopics.size()) + QStringLiteral(" Focus Areas Identified"), 15, 800, amber, banner);
    count->setObjectName(QStringLiteral("weakCount"));
    bannerText->addWidget(count);
    QLabel* line = frame::label(QStringLiteral("Addressing these topics provides the highest score gain per hour of revision."), 12,
                                500, QStringLiteral("secondary"), banner);
    line->setWordWrap(true);
    bannerText->addWidget(line);
    bannerRow->addLayout(bannerText, 1);
    column->addWidget(banner);

    if (_weakTopics.isEmpty()) {
        column->addWidget(mock_cards::emptyCard(
            QStringLiteral("sentiment_satisfied"), QColor(AppColors::Shade::emerald500), QStringLiteral("No Severe Weak Topics"),
            QStringLiteral("Your mock attempts do not show persistent failure clusters for this exam filter."), parent));
    }
    if (!_weakTopics.isEmpty()) {
        // A year of topics costs only the cards in view: the rest are built as the page scrolls to them.
        auto* cards = new LazyColumn(parent);
        cards->setObjectName(QStringLiteral("weakCards"));
        cards->setSpacing(column->spacing());
        column->addWidget(cards);
        // The builder runs later, as cards come into view, so it holds its own copy of the list: a
        // fetch that replaces _weakTopics cannot shift the indexes under it.
        cards->setItems(int(_weakTopics.size()), [topics = _weakTopics](int index, QWidget* cardParent) {
            return weakTopicCard(topics[index], index, cardParent);
        });
    }
    column->addSpacing(40);
}
