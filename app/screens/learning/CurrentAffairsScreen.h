#pragma once
// Daily current affairs: the news feed (offline first, with three built-in items when nothing is known) and
// today's quiz (fetched fresh, scored on the device, three built-in questions when the server has none).
#include "models/learning/CurrentAffairsItem.h"
#include "models/learning/QuizQuestion.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class LazyColumn;
class QStackedWidget;
class QTabWidget;
class QVBoxLayout;
class ScrollPage;
struct ContentSource;

class CurrentAffairsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CurrentAffairsScreen(QWidget* parent = nullptr);

    [[nodiscard]] static const QStringList& categories();
    [[nodiscard]] static QList<CurrentAffairsItem> sampleNews();
    [[nodiscard]] static QList<QuizQuestion> builtInQuiz();
    [[nodiscard]] static ContentSource source();
    [[nodiscard]] static QList<CurrentAffairsItem> filtered(const QList<CurrentAffairsItem>& items,
                                                            const QString& category);

    [[nodiscard]] bool isNewsLoading() const { return _newsLoading; }
    [[nodiscard]] bool isQuizLoading() const { return _quizLoading; }
    [[nodiscard]] const QList<CurrentAffairsItem>& news() const { return _news; }
    [[nodiscard]] const QList<QuizQuestion>& questions() const { return _questions; }
    [[nodiscard]] int questionIndex() const { return _index; }
    [[nodiscard]] int score() const { return _score; }
    [[nodiscard]] QTabWidget* tabs() const { return _tabs; }

    void selectCategory(const QString& category);
    void pickOption(int option);
    void nextQuestion();
    void tryAgain();
    QCoro::Task<> _loadNews();
    QCoro::Task<> _loadDailyQuiz();

Q_SIGNALS:
    void backRequested();
    void newsLoaded();
    void quizLoaded();

private:
    void renderNews();
    void renderQuiz();
    QWidget* buildNewsCard(const CurrentAffairsItem& item, QWidget* parent);

    bool _newsLoading = true;
    bool _quizLoading = false;
    QString _selectedCategory = QStringLiteral("ALL");
    QList<CurrentAffairsItem> _news;
    // The items of the chosen category, in order: the cards are built from these as they show.
    QList<CurrentAffairsItem> _shownNews;
    QList<QuizQuestion> _questions;
    int _index = 0;
    int _score = 0;
    int _picked = -1;
    bool _answered = false;

    QTabWidget* _tabs = nullptr;
    QStackedWidget* _newsStack = nullptr;
    ScrollPage* _newsList = nullptr;
    QWidget* _newsPills = nullptr;
    LazyColumn* _newsCards = nullptr;
    QStackedWidget* _quizStack = nullptr;
    ScrollPage* _quizPage = nullptr;
    QWidget* _quizBody = nullptr;
};
