// Whose queued change is whose, and what waits behind a try on its way. A custom id holds within one account:
// another account's change of the same id is queued beside it, and each goes with its own account's session. A
// change held behind its record's first try counts once that try ends, also when its account signed out
// meanwhile, and goes with that account's next session. A later change of a record never overtakes a try of the
// record still on its way, even when the try's entry has left the outbox.
#include "QtPrinters.h"
#include "sync/SyncFixture.h"

#include "services/journal/JournalService.h"

#include <QTest>

using testing_support::RecordedRequest;
using testing_support::runTask;
using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

const QDateTime kAccountsDay(QDate(2025, 3, 3), QTime(10, 0));
const QString kAccountsDayKey = QStringLiteral("2025-03-03");

StudyJournalEntryModel accountsEntry(const QString& text) {
    StudyJournalEntryModel entry;
    entry.date = kAccountsDay;
    entry.content = text;
    entry.reflection = text;
    return entry;
}

struct CustomIdCase {
    const char* name;
    QString customId;
    QString method;
    QString path;
};

const std::vector<CustomIdCase>& customIdCases() {
    static const std::vector<CustomIdCase> cases = {
        {"journal_delete", QStringLiteral("journal_delete_2025-03-03"), QStringLiteral("DELETE"),
         QStringLiteral("/journal/j1")},
        {"create_revision", QStringLiteral("create_revision_SSC__Algebra"), QStringLiteral("POST"),
         QStringLiteral("/revision-tracker")},
        {"profile", QStringLiteral("user_profile_patch"), QStringLiteral("PATCH"), QStringLiteral("/user/profile")},
        {"preparing_exams", QStringLiteral("user_profile_preparing_exams"), QStringLiteral("PATCH"),
         QStringLiteral("/user/profile")},
        {"goal_complete", QStringLiteral("goal_complete_g1"), QStringLiteral("POST"),
         QStringLiteral("/study-goals/g1/manual-complete")},
        {"timetable_slot", QStringLiteral("timetable_slot_update_s1"), QStringLiteral("PATCH"),
         QStringLiteral("/timetables/t1/slots/s1")},
        {"syllabus", QStringLiteral("syllabus_JEE__Physics"), QStringLiteral("POST"), QStringLiteral("/syllabus")},
        {"notifications", QStringLiteral("notif_read_all"), QStringLiteral("POST"),
         QStringLiteral("/notifications/mark-all-read")},
    };
    return cases;
}

} // namespace

class OutboxAccountsTest : public SyncFixture {
protected:
    void SetUp() override {
        SyncFixture::SetUp();
        clock->setNow(kAccountsDay.toMSecsSinceEpoch());
        sync().init();
    }
    // The server is down for path (503, an answer: the app stays online), or back (200, echoing the body).
    void serverDown(const QByteArray& method, const QString& path) {
        server->route(method, path, ScriptedResponse::json(503, {{"message", "Down"}}));
    }
    void serverUp(const QByteArray& method, const QString& path) {
        server->route(method, path, [](const RecordedRequest& r) {
            Json body = r.json().is_object() ? r.json() : Json::object();
            body["id"] = "srv_1";
            return ScriptedResponse::json(200, body);
        });
    }
    void signIn(const QString& account) {
        ApiClient::instance().clearTokens();
        sync().setCurrentUserId(QString());
        ApiClient::instance().setTokens(QStringLiteral("token-") + account);
        sync().setCurrentUserId(account);
    }
    // The answered requests to path of one account's session.
    QList<RecordedRequest> sentWith(const QString& path, const QString& account) const {
        QList<RecordedRequest> out;
        for (const RecordedRequest& r : server->requestsTo(path))
            if (r.header("Authorization") == QByteArray("Bearer token-") + account.toUtf8()) out << r;
        return out;
    }
};

// u1's save of a day waits (the server is down); u1 signs out and u2 saves the same day. Both saves stay queued
// side by side and each reaches the server with its own account's session.
TEST_F(OutboxAccountsTest, AnotherAccountsSaveOfTheSameDayIsQueuedBesideNeverInPlace) {
    auto& journal = JournalService::instance();
    serverDown("PUT", "/journal");
    const JournalSaveResult first = runTask(journal.saveJournalEntry(accountsEntry(QStringLiteral("u1 text"))));
    EXPECT_FALSE(first.reachedServer);

    signIn(QStringLiteral("u2"));
    ASSERT_EQ(store().getOutbox().size(), 1u); // u1's, not counted for u2
    EXPECT_EQ(sync().pendingCount(), 0);
    serverUp("PUT", "/journal");
    const JournalSaveResult second = runTask(journal.saveJournalEntry(accountsEntry(QStringLiteral("u2 text"))));
    EXPECT_TRUE(second.reachedServer);
    waitIdle();
    ASSERT_EQ(store().getOutbox().size(), 1u);
    EXPECT_EQ(store().getOutbox()[0].userId, QStringLiteral("u1"));
    EXPECT_EQ(store().getOutbox()[0].id, QStringLiteral("journal_save_") + kAccountsDayKey);

    signIn(QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    waitIdle();
    EXPECT_TRUE(store().getOutbox().empty());
    const QList<RecordedRequest> u2 = sentWith("/journal", QStringLiteral("u2"));
    ASSERT_EQ(u2.size(), 1);
    EXPECT_EQ(u2[0].json().value("content", ""), "u2 text");
    for (const RecordedRequest& r : sentWith("/journal", QStringLiteral("u1")))
        EXPECT_EQ(r.json().value("content", ""), "u1 text");
}

// Every custom id of the app: u1's queued change and u2's change of the same id both reach the server, each with
// its own account's session, and u2's lookups by that id never see u1's entry.
TEST_F(OutboxAccountsTest, EveryCustomIdHoldsWithinOneAccount) {
    madeUpLists({QStringLiteral("/syllabus")}); // the ids are the app's, this path a stand-in
    for (const CustomIdCase& c : customIdCases()) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        signIn(QStringLiteral("u1"));
        const QByteArray method = c.method.toLatin1();
        serverDown(method, c.path);
        const Json u1Body{{"by", "u1"}};
        const FirstTry u1 = runTask(sync().submit(c.path, c.method, u1Body, std::nullopt, c.customId));
        EXPECT_EQ(u1.outcome, FirstTry::Outcome::Waiting);

        signIn(QStringLiteral("u2"));
        serverUp(method, c.path);
        for (const SyncAction& queued : store().getOutbox()) EXPECT_FALSE(sync().isQueuedAs(queued, c.customId));
        const Json u2Body{{"by", "u2"}};
        const FirstTry u2 = runTask(sync().submit(c.path, c.method, u2Body, std::nullopt, c.customId));
        EXPECT_EQ(u2.outcome, FirstTry::Outcome::Sent);
        waitIdle();
        ASSERT_EQ(store().getOutbox().size(), 1u);
        EXPECT_EQ(store().getOutbox()[0].userId, QStringLiteral("u1"));

        signIn(QStringLiteral("u1"));
        ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
        waitIdle();
        const QList<RecordedRequest> byU1 = sentWith(c.path, QStringLiteral("u1"));
        const QList<RecordedRequest> byU2 = sentWith(c.path, QStringLiteral("u2"));
        ASSERT_EQ(byU1.size(), 2); // the failed first try and the replay
        EXPECT_EQ(byU1[1].json(), u1Body);
        ASSERT_EQ(byU2.size(), 1);
        EXPECT_EQ(byU2[0].json(), u2Body);
    }
}

// An entry stored before accounts scoped custom ids (the custom id as its id, its account beside it) loads,
// is replaced by its own account's newer change, and never by another account's.
TEST_F(OutboxAccountsTest, AnEntryStoredUnderTheCustomIdIsReplacedOnlyByItsOwnAccount) {
    serverDown("PATCH", "/user/profile");
    queue({action(QStringLiteral("user_profile_patch"), QStringLiteral("PATCH"), QStringLiteral("/user/profile"),
                  Json{{"name", "Old u1"}})});
    signIn(QStringLiteral("u2"));
    (void)runTask(sync().submit(QStringLiteral("/user/profile"), QStringLiteral("PATCH"), Json{{"name", "u2"}},
                                std::nullopt, QStringLiteral("user_profile_patch")));
    signIn(QStringLiteral("u1"));
    waitIdle();
    (void)runTask(sync().submit(QStringLiteral("/user/profile"), QStringLiteral("PATCH"), Json{{"name", "New u1"}},
                                std::nullopt, QStringLiteral("user_profile_patch")));
    waitIdle();
    QStringList kept;
    for (const SyncAction& a : store().getOutbox())
        kept << a.userId.value_or(QString()) + u':' + json::str(a.payload, {"name"});
    kept.sort();
    EXPECT_EQ(kept, QStringList({QStringLiteral("u1:New u1"), QStringLiteral("u2:u2")}));
}

// Two quick changes of one habit; the user signs out while the first is held; that try ends while nobody is
// signed in. The same account signs in again: the second change counts and goes with the sign-in's replay.
TEST_F(OutboxAccountsTest, AChangeHeldBehindATryThatEndedSignedOutGoesWithTheNextSignIn) {
    ScriptedResponse held = ScriptedResponse::json(200, {{"id", "h1"}});
    held.held = true;
    server->route("PATCH", "/habits/h1", held);
    QCoro::Task<FirstTry> first =
        sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"name", "Older"}});
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));
    const FirstTry second =
        runTask(sync().submit(QStringLiteral("/habits/h1"), QStringLiteral("PATCH"), Json{{"name", "Newer"}}));
    EXPECT_EQ(second.outcome, FirstTry::Outcome::Waiting);
    EXPECT_EQ(sync().pendingCount(), 0); // quiet behind the try on its way

    ApiClient::instance().clearTokens();
    sync().setCurrentUserId(QString());
    server->route("PATCH", "/habits/h1", ScriptedResponse::json(200, {{"id", "h1"}}));
    server->releaseHeld();
    EXPECT_TRUE(runTask(std::move(first)).sent());
    waitIdle();
    EXPECT_EQ(server->requestsTo("/habits/h1").size(), 1);

    ApiClient::instance().setTokens(QStringLiteral("token-u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return server->requestsTo("/habits/h1").size() == 2; }, 5000));
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/habits/h1");
    EXPECT_EQ(sent[1].json(), Json({{"name", "Newer"}}));
    EXPECT_EQ(sent[1].header("Authorization"), QByteArray("Bearer token-u1"));
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_EQ(sync().pendingCount(), 0);
}

// The day is deleted while its save is on its first try: the deletion waits for the save's answer, then goes;
// the save's late answer does not bring the day back.
TEST_F(OutboxAccountsTest, ADeletionWaitsForTheDaysSaveOnItsWayAndTheDayStaysDeleted) {
    auto& journal = JournalService::instance();
    ScriptedResponse held = ScriptedResponse::json(
        200, {{"data", {{"id", "j1"}, {"date", "2025-03-03"}, {"content", "Saved"}, {"reflection", "Saved"}}}});
    held.held = true;
    server->route("PUT", "/journal", held);
    server->route("DELETE", "/journal", ScriptedResponse::json(200, {{"success", true}}));
    QCoro::Task<JournalSaveResult> save = journal.saveJournalEntry(accountsEntry(QStringLiteral("Saved")));
    ASSERT_TRUE(waitUntil([&] { return server->heldCount() == 1; }));

    const JournalDeleteOutcome deleted = runTask(journal.deleteJournalEntry(QStringLiteral("j1"), kAccountsDayKey));
    EXPECT_EQ(deleted, JournalDeleteOutcome::queued);
    QTest::qWait(200); // nothing may go while the save is unanswered
    EXPECT_TRUE(server->requestsTo("/journal").size() == 1) << "the deletion overtook the save";
    EXPECT_FALSE(journal.getCachedJournalForDate(kAccountsDay));

    server->releaseHeld();
    const JournalSaveResult saved = runTask(std::move(save));
    EXPECT_TRUE(saved.deleted);
    ASSERT_TRUE(waitUntil([&] { return store().getOutbox().empty(); }));
    waitIdle();
    const QList<RecordedRequest> sent = server->requestsTo("/journal");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].method, "PUT");
    EXPECT_EQ(sent[1].method, "DELETE");
    EXPECT_FALSE(journal.getCachedJournalForDate(kAccountsDay));
}
