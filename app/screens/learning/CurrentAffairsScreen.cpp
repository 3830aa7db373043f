/*
 * Shows a news feed and a quiz in two tabs, each a stack with a spinner at index 0 and the content
 * at index 1. The constructor builds both and starts two independent loads, so a slow quiz does
 * not hold up the news. State changes in the members first and is then drawn in full: renderNews()
 * fills the cards from _news and _selectedCategory, renderQuiz() rebuilds the question view from
 * _questions, _index, _score, _picked and _answered. After a wait the loads touch the screen only
 * if a QPointer shows that it still exists.
 */
#include "screens/learning/CurrentAffairsScreen.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "screens/learning/LearningParts.h"
#include "screens/learning/SubjectCardList.h"
#include "services/learning/ContentLoader.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/ThinBar.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Stored news items read before the page's first paint: more than a tall window shows.
constexpr qsizetype kAffairsFirstRead = 40;

// Has to be the first widget put in each stack: renderNews() and renderQuiz() switch by number, 0
// while loading and 1 for the content.
QWidget* affairsSpinnerPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new learning_ui::Spinner(page), 0, Qt::AlignCenter);
    return page;
}

} // namespace

// Entries are upper case because filtered() compares them with an item's category in upper case; a
// mixed-case entry would match no item. selectCategory() accepts only what is listed here.
const QStringList& CurrentAffairsScreen::categories() {
    static const QStringList list = {QStringLiteral("ALL"), QStringLiteral("NATIONAL"),
                                     QStringLiteral("BANKING & ECONOMY"), QStringLiteral("SCIENCE & DEFENCE"),
                                     QStringLiteral("SPORTS")};
    return list;
}

// Dates count back from Clock on each call, so the items read as today, yesterday and the day
// before. Their categories are spelled as in categories(), so the pills find them: NATIONAL leaves
// item 3, SPORTS none.
QList<CurrentAffairsItem> CurrentAffairsScreen::sampleNews() {
    const QDateTime now = Clock::current().now();
    return {
        {QStringLiteral("1"), QStringLiteral("RBI Monetary Policy Committee Keeps Repo Rate Unchanged at 6.50%"),
         QStringLiteral("The Reserve Bank of India MPC maintained the repo rate at 6.5% for the 10th consecutive "
                        "meeting, continuing the focus on aligning inflation with the 4% target while sustaining "
                        "economic growth."),
         QStringLiteral("BANKING & ECONOMY"), now},
        {QStringLiteral("2"), QStringLiteral("DRDO Successfully Flight-Tests New Generation VL-SRSAM Missile"),
         QStringLiteral("Defence Research and Development Organisation (DRDO) and Indian Navy successfully "
                        "flight-tested the Vertical Launch Short Range Surface-to-Air Missile off the coast of "
                        "Chandipur, Odisha."),
         QStringLiteral("SCIENCE & DEFENCE"), now.addDays(-1)},
        {QStringLiteral("3"), QStringLiteral("India Achieves Milestone in National Solar Mission Capacity"),
         QStringLiteral("India surpassed 90 GW of installed solar power capacity under the PM-Surya Ghar Muft Bijli "
                        "Yojana, solidifying its rank among the top 3 global solar leaders."),
         QStringLiteral("NATIONAL"), now.addDays(-2)},
    };
}

// The number after the options is the zero-based index of the right one: in the first question 1
// stands for "6.50%", the second of four. Reordering the options means changing that number as
// well.
QList<QuizQuestion> CurrentAffairsScreen::builtInQuiz() {
    return {
        {QStringLiteral("What is the current policy repo rate maintained by the RBI in its latest monetary review?"),
         {QStringLiteral("6.25%"), QStringLiteral("6.50%"), QStringLiteral("6.75%"), QStringLiteral("7.00%")}, 1,
         QStringLiteral("The RBI MPC maintained the repo rate unchanged at 6.50% to sustain economic growth while "
                        "managing inflation.")},
        {QStringLiteral("Where was the flight-test of the VL-SRSAM missile conducted by DRDO and the Indian Navy?"),
         {QStringLiteral("Pokhran, Rajasthan"), QStringLiteral("Chandipur, Odisha"), QStringLiteral("Sriharikota, AP"),
          QStringLiteral("Kochi, Kerala")},
         1,
         QStringLiteral("The test was successfully conducted at the Integrated Test Range (ITR) in Chandipur off the "
                        "coast of Odisha.")},
        {QStringLiteral("Under which national scheme did India reach over 90 GW in solar capacity milestone?"),
         {QStringLiteral("PM-KISAN"), QStringLiteral("PM-Surya Ghar Muft Bijli Yojana"), QStringLiteral("PM-Awas Yojana"),
          QStringLiteral("PM-Ujjwala Yojana")},
         1,
         QStringLiteral("The landmark was boosted by rapid adoption under PM-Surya Ghar Muft Bijli Yojana rooftop "
                        "solar scheme.")},
    };
}

ContentSource CurrentAffairsScreen::source() {
    return ContentSource{StoreKeys::currentAffairs, QStringLiteral("/current-affairs"), "items",
                         QStringLiteral("[CurrentAffairs] Error loading news: "),
                         [](const Json& item) { return CurrentAffairsItem::fromJson(item).toJson(); }};
}

// The item's category is raised to upper case but the argument is not: "Sports" in an item matches
// SPORTS, while asking for "Sports" finds nothing. An item with an unlisted category, say "World",
// shows under ALL alone.
QList<CurrentAffairsItem> CurrentAffairsScreen::filtered(const QList<CurrentAffairsItem>& items,
                                                         const QString& category) {
    if (category == u"ALL") return items;
    QList<CurrentAffairsItem> out;
    for (const auto& item : items)
        if (item.category.toUpper() == category) out.append(item);
    return out;
}

// The widgets have to exist before the loads start, because QCoro runs a task at once up to its
// first suspension: _loadNews() already fills _newsCards from the store inside this constructor.
CurrentAffairsScreen::CurrentAffairsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("currentAffairsScreen"));
    setAccessibleName(QStringLiteral("Current Affairs & Quiz"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    outer->setSpacing(8);
    outer->addWidget(learning_ui::appBar(QStringLiteral("Daily Current Affairs"), QStringLiteral("currentAffairs"),
                                         [this] { Q_EMIT backRequested(); }, this));
    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("currentAffairsTabs"));
    _tabs->setDocumentMode(true);

    _newsStack = new QStackedWidget();
    _newsStack->addWidget(affairsSpinnerPage(_newsStack));
    _newsList = new ScrollPage(_newsStack);
    _newsList->setObjectName(QStringLiteral("newsList"));
    _newsList->setPageMargins(QMargins(4, 10, 4, 30));
    _newsList->columnLayout()->setSpacing(12);
    _newsPills = new QWidget(_newsList->column());
    auto* pills = new QVBoxLayout(_newsPills);
    pills->setContentsMargins(0, 0, 0, 0);
    _newsList->columnLayout()->addWidget(_newsPills);
    _newsCards = new LazyColumn(_newsList->column());
    _newsCards->setSpacing(12);
    _newsList->columnLayout()->addWidget(_newsCards);
    _newsStack->addWidget(_newsList);
    _tabs->addTab(_newsStack, Icon::icon(QStringLiteral("newspaper"), 18, learning_ui::kSky), QStringLiteral("News Feed"));

    _quizStack = new QStackedWidget();
    _quizStack->addWidget(affairsSpinnerPage(_quizStack));
    _quizPage = new ScrollPage(_quizStack);
    _quizPage->setObjectName(QStringLiteral("quizPage"));
    _quizPage->setPageMargins(QMargins(4, 12, 4, 24));
    _quizStack->addWidget(_quizPage);
    _tabs->addTab(_quizStack, Icon::icon(QStringLiteral("quiz"), 18, learning_ui::kSky),
                  QStringLiteral("Today's 10-Q Quiz"));
    outer->addWidget(_tabs, 1);

    // _newsLoading starts true, so this shows the spinner. _quizLoading starts false, so
    // renderQuiz() builds its empty view, which _loadDailyQuiz() covers with the spinner before
    // the window can paint.
    renderNews();
    renderQuiz();
    async::startDetached(_loadNews(), QStringLiteral("current affairs load"));
    async::startDetached(_loadDailyQuiz(), QStringLiteral("daily quiz load"));
}

// Unknown names are ignored, so the feed cannot filter on something no pill offers. A choice made
// while the news still loads is kept, and the first render after the spinner applies it.
void CurrentAffairsScreen::selectCategory(const QString& category) {
    if (category == _selectedCategory || !categories().contains(category)) return;
    _selectedCategory = category;
    renderNews();
}

// Renders the first stored screenful, then the full stored list if it is longer, then the outcome
// of the refresh. Each co_await can return to the event loop, where the screen may be deleted, so
// self is tested before a member is touched again.
QCoro::Task<> CurrentAffairsScreen::_loadNews() {
    QPointer<CurrentAffairsScreen> self(this);
    ContentLoader& loader = ContentLoader::instance();
    const ContentSource spec = source();
    // A screenful is read before the first paint; the rest of a year of news in the turn after it.
    // The store is read in place: only the first screenful is kept, the rest is read again after the paint.
    qsizetype storedCount = 0;
    QList<CurrentAffairsItem> firstNews;
    // Counting goes on after the first 40, since the total decides whether a second read is
    // needed. With 100 stored items the post-increment lets 0 to 39 in and leaves storedCount at
    // 100.
    loader.forEachStored(spec, [&storedCount, &firstNews](const Json& record) {
        if (storedCount++ < kAffairsFirstRead) firstNews.append(CurrentAffairsItem::fromJson(record));
    });
    _news = std::move(firstNews);
    // With an empty store the spinner stays until the refresh is over.
    _newsLoading = _news.isEmpty();
    renderNews();
    if (storedCount > kAffairsFirstRead) {
        // A zero wait still goes through the event loop, so the first cards can be painted before
        // the longer read.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self) co_return;
        // The same walk with the test turned round: of 100 items, 40 to 99 go into rest, so
        // nothing is added twice and the stored order is kept.
        qsizetype index = 0;
        QList<CurrentAffairsItem> rest;
        loader.forEachStored(spec, [&index, &rest](const Json& record) {
            if (index++ >= kAffairsFirstRead) rest.append(CurrentAffairsItem::fromJson(record));
        });
        _news.append(rest);
        renderNews();
    }
    JsonList sampleJson;
    for (const auto& item : sampleNews()) sampleJson.push_back(item.toJson());
    // The second argument tells the loader whether news is already on the page. An answer without
    // a value leaves that news in place; a value replaces the whole list, even if it is empty.
    const std::optional<JsonList> next = co_await loader.refresh(spec, !_news.isEmpty(), sampleJson);
    if (!self) co_return;
    if (next) {
        QList<CurrentAffairsItem> items;
        for (const Json& item : *next) items.append(CurrentAffairsItem::fromJson(item));
        _news = items;
    }
    // Cleared whether or not a list came, so that an empty feed does not keep the spinner turning.
    _newsLoading = false;
    renderNews();
    Q_EMIT newsLoaded();
}

// The spinner stays until the fetch is over. No value brings in the built-in questions, while an
// empty list from the server is kept and renderQuiz() then says that there is no quiz today.
QCoro::Task<> CurrentAffairsScreen::_loadDailyQuiz() {
    QPointer<CurrentAffairsScreen> self(this);
    _quizLoading = true;
    renderQuiz();
    ContentLoader& loader = ContentLoader::instance();
    const std::optional<QList<QuizQuestion>> fetched = co_await loader.fetchDailyQuiz();
    if (!self) co_return;
    _questions = fetched ? *fetched : builtInQuiz();
    _quizLoading = false;
    renderQuiz();
    Q_EMIT quizLoaded();
}

// Only the first pick counts: the tiles stay clickable after the answer, and _answered keeps them
// from adding to the score again. The index checks cover the finished quiz, where _index equals
// the number of questions, and an option outside the list. With correct 1, picking 1 raises
// _score, picking 2 does not.
void CurrentAffairsScreen::pickOption(int option) {
    if (_answered || _index >= _questions.size()) return;
    const QuizQuestion& question = _questions[_index];
    if (option < 0 || option >= question.options.size()) return;
    _picked = option;
    _answered = true;
    if (option == question.correct) ++_score;
    renderQuiz();
}

// A question cannot be skipped without an answer. After the last one _index becomes the list's
// size, 3 for three questions, which renderQuiz() takes as the sign to show the result.
void CurrentAffairsScreen::nextQuestion() {
    if (!_answered) return;
    ++_index;
    _picked = -1;
    _answered = false;
    renderQuiz();
}

// Repeats the same questions without a new fetch. A leftover _answered would show the first one as
// already answered.
void CurrentAffairsScreen::tryAgain() {
    _index = 0;
    _score = 0;
    _picked = -1;
    _answered = false;
    renderQuiz();
}

void CurrentAffairsScreen::renderNews() {
    _newsStack->setCurrentIndex(_newsLoading ? 0 : 1);
    if (_newsLoading) return;
    learning_ui::showSubjectPills(_newsPills, categories(), _selectedCategory,
                                  [this](const QString& c) { selectCategory(c); });
    _shownNews = filtered(_news, _selectedCategory);
    // The builder can run after _shownNews has been replaced, so it reads the member by index and
    // gives no card for an index past the end.
    _newsCards->setItems(int(_shownNews.size()), [this](int index, QWidget* parent) {
        return index < _shownNews.size() ? buildNewsCard(_shownNews[index], parent) : nullptr;
    });
}

QWidget* CurrentAffairsScreen::buildNewsCard(const CurrentAffairsItem& item, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("newsCard"));
    card->setRadius(16);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 14, 16, 14);
    inner->setSpacing(6);
    auto* top = new QHBoxLayout();
    auto* badge = new learning_ui::TintBox(learning_ui::kSky, 0.12, 0, 8, card);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 3, 8, 3);
    auto* badgeText = learning_ui::label(item.category, 10, 800, learning_ui::kSky, badge);
    badgeText->setObjectName(QStringLiteral("newsCategory"));
    badgeLayout->addWidget(badgeText);
    top->addWidget(badge);
    top->addStretch(1);
    auto* date = learning_ui::label(formatting::formatDate(item.date, QStringLiteral("MMM dd, yyyy")), 11, 500,
                                    ThemeColor::TextMuted, card);
    date->setObjectName(QStringLiteral("newsDate"));
    top->addWidget(date);
    inner->addLayout(top);
    auto* title = learning_ui::label(item.title, 15, 800, ThemeColor::TextPrimary, card);
    title->setObjectName(QStringLiteral("newsTitle"));
    title->setWordWrap(true);
    inner->addWidget(title);
    auto* summary = learning_ui::label(item.summary, 13, 400, ThemeColor::TextSecondary, card);
    summary->setObjectName(QStringLiteral("newsSummary"));
    summary->setWordWrap(true);
    inner->addWidget(summary);
    return card;
}

void CurrentAffairsScreen::renderQuiz() {
    _quizStack->setCurrentIndex(_quizLoading ? 0 : 1);
    if (_quizLoading) return;
    // Read before hide(), which takes the focus away from whatever inside the body had it.
    const bool hadFocus = _quizBody && _quizBody->isAncestorOf(QApplication::focusWidget());
    // The old body goes from the screen and the layout now and is deleted from the event loop: the answer or button
    // whose click got here is inside it.
    if (_quizBody) {
        _quizBody->hide();
        _quizPage->columnLayout()->removeWidget(_quizBody);
        _quizBody->deleteLater();
    }
    _quizBody = new QWidget(_quizPage->column());
    auto* column = new QVBoxLayout(_quizBody);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QWidget* focusTarget = nullptr;
    // Has to come before the test for the end: with no questions, _index 0 already reaches the
    // size 0 and the result would read 0 out of 0.
    if (_questions.isEmpty()) {
        auto* none = learning_ui::label(QStringLiteral("No daily quiz available today."), 14, 500,
                                        ThemeColor::TextMuted, _quizBody);
        none->setObjectName(QStringLiteral("quizEmpty"));
        none->setAlignment(Qt::AlignCenter);
        column->addSpacing(60);
        column->addWidget(none);
    } else if (_index >= _questions.size()) {
        auto* medal = new QLabel(_quizBody);
        medal->setPixmap(Icon::pixmap(QStringLiteral("military_tech"), 64, QColor(AppColors::Shade::amber500),
                                      devicePixelRatioF()));
        medal->setAlignment(Qt::AlignCenter);
        column->addSpacing(30);
        column->addWidget(medal);
        auto* title = learning_ui::label(QStringLiteral("Daily Quiz Completed! 🌟"), 20, 800,
                                         ThemeColor::TextPrimary, _quizBody);
        title->setAlignment(Qt::AlignCenter);
        column->addWidget(title);
        auto* line = learning_ui::label(QStringLiteral("You scored %1 out of %2 points today.")
                                            .arg(_score)
                                            .arg(_questions.size()),
                                        14, 500, ThemeColor::TextSecondary, _quizBody);
        line->setObjectName(QStringLiteral("quizScoreLine"));
        line->setAlignment(Qt::AlignCenter);
        column->addWidget(line);
        auto* again = new QPushButton(QStringLiteral("Try Again"), _quizBody);
        again->setObjectName(QStringLiteral("quizTryAgain"));
        again->setProperty("frameButton", QStringLiteral("accent"));
        connect(again, &QPushButton::clicked, this, &CurrentAffairsScreen::tryAgain);
        column->addWidget(again, 0, Qt::AlignHCenter);
        focusTarget = again;
    } else {
        const QuizQuestion& question = _questions[_index];
        auto* head = new QHBoxLayout();
        auto* count = learning_ui::label(QStringLiteral("Question %1 of %2").arg(_index + 1).arg(_questions.size()), 13,
                                         600, ThemeColor::TextMuted, _quizBody);
        count->setObjectName(QStringLiteral("quizCounter"));
        head->addWidget(count, 1);
        auto* score = learning_ui::label(QStringLiteral("Score: %1").arg(_score), 13, 800, learning_ui::kSky, _quizBody);
        score->setObjectName(QStringLiteral("quizScore"));
        head->addWidget(score);
        column->addLayout(head);
        auto* bar = new ThinBar(5, learning_ui::kSky, _quizBody);
        // Question 1 of 4 gives 0.25 and the last one 1.0. The empty list was dealt with above, so
        // the divisor is at least 1.
        bar->setShare(double(_index + 1) / double(_questions.size()));
        column->addWidget(bar);
        auto* card = new frame::Panel(_quizBody);
        card->setRadius(16);
        auto* cardLayout = new QVBoxLayout(card);
        cardLayout->setContentsMargins(16, 16, 16, 16);
        auto* q = learning_ui::label(question.q, 16, 700, ThemeColor::TextPrimary, card);
        q->setObjectName(QStringLiteral("quizQuestion"));
        q->setWordWrap(true);
        cardLayout->addWidget(q);
        column->addWidget(card);
        for (int i = 0; i < question.options.size(); ++i) {
            // A to Z serve the first 26 options; the 27th is labelled 27, since the characters
            // after Z are not letters.
            const QString letter = i < 26 ? QString(QChar(u'A' + i)) : QString::number(i + 1);
            auto* tile = new learning_ui::ChoiceTile(letter + QStringLiteral(".  ") + question.options[i], _quizBody);
            tile->setObjectName(QStringLiteral("quizOption"));
            if (_answered) {
                // The right option is marked whether or not it was picked. With correct 1 and
                // picked 2, tile 1 turns Right and tile 2 Wrong; with both 1, only tile 1 gets a
                // tone.
                if (i == question.correct) tile->setTone(learning_ui::ChoiceTile::Tone::Right);
                else if (i == _picked) tile->setTone(learning_ui::ChoiceTile::Tone::Wrong);
                if (i == _picked) focusTarget = tile;
            }
            connect(tile, &QAbstractButton::clicked, this, [this, i] { pickOption(i); });
            column->addWidget(tile);
        }
        if (_answered) {
            auto* box = new learning_ui::TintBox(learning_ui::kSky, 0.08, 0, 12, _quizBody);
            auto* boxLayout = new QVBoxLayout(box);
            boxLayout->setContentsMargins(14, 12, 14, 12);
            auto* explanation = learning_ui::label(QStringLiteral("Explanation: ") + question.explanation, 13, 500,
                                                   ThemeColor::TextPrimary, box);
            explanation->setObjectName(QStringLiteral("quizExplanation"));
            explanation->setWordWrap(true);
            boxLayout->addWidget(explanation);
            column->addWidget(box);
            // For three questions, _index 0 and 1 read "Next Question" and 2 reads "Complete
            // Quiz"; both run nextQuestion().
            auto* next = new QPushButton(_index + 1 < _questions.size() ? QStringLiteral("Next Question")
                                                                         : QStringLiteral("Complete Quiz"),
                                         _quizBody);
            next->setObjectName(QStringLiteral("quizNext"));
            next->setProperty("frameButton", QStringLiteral("accent"));
            next->setMinimumHeight(44);
            connect(next, &QPushButton::clicked, this, &CurrentAffairsScreen::nextQuestion);
            column->addWidget(next);
            // Takes over from the picked tile, so a keyboard user can go straight on.
            focusTarget = next;
        }
    }
    _quizPage->columnLayout()->addWidget(_quizBody);
    // Keyboard users keep their place when the question view is rebuilt.
    if (hadFocus) {
        // An unanswered question has set no target, so an option tile gets the focus; a view
        // without tiles or buttons asks for none.
        if (!focusTarget) focusTarget = _quizBody->findChild<learning_ui::ChoiceTile*>();
        if (focusTarget) focusTarget->setFocus();
    }
}
