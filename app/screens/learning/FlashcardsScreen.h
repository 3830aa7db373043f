#pragma once
// Smart Flashcards: the stored deck at once, the server's deck when it has one, four built-in samples when
// neither has any. Filter by category, flip the card (click, Space or Enter), step through the deck. Nothing
// the user does here is stored or sent.
#include "models/learning/FlashcardItem.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
struct ContentSource;

// The two-sided card: the front or the back with its badge, icon, optional memory aid and hint.
class FlashcardFace : public QAbstractButton {
    Q_OBJECT
public:
    explicit FlashcardFace(QWidget* parent = nullptr);
    void setCard(const FlashcardItem& card, bool showAnswer);
    [[nodiscard]] QSize sizeHint() const override { return {420, 300}; }
    [[nodiscard]] QSize minimumSizeHint() const override { return {200, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FlashcardItem _card;
    bool _back = false;
};

class FlashcardsScreen : public QWidget {
    Q_OBJECT
public:
    explicit FlashcardsScreen(QWidget* parent = nullptr);

    [[nodiscard]] static const QStringList& categories();
    [[nodiscard]] static QList<FlashcardItem> samples();
    [[nodiscard]] static ContentSource source();
    // Cards whose category, upper-cased, equals the chip ("ALL": every card).
    [[nodiscard]] static QList<FlashcardItem> filtered(const QList<FlashcardItem>& cards, const QString& category);

    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    [[nodiscard]] bool showAnswer() const { return _showAnswer; }
    [[nodiscard]] QString selectedCategory() const { return _selectedCategory; }
    [[nodiscard]] const QList<FlashcardItem>& cards() const { return _cards; }

    void selectCategory(const QString& category);
    void flip();
    void previous();
    void next();
    QCoro::Task<> _loadFlashcards();

Q_SIGNALS:
    void backRequested();
    void loadFinished();

private:
    void setCards(const QList<FlashcardItem>& cards);
    void render();

    bool _isLoading = true;
    QString _selectedCategory = QStringLiteral("ALL");
    int _currentIndex = 0;
    bool _showAnswer = false;
    QList<FlashcardItem> _cards;

    QStackedWidget* _stack = nullptr;
    QWidget* _chipsHost = nullptr;
    QLabel* _empty = nullptr;
    QWidget* _deck = nullptr;
    QLabel* _counter = nullptr;
    QLabel* _side = nullptr;
    QWidget* _bar = nullptr;
    FlashcardFace* _face = nullptr;
    QPushButton* _next = nullptr;
};
