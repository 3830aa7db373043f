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
        ServiceRegistry::instance().reset();
        install(mode, entries);
        return start();
    }

    void writeTokensToFile(const QString& access, const QString& refresh) {
        auto prefs = Preferences::open(dir.path());
        prefs->setString(StoreKeys::accessToken, access);
        prefs->setString(StoreKeys::refreshToken, refresh);
    }

    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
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
    keyring->failTokenWrites = true; // the probe passes, the move does not
    LogCapture log;
    LocalStorageService& store = start();
    EXPECT_EQ(store.getAccessToken(), QStringLiteral("file-access"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("file-access"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("file-refresh"));
    EXPECT_TRUE(log.containsPart(QStringLiteral("Could not move the access token into the keyring")));

    // The keyring that failed once is not asked again in this process.
    keyring->failTokenWrites = false;
    const int writes = keyring->writes;
    store.setAccessToken(QStringLiteral("fresh"));
    settle();
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("fresh"));
    EXPECT_EQ(keyring->writes, writes);

    // The next start moves them, and only once the keyring has taken them do they leave the file.
    LocalStorageService& again = restart();
    EXPECT_EQ(again.getAccessToken(), QStringLiteral("fresh"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("fresh"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("file-refresh"));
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
        EXPECT_TRUE(log.containsPart(QStringLiteral("No keyring available (") + QString::fromLatin1(c.why)))
            << c.name;
        store.setAccessToken(QStringLiteral("a1"));
        EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("a1")) << c.name;
        EXPECT_EQ(keyring->writes, 0) << c.name;
        EXPECT_TRUE(keyring->entries.isEmpty()) << c.name;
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
    keyring->mode = FakeKeyring::Mode::Silent;
    store.setAccessToken(QStringLiteral("a1"));
    settle();
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::accessToken));
    clock->advance(SecretStore::keyringAnswerTimeoutMs);
    ASSERT_TRUE(testing_support::waitUntil([&] { return store.prefs().containsKey(StoreKeys::accessToken); }, 2000));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("a1"));
}
