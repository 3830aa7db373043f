#pragma once
// A short practice drill: three built-in multiple-choice questions, one at a time, each answered once with its
// worked solution shown at once, ending on the score. Nothing is stored or sent; the topic only names the page.
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QVBoxLayout;

class RetestScreen : public QWidget {
    Q_OBJECT
public:
    struct Question {
        QString q;
        QStringList options;
        int correct = 0;
        QString solution;
    };
    static constexpr int kLoadDelayMs = 300;

    explicit RetestScreen(std::optional<QString> topic = std::nullopt, QWidget* parent = nullptr);

    [[nodiscard]] static QList<Question> builtInQuestions();
    [[nodiscard]] QString titleText() const;
    [[nodiscard]] bool isLoading() const { return _isLoading; }
    [[nodiscard]] int currentIndex() const { return _currentIndex; }
    [[nodiscard]] int score() const { return _score; }
    [[nodiscard]] bool answered() const { return _answered; }
    [[nodiscard]] std::optional<int> selectedOption() const { return _selectedOption; }

    void chooseOption(int index);
    void nextQuestion();

Q_SIGNALS:
    // The close button or "Back to Analysis" (the page also leaves the root navigator when it is on top).
    void closeRequested();

private:
    void finishLoading();
    void render();
    void requestClose();
    QWidget* buildQuestionView();
    QWidget* buildCompletedView();

    std::optional<QString> _topic;
    bool _isLoading = true;
    int _currentIndex = 0;
    int _score = 0;
    bool _answered = false;
    std::optional<int> _selectedOption;
    QList<Question> _questions;
    QWidget* _body = nullptr;
    QVBoxLayout* _bodyLayout = nullptr;
    QWidget* _topBar = nullptr;
};
