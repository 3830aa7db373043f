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

TEST_F(SecretStoreTest, AFailedMoveLeavesTheTokensInTheFile) {
    writeTokensToFile(QStringLiteral("file-access"), QStringLiteral("file-refresh"));
    install(FakeKeyring::Mode::Answering);
    keyring->failWrites = true;
    LocalStorageService& store = start();
    EXPECT_EQ(store.getAccessToken(), QStringLiteral("file-access"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::accessToken), QStringLiteral("file-access"));
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("file-refresh"));

    // A later successful write replaces the file copy, which must not come back at the next start.
    keyring->failWrites = false;
    store.setAccessToken(QStringLiteral("fresh"));
    settle();
    EXPECT_FALSE(store.prefs().containsKey(StoreKeys::accessToken));
    EXPECT_EQ(keyring->entries.value(StoreKeys::accessToken), QStringLiteral("fresh"));
}

TEST_F(SecretStoreTest, AKeyringWriteThatFailsLaterKeepsTheTokenInTheFile) {
    install(FakeKeyring::Mode::Answering);
    LocalStorageService& store = start();
    keyring->failWrites = true;
    LogCapture log;
    store.setRefreshToken(QStringLiteral("refresh-secret-2"));
    settle();
    EXPECT_EQ(store.prefs().getString(StoreKeys::refreshToken), QStringLiteral("refresh-secret-2"));
    EXPECT_TRUE(log.containsPart(QStringLiteral("Could not save the refresh token in the keyring")));
    EXPECT_EQ(log.count(QStringLiteral("refresh-secret-2")), 0);

    keyring->failWrites = false;
    LocalStorageService& again = restart();
    EXPECT_EQ(again.getRefreshToken(), QStringLiteral("refresh-secret-2"));
    EXPECT_EQ(keyring->entries.value(StoreKeys::refreshToken), QStringLiteral("refresh-secret-2"));
    EXPECT_FALSE(again.prefs().containsKey(StoreKeys::refreshToken));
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
