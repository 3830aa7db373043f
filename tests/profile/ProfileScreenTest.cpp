// The profile screen offscreen against the loopback server: what it shows of the user, edit mode and the save
// table, the exam chips and the add-exam sheet, the account cards and the sign-out.
#include "ProfileScreenFixture.h"

#include "screens/profile/AddExamSheet.h"
#include "services/infra/ConnectivityService.h"
#include "screens/profile/ProfileAccountCards.h"
#include "screens/profile/ProfileScreen.h"
#include "screens/profile/ProfileWidgets.h"
#include "widgets/common/PullToRefreshArea.h"
#include "theme/ThemeController.h"
#include "widgets/common/Skeleton.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace profile_test {
namespace {

// The helpers read the screen through its widgets' object names, so the tests check what is shown
// as well as what the screen's own getters say.
class ProfileScreenTest : public ProfileScreenFixture {
protected:
    // Shows a fresh screen and waits for its own loads of the user and the presets to land.
    ProfileScreen* open() {
        // Counting starts before the screen is built, so a change made during construction is
        // counted too.
        int changes = 0;
        const QMetaObject::Connection counting =
            QObject::connect(&AuthService::instance(), &AuthService::changed, [&changes] { ++changes; });
        auto* screen = showPage(new ProfileScreen());
        // Both conditions are needed: the user's fetch shows as a changed signal, the presets' as
        // the end of isLoadingPresets(). The result is not checked here, so a wait that runs out
        // shows up in the caller's own checks.
        waitUntil([&] { return changes >= 1 && !screen->isLoadingPresets(); });
        // The lambda holds a reference to the local counter, so the connection must end before
        // this method returns.
        QObject::disconnect(counting);
        settle();
        return screen;
    }
    QString identityLine(const QString& name) const {
        auto* line = find<QWidget>(name);
        // A line that is missing and one that was hidden read the same. isHidden() looks at the
        // widget's own hide state and not at its parents', so it works whatever the window shows.
        if (!line || line->isHidden()) return QStringLiteral("<hidden>");
        auto* text = line->findChild<QLabel*>();
        return text ? text->toolTip() : QString();
    }
    QLineEdit* field(const QString& name) const { return find<QLineEdit>(name); }
    QStringList chipNames() const {
        QStringList names;
        // The search also returns chips that are hidden. Those are skipped, so the names are the
        // ones on show, in child order.
        for (auto* chip : findAll<QFrame>(QStringLiteral("profileExamChip")))
            if (!chip->isHidden()) names << chip->accessibleName();
        return names;
    }
    QList<RecordedRequest> profilePatches() const { return requests("PATCH", "/user/profile"); }
};

TEST_F(ProfileScreenTest, WithoutAUserTheSkeletonShowsUntilTheFetchEnds) {
    // Both routes that could name a user refuse, so the screen ends its loading with no user at
    // all.
    server->route("GET", "/user/profile", ScriptedResponse::json(401, {{"message", "Unauthorized"}}));
    server->route("GET", "/auth/me", ScriptedResponse::json(401, {{"message", "Unauthorized"}}));
    auto* screen = showPage(new ProfileScreen());
    EXPECT_TRUE(screen->isLoading());
    EXPECT_EQ(find<SkeletonLoader>(QString())->currentKey(), "skeleton_view");
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    settle();
    // With no user after the fetch the card falls back to placeholder texts, while phone and city,
    // which have no placeholder, hide their lines.
    EXPECT_EQ(find<QWidget>("profileName")->findChild<QLabel*>()->toolTip(), "Aspirant");
    EXPECT_EQ(labelText("profileRole"), "STUDENT");
    EXPECT_EQ(identityLine("profileEmail"), "aspirant@strivora.app");
    EXPECT_EQ(identityLine("profileExams"), "No target exams selected");
    EXPECT_EQ(identityLine("profilePhone"), "<hidden>");
    EXPECT_EQ(identityLine("profileCity"), "<hidden>");
}

TEST_F(ProfileScreenTest, WhatTheIdentityCardAndTheExamListStartFrom) {
    // Each row pairs the target exam with the exam list. A list with names wins: target "A" with B
    // and C shows "B, C". With an empty list "UPSC CSE 2026" becomes the one chip, while "SBI PO &
    // SSC CGL 2026" yields no chip and the empty text.
    struct Case {
        const char* target;
        Json exams;
        const char* line;
        QStringList chips;
    } cases[] = {
        {"SBI PO & SSC CGL 2026", Json::array(), "No target exams selected", {}},
        {"UPSC CSE 2026", Json::array(), "UPSC CSE 2026", {"UPSC CSE 2026"}},
        {"A", Json::array({"B", "C"}), "B, C", {"B", "C"}},
    };
    for (const Case& c : cases) {
        Json user = riya();
        user["targetExam"] = c.target;
        user["preparingExams"] = c.exams;
        user["phone"] = "+919876543210";
        routedProfile = true;
        // The server answers with the same record the test signs in with, so the screen's own
        // fetch cannot change the row's starting point.
        server->route("GET", "/user/profile", ScriptedResponse::json(200, {{"user", user}}));
        signIn(user);
        auto* screen = open();
        EXPECT_FALSE(screen->isLoading());
        EXPECT_EQ(identityLine("profileExams"), c.line) << c.target;
        EXPECT_EQ(screen->preparingExams(), c.chips) << c.target;
        waitUntil([&] { return chipNames() == c.chips; });
        EXPECT_EQ(chipNames(), c.chips) << c.target;
        EXPECT_EQ(identityLine("profilePhone"), "+919876543210");
        EXPECT_EQ(identityLine("profileCity"), "Pune");
        EXPECT_EQ(labelText("profilePhoneText"), "+919876543210");
        EXPECT_EQ(find<QPushButton>("profilePhoneLink")->text(), "Update");
        EXPECT_FALSE(find<QWidget>("profilePhoneVerified")->isHidden());
        EXPECT_EQ(find<QWidget>("profileExamsEmpty")->isHidden(), !c.chips.isEmpty());
    }
}

TEST_F(ProfileScreenTest, AnUpdateWhileEditingLeavesTheTypedTextsAndCancelRefills) {
    signIn();
    auto* screen = open();
    EXPECT_TRUE(field("profileNameInput")->isReadOnly());
    EXPECT_TRUE(find<QWidget>("profileSaveButton")->isHidden());
    click("profileEditToggle");
    ASSERT_TRUE(screen->isEditing());
    EXPECT_EQ(find<QPushButton>("profileEditToggle")->text(), "Cancel");
    EXPECT_FALSE(field("profileNameInput")->isReadOnly());
    field("profileNameInput")->setText("Typed Name");

    Json fresh = riya();
    fresh["name"] = "Server Name";
    fresh["city"] = "Nagpur";
    // The new record arrives while a typed name is unsaved. The identity card follows it at once,
    // but the inputs must not, or the user's typing would be lost.
    AuthService::instance().updateUserFromSync(UserProfile::fromJson(fresh));
    EXPECT_EQ(field("profileNameInput")->text(), "Typed Name");
    EXPECT_EQ(find<QWidget>("profileName")->findChild<QLabel*>()->toolTip(), "Server Name");
    EXPECT_EQ(identityLine("profileCity"), "Nagpur");

    // Cancel drops "Typed Name" and fills the inputs from the record that came in meanwhile, not
    // from the one shown when editing began.
    click("profileEditToggle");
    EXPECT_FALSE(screen->isEditing());
    EXPECT_EQ(field("profileNameInput")->text(), "Server Name");
    EXPECT_EQ(field("profileCityInput")->text(), "Nagpur");
}

TEST_F(ProfileScreenTest, SaveTable) {
    // Each row routes one kind of answer and names the snack bar, whether edit mode stays and how
    // many changes wait in the outbox. Only the save the server refuses keeps edit mode; the one
    // that gets no answer counts as done on the device.
    struct Case {
        const char* name;
        std::function<void(testing_support::TestServer&)> route;
        const char* snack;
        const char* kind;
        bool staysEditing;
        size_t queued;
    } cases[] = {
        {"answered",
         [](testing_support::TestServer& s) {
             Json saved = riya();
             saved["name"] = "Riya New";
             s.route("PATCH", "/user/profile", ScriptedResponse::json(200, {{"user", saved}}));
         },
         "Profile updated successfully! ✨", "success", false, 0},
        {"rejected",
         [](testing_support::TestServer& s) {
             s.route("PATCH", "/user/profile",
                     ScriptedResponse::json(422, {{"message", "Name is not allowed"}}));
         },
         "Name is not allowed", "error", true, 0},
        {"offline",
         [](testing_support::TestServer& s) {
             // The health route is dropped along with the save. Nothing in the loop routes it
             // back, so this row stays last.
             s.route("GET", "/health", ScriptedResponse::dropped());
             s.route("PATCH", "/user/profile", ScriptedResponse::dropped());
         },
         "Saved on this device — will sync when you're back online.", "offline", false, 1},
    };
    for (const Case& c : cases) {
        signIn();
        c.route(*server);
        auto* screen = open();
        click("profileEditToggle");
        // The spaces around the name show what becomes of raw input: the record ends as "Riya
        // New", while after a refusal the field still holds exactly what was typed.
        field("profileNameInput")->setText("  Riya New ");
        click("profileSaveButton");
        ASSERT_TRUE(waitUntil([&] { return !screen->isSaving(); })) << c.name;
        settle();
        EXPECT_EQ(snack(), QString::fromUtf8(c.snack)) << c.name;
        EXPECT_EQ(snackKind(), c.kind) << c.name;
        EXPECT_EQ(screen->isEditing(), c.staysEditing) << c.name;
        EXPECT_EQ(outbox().size(), c.queued) << c.name;
        if (c.staysEditing) {
            EXPECT_EQ(field("profileNameInput")->text(), "  Riya New ") << c.name;
            EXPECT_EQ(auth().currentUser()->name, "Riya Sharma") << c.name;
        } else {
            EXPECT_EQ(auth().currentUser()->name, "Riya New") << c.name;
        }
    }
}

TEST_F(ProfileScreenTest, TheTargetExamFieldJoinsTheListOnSave) {
    signIn();
    server->route("PATCH", "/user/profile", ScriptedResponse::json(500, {{"message", "later"}}));
    auto* screen = open();
    click("profileEditToggle");
    // An emptied target field does not remove an exam: saving fills it again with the first name
    // of the list, and the list stays as it was.
    field("profileTargetExamInput")->clear();
    click("profileSaveButton");
    ASSERT_TRUE(waitUntil([&] { return !screen->isSaving(); }));
    EXPECT_EQ(field("profileTargetExamInput")->text(), "SSC CGL 2026");
    EXPECT_EQ(screen->preparingExams(), (QStringList{"SSC CGL 2026", "IBPS PO 2026"}));

    // The server refused that save: edit mode stays, and the merge stays on screen.
    ASSERT_TRUE(screen->isEditing());
    // A target not yet in the list goes to its front: CAT 2026 plus the two names already there
    // gives three chips, CAT 2026 first.
    field("profileTargetExamInput")->setText("CAT 2026");
    click("profileSaveButton");
    ASSERT_TRUE(waitUntil([&] { return !screen->isSaving(); }));
    EXPECT_EQ(chipNames(), (QStringList{"CAT 2026", "SSC CGL 2026", "IBPS PO 2026"}));
    EXPECT_NE(find<QFrame>("profileExamChip")->findChild<QWidget*>("profileExamStar"), nullptr);
    EXPECT_EQ(json::dump(Json::parse(profilePatches().constLast().body)["preparingExams"]),
              R"(["CAT 2026","SSC CGL 2026","IBPS PO 2026"])");
}

TEST_F(ProfileScreenTest, ExamChipsAndTheAddExamSheet) {
    signIn();
    // The presets come as an object with a name, plain strings, null and an empty string. Names
    // are trimmed, blanks and repeats dropped and the order kept, so these six entries give three
    // names: " GATE 2026 " and "GATE 2026" become one.
    server->route("GET", "/user/exam-presets",
                  ScriptedResponse::json(200, {{"presets",
                                                {Json{{"name", " GATE 2026 "}}, "GATE 2026", nullptr, "",
                                                 "SSC CGL 2026", "RRB NTPC 2026"}}}));
    // Echoing the sent list back makes the server's record agree with the screen after each
    // change, so the answer cannot undo an add or a removal.
    server->route("PATCH", "/user/profile", [](const RecordedRequest& r) {
        Json user = riya();
        user["preparingExams"] = r.json()["preparingExams"];
        return ScriptedResponse::json(200, {{"user", user}});
    });
    auto* screen = open();
    EXPECT_EQ(screen->examPresets(), (QStringList{"GATE 2026", "SSC CGL 2026", "RRB NTPC 2026"}));
    EXPECT_EQ(prefs().getStringList(StoreKeys::cachedExamPresets), screen->examPresets());

    click("profileAddExam");
    auto* sheet = find<AddExamSheet>("addExamSheet");
    ASSERT_NE(sheet, nullptr);
    // SSC CGL 2026 is already in the user's list, so the sheet leaves it out of the three presets.
    EXPECT_EQ(sheet->offeredNames(), (QStringList{"GATE 2026", "RRB NTPC 2026"}));
    // The search ignores case, but "gate" is only a part of a name, so a custom exam is still
    // offered.
    sheet->searchField()->setText("gate");
    EXPECT_EQ(sheet->offeredNames(), QStringList{"GATE 2026"});
    EXPECT_EQ(find<QPushButton>("addExamCustom")->text(), "Add custom: \"gate\"");
    // This equals a preset but for its case, so offering it as custom would make a second spelling
    // of the same exam.
    sheet->searchField()->setText("Gate 2026");
    EXPECT_TRUE(find<QPushButton>("addExamCustom")->isHidden());
    sheet->searchField()->setText("  State PSC  ");
    EXPECT_TRUE(sheet->offeredNames().isEmpty());
    EXPECT_EQ(labelText("addExamEmpty"), "No matching presets found.\nTap above to add as custom exam.");
    // An exam change sends the list alone, and the whole body is compared, so the list must hold
    // the trimmed "State PSC" at its end.
    const QByteArray added(R"({"preparingExams":["SSC CGL 2026","IBPS PO 2026","State PSC"]})");
    click("addExamCustom");
    // The emptiness check must come first, since constLast() needs a list with at least one entry.
    ASSERT_TRUE(waitUntil([&] { return !profilePatches().isEmpty() && profilePatches().constLast().body == added; }));
    settle();
    EXPECT_EQ(snack(), "Added \"State PSC\" to target exams ✨");
    EXPECT_EQ(snackKind(), "neutral");
    EXPECT_EQ(chipNames(), (QStringList{"SSC CGL 2026", "IBPS PO 2026", "State PSC"}));

    // Adding a name already chosen changes nothing.
    const int patches = profilePatches().size();
    screen->_addExam(QStringLiteral("State PSC"));
    EXPECT_EQ(profilePatches().size(), patches);

    // Removing the first chip makes the second the target exam.
    const QByteArray removed(R"({"preparingExams":["IBPS PO 2026","State PSC"]})");
    click(find<QFrame>("profileExamChip")->findChild<QAbstractButton*>("profileExamRemove"));
    ASSERT_TRUE(waitUntil([&] { return profilePatches().constLast().body == removed; }));
    settle();
    EXPECT_EQ(snack(), "Removed \"SSC CGL 2026\" from target exams");
    EXPECT_EQ(snackKind(), "error");
    EXPECT_EQ(chipNames(), (QStringList{"IBPS PO 2026", "State PSC"}));
    // The input and the user's record must both move to the new first name, or a later save would
    // bring the removed exam back through the target field.
    EXPECT_EQ(field("profileTargetExamInput")->text(), "IBPS PO 2026");
    EXPECT_EQ(auth().currentUser()->targetExam, "IBPS PO 2026");
    // The server has the last change once its answer has come back, which a busy machine may still be reading.
    EXPECT_TRUE(waitUntil([&] { return outbox().empty(); }));
}

TEST_F(ProfileScreenTest, PasswordChangeChecksThenSendsAndClears) {
    signIn();
    server->route("POST", "/auth/change-password",
                  ScriptedResponse::json(400, {{"message", "Current password is wrong"}}));
    open();
    auto* current = field("currentPassword");
    auto* fresh = field("newPassword");
    auto* confirm = field("confirmPassword");
    EXPECT_EQ(current->echoMode(), QLineEdit::Password);
    // Trimmed, this is 7 characters, one short of the 8 needed; with its two spaces it would be 9
    // and pass.
    fresh->setText(" Abc#123 ");
    confirm->setText("Abc#123");
    click("changePasswordButton");
    EXPECT_EQ(snack(), "Please enter your current password.");
    current->setText("Old#pass1");
    click("changePasswordButton");
    EXPECT_EQ(snack(), "New password must be at least 8 characters long.");
    EXPECT_TRUE(requests("POST", "/auth/change-password").isEmpty());

    auto* card = find<SecurityCard>("securityCard");
    // "Abcd#1234" has 9 characters, and the confirmation matches it once its spaces are trimmed,
    // so this attempt reaches the server.
    fresh->setText("Abcd#1234");
    confirm->setText(" Abcd#1234 ");
    click("changePasswordButton");
    ASSERT_TRUE(waitUntil([&] { return !card->isChangingPassword(); }));
    EXPECT_EQ(snack(), "Current password is wrong");
    EXPECT_EQ(snackKind(), "error");
    EXPECT_EQ(current->text(), "Old#pass1");

    server->route("POST", "/auth/change-password", ScriptedResponse::json(200, {{"success", true}}));
    click("changePasswordButton");
    ASSERT_TRUE(waitUntil([&] { return !card->isChangingPassword(); }));
    EXPECT_EQ(snack(), "Password changed successfully! ✨");
    EXPECT_EQ(requests("POST", "/auth/change-password").constLast().body,
              QByteArray(R"({"currentPassword":"Old#pass1","newPassword":"Abcd#1234"})"));
    EXPECT_TRUE(current->text().isEmpty());
    EXPECT_TRUE(fresh->text().isEmpty());
    EXPECT_TRUE(confirm->text().isEmpty());
    EXPECT_TRUE(outbox().empty());
}

TEST_F(ProfileScreenTest, BetaStatusReadingsAndTheRequest) {
    signIn();
    // Here the status sits under "data", in the next answer at the top level; both forms are read.
    server->route("GET", "/beta/me", ScriptedResponse::json(200, {{"data", {{"status", "PENDING"}}}}));
    auto* screen = open();
    // open() waits for the user and the presets only, so the beta status needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return screen->betaCard()->isBetaPending(); }));
    EXPECT_EQ(labelText("betaText"),
              "Your request to join the beta program is pending review. We will notify you once approved!");
    auto* button = find<ProgressButton>("betaJoinButton");
    EXPECT_EQ(button->label(), "Beta Request Pending");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(prefs().getBool(StoreKeys::cachedIsBeta), false);
    EXPECT_TRUE(screen->betaCard()->isBetaPending());

    // The two fields disagree, and the approved status wins over the false flag.
    server->route("GET", "/beta/me",
                  ScriptedResponse::json(200, {{"status", "APPROVED"}, {"isBetaTester", false}}));
    auto* second = open();
    ASSERT_TRUE(waitUntil([&] { return second->betaCard()->isBetaTester(); }));
    EXPECT_TRUE(find<QWidget>("betaActive")->isVisibleTo(navigator.get()));
    EXPECT_TRUE(find<QWidget>("betaJoinButton")->isHidden());
    EXPECT_EQ(prefs().getBool(StoreKeys::cachedIsBeta), true);

    // A failed load keeps the cached flag; a request moves to pending.
    server->route("GET", "/beta/me", ScriptedResponse::json(500, {{"message", "down"}}));
    server->route("POST", "/beta/request", ScriptedResponse::json(201, {{"success", true}}));
    // The screen before left the cached flag true; without this reset the third screen would start
    // as a beta tester.
    prefs().setBool(StoreKeys::cachedIsBeta, false);
    auto* third = open();
    EXPECT_FALSE(third->betaCard()->isBetaTester());
    EXPECT_EQ(find<ProgressButton>("betaJoinButton")->label(), "Join the beta");
    click("betaJoinButton");
    ASSERT_TRUE(waitUntil([&] { return !third->betaCard()->isJoiningBeta(); }));
    EXPECT_TRUE(third->betaCard()->isBetaPending());
    EXPECT_EQ(snack(), "Beta request submitted! We will notify you once approved. 🚀");
    EXPECT_EQ(find<ProgressButton>("betaJoinButton")->label(), "Beta Request Pending");
}

TEST_F(ProfileScreenTest, TheSyncCardMirrorsTheOutbox) {
    EXPECT_EQ(CloudSyncCard::statusText(CloudSyncCard::State::Pending, 1),
              "1 change saved offline (ready to sync)");
    EXPECT_EQ(CloudSyncCard::statusText(CloudSyncCard::State::Pending, 2),
              "2 changes saved offline (ready to sync)");
    // An invalid QDateTime stands for no sync yet. A valid one is shown with a 12-hour clock, so
    // 15:04 on 7 March reads 03:04 PM, Mar 7.
    EXPECT_EQ(CloudSyncCard::subtitle(QDateTime()), "Never synced");
    EXPECT_EQ(CloudSyncCard::subtitle(QDateTime(QDate(2026, 3, 7), QTime(15, 4))),
              "Last synced: 03:04 PM, Mar 7");
    // A running sync is shown even with 3 changes waiting.
    EXPECT_EQ(CloudSyncCard::stateFor(true, 3), CloudSyncCard::State::Syncing);
    EXPECT_EQ(CloudSyncCard::stateFor(false, 0), CloudSyncCard::State::Synced);

    signIn();
    // Neither the health check nor the save gets an answer, so the change made below has to wait
    // in the outbox.
    server->route("GET", "/health", ScriptedResponse::dropped());
    server->route("PATCH", "/user/profile", ScriptedResponse::dropped());
    auto* screen = open();
    EXPECT_EQ(labelText("cloudSyncSubtitle"), "Never synced");
    EXPECT_EQ(labelText("cloudSyncStatusText"), "All data synchronized");
    screen->_addExam(QStringLiteral("CAT 2026"));
    waitUntil([&] { return labelText("cloudSyncStatusText") != "All data synchronized"; });
    EXPECT_EQ(labelText("cloudSyncStatusText"), "1 change saved offline (ready to sync)");
    // The list's first try has failed: the app knows it is offline.
    ASSERT_TRUE(waitUntil([] { return !ConnectivityService::instance().online(); }));
    // The click must not meet a sync already under way, so that the snack bar comes from this
    // press.
    ASSERT_TRUE(waitUntil([] { return !SyncService::instance().isSyncing(); }));
    click("cloudSyncNow");
    ASSERT_TRUE(waitUntil([&] { return snackKind() == "offline"; }));
    EXPECT_FALSE(snack().isEmpty());
    EXPECT_EQ(snackKind(), "offline");
}

TEST_F(ProfileScreenTest, ThemePillsFollowTheMode) {
    signIn();
    open();
    click("themePillDARK");
    // The wait is on the controller's mode; the pills' property is read straight after, so they
    // must have followed by then.
    ASSERT_TRUE(waitUntil([] { return ThemeController::instance().themeMode() == ThemeMode::Dark; }));
    EXPECT_EQ(find<QWidget>("themePillDARK")->property("themePill").toString(), "current");
    EXPECT_EQ(find<QWidget>("themePillSYSTEM")->property("themePill").toString(), "other");
}

TEST_F(ProfileScreenTest, ReportsCardLogOutAndPullToRefresh) {
    signIn();
    auto* screen = open();
    QSignalSpy reports(screen, &ProfileScreen::myReportsRequested);
    click("profileReportsCard");
    EXPECT_EQ(reports.count(), 1);

    // Clearing the recorded requests first leaves only those of the pull: the user and the presets
    // are fetched again, the beta status is not.
    server->clearRequests();
    auto* pull = find<PullToRefreshArea>("profileScroll");
    pull->startRefresh();
    ASSERT_TRUE(waitUntil([&] { return !pull->isRefreshing(); }));
    settle();
    EXPECT_FALSE(requests("GET", "/user/profile").isEmpty());
    EXPECT_EQ(requests("GET", "/user/exam-presets").size(), 1);
    EXPECT_TRUE(requests("GET", "/beta/me").isEmpty());

    server->route("POST", "/auth/logout", ScriptedResponse::json(200, {{"success", true}}));
    click("profileLogout");
    ASSERT_TRUE(waitUntil([] { return !AuthService::instance().isAuthenticated(); }));
}

} // namespace
} // namespace profile_test
