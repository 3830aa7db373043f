/*
 * Lists community doubts by subject and lets the user ask one, showing it before the server has
 * it. _doubts is the shared state: the load, postDoubt(), a refused send and the SyncService
 * signals change it and then call render(), which filters it into _shown for the cards. A doubt is
 * recognised by its id, at first one made on the device, later the server's. AskDoubtSheet waits
 * for postDoubt() and closes once the doubt is stored locally, while _followFirstSend() waits for
 * the outcome of the send.
 */
#include "screens/learning/DoubtsScreen.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Formatting.h"
#include "screens/learning/LearningParts.h"
#include "screens/learning/SubjectCardList.h"
#include "services/learning/ContentLoader.h"
#include "store/LocalSave.h"
#include "services/sync/SyncService.h"
#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/OverlayCard.h"
#include "widgets/navigation/ResponsiveNavigationScaffold.h"
#include "widgets/navigation/ScrollPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QCoro/QCoroTimer>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kDoubtViolet(0xFF8B5CF6);
// Stored doubts read before the page's first paint: more than a tall window shows.
constexpr qsizetype kDoubtsFirstRead = 40;
const QColor kDoubtGreen(0xFF10B981);

// "Ask Community Doubt": a title, an explanation of up to three lines, "Post Doubt".
class AskDoubtSheet : public OverlayCard {
public:
    // The button and Enter in the title field both lead to submit(); Enter in the explanation
    // starts a new line.
    explicit AskDoubtSheet(DoubtsScreen* screen) : OverlayCard(Shape::BottomSheet), _screen(screen) {
        setObjectName(QStringLiteral("askDoubtSheet"));
        setAccessibleName(QStringLiteral("Ask Community Doubt"));
        frame::setAccessibleRole(this, QAccessible::Dialog);
        setClosesWithFrame(true);
        setCardWidthLimit(100000);
        QWidget* content = scrollPage()->column();
        QVBoxLayout* column = body();
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);
        column->addWidget(frame::label(QStringLiteral("Ask Community Doubt"), 18, 800, QStringLiteral("primary"), content));
        column->addWidget(frame::label(QStringLiteral("Doubt Title / Question"), 12, 600, QStringLiteral("secondary"), content));
        _title = new QLineEdit(content);
        _title->setObjectName(QStringLiteral("doubtTitleField"));
        _title->setAccessibleName(QStringLiteral("Doubt Title / Question"));
        column->addWidget(_title);
        column->addWidget(
            frame::label(QStringLiteral("Detailed Explanation / Context"), 12, 600, QStringLiteral("secondary"), content));
        _explanation = new QPlainTextEdit(content);
        _explanation->setObjectName(QStringLiteral("doubtExplanationField"));
        _explanation->setAccessibleName(QStringLiteral("Detailed Explanation / Context"));
        // Tab would otherwise be typed into the text, and a keyboard user could not move on to the
        // button with it.
        _explanation->setTabChangesFocus(true);
        // Three lines of the current font plus 16 pixels: a line spacing of 18 gives 70. Longer
        // text scrolls.
        _explanation->setFixedHeight(_explanation->fontMetrics().lineSpacing() * 3 + 16);
        column->addWidget(_explanation);
        auto* post = new QPushButton(QStringLiteral("Post Doubt"), content);
        post->setObjectName(QStringLiteral("postDoubt"));
        post->setProperty("frameButton", QStringLiteral("accent"));
        post->setMinimumHeight(44);
        column->addWidget(post);
        setInitialFocus(_title);
        QObject::connect(post, &QPushButton::clicked, this, [this] { submit(); });
        QObject::connect(_title, &QLineEdit::returnPressed, this, [this] { submit(); });
    }

private:
    // A blank title leaves the sheet open for more typing. _busy is set before the task starts,
    // because a second click or Enter during the wait would post the same doubt twice.
    void submit() {
        if (!_screen || _busy) return;
        const QString title = _title->text();
        const QString explanation = _explanation->toPlainText();
        if (title.trimmed().isEmpty()) return;
        _busy = true;
        async::startDetached(run(QPointer<AskDoubtSheet>(this), _screen, title, explanation), QStringLiteral("ask doubt"));
    }

    // Static and given QPointers, since the sheet can be closed or the page left during the wait,
    // and a member coroutine would then use a dead this. The texts are held by value, so they
    // outlive the fields they came from.
    static QCoro::Task<> run(QPointer<AskDoubtSheet> sheet, QPointer<DoubtsScreen> screen, QString title,
                             QString explanation) {
        const bool posted = co_await screen->postDoubt(title, explanation);
        if (!posted && sheet) sheet->_busy = false; // kept open with its text, to be tried again
        if (!posted || !screen) co_return;
        // _busy stays true on this path, so a closing sheet takes no second post.
        if (sheet) sheet->close(true);
        learning_ui::snack(screen, QStringLiteral("Doubt saved locally & queued for sync! 🚀"), 4000);
    }

    QPointer<DoubtsScreen> _screen;
    QLineEdit* _title = nullptr;
    QPlainTextEdit* _explanation = nullptr;
    bool _busy = false;
};

DoubtItem doubtSample(const char* id, const QString& title, const QString& description, const char* subject,
                      const char* author, int upvotes, int answers, bool resolved, const QDateTime& created) {
    DoubtItem d;
    d.id = QString::fromLatin1(id);
    d.title = title;
    d.description = description;
    d.subject = QString::fromLatin1(subject);
    d.userName = QString::fromLatin1(author);
    d.upvotes = upvotes;
    d.answersCount = answers;
    d.isResolved = resolved;
    d.createdAt = created;
    return d;
}

} // namespace

// filtered() compares a doubt's subject in upper case with these, so a new entry has to be upper
// case too. postDoubt() files doubts under QUANT, which needs its entry here to be selectable.
const QStringList& DoubtsScreen::subjects() {
    static const QStringList list = {QStringLiteral("ALL"), QStringLiteral("QUANT"), QStringLiteral("REASONING"),
                                     QStringLiteral("ENGLISH"), QStringLiteral("GENERAL AWARENESS")};
    return list;
}

// Times count back from Clock on each call: three hours (-10800 seconds), eight hours and one day,
// so the samples stay recent and newest first.
QList<DoubtItem> DoubtsScreen::samples() {
    const QDateTime now = Clock::current().now();
    return {
        doubtSample("1", QStringLiteral("How to quickly solve Circular Seating Arrangement with inward & outward faces?"),
                    QStringLiteral("In SSC CGL Tier 2 mock tests, 8 people facing in/out arrangement consumes over 4 "
                                   "minutes. Is there a systematic 2-case branch method to avoid drawing multiple circles?"),
                    "REASONING", "Devan Moryal", 24, 5, true, now.addSecs(-3 * 3600)),
        doubtSample("2", QStringLiteral("Shortcut for Time & Work with alternative days working?"),
                    QStringLiteral("When A and B work on alternate days starting with A, how do we handle the "
                                   "fractional remaining unit of work on the last day?"),
                    "QUANT", "Ishita Qarni", 18, 3, true, now.addSecs(-8 * 3600)),
        doubtSample("3", QStringLiteral("Difference between \"Lapse\" vs \"Relapse\" in Cloze Test"),
                    QStringLiteral("Often confused in vocabulary options. When does an agreement lapse vs when does an "
                                   "illness/habit relapse?"),
                    "ENGLISH", "Kiran Loshe", 11, 2, false, now.addDays(-1)),
    };
}

// _loadDoubts() uses this for the refresh; its first read goes through storedDoubtRecords()
// instead. The last member reads a record into the model and writes it back, so it has the fields
// toJson() writes.
ContentSource DoubtsScreen::source() {
    return ContentSource{StoreKeys::doubts, QStringLiteral("/doubts"), "doubts",
                         QStringLiteral("[Doubts] API fetch error: "),
                         [](const Json& item) { return DoubtItem::fromJson(item).toJson(); }};
}

// "Quant" in a doubt matches QUANT; an unlisted subject, such as "History", is found under ALL
// alone. Order is kept, so a doubt at the top of _doubts comes first here too.
QList<DoubtItem> DoubtsScreen::filtered(const QList<DoubtItem>& doubts, const QString& subject) {
    if (subject == u"ALL") return doubts;
    QList<DoubtItem> out;
    for (const auto& d : doubts)
        if (d.subject.toUpper() == subject) out.append(d);
    return out;
}

DoubtsScreen::DoubtsScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("doubtsScreen"));
    setAccessibleName(QStringLiteral("Doubt Solver Community"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    outer->setSpacing(8);
    outer->addWidget(learning_ui::appBar(QStringLiteral("Doubt Solver Community"), QStringLiteral("doubts"),
                                         [this] { Q_EMIT backRequested(); }, this));
    _list = new SubjectCardList(subjects(), [this](const QString& s) { selectSubject(s); }, this);
    _list->contentLayout()->setContentsMargins(4, 6, 4, 0);
    _list->page()->setObjectName(QStringLiteral("doubtsList"));
    // The bottom margin lets the last card scroll up from under the Ask button, which floats over
    // the list.
    _list->page()->setPageMargins(QMargins(0, 0, 0, 160));
    outer->addWidget(_list, 1);

    // Not put in the layout, so placeAskButton() has to size and move it by hand.
    _ask = new QPushButton(QStringLiteral("Ask a Doubt"), this);
    _ask->setObjectName(QStringLiteral("askDoubtButton"));
    _ask->setProperty("frameButton", QStringLiteral("accentBlackLabel"));
    _ask->setIcon(Icon::icon(QStringLiteral("add_comment"), 20, Qt::black));
    _ask->setMinimumHeight(48);
    _ask->adjustSize();
    connect(_ask, &QPushButton::clicked, this, &DoubtsScreen::_showAskDoubtDialog);

    render();
    async::startDetached(_loadDoubts(), QStringLiteral("doubts load"));
    // A doubt asked offline takes the server's id once its post went out.
    connect(&SyncService::instance(), &SyncService::recordIdReconciled, this,
            [this](const QString& localId, const QString& serverId) {
                // The copies in _shown still carry the old id until render() renews them. An id
                // that is not in the list leaves the cards as they are.
                bool changed = false;
                for (DoubtItem& doubt : _doubts)
                    if (doubt.id == localId) {
                        doubt.id = serverId;
                        changed = true;
                    }
                if (changed) render();
            });
    // A doubt asked offline that the server refused when its post was replayed is gone from the device.
    connect(&SyncService::instance(), &SyncService::createRefused, this, [this](const QString& localId) {
        // removeIf() returns how many went, so the cards are rebuilt only if the doubt was listed.
        // With this as the context object, the connection ends with the page.
        if (_doubts.removeIf([&](const DoubtItem& doubt) { return doubt.id == localId; }) > 0) render();
    });
}

void DoubtsScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeAskButton();
}

// The place depends on the window's size as well, which may have changed while the page was hidden
// without a resize of the page itself.
void DoubtsScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeAskButton();
}

// The hint is raised to at least 150 by 48, each side on its own: 130 by 52 becomes 150 by 52. The
// same size goes into the offset, so the two have to agree. raise() keeps the button above the
// list, where it can be seen and clicked.
void DoubtsScreen::placeAskButton() {
    const QSize button = _ask->sizeHint().expandedTo(QSize(150, 48));
    _ask->resize(button);
    const QSize windowSize = window() ? window()->size() : size();
    _ask->move(ResponsiveNavigationScaffold::aboveNavFabOffset(size(), button, windowSize));
    _ask->raise();
}

void DoubtsScreen::selectSubject(const QString& subject) {
    if (subject == _selectedSubject || !subjects().contains(subject)) return;
    _selectedSubject = subject;
    render();
}

// After each wait self is tested before _doubts is touched, because the page may have been closed.
// loadFinished() is emitted once at the end, unless the page went away.
QCoro::Task<> DoubtsScreen::_loadDoubts() {
    QPointer<DoubtsScreen> self(this);
    ContentLoader& loader = ContentLoader::instance();
    const ContentSource spec = source();
    // A screenful is read before the first paint; the rest of a year of doubts in the turn after it.
    const JsonList records = loader.storedDoubtRecords();
    _doubts = ContentLoader::readDoubts(records, 0, kDoubtsFirstRead);
    _isLoading = _doubts.isEmpty();
    render();
    if (qsizetype(records.size()) > kDoubtsFirstRead) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!self) co_return;
        // A doubt asked meanwhile stays at the top.
        _doubts.append(ContentLoader::readDoubts(records, kDoubtsFirstRead, qsizetype(records.size())));
        _isLoading = _doubts.isEmpty();
        render();
    }
    JsonList sampleJson;
    for (const auto& d : samples()) sampleJson.push_back(d.toJson());
    // The flag says whether doubts are on the page already. An answer without a value leaves them
    // as they are; a value replaces the whole list and sets its order.
    const std::optional<JsonList> next = co_await loader.refresh(spec, !_doubts.isEmpty(), sampleJson);
    if (!self) co_return;
    if (next) {
        QList<DoubtItem> doubts;
        for (const Json& item : *next) doubts.append(DoubtItem::fromJson(item, DoubtItem::Reading::Tolerant));
        _doubts = doubts;
    }
    _isLoading = false;
    render();
    Q_EMIT loadFinished();
}

// Without a navigator to open the sheet on, the click does nothing.
void DoubtsScreen::_showAskDoubtDialog() {
    Navigator* navigator = OverlayCard::navigatorFor(this);
    if (!navigator) return;
    auto* sheet = new AskDoubtSheet(this);
    sheet->openOn(*navigator);
}

// Lists the doubt first and takes it out again if it could not be stored. True means stored on
// this device with the page still there, not that the server has accepted it.
QCoro::Task<bool> DoubtsScreen::postDoubt(QString title, QString explanation) {
    const QString trimmedTitle = title.trimmed();
    if (trimmedTitle.isEmpty()) co_return false;
    const QString content = explanation.trimmed();
    DoubtItem doubt;
    // The local id comes from the clock in milliseconds, such as doubt_1700000000000. The removals
    // and the SyncService handlers look for it until the server's id takes its place.
    doubt.id = QStringLiteral("doubt_") + QString::number(Clock::current().nowMs());
    doubt.title = trimmedTitle;
    doubt.description = content;
    // The sheet asks for no subject. The new doubt shows under ALL and QUANT; with another subject
    // chosen it is in _doubts but not among the cards.
    doubt.subject = QStringLiteral("QUANT");
    doubt.userName = QStringLiteral("You");
    doubt.createdAt = Clock::current().now();
    _doubts.prepend(doubt);
    // Ends the spinner of a load still running, or render() would stop before showing the new
    // doubt.
    _isLoading = false;
    render();
    QPointer<DoubtsScreen> self(this);
    ContentLoader& loader = ContentLoader::instance();
    // The sheet closes once the doubt is kept on this device; its first send goes on behind it.
    QCoro::Task<std::optional<Refusal>> sending =
        loader.queueDoubt(doubt.toJson(), doubt.id, trimmedTitle, content, doubt.subject);
    // A QCoro task can be moved but not copied, so the send passes into _followFirstSend() and
    // that task into keptHere(). A late refusal is thus handled even after this coroutine has
    // returned.
    QCoro::Task<> following = _followFirstSend(self, std::move(sending), doubt.id, trimmedTitle);
    const bool kept = co_await LocalSave::keptHere(std::move(following), QStringLiteral("ask doubt"));
    if (!kept) {
        // Not kept on this device (already told): the list drops it and the sheet keeps what was typed.
        if (!self) co_return false;
        // Found by id and not as the first entry: during the wait the load may have replaced the
        // list, or another doubt may have been put on top.
        _doubts.removeIf([&](const DoubtItem& d) { return d.id == doubt.id; });
        render();
        co_return false;
    }
    // False when the page has gone, so that run() shows no message on it.
    co_return bool(self);
}

// Covers a refusal of the first send; one that comes when a queued post is replayed arrives
// through createRefused. It reaches the page through screen alone, since it may outlast the page.
QCoro::Task<> DoubtsScreen::_followFirstSend(QPointer<DoubtsScreen> screen, QCoro::Task<std::optional<Refusal>> sending,
                                             QString id, QString title) {
    const std::optional<Refusal> refusal = co_await std::move(sending);
    if (!refusal) co_return;
    // Told even when the page has gone: the user was told it was saved, and the server will never list it.
    if (Navigator* navigator = NavigationService::instance().navigator())
        navigator->showSnackBar(QStringLiteral("Could not post \"") + title + QStringLiteral("\": ") + refusal->message,
                                SnackKind::Error, 4000);
    if (!screen) co_return;
    screen->_doubts.removeIf([&](const DoubtItem& d) { return d.id == id; });
    screen->render();
}

// While loading, the cards are left alone. Otherwise _shown has to be filled before setCards(),
// whose builder reads it by index and gives no card past its end. The button is placed last, so it
// ends up above the list.
void DoubtsScreen::render() {
    _list->setLoading(_isLoading);
    if (_isLoading) return;
    _list->showSubject(_selectedSubject);
    _shown = filtered(_doubts, _selectedSubject);
    _list->setCards(int(_shown.size()), [this](int index, QWidget* parent) {
        return index < _shown.size() ? buildDoubtCard(_shown[index], parent) : nullptr;
    });
    placeAskButton();
}

// Icons are drawn for the display's pixel ratio, so they stay sharp on scaled screens. An open
// doubt gets no badge in place of RESOLVED.
QWidget* DoubtsScreen::buildDoubtCard(const DoubtItem& doubt, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(QStringLiteral("doubtCard"));
    card->setRadius(16);
    card->setAccessibleName(doubt.title);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 14, 16, 14);
    inner->setSpacing(6);
    auto* top = new QHBoxLayout();
    auto* badge = new learning_ui::TintBox(learning_ui::kSky, 0.12, 0, 8, card);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 3, 8, 3);
    badgeLayout->addWidget(learning_ui::label(doubt.subject, 10, 800, learning_ui::kSky, badge));
    top->addWidget(badge);
    top->addStretch(1);
    if (doubt.isResolved) {
        auto* resolved = new learning_ui::TintBox(kDoubtGreen, 0.15, 0, 8, card);
        auto* resolvedLayout = new QHBoxLayout(resolved);
        resolvedLayout->setContentsMargins(8, 3, 8, 3);
        resolvedLayout->setSpacing(4);
        auto* icon = new QLabel(resolved);
        icon->setPixmap(Icon::pixmap(QStringLiteral("check_circle"), 12, kDoubtGreen, devicePixelRatioF()));
        resolvedLayout->addWidget(icon);
        auto* text = learning_ui::label(QStringLiteral("RESOLVED"), 10, 800, kDoubtGreen, resolved);
        text->setObjectName(QStringLiteral("doubtResolved"));
        resolvedLayout->addWidget(text);
        top->addWidget(resolved);
    }
    inner->addLayout(top);
    auto* title = learning_ui::label(doubt.title, 15, 800, ThemeColor::TextPrimary, card);
    title->setObjectName(QStringLiteral("doubtTitle"));
    title->setWordWrap(true);
    inner->addWidget(title);
    auto* description = learning_ui::label(doubt.description, 13, 400, ThemeColor::TextSecondary, card);
    description->setWordWrap(true);
    inner->addWidget(description);
    auto* bottom = new QHBoxLayout();
    auto* asked = learning_ui::label(QStringLiteral("Asked by ") + doubt.userName + QStringLiteral(" • ") +
                                         formatting::formatDate(doubt.createdAt, QStringLiteral("MMM dd")),
                                     11, 500, ThemeColor::TextMuted, card);
    asked->setObjectName(QStringLiteral("doubtAuthor"));
    // Ignored drops the text's own width from the layout, so a long name cannot widen the card;
    // the stretch of 1 gives the line what the icons and counts leave over.
    asked->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bottom->addWidget(asked, 1);
    auto* upIcon = new QLabel(card);
    upIcon->setPixmap(Icon::pixmap(QStringLiteral("thumb_up"), 14, learning_ui::kSky, devicePixelRatioF()));
    bottom->addWidget(upIcon);
    bottom->addWidget(learning_ui::label(QString::number(doubt.upvotes), 12, 700, learning_ui::kSky, card));
    bottom->addSpacing(8);
    auto* chatIcon = new QLabel(card);
    chatIcon->setPixmap(Icon::pixmap(QStringLiteral("chat_bubble_outline"), 14, kDoubtViolet, devicePixelRatioF()));
    bottom->addWidget(chatIcon);
    bottom->addWidget(
        learning_ui::label(QString::number(doubt.answersCount) + QStringLiteral(" ans"), 12, 700, kDoubtViolet, card));
    inner->addLayout(bottom);
    return card;
}
