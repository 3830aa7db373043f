// A list the store file holds but could not give when it was first read is not taken for empty: that read shows
// nothing and is not kept, the write made after it is refused as a full disk's would be, and nothing of the list
// is lost. Once a read of it has gone through, writes go through again.
#include "QtPrinters.h"
#include "StoreFault.h"
#include "StoreFixture.h"

#include "constants/StoreKeys.h"
#include "store/LocalSave.h"
#include "store/Preferences.h"

#include <functional>
#include <string_view>

using testing_support::ListsUnreadable;

namespace {

class UnreadListTest : public StoreFixture {
protected:
    // The list under key as a fresh handle on the same file reads it.
    QStringList listOnDisk(const QString& key) {
        const std::optional<QStringList> list = Preferences::open(storeFolder())->getStringList(key);
        return list.value_or(QStringList());
    }
};

SyncAction unreadQueued(const char* id) {
    SyncAction a;
    a.id = QString::fromLatin1(id);
    a.method = QStringLiteral("PATCH");
    a.endpoint = QStringLiteral("/notes/") + a.id;
    a.payload = Json{{"title", id}};
    a.createdAt = QDateTime::currentDateTime();
    a.userId = QStringLiteral("u1");
    return a;
}

struct UnreadListCase {
    const char* name;
    QString key;
    std::function<void(LocalStorageService&, const char* id)> add; // one element written as a change would
    std::function<QStringList(LocalStorageService&)> ids;          // what a read shows
};

const QString kUnreadMessage = QStringLiteral("Could not save on this device: no such table: list_items.");

} // namespace

TEST_F(UnreadListTest, AListWhoseFirstReadFailsKeepsEveryElementAndRefusesTheWriteMadeAfterIt) {
    const UnreadListCase cases[] = {
        {"the outbox", StoreKeys::syncOutbox,
         [](LocalStorageService& s, const char* id) { s.enqueueAction(unreadQueued(id)); },
         [](LocalStorageService& s) {
             QStringList ids;
             for (const SyncAction& a : s.getOutbox()) ids << a.id;
             return ids;
         }},
        {"a list of records", StoreKeys::notes,
         [](LocalStorageService& s, const char* id) {
             s.upsertEntity(StoreKeys::notes, QString::fromLatin1(id), Json{{"id", id}, {"title", id}});
         },
         [](LocalStorageService& s) {
             QStringList ids;
             for (const Json& note : s.getEntityList(StoreKeys::notes)) ids << json::idText(note["id"]);
             return ids;
         }},
        {"a record deleted", StoreKeys::notes,
         [](LocalStorageService& s, const char* id) { s.deleteEntity(StoreKeys::notes, QString::fromLatin1(id)); },
         [](LocalStorageService& s) {
             QStringList ids;
             for (const Json& note : s.getEntityList(StoreKeys::notes)) ids << json::idText(note["id"]);
             return ids;
         }},
    };
    for (const UnreadListCase& c : cases) {
        SCOPED_TRACE(c.name);
        prefs().remove(c.key);
        const bool deletes = std::string_view(c.name) == "a record deleted";
        for (const char* id : {"a", "b", "c"})
            (deletes ? cases[1] : c).add(store(), id);
        const QStringList stored = c.ids(store());
        ASSERT_EQ(stored, (QStringList{"a", "b", "c"}));
        const QStringList rows = listOnDisk(c.key);
        reopenStore(); // the list stays in the file until it is first used, as after a start

        {
            ListsUnreadable away(prefs());
            EXPECT_TRUE(c.ids(store()).isEmpty()) << "the first read fails";
        }
        // The file reads again, but what was made of that read is not written over the list.
        try {
            LocalSave::run(store(), [&] { c.add(store(), deletes ? "b" : "d"); });
            ADD_FAILURE() << "the write made after a failed read went through";
        } catch (const LocalSaveError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), kUnreadMessage);
        }
        EXPECT_EQ(listOnDisk(c.key), rows);
        EXPECT_EQ(c.ids(store()), stored) << "the failed read was kept";

        // After a read that went through, the same write goes through.
        LocalSave::run(store(), [&] { c.add(store(), deletes ? "b" : "d"); });
        const QStringList after = deletes ? QStringList{"a", "c"} : QStringList{"a", "b", "c", "d"};
        EXPECT_EQ(c.ids(store()), after);
        reopenStore();
        EXPECT_EQ(c.ids(store()), after);
    }
}

TEST_F(UnreadListTest, AWriteWhileTheListStillCannotBeReadIsRefusedAndTheOutboxIsNeverWrittenOver) {
    for (const char* id : {"a", "b", "c"})
        store().enqueueAction(unreadQueued(id));
    const QStringList rows = listOnDisk(StoreKeys::syncOutbox);
    reopenStore();
    {
        ListsUnreadable away(prefs());
        const std::function<void()> writes[] = {
            [&] { store().enqueueAction(unreadQueued("d")); },
            [&] { store().removeAction(QStringLiteral("a"), QStringLiteral("u1")); },
            [&] { store().removeAction(QStringLiteral("a")); },
            [&] { store().updateAction(unreadQueued("b")); },
            [&] { (void)store().hasAction(QStringLiteral("a")); },
            [&] { (void)store().readOutbox(); },
        };
        for (size_t i = 0; i < std::size(writes); ++i) {
            SCOPED_TRACE(i);
            EXPECT_THROW(writes[i](), StoreError);
        }
        EXPECT_TRUE(store().getOutbox().empty());
    }
    EXPECT_EQ(listOnDisk(StoreKeys::syncOutbox), rows);
    EXPECT_EQ(store().getOutbox().size(), 3u);
    EXPECT_TRUE(store().hasAction(QStringLiteral("a"), QStringLiteral("u1")));
}

TEST_F(UnreadListTest, TheStoreRefusesToWriteOverAListItCouldNotRead) {
    const QString key = QStringLiteral("svo_test_unread_list");
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    const std::function<void(Preferences&)> writes[] = {
        [&](Preferences& p) { p.setStringList(key, {QStringLiteral("d")}); },
        [&](Preferences& p) { p.changeStringList(key, {{}, {}, {QStringLiteral("d")}}); },
    };
    for (size_t i = 0; i < std::size(writes); ++i) {
        SCOPED_TRACE(i);
        prefs().setStringList(key, abc);
        reopenStore();
        {
            ListsUnreadable away(prefs());
            try {
                writes[i](prefs());
                ADD_FAILURE() << "a list that could not be read was written";
            } catch (const StoreError& e) {
                EXPECT_EQ(e.reason(), QStringLiteral("no such table: list_items."));
                EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("so it was not written")))
                    << e.what();
            }
        }
        EXPECT_EQ(prefs().getStringList(key), abc);
        EXPECT_EQ(listOnDisk(key), abc);
    }
}
