/*
 * Follows the update check from its HTTP request to the dialog and the store link. Each test
 * scripts the server's answer, runs the service's coroutine, then looks at the recorded requests,
 * stored preferences, overlays and link attempts. Time comes from the fixture's fake clock, so the
 * reuse and snooze windows are crossed by advancing it, not by waiting. The task of checkAndPrompt
 * lasts as long as the dialog it opened, so dialog tests hold the task, act on the dialog, and
 * then run the task to its end.
 */
#include "PromptFixture.h"

#include "constants/AppEnv.h"
#include "services/prompts/AppUpdateService.h"
#include "services/prompts/PopupService.h"
#include "screens/prompts/ForceUpdateDialog.h"
#include "screens/prompts/OptionalUpdateDialog.h"

#include <QLabel>

namespace prompts_test {
namespace {

const QString kCheckPath = QStringLiteral("/app-version/version-check");

// The force flag picks the dialog: true leads to ForceUpdateDialog, false to OptionalUpdateDialog.
// The latest version is the value a snooze is compared with.
Json update(bool force, const std::string& latest = "2.1.0") {
    return Json{{"updateAvailable", true}, {"forceUpdate", force}, {"platform", "macos"}, {"clientVersion", "1.0.4"},
                {"latestVersion", latest}, {"title", "New"}, {"releaseNotes", "- a\n- b"},
                {"storeUrl", "https://store.example/app"}};
}

class AppUpdateServiceTest : public PromptFixture {
protected:
    void SetUp() override {
        PromptFixture::SetUp();
        // This address is the last one launchStoreUrl tries, after the store link and the
        // fallback, so the launch tests need a known value.
        AppEnv::setWebBaseUrlOverride(QStringLiteral("https://strivora.example"));
    }
    void TearDown() override {
        // The override is set through a static call and outlives the fixture, so it is cleared
        // here or later tests would inherit it.
        AppEnv::setWebBaseUrlOverride(std::nullopt);
        PromptFixture::TearDown();
    }
    static AppUpdateService& service() { return AppUpdateService::instance(); }
    // A routed answer serves repeated requests until another call replaces it; the tests that need
    // a different answer per request use enqueue instead.
    void answer(const Json& body) { server->route("GET", kCheckPath, ScriptedResponse::json(200, body)); }
};

TEST_F(AppUpdateServiceTest, SendsPlatformVersionAndBuild) {
    answer(Json{{"updateAvailable", false}});
    const auto info = runTask(service().checkForUpdate());
    // "No update" is still a usable answer: the optional holds a value, and only its flag is
    // false.
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->updateAvailable);
    const auto sent = server->requestsTo(kCheckPath);
    ASSERT_EQ(sent.size(), 1);
    // The raw query is compared, so the parameter names and their order are fixed as well as the
    // values.
    EXPECT_EQ(sent[0].query, "platform=macos&version=1.0.4&build=7");
    // The check time is stored even when there is no update to offer.
    EXPECT_EQ(prefs().getInt("app_update_last_check_ms"), clock->nowMs());
}

// Safety: the installed version goes into the query as one encoded value.
TEST_F(AppUpdateServiceTest, QueryValuesAreEncoded) {
    // Sent raw, the & would start a second parameter named x, and the # would start a fragment
    // that cuts off the build.
    AppVersion::instance().setForTesting(AppVersion::Info{QStringLiteral("2.0+beta&x=1 #2"), QStringLiteral("12")});
    answer(Json{{"updateAvailable", false}});
    ASSERT_TRUE(runTask(service().checkForUpdate()).has_value());
    const RecordedRequest sent = server->requestsTo(kCheckPath).at(0);
    EXPECT_EQ(sent.queryItem("version"), "2.0+beta&x=1 #2");
    EXPECT_EQ(sent.queryItem("build"), "12");
    // In the raw query the = of the value must be escaped too, so the plain text x=1 may not
    // appear, although queryItem gives it back decoded.
    EXPECT_FALSE(sent.query.contains("x=1"));
}

// Version and build fall back separately, to 1.0.2 and 3. An empty version with build "abc"
// replaces both, while "1.1" with "12x" keeps the version and does not read the leading 12 as a
// build. The failing row stands for a lookup that gives no information at all.
TEST_F(AppUpdateServiceTest, InstalledVersionFallbacks) {
    struct Case {
        std::optional<AppVersion::Info> info;
        bool failing;
        int build;
        QString version;
    } cases[] = {
        {AppVersion::Info{"3.2.1", "45"}, false, 45, "3.2.1"},
        {AppVersion::Info{"", "abc"}, false, 3, "1.0.2"},
        {AppVersion::Info{"1.1", "12x"}, false, 3, "1.1"},
        {AppVersion::Info{"1.1", ""}, false, 3, "1.1"},
        {std::nullopt, true, 3, "1.0.2"},
    };
    for (const auto& c : cases) {
        AppVersion::instance().setForTesting(c.info, c.failing);
        const auto installed = runTask(service().getInstalledVersion());
        EXPECT_EQ(installed.buildNumber, c.build);
        EXPECT_EQ(installed.version, c.version);
    }
    // The same fallback must reach the request: the version is usable here and the build is not,
    // so the query carries build 3.
    AppVersion::instance().setForTesting(AppVersion::Info{"1.0.4", "abc"});
    answer(Json{{"updateAvailable", false}});
    ASSERT_TRUE(runTask(service().checkForUpdate()).has_value());
    EXPECT_EQ(server->requestsTo(kCheckPath).at(0).queryItem("build"), "3");
}

TEST_F(AppUpdateServiceTest, ReusesTheAnswerForAnHourWithinOneRun) {
    answer(update(false));
    ASSERT_TRUE(runTask(service().checkForUpdate()).has_value());
    // One millisecond before the window ends the answer is still reused. The further step of 1
    // below makes its age exactly reuseWindowMs, which already counts as expired. It also shows
    // that reading the cached answer does not renew its age.
    clock->advance(AppUpdateService::reuseWindowMs - 1);
    const auto cached = runTask(service().checkForUpdate());
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->latestVersion, "2.1.0");
    // Reusing it does not use it up.
    const auto again = runTask(service().checkForUpdate());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->latestVersion, "2.1.0");
    EXPECT_EQ(requestsTo(kCheckPath), 1);
    clock->advance(1);
    ASSERT_TRUE(runTask(service().checkForUpdate()).has_value());
    EXPECT_EQ(requestsTo(kCheckPath), 2);

    // After a restart nothing is cached, so the stored time alone does not stop the request.
    const qint64 now = clock->nowMs();
    // The instant is saved before the reopening, and the clock, base address and installed version
    // are set up again after it. The new clock starts at the same instant, so the stored check
    // time is zero milliseconds old when the next check runs.
    reopenStore();
    auto restarted = std::make_unique<FakeClock>(now);
    // The raw pointer is taken before the registry takes ownership; after the move, restarted is
    // null.
    clock = restarted.get();
    ServiceRegistry::instance().setClock(std::move(restarted));
    ApiClient::instance().setBaseUrl(server->apiBase());
    AppVersion::instance().setForTesting(AppVersion::Info{"1.0.4", "7"});
    EXPECT_EQ(prefs().getInt("app_update_last_check_ms"), now);
    ASSERT_TRUE(runTask(AppUpdateService::instance().checkForUpdate()).has_value());
    EXPECT_EQ(requestsTo(kCheckPath), 3);
}

TEST_F(AppUpdateServiceTest, UnusableAnswersYieldNone) {
    LogCapture logs;
    // A JSON array instead of an object gives no value, stores no time and writes no log line,
    // unlike the two failures below.
    server->enqueue("GET", kCheckPath, ScriptedResponse::json(200, Json::array()));
    EXPECT_FALSE(runTask(service().checkForUpdate()).has_value());
    EXPECT_FALSE(prefs().getInt("app_update_last_check_ms").has_value());
    EXPECT_EQ(logs.count("[AppUpdateService]"), 0);

    // A number where the version text belongs makes the whole answer unusable. The clock has not
    // moved since the first bad answer, so this request also shows that an unusable answer is not
    // kept for reuse.
    server->enqueue("GET", kCheckPath, ScriptedResponse::json(200, Json{{"updateAvailable", true}, {"latestVersion", 105}}));
    EXPECT_FALSE(runTask(service().checkForUpdate()).has_value());
    EXPECT_TRUE(logs.containsPart("[AppUpdateService] Version check failed: "));

    // Without this, the line logged for the previous answer would satisfy the next check.
    logs.clear();
    server->enqueue("GET", kCheckPath, ScriptedResponse::json(503, Json{{"message", "down"}}));
    EXPECT_FALSE(runTask(service().checkForUpdate()).has_value());
    EXPECT_TRUE(logs.containsPart("[AppUpdateService] Version check failed: "));
    EXPECT_FALSE(prefs().getInt("app_update_last_check_ms").has_value());
}

TEST_F(AppUpdateServiceTest, SnoozeHoldsOneVersionForADay) {
    runTask(service().snoozeUpdate("2.1.0"));
    EXPECT_EQ(prefs().getString("app_update_snoozed_version"), QStringLiteral("2.1.0"));
    EXPECT_EQ(prefs().getInt("app_update_snoozed_timestamp_ms"), clock->nowMs());
    EXPECT_TRUE(runTask(service().isVersionSnoozed("2.1.0")));
    EXPECT_FALSE(runTask(service().isVersionSnoozed("2.2.0")));
    // Versions are compared as whole texts: "2.1" is neither a prefix match nor an equal of
    // "2.1.0".
    EXPECT_FALSE(runTask(service().isVersionSnoozed("2.1")));
    // The snooze covers ages below snoozeWindowMs; at exactly that age it has ended.
    clock->advance(AppUpdateService::snoozeWindowMs - 1);
    EXPECT_TRUE(runTask(service().isVersionSnoozed("2.1.0")));
    clock->advance(1);
    EXPECT_FALSE(runTask(service().isVersionSnoozed("2.1.0")));

    // A stored time of zero does not hold a snooze, even with the matching version beside it.
    prefs().setInt("app_update_snoozed_timestamp_ms", 0);
    EXPECT_FALSE(runTask(service().isVersionSnoozed("2.1.0")));
}

TEST_F(AppUpdateServiceTest, LaunchOrderStoreFallbackWebsite) {
    // A link in refused fails to open without an exception and one in throwing raises one; either
    // way the next candidate is tried. The attempts list holds every address tried, in order,
    // including the failed ones. An empty fallback is passed over just like an absent one. A null
    // log means that the row checks no log line.
    struct Case {
        QString store;
        std::optional<QString> fallback;
        QStringList refused;
        QStringList throwing;
        QStringList attempts;
        bool opened;
        const char* log;
    } cases[] = {
        {"https://store/a", "https://fb/b", {}, {}, {"https://store/a"}, true, nullptr},
        {"https://store/a", "https://fb/b", {"https://store/a"}, {}, {"https://store/a", "https://fb/b"}, true, nullptr},
        {"https://store/a", "https://fb/b", {}, {"https://store/a"}, {"https://store/a", "https://fb/b"}, true,
         "[AppUpdateService] Primary store URL launch failed: "},
        {"", std::nullopt, {}, {}, {"https://strivora.example"}, true, nullptr},
        {"", QString(""), {}, {}, {"https://strivora.example"}, true, nullptr},
        {"https://store/a", "https://fb/b", {}, {"https://fb/b", "https://store/a"}, {"https://store/a", "https://fb/b", "https://strivora.example"}, true,
         "[AppUpdateService] Fallback URL launch failed: "},
        {"", std::nullopt, {}, {"https://strivora.example"}, {"https://strivora.example"}, false,
         "[AppUpdateService] Default website URL launch failed: "},
        {"", std::nullopt, {"https://strivora.example"}, {}, {"https://strivora.example"}, false, nullptr},
    };
    for (const auto& c : cases) {
        // The recorder is shared by the rows, so what the previous row tried and opened has to go
        // first.
        links->attempts.clear();
        links->opened.clear();
        links->refused = c.refused;
        links->throwing = c.throwing;
        LogCapture logs;
        EXPECT_EQ(runTask(service().launchStoreUrl(c.store, c.fallback)), c.opened) << c.store.toStdString();
        EXPECT_EQ(links->attempts, c.attempts) << c.store.toStdString();
        if (c.log) {
            EXPECT_TRUE(logs.containsPart(c.log)) << c.log;
        }
    }
}

// Safety: server links open only when they are http or https; others are skipped with a log line.
TEST_F(AppUpdateServiceTest, LinksOtherThanWebAreIgnored) {
    LogCapture logs;
    // Both links are dropped before any attempt, which gives the two log lines counted below, and
    // the call still succeeds through the website address.
    EXPECT_TRUE(runTask(service().launchStoreUrl("file:///etc/passwd", QStringLiteral("javascript:alert(1)"))));
    EXPECT_EQ(links->attempts, QStringList{"https://strivora.example"});
    EXPECT_EQ(logs.count("[LinkOpener] Ignored a link that is not http or https"), 2);

    links->attempts.clear();
    // The website address passes the same scheme check, so with this one no candidate is left and
    // the call returns false.
    AppEnv::setWebBaseUrlOverride(QStringLiteral("smb://share/app"));
    EXPECT_FALSE(runTask(service().launchStoreUrl("", std::nullopt)));
    EXPECT_TRUE(links->attempts.isEmpty());
}

TEST_F(AppUpdateServiceTest, NoUpdateOrForceAloneOpensNothing) {
    // The first body forces an update that is not available; the second gives the flag as the text
    // "true", which does not count as the boolean.
    for (const Json& body : {Json{{"updateAvailable", false}, {"forceUpdate", true}}, Json{{"updateAvailable", "true"}}}) {
        server->enqueue("GET", kCheckPath, ScriptedResponse::json(200, body));
        // Moves past the reuse window, so that the second body is really fetched and not replaced
        // by the first one's cached answer.
        clock->advance(AppUpdateService::reuseWindowMs);
        runTask(service().checkAndPrompt(navigator.get()));
        EXPECT_EQ(navigator->overlayCount(), 0) << json::dump(body);
        EXPECT_FALSE(service().isPrompting());
    }
}

TEST_F(AppUpdateServiceTest, ForcedDialogStaysUntilRemovedFromOutside) {
    answer(update(true));
    runTask(service().snoozeUpdate("2.1.0")); // a forced update ignores the snooze
    bool done = false;
    // Parameters, not captures: a coroutine lambda's captures die with the temporary lambda.
    auto task = [](QObject* context, bool& finished) -> QCoro::Task<> {
        co_await AppUpdateService::instance().checkAndPrompt(context);
        finished = true;
    }(navigator.get(), done);
    ASSERT_TRUE(waitUntil([&] { return topDialog<ForceUpdateDialog>() != nullptr; }));
    EXPECT_TRUE(service().isPrompting());
    auto* dialog = topDialog<ForceUpdateDialog>();

    click(child(dialog, "updateNowButton"));
    ASSERT_TRUE(waitUntil([&] { return links->opened == QStringList{"https://store.example/app"}; }));
    tapOutside();
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Gives a close that was only queued the chance to run before the dialog is expected to be
    // still there.
    QCoreApplication::processEvents();
    // Comparing pointers also rules out a dialog that was closed and opened again.
    EXPECT_EQ(topDialog<ForceUpdateDialog>(), dialog);
    EXPECT_FALSE(done);

    // A later check ends at once while it is open.
    runTask(service().checkAndPrompt(navigator.get()));
    EXPECT_EQ(navigator->overlayCount(), 1);

    NavigationService::instance().setNavigator(navigator.get());
    NavigationService::instance().openTab(4); // closes every dialog above the first page
    ASSERT_TRUE(waitUntil([&] { return done; }));
    runTask(std::move(task));
    // Removal from outside must clear the prompting state too, or each later check would end at
    // once.
    EXPECT_FALSE(service().isPrompting());
}

TEST_F(AppUpdateServiceTest, OptionalDialogUpdateNowClosesThenOpensTheStore) {
    Json body = update(false);
    // A fallback is supplied so that the list of opened links can show it stays unused when the
    // store link opens.
    body["fallbackUrl"] = "https://fallback.example";
    answer(body);
    auto task = service().checkAndPrompt(navigator.get());
    ASSERT_TRUE(waitUntil([&] { return topDialog<OptionalUpdateDialog>() != nullptr; }));
    click(child(topDialog<OptionalUpdateDialog>(), "updateNowButton"));
    // The store link is checked right after this without waiting, so the launch has to be part of
    // the task.
    runTask(std::move(task));
    EXPECT_FALSE(service().isPrompting());
    EXPECT_EQ(links->opened, QStringList{"https://store.example/app"});
    EXPECT_FALSE(prefs().containsKey("app_update_snoozed_version"));
}

TEST_F(AppUpdateServiceTest, RemindLaterSnoozesThatVersionOnly) {
    answer(update(false, "2.1.0"));
    auto task = service().checkAndPrompt(navigator.get());
    ASSERT_TRUE(waitUntil([&] { return topDialog<OptionalUpdateDialog>() != nullptr; }));
    click(child(topDialog<OptionalUpdateDialog>(), "remindMeLaterButton"));
    runTask(std::move(task));
    EXPECT_EQ(prefs().getString("app_update_snoozed_version"), QStringLiteral("2.1.0"));
    EXPECT_TRUE(links->attempts.isEmpty());

    // Within the hour the cached answer is used and the snooze holds.
    runTask(service().checkAndPrompt(navigator.get()));
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(requestsTo(kCheckPath), 1);

    // A newer version prompts at once.
    clock->advance(AppUpdateService::reuseWindowMs);
    answer(update(false, "2.2.0"));
    auto newer = service().checkAndPrompt(navigator.get());
    ASSERT_TRUE(waitUntil([&] { return topDialog<OptionalUpdateDialog>() != nullptr; }));
    EXPECT_EQ(child<QLabel>(topDialog<OptionalUpdateDialog>(), "latestVersion")->text(), "v2.2.0");
    tapOutside();
    runTask(std::move(newer));

    // The snoozed version prompts again a day later.
    answer(update(false, "2.1.0"));
    // One step ends both the snooze of 2.1.0 and the reuse of the cached 2.2.0, so the new answer
    // is fetched and may prompt.
    clock->advance(AppUpdateService::snoozeWindowMs);
    auto later = service().checkAndPrompt(navigator.get());
    ASSERT_TRUE(waitUntil([&] { return topDialog<OptionalUpdateDialog>() != nullptr; }));
    tapOutside();
    runTask(std::move(later));
}

TEST_F(AppUpdateServiceTest, TapOutsideSetsNoSnoozeAndPromptsAgainFromCache) {
    answer(update(false));
    // The second round runs at the same instant as the first, so its dialog has to come from the
    // cached answer, as the single request shows.
    for (int i = 0; i < 2; ++i) {
        auto task = service().checkAndPrompt(navigator.get());
        ASSERT_TRUE(waitUntil([&] { return topDialog<OptionalUpdateDialog>() != nullptr; }));
        tapOutside();
        runTask(std::move(task));
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(requestsTo(kCheckPath), 1);
    EXPECT_FALSE(prefs().containsKey("app_update_snoozed_version"));
    EXPECT_TRUE(links->attempts.isEmpty());
}

// Fault: two checks that start together must not stack two update dialogs.
TEST_F(AppUpdateServiceTest, OverlappingChecksOpenOneDialog) {
    ScriptedResponse slow = ScriptedResponse::json(200, update(false));
    // The delay keeps the first check waiting for its answer while the second one starts, before a
    // dialog exists.
    slow.delayMs = 100;
    server->route("GET", kCheckPath, slow);
    auto first = service().checkAndPrompt(navigator.get());
    auto second = service().checkAndPrompt(navigator.get());
    // The second task must end while the dialog is still open, so the dialog belongs to the first.
    // The count is read with no further wait, so the second call may not return before that dialog
    // is up.
    runTask(std::move(second));
    ASSERT_EQ(navigator->overlayCount(), 1);
    EXPECT_TRUE(service().isPrompting());
    tapOutside();
    runTask(std::move(first));
    EXPECT_FALSE(service().isPrompting());
}

// The root flow runs the announcement check only once the update check's task has completed.
TEST_F(AppUpdateServiceTest, AnnouncementWaitsForTheUpdateDialog) {
    answer(update(false));
    server->route("GET", "/popups/pending", ScriptedResponse::json(200, Json{{"popup", Json{{"id", "p1"}, {"title", "T"}}}}));
    auto prompts = [](QObject* context) -> QCoro::Task<> {
        co_await AppUpdateService::instance().checkAndPrompt(context);
        co_await PopupService::instance().checkAndPrompt(context);
    }(navigator.get());
    ASSERT_TRUE(waitUntil([&] { return topDialog<OptionalUpdateDialog>() != nullptr; }));
    // While the update dialog is open, the second step of the chain has not even sent its request.
    EXPECT_EQ(requestsTo("/popups/pending"), 0);
    tapOutside();
    // The overlay count alone would also be 1 while the update dialog is still there; together
    // with the request it means the announcement.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/popups/pending") == 1 && navigator->overlayCount() == 1; }));
    // The chain's second step waits for the announcement to close, so it is removed before the
    // task is run to its end.
    navigator->closeAllOverlays();
    runTask(std::move(prompts));
}

} // namespace
} // namespace prompts_test
