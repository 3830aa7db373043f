/*
 * Checks how feature flags, beta marks and badges are looked up and kept. A payload has a section
 * for each of the three, and an applied section replaces its map while the whole payload is
 * stored. A name is turned into several candidate keys, and the first key present answers, with
 * defaults behind them. The tests feed payloads directly, from the store at start, or from a
 * scripted server, and use the connectivity state to decide whether a request is made at all.
 */
#include "LogCapture.h"
#include "ApiFixture.h"
#include "TaskRunner.h"
#include "TestServer.h"

#include "constants/AppEnv.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/infra/ConnectivityService.h"
#include "services/shell/FeatureFlagService.h"
#include "theme/AppColors.h"

#include <QSignalSpy>
#include <QTest>

namespace {

using testing_support::LogCapture;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::TestServer;
using testing_support::waitUntil;

class FeatureFlagServiceTest : public ApiFixture {
protected:
    void TearDown() override {
        // A refresh begun by init or by a reconnect may outlive the test's checks, so it is waited
        // for first.
        server->waitIdle();
        ApiFixture::TearDown();
    }

    static FeatureFlagService& flags() { return FeatureFlagService::instance(); }
    // Applies a payload as the server or the pull would.
    static void apply(const char* payload) { flags().applyServerFlags(Json::parse(payload)); }
    // Call this before init when a test must have no request: init refreshes from the server when
    // it finds itself online.
    void goOffline() {
        ConnectivityService::instance().reportUnreachable();
        ASSERT_FALSE(ConnectivityService::instance().online());
    }

};

TEST_F(FeatureFlagServiceTest, WithNothingStoredAndNoServerEveryNameIsEnabled) {
    goOffline();
    flags().init();
    // The list includes a name the service can't know. It is enabled as well, so a flag can switch
    // something off but its absence does not.
    for (const char* name : {"focus_timer", "notes", "google_auth_enabled", "mock_hub", "never_heard_of_it", "app_wallet"})
        EXPECT_TRUE(flags().isEnabled(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(flags().isBeta(QStringLiteral("notes")));
    EXPECT_FALSE(flags().getBadge(QStringLiteral("notes")).has_value());
    ASSERT_TRUE(server->waitIdle());
    // Offline, init does not even try the server.
    EXPECT_TRUE(server->requestsTo("/flags").isEmpty());
}

TEST_F(FeatureFlagServiceTest, CandidateKeysAndTheServersMapOverTheDefaults) {
    // The order matters: the first of these keys that is present decides, and the later ones are
    // not asked.
    EXPECT_EQ(FeatureFlagService::candidateKeys(QStringLiteral("notes")),
              (QStringList{"app_notes_enabled", "app_notes", "notes_enabled", "notes"}));
    struct Case {
        const char* payload;
        const char* name;
        bool enabled;
    };
    // True and the number 1 mean on; 2 and text, even "true", mean off. With "app_notes" true and
    // "notes" false, "app_notes_enabled" is absent, "app_notes" comes next and answers true. A
    // name that already ends in "_enabled" is extended like the others, so "google_auth_enabled"
    // is also sought as "app_google_auth_enabled_enabled".
    const Case cases[] = {
        {R"({"flags":{"focus_timer":false}})", "focus_timer", false},
        {R"({"flags":{"focus_timer":false}})", "notes", true},              // defaults still answer
        {R"({"flags":{"app_notes_enabled":1}})", "notes", true},
        {R"({"flags":{"app_notes_enabled":"1"}})", "notes", false},         // text is off
        {R"({"flags":{"app_notes_enabled":"true"}})", "notes", false},
        {R"({"flags":{"app_notes_enabled":2}})", "notes", false},
        {R"({"flags":{"app_notes":true,"notes":false}})", "notes", true},   // "app_notes" decides
        {R"({"flags":{"app_notes":false,"notes":true}})", "notes", false},
        {R"({"flags":{"notes_enabled":false,"app_notes_enabled":true}})", "notes", true},
        {R"({"flags":{"google_auth_enabled":false}})", "google_auth", false},
        {R"({"flags":{"google_auth_enabled":false}})", "google_auth_enabled", false}, // as the sign-in screen asks
        {R"({"flags":{"app_google_auth_enabled_enabled":0}})", "google_auth_enabled", false},
    };
    for (const auto& c : cases) {
        // Each payload replaces the flags of the one before, so a case is not affected by its
        // predecessors' keys.
        apply(c.payload);
        EXPECT_EQ(flags().isEnabled(QString::fromLatin1(c.name)), c.enabled) << c.payload << " " << c.name;
    }
}

TEST_F(FeatureFlagServiceTest, EachSectionReplacesOnlyItsOwnMapAndThePayloadIsStoredAsReceived) {
    apply(R"({"flags":{"notes":false},"beta":{"app_doubts_enabled":true}})");
    QSignalSpy changed(&flags(), &FeatureFlagService::changed);
    // A payload with badges alone, one entry of which is not an object, and with a key the service
    // has no section for.
    const Json onlyBadges = Json::parse(R"({"badges":{"notes":{"text":"NEW","style":"emerald"},"bad":"x"},"extra":1})");
    flags().applyServerFlags(onlyBadges);
    EXPECT_EQ(changed.count(), 1);
    // Flags and beta marks from the first payload are still held, as the second one didn't mention
    // them.
    EXPECT_FALSE(flags().isEnabled(QStringLiteral("notes")));
    EXPECT_TRUE(flags().isBeta(QStringLiteral("doubts")));
    EXPECT_EQ(flags().getBadge(QStringLiteral("notes")), QString("NEW"));
    // The store holds the last payload just as it came, odd entries included, and not a merger of
    // the two.
    EXPECT_EQ(store().getFeatureFlags(), onlyBadges);
    EXPECT_TRUE(prefs().getString(StoreKeys::flagsUpdatedAt).has_value());
    // A section that is not an object leaves its map too.
    apply(R"({"flags":[1],"beta":"yes"})");
    EXPECT_FALSE(flags().isEnabled(QStringLiteral("notes")));
    EXPECT_TRUE(flags().isBeta(QStringLiteral("doubts")));
}

TEST_F(FeatureFlagServiceTest, BadgesAndTheirColours) {
    struct Case {
        const char* payload;
        const char* name;
        std::optional<QString> badge;
        QRgb colour;
    };
    // Text and colour are decided apart. An empty text gives no badge, but its style still gives
    // the colour; it also ends the search, so the "B" under the next key is not reached. Styles
    // match by exact case, and an unknown or missing one gives the default colour. A beta mark
    // supplies "BETA" when no badge has a text, in the badge's colour if there is one. A number is
    // shown as its digits.
    const Case cases[] = {
        {R"({"badges":{"notes":{"text":"NEW","style":"emerald"}}})", "notes", "NEW", 0xFF10B981},
        {R"({"badges":{"notes":{"text":"","style":"rose"}}})", "notes", std::nullopt, 0xFFEF4444},
        {R"({"badges":{"notes":{"text":"HOT","style":"Emerald"}}})", "notes", "HOT", 0xFFF59E0B},
        {R"({"badges":{"notes":{"text":"X"}}})", "notes", "X", 0xFFF59E0B},
        {R"({"badges":{"app_notes":{"text":"APP","style":"cyan"}}})", "notes", "APP", 0xFF06B6D4},
        {R"({"badges":{"app_notes_enabled":{"text":"","style":"blue"},"app_notes":{"text":"B","style":"cyan"}}})",
         "notes", std::nullopt, 0xFF3B82F6},
        {R"({"badges":{"app_notes":{"text":"P","style":"purple"}}})", "app_notes", "P", 0xFF8B5CF6},
        {R"({"badges":{"app_app_notes":{"text":"P","style":"purple"}}})", "app_notes", std::nullopt, 0xFFF59E0B},
        {R"({"badges":{"quiz":{"text":7,"style":"rainbow"}}})", "quiz", "7", 0xFFEC4899},
        {R"({"badges":{},"beta":{"app_doubts_enabled":true}})", "doubts", "BETA", 0xFFF59E0B},
        {R"({"badges":{"doubts":{"text":"","style":"purple"}},"beta":{"doubts":1}})", "doubts", "BETA", 0xFF8B5CF6},
    };
    for (const auto& c : cases) {
        apply(c.payload);
        EXPECT_EQ(flags().getBadge(QString::fromLatin1(c.name)), c.badge) << c.payload;
        // The colour can be asked for by name or by way of the style; both must agree.
        EXPECT_EQ(AppColors::getBadgeColor(QString::fromLatin1(c.name)), QColor::fromRgba(c.colour)) << c.payload;
        EXPECT_EQ(AppColors::badgeStyleColor(flags().getBadgeStyle(QString::fromLatin1(c.name))),
                  QColor::fromRgba(c.colour))
            << c.payload;
    }
}

TEST_F(FeatureFlagServiceTest, ABadgeUnderTheEnabledFormIsFoundOnlyWhileNoAppFlagIsHeld) {
    goOffline();
    flags().init(); // the built-in defaults fill `flags`, "app_notes_enabled" among them
    apply(R"({"badges":{"notes_enabled":{"text":"SOON","style":"rose"}}})");
    // The built-in "app_notes_enabled" is held, so the lookup settles on the "app_" form and
    // misses the badge stored under "notes_enabled". With no badge found, the colour is the
    // default one.
    EXPECT_FALSE(flags().getBadge(QStringLiteral("notes")).has_value());
    EXPECT_EQ(AppColors::getBadgeColor(QStringLiteral("notes")), QColor::fromRgba(0xFFF59E0B));
    // This replaces the built-in flags, and no "app_" key is left for the name. The badge applied
    // earlier is now found, by the short name and by its full key.
    apply(R"({"flags":{"notes_enabled":true}})");
    EXPECT_EQ(flags().getBadge(QStringLiteral("notes")), QString("SOON"));
    EXPECT_EQ(flags().getBadge(QStringLiteral("notes_enabled")), QString("SOON"));
    EXPECT_EQ(AppColors::getBadgeColor(QStringLiteral("notes")), QColor::fromRgba(0xFFEF4444));
    // A single "app_" flag is enough to hide it again, although the badge itself was not touched.
    apply(R"({"flags":{"app_notes":true}})");
    EXPECT_FALSE(flags().getBadge(QStringLiteral("notes")).has_value());
}

TEST_F(FeatureFlagServiceTest, InitLoadsTheStoredPayloadAndRefreshesWhenOnline) {
    // Stored and server values disagree about "wallet", so the checks can tell which of them is in
    // force.
    store().saveFeatureFlags(Json::parse(R"({"flags":{"wallet":false}})"));
    server->route("GET", "/flags", ScriptedResponse::json(200, Json::parse(R"({"flags":{"wallet":true,"notes":false}})")));
    QSignalSpy changed(&flags(), &FeatureFlagService::changed);
    flags().init();
    EXPECT_FALSE(flags().isEnabled(QStringLiteral("wallet"))); // stored, before the server answers
    // Loading the stored payload sends no signal. If it did, this wait would end before the
    // server's answer and the next check would fail.
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }));
    EXPECT_TRUE(flags().isEnabled(QStringLiteral("wallet")));
    EXPECT_FALSE(flags().isEnabled(QStringLiteral("notes")));
    // The server's payload has replaced the stored one, ready for the next start.
    EXPECT_EQ(store().getFeatureFlags(), Json::parse(R"({"flags":{"wallet":true,"notes":false}})"));
    flags().init(); // a second call does nothing
    ASSERT_TRUE(server->waitIdle());
    EXPECT_EQ(server->requestsTo("/flags").size(), 1);
}

TEST_F(FeatureFlagServiceTest, AnUnreadableStoredPayloadCountsAsAbsent) {
    // Written straight to the preferences, since the store's own save takes parsed JSON.
    prefs().setString(StoreKeys::featureFlags, QStringLiteral("{not json"));
    goOffline();
    flags().init();
    // The unreadable text neither stops init nor switches anything off: the defaults apply as if
    // nothing were stored.
    EXPECT_TRUE(flags().isEnabled(QStringLiteral("notes")));
    EXPECT_FALSE(flags().getBadge(QStringLiteral("notes_enabled")).has_value());
}

TEST_F(FeatureFlagServiceTest, ReconnectRefreshesAndFailuresKeepTheFlags) {
    goOffline();
    flags().init();
    apply(R"({"flags":{"notes":false}})");
    // The result tells whether new flags were applied; offline it is false at once.
    EXPECT_FALSE(runTask(flags().syncWithServer())); // offline: no request
    EXPECT_TRUE(server->requestsTo("/flags").isEmpty());

    // The route must be in place before the service is told it is online, because that report
    // alone starts the refresh.
    server->route("GET", "/flags", ScriptedResponse::json(200, Json::parse(R"({"flags":{"notes":true}})")));
    ConnectivityService::instance().reportReachable();
    ASSERT_TRUE(waitUntil([&] { return flags().isEnabled(QStringLiteral("notes")); }));

    LogCapture log;
    // Two kinds of failure: an error status, and a good status whose body is an array where an
    // object is expected. Both return false and leave the flags as they were.
    for (const ScriptedResponse& answer : {ScriptedResponse::json(500, {{"message", "down"}}),
                                           ScriptedResponse::json(200, Json::array({1}))}) {
        server->route("GET", "/flags", answer);
        EXPECT_FALSE(runTask(flags().syncWithServer()));
        EXPECT_TRUE(flags().isEnabled(QStringLiteral("notes")));
    }
    EXPECT_TRUE(log.containsPart("[FeatureFlagService syncWithServer Error]: "));
    // The store too still has the payload from the reconnect; a failed answer is never written
    // over it.
    EXPECT_EQ(store().getFeatureFlags(), Json::parse(R"({"flags":{"notes":true}})"));
}

} // namespace
