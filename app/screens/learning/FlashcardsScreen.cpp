/*
 * Shows one deck of two-sided cards and lets the user move through it. A load fills the deck first
 * from the store and then, after an awaited refresh, from whatever deck that returns. Category,
 * position and visible side are held by the screen; each user action changes them and then calls
 * render(), which pushes them into the chips, counter, bar, card and button. The position counts
 * within the filtered deck, not the whole one, so it must be reset or checked whenever the filter
 * or the deck changes. The card widget only paints what it was last given and reports clicks.
 */
#include "screens/learning/FlashcardsScreen.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "screens/learning/LearningParts.h"
#include "services/learning/ContentLoader.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "theme/FocusRing.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/ThinBar.h"
#include "widgets/navigation/FrameStyle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextOption>
#include <QVBoxLayout>

namespace {

const QColor kFlashAmber(0xFFF59E0B);


} // namespace

// ---- FlashcardFace ----

FlashcardFace::FlashcardFace(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("flashcard"));
    // Focus by Tab as well as by click, so that the card can be flipped from the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Takes the card and the side together, so text, badge and colours cannot come from two different
// states. The accessible name follows the visible side: a screen reader hears the answer only
// after the flip.
void FlashcardFace::setCard(const FlashcardItem& card, bool showAnswer) {
    _card = card;
    _back = showAnswer;
    setAccessibleName(showAnswer ? card.back : card.front);
    setAccessibleDescription(showAnswer ? QStringLiteral("Tap to view question")
                                        : QStringLiteral("Tap anywhere to reveal answer"));
    update();
}

// The base class handles Space; Return and Enter are added here. click() emits the same clicked
// signal as the mouse, so every way of flipping ends in FlashcardsScreen::flip().
void FlashcardFace::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void FlashcardFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor sky = learning_ui::kSky;
    // An outline is painted half outside its rectangle, so the box is drawn in by 1 px: the usual
    // 1.5 px line reaches 0.75 px outward and stays within the widget.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    // Colour already tells front from back, so keyboard focus is shown by a thicker line instead.
    p.setPen(QPen(_back ? sky : AppColors::getCardBorder(this), FocusRing::shown(this) ? 2.5 : 1.5));
    p.setBrush(_back ? frame::withAlpha(sky, 0.08) : AppColors::getCardSurface(this));
    p.drawRoundedRect(box, 22, 22);

    const QRectF inner = box.adjusted(20, 18, -20, -18);
    // Badge: the category as stored, else "GENERAL".
    const QString badge = _card.category.value_or(QStringLiteral("GENERAL"));
    p.setFont(AppTheme::font(11, 800));
    const QFontMetrics badgeMetrics = p.fontMetrics();
    // The 60 px held back keep a long category clear of the icon. With an inner width of 300 the
    // text takes at most 240, the badge 256 with its padding, and the icon starts at 278, which
    // leaves a gap of 22.
    const QString badgeText = badgeMetrics.elidedText(badge, Qt::ElideRight, int(inner.width() - 60));
    const QRectF badgeBox(inner.left(), inner.top(), badgeMetrics.horizontalAdvance(badgeText) + 16, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(frame::withAlpha(sky, 0.15));
    p.drawRoundedRect(badgeBox, 8, 8);
    p.setPen(sky);
    p.drawText(badgeBox, Qt::AlignCenter, badgeText);
    Icon::paint(p, QRectF(inner.right() - 22, inner.top(), 22, 22),
                _back ? QStringLiteral("check_circle_outline") : QStringLiteral("flip"), sky);

    // The hint along the bottom.
    p.setFont([] {
        QFont f = AppTheme::font(12, 400);
        f.setItalic(true);
        return f;
    }());
    p.setPen(AppColors::getTextMuted(this));
    const QRectF hint(inner.left(), inner.bottom() - 20, inner.width(), 20);
    p.drawText(hint, Qt::AlignCenter,
               _back ? QStringLiteral("Tap to view question") : QStringLiteral("Tap anywhere to reveal answer"));

    // The text, centred between the badge and the hint, line breaks kept; the memory aid below it on the back.
    const QRectF middle(inner.left(), badgeBox.bottom() + 10, inner.width(), hint.top() - badgeBox.bottom() - 20);
    QTextOption option(Qt::AlignCenter);
    // A word longer than the line is broken inside itself rather than running past the card's
    // edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    p.setFont(AppTheme::font(_back ? 16 : 19, 700));
    const QString text = _back ? _card.back : _card.front;
    // Measured with the painter's current font and the same option as the drawing below, so the
    // font has to be set first. The height of 10000 is only room to measure in: it lets the text
    // report its full wrapped height.
    const QRectF textNeed = p.boundingRect(QRectF(0, 0, middle.width(), 10000), text, option);
    qreal mnemonicHeight = 0;
    // Stays null unless the back is showing and the card has a memory aid; the drawing step below
    // tests for that.
    QString mnemonic;
    if (_back && _card.mnemonic) {
        mnemonic = QStringLiteral("💡 Mnemonic: ") + *_card.mnemonic;
        QFont f = AppTheme::font(13, 600);
        const QFontMetricsF fm(f);
        // Measured 24 px narrower because the text is later inset by 12 on each side. The 20 is
        // the padding above and below the text, the 14 the gap over the box: text 32 px high gives
        // 66 here and a box of 52.
        mnemonicHeight = fm.boundingRect(QRectF(0, 0, middle.width() - 24, 10000), Qt::AlignCenter | Qt::TextWordWrap,
                                         mnemonic).height() + 20 + 14;
    }
    // Text and memory aid are centred as one block. With 198 px available, 60 of text and 66 of
    // memory aid make 126, so the block starts 36 px down. The cap keeps the start from rising
    // above the area when the text is too long.
    const qreal total = std::min(middle.height(), textNeed.height() + mnemonicHeight);
    qreal top = middle.top() + (middle.height() - total) / 2;
    p.setPen(AppColors::getTextPrimary(this));
    // When both do not fit, the memory aid keeps its height and the main text gets the rest.
    const QRectF textBox(middle.left(), top, middle.width(), std::min(textNeed.height(), middle.height() - mnemonicHeight));
    p.drawText(textBox, text, option);
    if (!mnemonic.isNull()) {
        const QRectF amber(middle.left(), textBox.bottom() + 14, middle.width(), mnemonicHeight - 14);
        p.setPen(Qt::NoPen);
        p.setBrush(frame::withAlpha(kFlashAmber, 0.10));
        p.drawRoundedRect(amber, 12, 12);
        p.setPen(kFlashAmber);
        p.setFont(AppTheme::font(13, 600));
        p.drawText(amber.adjusted(12, 10, -12, -10), Qt::AlignCenter | Qt::TextWordWrap, mnemonic);
    }
}

// ---- FlashcardsScreen ----

const QStringList& FlashcardsScreen::categories() {
    // Built once and shared by all callers. Entries must be upper case, because filtered()
    // compares them with an upper-cased category, and their order is also the order of the pills,
    // which render() relies on when it restores focus.
    static const QStringList list = {QStringLiteral("ALL"), QStringLiteral("QUANT"), QStringLiteral("VOCAB"),
                                     QStringLiteral("GENERAL AWARENESS"), QStringLiteral("REASONING")};
    return list;
}

// These go to the loader as its last resort. Each one uses a category that has a chip, but none is
// in REASONING, so with this deck that chip shows the empty notice.
QList<FlashcardItem> FlashcardsScreen::samples() {
    return {
        {QStringLiteral("1"), QStringLiteral("Pythagorean Triplets with smallest odd number 7"),
         QStringLiteral("7, 24, 25\n\nRule: For odd number 2m+1, other sides are 2m(m+1) and 2m(m+1)+1. Here 2m+1=7 "
                        "=> m=3, sides 24 & 25."),
         QStringLiteral("QUANT"), QStringLiteral("Remember: 7² = 49 = 24 + 25")},
        {QStringLiteral("2"), QStringLiteral("What does \"Ephemeral\" mean?"),
         QStringLiteral("Lasting for a very short time; transient; fleeting.\n\nSynonyms: Evaporating, evanescent, "
                        "fugacious, momentary."),
         QStringLiteral("VOCAB"), QStringLiteral("E-ph-emeral sounds like \"e-femur\" - breaks quickly!")},
        {QStringLiteral("3"), QStringLiteral("Fundamental Duties Article & Amendment"),
         QStringLiteral("Article 51A under Part IVA.\n\nAdded by 42nd Constitutional Amendment Act, 1976 on the "
                        "recommendation of a committee (Originally 10, 11th added by 86th CAA 2002)."),
         QStringLiteral("GENERAL AWARENESS"), QStringLiteral("Part 4A • Art 51A • 42nd Amendment")},
        {QStringLiteral("4"), QStringLiteral("Sum of First n Natural Odd Numbers"),
         QStringLiteral("Sum = n²\n\nExample: 1 + 3 + 5 = 9 = 3²."), QStringLiteral("QUANT"),
         QStringLiteral("Square the count of odd terms directly.")},
    };
}

ContentSource FlashcardsScreen::source() {
    // The function at the end reads a record into FlashcardItem and writes it out again, so what
    // comes back has the form this screen's own model gives it.
    return ContentSource{StoreKeys::flashcards, QStringLiteral("/flashcards"), "cards",
                         QStringLiteral("[Flashcards] Load error, using offline deck: "),
                         [](const Json& item) { return FlashcardItem::fromJson(item).toJson(); }};
}

// The category must be given in upper case: a card stored as "Vocab" matches "VOCAB". A card
// without a category appears only under "ALL", even though its badge reads "GENERAL".
QList<FlashcardItem> FlashcardsScreen::filtered(const QList<FlashcardItem>& cards, const QString& category) {
    if (category == u"ALL") return cards;
    QList<FlashcardItem> out;
    for (const FlashcardItem& card : cards)
        if (card.category.value_or(QString()).toUpper() == category) out.append(card);
    return out;
}

FlashcardsScreen::FlashcardsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("flashcardsScreen"));
    setAccessibleName(QStringLiteral("Smart Flashcards"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 14);
    outer->setSpacing(10);
    outer->addWidget(learning_ui::appBar(QStringLiteral("Smart Flashcards"), QStringLiteral("flashcards"),
                                         [this] { Q_EMIT backRequested(); }, this));

    _stack = new QStackedWidget(this);
    auto* loading = new QWidget(_stack);
    auto* loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new learning_ui::Spinner(loading), 0, Qt::AlignCenter);
    // The spinner has to be added first: render() picks pages by number, 0 for loading and 1 for
    // the content.
    _stack->addWidget(loading);

    auto* content = new QWidget(_stack);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(12);
    // Left empty here; render() puts the pill bar in and replaces it when the selection changes.
    _chipsHost = new QWidget(content);
    auto* chipsLayout = new QVBoxLayout(_chipsHost);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_chipsHost);

    _empty = learning_ui::label(QString(), 14, 500, ThemeColor::TextMuted, content);
    _empty->setObjectName(QStringLiteral("flashcardsEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    // The notice and the deck take the same stretch in the column, and render() shows just one of
    // them, so either fills the space under the chips.
    column->addWidget(_empty, 1);

    _deck = new QWidget(content);
    auto* deck = new QVBoxLayout(_deck);
    deck->setContentsMargins(0, 0, 0, 0);
    deck->setSpacing(10);
    auto* row = new QHBoxLayout();
    _counter = learning_ui::label(QString(), 13, 600, ThemeColor::TextMuted, _deck);
    _counter->setObjectName(QStringLiteral("flashcardCounter"));
    _side = learning_ui::label(QString(), 13, 700, learning_ui::kSky, _deck);
    _side->setObjectName(QStringLiteral("flashcardSide"));
    row->addWidget(_counter, 1);
    row->addWidget(_side);
    deck->addLayout(row);
    // The 5 px progress bar: (index + 1) of count.
    auto* bar = new ThinBar(5, learning_ui::kSky, _deck);
    bar->setObjectName(QStringLiteral("flashcardProgress"));
    // Kept as a plain QWidget pointer, which render() casts back to ThinBar without a check.
    // Nothing but a ThinBar may be stored here.
    _bar = bar;
    deck->addWidget(bar);
    _face = new FlashcardFace(_deck);
    // The face never turns itself over: the click changes the screen's state, and render() hands
    // the new side back to it.
    connect(_face, &QAbstractButton::clicked, this, &FlashcardsScreen::flip);
    deck->addWidget(_face, 1);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    auto* prev = new QPushButton(QStringLiteral("Previous"), _deck);
    prev->setObjectName(QStringLiteral("flashcardPrevious"));
    prev->setProperty("frameButton", QStringLiteral("outlined"));
    connect(prev, &QPushButton::clicked, this, &FlashcardsScreen::previous);
    _next = new QPushButton(QStringLiteral("Next Card"), _deck);
    _next->setObjectName(QStringLiteral("flashcardNext"));
    _next->setProperty("frameButton", QStringLiteral("accentBlackLabel"));
    connect(_next, &QPushButton::clicked, this, &FlashcardsScreen::next);
    buttons->addWidget(prev, 1);
    buttons->addWidget(_next, 1);
    deck->addLayout(buttons);
    column->addWidget(_deck, 1);
    _stack->addWidget(content);
    outer->addWidget(_stack, 1);

    // Both calls need the widgets built above. The load runs at once up to its first wait, so a
    // stored deck is already drawn before the constructor returns.
    render();
    async::startDetached(_loadFlashcards(), QStringLiteral("flashcards load"));
}

void FlashcardsScreen::selectCategory(const QString& category) {
    // A repeated click changes nothing, so the user keeps the place in the deck, and a name
    // without a chip is ignored.
    if (category == _selectedCategory || !categories().contains(category)) return;
    _selectedCategory = category;
    // The old position belonged to another filtered deck and would mean a different card in this
    // one.
    _currentIndex = 0;
    _showAnswer = false;
    render();
}

void FlashcardsScreen::flip() {
    _showAnswer = !_showAnswer;
    render();
}

void FlashcardsScreen::previous() {
    if (_currentIndex <= 0) return;
    --_currentIndex;
    // A card reached by stepping opens on its front, so its answer is not given away.
    _showAnswer = false;
    render();
}

void FlashcardsScreen::next() {
    const qsizetype count = filtered(_cards, _selectedCategory).size();
    // With four cards, index 2 moves on to 3; at index 3 the test 4 < 4 fails, so the message
    // appears and the last card stays where it is.
    if (_currentIndex + 1 < count) {
        ++_currentIndex;
        _showAnswer = false;
        render();
        return;
    }
    learning_ui::snack(this, QStringLiteral("Deck Completed! Great revision session! 🎉"));
}

// Draws nothing itself, so the caller must render afterwards. If the filtered deck now has four
// cards, index 5 goes back to 0 while index 2 is kept.
void FlashcardsScreen::setCards(const QList<FlashcardItem>& cards) {
    _cards = cards;
    // A new deck shows its front, and the position survives only while it is still inside the filtered deck,
    // so the counter, the bar, the button and the card always describe the same card.
    _showAnswer = false;
    if (_currentIndex >= filtered(_cards, _selectedCategory).size()) _currentIndex = 0;
}

// Works in two steps: the stored deck is shown before anything is awaited, then the refresh may
// replace it. The guard pointer is taken first because the screen can be destroyed during the
// wait.
QCoro::Task<> FlashcardsScreen::_loadFlashcards() {
    QPointer<FlashcardsScreen> self(this);
    ContentLoader& loader = ContentLoader::instance();
    const ContentSource spec = source();
    QList<FlashcardItem> stored;
    // Read where the store keeps them, without a copy of every stored record first.
    loader.forEachStored(spec, [&stored](const Json& item) { stored.append(FlashcardItem::fromJson(item)); });
    if (!stored.isEmpty()) {
        setCards(stored);
        _isLoading = false;
    } else {
        _isLoading = true;
    }
    render();
    JsonList sampleJson;
    for (const FlashcardItem& card : samples()) sampleJson.push_back(card.toJson());
    // The second argument says whether a deck is already on show. The samples travel as JSON, the
    // form in which the loader also returns its result.
    const std::optional<JsonList> next = co_await loader.refresh(spec, !_cards.isEmpty(), sampleJson);
    // Must come before any member is touched: after the wait, the screen may be gone.
    if (!self) co_return;
    // No result means the deck on screen stays, along with its position and visible side.
    if (next) {
        QList<FlashcardItem> cards;
        for (const Json& item : *next) cards.append(FlashcardItem::fromJson(item));
        setCards(cards);
    }
    // Cleared with or without a new deck, so the spinner always gives way once the refresh has
    // returned. The signal follows the last render, and listeners find the finished state.
    _isLoading = false;
    render();
    Q_EMIT loadFinished();
}

void FlashcardsScreen::render() {
    _stack->setCurrentIndex(_isLoading ? 0 : 1);
    if (_isLoading) return;

    // The chips: rebuilt only when the selection they show is stale.
    auto* bar = _chipsHost->findChild<CategoryPillBar*>();
    if (!bar || bar->selectedCategory() != _selectedCategory) {
        // Asked before the bar is hidden, since hiding it takes the focus away.
        const bool hadFocus = bar && bar->isAncestorOf(QApplication::focusWidget());
        // A pill's own click gets here: the old bar leaves the screen and the chips' host now and is deleted from
        // the event loop, never inside that click.
        if (bar) {
            bar->hide();
            _chipsHost->layout()->removeWidget(bar);
            // Without a parent the old bar can no longer be found by findChild() above, should
            // render() run again before it is deleted.
            bar->setParent(nullptr);
            bar->deleteLater();
        }
        bar = new CategoryPillBar(categories(), _selectedCategory, [this](const QString& c) { selectCategory(c); },
                                  {}, 0, _chipsHost);
        bar->setChipLook(QStringLiteral("choice"));
        _chipsHost->layout()->addWidget(bar);
        // The replaced bar took the focused pill with it. Focus goes to the selected pill of the
        // new bar, found by its place in categories(), so keyboard users can carry on from there.
        if (hadFocus) {
            const auto pills = bar->findChildren<QPushButton*>(QStringLiteral("categoryPill"));
            const qsizetype at = categories().indexOf(_selectedCategory);
            if (at >= 0 && at < pills.size()) pills[at]->setFocus();
        }
    }

    const QList<FlashcardItem> deck = filtered(_cards, _selectedCategory);
    _empty->setVisible(deck.isEmpty());
    _deck->setVisible(!deck.isEmpty());
    // The deck widgets keep their old contents here, which is harmless to the display because they
    // are hidden.
    if (deck.isEmpty()) {
        _empty->setText(QStringLiteral("No flashcards found for ") + _selectedCategory);
        return;
    }
    // The deck is not empty at this point, so the upper bound is at least 0 and the lookup below
    // stays inside the list.
    const int shown = std::clamp(_currentIndex, 0, int(deck.size()) - 1);
    // Positions count from 0 and are shown from 1. In a deck of four, index 0 reads "Card 1 of 4"
    // with the bar at 0.25; index 3 fills the bar and turns the button into "Finish Deck".
    _counter->setText(QStringLiteral("Card %1 of %2").arg(_currentIndex + 1).arg(deck.size()));
    _side->setText(_showAnswer ? QStringLiteral("Answer Side") : QStringLiteral("Tap Card to Flip"));
    static_cast<ThinBar*>(_bar)->setShare(double(_currentIndex + 1) / double(deck.size()));
    _face->setCard(deck[shown], _showAnswer);
    _next->setText(_currentIndex + 1 < deck.size() ? QStringLiteral("Next Card") : QStringLiteral("Finish Deck"));
}
