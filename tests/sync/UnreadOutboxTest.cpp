// An outbox the store could not read takes no change: a change made then is told and kept nowhere, the queue keeps
// every change it held, and once the outbox reads again the next change is kept and queued.
#include "QtPrinters.h"
#include "StoreFault.h"
#include "sync/SyncFixture.h"

#include "store/LocalSave.h"

using testing_support::ListsUnreadable;
using testing_support::runTask;

namespace {

const QString kUnreadOutboxRecordKey = QStringLiteral("svo_test_record");

class UnreadOutboxTest : public SyncFixture {
protected:
    // A change as a feature makes it: its record written on this device, then its request queued.
    void change(const char* title) {
        LocalSave::runThenQueue(store(), [&] { store().saveGenericJson(kUnreadOutboxRecordKey, Json{{"title", title}}); });
        // It names a to-do made offline, whose create the outbox holds: read as empty, the outbox would make it look
        // like a change of a record that never reached the server, dropped unsent.
        runTask(sync().recordMutation(QStringLiteral("/todos/td_1"), QStringLiteral("PATCH"), Json{{"title", title}}));
    }
    QStringList outboxIds() {
        QStringList ids;
        for (const SyncAction& a : store().getOutbox()) ids << a.id;
        return ids;
    }
};

} // namespace

TEST_F(UnreadOutboxTest, AChangeMadeWhileTheOutboxCannotBeReadIsToldAndKeptNowhere) {
    ConnectivityService::instance().reportUnreachable();
    queue({action("a", "POST", "/todos", Json{{"title", "Read"}}, QStringLiteral("td_1")), action("b", "PATCH", "/goals/g2"),
           action("c", "PATCH", "/goals/g3")});
    // The app starts again while the outbox cannot be read.
    reopenStore();
    {
        ListsUnreadable away(prefs());
        installFakeClock();
        ApiClient::instance().setBaseUrl(server->apiBase());
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        ConnectivityService::instance().reportUnreachable();
        sync().setCurrentUserId(QStringLiteral("u1"));
        sync().init();
        try {
            change("typed");
            ADD_FAILURE() << "a change was taken while the outbox could not be read";
        } catch (const LocalSaveError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("Could not save on this device: no such table: list_items."));
        }
        EXPECT_FALSE(store().getGenericJson(kUnreadOutboxRecordKey)) << "the change's record was kept without its request";
    }
    EXPECT_EQ(outboxIds(), (QStringList{"a", "b", "c"}));

    change("typed");
    EXPECT_EQ(store().getGenericJson(kUnreadOutboxRecordKey), (Json{{"title", "typed"}}));
    ASSERT_EQ(store().getOutbox().size(), 4u);
    EXPECT_EQ(store().getOutbox().back().endpoint, QStringLiteral("/todos/td_1"));
    reopenStore();
    EXPECT_EQ(store().getOutbox().size(), 4u);
}
