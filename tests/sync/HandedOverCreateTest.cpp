// A create found queued when the app started may have reached the server before the app stopped. Its session,
// begun under an id made up on this device, is handed to its account before the record is deleted: the deletion
// still follows the create to the server.
#include "SyncFixture.h"

#include "services/sync/DeleteDecision.h"
#include "services/sync/IdSwaps.h"
#include "services/sync/MadeWithoutId.h"
#include "store/DeviceDataOwner.h"
#include "store/MadeUpAccounts.h"

namespace {

class HandedOverCreateTest : public SyncFixture {};

TEST_F(HandedOverCreateTest, ACreateQueuedAtStartStillFollowedAfterItsSessionIsHandedOver) {
    const QString madeUp = MadeUpAccounts::newId();
    sync().setCurrentUserId(madeUp);
    DeviceDataOwner::claim(store(), madeUp);
    const QString local = QStringLiteral("gl_1765000000700");
    // The app stopped while the goal's create was out: it is in the outbox, untried as far as the outbox knows.
    queue({action(QStringLiteral("create_") + local, QStringLiteral("POST"), QStringLiteral("/study-goals"),
                  Json{{"title", "Finish optics"}}, local, madeUp)});

    // The next start cannot reach the server.
    const quint16 port = server->port();
    server->stop();
    restartApp(madeUp);
    waitIdle();
    ASSERT_EQ(outboxEndpoints(), QStringList({QStringLiteral("POST /study-goals")}));
    // Before the hand-over the outbox knows the create may have left.
    ASSERT_TRUE(sync().queuedCreate(local).has_value());
    ASSERT_TRUE(sync().mayHaveLeft(*sync().queuedCreate(local)));

    // An answer proves whose the session is: its work becomes the account's.
    DeviceDataOwner::adopt(store(), madeUp, QStringLiteral("u1"));
    IdSwaps(store()).giveTo(madeUp, QStringLiteral("u1"));
    MadeWithoutId(store()).giveTo(madeUp, QStringLiteral("u1"));
    sync().handedOver(madeUp, QStringLiteral("u1"));
    sync().setCurrentUserId(QStringLiteral("u1"));

    ASSERT_TRUE(sync().queuedCreate(local).has_value());
    EXPECT_TRUE(sync().mayHaveLeft(*sync().queuedCreate(local)));
    const DeleteDecision::Deletion deletion = DeleteDecision(sync(), store()).of(QStringLiteral("/study-goals"), local);
    EXPECT_EQ(deletion.step, DeleteDecision::Step::Follows);
    EXPECT_EQ(outboxEndpoints(), QStringList({QStringLiteral("POST /study-goals")}));
    ASSERT_TRUE(server->start(port));
}

} // namespace
