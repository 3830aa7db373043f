// A record made without its id belongs to its account across a sign-out, another account's session and a restart:
// what the device holds of it is its account's, set aside while another account is signed in, never judged by the
// other account's lists.
#include "SyncFixture.h"

#include "constants/StoreKeys.h"
#include "services/sync/MadeWithoutId.h"

using testing_support::ScriptedResponse;

namespace {

class MadeAcrossAccountsTest : public SyncFixture {};

// Account u1's note is answered 204 and not found in its list yet; nothing else of it is queued. u1 signs out, u2
// signs in, and the app restarts during u2's session. When u1 returns with its notes, the note is still a record
// whose create is on its way (its next save an edit held behind it, never a second create).
TEST_F(MadeAcrossAccountsTest, ARecordMadeWithoutItsIdOutlivesARestartInAnotherAccountsSession) {
    const QString local = QStringLiteral("nt_1765000000930");
    const Json note{{"id", json::toStd(local)}, {"title", "Read"}, {"content", "x"}};
    store().saveEntityList(StoreKeys::notes, JsonList{note});
    SyncAction create = action("c", "POST", "/notes", {{"title", "Read"}, {"content", "x"}}, local);
    create.requestId = QStringLiteral("req-note");
    queue({create});
    server->route("POST", "/notes", ScriptedResponse::empty(204));
    server->route("GET", "/notes", ScriptedResponse::json(200, Json::array()));
    runSync();
    waitIdle();
    ASSERT_TRUE(store().getOutbox().empty());
    ASSERT_TRUE(MadeWithoutId(store()).find(local, QStringLiteral("u1")).has_value());
    ASSERT_TRUE(sync().createOnItsWay(QStringLiteral("/notes"), local));

    // u2's session: u1's notes are off the device (set aside for u1), and the app restarts.
    store().saveEntityList(StoreKeys::notes, JsonList{});
    restartApp(QStringLiteral("u2"));
    waitIdle();

    // u1 returns, its notes with it.
    store().saveEntityList(StoreKeys::notes, JsonList{note});
    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    EXPECT_TRUE(MadeWithoutId(store()).find(local, QStringLiteral("u1")).has_value());
    EXPECT_TRUE(sync().createOnItsWay(QStringLiteral("/notes"), local));
}

} // namespace
