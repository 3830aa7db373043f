/*
 * Runs a short drill: a spinner, then one question at a time with its solution after the answer,
 * then a summary. The state lies in _isLoading, _currentIndex, _answered, _selectedOption and
 * _score. Handlers change these members and call render(), which throws the old view away and
 * builds the one that fits. Each question goes from unanswered to answered through chooseOption()
 * and on to the next through nextQuestion(), and both ignore calls made in the wrong state. Once
 * the index reaches the number of questions, the summary takes over.
 */
#include "screens/mocks/RetestScreen.h"

#include "core/Clock.h"
#include "screens/dashboard/DashboardParts.h"
#include "screens/mocks/MockNavigation.h"
#include "screens/mocks/MockPageFrame.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One answer card: a letter in a circle and the option's text, its border and tint telling the result.
class RetestOption : public QAbstractButton {
public:
    // The letter and text are painted by hand and never passed to setText(), so the accessible
    // name has to be set for screen readers. StrongFocus lets the option be reached by Tab as well
    // as by click.
    RetestOption(QChar letter, const QString& text, QWidget* parent)
        : QAbstractButton(parent), _letter(letter), _text(text) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QString(letter) + QStringLiteral(". ") + text);
        setMinimumHeight(52);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // The state is kept as a dynamic property, which paintEvent() reads back. Setting a property
    // of this kind does not repaint the widget by itself, hence the update().
    void setLook(const QString& state) {
        setProperty("optionState", state);
        update();
    }
    QSize sizeHint() const override { return {320, 56}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QString state = property("optionState").toString();
        // Theme colours are looked up on every paint, so a repaint after a theme change picks up
        // the new ones. They stand for "plain" and any other state not named below.
        QColor border = AppColors::getCardBorder(this);
        QColor fill = AppColors::getCardSurface(this);
        if (state == u"correct" || state == u"wrong" || state == u"selected") {
            const QColor c(state == u"correct" ? AppColors::Shade::emerald500
                           : state == u"wrong" ? AppColors::Shade::red500
                                               : AppColors::Shade::sky400);
            border = c;
            fill = frame::withAlpha(c, state == u"selected" ? 0.08 : 0.12);
        }
        // A pen straddles the edge it draws. With the inset of 1 px, the outer half of the 1.5 px
        // border, 0.75 px, stays inside the widget.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        // This class paints everything itself, so keyboard focus has to be drawn here as well: the
        // border grows from 1.5 to 2.5.
        p.setPen(QPen(border, FocusRing::shown(this) ? 2.5 : 1.5));
        p.setBrush(fill);
        p.drawRoundedRect(r, 14, 14);
        // A circle 28 px wide, 14 px in from the left; taking half its height from the centre puts
        // it in the middle vertically.
        const QRectF circle(r.left() + 14, r.center().y() - 14, 28, 28);
        p.setPen(QPen(border, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(circle);
        p.setPen(AppColors::getTextPrimary(this));
        p.setFont(AppTheme::font(13, 800));
        p.drawText(circle, Qt::AlignCenter, QString(_letter));
        p.setFont(AppTheme::font(15, 600));
        // The text starts 14 + 28 + 12 = 54 px from the left edge and is 28 + 44 = 72 px narrower
        // than the card, which leaves 18 px free on the right. In a widget 320 px wide, the card
        // is 318 and the text 246.
        const QRectF textRect(circle.right() + 12, r.top() + 6, r.width() - circle.width() - 44, r.height() - 12);
        p.drawText(textRect, Qt::AlignVCenter | Qt::TextWordWrap, _text);
    }

private:
    QChar _letter;
    QString _text;
};

// For texts that can run over several lines, such as the question, the solution and the summary.
QLabel* retestLabel(const QString& text, int px, int weight, const QString& role, QWidget* parent) {
    QLabel* l = frame::label(text, px, weight, role, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

// The topic is moved into the member before the body runs, because titleText() reads _topic for
// both the accessible name and the visible title.
RetestScreen::RetestScreen(std::optional<QString> topic, QWidget* parent) : QWidget(parent), _topic(std::move(topic)) {
    setObjectName(QStringLiteral("retestScreen"));
    setAccessibleName(titleText());
    mock_page::paintBackground(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 10, 16, 16);
    outer->setSpacing(12);
    _topBar = new QWidget(this);
    auto* bar = new QHBoxLayout(_topBar);
    bar->setContentsMargins(0, 0, 0, 0);
    QToolButton* closeButton =
        frame::iconButton(QStringLiteral("close"), QStringLiteral("Close"), ThemeColor::TextPrimary, _topBar, 22);
    closeButton->setObjectName(QStringLiteral("retestClose"));
    connect(closeButton, &QToolButton::clicked, this, &RetestScreen::requestClose);
    bar->addWidget(closeButton);
    QLabel* title = frame::label(titleText(), 18, 800, QStringLiteral("primary"), _topBar);
    title->setObjectName(QStringLiteral("retestTitle"));
    bar->addWidget(title, 1);
    outer->addWidget(_topBar);
    _body = new QWidget(this);
    _bodyLayout = new QVBoxLayout(_body);
    _bodyLayout->setContentsMargins(0, 0, 0, 0);
    _bodyLayout->setSpacing(12);
    // The body takes the height left under the top bar. render() replaces only what is inside it,
    // so the bar and its close button survive each change of view.
    outer->addWidget(_body, 1);

    // The questions are prepared after a short pause, on the clock so tests can move time.
    ClockTimer* timer = Clock::current().createTimer(this);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, this, &RetestScreen::finishLoading);
    timer->start(kLoadDelayMs);
    // Draws the first view; finishLoading() renders again once the questions are in place.
    render();
}

// Each entry holds the question, its options, the index of the right option and the solution. That
// index counts from 0 in the order listed, which is also the order on screen: in the first
// question 3² - 2 = 7 is option 0, shown as A. Reordering options means changing the index too.
QList<RetestScreen::Question> RetestScreen::builtInQuestions() {
    return {
        {QStringLiteral("If x + 1/x = 3, what is the value of x\u00B2 + 1/x\u00B2?"),
         {QStringLiteral("7"), QStringLiteral("9"), QStringLiteral("6"), QStringLiteral("11")}, 0,
         QStringLiteral("(x + 1/x)\u00B2 = x\u00B2 + 1/x\u00B2 + 2 => 3\u00B2 - 2 = 7.")},
        {QStringLiteral("A can do a piece of work in 12 days and B in 15 days. Working together, how many days will "
                        "they take?"),
         {QStringLiteral("6.67 days"), QStringLiteral("7.5 days"), QStringLiteral("5.5 days"), QStringLiteral("8 days")},
         0, QStringLiteral("1/A + 1/B = 1/12 + 1/15 = 9/60 = 3/20. Total days = 20/3 = 6.67 days.")},
        {QStringLiteral("Pointing to a photograph, a woman says: \"He is the only son of the father of my sister's "
                        "brother.\" How is the person related to the woman?"),
         {QStringLiteral("Brother"), QStringLiteral("Father"), QStringLiteral("Uncle"), QStringLiteral("Cousin")}, 0,
         QStringLiteral("Father of my sister's brother = Woman's father. Only son of her father = Woman's brother.")},
    };
}

// Without a topic the title is the general one; with "Algebra" it reads "Retest: Algebra".
QString RetestScreen::titleText() const {
    return _topic ? QStringLiteral("Retest: ") + *_topic : QStringLiteral("Retest Mistake Drill");
}

// The questions must be stored before render() runs, as it compares the index with their number.
// An empty list would lead straight to the summary.
void RetestScreen::finishLoading() {
    _questions = builtInQuestions();
    _isLoading = false;
    render();
}

void RetestScreen::chooseOption(int index) {
    // The answered view still shows clickable options, so this is what makes the first answer
    // final and keeps the score from rising twice for one question. It also keeps the index within
    // the list for the lines below.
    if (_isLoading || _answered || _currentIndex >= _questions.size()) return;
    if (index < 0 || index >= _questions[_currentIndex].options.size()) return;
    _selectedOption = index;
    _answered = true;
    if (index == _questions[_currentIndex].correct) ++_score;
    // Replaces the very button whose click led here. That works because mock_page::clear() puts
    // off the deletion until control is back in the event loop.
    render();
}

// Moves on only from an answered question, so none can be skipped. After the last of three the
// index goes from 2 to 3 and render() shows the summary, where _answered is false and a further
// call does nothing.
void RetestScreen::nextQuestion() {
    if (!_answered) return;
    ++_currentIndex;
    _answered = false;
    _selectedOption.reset();
    render();
}

// Serves both the close button and the button of the summary. The signal goes out first, so
// directly connected slots run while the page is still in place. If one of them has already
// navigated away, the page is no longer current and close() does nothing.
void RetestScreen::requestClose() {
    Q_EMIT closeRequested();
    mock_nav::close(this);
}

void RetestScreen::render() {
    // Built afresh: the old view goes once control has left its buttons.
    mock_page::clear(_bodyLayout);
    // The bar holds the close button, so that button is out of reach as well while the questions
    // load.
    _topBar->setVisible(!_isLoading);
    if (_isLoading) {
        auto* spinner = new SmallSpinner(36, _body);
        spinner->setObjectName(QStringLiteral("retestLoading"));
        _bodyLayout->addStretch(1);
        _bodyLayout->addWidget(spinner, 0, Qt::AlignCenter);
        _bodyLayout->addStretch(1);
        return;
    }
    // This comparison is what allows buildQuestionView() to index _questions without a check of
    // its own.
    _bodyLayout->addWidget(_currentIndex < _questions.size() ? buildQuestionView() : buildCompletedView(), 1);
}

// Needs _currentIndex to be inside _questions. The view is a snapshot: counter, score and option
// looks are fixed when it is built, so a change of state shows only after another render().
QWidget* RetestScreen::buildQuestionView() {
    const Question& question = _questions[_currentIndex];
    auto* view = new QWidget(_body);
    view->setObjectName(QStringLiteral("retestQuestionView"));
    auto* col = new QVBoxLayout(view);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);

    auto* row = new QHBoxLayout();
    QLabel* counter = frame::label(QStringLiteral("Question ") + QString::number(_currentIndex + 1) +
                                       QStringLiteral(" of ") + QString::number(_questions.size()),
                                   13, 700, QStringLiteral("secondary"), view);
    counter->setObjectName(QStringLiteral("retestCounter"));
    QLabel* score = frame::label(QStringLiteral("Score: ") + QString::number(_score), 13, 800,
                                 QStringLiteral("accent"), view);
    score->setObjectName(QStringLiteral("retestScore"));
    row->addWidget(counter, 1);
    row->addWidget(score);
    col->addLayout(row);

    auto* progress = new QProgressBar(view);
    progress->setObjectName(QStringLiteral("retestProgress"));
    progress->setRange(0, int(_questions.size()));
    // Counts the question on screen, not those already answered: of three, the first fills a third
    // and the last fills the bar before it is answered.
    progress->setValue(_currentIndex + 1);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    progress->setAccessibleName(QStringLiteral("Progress"));
    col->addWidget(progress);

    auto* card = new frame::Panel(view);
    card->setRadius(16);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(16, 14, 16, 14);
    QLabel* text = retestLabel(question.q, 17, 700, QStringLiteral("primary"), card);
    text->setObjectName(QStringLiteral("retestQuestion"));
    cardCol->addWidget(text);
    col->addWidget(card);

    for (int i = 0; i < question.options.size(); ++i) {
        // 65 is the code of "A", so index 2 gives "C".
        auto* option = new RetestOption(QChar(65 + i), question.options[i], view);
        option->setObjectName(QStringLiteral("retestOption") + QString::number(i));
        QString look = QStringLiteral("plain");
        // The right option is tested first, so it turns green whether or not it was the one
        // chosen. With option 0 correct and 2 chosen, 0 is "correct", 2 is "wrong", and 1 and 3
        // stay "plain". An empty _selectedOption equals no index.
        if (_answered && i == question.correct) look = QStringLiteral("correct");
        else if (_answered && _selectedOption == i) look = QStringLiteral("wrong");
        else if (!_answered && _selectedOption == i) look = QStringLiteral("selected");
        option->setLook(look);
        // The index is captured by value, as the loop variable is gone by the time of the click.
        connect(option, &QAbstractButton::clicked, this, [this, i] { chooseOption(i); });
        col->addWidget(option);
    }

    // The solution and the button onward exist only once an answer is in, which matches the guard
    // in nextQuestion().
    if (_answered) {
        auto* box = new frame::Panel(view);
        box->setObjectName(QStringLiteral("retestSolutionBox"));
        box->setFill(frame::Panel::Fill::Custom, frame::withAlpha(QColor(AppColors::Shade::sky400), 0.08));
        box->setBorder(frame::withAlpha(QColor(AppColors::Shade::sky400), 0.3));
        box->setRadius(14);
        auto* boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(box);
        icon->setPixmap(Icon::pixmap(QStringLiteral("info"), 18, QColor(AppColors::Shade::sky400)));
        // Aligned to the top, so the icon stays beside the first line when the solution wraps.
        boxRow->addWidget(icon, 0, Qt::AlignTop);
        QLabel* solution =
            retestLabel(QStringLiteral("Solution: ") + question.solution, 14, 500, QStringLiteral("primary"), box);
        solution->setObjectName(QStringLiteral("retestSolution"));
        boxRow->addWidget(solution, 1);
        col->addWidget(box);
        // Only the label differs on the last question. The same nextQuestion() runs, and its step
        // past the end brings up the summary.
        const bool last = _currentIndex + 1 >= _questions.size();
        auto* next = new GradientButton(last ? QStringLiteral("Complete Retest") : QStringLiteral("Next Question"), view);
        next->setObjectName(QStringLiteral("retestNext"));
        next->setFill(QColor(AppColors::Shade::sky400));
        next->setMinimumHeight(48);
        connect(next, &QAbstractButton::clicked, this, &RetestScreen::nextQuestion);
        col->addWidget(next);
    }
    // Takes up the spare height, so the question and its options stay packed at the top.
    col->addStretch(1);
    return view;
}

// The score cannot exceed the number of questions, as each adds at most one point: two right
// answers of three read "You answered 2 out of 3 questions correctly."
QWidget* RetestScreen::buildCompletedView() {
    auto* view = new QWidget(_body);
    view->setObjectName(QStringLiteral("retestCompletedView"));
    auto* col = new QVBoxLayout(view);
    col->setSpacing(12);
    // Together with the stretch at the end, this centres the summary vertically.
    col->addStretch(1);
    auto* trophy = new QLabel(view);
    trophy->setPixmap(Icon::pixmap(QStringLiteral("emoji_events"), 48, QColor(AppColors::Shade::emerald500)));
    trophy->setAlignment(Qt::AlignCenter);
    col->addWidget(trophy);
    QLabel* done = frame::label(QStringLiteral("Retest Completed!"), 22, 800, QStringLiteral("primary"), view);
    done->setAlignment(Qt::AlignCenter);
    col->addWidget(done);
    QLabel* summary = retestLabel(QStringLiteral("You answered ") + QString::number(_score) + QStringLiteral(" out of ") +
                                      QString::number(_questions.size()) + QStringLiteral(" questions correctly."),
                                  15, 500, QStringLiteral("secondary"), view);
    summary->setObjectName(QStringLiteral("retestSummary"));
    summary->setAlignment(Qt::AlignCenter);
    col->addWidget(summary);
    auto* back = new GradientButton(QStringLiteral("Back to Analysis"), view);
    back->setObjectName(QStringLiteral("retestBack"));
    back->setFill(QColor(AppColors::Shade::emerald500));
    back->setMinimumHeight(48);
    connect(back, &QAbstractButton::clicked, this, &RetestScreen::requestClose);
    col->addWidget(back);
    col->addStretch(1);
    return view;
}
