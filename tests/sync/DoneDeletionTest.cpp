// A replayed deletion the server answers 404 finds the record gone, which is what the user asked: it settles as
// done, with nothing told. A 404 on any other change is still a refusal the user hears of.
#include "SyncFixture.h"

#include <QSignalSpy>

using testing_support::LogCapture;
using testing_support::ScriptedResponse;

namespace {

class DoneDeletionTest : public SyncFixture {};

TEST_F(DoneDeletionTest, AReplayedDeletionAnsweredNotFoundSettlesUntoldWhileAnEditIsStillTold) {
    struct Case {
        SyncAction action;
        const char* answer; // the server's 404 message
        bool told; // documents the case: only the edit is named in the message below
    };
    const std::vector<Case> cases{
        // A to-do deleted offline, and on another device meanwhile.
        {action("a1", "DELETE", "/todos/t1"), "To-do not found", false},
        // A journal day whose save never reached the server, deleted afterwards: both ways of deleting it.
        {action("journal_delete_2026-12-01", "DELETE", "/journal?date=2026-12-01"), "No entry for this day", false},
        {action("journal_delete_2026-12-02", "DELETE", "/journal/j9"), "Entry not found", false},
        // An edit of a record that is gone did not happen.
        {action("a4", "PATCH", "/todos/t2", Json{{"title", "Buy milk"}}), "To-do not found", true},
    };
    for (const Case& c : cases) {
        const QString path = c.action.endpoint.section(u'?', 0, 0);
        server->route(c.action.method.toLatin1(), path, ScriptedResponse::json(404, {{"message", c.answer}}));
        store().enqueueAction(c.action);
    }
    sync().refreshStatus();
    QSignalSpy told(&sync(), &SyncService::replayRefused);
    LogCapture log;

    const SyncResult result = runSync();
    waitIdle();

    EXPECT_TRUE(result.success) << result.message.toStdString();
    EXPECT_TRUE(store().getOutbox().empty()) << outboxEndpoints().join(u';').toStdString();
    EXPECT_EQ(sync().pendingCount(), 0);
    EXPECT_EQ(replayed().size(), qsizetype(cases.size()));
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), u"Could not save the to-do \"Buy milk\": To-do not found");
    // Each stays in the log.
    for (const Case& c : cases)
        EXPECT_TRUE(log.contains(QStringLiteral("[Sync Discarding Unrecoverable 404 Mutation]: ") + c.action.endpoint))
            << c.action.endpoint.toStdString();
}

} // namespace
