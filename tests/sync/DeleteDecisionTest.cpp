// What deleting a record may do while its create is in the outbox, the same for every kind: a create that never
// left goes with the record's changes behind it; one that may have reached the server stays, and the deletion
// follows it under the temporary id.
#include "SyncFixture.h"

#include "services/sync/DeleteDecision.h"
#include "services/sync/MadeWithoutId.h"

#include <functional>

namespace {

using Step = DeleteDecision::Step;

class DeleteDecisionTest : public SyncFixture {
protected:
    // Builds a new DeleteDecision on each call, so the answer comes from what the sync service and
    // the store hold at that moment.
    DeleteDecision::Deletion decide(const QString& list, const QString& id) {
        return DeleteDecision(sync(), store()).of(list, id);
    }
};

// Each row sets up its state, asks for one decision, then checks the step, the id and the outbox.
// The decision itself takes queued changes away: in the first row three are queued and only the
// one for g9 is left.
TEST_F(DeleteDecisionTest, ACreateThatMayHaveLeftIsFollowedAndOneThatNeverLeftIsWithdrawn) {
    struct Case {
        const char* name;
        QString list;
        QString id;
        // Run inside the loop after the reset, not while the table is built, so one row's changes
        // are not wiped by or mixed with another's.
        std::function<void()> before; // what the outbox holds of the record
        Step step;
        // Differs from id only where a swap is known: hb_1 goes as h77.
        QString goesAs;       // the id the deletion goes under
        // A row that Follows lists no DELETE here: the decision only names the step and leaves the
        // deletion for its caller to queue.
        QStringList leftQueued; // the outbox afterwards
    };
    // The attempts count separates the first two rows: 0 is withdrawn, 1 is followed.
    const auto create = [](const QString& id, const QString& list, int attempts) {
        SyncAction made = action(QStringLiteral("create_") + id, QStringLiteral("POST"), list, Json{{"title", "x"}}, id);
        made.attempts = attempts;
        return made;
    };
    // The last two rows prepare nothing and differ only in list and id, yet ss_4 Goes while ts_1
    // is DeviceOnly.
    const Case cases[] = {
        {"a goal whose create never left, with an edit behind it", QStringLiteral("/study-goals"), QStringLiteral("gl_1"),
         [&] {
             queue({create("gl_1", "/study-goals", 0),
                    action("e1", "PATCH", "/study-goals/gl_1", Json{{"title", "y"}}),
                    action("o1", "PATCH", "/study-goals/g9", Json{{"title", "other"}})});
         },
         Step::Withdrawn, QStringLiteral("gl_1"), {QStringLiteral("PATCH /study-goals/g9")}},
        {"a to-do whose create was tried", QStringLiteral("/todos"), QStringLiteral("td_1"),
         [&] { queue({create("td_1", "/todos", 1)}); }, Step::Follows, QStringLiteral("td_1"),
         {QStringLiteral("POST /todos")}},
        {"an exam whose create was queued when the app started", QStringLiteral("/exams"), QStringLiteral("ex_1"),
         [&] {
             server->route("POST", "/exams", ScriptedResponse::json(503, {{"message", "down"}}));
             queue({create("ex_1", "/exams", 0)});
             // Queued with 0 attempts like the goal, but a restart lies between, so the create is
             // followed rather than withdrawn. The 503 keeps it from being accepted, so it is
             // still queued afterwards.
             restartApp();
             waitIdle();
         },
         Step::Follows, QStringLiteral("ex_1"), {QStringLiteral("POST /exams")}},
        {"a note made without its id", QStringLiteral("/notes"), QStringLiteral("nt_1"),
         [&] {
             // The outbox stays empty here; this remembered entry alone makes the deletion follow.
             MadeWithoutId::Made made;
             made.localId = QStringLiteral("nt_1");
             made.account = QStringLiteral("u1");
             made.list = QStringLiteral("/notes");
             MadeWithoutId(store()).remember(made);
         },
         Step::Follows, QStringLiteral("nt_1"), {}},
        {"a habit whose create was answered", QStringLiteral("/habits"), QStringLiteral("hb_1"),
         [&] { sync().rememberSwap(QStringLiteral("hb_1"), QStringLiteral("h77")); }, Step::Goes,
         QStringLiteral("h77"), {}},
        {"a session of the server", QStringLiteral("/study-sessions"), QStringLiteral("ss_4"), [] {},
         Step::Goes, QStringLiteral("ss_4"), {}},
        {"a slot that only this device held", QStringLiteral("/timetables/t1/slots"), QStringLiteral("ts_1"),
         [] {}, Step::DeviceOnly, QStringLiteral("ts_1"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one store, so the entry for nt_1 and any queued changes must go before
        // the next row. Swaps are not cleared, which is why each row needs an id of its own.
        store().saveGenericJson(QStringLiteral("svo_sync_made_without_id"), Json::object());
        for (const SyncAction& queued : store().getOutbox()) store().removeAction(queued.id, QStringLiteral("u1"));
        c.before();

        const DeleteDecision::Deletion deletion = decide(c.list, c.id);
        EXPECT_EQ(deletion.step, c.step);
        EXPECT_EQ(deletion.id, c.goesAs);
        EXPECT_EQ(outboxEndpoints(), c.leftQueued);
    }
}

} // namespace
