/*
 * Shows the user's wallet as a scrolling column of cards: balance, referral code, an explanation
 * of the referral program and past activity. The constructor builds the fixed header and scroll
 * area once, takes whatever wallet the service has cached, and then starts a refresh. The column
 * is rebuilt from scratch by render(), which reads only the stored wallet and the loading flag, so
 * a change to either must be followed by a render() call to become visible. A refresh that brings
 * nothing keeps the wallet already held; with none held, a card with a Retry button starts the
 * same load again.
 */
#include "screens/wallet/WalletScreen.h"

#include "core/Async.h"
#include "core/Formatting.h"
#include "services/profile/WalletService.h"
#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/GradientButton.h"
#include "widgets/common/Icon.h"
#include "widgets/common/Skeleton.h"
#include "widgets/common/TintBox.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/ScrollPage.h"
#include "theme/ShadeColors.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Plain text format is set before the text, so a string that looks like markup is shown literally.
// The colour goes through the palette with its own alpha: 220 of 255 gives a caption at about 86%
// opacity, while 255 is solid white.
QLabel* whiteLabel(const QString& text, int px, int weight, int alpha, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(AppTheme::font(px, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, alpha));
    l->setPalette(pal);
    return l;
}

// The balance card's diagonal green gradient.
class GradientPanel : public QWidget {
public:
    explicit GradientPanel(QWidget* parent) : QWidget(parent) {}

protected:
    // The gradient is built from the current rect on each paint, so it still runs from corner to
    // corner after a resize. Without NoPen the rounded shape would also get an outline.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, QColor(AppColors::Shade::teal600));
        g.setColorAt(1, QColor(AppColors::Shade::teal700));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

// The radius of 20 is only the default; a caller may set another one on the returned panel, as the
// activity rows do.
frame::Panel* sectionCard(const QString& objectName, QWidget* parent) {
    auto* card = new frame::Panel(parent);
    card->setObjectName(objectName);
    card->setRadius(20);
    return card;
}

// Without a navigator the message is dropped silently. Callers therefore do their real work first
// and treat this as feedback only.
void snack(const QString& text) {
    if (Navigator* n = NavigationService::instance().navigator())
        n->showSnackBar(text, SnackKind::Success, 4000);
}

} // namespace

WalletScreen::WalletScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("walletScreen"));
    setAccessibleName(QStringLiteral("Wallet & Referrals"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 0);
    outer->setSpacing(8);

    auto* header = new QHBoxLayout();
    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("walletBack"));
    back->setAccessibleName(QStringLiteral("Back"));
    back->setToolTip(QStringLiteral("Back"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIcon(Icon::icon(QStringLiteral("arrow_back"), 22, ThemeColor::TextPrimary));
    back->setIconSize(QSize(22, 22));
    connect(back, &QToolButton::clicked, this, &WalletScreen::backRequested);
    header->addWidget(back);
    auto* title =
        frame::label(QStringLiteral("Wallet & Referrals"), 20, 800, QStringLiteral("primary"), this);
    title->setObjectName(QStringLiteral("walletTitle"));
    header->addWidget(title, 1);
    outer->addLayout(header);

    auto* scroll = new ScrollPage(this);
    scroll->setObjectName(QStringLiteral("walletScroll"));
    scroll->setMaxColumnWidth(720);
    scroll->setPageMargins(QMargins(8, 8, 8, 40));
    // render() fills _column and parents its cards to _page, so both must be set before
    // loadWallet() runs at the end of the constructor.
    _column = scroll->columnLayout();
    _column->setSpacing(18);
    _page = scroll->column();
    outer->addWidget(scroll, 1);

    // A cached wallet makes the first render show real cards at once; the skeleton appears only
    // when the cache has nothing.
    _wallet = WalletService::instance().getCached();
    loadWallet();
}

WalletScreen::~WalletScreen() = default;

// A held wallet takes precedence over the loading flag, so a refresh running behind cached data
// still reports "wallet", not "loading".
QString WalletScreen::viewState() const {
    if (_wallet) return QStringLiteral("wallet");
    return _loading ? QStringLiteral("loading") : QStringLiteral("notLoaded");
}

// NaN and infinity cannot be shown as an amount, so they give the same dash that the balance card
// uses for a missing balance.
QString WalletScreen::balanceText(double balance) {
    if (!std::isfinite(balance)) return QStringLiteral("₹—");
    return QStringLiteral("₹") + formatting::formatNumber(balance, QStringLiteral("0"));
}

// The flag is set and drawn before the coroutine starts, because runLoad() clears the flag and
// renders the result. In the opposite order, a refresh that finished without suspending would be
// overwritten by the loading state.
void WalletScreen::loadWallet() {
    _loading = true;
    render();
    async::startDetached(runLoad(), QStringLiteral("wallet load"));
}

// The screen can be destroyed while the refresh is awaited. The QPointer turns null in that case,
// so after the co_await members are touched only through self once it has been checked.
QCoro::Task<> WalletScreen::runLoad() {
    QPointer<WalletScreen> self(this);
    const std::optional<WalletData> fresh = co_await WalletService::instance().refresh();
    if (!self) co_return;
    self->_loading = false;
    // An empty result leaves _wallet alone. With a cached wallet the old cards stay; with none,
    // _loading is now false and render() falls through to the not-loaded card.
    if (fresh) self->_wallet = fresh;
    self->render();
}

// The code is read from _wallet at the moment of the click, so no copy of it has to be captured
// when the button is built.
void WalletScreen::copyReferralCode() {
    if (!_wallet || !_wallet->referralCode) return;
    QGuiApplication::clipboard()->setText(*_wallet->referralCode);
    snack(QStringLiteral("Referral code copied! 📋"));
}

void WalletScreen::copyInviteLink() {
    if (!_wallet) return;
    const QString link = WalletService::inviteLink(_wallet->referralCode);
    // An empty link leaves the clipboard as it was and shows no confirmation.
    if (link.isEmpty()) return;
    QGuiApplication::clipboard()->setText(link);
    snack(QStringLiteral("Referral invitation link copied! Share with friends! 🚀"));
}

// Rebuilds the whole column, so pointers to cards from an earlier call must not be kept.
void WalletScreen::render() {
    while (QLayoutItem* item = _column->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old widget is hidden now to keep it from
            // showing together with its replacement. It cannot be deleted directly: a click on
            // Retry reaches this point through loadWallet(), while that very button is still
            // emitting its signal.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over ownership of the item, and deleting the item does not delete its
        // widget. The trailing stretch is an item without a widget, so it is freed here alone.
        delete item;
    }
    setProperty("viewState", viewState());
    if (!_wallet) {
        if (_loading) {
            auto* holder = new QWidget(_page);
            holder->setObjectName(QStringLiteral("walletLoading"));
            holder->setAccessibleName(QStringLiteral("Loading"));
            auto* l = new QVBoxLayout(holder);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(18);
            l->addWidget(new SkeletonBox(-1, 150, 20, holder));
            l->addWidget(new SkeletonBox(-1, 200, 20, holder));
            l->addWidget(new SkeletonBox(-1, 120, 20, holder));
            _column->addWidget(holder);
        } else {
            _column->addWidget(buildNotLoaded());
        }
        // The stretch takes up the spare height, which keeps the content at the top of the page.
        _column->addStretch(1);
        return;
    }
    // The builders use this reference only during the call. Nothing they connect may hold on to
    // it, since a later refresh replaces the contents of _wallet.
    const WalletData& wallet = *_wallet;
    _column->addWidget(buildBalanceCard(wallet));
    _column->addWidget(buildReferralCard(wallet));
    _column->addWidget(buildHowItWorksCard());
    _column->addWidget(buildTransactionsList(wallet));
    _column->addStretch(1);
}

QWidget* WalletScreen::buildNotLoaded() {
    auto* card = sectionCard(QStringLiteral("walletNotLoaded"), _page);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 28, 24, 24);
    column->setSpacing(12);
    auto* icon = new QLabel(card);
    // The pixmap is requested at the screen's pixel ratio so that it stays sharp on high-density
    // displays.
    icon->setPixmap(Icon::pixmap(QStringLiteral("account_balance_wallet"), 44, kAccent, devicePixelRatioF()));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = frame::label(QStringLiteral("Wallet not loaded"), 18, 800, QStringLiteral("primary"), card);
    title->setObjectName(QStringLiteral("walletNotLoadedTitle"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* text =
        frame::label(QStringLiteral("Your wallet could not be loaded. Check your connection and try again."),
                     14, 500, QStringLiteral("secondary"), card);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto* retry = new QPushButton(QStringLiteral("Retry"), card);
    retry->setObjectName(QStringLiteral("walletRetry"));
    retry->setProperty("frameButton", QStringLiteral("accent"));
    retry->setIcon(Icon::icon(QStringLiteral("refresh"), 18, Qt::white));
    retry->setCursor(Qt::PointingHandCursor);
    // Retry leads to render(), which swaps this card for the skeleton, so the button goes away
    // while the load runs.
    connect(retry, &QPushButton::clicked, this, &WalletScreen::loadWallet);
    column->addWidget(retry, 0, Qt::AlignHCenter);
    return card;
}

// The fields are optional one by one, so a wallet that arrived with gaps still gets its card.
QWidget* WalletScreen::buildBalanceCard(const WalletData& wallet) {
    auto* card = new GradientPanel(_page);
    card->setObjectName(QStringLiteral("walletBalanceCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(22, 20, 22, 22);
    column->setSpacing(14);
    auto* top = new QHBoxLayout();
    top->addWidget(whiteLabel(QStringLiteral("Available SVO Balance"), 14, 600, 220, card), 1);
    // This tests whether the count is present, not its value: a count of 0 shows "0 Friends
    // Invited", while a missing count leaves the chip out.
    if (wallet.totalReferrals) {
        auto* chip = new TintBox(Qt::white, 0.18, 0, 12, card);
        chip->setObjectName(QStringLiteral("walletFriendsChip"));
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(10, 4, 10, 4);
        auto* chipText = whiteLabel(
            QString::number(*wallet.totalReferrals) + QStringLiteral(" Friends Invited"), 12, 700, 255, chip);
        chipText->setObjectName(QStringLiteral("walletFriendsText"));
        chipRow->addWidget(chipText);
        top->addWidget(chip);
    }
    column->addLayout(top);
    auto* balance =
        whiteLabel(wallet.balance ? balanceText(*wallet.balance) : QStringLiteral("₹—"), 40, 800, 255, card);
    balance->setObjectName(QStringLiteral("walletBalance"));
    // A screen reader gets words in place of the bare dash when there is no balance.
    balance->setAccessibleName(wallet.balance ? balance->text() : QStringLiteral("Balance not available"));
    column->addWidget(balance);
    return card;
}

QWidget* WalletScreen::buildReferralCard(const WalletData& wallet) {
    auto* card = sectionCard(QStringLiteral("walletReferralCard"), _page);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(Icon::pixmap(QStringLiteral("share"), 20, kAccent, devicePixelRatioF()));
    head->addWidget(icon);
    head->addWidget(
        frame::label(QStringLiteral("Your Referral Code"), 16, 800, QStringLiteral("primary"), card), 1);
    column->addLayout(head);
    auto* line = frame::label(
        QStringLiteral(
            "Share with fellow aspirants. When they join, both of you earn ₹50 in your SVO wallet."),
        13, 500, QStringLiteral("secondary"), card);
    line->setWordWrap(true);
    column->addWidget(line);

    // Without a code the card ends here, so neither copy button exists and the two copy slots
    // cannot be triggered from it.
    if (!wallet.referralCode) {
        auto* missing = frame::label(QStringLiteral("Your referral code is not available yet."), 13, 600,
                                     QStringLiteral("muted"), card);
        missing->setObjectName(QStringLiteral("walletNoCode"));
        column->addWidget(missing);
        return card;
    }
    auto* box = new TintBox(kAccent, 0.10, 0.35, 12, card);
    box->setObjectName(QStringLiteral("walletCodeBox"));
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(16, 10, 10, 10);
    auto* code = frame::label(*wallet.referralCode, 20, 800, QStringLiteral("accent"), box);
    code->setObjectName(QStringLiteral("walletReferralCode"));
    // Starting from the label's own font keeps the size and weight already set; only 2 pixels of
    // space between letters are added.
    QFont codeFont = code->font();
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    code->setFont(codeFont);
    code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // However long the server's code, the card keeps the window's width (the copy takes all of it).
    code->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    code->setAccessibleName(*wallet.referralCode);
    boxRow->addWidget(code, 1);
    auto* copy = new QPushButton(QStringLiteral("COPY"), box);
    copy->setObjectName(QStringLiteral("walletCopyCode"));
    copy->setAccessibleName(QStringLiteral("Copy referral code"));
    copy->setProperty("frameButton", QStringLiteral("accent"));
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QPushButton::clicked, this, &WalletScreen::copyReferralCode);
    boxRow->addWidget(copy);
    column->addWidget(box);

    auto* link = new GradientButton(QStringLiteral("Copy Referral Link"), card);
    link->setObjectName(QStringLiteral("walletCopyLink"));
    link->setAccessibleName(QStringLiteral("Copy Referral Link"));
    link->setFill(kGreen);
    link->setTextColor(Qt::white);
    link->setLeadingIcon(QStringLiteral("content_copy"));
    link->setButtonHeight(46);
    link->setRadius(12);
    connect(link, &QAbstractButton::clicked, this, &WalletScreen::copyInviteLink);
    column->addWidget(link);
    return card;
}

// The text is fixed and needs no wallet data, hence no parameter.
QWidget* WalletScreen::buildHowItWorksCard() {
    auto* card = sectionCard(QStringLiteral("walletHowItWorks"), _page);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(20, 18, 20, 20);
    column->setSpacing(12);
    column->addWidget(
        frame::label(QStringLiteral("How Referral Program Works"), 16, 800, QStringLiteral("primary"), card));
    const QString steps[] = {
        QStringLiteral("Share your unique invite code with study partners"),
        QStringLiteral("They register their free account on Strivora"),
        QStringLiteral("Instant ₹50 added to both your wallets automatically"),
    };
    int number = 1;
    for (const QString& step : steps) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        auto* circle = new TintBox(kAccent, 0.15, 0, 14, card);
        circle->setFixedSize(28, 28);
        auto* circleRow = new QHBoxLayout(circle);
        circleRow->setContentsMargins(0, 0, 0, 0);
        circleRow->addWidget(
            frame::label(QString::number(number++), 13, 800, QStringLiteral("accent"), circle), 0,
            Qt::AlignCenter);
        // Top alignment keeps the number level with the first line when the step's text wraps.
        row->addWidget(circle, 0, Qt::AlignTop);
        auto* text = frame::label(step, 14, 500, QStringLiteral("secondary"), card);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        column->addLayout(row);
    }
    return card;
}

QWidget* WalletScreen::buildTransactionsList(const WalletData& wallet) {
    auto* holder = new QWidget(_page);
    holder->setObjectName(QStringLiteral("walletActivity"));
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(
        frame::label(QStringLiteral("Wallet Activity"), 16, 800, QStringLiteral("primary"), holder));
    // A missing list and an empty one look alike: the heading stands with no rows under it.
    for (const WalletTransaction& t : wallet.transactions.value_or(QList<WalletTransaction>())) {
        auto* row = sectionCard(QStringLiteral("walletTransaction"), holder);
        row->setRadius(16);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 16, 12);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(2);
        auto* title = frame::label(t.title, 14, 800, QStringLiteral("primary"), row);
        title->setObjectName(QStringLiteral("walletTransactionTitle"));
        title->setWordWrap(true);
        texts->addWidget(title);
        auto* date = frame::label(t.date, 12, 500, QStringLiteral("muted"), row);
        date->setWordWrap(true);
        texts->addWidget(date);
        line->addLayout(texts, 1);
        // The amount is shown as the text it arrives as, without going through balanceText().
        auto* amount = frame::label(t.amount, 15, 800, QString(), row);
        amount->setObjectName(QStringLiteral("walletTransactionAmount"));
        amount->setProperty("tone", QStringLiteral("success"));
        // The width cap stops a long amount from squeezing out the title and date, which take the
        // remaining width and wrap.
        amount->setMaximumWidth(240);
        line->addWidget(amount);
        column->addWidget(row);
    }
    return holder;
}
