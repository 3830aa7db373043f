#include "store/SecretStore.h"
#include "FakeClock.h"
#include "FakeKeyring.h"
#include "LogCapture.h"
#include "TaskRunner.h"
#include "constants/StoreKeys.h"
#include "store/Preferences.h"
#include "core/ServiceRegistry.h"
#include "store/LocalStorageService.h"

#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>

using testing_support::FakeKeyring;
using testing_support::LogCapture;

namespace {

// The store over a keyring the test controls; its contents survive restarts of the store.
class SecretStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceRegistry::instance().reset(); }
    void TearDown() override { ServiceRegistry::instance().reset(); }

    FakeKeyring& install(FakeKeyring::Mode mode, const QHash<QString, QString>& entries = {}) {
        auto fake = std::make_unique<FakeKeyring>(mode);
        fake->entries = entries;
        keyring = fake.get();
        ServiceRegistry::instance().set<SecretBackend>(std::move(fake));
        return *keyring;
    }

    LocalStorageService& start() {
        testing_support::runTask(LocalStorageService::instance().init(dir.path()));
        return LocalStorageService::instance();
    }

    // Stops every service and starts the store again over a new keyring with the same contents.
    LocalStorageService& restart() {
        const auto mode = keyring->mode;
        const auto entries = keyring->entries;
        const bool hasCollection = keyring->hasCollection;
        const bool acceptPrompt = keyring->acceptPrompt;
        const bool canTellCollection = keyring->canTellCollection;
        const int prompts = keyring->prompts;
        ServiceRegistry::instance().reset();
        install(mode, entries);
        keyring->hasCollection = hasCollection;
        keyring->acceptPrompt = acceptPrompt;
        keyring->canTellCollection = canTellCollection;
        keyring->prompts = prompts;
        return start();
    }

    void writeTokensToFile(const QString& access, const QString& refresh) {
        auto prefs = Preferences::open(dir.path());
        prefs->setString(StoreKeys::accessToken, access);
        prefs->setString(StoreKeys::refreshToken, refresh);
    }

    // The keyring answers on later turns of the event loop, and deciding on it takes a few of them.
    static void settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }

    // A case of a table starts on a fresh folder with dirBox.emplace(); dir stays the same reference.
    std::optional<QTemporaryDir> dirBox{std::in_place};
    QTemporaryDir& dir = *dirBox;
    FakeKeyring* keyring = nullptr; // the installed one; replaced by restart()
};

} // namespace

TEST_F(SecretStoreTest, AnAnsweringKeyringHoldsTheTokensAndTheFileNever) {
    LogCapture log;
    install(FakeKeyring::Mode::Answering);
    LocalStorageService& store = start();
    store.setAccessToken(QStringLiteral("access-secret-1"));
    store.setRefreshToken(QStringLiteral("refresh-secret-1"));
    // Synchronous from memory while the keyring write is still on its way.
    EXPECT_EQ(store.getAccessToken(), QStringLiteral("access-secret-1"));
    EXPECT_EQ(store.getRefreshToken(), QStringLiteral("refresh-secret-1"));
    settle();
    EXPECT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("access-secret-1"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("refresh-secret-1"));
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::accessToken));
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::refreshToken));

    LocalStorageService& again = restart();
    EXPECT_EQ(again.getAccessToken(), QStringLiteral("access-secret-1"));
    EXPECT_EQ(again.getRefreshToken(), QStringLiteral("refresh-secret-1"));

    again.clearAuth();
    EXPECT_FALSE(again.getAccessToken().has_value());
    settle();
    EXPECT_TRUE(keyring->entries.isEmpty());
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains(QStringLiteral("secret-1"))) << line.toStdString();
    }
}

TEST_F(SecretStoreTest, TokensFoundInTheFileMoveIntoTheKeyring) {
    writeTokensToFile(QStringLiteral("file-access"), QStringLiteral("file-refresh"));
    install(FakeKeyring::Mode::Answering, {{StoreKeys::accessToken, QStringLiteral("older")}});
    LocalStorageService& store = start();
    EXPECT_EQ(store.getAccessToken(),
              QStringLiteral("file-access")); // written while no keyring answered: newer
    EXPECT_EQ(store.getRefreshToken(), QStringLiteral("file-refresh"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("file-access"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("file-refresh"));
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::accessToken));
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::refreshToken));
    auto fromDisk = Preferences::open(dir.path());
    EXPECT_FALSE(fromDisk->containsKey(StoreKeys::accessToken));
}

TEST_F(SecretStoreTest, AFailedMoveLeavesTheTokensInTheFileForTheRestOfTheProcess) {
    writeTokensToFile(QStringLiteral("file-access"), QStringLiteral("file-refresh"));
    install(FakeKeyring::Mode::Answering);
    keyring->failTokenWrites = true; // the probe passes, the token writes do not
    LogCapture log;
    LocalStorageService& store = start();
    // Start-up only reads: the tokens of an earlier fall-back are used from the file as they are.
    EXPECT_EQ(store.getAccessToken(), QStringLiteral("file-access"));
    EXPECT_EQ(keyring->probeCalls, 0);
    EXPECT_EQ(keyring->writes, 0);

    store.setAccessToken(QStringLiteral("fresh"));
    settle();
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("fresh"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("file-refresh"));
    EXPECT_TRUE(log.containsPart(QStringLiteral("Could not save the")));

    // The keyring that failed once is not asked again in this process.
    keyring->failTokenWrites = false;
    const int writes = keyring->writes;
    store.setRefreshToken(QStringLiteral("fresh-refresh"));
    settle();
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("fresh-refresh"));
    EXPECT_EQ(keyring->writes, writes);

    // The next start reads them from the file; the next token written moves both, and only once the keyring has
    // taken them do they leave the file.
    LocalStorageService& again = restart();
    EXPECT_EQ(again.getAccessToken(), QStringLiteral("fresh"));
    again.setAccessToken(QStringLiteral("fresh-2"));
    settle();
    EXPECT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("fresh-2"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("fresh-refresh"));
    EXPECT_FALSE(again.prefs().containsKey(StoreKeys::accessToken));
    EXPECT_FALSE(again.prefs().containsKey(StoreKeys::refreshToken));
}

TEST_F(SecretStoreTest, AKeyringWriteThatFailsLaterMovesBothTokensIntoTheFile) {
    install(FakeKeyring::Mode::Answering);
    LocalStorageService& store = start();
    store.setAccessToken(QStringLiteral("access-secret-2"));
    settle();
    ASSERT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("access-secret-2"));
    keyring->failWrites = true;
    LogCapture log;
    store.setRefreshToken(QStringLiteral("refresh-secret-2"));
    settle();
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("refresh-secret-2"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("access-secret-2"));
    EXPECT_EQ(log.count(QStringLiteral("Could not save the refresh token in the keyring")), 1);
    EXPECT_EQ(log.count(QStringLiteral("secret-2")), 0);

    // From now on the file takes every write at once, without asking the keyring.
    const int writes = keyring->writes;
    store.setAccessToken(QStringLiteral("access-secret-3"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("access-secret-3"));
    settle();
    EXPECT_EQ(keyring->writes, writes);
    EXPECT_EQ(log.count(QStringLiteral("Could not save")), 1);

    keyring->failWrites = false;
    LocalStorageService& again = restart();
    EXPECT_EQ(again.getAccessToken(), QStringLiteral("access-secret-3"));
    EXPECT_EQ(again.getRefreshToken(), QStringLiteral("refresh-secret-2"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("refresh-secret-2"));
    EXPECT_FALSE(again.prefs().containsKey(StoreKeys::refreshToken));
    EXPECT_FALSE(again.prefs().containsKey(StoreKeys::accessToken));
}

// The keyring answers every call, yet keeps nothing (no unlocked collection): only the probe can tell.
TEST_F(SecretStoreTest, AKeyringThatFailsTheProbeIsNotUsed) {
    struct Case {
        const char* name;
        bool keepsNothing;
        bool failWrites;
        const char* why;
    };
    const Case cases[] = {
        {"keeps nothing", true, false, "the probe item was not kept"},
        {"refuses writes", false, true, "the probe item could not be written"},
    };
    for (const Case& c : cases) {
        ServiceRegistry::instance().reset();
        QTemporaryDir caseDir;
        install(FakeKeyring::Mode::Answering);
        keyring->keepsNothing = c.keepsNothing;
        keyring->failWrites = c.failWrites;
        LogCapture log;
        testing_support::runTask(LocalStorageService::instance().init(caseDir.path()));
        LocalStorageService& store = LocalStorageService::instance();
        EXPECT_EQ(keyring->probeCalls, 0) << c.name; // decided when the first token is written
        store.setAccessToken(QStringLiteral("a1"));
        settle();
        EXPECT_TRUE(log.containsPart(QStringLiteral("No keyring available (") + QString::fromLatin1(c.why)))
            << c.name;
        EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("a1")) << c.name;
        EXPECT_EQ(keyring->writes, 0) << c.name;
        EXPECT_TRUE(keyring->entries.isEmpty()) << c.name;
        EXPECT_EQ(store.prefs().getBool(StoreKeys::keyringDeclined), true) << c.name;
        ServiceRegistry::instance().reset();
    }
}

TEST_F(SecretStoreTest, WithoutAKeyringTheFileKeepsTheTokens) {
    writeTokensToFile(QStringLiteral("a1"), QStringLiteral("r1"));
    install(FakeKeyring::Mode::Unavailable);
    LocalStorageService& store = start();
    EXPECT_EQ(store.getAccessToken(), QStringLiteral("a1"));
    store.setAccessToken(QStringLiteral("a2"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("a2"));
    EXPECT_EQ(keyring->writes, 0);
    store.clearAuth();
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::accessToken));
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::refreshToken));
}

// A keyring that never answers holds start-up for the time limit only; the clock decides, not the wall.
TEST_F(SecretStoreTest, ASilentKeyringIsGivenUpAfterTheTimeLimit) {
    auto* clock = new testing_support::FakeClock();
    ServiceRegistry::instance().setClock(std::unique_ptr<Clock>(clock));
    writeTokensToFile(QStringLiteral("a1"), QStringLiteral("r1"));
    install(FakeKeyring::Mode::Silent);
    LocalStorageService& store = LocalStorageService::instance();
    bool done = false;
    [](LocalStorageService& s, QString folder, bool& flag) -> QCoro::Task<> {
        co_await s.init(folder);
        flag = true;
    }(store, dir.path(), done);
    clock->advance(SecretStore::keyringAnswerTimeoutMs - 1);
    EXPECT_FALSE(done);
    clock->advance(1);
    ASSERT_TRUE(testing_support::waitUntil([&] { return done; }, 2000));
    EXPECT_EQ(store.getAccessToken(), QStringLiteral("a1"));
    store.setRefreshToken(QStringLiteral("r2"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("r2"));
}

// A keyring that proves itself and then stops answering: its write counts as failed once the limit passes.
TEST_F(SecretStoreTest, AKeyringWriteWithoutAnAnswerCountsAsFailedAfterTheTimeLimit) {
    auto* clock = new testing_support::FakeClock();
    ServiceRegistry::instance().setClock(std::unique_ptr<Clock>(clock));
    install(FakeKeyring::Mode::Answering);
    LocalStorageService& store = start();
    store.setAccessToken(QStringLiteral("a0"));
    settle();
    ASSERT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("a0"));
    keyring->mode = FakeKeyring::Mode::Silent;
    store.setAccessToken(QStringLiteral("a1"));
    settle();
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::accessToken));
    clock->advance(SecretStore::keyringAnswerTimeoutMs);
    ASSERT_TRUE(testing_support::waitUntil([&] { return store.prefs().containsKey(StoreKeys::accessToken); }, 2000));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("a1"));
}

// A desktop whose Secret Service has no default keyring: a write there makes the desktop ask the user to create
// one. Start-up only reads, the first token written asks once, and a refusal is never asked again.
TEST_F(SecretStoreTest, TheDesktopIsAskedForAKeyringAtMostOnce) {
    struct Case {
        const char* name;
        bool canTell;  // the keyring says, without writing, that it has no default collection
        bool accepts;  // the user creates the keyring when asked
        int prompts;   // in all, over a sign-in and two restarts
        bool inKeyring;
    };
    const Case cases[] = {
        {"declined", false, false, 1, false},
        {"accepted", false, true, 1, true},
        {"known missing", true, false, 0, false},
    };
    for (const Case& c : cases) {
        ServiceRegistry::instance().reset();
        dirBox.emplace();
        install(FakeKeyring::Mode::Answering);
        keyring->hasCollection = false;
        keyring->canTellCollection = c.canTell;
        keyring->acceptPrompt = c.accepts;

        LocalStorageService& store = start(); // signed out
        settle();
        EXPECT_EQ(keyring->prompts, 0) << c.name;
        EXPECT_EQ(keyring->writes + keyring->probeCalls, 0) << c.name;

        store.setAccessToken(QStringLiteral("access-p1")); // sign-in
        store.setRefreshToken(QStringLiteral("refresh-p1"));
        EXPECT_EQ(store.getAccessToken(), QStringLiteral("access-p1")) << c.name;
        settle();
        EXPECT_EQ(keyring->prompts, c.prompts) << c.name;

        for (int restartNo = 1; restartNo <= 2; ++restartNo) {
            LocalStorageService& again = restart();
            settle();
            EXPECT_EQ(again.getAccessToken(), QStringLiteral("access-p1")) << c.name << " restart " << restartNo;
            EXPECT_EQ(again.getRefreshToken(), QStringLiteral("refresh-p1")) << c.name << " restart " << restartNo;
        }
        // A refresh after the restarts writes again without asking again.
        LocalStorageService::instance().setAccessToken(QStringLiteral("access-p2"));
        settle();
        EXPECT_EQ(keyring->prompts, c.prompts) << c.name;
        EXPECT_EQ(LocalStorageService::instance().prefs().containsKey(StoreKeys::accessToken), !c.inKeyring) << c.name;
        EXPECT_EQ(keyring->entries.contains(StoreKeys::accessToken), c.inKeyring) << c.name;
        EXPECT_EQ(restart().getAccessToken(), QStringLiteral("access-p2")) << c.name;
        EXPECT_EQ(keyring->prompts, c.prompts) << c.name;
        ServiceRegistry::instance().reset();
    }
}

// A working keyring is not written to at start-up, only when a token is.
TEST_F(SecretStoreTest, AWorkingKeyringIsOnlyWrittenWhenATokenIs) {
    install(FakeKeyring::Mode::Answering);
    LocalStorageService& store = start();
    settle();
    EXPECT_EQ(keyring->writes + keyring->probeCalls, 0);
    store.setAccessToken(QStringLiteral("access-w"));
    settle();
    EXPECT_GT(keyring->probeCalls, 0);
    EXPECT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("access-w"));
    const int probes = keyring->probeCalls;
    LocalStorageService& again = restart();
    again.setRefreshToken(QStringLiteral("refresh-w"));
    settle();
    EXPECT_EQ(keyring->probeCalls, 0); // a new keyring object: the tokens it holds prove it, no probe needed
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("refresh-w"));
    EXPECT_GT(probes, 0);
}
