/*
 * Runs the branding service against a scripted server and checks which values win at each moment.
 * Starting up applies what the preferences hold, or the defaults, and leaves the server's answer
 * to come later; that answer is applied over it and written back to the preferences. A sync pull
 * hands over the same kind of object directly. The changed signal is counted throughout, since it
 * shows when values were really applied.
 */
#include "LogCapture.h"
#include "ApiFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/shell/BrandingService.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

class BrandingServiceTest : public ApiFixture {
protected:
    void TearDown() override {
        // Starting the service can leave its fetch running after the test's last check, so the
        // server is waited for before the base fixture is taken down.
        server->waitIdle();
        ApiFixture::TearDown();
    }
    static BrandingService& branding() { return BrandingService::instance(); }
    // Runs the update to its end before returning. A failure inside it comes out of this call as
    // an exception, which the test of wrong kinds relies on.
    static void pull(const char* object) { runTask(branding().updateFromSyncPull(Json::parse(object))); }

};

TEST_F(BrandingServiceTest, FirstStartWithoutAServerHasTheDefaults) {
    server->route("GET", "/branding", ScriptedResponse::dropped());
    LogCapture log;
    // Connected before the start, as the first signal comes from there.
    QSignalSpy changed(&branding(), &BrandingService::changed);
    runTask(branding().initialize());
    EXPECT_TRUE(branding().isInitialized());
    EXPECT_EQ(branding().appName(), "Strivora");
    EXPECT_EQ(branding().activeLauncherPreset(), "default");
    EXPECT_EQ(branding().version(), 1);
    EXPECT_EQ(branding().getEffectiveLogoUrl(false), "");
    EXPECT_EQ(branding().getEffectiveLogoUrl(true), "");
    // The failed fetch ends after initialize has returned, so its log line has to be waited for.
    // The failure is logged and not thrown.
    ASSERT_TRUE(waitUntil([&] { return log.containsPart("[BrandingService fetchAndSync non-fatal]: "); }));
    // The one signal belongs to the start itself; the failed fetch adds none.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(BrandingServiceTest, StoredValuesComeFirstThenTheServersAreAppliedAndStored) {
    // No dark logo is stored, so asking for it must give the light one.
    prefs().setString(StoreKeys::brandingAppName, QStringLiteral("Stored Name"));
    prefs().setString(StoreKeys::brandingLogoLight, QStringLiteral("https://cdn.test/stored.png"));
    prefs().setInt(StoreKeys::brandingVersion, 4);
    ScriptedResponse answer = ScriptedResponse::json(200, Json::parse(R"({"branding":{"appName":"Server Name",
        "logoLightUrl":"https://cdn.test/light.png","logoDarkUrl":"https://cdn.test/dark.png",
        "activeLauncherPreset":"diwali","version":5}})"));
    // The delay leaves time to read the stored values before the server's replace them.
    answer.delayMs = 50;
    server->route("GET", "/branding", answer);
    QSignalSpy changed(&branding(), &BrandingService::changed);

    runTask(branding().initialize());
    EXPECT_EQ(branding().appName(), "Stored Name");
    EXPECT_EQ(branding().getEffectiveLogoUrl(true), "https://cdn.test/stored.png");
    EXPECT_EQ(branding().version(), 4);

    // One signal for the stored values and a second for the server's.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 2; }));
    EXPECT_EQ(branding().appName(), "Server Name");
    EXPECT_EQ(branding().getEffectiveLogoUrl(false), "https://cdn.test/light.png");
    EXPECT_EQ(branding().getEffectiveLogoUrl(true), "https://cdn.test/dark.png");
    EXPECT_EQ(branding().activeLauncherPreset(), "diwali");
    // The new values are in the preferences, so the next start begins with them even without a
    // server.
    EXPECT_EQ(prefs().getString(StoreKeys::brandingAppName), QString("Server Name"));
    EXPECT_EQ(prefs().getString(StoreKeys::brandingLogoDark), QString("https://cdn.test/dark.png"));
    EXPECT_EQ(prefs().getString(StoreKeys::brandingActivePreset), QString("diwali"));
    EXPECT_EQ(prefs().getInt(StoreKeys::brandingVersion), 5);

    runTask(branding().initialize()); // once read, later calls do nothing
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(server->requestsTo("/branding").size(), 1);
}

TEST_F(BrandingServiceTest, TheSameObjectTwiceNotifiesOnceAndAMissingNameResetsIt) {
    QSignalSpy changed(&branding(), &BrandingService::changed);
    pull(R"({"appName":"X","logoLightUrl":"https://cdn.test/l.png"})");
    pull(R"({"appName":"X","logoLightUrl":"https://cdn.test/l.png"})");
    // The second object changes no value and therefore sends no signal.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(branding().getEffectiveLogoUrl(true), "https://cdn.test/l.png"); // no dark logo: the light one
    // A missing name does not mean "keep the last one": X gives way to the default, which is a
    // change and is signalled.
    pull(R"({"logoLightUrl":"https://cdn.test/l.png"})");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(branding().appName(), "Strivora");
    pull(R"({"logoLightUrl":"https://cdn.test/l.png","version":2})"); // only the version changed
    EXPECT_EQ(changed.count(), 3);
    // The version before was 1, the value for an object without one. The new number is enough for
    // a signal and is stored.
    EXPECT_EQ(prefs().getInt(StoreKeys::brandingVersion), 2);
}

TEST_F(BrandingServiceTest, TheVersionIsAnIntegerOrTheIntegerInItsTextElseOne) {
    struct Case {
        const char* version;
        int expected;
    };
    // Text is accepted if all of it is an integer, negative ones included. A number with a decimal
    // point is refused even when it is whole, as 2.0 is. "v3" follows 12 and gives 1, so a refused
    // value falls back to 1 and does not keep the previous version.
    for (const auto& c : {Case{"7", 7}, Case{"\"12\"", 12}, Case{"\"v3\"", 1}, Case{"2.5", 1}, Case{"2.0", 1},
                          Case{"true", 1}, Case{"null", 1}, Case{"\"-4\"", -4}}) {
        // The case is pasted into the object as it is, so quotes inside it make the value a text
        // and their absence a number, a boolean or null.
        pull((std::string(R"({"version":)") + c.version + "}").c_str());
        EXPECT_EQ(branding().version(), c.expected) << c.version;
    }
}

TEST_F(BrandingServiceTest, AValueOfTheWrongKindFailsTheWholeApply) {
    pull(R"({"appName":"Kept","logoLightUrl":"https://cdn.test/l.png"})");
    // The logo beside the wrong name is a valid one, yet it is not applied either: an object is
    // taken whole or not at all.
    EXPECT_THROW(pull(R"({"appName":42,"logoLightUrl":"https://cdn.test/new.png"})"), std::exception);
    EXPECT_EQ(branding().appName(), "Kept");
    EXPECT_EQ(branding().logoLightUrl(), "https://cdn.test/l.png");

    // The same kind of mistake, now from the server: fetchAndSync logs it and returns normally,
    // where the pull let the exception through.
    server->route("GET", "/branding", ScriptedResponse::json(200, Json::parse(R"({"branding":{"logoDarkUrl":false}})")));
    LogCapture log;
    runTask(branding().fetchAndSync());
    EXPECT_TRUE(log.containsPart("[BrandingService fetchAndSync non-fatal]: "));
    EXPECT_EQ(branding().appName(), "Kept");

    // An answer without a "branding" object changes nothing, silently.
    server->route("GET", "/branding", ScriptedResponse::json(200, Json::parse(R"({"appName":"Flat"})")));
    runTask(branding().fetchAndSync());
    EXPECT_EQ(branding().appName(), "Kept");
}

} // namespace
