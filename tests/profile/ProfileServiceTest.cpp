// The profile's server work against the loopback server: the offline-first saves, the presets and beta
// caches, the beta request and the password change.
#include "ProfileFixture.h"

#include "services/infra/ApiException.h"
#include "services/profile/ProfileService.h"

namespace profile_test {
namespace {

using SaveKind = ProfileService::SaveOutcome::Kind;

// Runs the service without any screen. The save helpers start a task, run it to its end and hand
// back the outcome; the tests then look at the user in memory, the stored user, the requests sent
// and the outbox.
class ProfileServiceTest : public ProfileFixture {
protected:
    static ProfileService& service() { return ProfileService::instance(); }
    ProfileService::SaveOutcome save(const char* name, const char* bio, const char* city, QStringList exams) {
        return runTask(service().saveProfile(QString::fromUtf8(name), QString::fromUtf8(bio),
                                             QString::fromUtf8(city), std::move(exams)));
    }
    // A save made from the record shown, as the screen makes one: only the city is new.
    ProfileService::SaveOutcome saveShownIn(const QString& city) {
        // A copy, since a save may change the current user while it runs.
        const UserProfile shown = *auth().currentUser();
        return runTask(service().saveProfile(shown.name, shown.bio, city, shown.preparingExams));
    }
};

TEST_F(ProfileServiceTest, AnsweredSaveStoresTheServersRecordAndQueuesNothing) {
    signIn();
    Json saved = riya();
    saved["name"] = "Riya S.";
    saved["city"] = "Mumbai";
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", saved}}));
    const auto outcome = save("  Riya S. ", " ", " Mumbai", {"SSC CGL 2026", "IBPS PO 2026"});
    EXPECT_EQ(outcome.kind, SaveKind::Saved);
    // Trimmed texts, keys in their order.
    ASSERT_EQ(requests("PATCH", "/user/profile").size(), 1);
    // The body is compared byte for byte. A blank bio goes out as an empty string instead of being
    // left out, so a user can clear it.
    EXPECT_EQ(
        requests("PATCH", "/user/profile").constFirst().body,
        QByteArray(
            R"({"name":"Riya S.","bio":"","city":"Mumbai","preparingExams":["SSC CGL 2026","IBPS PO 2026"]})"));
    EXPECT_EQ(auth().currentUser()->name, "Riya S.");
    EXPECT_EQ(auth().currentUser()->city, "Mumbai");
    EXPECT_EQ(json::str(storedUser(), {"name"}), "Riya S.");
    EXPECT_TRUE(outbox().empty());
}

TEST_F(ProfileServiceTest, AnAnswerNamingNoUserKeepsTheRecordThatWasSent) {
    signIn();
    // Three 200 answers without a user: another key, a null user and a bare string. Each counts as
    // saved, so the service must build the record from what it sent.
    for (const Json& answer : {Json{{"success", true}}, Json{{"user", nullptr}}, Json("ok")}) {
        server->route("PATCH", "/user/profile", ScriptedResponse::json(200, answer));
        EXPECT_EQ(save("Riya K", "New bio", "Delhi", {"CAT 2026"}).kind, SaveKind::Saved) << answer.dump();
        const UserProfile& user = *auth().currentUser();
        // Id and email are not among the four fields sent; they come from the record held before
        // the save.
        EXPECT_EQ(user.id, "u1") << answer.dump();
        EXPECT_EQ(user.email, "riya@example.com");
        EXPECT_EQ(user.name, "Riya K");
        EXPECT_EQ(user.bio, "New bio");
        // The target exam is not sent either; it follows the first name of the list.
        EXPECT_EQ(user.targetExam, "CAT 2026");
        EXPECT_EQ(user.preparingExams, QStringList{"CAT 2026"});
        EXPECT_EQ(json::str(storedUser(), {"id"}), "u1");
    }
    EXPECT_TRUE(outbox().empty());
}

TEST_F(ProfileServiceTest, ARejectedSaveChangesAndQueuesNothing) {
    signIn();
    const Json before = storedUser();
    LogCapture log;
    // An answered 500 counts as a refusal just like 400 and 422. A save that gets no answer is the
    // one kept for later, as the offline test shows.
    for (int status : {400, 422, 500}) {
        server->route("PATCH", "/user/profile",
                      ScriptedResponse::json(status, {{"message", "Name is too long"}}));
        const auto outcome = save("X", "", "", {});
        EXPECT_EQ(outcome.kind, SaveKind::Rejected) << status;
        EXPECT_EQ(outcome.message, "Name is too long");
    }
    EXPECT_EQ(storedUser(), before);
    EXPECT_EQ(auth().currentUser()->name, "Riya Sharma");
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Save Profile Error]: ")));
}

TEST_F(ProfileServiceTest, OfflineSavesApplyOnTheDeviceAndLeaveOneQueuedPatch) {
    signIn();
    goOffline();
    EXPECT_EQ(save("Riya One", "b1", "c1", {"A"}).kind, SaveKind::SavedOffline);
    // The second save replaces the first in the outbox, because a profile save is queued under one
    // fixed id. Without that, a replay would send the older texts as well.
    EXPECT_EQ(save(" Riya Two ", "b2", " c2 ", {"B", "A"}).kind, SaveKind::SavedOffline);
    settle();

    const auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, "user_profile_patch");
    EXPECT_EQ(queued[0].method, "PATCH");
    EXPECT_EQ(queued[0].endpoint, "/user/profile");
    // The queued payload is already trimmed, " c2 " being "c2", so a replay sends what a direct
    // save would have.
    EXPECT_EQ(json::dump(queued[0].payload),
              R"({"name":"Riya Two","bio":"b2","city":"c2","preparingExams":["B","A"]})");
    const UserProfile& user = *auth().currentUser();
    EXPECT_EQ(user.id, "u1");
    EXPECT_EQ(user.name, "Riya Two");
    EXPECT_EQ(user.targetExam, "B");
    EXPECT_EQ(json::str(storedUser(), {"city"}), "c2");
}

TEST_F(ProfileServiceTest, ExamListChangesApplyAtOnceAndEveryFailureIsQueuedSilently) {
    signIn();
    // Applied before the server answers.
    server->route("PATCH", "/user/profile", ScriptedResponse::json(500, {{"message", "boom"}}));
    LogCapture log;
    // A QCoro task runs at once up to its first wait, so the list is already applied when the call
    // returns; the checks stand before runTask() to prove that this does not depend on the answer.
    QCoro::Task<> task = service().syncPreparingExams({"GATE 2026", "SSC CGL 2026"}, [] { return true; });
    EXPECT_EQ(auth().currentUser()->preparingExams, (QStringList{"GATE 2026", "SSC CGL 2026"}));
    EXPECT_EQ(auth().currentUser()->targetExam, "GATE 2026");
    runTask(std::move(task));
    EXPECT_EQ(requests("PATCH", "/user/profile").constLast().body,
              QByteArray(R"({"preparingExams":["GATE 2026","SSC CGL 2026"]})"));
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Profile] Sync error for preparingExams: ")));
    settle();
    // Unlike a full save, an exam change has no outcome to report, so even an answered 500 ends in
    // the outbox.
    auto queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, "user_profile_preparing_exams");
    EXPECT_EQ(json::dump(queued[0].payload), R"({"preparingExams":["GATE 2026","SSC CGL 2026"]})");

    // A rejection is queued like a lost connection, and the newest list replaces the queued one (the outbox's
    // own replay meets a failing server and keeps it).
    server->enqueue("PATCH", "/user/profile", ScriptedResponse::json(422, {{"message", "no"}}));
    runTask(service().syncPreparingExams({}, [] { return true; }));
    settle();
    // An empty list is sent and queued as [], not left out, since a missing key would not tell the
    // server to clear its list.
    EXPECT_EQ(server->requestsTo("/user/profile").constLast().body, QByteArray(R"({"preparingExams":[]})"));
    queued = outbox();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, "user_profile_preparing_exams");
    EXPECT_EQ(json::dump(queued[0].payload), R"({"preparingExams":[]})");
    // With no first name left the target exam becomes empty; the name in the stored user stays.
    EXPECT_EQ(auth().currentUser()->targetExam, "");
    EXPECT_EQ(json::str(storedUser(), {"name"}), "Riya Sharma");
}

TEST_F(ProfileServiceTest, TheServersExamRecordIsTakenOnlyWhileWanted) {
    signIn();
    Json answered = riya();
    answered["preparingExams"] = Json::array({"From Server"});
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", answered}}));
    // The callback says whether the answer is still wanted when it comes. With false the list sent
    // stays, "Mine"; with true the server's list replaces it. Both calls were answered, so nothing
    // waits.
    runTask(service().syncPreparingExams({"Mine"}, [] { return false; }));
    EXPECT_EQ(auth().currentUser()->preparingExams, QStringList{"Mine"});
    runTask(service().syncPreparingExams({"Mine"}, [] { return true; }));
    EXPECT_EQ(auth().currentUser()->preparingExams, QStringList{"From Server"});
    EXPECT_TRUE(outbox().empty());
}

// A profile change whose save waits in the outbox (its first try got no answer) outlives a refresh of the profile, and
// the next save, made from the record shown, carries it; what only the server changes (the phone) still comes in.
// Once the change is answered, a refresh brings the server's record.
TEST_F(ProfileServiceTest, ASaveThatWaitsOutlivesARefreshAndGoesWithTheNextSave) {
    signIn();
    server->route("PATCH", "/user/profile", ScriptedResponse::dropped());
    EXPECT_EQ(save("Riya New", "Mornings only", "Pune", {"SSC CGL 2026"}).kind, SaveKind::SavedOffline);
    settle();
    ASSERT_EQ(outbox().size(), 1u);

    // The server still has the old name and a new phone, so the refresh has to choose field by
    // field: the name from the waiting save, the phone from the server.
    Json onServer = riya();
    onServer["phone"] = "+919800000000";
    server->route("GET", "/user/profile", ScriptedResponse::json(200, {{"user", onServer}}));
    runTask(auth().fetchCurrentUser());
    EXPECT_EQ(auth().currentUser()->name, "Riya New");
    EXPECT_EQ(auth().currentUser()->preparingExams, QStringList{"SSC CGL 2026"});
    EXPECT_EQ(auth().currentUser()->phone, "+919800000000");
    EXPECT_EQ(json::str(storedUser(), {"name"}), "Riya New");

    // The answer names no user, so the record shown stays the one sent.
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"success", true}}));
    // Only the city is new here, so name and bio in the body prove that the waiting texts came
    // along.
    EXPECT_EQ(saveShownIn(QStringLiteral("Mumbai")).kind, SaveKind::Saved);
    settle();
    EXPECT_EQ(requests("PATCH", "/user/profile").constLast().body,
              QByteArray(R"({"name":"Riya New","bio":"Mornings only","city":"Mumbai","preparingExams":["SSC CGL 2026"]})"));
    // The answered save also clears the older one from the outbox; a later replay of it would put
    // Pune back.
    EXPECT_TRUE(outbox().empty());

    // The GET route still returns the older record. With nothing waiting, the refresh takes it
    // whole, so even the saved name and Mumbai give way to "Riya Sharma" and Pune.
    runTask(auth().fetchCurrentUser());
    EXPECT_EQ(auth().currentUser()->name, "Riya Sharma");
    EXPECT_EQ(json::str(storedUser(), {"city"}), "Pune");
}

// A refresh asked for before a save and answered after the save was: the save stays, and the next save does not send
// the older fields back.
TEST_F(ProfileServiceTest, ARefreshAskedForBeforeASaveAndAnsweredAfterItKeepsTheSave) {
    signIn();
    ScriptedResponse older = ScriptedResponse::json(200, {{"user", riya()}});
    // A held answer stays at the server until releaseHeld(), which lets the test fix the order:
    // refresh asked, save answered, refresh answered.
    older.held = true;
    server->route("GET", "/user/profile", older);
    QCoro::Task<> refreshing = auth().fetchCurrentUser();
    ASSERT_TRUE(waitUntil([this] { return server->heldCount() == 1; }));

    Json saved = riya();
    saved["bio"] = "Evenings now";
    server->route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", saved}}));
    EXPECT_EQ(save("Riya Sharma", "Evenings now", "Pune", {"SSC CGL 2026", "IBPS PO 2026"}).kind, SaveKind::Saved);
    server->releaseHeld();
    // The refresh ends with the older record, without "Evenings now", so it must take account of
    // the save that finished in between.
    runTask(std::move(refreshing));
    EXPECT_EQ(auth().currentUser()->bio, "Evenings now");
    EXPECT_EQ(json::str(storedUser(), {"bio"}), "Evenings now");

    saveShownIn(QStringLiteral("Mumbai"));
    EXPECT_EQ(json::str(requests("PATCH", "/user/profile").constLast().json(), {"bio"}), "Evenings now");
}

// The answer of a save that a later save overtook while it was out is not stored: the later save stays shown until
// its own answer comes.
TEST_F(ProfileServiceTest, AnOvertakenSavesAnswerNeverWritesOverTheLaterSave) {
    signIn();
    // Each answer carries the name, bio and city of its own request, so the first save's answer,
    // if stored, would show as "First".
    server->route("PATCH", "/user/profile", [](const RecordedRequest& r) {
        Json user = riya();
        for (const char* key : {"name", "bio", "city"}) user[key] = r.json()[key];
        ScriptedResponse answer = ScriptedResponse::json(200, {{"user", user}});
        answer.held = true;
        return answer;
    });
    QCoro::Task<ProfileService::SaveOutcome> first = service().saveProfile(QStringLiteral("First"), {}, {}, {});
    ASSERT_TRUE(waitUntil([this] { return server->heldCount() == 1; }));
    QCoro::Task<ProfileService::SaveOutcome> second = service().saveProfile(QStringLiteral("Second"), {}, {}, {});
    EXPECT_EQ(auth().currentUser()->name, "Second");

    server->releaseHeld();
    runTask(std::move(first));
    // One answer is held again, now the second save's, so the first has ended while the second is
    // still out. This is the moment at which the first answer could write over "Second".
    ASSERT_TRUE(waitUntil([this] { return server->heldCount() == 1; }));
    EXPECT_EQ(auth().currentUser()->name, "Second");
    EXPECT_EQ(json::str(storedUser(), {"name"}), "Second");
    server->releaseHeld();
    runTask(std::move(second));
    settle();
    EXPECT_EQ(auth().currentUser()->name, "Second");
    // Two saves make exactly two requests, so neither was sent again from the outbox.
    ASSERT_EQ(requests("PATCH", "/user/profile").size(), 2);
    EXPECT_EQ(json::str(requests("PATCH", "/user/profile").constLast().json(), {"name"}), "Second");
}

TEST_F(ProfileServiceTest, PresetsAreCachedOnlyWhenThereAreAny) {
    signIn();
    EXPECT_TRUE(service().cachedExamPresets().isEmpty());
    server->route("GET", "/user/exam-presets",
                  ScriptedResponse::json(200, {{"exams", {"SSC CGL", " CAT "}}}));
    const auto names = runTask(service().fetchExamPresets());
    ASSERT_TRUE(names.has_value());
    service().cacheExamPresets(*names);
    EXPECT_EQ(service().cachedExamPresets(), (QStringList{"SSC CGL", "CAT"}));

    server->route("GET", "/user/exam-presets", ScriptedResponse::json(200, {{"exams", Json::array()}}));
    const auto empty = runTask(service().fetchExamPresets());
    // An empty list is still an answer and has a value, unlike the failed load below. Caching it
    // does nothing, so the names cached before stay.
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    service().cacheExamPresets(*empty);
    EXPECT_EQ(service().cachedExamPresets(), (QStringList{"SSC CGL", "CAT"}));

    LogCapture log;
    server->route("GET", "/user/exam-presets", ScriptedResponse::json(503, {{"message", "down"}}));
    EXPECT_FALSE(runTask(service().fetchExamPresets()).has_value());
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Profile] Error loading exam presets: ")));
}

TEST_F(ProfileServiceTest, BetaStatusAndRequest) {
    signIn();
    EXPECT_FALSE(service().cachedIsBeta());
    server->route("GET", "/beta/me",
                  ScriptedResponse::json(200, {{"status", "APPROVED"}, {"isBetaTester", false}}));
    // The approved status makes isActive() true although isBetaTester is false, and it is that
    // result that gets cached.
    const auto status = runTask(service().fetchBetaStatus());
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->isActive());
    service().cacheIsBeta(status->isActive());
    EXPECT_TRUE(service().cachedIsBeta());

    LogCapture log;
    // A number is no valid status, so this 200 answer counts as a failed load: no value and a log
    // line, not a false "inactive".
    server->route("GET", "/beta/me", ScriptedResponse::json(200, {{"status", 3}}));
    EXPECT_FALSE(runTask(service().fetchBetaStatus()).has_value());
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Load Beta Status Info]: ")));

    server->route("POST", "/beta/request", ScriptedResponse::json(201, {{"success", true}}));
    runTask(service().requestBeta());
    EXPECT_EQ(requests("POST", "/beta/request").constLast().body, QByteArray("{}"));
    server->route("POST", "/beta/request", ScriptedResponse::json(409, {{"message", "Already requested"}}));
    try {
        runTask(service().requestBeta());
        // Reached only if no exception came; without it a request that wrongly succeeds would pass
        // unnoticed.
        ADD_FAILURE() << "expected a failure";
    } catch (...) {
        // The server's message wins over the fallback passed in; the password test shows the other
        // case, where no answer came.
        EXPECT_EQ(ProfileService::messageOf(std::current_exception(), "fallback"), "Already requested");
    }
    EXPECT_TRUE(log.containsPart(QStringLiteral("[Join Beta Error]: ")));
}

TEST_F(ProfileServiceTest, APasswordChangeIsNeverQueued) {
    signIn();
    server->route("POST", "/auth/change-password", ScriptedResponse::json(200, {{"success", true}}));
    runTask(service().changePassword(QStringLiteral("Old#pass1"), QStringLiteral("New#pass12")));
    EXPECT_EQ(requests("POST", "/auth/change-password").constLast().body,
              QByteArray(R"({"currentPassword":"Old#pass1","newPassword":"New#pass12"})"));

    LogCapture log;
    server->route("POST", "/auth/change-password",
                  ScriptedResponse::json(400, {{"message", "Wrong password"}}));
    // Both failures, the refused one here and the unanswered one below, are logged and also thrown
    // on to the caller, so the log count at the end is 2.
    EXPECT_THROW(runTask(service().changePassword("a", "b")), ApiException);
    server->route("GET", "/health", ScriptedResponse::dropped());
    server->route("POST", "/auth/change-password", ScriptedResponse::dropped());
    try {
        runTask(service().changePassword("a", "b"));
        ADD_FAILURE() << "expected a failure";
    } catch (...) {
        EXPECT_EQ(ProfileService::messageOf(std::current_exception(), "offline"), "offline");
    }
    settle();
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(log.count(QStringLiteral("[Change Password Error]: ")), 2);
    EXPECT_EQ(log.count(QStringLiteral("Old#pass1")), 0);
}

// The phone's attach answer carries the whole user, as a refresh does: a change of the profile that waits keeps
// its fields, and the phone is the server's.
TEST_F(ProfileServiceTest, APhoneAttachedWhileASaveWaitsKeepsTheSave) {
    signIn();
    server->route("PATCH", "/user/profile", ScriptedResponse::dropped());
    EXPECT_EQ(save("Riya New", "Mornings only", "Pune", {"SSC CGL 2026"}).kind, SaveKind::SavedOffline);
    settle();
    ASSERT_EQ(outbox().size(), 1u);

    // The attach answer is built from the old record plus the phone, so its name is older than the
    // waiting save's.
    Json attached = riya();
    attached["phone"] = "+919800000001";
    server->route("POST", "/auth/whatsapp/phone/attach", ScriptedResponse::json(200, {{"user", attached}}));
    const UserProfile shown =
        runTask(auth().verifyAndAttachPhone(QStringLiteral("123456"), QStringLiteral("+919800000001")));
    // The returned, the current and the stored user are checked apart, because all three must show
    // the merged record.
    EXPECT_EQ(shown.name, "Riya New");
    EXPECT_EQ(shown.phone, "+919800000001");
    EXPECT_EQ(auth().currentUser()->name, "Riya New");
    EXPECT_EQ(json::str(storedUser(), {"name"}), "Riya New");
    EXPECT_EQ(json::str(storedUser(), {"phone"}), "+919800000001");
}

} // namespace
} // namespace profile_test

