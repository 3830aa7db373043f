#include "AuthFixture.h"

#include "store/DeviceDataOwner.h"
#include "store/MadeUpAccounts.h"
#include "widgets/notes/NoteThumbnails.h"

#include <QBuffer>
#include <QImage>

namespace auth_test {
namespace {

// Another account signing in on this device must not see the data the previous one left behind.
class AccountSwitchTest : public AuthFixture {
protected:
    void SetUp() override {
        AuthFixture::SetUp();
        server->route("POST", "/auth/logout", ScriptedResponse::json(200, {{"ok", true}}));
        server->route("POST", "/auth/login", [](const RecordedRequest& r) {
            const QString email = json::str(r.json(), {"email"});
            const QByteArray id = email.section(QLatin1Char('@'), 0, 0).toUtf8();
            return ScriptedResponse::json(200, {{"accessToken", "a-" + id.toStdString()},
                                                {"user", userJson(id.constData(), "Someone", email.toUtf8().constData())}});
        });
    }

    void signIn(const QString& userId) {
        ASSERT_TRUE(runTask(auth().login(userId + QStringLiteral("@x.test"), QStringLiteral("pw"))));
        ASSERT_EQ(auth().currentUser()->id, userId);
    }

    // The previous user's records, and what belongs to the device or to the outbox.
    void writeDeviceData() {
        store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "td_1"}, {"title", "Read polity"}}});
        store().saveWallet(Json{{"balance", 120}});
        store().saveMockAnalysis(QStringLiteral("m1"), Json{{"score", 88}});
        prefs().setString(StoreKeys::examChecklist(QStringLiteral("UPSC")), QStringLiteral("[]"));
        prefs().setString(StoreKeys::cachedNoteFolders, QStringLiteral("[{\"id\":\"f1\"}]"));
        prefs().setString(StoreKeys::cachedMocksDashboardData, QStringLiteral("{}"));
        prefs().setString(StoreKeys::activeTimetableId, QStringLiteral("tt-1"));
        prefs().setStringList(StoreKeys::tutorialCompletedLessons, {QStringLiteral("l1")});
        prefs().setBool(StoreKeys::cachedIsBeta, true);
        store().setCustomAvatarData(QStringLiteral("data:image/png;base64,AAAA"), QStringLiteral("https://x.test/a"));

        prefs().setString(StoreKeys::themeMode, QStringLiteral("dark"));
        prefs().setString(StoreKeys::brandingAppName, QStringLiteral("Strivora Pro"));
        prefs().setInt(StoreKeys::updateLastCheckMs, 5);
        store().saveFeatureFlags(Json{{"flags", {{"notes", false}}}});
        SyncAction queued;
        queued.id = QStringLiteral("a1");
        queued.endpoint = QStringLiteral("/todos");
        queued.method = QStringLiteral("POST");
        queued.payload = Json{{"title", "x"}};
        queued.createdAt = QDateTime::currentDateTime();
        queued.userId = QStringLiteral("alice");
        store().enqueueAction(queued);
    }

    void expectDeviceDataKept() {
        EXPECT_EQ(prefs().getString(StoreKeys::themeMode), QString("dark"));
        EXPECT_EQ(prefs().getString(StoreKeys::brandingAppName), QString("Strivora Pro"));
        EXPECT_EQ(prefs().getInt(StoreKeys::updateLastCheckMs), 5);
        EXPECT_TRUE(store().getFeatureFlags().has_value());
        EXPECT_TRUE(prefs().containsKey(StoreKeys::flagsUpdatedAt));
        ASSERT_EQ(store().getOutbox().size(), 1u);
        EXPECT_EQ(store().getOutbox().front().userId, QString("alice"));
    }

    QStringList userKeysLeft() { return DeviceDataOwner::userDataKeys(prefs()); }
};

// The notes' thumbnails are the account's too: a sign-out forgets them.
TEST_F(AccountSwitchTest, SigningOutForgetsTheThumbnails) {
    signIn(QStringLiteral("alice"));
    NoteThumbnails& thumbnails = NoteThumbnails::instance();
    thumbnails.clear();
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    photo.save(&jpeg, "JPEG");
    const QString address = QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(jpeg.data().toBase64());
    const QString key = NoteThumbnails::keyFor(NoteThumbnails::photoKey(QStringLiteral("a1"), address), QSize(58, 58));
    thumbnails.request(key, address, QSize(58, 58));
    ASSERT_TRUE(waitUntil([&] { return thumbnails.find(key).has_value(); }));
    EXPECT_GT(thumbnails.keptBytes(), 0);
    runTask(auth().logout());
    EXPECT_EQ(thumbnails.keptBytes(), 0);
    EXPECT_FALSE(thumbnails.find(key).has_value());
}

TEST_F(AccountSwitchTest, AnotherUserSigningInFindsNoneOfThePreviousUsersData) {
    signIn(QStringLiteral("alice"));
    writeDeviceData();
    runTask(auth().logout());
    // Signed out, the data stays for its owner.
    EXPECT_FALSE(userKeysLeft().isEmpty());

    QStringList leftWhenShown{"not checked"};
    QObject::connect(&auth(), &AuthService::changed, &auth(), [&] {
        if (auth().isAuthenticated()) leftWhenShown = userKeysLeft();
    });
    signIn(QStringLiteral("bob"));

    EXPECT_EQ(leftWhenShown, QStringList{"svo_user_data"}); // only bob's own record, stored just before
    EXPECT_TRUE(store().getEntityList(StoreKeys::todos).empty());
    EXPECT_FALSE(store().getWallet().has_value());
    EXPECT_FALSE(store().getMockAnalysis(QStringLiteral("m1")).has_value());
    EXPECT_FALSE(prefs().containsKey(StoreKeys::activeTimetableId));
    EXPECT_FALSE(prefs().containsKey(StoreKeys::cachedNoteFolders));
    EXPECT_FALSE(prefs().containsKey(StoreKeys::tutorialCompletedLessons));
    EXPECT_FALSE(store().getCustomAvatarData().has_value());
    expectDeviceDataKept();
    EXPECT_EQ(prefs().getString(DeviceDataOwner::ownerKey()), QString("bob"));
    EXPECT_EQ(SyncService::instance().currentUserId(), "bob");
}

// A change without an account (an outbox of an earlier version) is a change to the data this device held: it stays
// with that account and never goes out with the session of the account that signs in next.
TEST_F(AccountSwitchTest, AnOutboxEntryWithoutAnAccountStaysWithTheDevicesOwner) {
    struct Case {
        const char* name;
        bool ownerOnRecord;
        std::optional<QString> stampedWith;
    };
    const Case cases[] = {{"the owner is on record", true, QStringLiteral("alice")},
                          {"no owner on record", false, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signIn(QStringLiteral("alice"));
        runTask(auth().logout());
        if (!c.ownerOnRecord) prefs().remove(DeviceDataOwner::ownerKey());
        for (const SyncAction& queued : store().getOutbox()) store().removeAction(queued.id);
        SyncAction earlier;
        earlier.id = QStringLiteral("earlier");
        earlier.endpoint = QStringLiteral("/study-goals/g1");
        earlier.method = QStringLiteral("PATCH");
        earlier.payload = Json{{"completed", true}};
        earlier.createdAt = QDateTime::currentDateTime();
        store().enqueueAction(earlier);
        server->route("PATCH", "/study-goals/g1", ScriptedResponse::json(200, {{"ok", true}}));
        server->clearRequests();

        signIn(QStringLiteral("bob"));
        ASSERT_EQ(store().getOutbox().size(), 1u);
        EXPECT_EQ(store().getOutbox()[0].userId, c.stampedWith);
        runTask(SyncService::instance().syncNow());
        server->waitIdle();
        EXPECT_TRUE(server->requestsTo("/study-goals/g1").isEmpty());
        EXPECT_EQ(SyncService::instance().pendingCount(), 0);
        runTask(auth().logout());
    }
}

// The records a waiting change of an account names (a create's, an edit's) are kept for it while other accounts use
// the device, shown to none of them, and come back at its next sign-in; the rest of its lists goes.
TEST_F(AccountSwitchTest, RecordsAWaitingChangeNamesComeBackWithTheirAccountOnly) {
    const auto queue = [this](const char* id, const char* method, const char* endpoint, std::optional<QString> localId) {
        SyncAction action;
        action.id = QString::fromUtf8(id);
        action.endpoint = QString::fromUtf8(endpoint);
        action.method = QString::fromUtf8(method);
        action.payload = Json{{"title", "x"}};
        action.localId = std::move(localId);
        action.createdAt = QDateTime::currentDateTime();
        action.userId = QStringLiteral("alice");
        store().enqueueAction(action);
    };
    const auto titles = [this](const QString& key) {
        QStringList out;
        for (const Json& record : store().getEntityList(key)) out << json::str(record, {"title"});
        return out.join(u',').toStdString();
    };
    prefs().setString(DeviceDataOwner::ownerKey(), QStringLiteral("alice"));
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "td_1"}, {"title", "Made here"}},
                                                      Json{{"id", "srv_2"}, {"title", "Edited here"}},
                                                      Json{{"id", "srv_3"}, {"title", "Untouched"}}});
    store().saveEntityList(StoreKeys::goals, JsonList{Json{{"id", "gl_1"}, {"title", "Read"}}});
    queue("t1", "POST", "/todos", QStringLiteral("td_1"));
    queue("t2", "PATCH", "/todos/srv_2", std::nullopt);
    queue("g1", "POST", "/study-goals", QStringLiteral("gl_1"));

    DeviceDataOwner::claim(store(), QStringLiteral("bob"));
    EXPECT_EQ(titles(StoreKeys::todos), "");
    EXPECT_EQ(titles(StoreKeys::goals), "");
    EXPECT_TRUE(DeviceDataOwner::keepsFor(store(), QStringLiteral("alice")));
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "srv_9"}, {"title", "Bob's"}}});
    DeviceDataOwner::claim(store(), QStringLiteral("carol"));
    EXPECT_EQ(titles(StoreKeys::todos), "");

    DeviceDataOwner::claim(store(), QStringLiteral("alice"));
    EXPECT_EQ(titles(StoreKeys::todos), "Made here,Edited here");
    EXPECT_EQ(titles(StoreKeys::goals), "Read");
    // Back once: a later sign-in of the same account brings nothing a second time.
    DeviceDataOwner::claim(store(), QStringLiteral("alice"));
    EXPECT_EQ(titles(StoreKeys::todos), "Made here,Edited here");
}

// A session that began without its account's id left records its waiting changes name; once that session is known
// to be the account's, they join the account's lists, where a record of the same id the device holds stays as it is.
TEST_F(AccountSwitchTest, RecordsSetAsideForASessionWithoutItsIdJoinTheAccountsListsWithoutReplacingAny) {
    const QString madeUp = QStringLiteral("made-up-1");
    const auto queue = [&](const char* id, const char* method, const char* endpoint, std::optional<QString> localId) {
        SyncAction action;
        action.id = QString::fromUtf8(id);
        action.endpoint = QString::fromUtf8(endpoint);
        action.method = QString::fromUtf8(method);
        action.payload = Json{{"title", "x"}};
        action.localId = std::move(localId);
        action.createdAt = QDateTime::currentDateTime();
        action.userId = madeUp;
        store().enqueueAction(action);
    };
    prefs().setString(DeviceDataOwner::ownerKey(), madeUp);
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "td_1"}, {"title", "Made here"}},
                                                      Json{{"id", "srv_2"}, {"title", "Edited here"}}});
    queue("t1", "POST", "/todos", QStringLiteral("td_1"));
    queue("t2", "PATCH", "/todos/srv_2", std::nullopt);

    DeviceDataOwner::claim(store(), QStringLiteral("alice"));
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "srv_2"}, {"title", "Alice's copy"}}});
    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("alice"));

    QStringList titles;
    for (const Json& record : store().getEntityList(StoreKeys::todos)) titles << json::str(record, {"title"});
    EXPECT_EQ(titles.join(u',').toStdString(), "Made here,Alice's copy");
    EXPECT_FALSE(DeviceDataOwner::keepsFor(store(), madeUp));
}

TEST_F(AccountSwitchTest, TheSameUserSigningInAgainKeepsEverything) {
    signIn(QStringLiteral("alice"));
    writeDeviceData();
    runTask(auth().logout());
    const QStringList before = userKeysLeft();
    signIn(QStringLiteral("alice"));
    QStringList after = userKeysLeft();
    after.removeAll(StoreKeys::userData);
    QStringList expected = before;
    expected.removeAll(StoreKeys::userData);
    after.sort();
    expected.sort();
    EXPECT_EQ(after, expected);
    EXPECT_EQ(store().getEntityList(StoreKeys::todos).size(), 1u);
    expectDeviceDataKept();
    EXPECT_EQ(SyncService::instance().currentUserId(), "alice");
}

TEST_F(AccountSwitchTest, ARestartKeepsTheOwnerAndARestoreClearsNothing) {
    signIn(QStringLiteral("alice"));
    writeDeviceData();
    server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("alice")));
    reopenStore();
    ApiClient::instance().setBaseUrl(server->apiBase());
    AuthService::instance().restoreCachedSession();
    ASSERT_TRUE(AuthService::instance().isAuthenticated());
    EXPECT_EQ(LocalStorageService::instance().getEntityList(StoreKeys::todos).size(), 1u);
    EXPECT_EQ(SyncService::instance().currentUserId(), "alice");
}

TEST_F(AccountSwitchTest, AGoogleSignInThatNamesNoUserCountsAsAnotherUser) {
    signIn(QStringLiteral("alice"));
    writeDeviceData();
    runTask(auth().logout());
    server->route("POST", "/auth/google", ScriptedResponse::json(200, {{"accessToken", "g1"}}));
    ASSERT_TRUE(runTask(auth().loginWithGoogle(QStringLiteral("cred"))));
    EXPECT_TRUE(store().getEntityList(StoreKeys::todos).empty());
    // The session's account is one made up for it until an answer names the account.
    ASSERT_TRUE(auth().currentUser().has_value());
    EXPECT_TRUE(MadeUpAccounts::isMadeUp(auth().currentUser()->id));
    EXPECT_EQ(prefs().getString(DeviceDataOwner::ownerKey()), auth().currentUser()->id);
    expectDeviceDataKept();
    // A credential that names no subject gives nothing to compare a later answer with: a profile naming an
    // account takes nothing over; it is the session's own, shown under its made-up id, and the session keeps that id
    // and what it holds.
    const QString madeUp = auth().currentUser()->id;
    store().saveEntityList(StoreKeys::todos, JsonList{Json{{"id", "td_2"}}});
    EXPECT_TRUE(auth().updateUserFromSync(UserProfile::fromJson(userJson("carol", "Carol Das"))));
    EXPECT_EQ(prefs().getString(DeviceDataOwner::ownerKey()), madeUp);
    EXPECT_EQ(auth().currentUser()->id, madeUp);
    EXPECT_EQ(auth().currentUser()->name, QString("Carol Das"));
    EXPECT_TRUE(auth().accountMadeUp());
    EXPECT_EQ(store().getEntityList(StoreKeys::todos).size(), 1u);
    EXPECT_EQ(SyncService::instance().currentUserId(), madeUp);
}

// A sign-in whose answer names no user opens a session under an id made up for it; the changes made then are the
// account's that the pull names later, and go with its session instead of waiting for an account that never comes.
TEST_F(AccountSwitchTest, ChangesQueuedBeforeThePullNamesTheAccountGoWithThatAccount) {
    server->route("POST", "/auth/login", ScriptedResponse::json(200, {{"accessToken", "a-dave"}}));
    ASSERT_TRUE(runTask(auth().login(QStringLiteral("dave@x.test"), QStringLiteral("pw"))));
    const QString madeUp = auth().currentUser()->id;
    ASSERT_FALSE(madeUp.isEmpty());
    ASSERT_EQ(SyncService::instance().currentUserId(), madeUp);
    SyncAction queued;
    queued.id = QStringLiteral("todo_done_t1");
    queued.endpoint = QStringLiteral("/todos/t1");
    queued.method = QStringLiteral("PATCH");
    queued.payload = Json{{"completed", true}};
    queued.createdAt = QDateTime::currentDateTime();
    queued.userId = madeUp;
    store().enqueueAction(queued);

    auth().updateUserFromSync(UserProfile::fromJson(userJson("dave", "Dave", "dave@x.test")));
    ASSERT_EQ(SyncService::instance().currentUserId(), "dave");
    const std::vector<SyncAction> outbox = store().getOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    EXPECT_EQ(outbox.front().userId, QString("dave"));
    EXPECT_EQ(outbox.front().endpoint, QString("/todos/t1"));
    EXPECT_TRUE(SyncService::instance().queuedAction(QStringLiteral("todo_done_t1")).has_value());
}

} // namespace
} // namespace auth_test
