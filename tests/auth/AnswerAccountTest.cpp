#include "AuthFixture.h"

#include "services/exams/ExamChecklistService.h"
#include "services/goals/GoalsService.h"
#include "services/profile/AvatarService.h"
#include "services/profile/ProfileService.h"
#include "services/sync/MadeWithoutId.h"
#include "services/sync/SignerProof.h"
#include "services/sync/SyncPull.h"
#include "store/DeviceDataOwner.h"
#include "store/MadeUpAccounts.h"
#include "store/Preferences.h"

#include <QBuffer>
#include <QImage>
#include <functional>

namespace auth_test {
namespace {

// A session belongs to the account that signed in: an answer naming another account hands nothing across, and a
// session whose sign-in named no user becomes the account the first answer names, with what it left.
class AnswerAccountTest : public AuthFixture {
protected:
    void SetUp() override {
        AuthFixture::SetUp();
        server->route("POST", "/auth/logout", ScriptedResponse::json(200, {{"ok", true}}));
        // "<name>@x.test" signs in as the account <name>, unless the test said the answer names nobody.
        server->route("POST", "/auth/login", [this](const RecordedRequest& r) {
            const QString email = json::str(r.json(), {"email"});
            const std::string name = email.section(QLatin1Char('@'), 0, 0).toStdString();
            const std::string id = namedIds.contains(email) ? namedIds.value(email).toStdString() : name;
            Json answer{{"accessToken", "a-" + name}, {"refreshToken", "r-" + name}};
            if (answeredUsers.contains(email))
                answer["user"] = answeredUsers.value(email);
            else if (!unnamed.contains(email))
                answer["user"] = userJson(id.c_str(), "Someone", email.toUtf8().constData());
            return ScriptedResponse::json(200, answer);
        });
        // A Google credential signs in as the account named for its subject, or names nobody.
        server->route("POST", "/auth/google", [this](const RecordedRequest& r) {
            const QString credential = json::str(r.json(), {"credential"});
            Json answer{{"accessToken", "g-" + credential.section(QLatin1Char('.'), 1, 1).toStdString()}};
            const QByteArray payload = QByteArray::fromBase64(credential.section(QLatin1Char('.'), 1, 1).toLatin1(),
                                                              QByteArray::Base64UrlEncoding);
            const QString subject = json::str(json::parse(payload).value_or(Json::object()), {"sub"});
            if (googleUsers.contains(subject)) answer["user"] = googleUsers.value(subject);
            return ScriptedResponse::json(200, answer);
        });
        // Changes kept waiting whenever a run takes them.
        server->route("PATCH", "/study-goals/*", ScriptedResponse::json(503, {{"message", "later"}}));
    }

    void TearDown() override {
        waitUntil([] { return !SyncService::instance().isSyncing() && !SyncService::instance().pullInFlight(); });
        AuthFixture::TearDown();
    }

    static SyncService& sync() { return SyncService::instance(); }
    static Preferences& prefs() { return store().prefs(); }

    void signIn(const QString& email) { ASSERT_TRUE(runTask(auth().login(email, QStringLiteral("pw")))); }

    static void queueChange(const QString& account, const QString& goal) {
        SyncAction action;
        action.id = QStringLiteral("goal_") + goal;
        action.endpoint = QStringLiteral("/study-goals/") + goal;
        action.method = QStringLiteral("PATCH");
        action.payload = Json{{"completed", true}};
        action.createdAt = QDateTime::currentDateTime();
        action.userId = account;
        store().enqueueAction(action);
    }

    static std::optional<QString> accountOf(const QString& actionId) {
        for (const SyncAction& action : store().getOutbox())
            if (action.id == actionId) return action.userId;
        return std::nullopt;
    }

    static QStringList storedNoteIds() {
        QStringList ids;
        for (const Json& note : store().getEntityList(StoreKeys::notes)) ids << json::str(note, {"id"});
        return ids;
    }

    static QString storedUserId() { return json::str(store().getUserData().value_or(Json::object()), {"id"}); }
    static QString owner() { return prefs().getString(DeviceDataOwner::ownerKey()).value_or(QString()); }

    // Signed out, with nothing queued, set aside or remembered.
    void clearDevice() {
        if (auth().isAuthenticated()) runTask(auth().logout());
        settle();
        waitUntil([] { return !SyncService::instance().isSyncing(); });
        for (const SyncAction& action : store().getOutbox()) store().removeAction(action.id);
        for (const QString& key : DeviceDataOwner::notesSetAsideKeys(prefs())) prefs().remove(key);
        prefs().remove(DeviceDataOwner::ownerKey());
        prefs().remove(MadeUpAccounts::storeKey());
        prefs().remove(MadeUpAccounts::shownKey());
        server->clearRequests();
    }

    static QByteArray jpeg() {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG");
        return bytes;
    }

    // Each way an answer names a user: the routes that answer with `user`, and the call that asks for it.
    struct UserAnswer {
        const char* name;
        std::function<void(TestServer&, const Json& user)> route;
        std::function<void()> ask;
        bool userRead; // the avatar's save reads no user from its answer
    };

    static std::vector<UserAnswer> userAnswers() {
        return {
            {"the pull",
             [](TestServer& s, const Json& user) { s.route("GET", "/sync/pull", ScriptedResponse::json(200, {{"user", user}})); },
             [] { runTask(sync().pull().pullServerData()); }, true},
            {"a profile refresh",
             [](TestServer& s, const Json& user) { s.route("GET", "/user/profile", ScriptedResponse::json(200, user)); },
             [] { runTask(auth().fetchCurrentUser()); }, true},
            {"a phone attach",
             [](TestServer& s, const Json& user) {
                 s.route("POST", "/auth/whatsapp/phone/attach", ScriptedResponse::json(200, {{"user", user}}));
             },
             [] {
                 try {
                     runTask(auth().verifyAndAttachPhone(QStringLiteral("123456"), QStringLiteral("+91 98765 43210")));
                 } catch (const std::exception&) {
                     // An answer for another account fails the attach; what is stored is checked by the caller.
                 }
             },
             true},
            {"a profile save",
             [](TestServer& s, const Json& user) { s.route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", user}})); },
             [] { runTask(ProfileService::instance().saveProfile(QStringLiteral("Asha"), {}, {}, {QStringLiteral("UPSC")})); },
             true},
            {"an avatar save",
             [](TestServer& s, const Json& user) {
                 s.route("POST", "/uploads/presign",
                         ScriptedResponse::json(200, {{"url", json::toStd(s.origin() + QStringLiteral("/bucket/a"))}}));
                 s.route("PUT", "/bucket/*", ScriptedResponse::empty(200));
                 s.route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", user}}));
             },
             [] { runTask(AvatarService::instance().setPicture(jpeg())); }, false},
        };
    }

    // The program ends and starts again on the same store; the profile refresh of the start names nobody.
    void restart() {
        settle();
        reopenStore();
        api().setBaseUrl(server->apiBase());
        server->route("GET", "/user/profile", ScriptedResponse::json(503, {{"message", "later"}}));
        server->route("GET", "/auth/me", ScriptedResponse::json(503, {{"message", "later"}}));
        auth().restoreCachedSession();
        settle();
    }

    static void pullNaming(TestServer& s, const Json& user) {
        s.route("GET", "/sync/pull", ScriptedResponse::json(200, {{"user", user}}));
        runTask(sync().pull().pullServerData());
    }

    static void clearNotes() { store().saveEntityList(StoreKeys::notes, JsonList{}); }

    // A Google ID token naming the subject (and the e-mail, when given).
    static QString googleCredential(const QString& subject, const QString& email = {}) {
        Json claims{{"sub", json::toStd(subject)}};
        if (!email.isEmpty()) claims["email"] = json::toStd(email);
        return QStringLiteral("h.") +
               QString::fromLatin1(json::dumpBytes(claims).toBase64(QByteArray::Base64UrlEncoding |
                                                                     QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".s");
    }

    // Nothing names a user until the answer under test: the session's own pull and profile refresh say nothing.
    void answersNameNobody() {
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        server->route("GET", "/user/profile", ScriptedResponse::json(503, {{"message", "later"}}));
        server->route("GET", "/auth/me", ScriptedResponse::json(503, {{"message", "later"}}));
    }

    // The change is sent by a run of the account signed in now, if it is that account's.
    void runSync() {
        runTask(sync().syncNow());
        settle();
        waitUntil([] { return !SyncService::instance().isSyncing(); });
    }

    QSet<QString> unnamed;
    // The id a sign-in's answer names for an e-mail, where it is not the name before "@".
    QHash<QString, QString> namedIds;
    // The user a sign-in of an identifier is answered with, where it is not the usual one.
    QHash<QString, Json> answeredUsers;
    // The user a Google sign-in of a subject is answered with; other subjects are answered without one.
    QHash<QString, Json> googleUsers;
};

TEST_F(AnswerAccountTest, AnAnswerNamingAnotherAccountHandsNothingAcross) {
    for (const UserAnswer& answer : userAnswers()) {
        SCOPED_TRACE(answer.name);
        clearDevice();
        signIn(QStringLiteral("alice@x.test"));
        // Bob's note set aside on this device earlier and his change still waiting; Alice's own change waiting.
        store().saveEntityList(StoreKeys::notesSetAsidePrefix + QStringLiteral("bob"),
                               JsonList{Json{{"id", "n_bob"}, {"title", "Bob's"}}});
        queueChange(QStringLiteral("bob"), QStringLiteral("gb"));
        queueChange(QStringLiteral("alice"), QStringLiteral("ga"));
        LogCapture log;

        answer.route(*server, userJson("bob", "Bob", "bob@x.test"));
        answer.ask();
        settle();

        EXPECT_EQ(auth().currentUser()->id, QString("alice"));
        EXPECT_TRUE(auth().isAuthenticated());
        EXPECT_EQ(storedUserId(), QString("alice"));
        EXPECT_EQ(owner(), QString("alice"));
        EXPECT_EQ(sync().currentUserId(), QString("alice"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_gb")), QString("bob"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_ga")), QString("alice"));
        EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("n_bob")));
        EXPECT_TRUE(prefs().containsKey(StoreKeys::notesSetAsidePrefix + QStringLiteral("bob")));
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gb")).isEmpty());
        if (answer.userRead) {
            EXPECT_TRUE(log.containsPart("[AuthService] An answer named another account"));
        }
    }
}

TEST_F(AnswerAccountTest, AMadeUpSessionBecomesTheAccountTheFirstAnswerNames) {
    unnamed = {QStringLiteral("dave@x.test")};
    for (const UserAnswer& answer : userAnswers()) {
        SCOPED_TRACE(answer.name);
        clearDevice();
        signIn(QStringLiteral("dave@x.test"));
        const QString madeUp = auth().currentUser()->id;
        ASSERT_TRUE(MadeUpAccounts::isMadeUp(madeUp));
        ASSERT_TRUE(auth().accountMadeUp());
        queueChange(madeUp, QStringLiteral("gd"));

        answer.route(*server, userJson("dave", "Dave", "dave@x.test"));
        answer.ask();
        settle();
        const QString expected = answer.userRead ? QStringLiteral("dave") : madeUp;
        EXPECT_EQ(auth().currentUser()->id, expected);
        EXPECT_EQ(storedUserId(), expected);
        EXPECT_EQ(owner(), expected);
        EXPECT_EQ(sync().currentUserId(), expected);
        EXPECT_EQ(accountOf(QStringLiteral("goal_gd")), expected);
        EXPECT_EQ(auth().accountMadeUp(), !answer.userRead);
        if (!answer.userRead) continue;

        // Once: the next answer naming yet another account is one for a named session.
        answer.route(*server, userJson("erin", "Erin", "erin@x.test"));
        answer.ask();
        settle();
        EXPECT_EQ(auth().currentUser()->id, QString("dave"));
        EXPECT_EQ(storedUserId(), QString("dave"));
        EXPECT_EQ(owner(), QString("dave"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_gd")), QString("dave"));
    }
}

// A Google sign-in whose answer names no user still opens the session of an account, remembered with the Google
// subject: no later answer of the session names a subject, so what it made goes to an account only at a named
// Google sign-in of the same subject, never by the e-mail an answer or the token carries.
TEST_F(AnswerAccountTest, AGoogleSessionWithoutAUserGoesOnlyToANamedSignInOfTheSameSubject) {
    answersNameNobody();
    const QString gina = googleCredential(QStringLiteral("1234"), QStringLiteral("Gina@x.test"));
    ASSERT_TRUE(runTask(auth().loginWithGoogle(gina)));
    ASSERT_TRUE(auth().currentUser().has_value());
    const QString madeUp = auth().currentUser()->id;
    EXPECT_TRUE(MadeUpAccounts::isMadeUp(madeUp));
    EXPECT_EQ(sync().currentUserId(), madeUp);
    EXPECT_EQ(MadeUpAccounts::identifierOf(store(), madeUp), QString("google:1234"));
    queueChange(madeUp, QStringLiteral("g1"));
    server->route("PATCH", "/study-goals/g1", ScriptedResponse::json(200, {{"ok", true}}));

    // The pull names the account of the token's e-mail: nothing to compare a subject with, so it is the session's
    // own, kept under its made-up id.
    server->route("GET", "/sync/pull", ScriptedResponse::json(200, {{"user", userJson("gina", "Gina", "gina@x.test")}}));
    EXPECT_TRUE(runTask(sync().pull().pullServerData()));
    EXPECT_EQ(auth().currentUser()->id, madeUp);
    EXPECT_EQ(storedUserId(), madeUp);
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), madeUp);
    runTask(auth().logout());
    answersNameNobody();

    // An e-mail sign-in of the token's e-mail, and a named Google sign-in of another subject: nothing of it.
    signIn(QStringLiteral("gina@x.test"));
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), madeUp);
    runTask(auth().logout());
    googleUsers[QStringLiteral("999")] = userJson("gino", "Gino", "gina@x.test");
    ASSERT_TRUE(runTask(auth().loginWithGoogle(googleCredential(QStringLiteral("999"), QStringLiteral("gina@x.test")))));
    EXPECT_EQ(auth().currentUser()->id, QString("gino"));
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), madeUp);
    runSync();
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/g1")).isEmpty());
    runTask(auth().logout());

    // The same subject signed in named: its account takes the change and sends it under its own token.
    googleUsers[QStringLiteral("1234")] = userJson("gina", "Gina", "gina@x.test");
    ASSERT_TRUE(runTask(auth().loginWithGoogle(gina)));
    EXPECT_EQ(auth().currentUser()->id, QString("gina"));
    EXPECT_EQ(owner(), QString("gina"));
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), QString("gina"));
    runTask(sync().syncNow());
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/study-goals/g1")).isEmpty(); }));
    EXPECT_EQ(server->requestsTo(QStringLiteral("/study-goals/g1")).first().header("Authorization"),
              QByteArray("Bearer g-") + gina.section(QLatin1Char('.'), 1, 1).toLatin1());
    ASSERT_TRUE(waitUntil([] { return SyncService::instance().pendingCount() == 0; }));
    EXPECT_FALSE(accountOf(QStringLiteral("goal_g1")).has_value());
}

// A made-up session that signs out before any answer names its account: its change and its note wait on the
// device, the user is told so, another person signing in receives neither, and the same person signing in under
// the real id receives both.
TEST_F(AnswerAccountTest, WhatAMadeUpSessionLeftWaitsForTheSamePerson) {
    unnamed = {QStringLiteral("hana@x.test")};
    signIn(QStringLiteral("hana@x.test"));
    const QString madeUp = auth().currentUser()->id;
    queueChange(madeUp, QStringLiteral("g1"));
    store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_1"}, {"title", "Kept here"}}});
    server->route("PATCH", "/study-goals/g1", ScriptedResponse::json(200, {{"ok", true}}));
    runTask(auth().logout());
    ASSERT_TRUE(auth().lastError().has_value());
    EXPECT_TRUE(auth().lastError()->contains(QStringLiteral("Sign in again with hana@x.test")));

    signIn(QStringLiteral("ivan@x.test"));
    settle();
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), madeUp);
    EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("nt_1")));
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/g1")).isEmpty());
    runTask(auth().logout());
    EXPECT_FALSE(auth().lastError().has_value());

    unnamed.clear();
    signIn(QStringLiteral("hana@x.test"));
    EXPECT_EQ(auth().currentUser()->id, QString("hana"));
    EXPECT_FALSE(auth().accountMadeUp());
    EXPECT_TRUE(storedNoteIds().contains(QStringLiteral("nt_1")));
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), QString("hana"));
    runTask(sync().syncNow());
    ASSERT_TRUE(waitUntil([&] { return !server->requestsTo(QStringLiteral("/study-goals/g1")).isEmpty(); }));
    const auto sent = server->requestsTo(QStringLiteral("/study-goals/g1"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header("Authorization"), QByteArray("Bearer a-hana"));
    EXPECT_TRUE(MadeUpAccounts::all(store()).isEmpty());
}

// Sessions stored by an earlier version under the ids it made up are made-up sessions too; a server's own id of
// the same shape is not.
TEST_F(AnswerAccountTest, EarlierMadeUpIdsAreStillKnown) {
    struct Case {
        const char* name;
        QString id;
        QString email;
        bool madeUp;
    };
    const Case cases[] = {
        {"a sign-in's hash", MadeUpAccounts::earlierFormOf(QStringLiteral("kim@x.test")), QStringLiteral("kim@x.test"), true},
        {"a registration's time", QStringLiteral("u_1765432100123"), QStringLiteral("kim@x.test"), true},
        {"the server's own id", QStringLiteral("u_17"), QStringLiteral("kim@x.test"), false},
        {"a hash of another identifier", MadeUpAccounts::earlierFormOf(QStringLiteral("lee@x.test")), QStringLiteral("kim@x.test"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDevice();
        storeSession(QStringLiteral("t-kim"), std::nullopt,
                     Json{{"id", json::toStd(c.id)}, {"name", "Kim"}, {"email", json::toStd(c.email)}});
        server->route("GET", "/user/profile", ScriptedResponse::json(503, {{"message", "later"}}));
        server->route("GET", "/auth/me", ScriptedResponse::json(503, {{"message", "later"}}));
        auth().restoreCachedSession();
        settle();
        ASSERT_TRUE(auth().isAuthenticated());
        EXPECT_EQ(auth().accountMadeUp(), c.madeUp);
        auth().updateUserFromSync(UserProfile::fromJson(userJson("kim", "Kim", "kim@x.test")));
        EXPECT_EQ(auth().currentUser()->id, c.madeUp ? QString("kim") : c.id);
    }
}

// A session whose sign-in named no user becomes only the account of the person who signed in: an answer naming
// another identifier's account hands nothing across (that account's note and change stay set aside, this session's
// change keeps its account), and one naming the identifier's own account is adopted with that account's own note
// and change.
TEST_F(AnswerAccountTest, AMadeUpSessionTakesOnlyTheAccountOfWhoSignedIn) {
    unnamed = {QStringLiteral("alice@x.test")};
    const QString bobsNotes = StoreKeys::notesSetAsidePrefix + QStringLiteral("bob");
    const QString alicesNotes = StoreKeys::notesSetAsidePrefix + QStringLiteral("alice");
    for (const UserAnswer& answer : userAnswers()) {
        SCOPED_TRACE(answer.name);
        clearDevice();
        clearNotes();
        // Until the answer under test, nothing names a user (the last case's answers would, from the session's
        // own pull).
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        server->route("GET", "/user/profile", ScriptedResponse::json(503, {{"message", "later"}}));
        server->route("GET", "/auth/me", ScriptedResponse::json(503, {{"message", "later"}}));
        signIn(QStringLiteral("alice@x.test"));
        const QString madeUp = auth().currentUser()->id;
        ASSERT_TRUE(auth().accountMadeUp());
        store().saveEntityList(bobsNotes, JsonList{Json{{"id", "n_bob"}, {"title", "Bob's"}}});
        queueChange(QStringLiteral("bob"), QStringLiteral("gb"));
        store().saveEntityList(alicesNotes, JsonList{Json{{"id", "n_alice"}, {"title", "Alice's"}}});
        queueChange(QStringLiteral("alice"), QStringLiteral("gal"));
        queueChange(madeUp, QStringLiteral("ga"));
        LogCapture log;

        answer.route(*server, userJson("bob", "Bob", "bob@x.test"));
        answer.ask();
        settle();
        EXPECT_EQ(auth().currentUser()->id, madeUp);
        EXPECT_TRUE(auth().accountMadeUp());
        EXPECT_EQ(storedUserId(), madeUp);
        EXPECT_EQ(owner(), madeUp);
        EXPECT_EQ(sync().currentUserId(), madeUp);
        EXPECT_EQ(accountOf(QStringLiteral("goal_gb")), QString("bob"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_ga")), madeUp);
        EXPECT_EQ(accountOf(QStringLiteral("goal_gal")), QString("alice"));
        EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("n_bob")));
        EXPECT_TRUE(prefs().containsKey(bobsNotes));
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gb")).isEmpty());
        if (!answer.userRead) continue;
        EXPECT_TRUE(log.containsPart("[AuthService] An answer named another account"));

        // The person's own account, its e-mail written with other case and spaces.
        answer.route(*server, userJson("alice", "Alice", " Alice@X.test "));
        answer.ask();
        settle();
        EXPECT_EQ(auth().currentUser()->id, QString("alice"));
        EXPECT_FALSE(auth().accountMadeUp());
        EXPECT_EQ(owner(), QString("alice"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_ga")), QString("alice"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_gb")), QString("bob"));
        EXPECT_TRUE(storedNoteIds().contains(QStringLiteral("n_alice")));
        EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("n_bob")));
        EXPECT_FALSE(prefs().containsKey(alicesNotes));
    }
}

// Where the answer names nothing that can be compared with what the person signed in with, a made-up session takes
// no account, whether or not that account has anything on this device; what can be compared decides.
TEST_F(AnswerAccountTest, WhereNothingCanBeComparedNoAccountIsTaken) {
    struct Case {
        const char* name;
        QString identifier;
        Json user;
        bool waits; // the account has a change waiting on this device
        bool taken;
    };
    const Case cases[] = {
        {"the user name signed in with", QStringLiteral("carol"), Json{{"id", "carol"}, {"username", " Carol"}}, true, true},
        {"another user name", QStringLiteral("carol"), Json{{"id", "dan"}, {"username", "dan"}}, false, false},
        {"no user name, an account with a change here", QStringLiteral("carol"), Json{{"id", "dan"}}, true, false},
        {"no user name, an account with nothing here", QStringLiteral("carol"), Json{{"id", "dan"}}, false, false},
        {"an e-mail only, an account with nothing here", QStringLiteral("carol"),
         Json{{"id", "dan"}, {"email", "carol@x.test"}}, false, false},
        {"an e-mail signed in with, an answer without one", QStringLiteral("erin@x.test"), Json{{"id", "erin"}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDevice();
        unnamed = {c.identifier};
        signIn(c.identifier);
        const QString madeUp = auth().currentUser()->id;
        ASSERT_TRUE(auth().accountMadeUp());
        const QString account = json::str(c.user, {"id"});
        if (c.waits) queueChange(account, QStringLiteral("gw"));

        pullNaming(*server, c.user);
        settle();
        EXPECT_EQ(auth().currentUser()->id, c.taken ? account : madeUp);
        EXPECT_EQ(owner(), c.taken ? account : madeUp);
        EXPECT_EQ(auth().accountMadeUp(), !c.taken);
        if (!c.taken) {
            EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gw")).isEmpty());
        }
    }
}

// The one rule every hand-over asks: an answer names the person who signed in only by what it shows of the
// identifier signed in with; nothing to compare is no one.
TEST_F(AnswerAccountTest, AnAnswerNamesWhoSignedInOnlyByWhatItShows) {
    struct Case {
        const char* name;
        QString identifier;
        Json user;
        QString googleSignIn;
        bool names;
    };
    const Case cases[] = {
        {"the e-mail, written with other case and spaces", QStringLiteral("hana@x.test"),
         Json{{"id", "hana"}, {"email", " Hana@X.test "}}, {}, true},
        {"an e-mail that is the answered user name only", QStringLiteral("hana@x.test"),
         Json{{"id", "mal"}, {"email", "mal@x.test"}, {"username", "hana@x.test"}}, {}, false},
        {"an e-mail, an answer without one", QStringLiteral("hana@x.test"), Json{{"id", "hana"}}, {}, false},
        {"the user name", QStringLiteral("hana"), Json{{"id", "hana"}, {"username", "Hana "}}, {}, true},
        {"a user name, another one answered", QStringLiteral("hana"), Json{{"id", "hal"}, {"username", "hal"}}, {}, false},
        {"a user name, an answer without one", QStringLiteral("hana"), Json{{"id", "hal"}, {"email", "hana"}}, {}, false},
        {"a Google subject, a named sign-in of it", QStringLiteral("google:77"), Json{{"id", "g"}}, QStringLiteral("google:77"), true},
        {"a Google subject, a named sign-in of another", QStringLiteral("google:77"), Json{{"id", "g"}}, QStringLiteral("google:78"), false},
        {"a Google subject, an answer outside a Google sign-in", QStringLiteral("google:77"),
         Json{{"id", "g"}, {"email", "google:77"}, {"username", "google:77"}}, {}, false},
        {"no identifier remembered", QString(), Json{{"id", "dan"}, {"email", ""}, {"username", ""}}, {}, false},
        {"an answer naming no id", QStringLiteral("hana@x.test"), Json{{"email", "hana@x.test"}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SignerProof::answerNames(c.identifier, UserProfile::fromJson(c.user), c.user, c.googleSignIn),
                  c.names);
    }
}

// A made-up session whose answers can never be compared with what it signed in with (a user name answered without
// one, a Google credential without an e-mail, an e-mail whose remembered entry is lost) keeps its note and change
// under its own id whichever answer names another account; that account's owner, signing in later, is shown
// nothing of them and sends nothing of them.
TEST_F(AnswerAccountTest, AMadeUpSessionWithNothingToCompareHandsNothingToTheAccountAnAnswerNames) {
    struct Kind {
        const char* name;
        std::function<void()> begin;
    };
    const Kind kinds[] = {
        {"a user name",
         [this] {
             unnamed = {QStringLiteral("carol")};
             signIn(QStringLiteral("carol"));
         }},
        {"a Google credential without an e-mail",
         [] { ASSERT_TRUE(runTask(auth().loginWithGoogle(googleCredential(QStringLiteral("777"))))); }},
        {"an e-mail whose remembered entry is lost",
         [this] {
             unnamed = {QStringLiteral("erin@x.test")};
             signIn(QStringLiteral("erin@x.test"));
             prefs().remove(MadeUpAccounts::storeKey());
         }},
    };
    for (const Kind& kind : kinds) {
        for (const UserAnswer& answer : userAnswers()) {
            SCOPED_TRACE(std::string(kind.name) + ", " + answer.name);
            clearDevice();
            clearNotes();
            answersNameNobody();
            unnamed.clear();
            kind.begin();
            ASSERT_TRUE(auth().accountMadeUp());
            const QString madeUp = auth().currentUser()->id;
            store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_m"}, {"title", "Made here"}}});
            queueChange(madeUp, QStringLiteral("gm"));

            // Dan's account, with nothing on this device.
            answer.route(*server, userJson("dan", "Dan", "dan@x.test"));
            answer.ask();
            settle();
            EXPECT_EQ(auth().currentUser()->id, madeUp);
            EXPECT_TRUE(auth().accountMadeUp());
            EXPECT_EQ(storedUserId(), madeUp);
            EXPECT_EQ(owner(), madeUp);
            EXPECT_EQ(sync().currentUserId(), madeUp);
            EXPECT_EQ(accountOf(QStringLiteral("goal_gm")), madeUp);

            runTask(auth().logout());
            answersNameNobody();
            signIn(QStringLiteral("dan@x.test"));
            ASSERT_EQ(auth().currentUser()->id, QString("dan"));
            EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("nt_m")));
            EXPECT_EQ(accountOf(QStringLiteral("goal_gm")), madeUp);
            server->route("PATCH", "/study-goals/gm", ScriptedResponse::json(200, {{"ok", true}}));
            runSync();
            // (Its own session may have tried it, under its own token.)
            for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/study-goals/gm")))
                EXPECT_NE(r.header("Authorization"), QByteArray("Bearer a-dan"));
            EXPECT_EQ(accountOf(QStringLiteral("goal_gm")), madeUp);
            server->route("PATCH", "/study-goals/gm", ScriptedResponse::json(503, {{"message", "later"}}));
        }
    }
}

// A named sign-in takes what made-up sessions left under the identifier typed only when its answer shows it is that
// identifier's person: an account whose user name is another person's e-mail (or whose e-mail stands where another
// signed in by user name) signs in with it and takes nothing of theirs. The person's own account takes them unless
// an answer showed the identifier to be one account's user name and another's e-mail: the session may then have been
// either's, and what it left stays on the device.
TEST_F(AnswerAccountTest, ANamedSignInTakesOnlyWhatItsAnswerShowsIsItsPersons) {
    server->route("POST", "/auth/register", [](const RecordedRequest&) {
        return ScriptedResponse::json(200, {{"accessToken", "a-mallory"},
                                            {"user", {{"id", "mallory"}, {"email", "mallory@x.test"}, {"username", "hana@x.test"}}}});
    });
    struct Case {
        const char* name;
        QString identifier;
        Json intruder;         // the account another sign-in of the identifier is answered with
        bool registers;        // that sign-in is a registration (else a login)
        Json owner;            // the person's own account
        bool ownerTakes;       // nothing showed the identifier to be two accounts'
    };
    const Case cases[] = {
        {"an e-mail, a login of the account whose user name it is", QStringLiteral("hana@x.test"),
         Json{{"id", "mallory"}, {"email", "mallory@x.test"}, {"username", "hana@x.test"}}, false,
         Json{{"id", "hana"}, {"email", "Hana@x.test"}, {"username", "hana"}}, false},
        {"an e-mail, a registration answered with the account whose user name it is", QStringLiteral("hana@x.test"),
         Json{}, true, Json{{"id", "hana"}, {"email", "hana@x.test"}}, false},
        {"a user name, a login of an account answered without one", QStringLiteral("hana"),
         Json{{"id", "hal"}, {"email", "hana@x.test"}}, false, Json{{"id", "hana"}, {"username", " Hana"}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDevice();
        clearNotes();
        answersNameNobody();
        answeredUsers.clear();
        unnamed = {c.identifier};
        signIn(c.identifier);
        const QString madeUp = auth().currentUser()->id;
        ASSERT_TRUE(auth().accountMadeUp());
        store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_h"}, {"title", "Hana's"}}});
        queueChange(madeUp, QStringLiteral("gh"));
        runTask(auth().logout());
        unnamed.clear();
        server->clearRequests();
        server->route("PATCH", "/study-goals/gh", ScriptedResponse::json(200, {{"ok", true}}));

        if (c.registers) {
            ASSERT_TRUE(runTask(auth().registerUser(c.identifier, QStringLiteral("Mal"), QStringLiteral("pw"), {}, {}, {})));
        } else {
            answeredUsers[c.identifier] = c.intruder;
            signIn(c.identifier);
        }
        const QString intruder = auth().currentUser()->id;
        EXPECT_NE(intruder, madeUp);
        EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("nt_h")));
        EXPECT_EQ(accountOf(QStringLiteral("goal_gh")), madeUp);
        EXPECT_EQ(MadeUpAccounts::idsOf(store(), c.identifier), QStringList{madeUp});
        runSync();
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gh")).isEmpty());
        runTask(auth().logout());

        // The person's own sign-in takes them, unless the identifier was shown to be two accounts'.
        answeredUsers[c.identifier] = c.owner;
        signIn(c.identifier);
        EXPECT_EQ(auth().currentUser()->id, QString("hana"));
        EXPECT_EQ(storedNoteIds().contains(QStringLiteral("nt_h")), c.ownerTakes);
        EXPECT_EQ(accountOf(QStringLiteral("goal_gh")), c.ownerTakes ? QString("hana") : madeUp);
        EXPECT_EQ(MadeUpAccounts::idsOf(store(), c.identifier).isEmpty(), c.ownerTakes);
        if (!c.ownerTakes) {
            runSync();
            EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gh")).isEmpty());
        }
        server->route("PATCH", "/study-goals/gh", ScriptedResponse::json(503, {{"message", "later"}}));
    }
}

// A pull whose user is another account than the signed-in one (or, for a made-up session, one it shows is not its
// person's, or one whose data this device keeps) is that account's snapshot: none of its mocks, content lists or
// flags are stored, and the pull fails.
TEST_F(AnswerAccountTest, APullNamingAnotherAccountStoresNothingOfIt) {
    struct Case {
        const char* name;
        QString identifier;
        bool madeUp;
        Json bob;        // the pull's user
        bool bobWaits;   // bob has a change waiting on this device
    };
    const Json plainBob = userJson("bob", "Bob", "bob@x.test");
    Json namedBob = plainBob;
    namedBob["username"] = "bob";
    const Case cases[] = {
        {"a named session", QStringLiteral("alice@x.test"), false, plainBob, false},
        {"a made-up session of a user name, another user name answered", QStringLiteral("carol"), true, namedBob, false},
        {"a made-up session of an e-mail, another e-mail answered", QStringLiteral("erin@x.test"), true, plainBob, false},
        {"a made-up session of a user name, nothing to compare, an account with a change here", QStringLiteral("carol"),
         true, plainBob, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDevice();
        answersNameNobody();
        unnamed.clear();
        if (c.madeUp) unnamed = {c.identifier};
        signIn(c.identifier);
        settle();
        ASSERT_EQ(auth().accountMadeUp(), c.madeUp);
        const QString session = auth().currentUser()->id;
        store().saveMocks(JsonList{Json{{"id", "m_mine"}, {"title", "Mine"}}});
        store().saveMockPresets(JsonList{});
        store().saveFlashcards(JsonList{});
        store().saveDoubts(JsonList{});
        if (c.bobWaits) queueChange(QStringLiteral("bob"), QStringLiteral("gb"));

        server->route("GET", "/sync/pull",
                      ScriptedResponse::json(200, {{"user", c.bob},
                                                   {"mocks", Json::array({{{"id", "m_bob"}, {"title", "Bob's"}}})},
                                                   {"mockPresets", Json::array({{{"id", "p_bob"}}})},
                                                   {"flashcardDecks", Json::array({{{"id", "f_bob"}}})},
                                                   {"doubts", Json::array({{{"id", "d_bob"}}})}}));
        EXPECT_FALSE(runTask(sync().pull().pullServerData()));
        settle();
        EXPECT_EQ(auth().currentUser()->id, session);
        ASSERT_EQ(store().getMocks().size(), 1u);
        EXPECT_EQ(json::str(store().getMocks().front(), {"id"}), QString("m_mine"));
        EXPECT_TRUE(store().getMockPresets().empty());
        EXPECT_TRUE(store().getFlashcards().empty());
        EXPECT_TRUE(store().getDoubts().empty());
    }
}

// Where user names may hold "@", a session begun unnamed with a user name that is another person's e-mail may be
// either person's once an answer showed the identifier to be one account's user name and the other's e-mail: what
// it left stays on the device, shown to neither and sent with neither's token, whichever showed it first.
TEST_F(AnswerAccountTest, AnIdentifierThatIsOneAccountsUserNameAndAnothersEmailGivesTheSessionToNoOne) {
    const QString shared = QStringLiteral("hana@x.test");
    const Json mal{{"id", "mal"}, {"name", "Mal"}, {"email", "mal@x.test"}, {"username", "hana@x.test"}};
    struct Case {
        const char* name;
        bool malSignedInBefore; // mal's own sign-in with the identifier, before the session
        std::function<void()> showDuringSession;
    };
    const Case cases[] = {
        {"the session's own pull", false, [&] { pullNaming(*server, mal); }},
        {"the session's profile refresh", false,
         [&] {
             server->route("GET", "/user/profile", ScriptedResponse::json(200, mal));
             runTask(auth().fetchCurrentUser());
         }},
        {"mal's sign-in before the session", true, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDevice();
        clearNotes();
        answersNameNobody();
        answeredUsers.clear();
        unnamed.clear();
        if (c.malSignedInBefore) {
            answeredUsers[shared] = mal;
            signIn(shared);
            ASSERT_EQ(auth().currentUser()->id, QString("mal"));
            runTask(auth().logout());
            answeredUsers.clear();
        }
        unnamed = {shared};
        signIn(shared);
        const QString madeUp = auth().currentUser()->id;
        ASSERT_TRUE(auth().accountMadeUp());
        store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_s"}, {"title", "Made unnamed"}}});
        queueChange(madeUp, QStringLiteral("gs"));
        c.showDuringSession();
        settle();
        EXPECT_EQ(auth().currentUser()->id, madeUp);
        runTask(auth().logout());
        answersNameNobody();
        unnamed.clear();
        server->clearRequests();
        server->route("PATCH", "/study-goals/gs", ScriptedResponse::json(200, {{"ok", true}}));

        // Hana, whose e-mail it is, and then Mal, whose user name it is: neither receives anything of it.
        for (const Json& person : {userJson("hana", "Hana", "hana@x.test"), mal}) {
            answeredUsers[shared] = person;
            signIn(shared);
            ASSERT_EQ(auth().currentUser()->id, json::str(person, {"id"}));
            EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("nt_s")));
            EXPECT_EQ(accountOf(QStringLiteral("goal_gs")), madeUp);
            runSync();
            EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gs")).isEmpty());
            runTask(auth().logout());
        }
        EXPECT_EQ(MadeUpAccounts::idsOf(store(), shared), QStringList{madeUp});
        EXPECT_TRUE(prefs().containsKey(StoreKeys::notesSetAsidePrefix + madeUp));
        server->route("PATCH", "/study-goals/gs", ScriptedResponse::json(503, {{"message", "later"}}));

        // A later session of the identifier, ending with a change waiting, is told no sign-in will send it.
        answeredUsers.clear();
        unnamed = {shared};
        signIn(shared);
        queueChange(auth().currentUser()->id, QStringLiteral("gs2"));
        runTask(auth().logout());
        ASSERT_TRUE(auth().lastError().has_value());
        EXPECT_TRUE(auth().lastError()->contains(QStringLiteral("cannot be sent")));
        EXPECT_FALSE(auth().lastError()->contains(QStringLiteral("Sign in again")));
    }
}

// A session begun unnamed whose answers cannot be compared with what it signed in with (a user name while answers
// carry no "username", a Google credential without an e-mail) sees its own server data: its pull and profile refresh
// are kept under its made-up id, after a restart too, and never move it to the account they name; that account,
// signing in later, is shown nothing of the session and sends nothing of it.
TEST_F(AnswerAccountTest, ASessionNothingCanProveKeepsItsOwnPullUnderItsMadeUpId) {
    struct Kind {
        const char* name;
        std::function<void()> begin;
    };
    const Kind kinds[] = {
        {"a user name",
         [this] {
             unnamed = {QStringLiteral("carol")};
             signIn(QStringLiteral("carol"));
         }},
        {"a Google credential without an e-mail",
         [] { ASSERT_TRUE(runTask(auth().loginWithGoogle(googleCredential(QStringLiteral("778"))))); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        clearDevice();
        clearNotes();
        answersNameNobody();
        unnamed.clear();
        kind.begin();
        ASSERT_TRUE(auth().accountMadeUp());
        const QString madeUp = auth().currentUser()->id;
        store().saveMocks(JsonList{});
        store().saveDoubts(JsonList{});

        server->route("GET", "/sync/pull",
                      ScriptedResponse::json(200, {{"user", userJson("dan", "Dan", "dan@x.test")},
                                                   {"mocks", Json::array({{{"id", "m_dan"}, {"title", "Mock 1"}}})},
                                                   {"doubts", Json::array({{{"id", "d_dan"}, {"title", "Why?"}}})}}));
        EXPECT_TRUE(runTask(sync().pull().pullServerData()));
        settle();
        ASSERT_EQ(store().getMocks().size(), 1u);
        EXPECT_EQ(json::str(store().getMocks().front(), {"id"}), QString("m_dan"));
        ASSERT_EQ(store().getDoubts().size(), 1u);
        EXPECT_EQ(json::str(store().getDoubts().front(), {"id"}), QString("d_dan"));
        EXPECT_EQ(auth().currentUser()->id, madeUp);
        EXPECT_EQ(auth().currentUser()->name, QString("Dan"));
        EXPECT_TRUE(auth().accountMadeUp());
        EXPECT_EQ(storedUserId(), madeUp);
        EXPECT_EQ(owner(), madeUp);
        EXPECT_EQ(sync().currentUserId(), madeUp);

        server->route("GET", "/user/profile", ScriptedResponse::json(200, userJson("dan", "Dan Rao", "dan@x.test")));
        runTask(auth().fetchCurrentUser());
        EXPECT_EQ(auth().currentUser()->id, madeUp);
        EXPECT_EQ(auth().currentUser()->name, QString("Dan Rao"));
        EXPECT_EQ(storedUserId(), madeUp);

        restart();
        ASSERT_TRUE(auth().isAuthenticated());
        EXPECT_EQ(auth().currentUser()->id, madeUp);
        EXPECT_TRUE(auth().accountMadeUp());
        EXPECT_EQ(auth().currentUser()->name, QString("Dan Rao"));
        EXPECT_EQ(store().getMocks().size(), 1u);

        store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_m"}, {"title", "Made here"}}});
        queueChange(madeUp, QStringLiteral("gm"));
        runTask(auth().logout());
        answersNameNobody();
        server->clearRequests();
        server->route("PATCH", "/study-goals/gm", ScriptedResponse::json(200, {{"ok", true}}));
        signIn(QStringLiteral("dan@x.test"));
        ASSERT_EQ(auth().currentUser()->id, QString("dan"));
        EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("nt_m")));
        EXPECT_EQ(accountOf(QStringLiteral("goal_gm")), madeUp);
        runSync();
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gm")).isEmpty());
        EXPECT_EQ(accountOf(QStringLiteral("goal_gm")), madeUp);
        server->route("PATCH", "/study-goals/gm", ScriptedResponse::json(503, {{"message", "later"}}));
    }
}

// A queued change answered 401 while its account signs out and another signs in is not repeated under the new
// account's token, nor does its 401 end the new session: it stays queued for its own account.
TEST_F(AnswerAccountTest, AChangeAnsweredUnauthorizedAfterAnotherSignInStaysQueuedForItsAccount) {
    server->route("POST", "/auth/refresh", ScriptedResponse::json(200, {{"accessToken", "fresh"}}));
    signIn(QStringLiteral("alice@x.test"));
    settle();
    waitUntil([] { return !SyncService::instance().isSyncing(); });
    queueChange(QStringLiteral("alice"), QStringLiteral("g1"));
    int asked = 0;
    server->route("PATCH", "/study-goals/g1", [&asked](const RecordedRequest&) {
        if (asked++ > 0) return ScriptedResponse::json(200, {{"ok", true}});
        ScriptedResponse r = ScriptedResponse::json(401, {{"message", "Token expired"}});
        r.held = true;
        return r;
    });
    [](SyncService& s) -> QCoro::Task<> { co_await s.syncNow(); }(sync());
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    runTask(auth().logout());
    signIn(QStringLiteral("bob@x.test"));
    server->releaseHeld();
    settle();
    ASSERT_TRUE(waitUntil([] { return !SyncService::instance().isSyncing(); }));
    settle();

    const auto sent = server->requestsTo(QStringLiteral("/study-goals/g1"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().header("Authorization"), QByteArray("Bearer a-alice"));
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/auth/refresh")).isEmpty());
    EXPECT_TRUE(auth().isAuthenticated());
    EXPECT_EQ(auth().currentUser()->id, QString("bob"));
    EXPECT_EQ(api().accessToken(), QStringLiteral("a-bob"));
    EXPECT_EQ(accountOf(QStringLiteral("goal_g1")), QString("alice"));
}

// An earlier version made its sign-in ids from a 32-bit hash of the identifier; another identifier of the same hash
// receives nothing it left, whether it signs in named or unnamed and whatever the pull then names, while the
// identifier stored with that id still does.
TEST_F(AnswerAccountTest, ALookAlikeOfAnEarlierMadeUpIdTakesNothing) {
    const QString kim = QStringLiteral("kim@x.test");
    const QString lookAlike = QStringLiteral("malydpaaekb@x.test");
    const QString earlier = MadeUpAccounts::earlierFormOf(kim);
    ASSERT_EQ(MadeUpAccounts::earlierFormOf(lookAlike), earlier);
    struct Case {
        const char* name;
        bool restored; // the earlier session was stored, restored by this version, then signed out
        bool named;    // the look-alike's sign-in names its account
    };
    const Case cases[] = {
        {"left signed out, a named sign-in", false, true},
        {"left signed out, an unnamed sign-in", false, false},
        {"restored then signed out, a named sign-in", true, true},
        {"restored then signed out, an unnamed sign-in", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearDevice();
        clearNotes();
        unnamed.clear();
        if (c.restored) {
            storeSession(QStringLiteral("t-kim"), std::nullopt,
                         Json{{"id", json::toStd(earlier)}, {"name", "Kim"}, {"email", json::toStd(kim)}});
            server->route("GET", "/user/profile", ScriptedResponse::json(503, {{"message", "later"}}));
            server->route("GET", "/auth/me", ScriptedResponse::json(503, {{"message", "later"}}));
            auth().restoreCachedSession();
            settle();
            ASSERT_TRUE(auth().accountMadeUp());
            store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_k"}, {"title", "Kim's"}}});
            queueChange(earlier, QStringLiteral("gk"));
            runTask(auth().logout());
        } else {
            // What the earlier version left: its change, its note set aside, and the device's data.
            queueChange(earlier, QStringLiteral("gk"));
            store().saveEntityList(StoreKeys::notesSetAsidePrefix + earlier, JsonList{Json{{"id", "nt_k"}, {"title", "Kim's"}}});
            prefs().setString(DeviceDataOwner::ownerKey(), earlier);
        }
        if (!c.named) unnamed = {lookAlike};
        LogCapture log;
        signIn(lookAlike);
        pullNaming(*server, userJson("malydpaaekb", "Mal", "malydpaaekb@x.test"));
        settle();
        EXPECT_EQ(auth().currentUser()->id, QString("malydpaaekb"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_gk")), earlier);
        EXPECT_FALSE(storedNoteIds().contains(QStringLiteral("nt_k")));
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/gk")).isEmpty());
        if (!c.restored) {
            EXPECT_TRUE(log.containsPart("no sign-in is stored with it"));
            continue;
        }
        // The identifier stored with the id still receives what it left.
        runTask(auth().logout());
        unnamed.clear();
        signIn(kim);
        EXPECT_EQ(accountOf(QStringLiteral("goal_gk")), QString("kim"));
        EXPECT_TRUE(storedNoteIds().contains(QStringLiteral("nt_k")));
    }
}

// Whether a session's id was made up is kept with it: a session whose server-given id has the form of a made-up one
// is, after a restart, still only that account's, whatever the next answer names.
TEST_F(AnswerAccountTest, ANamedSessionWhoseIdLooksMadeUpStaysItsAccountAfterARestart) {
    const QString kim = QStringLiteral("kim@x.test");
    const QString ids[] = {QStringLiteral("u_1765432100123"), MadeUpAccounts::earlierFormOf(kim), QStringLiteral("local:3f2a")};
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        clearDevice();
        namedIds[kim] = id;
        signIn(kim);
        ASSERT_EQ(auth().currentUser()->id, id);
        ASSERT_FALSE(auth().accountMadeUp());
        restart();
        ASSERT_TRUE(auth().isAuthenticated());
        ASSERT_EQ(auth().currentUser()->id, id);
        EXPECT_FALSE(auth().accountMadeUp());
        // Another account of the same e-mail, and one that names none and has nothing here.
        for (const Json& other : {userJson("kim2", "Kim", "kim@x.test"), Json{{"id", "kim3"}, {"name", "Kim"}}}) {
            pullNaming(*server, other);
            settle();
            EXPECT_EQ(auth().currentUser()->id, id);
            EXPECT_EQ(storedUserId(), id);
            EXPECT_EQ(owner(), id);
        }
    }
}

// Two sessions of one person began without a named user before the pull named the account: the notes of both are
// shown once it does, whichever of them is handed over first.
TEST_F(AnswerAccountTest, TwoMadeUpSessionsOfOnePersonBringBothTheirNotesBack) {
    unnamed = {QStringLiteral("pat@x.test")};
    signIn(QStringLiteral("pat@x.test"));
    const QString first = auth().currentUser()->id;
    store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_1"}, {"title", "First"}}});
    runTask(auth().logout());
    signIn(QStringLiteral("pat@x.test"));
    const QString second = auth().currentUser()->id;
    ASSERT_NE(first, second);
    ASSERT_FALSE(storedNoteIds().contains(QStringLiteral("nt_1")));
    store().saveEntityList(StoreKeys::notes, JsonList{Json{{"id", "nt_2"}, {"title", "Second"}}});

    pullNaming(*server, userJson("pat", "Pat", "pat@x.test"));
    settle();
    EXPECT_EQ(auth().currentUser()->id, QString("pat"));
    const QStringList notes = storedNoteIds();
    EXPECT_EQ(notes.count(QStringLiteral("nt_1")), 1);
    EXPECT_EQ(notes.count(QStringLiteral("nt_2")), 1);
    EXPECT_TRUE(DeviceDataOwner::notesSetAsideKeys(prefs()).isEmpty());
}

// The avatar's upload is the signed-in account's: once another account signs in while the picture travels, its
// later steps are not taken and nothing more is stored.
TEST_F(AnswerAccountTest, AnAvatarUploadStopsWhenTheAccountChangesBetweenItsSteps) {
    signIn(QStringLiteral("alice@x.test"));
    server->route("POST", "/uploads/presign",
                  ScriptedResponse::json(200, {{"url", json::toStd(server->origin() + QStringLiteral("/bucket/a"))}}));
    ScriptedResponse put = ScriptedResponse::empty(200);
    put.held = true;
    server->route("PUT", "/bucket/*", put);
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, userJson("alice")));
    bool done = false;
    bool synced = true;
    [](bool& d, bool& s) -> QCoro::Task<> {
        s = co_await AvatarService::instance().setPicture(jpeg());
        d = true;
    }(done, synced);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    runTask(auth().logout());
    signIn(QStringLiteral("bob@x.test"));
    const std::optional<Json> bobsUser = store().getUserData();
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return done; }));
    settle();
    EXPECT_FALSE(synced);
    QList<RecordedRequest> patches;
    for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/user/profile")))
        if (r.method == "PATCH") patches << r;
    EXPECT_TRUE(patches.isEmpty());
    EXPECT_EQ(store().getUserData(), bobsUser);
    EXPECT_EQ(auth().currentUser()->id, QString("bob"));
    EXPECT_TRUE(auth().currentUser()->avatarUrl.isEmpty());
}

// A session under a made-up id made a to-do whose create the server answered without its id, and edited it: the
// edit waits until the record is found. When the session goes to the account of the person who signed in, the
// record still to be found goes with it, and the edit reaches the record, never dropped as one that was never made.
TEST_F(AnswerAccountTest, ARecordMadeWithoutItsIdGoesWithTheMadeUpSessionsChanges) {
    unnamed = {QStringLiteral("ira@x.test")};
    signIn(QStringLiteral("ira@x.test"));
    const QString madeUp = auth().currentUser()->id;
    ASSERT_TRUE(MadeUpAccounts::isMadeUp(madeUp));
    const QString local = QStringLiteral("td_1765000000900");
    MadeWithoutId::Made made;
    made.localId = local;
    made.account = madeUp;
    made.list = QStringLiteral("/todos");
    made.requestId = QStringLiteral("req-read");
    made.what = QStringLiteral("the to-do \"Read\"");
    MadeWithoutId(store()).remember(made);
    SyncAction edit;
    edit.id = QStringLiteral("edit_read");
    edit.endpoint = QStringLiteral("/todos/") + local;
    edit.method = QStringLiteral("PATCH");
    edit.payload = Json{{"title", "Read twice"}};
    edit.createdAt = QDateTime::currentDateTime();
    edit.userId = madeUp;
    store().enqueueAction(edit);
    runTask(auth().logout());
    settle();

    server->route("GET", "/todos",
                  ScriptedResponse::json(200, Json::array({Json{{"id", "t9"}, {"title", "Read"}, {"clientRequestId", "req-read"}}})));
    server->route("PATCH", "/todos/*", ScriptedResponse::json(200, Json::object()));
    unnamed.clear();
    signIn(QStringLiteral("ira@x.test"));
    ASSERT_EQ(auth().currentUser()->id, QString("ira"));
    waitUntil([] { return !SyncService::instance().isSyncing(); });
    runTask(sync().syncNow());
    waitUntil([] { return !SyncService::instance().isSyncing(); });
    settle();

    EXPECT_EQ(server->requestsTo(QStringLiteral("/todos/t9")).size(), 1);
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/todos/") + local).isEmpty());
    EXPECT_TRUE(store().getOutbox().empty());
}

// A picture picked in a session under a made-up id whose upload failed is the person's change like the others that
// session left: handed to the account at the person's named sign-in, it goes up with that account's session.
TEST_F(AnswerAccountTest, APictureAMadeUpSessionCouldNotUploadGoesWithItsAccount) {
    unnamed = {QStringLiteral("jo@x.test")};
    signIn(QStringLiteral("jo@x.test"));
    ASSERT_TRUE(MadeUpAccounts::isMadeUp(auth().currentUser()->id));
    server->route("POST", "/uploads/presign", ScriptedResponse::json(500, Json::object()));
    const QByteArray picked = jpeg();
    EXPECT_FALSE(runTask(AvatarService::instance().setPicture(picked)));
    runTask(auth().logout());
    settle();

    unnamed.clear();
    signIn(QStringLiteral("jo@x.test"));
    ASSERT_EQ(auth().currentUser()->id, QString("jo"));
    server->route("POST", "/uploads/presign",
                  ScriptedResponse::json(200, {{"uploadUrl", json::toStd(server->origin() + QStringLiteral("/bucket/jo"))},
                                               {"key", "jo"}}));
    server->route("PUT", "/bucket/*", ScriptedResponse::empty(200));
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, userJson("jo")));
    EXPECT_TRUE(runTask(AvatarService::instance().resumeUpload()));
    settle();
    const auto puts = server->requestsTo(QStringLiteral("/bucket/jo"));
    ASSERT_EQ(puts.size(), 1);
    EXPECT_EQ(puts.front().body, picked);
}

// An identifier typed in the form a Google subject is remembered by ("google:" and the subject), at a login or a
// registration, names no Google account: what its session under a made-up id left never goes to the Google
// account of that subject.
TEST_F(AnswerAccountTest, AnIdentifierTypedInTheFormOfAGoogleSubjectGivesNothingToThatGoogleAccount) {
    server->route("POST", "/auth/register", ScriptedResponse::json(200, {{"accessToken", "a-typed"}}));
    struct Case {
        const char* name;
        const char* subject;
        bool registers;
    };
    for (const Case c : {Case{"a login", "77", false}, Case{"a registration", "78", true}}) {
        SCOPED_TRACE(c.name);
        clearDevice();
        const QString typed = QStringLiteral("google:") + QString::fromLatin1(c.subject);
        unnamed = {typed};
        if (c.registers)
            ASSERT_TRUE(runTask(auth().registerUser(typed, QStringLiteral("Gus"), QStringLiteral("pw"), {}, {}, {})));
        else
            signIn(typed);
        const QString madeUp = auth().currentUser()->id;
        ASSERT_TRUE(MadeUpAccounts::isMadeUp(madeUp));
        queueChange(madeUp, QStringLiteral("typed"));
        runTask(auth().logout());
        settle();

        googleUsers[QString::fromLatin1(c.subject)] = userJson("gus", "Gus", "gus@x.test");
        ASSERT_TRUE(runTask(auth().loginWithGoogle(googleCredential(QString::fromLatin1(c.subject)))));
        ASSERT_EQ(auth().currentUser()->id, QString("gus"));
        EXPECT_EQ(accountOf(QStringLiteral("goal_typed")), madeUp);
        EXPECT_TRUE(server->requestsTo(QStringLiteral("/study-goals/typed")).isEmpty());
    }
}

// A made-up session's checklist save is on its way when an answer proves the session is dave's: the next tick, now
// dave's, waits for it (never overtakes it), and that save, once answered, is not sent a second time.
TEST_F(AnswerAccountTest, AChangeOnItsWayAtAHandOverGoesBeforeTheAccountsNextAndOnce) {
    unnamed = {QStringLiteral("dave@x.test")};
    signIn(QStringLiteral("dave@x.test"));
    ASSERT_TRUE(auth().accountMadeUp());
    ScriptedResponse slow = ScriptedResponse::json(200, Json::object());
    slow.held = true;
    server->enqueue("POST", "/syllabus-tracker", slow);
    server->route("POST", "/syllabus-tracker", ScriptedResponse::json(200, Json::object()));
    const auto posts = [&] {
        QList<RecordedRequest> out;
        for (const auto& r : server->requestsTo(QStringLiteral("/syllabus-tracker")))
            if (r.method == "POST") out << r;
        return out;
    };
    ExamChecklistService& lists = ExamChecklistService::instance();
    const QList<ChecklistTopic> one{{QStringLiteral("a"), true, {}}};
    lists.saveLocal(QStringLiteral("GATE"), one);
    QCoro::Task<bool> first = lists.save(QStringLiteral("GATE"), one);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    const Json dave = userJson("dave", "Dave", "dave@x.test");
    ASSERT_TRUE(auth().updateUserFromSync(UserProfile::fromJson(dave), dave));
    ASSERT_EQ(sync().currentUserId(), QStringLiteral("dave"));
    const QList<ChecklistTopic> two{{QStringLiteral("a"), true, {}}, {QStringLiteral("b"), true, {}}};
    lists.saveLocal(QStringLiteral("GATE"), two);
    EXPECT_FALSE(runTask(lists.save(QStringLiteral("GATE"), two)));
    EXPECT_EQ(posts().size(), 1);

    server->releaseHeld();
    runTask(std::move(first));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    ASSERT_EQ(posts().size(), 2);
    EXPECT_EQ(posts().back().json()["topics"].size(), 2u);
}

// A create of a made-up session is answered after the session was handed to its account: the record's id swap is
// the account's, so the account's later change of it, queued under the temporary id, reaches the server's record.
TEST_F(AnswerAccountTest, ACreateAnsweredAfterTheHandOverGivesItsIdSwapToTheAccount) {
    unnamed = {QStringLiteral("erin@x.test")};
    signIn(QStringLiteral("erin@x.test"));
    ASSERT_TRUE(auth().accountMadeUp());
    ScriptedResponse slow = ScriptedResponse::json(201, Json{{"id", "srv_goal"}, {"title", "Read"}});
    slow.held = true;
    server->enqueue("POST", "/study-goals", slow);
    server->route("POST", "/study-goals/srv_goal/manual-complete", ScriptedResponse::json(200, Json::object()));
    QCoro::Task<std::optional<StudyGoal>> made = GoalsService::instance().create(
        QStringLiteral("Read"), QStringLiteral("DAILY"), 2, QStringLiteral("hours"), QStringLiteral("DAILY"));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    const QList<StudyGoal> held = GoalsService::instance().getCached();
    ASSERT_EQ(held.size(), 1);
    const QString localId = held.front().id;
    ASSERT_TRUE(GoalsService::isLocalId(localId));

    const Json erin = userJson("erin", "Erin", "erin@x.test");
    ASSERT_TRUE(auth().updateUserFromSync(UserProfile::fromJson(erin), erin));
    ASSERT_EQ(sync().currentUserId(), QStringLiteral("erin"));
    runTask(GoalsService::instance().markComplete(localId));

    server->releaseHeld();
    runTask(std::move(made));
    runTask(sync().syncNow());
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(server->requestsTo(QStringLiteral("/study-goals/srv_goal/manual-complete")).size(), 1);
    EXPECT_EQ(sync().resolveId(localId), QStringLiteral("srv_goal"));
}


// An account that signed in on this device before is a known one, even once it signed out with nothing left waiting:
// a pull naming it in a session whose sign-in named no user (and whose answers cannot be compared with what it signed
// in with) is that account's snapshot, served for another token. None of it is stored or shown in the session.
TEST_F(AnswerAccountTest, APullNamingAnAccountThatSignedInHereBeforeIsRefusedInAnUnprovenSession) {
    struct Kind {
        const char* name;
        std::function<void()> begin;
    };
    const Kind kinds[] = {
        {"a user name",
         [this] {
             unnamed = {QStringLiteral("carol")};
             signIn(QStringLiteral("carol"));
         }},
        {"a Google credential without an e-mail",
         [] { ASSERT_TRUE(runTask(auth().loginWithGoogle(googleCredential(QStringLiteral("779"))))); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        clearDevice();
        answersNameNobody();
        unnamed.clear();
        // Bob signs in here and out again, nothing of his left waiting.
        signIn(QStringLiteral("bob@x.test"));
        ASSERT_EQ(auth().currentUser()->id, QString("bob"));
        runTask(auth().logout());
        settle();
        ASSERT_FALSE(DeviceDataOwner::keepsFor(store(), QStringLiteral("bob")));

        kind.begin();
        ASSERT_TRUE(auth().accountMadeUp());
        const QString madeUp = auth().currentUser()->id;
        store().saveMocks(JsonList{});
        store().saveDoubts(JsonList{});
        server->route("GET", "/sync/pull",
                      ScriptedResponse::json(200, {{"user", userJson("bob", "Bob", "bob@x.test")},
                                                   {"mocks", Json::array({{{"id", "m_bob"}, {"title", "Bob's"}}})},
                                                   {"doubts", Json::array({{{"id", "d_bob"}, {"title", "Bob's"}}})}}));
        EXPECT_FALSE(runTask(sync().pull().pullServerData()));
        settle();
        EXPECT_EQ(auth().currentUser()->id, madeUp);
        EXPECT_TRUE(store().getMocks().empty());
        EXPECT_TRUE(store().getDoubts().empty());
        EXPECT_NE(auth().currentUser()->name, QString("Bob"));
    }
}

} // namespace
} // namespace auth_test
