// A change's answer that arrives after another account signed in on this device is still the change's own
// account's: whatever the outbox does next for it (looking for the record a create made without naming it) is done
// under that account's session, never under the account signed in now.
#include "SyncFixture.h"

#include "services/infra/ConnectivityService.h"

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

class AnswerAfterAccountSwitchTest : public SyncFixture {
protected:
    static void signInAs(const QString& account) {
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
    }
};

// u1's topic makes a tracker; its answer names no tracker and arrives after u2 signed in. u2 holds a tracker of the
// same texts. The tracker u1's deletion goes to is u1's, found in u1's own list; u2's list is never read for it,
// and u2's tracker is never touched.
TEST_F(AnswerAfterAccountSwitchTest, ACreateAnsweredWithoutItsIdIsLookedForUnderItsOwnAccount) {
    const QString local = QStringLiteral("local_rev_1765000000500");
    const Json texts{{"exam", "UPSC"}, {"parentSubject", ""}, {"subject", "Polity"}};
    Json topic = texts;
    topic["topicName"] = "Preamble";
    topic["confidence"] = "low";
    SyncAction create = action("add_topic_1", "POST", "/revision-tracker/add-topic", topic, local);
    create.requestId = QStringLiteral("req-topic");
    queue({create, action("delete_revision_" + local, "DELETE", "/revision-tracker/" + local)});

    // u1's server tracker srv_1 holds the topic; u2 has a tracker of the same texts, b_1.
    const auto trackerOf = [&](const char* id) {
        Json t = texts;
        t["id"] = id;
        t["topics"] = Json::array({Json{{"name", "Preamble"}, {"confidence", "low"}}});
        return t;
    };
    const auto bearer = [](const RecordedRequest& r) {
        return QString::fromLatin1(r.header("Authorization").value_or(QByteArray()));
    };
    server->route("POST", "/revision-tracker/add-topic", [](const RecordedRequest&) {
        ScriptedResponse answer = ScriptedResponse::empty(204);
        answer.held = true;
        return answer;
    });
    server->route("GET", "/revision-tracker", [&](const RecordedRequest& r) {
        const bool u2 = bearer(r) == u"Bearer token-u2";
        return ScriptedResponse::json(200, Json::array({trackerOf(u2 ? "b_1" : "srv_1")}));
    });
    server->route("DELETE", "/revision-tracker/*", ScriptedResponse::json(200, Json{{"success", true}}));

    bool ran = false;
    [](bool& done) -> QCoro::Task<> {
        co_await SyncService::instance().syncNow();
        done = true;
    }(ran);
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    signInAs(QStringLiteral("u2"));
    server->releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return ran; }));
    waitIdle();
    server->waitIdle();

    signInAs(QStringLiteral("u1"));
    ConnectivityService::instance().reportReachable();
    runSync();
    waitIdle();
    server->waitIdle();

    for (const RecordedRequest& r : server->requestsTo(QStringLiteral("/revision-tracker")))
        EXPECT_NE(bearer(r), QStringLiteral("Bearer token-u2")) << "u2's trackers were read for u1's record";
    EXPECT_TRUE(server->requestsTo(QStringLiteral("/revision-tracker/b_1")).isEmpty());
    const auto deletions = server->requestsTo(QStringLiteral("/revision-tracker/srv_1"));
    ASSERT_EQ(deletions.size(), 1);
    EXPECT_EQ(bearer(deletions.front()), QStringLiteral("Bearer token-u1"));
    EXPECT_TRUE(store().getOutbox().empty());
}

} // namespace
