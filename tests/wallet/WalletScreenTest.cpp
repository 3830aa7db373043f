// The wallet screen offscreen against the loopback server: the stored wallet first, the refresh, the "not
// loaded" state, what a partial answer shows, and copying the code and the invite link.
#include "shell/ShellFixture.h"

#include "constants/StoreKeys.h"
#include "screens/wallet/WalletScreen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScrollArea>
#include <QSignalSpy>

using namespace shell_test;

namespace {

// Drives a WalletScreen inside the shell's navigator and reads it back through the labels and
// buttons a user would see, found by object name. A test scripts the answer to GET /wallet first
// and then calls open(), because opening the screen already sends the request. The stored wallet
// can be checked right after open(), while anything that comes from the server is awaited with
// waitUntil() on the screen's state or on a label. What ends up on the device is compared as raw
// preference text.
class WalletScreenTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        signIn();
        // The navigator has to be shown, since isVisible() is false for every child of a window
        // that is not, and text() and rowTitles() would then find nothing. The width of 800 is
        // also the limit in the huge answer test.
        navigator->resize(800, 1000);
        navigator->show();
    }

    // Runs the event loop once and does not wait for the server, so a caller sees the screen as it
    // stands before the refresh ends. The returned pointer is for looking at the screen; the tests
    // never delete it.
    WalletScreen* open() {
        auto* screen = new WalletScreen();
        navigator->setRoot(screen);
        QApplication::processEvents();
        return screen;
    }
    void answer(const char* json) {
        server.route("GET", "/wallet", ScriptedResponse::json(200, Json::parse(json)));
    }
    // Hidden widgets are skipped, so a label left over in a page that is not showing cannot answer
    // for the current one. The marker for "no visible label" differs from an empty string, which
    // keeps a missing label apart from a blank one.
    QString text(const QString& name) const {
        for (auto* l : navigator->findChildren<QLabel*>(name))
            if (l->isVisible()) return l->text();
        return QStringLiteral("<hidden>");
    }
    QStringList rowTitles() const {
        QStringList out;
        for (auto* l : navigator->findChildren<QLabel*>(QStringLiteral("walletTransactionTitle")))
            if (l->isVisible()) out << l->text();
        return out;
    }
    // The text is returned unparsed, so comparisons also cover which keys were written and how
    // numbers are spelled, such as 0.0 for 0.
    std::string stored() {
        const auto s = prefs().getString(StoreKeys::wallet);
        return s ? s->toStdString() : std::string("<none>");
    }
};

TEST_F(WalletScreenTest, StoredWalletShowsAtOnceThenTheServersReplacesAndIsStored) {
    // Each field checked below differs between the stored copy and the answer, so every label
    // tells which of the two it came from.
    store().saveWallet(Json::parse(R"J({"balance":20.0,"referralCode":"SVO-OLD","totalReferrals":1,
                                      "transactions":[{"title":"Old row","date":"Last week","amount":"+₹20"}]})J"));
    answer(R"J({"balance":149.6,"referralCode":"SVO-64F1A2","totalReferrals":3,
               "transactions":[{"title":"Referral Reward (A.)","date":"Yesterday","amount":"+₹50","isCredit":true},
                               {"title":"Bonus","date":"3 days ago","amount":"+₹50","isCredit":false}]})J");
    WalletScreen* screen = open();
    // Before any answer arrived: the stored copy.
    EXPECT_EQ(screen->viewState(), QStringLiteral("wallet"));
    EXPECT_EQ(text(QStringLiteral("walletBalance")), QStringLiteral("₹20"));
    EXPECT_EQ(text(QStringLiteral("walletFriendsText")), QStringLiteral("1 Friends Invited"));
    EXPECT_EQ(text(QStringLiteral("walletReferralCode")), QStringLiteral("SVO-OLD"));
    EXPECT_EQ(rowTitles(), QStringList{QStringLiteral("Old row")});

    ASSERT_TRUE(waitUntil([&] { return text(QStringLiteral("walletBalance")) == QStringLiteral("₹150"); }));
    EXPECT_EQ(text(QStringLiteral("walletFriendsText")), QStringLiteral("3 Friends Invited"));
    EXPECT_EQ(text(QStringLiteral("walletReferralCode")), QStringLiteral("SVO-64F1A2"));
    EXPECT_EQ(rowTitles(), QStringList({QStringLiteral("Referral Reward (A.)"), QStringLiteral("Bonus")}));
    // Showing the stored copy and then refreshing costs a single request.
    EXPECT_EQ(server.requestsTo("/wallet").size(), 1);
    // Only the label is rounded: 149.6 is shown as ₹150 but stored as it was sent.
    EXPECT_NE(stored().find("\"balance\":149.6"), std::string::npos);

    // The next opening shows it at once, also without the server.
    server.route("GET", "/wallet", ScriptedResponse::dropped());
    // Nothing is awaited after this opening, so the values checked next can come only from the
    // store.
    open();
    EXPECT_EQ(text(QStringLiteral("walletBalance")), QStringLiteral("₹150"));
    EXPECT_EQ(text(QStringLiteral("walletReferralCode")), QStringLiteral("SVO-64F1A2"));
}

TEST_F(WalletScreenTest, NothingStoredAndNoAnswerIsNotLoadedWithARetry) {
    server.route("GET", "/wallet", ScriptedResponse::dropped());
    WalletScreen* screen = open();
    EXPECT_EQ(screen->viewState(), QStringLiteral("loading"));
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == QStringLiteral("notLoaded"); }));
    // The state name can change before the widgets are shown, so pending events run before any
    // label is read.
    QApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("walletNotLoadedTitle")), QStringLiteral("Wallet not loaded"));
    // Nothing invented: no balance, no code to copy, no activity, nothing stored.
    EXPECT_EQ(find<QLabel>(QStringLiteral("walletBalance")), nullptr);
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("walletCopyCode")), nullptr);
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("walletCopyLink")), nullptr);
    EXPECT_TRUE(rowTitles().isEmpty());
    EXPECT_EQ(stored(), "<none>");

    // The route must be replaced before the click, as the retry sends its request to whatever is
    // scripted then.
    answer(R"J({"balance":50,"referralCode":"SVO-NEW1","totalReferrals":0,"transactions":[]})J");
    click(QStringLiteral("walletRetry"));
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == QStringLiteral("wallet"); }));
    QApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("walletBalance")), QStringLiteral("₹50"));
    EXPECT_EQ(text(QStringLiteral("walletReferralCode")), QStringLiteral("SVO-NEW1"));
}

TEST_F(WalletScreenTest, APartialAnswerShowsOnlyWhatItHolds) {
    // A balance of zero is a value and is shown as ₹0. The fields left out are treated as unknown:
    // no friends chip, and a notice in place of the code.
    answer(R"J({"balance":0})J");
    WalletScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == QStringLiteral("wallet"); }));
    QApplication::processEvents();
    EXPECT_EQ(text(QStringLiteral("walletBalance")), QStringLiteral("₹0"));
    EXPECT_EQ(find<QWidget>(QStringLiteral("walletFriendsChip")), nullptr);
    EXPECT_EQ(text(QStringLiteral("walletNoCode")),
              QStringLiteral("Your referral code is not available yet."));
    EXPECT_EQ(find<QAbstractButton>(QStringLiteral("walletCopyCode")), nullptr);
    EXPECT_TRUE(rowTitles().isEmpty());
    // Only the key that was sent is stored. The whole number 0 comes back as 0.0 because the
    // balance is held as a double.
    EXPECT_EQ(stored(), R"J({"balance":0.0})J");

    // A failed refresh keeps what was shown, with no message.
    server.route("GET", "/wallet", ScriptedResponse::json(500, Json::object()));
    screen->loadWallet();
    ASSERT_TRUE(waitUntil([&] { return server.requestsTo("/wallet").size() == 2; }));
    // The second request being counted does not mean its answer was handled. Without this wait the
    // checks below could pass before the failure reached the screen.
    settle();
    EXPECT_EQ(screen->viewState(), QStringLiteral("wallet"));
    EXPECT_EQ(text(QStringLiteral("walletBalance")), QStringLiteral("₹0"));
    EXPECT_TRUE(navigator->lastSnackBarText().isEmpty());
}

TEST_F(WalletScreenTest, CopiesTheServersCodeAndTheEncodedInviteLink) {
    // The code holds an ampersand and a space, so the plain copy and the link's encoded copy
    // cannot be mistaken for each other.
    answer(R"J({"referralCode":"SVO-A&B C"})J");
    WalletScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == QStringLiteral("wallet"); }));
    QApplication::processEvents();
    click(QStringLiteral("walletCopyCode"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("SVO-A&B C"));
    EXPECT_EQ(navigator->lastSnackBarText(), QStringLiteral("Referral code copied! 📋"));
    click(QStringLiteral("walletCopyLink"));
    // In the link & becomes %26 and the space %20, while the hyphen stays as it is.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              AppEnv::webBaseUrl() + QStringLiteral("/register?ref=SVO-A%26B%20C"));
    EXPECT_EQ(navigator->lastSnackBarText(),
              QStringLiteral("Referral invitation link copied! Share with friends! 🚀"));
}

TEST_F(WalletScreenTest, BackArrowAsksToGoBack) {
    answer(R"J({"balance":1})J");
    WalletScreen* screen = open();
    // The spy must be connected before the click, as it records only signals emitted after it
    // exists.
    QSignalSpy back(screen, &WalletScreen::backRequested);
    click(QStringLiteral("walletBack"));
    EXPECT_EQ(back.count(), 1);
}

TEST(WalletBalanceText, RoundsToAWholeRupee) {
    // Halves go away from zero: 149.5 gives 150 and -2.5 gives -3, where rounding to even would
    // give -2. A million is written out without separators or an exponent.
    const std::pair<double, const char*> cases[] = {
        {149.6, "₹150"}, {149.4, "₹149"}, {149.5, "₹150"}, {0, "₹0"}, {1e6, "₹1000000"}, {-2.5, "₹-3"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(WalletScreen::balanceText(value), QString::fromUtf8(text)) << value;
}

} // namespace

namespace {

TEST_F(WalletScreenTest, AHugeAnswerKeepsTheScreenInsideTheWindow) {
    Json big = Json::object();
    // The balance has about 300 digits when written out, and the texts below are single words
    // without a space to wrap at, so each could push the layout wider.
    big["balance"] = 1e300;
    big["referralCode"] = std::string(3000, 'C');
    // The second row has a number for a title, a null date and no amount. It still counts as a
    // row, so two titles are expected.
    big["transactions"] = Json::array({Json{{"title", std::string(4000, 't')},
                                            {"date", std::string(900, 'd')},
                                            {"amount", std::string(700, '9')}},
                                       Json{{"title", 5}, {"date", nullptr}}});
    server.route("GET", "/wallet", ScriptedResponse::json(200, big));
    WalletScreen* screen = open();
    ASSERT_TRUE(waitUntil([&] { return screen->viewState() == QStringLiteral("wallet"); }));
    QApplication::processEvents();
    auto* scroll = navigator->findChild<QScrollArea*>(QStringLiteral("walletScroll"));
    // The content's minimum width is what would force the page wider than the window, however long
    // the texts are.
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), navigator->width());
    EXPECT_EQ(rowTitles().size(), 2);
}

} // namespace
