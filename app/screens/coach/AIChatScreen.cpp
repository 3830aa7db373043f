/*
 * Runs a chat page with an AI coach: persona choice, suggested prompts, a message list, typed or
 * dictated input and a confirmed clear. _messages holds the whole conversation, while _bubbles
 * holds widgets only for its tail, from _messages[_firstBuilt] on; appending drops bubbles far
 * above the bottom and scrolling up rebuilds them. A question goes through _sendMessage, which
 * shows it, awaits AssistantService with the earlier messages as history, and appends the reply or
 * an error text. The page can close during a wait, so coroutines that use it afterwards check a
 * QPointer first.
 */
#include "screens/coach/AIChatScreen.h"

#include "core/Async.h"
#include "core/Log.h"
#include "platform/SpeechRecognizer.h"
#include "screens/coach/ChatParts.h"
#include "services/coach/AssistantException.h"
#include "services/coach/AssistantService.h"
#include "services/infra/ConnectivityService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/Skeleton.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ThemeFollow.h"

#include <QButtonGroup>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

namespace {
// A widget leaving the chat goes from the screen and the layout at once and is deleted once control is back in the
// event loop: it may be the sender of the signal being handled (a prompt's click sends a message, which takes the
// prompts away), and events about it may still be on their way to a screen reader.
void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    // Leaving the layout now, not at deletion, keeps its item count and indexes right for the
    // inserts that may follow in the same turn.
    if (QWidget* parent = widget->parentWidget(); parent && parent->layout()) parent->layout()->removeWidget(widget);
    widget->deleteLater();
}

const QString kOfflineNotice = QStringLiteral(
    "📡 You're offline. The AI Study Coach needs an internet connection — your message wasn't sent.");
const QString kUnreachable = QStringLiteral("Could not reach the AI Study Coach. Please try again.");
const QString kMicSnack =
    QStringLiteral("Microphone permission required for voice search. Please enable it in Settings.");
const QColor kCoachSky(AppColors::Shade::sky400);

// A painted tile with the sparkle on the sky-to-violet gradient (the header's, larger than the avatar).
QWidget* coachHeaderTile(QWidget* parent) { return makeCoachAvatar(parent, 40); }

class CoachRule : public QWidget {
public:
    explicit CoachRule(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColors::getCardBorder(this)); }
};

class CoachBadge : public QLabel {
public:
    CoachBadge(const QString& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setFont(AppTheme::font(10, 800));
        setContentsMargins(6, 2, 6, 2);
        // The text is drawn by QLabel, so its colour has to come through the palette rather than
        // from the painter below.
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, kCoachSky);
        setPalette(pal);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // The inner scope ends this painter before QLabel opens its own; two painters may not
            // be active on one widget at the same time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(frame::withAlpha(kCoachSky, 0.15));
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        QLabel::paintEvent(event);
    }
};

// "Clear Conversation History?": true only for "Clear Chat".
class ClearChatDialog : public OverlayCard {
public:
    ClearChatDialog() : OverlayCard(Shape::Card) {
        setObjectName(QStringLiteral("clearChatDialog"));
        const QString title = QStringLiteral("Clear Conversation History?");
        setAccessibleName(title);
        frame::setAccessibleRole(this, QAccessible::Dialog);
        setClosesWithFrame(true);
        setCardWidthLimit(380);
        setDismissResult(false);
        QWidget* content = scrollPage()->column();
        QVBoxLayout* column = body();
        column->setContentsMargins(22, 22, 22, 20);
        column->setSpacing(10);
        auto* icon = new QLabel(content);
        icon->setPixmap(Icon::pixmap(QStringLiteral("delete_outline"), 28, QColor(AppColors::Shade::red500),
                                     devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        icon->setFixedSize(56, 56);
        column->addWidget(icon, 0, Qt::AlignHCenter);
        auto* heading = frame::label(title, 18, 800, QStringLiteral("primary"), content);
        heading->setAlignment(Qt::AlignCenter);
        heading->setWordWrap(true);
        column->addWidget(heading);
        auto* text = frame::label(
            QStringLiteral("Are you sure you want to clear all chat messages? This cannot be undone."), 14, 500,
            QStringLiteral("secondary"), content);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        column->addWidget(text);
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), content);
        cancel->setObjectName(QStringLiteral("clearChatCancel"));
        cancel->setProperty("frameButton", QStringLiteral("outlined"));
        auto* confirm = new QPushButton(QStringLiteral("Clear Chat"), content);
        confirm->setObjectName(QStringLiteral("clearChatConfirm"));
        confirm->setProperty("frameButton", QStringLiteral("danger"));
        row->addWidget(cancel, 1);
        row->addWidget(confirm, 1);
        column->addSpacing(6);
        column->addLayout(row);
        // Cancel holds the focus at first, so a key pressed out of habit does not confirm a
        // deletion that cannot be undone.
        setInitialFocus(cancel);
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { close(false); });
        QObject::connect(confirm, &QPushButton::clicked, this, [this] { close(true); });
    }

protected:
    [[nodiscard]] CardDecoration decoration() const override {
        CardDecoration card = OverlayCard::decoration();
        card.radius = 22;
        return card;
    }
};

// A free function, not a member, because the destructor starts it and the screen is gone before
// the stop completes. Exceptions are swallowed, as no page is left to show them.
QCoro::Task<> coachStopQuietly(SpeechRecognizer* speech) {
    try {
        co_await speech->stop();
    } catch (...) {
    }
}

} // namespace

// Typing stops at the field's limit, but a dictated text already in the field is kept whole, so the coach
// client can say it is too long rather than the field cutting the user's words.
class CoachInputValidator : public QValidator {
public:
    explicit CoachInputValidator(QObject* parent) : QValidator(parent) {}
    // The length of the dictated text now in the field. validate takes the larger of this and the
    // field limit, so a short dictation never lowers the limit, and a long one can be edited but
    // not made longer.
    qsizetype allowed = AIChatScreen::kFieldLimit;
    // QLineEdit refuses typing that comes out Invalid and emits returnPressed only for Acceptable
    // text. The raised limit is therefore also what lets Enter send a long dictation.
    State validate(QString& input, int&) const override {
        return input.size() <= std::max<qsizetype>(AIChatScreen::kFieldLimit, allowed) ? Acceptable : Invalid;
    }
};

// The id is both the key for selectPersona and the name shown in the header and placeholder. The
// list's order is that of the tiles and pills, and its first entry is the default and the
// fallback, so it must not be empty. Being static, it is built once and the references handed out
// by persona() stay valid.
const QList<CoachPersona>& AIChatScreen::personas() {
    static const QList<CoachPersona> list = {
        {QStringLiteral("Exam Strategist"), QStringLiteral("🎯 Exam Strategist"),
         QStringLiteral("Roadmaps & Target Sprints"), QColor(0xFF38BDF8),
         {QStringLiteral("How do I score 30+ in SBI PO Quant in 28 days?"),
          QStringLiteral("Create a 7-day mock test & revision roadmap"),
          QStringLiteral("Analyze my weak areas based on today's study stats")}},
        {QStringLiteral("Doubt Solver"), QStringLiteral("💡 Doubt Solver"), QStringLiteral("Formulas & Concepts"),
         QColor(0xFF8B5CF6),
         {QStringLiteral("Explain Quadratic Equations signs trick with examples"),
          QStringLiteral("Shortcut to solve 8-person circular seating puzzles"),
          QStringLiteral("How to eliminate options in Reading Comprehension")}},
        {QStringLiteral("Revision Coach"), QStringLiteral("⚡ Revision Coach"), QStringLiteral("Active Recall Quizzes"),
         QColor(0xFF10B981),
         {QStringLiteral("Quiz me on 5 high-frequency Banking GK terms"),
          QStringLiteral("Rapid-fire review on Percentage to Fraction values"),
          QStringLiteral("Test my knowledge on Syllogism \"Only a few\" rules")}},
        {QStringLiteral("Schedule Planner"), QStringLiteral("📅 Schedule Planner"),
         QStringLiteral("Routine & Time Pacing"), QColor(0xFFF59E0B),
         {QStringLiteral("What should I prioritize on my schedule today?"),
          QStringLiteral("Add a task: \"Revise SBI PO Mock #4 Errors\" tomorrow"),
          QStringLiteral("Plan a 3-hour Pomodoro routine for tonight")}},
    };
    return list;
}

QString AIChatScreen::welcomeText() {
    return QStringLiteral("👋 **Welcome to your Strivora AI Study Coach!**\n\n"
                          "Ask me about your syllabus, revision plan or schedule. I can also create to-dos and "
                          "timetable slots for you.\n\n"
                          "Choose a persona above or tap a quick prompt below to begin.");
}

AIChatScreen::AIChatScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("aiChatScreen"));
    setAccessibleName(QStringLiteral("AI Chat"));
    _selectedPersona = personas().first().id;
    // The welcome text is an ordinary message: it goes into the history as a model turn, and as
    // the only one it leaves the prompts card in place, which needs fewer than two.
    _messages = {ChatMessage{welcomeText(), false}};

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("aiChatContent"));
    buildContent(content);
    _loader = new SkeletonLoader(true, [] { return AIChatSkeleton(); }, content, this);
    outer->addWidget(_loader);

    // The placeholder goes after a fixed time, not when some load ends. The timer is tied to the
    // screen, so closing the page early cancels it.
    QTimer::singleShot(kPlaceholderMs, this, [this] {
        _isLoading = false;
        _loader->setLoading(false);
    });
}

// The recognizer is shared and outlives the page, so a running dictation has to be stopped here.
// Its callbacks hold a QPointer and ignore the closed page.
AIChatScreen::~AIChatScreen() {
    if (_isListening) async::startDetached(coachStopQuietly(&SpeechRecognizer::instance()), QStringLiteral("speech stop"));
}

const CoachPersona& AIChatScreen::persona() const {
    for (const CoachPersona& p : personas())
        if (p.id == _selectedPersona) return p;
    return personas().first();
}

void AIChatScreen::buildContent(QWidget* content) {
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(10);
    column->addWidget(buildHeader(content));

    auto* body = new QHBoxLayout();
    body->setSpacing(0);
    _sidebar = buildSidebar(content);
    body->addWidget(_sidebar);
    _rule = new CoachRule(content);
    body->addWidget(_rule);

    auto* right = new QVBoxLayout();
    right->setContentsMargins(8, 0, 0, 0);
    right->setSpacing(8);
    _pills = buildPills(content);
    right->addWidget(_pills);
    _list = new ScrollPage(content);
    _list->setObjectName(QStringLiteral("chatStream"));
    _list->setPageMargins(QMargins(6, 6, 6, 12));
    _listLayout = _list->columnLayout();
    _listLayout->setSpacing(14);
    // This stretch stays the last item in the column. appendBubble and setThinking count back from
    // the end and rely on it.
    _listLayout->addStretch(1);
    // Older bubbles are built while less than one view is left above, before the user runs into
    // the top.
    connect(_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value < _list->viewport()->height()) buildOlderBubbles();
    });
    connect(_list->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // The bubbles built above have been laid out: the one the user was reading stays where it was.
        if (!_scrollAnchor) return;
        const int top = _scrollAnchor->mapTo(_list->widget(), QPoint(0, 0)).y();
        // The range can move before the column has placed its children: wait until the bubble has moved down.
        if (top == _scrollAnchorTop) return;
        // Cleared before setValue, which emits valueChanged: buildOlderBubbles refuses to run
        // while an anchor is set, so a further batch could not start otherwise.
        _scrollAnchor = nullptr;
        // If the bubble stood at y = 300 with the bar at 100, the offset is 200. Once 1000 px have
        // been added above, it stands at 1300 and the bar goes to 1100, so on screen it has not
        // moved.
        _list->verticalScrollBar()->setValue(top - _scrollAnchorOffset);
    });
    right->addWidget(_list, 1);
    right->addWidget(buildConsole(content));
    body->addLayout(right, 1);
    column->addLayout(body, 1);

    // These steps use the list, the sidebar's prompt column, the persona line and the input field,
    // so they can only run once all of those have been built.
    for (const ChatMessage& m : std::as_const(_messages)) appendBubble(m);
    refreshPromptsCard();
    refreshPersonaLabels();
    applyLayout();
}

QWidget* AIChatScreen::buildHeader(QWidget* parent) {
    auto* header = new QWidget(parent);
    header->setObjectName(QStringLiteral("aiChatHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    row->addWidget(coachHeaderTile(header));
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* title = frame::label(QStringLiteral("Gemini AI Study Coach"), 18, 800, QStringLiteral("primary"), header);
    title->setObjectName(QStringLiteral("aiChatTitle"));
    title->setMinimumWidth(60);
    // The Ignored policy lets the title shrink to its 60 px minimum on a narrow page instead of
    // its text width forcing the page wider.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(new CoachBadge(QStringLiteral("2.5 Flash"), header), 0, Qt::AlignVCenter);
    texts->addLayout(titleRow);
    _personaLine = frame::label(QString(), 12, 500, QStringLiteral("secondary"), header);
    _personaLine->setObjectName(QStringLiteral("activePersonaLine"));
    texts->addWidget(_personaLine);
    row->addLayout(texts, 1);
    auto* clear = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Clear Chat History"),
                                    ThemeColor::TextSecondary, header, 22);
    clear->setObjectName(QStringLiteral("clearChatButton"));
    connect(clear, &QToolButton::clicked, this,
            [this] { async::startDetached(clearConversation(), QStringLiteral("clear chat")); });
    row->addWidget(clear);
    return header;
}

QWidget* AIChatScreen::buildSidebar(QWidget* parent) {
    auto* sidebar = new ScrollPage(parent);
    sidebar->setObjectName(QStringLiteral("aiSidebar"));
    sidebar->setFixedWidth(310);
    sidebar->setPageMargins(QMargins(4, 4, 12, 12));
    QVBoxLayout* column = sidebar->columnLayout();
    column->setSpacing(10);
    QWidget* host = sidebar->column();
    column->addWidget(frame::label(QStringLiteral("Select AI Persona"), 13, 700, QStringLiteral("secondary"), host));
    // A button group is exclusive by default, so a click unchecks the other tiles. The pills have
    // a group of their own; selectPersona keeps the two in step.
    auto* group = new QButtonGroup(host);
    for (const CoachPersona& p : personas()) {
        auto* tile = new PersonaButton(PersonaButton::Look::Tile, p.title, p.sub, p.color, host);
        tile->setObjectName(QStringLiteral("personaTile"));
        tile->setChecked(p.id == _selectedPersona);
        group->addButton(tile);
        const QString id = p.id;
        connect(tile, &QAbstractButton::clicked, this, [this, id] { selectPersona(id); });
        // Kept in the order of personas(), because selectPersona matches tiles to personas by
        // index.
        _tiles.append(tile);
        column->addWidget(tile);
    }

    auto* card = new frame::Panel(host);
    card->setRadius(14);
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(14, 12, 14, 12);
    cardColumn->setSpacing(6);
    auto* cardHead = new QHBoxLayout();
    auto* spark = new QLabel(card);
    spark->setPixmap(Icon::pixmap(QStringLiteral("auto_awesome"), 16, QColor(0xFF10B981), devicePixelRatioF()));
    cardHead->addWidget(spark);
    cardHead->addWidget(frame::label(QStringLiteral("What I can do"), 13, 700, QStringLiteral("primary"), card), 1);
    cardColumn->addLayout(cardHead);
    auto* can = frame::label(QStringLiteral("• Read your goals, sessions and schedule\n"
                                            "• Create to-dos and timetable slots\n"
                                            "• Plan revision and explain concepts"),
                             12, 400, QStringLiteral("secondary"), card);
    can->setWordWrap(true);
    cardColumn->addWidget(can);
    column->addWidget(card);

    column->addWidget(frame::label(QStringLiteral("Quick Action Prompts"), 13, 700, QStringLiteral("secondary"), host));
    _sidebarPrompts = new QVBoxLayout();
    _sidebarPrompts->setSpacing(8);
    // The column stays empty until refreshPersonaLabels fills it. Adding it here gives it a parent
    // widget, which that method asks for when it makes the tiles.
    column->addLayout(_sidebarPrompts);
    column->addStretch(1);
    return sidebar;
}

QWidget* AIChatScreen::buildPills(QWidget* parent) {
    auto* strip = new QScrollArea(parent);
    strip->setObjectName(QStringLiteral("personaPills"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    strip->setProperty("slimScrollBars", true);
    strip->setFixedHeight(48);
    auto* row = new QWidget(strip);
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 4, 2, 4);
    layout->setSpacing(8);
    auto* group = new QButtonGroup(row);
    for (const CoachPersona& p : personas()) {
        auto* pill = new PersonaButton(PersonaButton::Look::Pill, p.title, p.sub, p.color, row);
        pill->setObjectName(QStringLiteral("personaPill"));
        pill->setChecked(p.id == _selectedPersona);
        group->addButton(pill);
        const QString id = p.id;
        connect(pill, &QAbstractButton::clicked, this, [this, id] { selectPersona(id); });
        // As with the tiles, the position in this list has to match the position in personas().
        _pillButtons.append(pill);
        layout->addWidget(pill);
    }
    layout->addStretch(1);
    strip->setWidget(row);
    strip->viewport()->setAutoFillBackground(false);
    return strip;
}

QWidget* AIChatScreen::buildConsole(QWidget* parent) {
    auto* bar = new frame::Panel(parent);
    bar->setObjectName(QStringLiteral("inputConsole"));
    bar->setRadius(18);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 8, 8);
    row->setSpacing(10);
    _mic = new MicButton(bar);
    connect(_mic, &QAbstractButton::clicked, this,
            [this] { async::startDetached(_toggleListening(), QStringLiteral("voice toggle")); });
    row->addWidget(_mic);
    _input = new QLineEdit(bar);
    _input->setObjectName(QStringLiteral("chatInput"));
    _input->setAccessibleName(QStringLiteral("Ask the AI Study Coach"));
    _input->setFrame(false);
    _input->setFont(AppTheme::font(14, 500));
    _validator = new CoachInputValidator(_input);
    _input->setValidator(_validator);
    connect(_input, &QLineEdit::returnPressed, this,
            [this] { async::startDetached(_sendMessage(_input->text()), QStringLiteral("coach send")); });
    // textEdited fires for the user's edits but not for setText, so inserting a dictated text does
    // not take back the allowance just made for it.
    connect(_input, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Once the user edits below the limit, typing is held to it again.
        if (text.size() <= kFieldLimit) _validator->allowed = kFieldLimit;
    });
    row->addWidget(_input, 1);
    auto* send = new GradientButton(QString(), bar);
    send->setObjectName(QStringLiteral("sendButton"));
    send->setAccessibleName(QStringLiteral("Send message"));
    send->setToolTip(QStringLiteral("Send message"));
    send->setGradient(QColor(0xFF38BDF8), QColor(AppColors::Shade::blue500));
    send->setLeadingIcon(QStringLiteral("send"));
    send->setRadius(12);
    send->setButtonHeight(44);
    send->setFixedSize(44, 44);
    connect(send, &QAbstractButton::clicked, this, [this] {
        // _sendMessage drops blank text as well; the test here saves starting a task for it.
        if (!_input->text().trimmed().isEmpty())
            async::startDetached(_sendMessage(_input->text()), QStringLiteral("coach send"));
    });
    row->addWidget(send);
    return bar;
}

void AIChatScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

// The sidebar and the pills offer the same choice, and one of them is shown at a time; a width of
// exactly kWideLayoutWidth counts as wide. Both are always built, so resizing loses no state.
void AIChatScreen::applyLayout() {
    const bool wide = width() >= kWideLayoutWidth;
    _wide = wide;
    _sidebar->setVisible(wide);
    _rule->setVisible(wide);
    _pills->setVisible(!wide);
}

void AIChatScreen::selectPersona(const QString& id) {
    bool known = false;
    for (const CoachPersona& p : personas()) known = known || p.id == id;
    // An unknown id changes nothing, so _selectedPersona keeps naming an entry of the list.
    if (!known) return;
    _selectedPersona = id;
    // The click has changed only its own group, so both sets are updated: choosing a pill also
    // checks the hidden tile that will show when the window is widened.
    for (int i = 0; i < personas().size(); ++i) {
        const bool on = personas()[i].id == id;
        if (i < _tiles.size()) _tiles[i]->setChecked(on);
        if (i < _pillButtons.size()) _pillButtons[i]->setChecked(on);
    }
    refreshPersonaLabels();
    refreshPromptsCard();
}

// Brings the header line, the placeholder and the sidebar prompts in line with the persona and the
// listening state. setListening calls it too, so the prompt tiles are also rebuilt when dictation
// starts or stops.
void AIChatScreen::refreshPersonaLabels() {
    _personaLine->setText(QStringLiteral("Active Persona: ") + _selectedPersona);
    if (_isListening) {
        _input->setPlaceholderText(QStringLiteral("🎙️ Listening... speak your question"));
        ThemeFollow::setColor(_input, QColor(AppColors::Shade::red500), QPalette::PlaceholderText);
    } else {
        _input->setPlaceholderText(QStringLiteral("Ask Gemini (") + _selectedPersona + QStringLiteral(")..."));
        ThemeFollow::setColor(_input, ThemeColor::TextMuted, QPalette::PlaceholderText);
    }

    // takeAt hands over the layout item, which must be deleted here. The item does not own its
    // widget, so that is retired separately.
    while (QLayoutItem* item = _sidebarPrompts->takeAt(0)) {
        retire(item->widget());
        delete item;
    }
    for (const QString& prompt : persona().prompts) {
        QPushButton* tile = makePromptTile(prompt, QStringLiteral("bolt"), _sidebarPrompts->parentWidget());
        tile->setObjectName(QStringLiteral("sidebarPrompt"));
        // The prompt is captured by value, because the tile outlives this loop.
        connect(tile, &QPushButton::clicked, this,
                [this, prompt] { async::startDetached(_sendMessage(prompt), QStringLiteral("coach send")); });
        _sidebarPrompts->addWidget(tile);
    }
}

// The card is rebuilt, not updated, so it carries the current persona's prompts. It shows for an
// empty chat or the welcome text alone: the first question makes two messages and the card goes.
void AIChatScreen::refreshPromptsCard() {
    retire(_promptsCard.data());
    _promptsCard = nullptr;
    if (_messages.size() >= 2) return;
    auto* card = new SuggestedPromptsCard(_selectedPersona, persona().prompts, [this](const QString& prompt) {
        async::startDetached(_sendMessage(prompt), QStringLiteral("coach send"));
    }, _list->column());
    _promptsCard = card;
    // Goes in at the top, which leaves the positions counted back from the end, as in
    // appendBubble, correct.
    _listLayout->insertWidget(0, card);
}

// The message must already be in _messages. dropBubblesOutOfReach may move _firstBuilt, which is
// only right while the bubbles match the end of that list.
void AIChatScreen::appendBubble(const ChatMessage& message) {
    auto* bubble = new ChatBubble(message.text, message.isUser, _list->column());
    // Before the thinking row (when shown) and the closing stretch.
    const int at = _listLayout->count() - 1 - (_thinkingRow ? 1 : 0);
    // With a card, three bubbles and the stretch the count is 5 and the bubble goes in at 4. With
    // the thinking row it is 6 - 1 - 1 = 4, just above that row.
    _listLayout->insertWidget(at, bubble);
    _bubbles.append(bubble);
    dropBubblesOutOfReach();
}

// A view of 800 px gives 2400 px; a view below 600 px, or one without a size yet, counts as 600
// and gives 1800 px.
int AIChatScreen::bubbleReach() const {
    // Three views: scrolled to the bottom, the view is then more than a view away from the top, where older
    // bubbles get built. Before the page has a size, enough for a tall window.
    return 3 * std::max(_list->viewport()->height(), 600);
}

int AIChatScreen::bubbleHeight(QWidget* bubble) const {
    // A bubble the layout has placed has its height; a new one its hint. Asking the text blocks for a height
    // at another width would lay every one of them out again.
    return bubble->testAttribute(Qt::WA_Moved) ? bubble->height() : bubble->sizeHint().height();
}

void AIChatScreen::dropBubblesOutOfReach() {
    // A new message scrolls the view to the bottom: the bubbles above what it can reach go (their messages
    // stay), so a long conversation costs an append no more than a short one.
    int below = 0;
    // Walks up from the newest bubble and keeps the one that crosses the reach. With a reach of
    // 1800 px and five bubbles taking 700 px each, the sum is 700, 1400, then 2100 at index 2, so
    // bubbles 0 and 1 go. Stopping above index 0 means the newest bubble always stays, however
    // tall it is.
    for (qsizetype i = _bubbles.size() - 1; i > 0; --i) {
        below += bubbleHeight(_bubbles[i]) + _listLayout->spacing();
        if (below < bubbleReach()) continue;
        for (qsizetype k = 0; k < i; ++k) retire(_bubbles[k]);
        _bubbles.remove(0, i);
        // Moves by the number of bubbles removed, so _bubbles[0] still stands for
        // _messages[_firstBuilt].
        _firstBuilt += int(i);
        return;
    }
}

// Puts back a batch of bubbles above the first one. It does nothing when none are missing, when
// there is no bubble to anchor to, or while an earlier batch still waits to be laid out; the
// rangeChanged handler finishes the job by restoring the scroll position.
void AIChatScreen::buildOlderBubbles() {
    if (_firstBuilt <= 0 || _bubbles.isEmpty() || _scrollAnchor) return;
    QWidget* top = _bubbles.first();
    _scrollAnchor = top;
    _scrollAnchorTop = top->mapTo(_list->widget(), QPoint(0, 0)).y();
    // The bubble's distance from the top of the view, negative when it begins above it.
    _scrollAnchorOffset = _scrollAnchorTop - _list->verticalScrollBar()->value();
    // Messages are taken newest first and all go in at this one index, each pushing the previous
    // one down, so they end up in order: 5 goes in, then 4 above it, then 3.
    const int at = _listLayout->indexOf(top);
    int added = 0;
    while (_firstBuilt > 0 && added < bubbleReach()) {
        --_firstBuilt;
        const ChatMessage& m = _messages[_firstBuilt];
        auto* bubble = new ChatBubble(m.text, m.isUser, _list->column());
        _listLayout->insertWidget(at, bubble);
        _bubbles.prepend(bubble);
        added += bubbleHeight(bubble) + _listLayout->spacing();
    }
}

void AIChatScreen::appendMessages(const QList<ChatMessage>& messages) {
    // A question asked while the placeholder is still fading out: the conversation shows at once, rather than
    // every frame of the fade drawing the page and the placeholder off screen.
    _loader->finishFade();
    // The list grows before the bubbles are made and the prompts card is checked: both go by what
    // _messages holds.
    _messages.append(messages);
    for (const ChatMessage& m : messages) appendBubble(m);
    refreshPromptsCard();
}

// Repeating the current value leaves the list alone, so there is at most one thinking row.
void AIChatScreen::setThinking(bool thinking) {
    _isThinking = thinking;
    if (thinking && !_thinkingRow) {
        _thinkingRow = new ThinkingRow(_list->column());
        _listLayout->insertWidget(_listLayout->count() - 1, _thinkingRow);
    } else if (!thinking && _thinkingRow) {
        retire(_thinkingRow.data());
        // Cleared at once although the widget is deleted later, because appendBubble takes a set
        // pointer to mean that the row is in the layout.
        _thinkingRow = nullptr;
    }
}

void AIChatScreen::setListening(bool listening) {
    _isListening = listening;
    _mic->setListening(listening);
    refreshPersonaLabels();
}

void AIChatScreen::clearInput() {
    // Ends the allowance of a long dictation, so the next text is held to the normal limit again.
    _validator->allowed = kFieldLimit;
    _input->clear();
}

void AIChatScreen::setDictatedText(const QString& words) {
    // Raised before setText, since the field validates the new text during that call and Enter
    // would not send one it finds invalid.
    _validator->allowed = words.size();
    _input->setText(words);
}

void AIChatScreen::showSnack(const QString& text) {
    // A screen outside any navigator has nowhere to show the message, so it is dropped.
    if (Navigator* navigator = OverlayCard::navigatorFor(this)) navigator->showSnackBar(text, SnackKind::Neutral, 4000);
}

// Waits for the next turn of the event loop, so that a bubble just added can be laid out and
// counted in the bar's maximum. The target is read once, when the animation starts.
void AIChatScreen::_scrollToBottom() {
    QPointer<AIChatScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        QScrollBar* bar = self->_list->verticalScrollBar();
        auto* animation = new QPropertyAnimation(bar, "value", self);
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutQuad);
        animation->setStartValue(bar->value());
        animation->setEndValue(bar->maximum());
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

// The text is taken by value, since a coroutine must not hold a reference to a caller's string
// across its waits.
QCoro::Task<> AIChatScreen::_sendMessage(QString text) {
    const QString question = text.trimmed();
    // One question runs at a time. A second one is dropped before the field is cleared, so its
    // text is not lost.
    if (question.isEmpty() || _isThinking) co_return;

    if (!ConnectivityService::instance().online()) {
        appendMessages({ChatMessage{question, true}, ChatMessage{kOfflineNotice, false}});
        clearInput();
        _scrollToBottom();
        co_return;
    }

    // Collected before the question is appended, because send takes the question separately and it
    // would otherwise go out twice. Notices and error texts sit in _messages like answers do, so
    // they are included as model turns.
    QList<AssistantTurn> history;
    for (const ChatMessage& m : _messages)
        if (!m.text.trimmed().isEmpty())
            history.append(AssistantTurn{m.isUser ? QStringLiteral("user") : QStringLiteral("model"), m.text});
    appendMessages({ChatMessage{question, true}});
    setThinking(true);
    clearInput();
    _scrollToBottom();

    QPointer<AIChatScreen> self(this);
    QString bubble;
    try {
        AssistantService& service = AssistantService::instance();
        const AssistantReply reply = co_await service.send(history, question);
        bubble = reply.reply;
        // Completed actions follow the reply, one ticked line each. Three line breaks come before
        // the first, so two blank lines set them apart.
        if (!reply.actions.isEmpty()) {
            bubble += QStringLiteral("\n\n");
            for (const QString& action : reply.actions) bubble += QStringLiteral("\n✅ ") + action;
        }
    } catch (const AssistantException& e) {
        // A failure becomes the text of the bubble, so the code below ends the thinking state in
        // the same way for answers and errors.
        bubble = QStringLiteral("⚠️ ") + e.message();
    } catch (...) {
        bubble = QStringLiteral("⚠️ ") + kUnreachable;
    }
    // The page may have been closed during the wait; the reply is then discarded.
    if (!self) co_return;
    appendMessages({ChatMessage{bubble, false}});
    setThinking(false);
    _scrollToBottom();
}

// Sets up the shared recognizer and returns whether it can be used. The callbacks may be called
// after the page has closed, so they capture a QPointer and not the bare this. An exception is
// logged and counts as unavailable.
QCoro::Task<bool> AIChatScreen::_initSpeech() {
    QPointer<AIChatScreen> self(this);
    SpeechRecognizer::ErrorCallback onError = [self](const QString& error) {
        logx::line(lcCoach(), QStringLiteral("[Speech Error] ") + error);
        if (self) self->setListening(false);
    };
    SpeechRecognizer::StatusCallback onStatus = [self](const QString& status) {
        logx::line(lcCoach(), QStringLiteral("[Speech Status] ") + status);
        // Dictation can end without the button being pressed, so either of these statuses puts the
        // microphone and the placeholder back.
        if (self && (status == QLatin1String(SpeechRecognizer::kStatusDone) ||
                     status == QLatin1String(SpeechRecognizer::kStatusNotListening)))
            self->setListening(false);
    };
    try {
        SpeechRecognizer& speech = SpeechRecognizer::instance();
        const bool available = co_await speech.initialize(onError, onStatus);
        // A success is remembered and later toggles skip this step; after a failure the next press
        // tries again.
        if (self) _speechAvailable = available;
        co_return available;
    } catch (const std::exception& e) {
        logx::line(lcCoach(), QStringLiteral("[Speech Init Exception] ") + QString::fromUtf8(e.what()));
    } catch (...) {
        logx::line(lcCoach(), QStringLiteral("[Speech Init Exception] unknown error"));
    }
    co_return false;
}

// Stops a running dictation, or sets up the recognizer if needed and starts one. Exceptions from
// any of these steps meet below, where the text is logged and the listening state switched off.
QCoro::Task<> AIChatScreen::_toggleListening() {
    QPointer<AIChatScreen> self(this);
    SpeechRecognizer& speech = SpeechRecognizer::instance();
    QString failure;
    try {
        if (_isListening) {
            co_await speech.stop();
            if (self) setListening(false);
            co_return;
        }
        if (!_speechAvailable) {
            const bool available = co_await _initSpeech();
            if (!self) co_return;
            if (!available) {
                showSnack(kMicSnack);
                co_return;
            }
        }
        // Set before listen is awaited, so that an error or an end reported during the start can
        // switch it off again and is not overwritten afterwards.
        setListening(true);
        // Each result replaces the whole text of the field, including anything typed there before.
        SpeechRecognizer::ResultCallback onResult = [self](const QString& words, bool) {
            if (self) self->setDictatedText(words);
        };
        co_await speech.listen(onResult);
        // Uses the common failure path to get the closed page logged; the check at the end then
        // leaves the screen untouched.
        if (!self) throw std::runtime_error("the chat page was closed before dictation started");
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // failure stays null unless a handler ran. isEmpty() would also pass over an exception whose
    // text is empty.
    if (failure.isNull()) co_return;
    logx::line(lcCoach(), QStringLiteral("[Voice Toggle Exception]: ") + failure);
    if (self) setListening(false);
}

QCoro::Task<bool> AIChatScreen::_showDeleteConfirmationDialog() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    // Without a navigator the question cannot be asked, which counts as a no.
    if (!navigator) co_return false;
    auto* dialog = new ClearChatDialog();
    QCoro::Task<QVariant> shown = dialog->showOn(*navigator);
    const QVariant result = co_await std::move(shown);
    // A dialog that ended without a result gives an invalid value, which also counts as a no.
    co_return result.isValid() && result.toBool();
}

QCoro::Task<> AIChatScreen::clearConversation() {
    // An empty chat has nothing to clear, so the user is not asked.
    if (_messages.isEmpty()) co_return;
    QPointer<AIChatScreen> self(this);
    const bool confirmed = co_await _showDeleteConfirmationDialog();
    if (!self || !confirmed) co_return;
    _messages.clear();
    for (QWidget* bubble : std::as_const(_bubbles)) retire(bubble);
    _bubbles.clear();
    // The index has to go back with the list: a stale value would make buildOlderBubbles read past
    // the end of _messages once new bubbles exist.
    _firstBuilt = 0;
    // The welcome text does not come back, but with no messages left the prompts card does.
    refreshPromptsCard();
    showSnack(QStringLiteral("Chat history cleared ✓"));
}
