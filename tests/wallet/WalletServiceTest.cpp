// The wallet: stored copy first, refresh, nothing invented or stored that the server did not send.
#include "DeepJson.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "services/infra/ApiClient.h"
#include "services/profile/WalletService.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

namespace {

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

// Runs the shared WalletService against a loopback server and checks both what refresh() returns
// and the exact text left in the preferences. A good answer is merged into the stored wallet and
// the result is returned; a dropped, failed or malformed one returns no value and leaves the store
// alone. getCached() reads the stored wallet without asking the server. The service and the API
// client are singletons, so SetUp points the client at this test's own server and signs in with a
// token.
class WalletServiceTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        ASSERT_TRUE(server.start());
        // The address is taken only after start() has succeeded; the ASSERT above ends SetUp if it
        // did not.
        ApiClient::instance().setBaseUrl(server.apiBase());
        ApiClient::instance().setTokens(QStringLiteral("token-1"));
    }
    void TearDown() override {
        StoreFixture::TearDown();
        server.stop();
    }
    static WalletService& service() { return WalletService::instance(); }
    static std::string storedText() {
        const auto s = LocalStorageService::instance().prefs().getString(StoreKeys::wallet);
        return s ? s->toStdString() : std::string("<none>");
    }
    void answer(const char* json) { server.route("GET", "/wallet", ScriptedResponse::json(200, Json::parse(json))); }

    TestServer server;
};

TEST_F(WalletServiceTest, NothingStoredAndNoServerMeansNotLoaded) {
    server.route("GET", "/wallet", ScriptedResponse::dropped());
    EXPECT_FALSE(service().getCached().has_value());
    EXPECT_FALSE(runTask(service().refresh()).has_value());
    EXPECT_EQ(storedText(), "<none>");
}

TEST_F(WalletServiceTest, TheServersWalletIsStoredAndReadBackFirst) {
    // The count 3.9 is cut to 3, not rounded to 4. The unknown key "x" inside the transaction is
    // there to show that rows are kept with everything they came with.
    answer(R"({"balance":149.6,"referralCode":"SVO-64F1A2","totalReferrals":3.9,
               "transactions":[{"title":"Referral Reward","date":"Yesterday","amount":"+₹50","isCredit":true,"x":1}]})");
    const auto wallet = runTask(service().refresh());
    ASSERT_TRUE(wallet.has_value());
    EXPECT_EQ(wallet->balance, 149.6);
    EXPECT_EQ(wallet->totalReferrals, 3);
    ASSERT_TRUE(wallet->transactions.has_value());
    EXPECT_EQ(wallet->transactions->at(0).amount, QString::fromUtf8("+₹50"));
    EXPECT_EQ(storedText(), R"({"balance":149.6,"referralCode":"SVO-64F1A2","totalReferrals":3,)"
                            R"("transactions":[{"title":"Referral Reward","date":"Yesterday","amount":"+₹50","isCredit":true,"x":1}]})");
    // What was returned and what is read back from the store must be equal, so a later start shows
    // the same wallet as the refresh did.
    EXPECT_EQ(service().getCached(), wallet);
}

TEST_F(WalletServiceTest, APartialAnswerUpdatesOnlyWhatItHolds) {
    answer(R"({"balance":150,"referralCode":"SVO-1","transactions":[{"title":"Bonus","date":"Today","amount":"+₹50"}]})");
    runTask(service().refresh());
    // Zero is a real value and replaces 150, while null counts as not sent. The code and the
    // transactions, which this answer lacks, stay as the first answer left them.
    answer(R"({"balance":0,"totalReferrals":null})");
    const auto wallet = runTask(service().refresh());
    ASSERT_TRUE(wallet.has_value());
    EXPECT_EQ(wallet->balance, 0.0);
    EXPECT_EQ(wallet->referralCode, QStringLiteral("SVO-1"));
    EXPECT_FALSE(wallet->totalReferrals.has_value());
    EXPECT_EQ(wallet->transactions->size(), 1);
    // The store holds the merged wallet, not the last answer, and the null count leaves no key
    // behind.
    EXPECT_EQ(storedText(), R"({"balance":0.0,"referralCode":"SVO-1","transactions":[{"title":"Bonus","date":"Today","amount":"+₹50"}]})");
}

TEST_F(WalletServiceTest, AnAnswerWithoutActivityInventsNone) {
    answer(R"({"balance":20})");
    const auto wallet = runTask(service().refresh());
    ASSERT_TRUE(wallet.has_value());
    // Absent is kept apart from an empty list: no value means the server said nothing about
    // activity.
    EXPECT_FALSE(wallet->transactions.has_value());
    EXPECT_FALSE(wallet->referralCode.has_value());
    EXPECT_EQ(storedText(), R"({"balance":20.0})");
}

TEST_F(WalletServiceTest, AMalformedAnswerChangesAndStoresNothing) {
    answer(R"({"balance":5,"referralCode":"SVO-1"})");
    runTask(service().refresh());
    const std::string before = storedText();
    // One field of the wrong type refuses the whole answer: text for a number, a transaction that
    // is not an object, or an array where the wallet object belongs. Values inside a transaction
    // are treated more leniently, as the screen test with a numeric title shows.
    for (const char* bad : {R"({"balance":"150"})", R"({"totalReferrals":"3"})", R"({"transactions":[1]})",
                            R"([{"balance":1}])"}) {
        SCOPED_TRACE(bad);
        answer(bad);
        EXPECT_FALSE(runTask(service().refresh()).has_value());
        EXPECT_EQ(storedText(), before);
    }
    // Nested deeper than any answer the app reads: refused before it is built, as text that is not JSON is. The
    // second would change the balance if it were read.
    const std::string tooDeep[] = {testing_support::nestedArrays(1'000'000),
                                   R"({"balance":7,"extra":)" + testing_support::nestedArrays(json::kMaxDepth) + "}"};
    for (const std::string& deep : tooDeep) {
        // Only the start of the text goes into the trace, since the first one is nested a million
        // levels deep.
        SCOPED_TRACE(deep.substr(0, 20));
        // The body is sent as raw text, so the test never has to build so deep a Json value
        // itself. The content type is then set to JSON, as for a normal answer.
        ScriptedResponse nested = ScriptedResponse::text(200, QByteArray::fromStdString(deep));
        nested.contentType = "application/json";
        server.route("GET", "/wallet", nested);
        EXPECT_FALSE(runTask(service().refresh()).has_value());
        EXPECT_EQ(storedText(), before);
    }
    server.route("GET", "/wallet", ScriptedResponse::json(500, Json::object()));
    EXPECT_FALSE(runTask(service().refresh()).has_value());
    EXPECT_EQ(service().getCached()->balance, 5.0);
}

// A refresh asked for by one session and answered once another began (another account, or the same one signed in
// again) stores nothing: the caller gets what the device holds for the account signed in now.
TEST_F(WalletServiceTest, ARefreshOfAnEndedSessionStoresNothing) {
    // The second case ends with the same user id it began with, so comparing ids before and after
    // the request would not notice that the session changed.
    const struct {
        const char* name;
        QStringList accounts; // signed in, in turn, while the answer is held
    } cases[] = {
        {"another account", {"u2"}},
        {"signed out and in again", {"", "u1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one store, and each expects to find it empty at the end.
        LocalStorageService::instance().prefs().remove(StoreKeys::wallet);
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
        ScriptedResponse theirs = ScriptedResponse::json(200, Json{{"balance", 900}, {"referralCode", "U1-CODE"}});
        theirs.held = true;
        server.route("GET", "/wallet", theirs);
        QCoro::Task<std::optional<WalletData>> refreshing = service().refresh();
        // The account may change only once the server holds the request. Otherwise the request
        // might be sent under the new session and the test would prove nothing.
        ASSERT_TRUE(testing_support::waitUntil([this] { return server.heldCount() == 1; }));
        for (const QString& account : c.accounts) SyncService::instance().setCurrentUserId(account);
        server.releaseHeld();
        // The task is moved because it cannot be copied. It yields no value, since nothing is
        // stored for the account now signed in.
        EXPECT_FALSE(runTask(std::move(refreshing)).has_value());
        EXPECT_EQ(storedText(), "<none>");
    }
}

TEST_F(WalletServiceTest, TheInviteLinkCarriesTheCodeAsAQueryValue) {
    EXPECT_EQ(WalletService::inviteLink(QStringLiteral("SVO-AB12")), AppEnv::webBaseUrl() + "/register?ref=SVO-AB12");
    // A bare & would start another query parameter and a bare # would start the fragment, so
    // either would cut the code short.
    EXPECT_EQ(WalletService::inviteLink(QStringLiteral("a&b c#d")), AppEnv::webBaseUrl() + "/register?ref=a%26b%20c%23d");
    EXPECT_EQ(WalletService::inviteLink(std::nullopt), "");
    // A code of blanks counts as no code and gives an empty link, not one that ends in "ref=".
    EXPECT_EQ(WalletService::inviteLink(QStringLiteral(" ")), "");
}

} // namespace
