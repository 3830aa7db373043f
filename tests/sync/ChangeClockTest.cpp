// The change clock on its own: whose ask an answer is, which device copies a merge keeps, and whether a write's
// answer is still the newest word on its record, across id swaps and account switches.
#include "SyncFixture.h"

#include "services/sync/ChangeClock.h"
#include "services/sync/IdSwaps.h"

using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

ScriptedResponse heldAnswer(const Json& body) {
    ScriptedResponse response = ScriptedResponse::json(200, body);
    response.held = true;
    return response;
}

} // namespace

class ChangeClockTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // Records of the clock's own, of no kind the app writes.
        madeUpLists({QStringLiteral("/goals"), QStringLiteral("/syllabus")});
    }

    static ChangeClock& clock() { return sync().changes(); }

    FirstTry submit(const QString& method, const QString& endpoint, const Json& body = Json::object(),
                    const std::optional<QString>& localId = std::nullopt,
                    const std::optional<QString>& customId = std::nullopt) {
        return runTask(sync().submit(endpoint, method, body, localId, customId));
    }
};

TEST_F(ChangeClockTest, AnAskIsOverOnceAnotherAccountOrAnotherSessionOfItsOwnBegins) {
    const ChangeClock::Ask asked = clock().ask();
    EXPECT_TRUE(clock().merge(asked).current());

    sync().setCurrentUserId(QStringLiteral("u2"));
    EXPECT_FALSE(clock().merge(asked).current());
    // The same account again, in a session of its own: the answer was asked for by the session that ended.
    sync().setCurrentUserId(QStringLiteral("u1"));
    EXPECT_FALSE(clock().merge(asked).current());
    EXPECT_TRUE(clock().merge(clock().ask()).current());
}

TEST_F(ChangeClockTest, AMergeKeepsWhatWaitsWhatIsOnItsWayAndWhatWasWrittenAfterTheAskAndKeepsDeletionsAway) {
    server->route("PATCH", "/goals/waits", ScriptedResponse::json(503, {{"message", "down"}}));
    server->route("DELETE", "/goals/gone", ScriptedResponse::json(503, {{"message", "down"}}));
    server->route("PATCH", "/goals/answered", ScriptedResponse::json(200, {{"id", "answered"}}));
    server->route("PATCH", "/goals/onway", heldAnswer({{"id", "onway"}}));
    server->route("PATCH", "/syllabus/s1/topics/t1", ScriptedResponse::json(503, {{"message", "down"}}));
    server->route("PUT", "/journal", ScriptedResponse::json(503, {{"message", "down"}}));

    // Waiting in the outbox before the ask (its first try met a 5xx), with no race at all.
    EXPECT_TRUE(submit("PATCH", "/goals/waits").waiting());
    EXPECT_TRUE(submit("DELETE", "/goals/gone").waiting());
    EXPECT_TRUE(submit("PATCH", "/syllabus/s1/topics/t1").waiting());
    EXPECT_TRUE(submit("PUT", "/journal", Json{{"date", "2026-12-17"}, {"content", "Read"}}, std::nullopt,
                       QStringLiteral("journal_save_2026-12-17"))
                    .waiting());
    const ChangeClock::Ask asked = clock().ask();
    // Queued before the ask and answered before the list: the list may have been made before the change landed.
    EXPECT_TRUE(submit("PATCH", "/goals/answered").sent());
    // Made after the ask; one still on its way when the list lands.
    QCoro::Task<FirstTry> onWay = sync().submit(QStringLiteral("/goals/onway"), QStringLiteral("PATCH"), Json::object());
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    clock().touch(QStringLiteral("/goals/local-only"));
    clock().touch(QStringLiteral("/goals/deleted-after"), true);

    const ChangeClock::Merge merge = clock().merge(asked);
    ASSERT_TRUE(merge.current());
    using Copy = ChangeClock::Copy;
    const struct {
        const char* key;
        Copy copy;
    } rows[] = {
        {"/goals/waits", Copy::Device},
        {"/goals/gone", Copy::Deleted},
        {"/goals/answered", Copy::Device},
        {"/goals/onway", Copy::Device},
        {"/goals/local-only", Copy::Device},
        {"/goals/deleted-after", Copy::Deleted},
        {"/goals/untouched", Copy::Server},
        // A change below a record keeps the record; one beside it does not.
        {"/syllabus/s1", Copy::Device},
        {"/syllabus/s2", Copy::Server},
        // A keyed upsert is known by its custom id, and a journal day by its date.
        {"journal_save_2026-12-17", Copy::Device},
        {"/journal#2026-12-17", Copy::Device},
        {"/journal#2026-12-16", Copy::Server},
    };
    for (const auto& row : rows)
        EXPECT_EQ(merge.copyOf(QString::fromUtf8(row.key)), row.copy) << row.key;

    // An ask made now knows nothing newer than itself but what still waits or is on its way.
    const ChangeClock::Merge later = clock().merge(clock().ask());
    EXPECT_EQ(later.copyOf(QStringLiteral("/goals/answered")), Copy::Server);
    EXPECT_EQ(later.copyOf(QStringLiteral("/goals/local-only")), Copy::Server);
    EXPECT_EQ(later.copyOf(QStringLiteral("/goals/onway")), Copy::Device);
    EXPECT_EQ(later.copyOf(QStringLiteral("/goals/waits")), Copy::Device);
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(onWay)).sent());
}

TEST_F(ChangeClockTest, AnAnswerStandsOnlyWhileNoLaterWriteOfItsRecordBeganUnderEitherIdAndItsSessionLasts) {
    server->route("POST", "/goals", ScriptedResponse::json(201, {{"id", "g9"}}));
    server->route("PATCH", "/goals/g9", ScriptedResponse::json(200, {{"id", "g9"}}));

    // A create's answer, with nothing after it, stands under the temporary id and the server's.
    const FirstTry created = submit("POST", "/goals", Json{{"title", "Read"}}, QStringLiteral("gl_1"));
    ASSERT_TRUE(created.sent());
    EXPECT_EQ(sync().resolveId(QStringLiteral("gl_1")), QStringLiteral("g9"));
    EXPECT_TRUE(sync().answerStands(created, {clock().itemKey(QStringLiteral("/goals"), QStringLiteral("gl_1"))}));
    EXPECT_TRUE(sync().answerStands(created, {QStringLiteral("/goals/g9")}));

    // A later write under the server's id: the create's answer is no longer the newest word, by either id.
    const FirstTry edited = submit("PATCH", "/goals/g9", Json{{"title", "Read more"}});
    ASSERT_TRUE(edited.sent());
    EXPECT_FALSE(sync().answerStands(created, {QStringLiteral("/goals/gl_1")}));
    EXPECT_FALSE(sync().answerStands(created, {QStringLiteral("/goals/g9")}));
    EXPECT_TRUE(sync().answerStands(edited, {QStringLiteral("/goals/gl_1")}));

    // Written before the swap under the temporary id, the write is carried to the server's id.
    const quint64 before = clock().now();
    clock().touch(QStringLiteral("/goals/gl_2"));
    sync().rememberSwap(QStringLiteral("gl_2"), QStringLiteral("g10"));
    EXPECT_GT(clock().lastWrite(QStringLiteral("/goals/g10")), before);

    // A deletion is a write: an earlier answer never brings the record back.
    clock().touch(QStringLiteral("/goals/g9"), true);
    EXPECT_FALSE(sync().answerStands(edited, {QStringLiteral("/goals/g9")}));

    // Another account, or the same one signed in again: the answer of the session that ended lands nowhere.
    const FirstTry again = submit("PATCH", "/goals/g9", Json{{"title", "Again"}});
    ASSERT_TRUE(sync().answerStands(again, {QStringLiteral("/goals/g9")}));
    sync().setCurrentUserId(QStringLiteral("u2"));
    EXPECT_FALSE(sync().answerStands(again, {QStringLiteral("/goals/g9")}));
    sync().setCurrentUserId(QStringLiteral("u1"));
    EXPECT_FALSE(sync().answerStands(again, {QStringLiteral("/goals/g9")}));
}

TEST_F(ChangeClockTest, AnotherAccountsQueuedChangesKeepNothingOfThisAccounts) {
    queue({action(QStringLiteral("a1"), QStringLiteral("PATCH"), QStringLiteral("/goals/g1"), Json::object(),
                  std::nullopt, QStringLiteral("u2"))});
    const ChangeClock::Merge merge = clock().merge(clock().ask());
    EXPECT_EQ(merge.copyOf(QStringLiteral("/goals/g1")), ChangeClock::Copy::Server);
}

// What waits is named once while nothing it is read from moves; a change queued or taken away, or a swap learned, is
// seen by the next ask and merge even when the clock itself was not told of it.
TEST_F(ChangeClockTest, WhatWaitsIsReadAgainOnceTheQueueOrTheSwapsMove) {
    const auto copyNow = [](const QString& key) { return clock().merge(clock().ask()).copyOf(key); };
    const QString queued = QStringLiteral("/study-goals/q1");
    const QString swapped = QStringLiteral("/study-goals/g9");
    EXPECT_EQ(copyNow(queued), ChangeClock::Copy::Server);
    const ChangeClock::Ask before = clock().ask();

    store().enqueueAction(action(QStringLiteral("a1"), QStringLiteral("PATCH"), queued));
    EXPECT_EQ(copyNow(queued), ChangeClock::Copy::Device);
    EXPECT_EQ(clock().merge(before).copyOf(queued), ChangeClock::Copy::Device);

    store().removeAction(QStringLiteral("a1"));
    EXPECT_EQ(copyNow(queued), ChangeClock::Copy::Server);

    store().enqueueAction(action(QStringLiteral("a2"), QStringLiteral("PATCH"), QStringLiteral("/study-goals/gl_9")));
    EXPECT_EQ(copyNow(swapped), ChangeClock::Copy::Server);
    const ChangeClock::Ask beforeSwap = clock().ask();
    IdSwaps(store()).remember(QStringLiteral("gl_9"), QStringLiteral("g9"), QStringLiteral("u1"));
    EXPECT_EQ(copyNow(swapped), ChangeClock::Copy::Device);
    EXPECT_EQ(clock().merge(beforeSwap).copyOf(swapped), ChangeClock::Copy::Device);
}

// What waits is read for the account asking: one account's read, nothing moved since, never answers another's.
TEST_F(ChangeClockTest, WhatWaitsIsReadForTheAccountThatAsks) {
    const QString mine = QStringLiteral("/study-goals/mine");
    const QString theirs = QStringLiteral("/study-goals/theirs");
    store().enqueueAction(action(QStringLiteral("a1"), QStringLiteral("PATCH"), mine));
    store().enqueueAction(action(QStringLiteral("a2"), QStringLiteral("PATCH"), theirs, Json(), std::nullopt,
                                 QStringLiteral("u2")));
    const auto copyNow = [](const QString& key) { return clock().merge(clock().ask()).copyOf(key); };
    EXPECT_EQ(copyNow(mine), ChangeClock::Copy::Device);
    EXPECT_EQ(copyNow(theirs), ChangeClock::Copy::Server);

    sync().setCurrentUserId(QStringLiteral("u2"));
    EXPECT_EQ(copyNow(mine), ChangeClock::Copy::Server);
    EXPECT_EQ(copyNow(theirs), ChangeClock::Copy::Device);
    sync().setCurrentUserId(QStringLiteral("u1"));
    EXPECT_EQ(copyNow(mine), ChangeClock::Copy::Device);
    EXPECT_EQ(copyNow(theirs), ChangeClock::Copy::Server);
}

TEST_F(ChangeClockTest, ACreateWaitingAtTheAskKeepsItsRecordUnderTheServersIdWhenItLandsDuringTheFetch) {
    server->route("POST", "/goals", ScriptedResponse::json(503, {{"message", "down"}}));
    ASSERT_TRUE(submit("POST", "/goals", Json{{"title", "Read"}}, QStringLiteral("gl_5")).waiting());
    const ChangeClock::Ask asked = clock().ask();

    // The replay makes it on the server while the list (made before) is on its way.
    server->route("POST", "/goals", ScriptedResponse::json(201, {{"id", "g5"}}));
    runSync();
    waitIdle();
    ASSERT_EQ(sync().resolveId(QStringLiteral("gl_5")), QStringLiteral("g5"));

    const ChangeClock::Merge merge = clock().merge(asked);
    EXPECT_EQ(merge.copyOf(QStringLiteral("/goals/g5")), ChangeClock::Copy::Device);
    EXPECT_EQ(merge.copyOf(clock().itemKey(QStringLiteral("/goals"), QStringLiteral("gl_5"))), ChangeClock::Copy::Device);
}

// A run of ten thousand changes leaves the clock no larger than one change does, once nothing open can still ask
// about them; an ask still open sees every one written after it.
TEST_F(ChangeClockTest, RemembersOnlyWhatAnOpenAskOrTryCanStillNeed) {
    using Copy = ChangeClock::Copy;
    for (int i = 0; i < 10000; ++i) clock().touch(QStringLiteral("/goals/g") + QString::number(i));
    EXPECT_LT(clock().remembered(), 64);
    {
        const ChangeClock::Ask asked = clock().ask();
        for (int i = 0; i < 10000; ++i) clock().touch(QStringLiteral("/goals/h") + QString::number(i));
        const ChangeClock::Merge merge = clock().merge(asked);
        EXPECT_EQ(merge.copyOf(QStringLiteral("/goals/h0")), Copy::Device);
        EXPECT_EQ(merge.copyOf(QStringLiteral("/goals/h9999")), Copy::Device);
        EXPECT_EQ(merge.copyOf(QStringLiteral("/goals/g5")), Copy::Server);
    }
    clock().touch(QStringLiteral("/goals/last"));
    EXPECT_LT(clock().remembered(), 64);
}

// A name is one key whatever it holds: it is never read as a path below another name, a query or a fragment.
TEST_F(ChangeClockTest, ANameIsOneKeyWhateverItHolds) {
    using Copy = ChangeClock::Copy;
    const ChangeClock::Ask asked = clock().ask();
    clock().touch(clock().itemKey(QStringLiteral("/user/subjects"), QStringLiteral("Maths")), true);
    const ChangeClock::Merge merge = clock().merge(asked);
    for (const char* name : {"Maths/Stats", "Maths?x", "Maths#x", "Maths%2F", "Maths%"}) {
        SCOPED_TRACE(name);
        const QString key = clock().itemKey(QStringLiteral("/user/subjects"), QString::fromUtf8(name));
        EXPECT_EQ(merge.copyOf(key), Copy::Server);
        EXPECT_EQ(clock().key(key), key);
    }
    EXPECT_EQ(merge.copyOf(clock().itemKey(QStringLiteral("/user/subjects"), QStringLiteral("Maths"))), Copy::Deleted);
}
