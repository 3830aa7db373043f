#include "AuthFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace auth_test {
namespace {

using testing_support::FakeKeyring;

// Desktops whose keyring does not keep what it is given. The session must survive all of them.
struct Backend {
    const char* name;
    FakeKeyring::Mode mode;
    bool failWrites = false;      // answers reads, refuses every write
    bool failTokenWrites = false; // passes the probe, then refuses the tokens
    bool keepsNothing = false;    // says yes to every write and keeps nothing
};

class KeyringSessionTest : public AuthFixture, public ::testing::WithParamInterface<Backend> {
protected:
    void configureKeyring(FakeKeyring& keyring) override {
        keyring.mode = GetParam().mode;
        keyring.failWrites = GetParam().failWrites;
        keyring.failTokenWrites = GetParam().failTokenWrites;
        keyring.keepsNothing = GetParam().keepsNothing;
    }

    // The program ends and starts again on the same store and keyring.
    void restart() {
        settle();
        // The keyring decides where the first tokens go over a few turns of the event loop.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
        reopenStore();
        api().setBaseUrl(server->apiBase());
        auth().restoreCachedSession();
    }
};

TEST_P(KeyringSessionTest, SignInRestartAndTokenRefreshKeepTheSession) {
    LogCapture log;
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    server->route("POST", "/auth/login",
                  ScriptedResponse::json(200, {{"accessToken", "access-k1"}, {"refreshToken", "refresh-k1"},
                                               {"user", userJson("u1")}}));
    ASSERT_TRUE(runTask(auth().login(QStringLiteral("asha@example.test"), QStringLiteral("pw"))));

    restart();
    ASSERT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(auth().currentUser()->id, "u1");
    EXPECT_EQ(api().accessToken(), QString("access-k1"));
    EXPECT_EQ(api().refreshToken(), QString("refresh-k1"));

    server->enqueue("GET", "/todos", ScriptedResponse::json(401, {{"message", "expired"}}));
    server->route("GET", "/todos", ScriptedResponse::json(200, Json::array()));
    server->route("POST", "/auth/refresh",
                  ScriptedResponse::json(200, {{"accessToken", "access-k2"}, {"refreshToken", "refresh-k2"}}));
    EXPECT_EQ(runTask(api().get(QStringLiteral("/todos"))), Json::array());

    restart();
    ASSERT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(api().accessToken(), QString("access-k2"));
    EXPECT_EQ(api().refreshToken(), QString("refresh-k2"));
    settle();
    EXPECT_EQ(log.count(QStringLiteral("access-k")), 0);
    EXPECT_EQ(log.count(QStringLiteral("refresh-k")), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Keyrings, KeyringSessionTest,
    ::testing::Values(Backend{"ReadsButRefusesWrites", FakeKeyring::Mode::Answering, true, false, false},
                      Backend{"RefusesTheTokensAfterTheProbe", FakeKeyring::Mode::Answering, false, true, false},
                      Backend{"KeepsNothing", FakeKeyring::Mode::Answering, false, false, true},
                      Backend{"Hangs", FakeKeyring::Mode::Silent}),
    [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.name); });

// A working keyring keeps the tokens out of every file of the data folder.
class WorkingKeyringTest : public AuthFixture {};

TEST_F(WorkingKeyringTest, KeepsTheTokensOutOfTheStoreFile) {
    keyring().mode = FakeKeyring::Mode::Answering;
    reopenStore();
    api().setBaseUrl(server->apiBase());
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("u1")));
    server->route("POST", "/auth/login",
                  ScriptedResponse::json(200, {{"accessToken", "access-w1"}, {"refreshToken", "refresh-w1"},
                                               {"user", userJson("u1")}}));
    ASSERT_TRUE(runTask(auth().login(QStringLiteral("asha@example.test"), QStringLiteral("pw"))));
    settle();
    EXPECT_EQ(keyring().entries.value(StoreKeys::accessToken), QStringLiteral("access-w1"));
    QDirIterator files(storeFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        EXPECT_FALSE(content.contains("access-w1")) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains("refresh-w1")) << file.fileName().toStdString();
    }
}

} // namespace
} // namespace auth_test
