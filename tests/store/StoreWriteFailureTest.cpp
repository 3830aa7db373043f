// A write the store file refuses (a read-only store, a full disk) leaves the store showing what the file holds.
#include "StoreFault.h"
#include "StoreFixture.h"

#include "constants/StoreKeys.h"
#include "store/Preferences.h"

#include <QSignalSpy>
#include <functional>

using testing_support::StoreFault;

namespace {

// The tests compare two views of the store file: the fixture's own handle, which may hold values
// in memory, and a second handle opened on the same folder. A refused write must leave both
// showing the old value.
class StoreWriteFailureTest : public StoreFixture {
protected:
    // What a fresh handle on the same file reads under key (absent: nullopt).
    std::optional<Preferences::Value> onDisk(const QString& key) {
        auto other = Preferences::open(storeFolder());
        return other->get(key);
    }
};

// before builds the starting state while the store is writable. write runs twice, first under the
// fault, where it must throw StoreError, and then again once the fault is gone, so it has to make
// sense from the same starting state both times.
struct WriteCase {
    const char* name;
    std::function<void(LocalStorageService&)> before;
    std::function<void(LocalStorageService&)> write;
};

const QString kWrittenKey = QStringLiteral("svo_test_key");

Json storedRecord(const char* id, const char* title) { return Json{{"id", id}, {"title", title}}; }

// attempts keeps its default of 0, which the outbox test relies on when it lists the queue as
// id:attempts.
SyncAction queuedTodo(const char* id) {
    SyncAction a;
    a.id = QString::fromLatin1(id);
    a.method = QStringLiteral("POST");
    a.endpoint = QStringLiteral("/todos");
    a.createdAt = QDateTime::currentDateTime();
    return a;
}

} // namespace

TEST_F(StoreWriteFailureTest, EveryKindOfWriteThatFailsLeavesWhatTheFileHolds) {
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The cases pair a starting state with a write, including writes that turn one kind of value
    // into another, such as a text over a list. The three groups given to changeStringList are
    // removals, replacements and appended elements, in that order.
    const WriteCase cases[] = {
        {"a new text", [](auto&) {}, [](auto& s) { s.prefs().setString(kWrittenKey, QStringLiteral("new")); }},
        {"a text over a text never read", [](auto& s) { s.prefs().setString(kWrittenKey, QStringLiteral("old")); },
         [](auto& s) { s.prefs().setString(kWrittenKey, QStringLiteral("new")); }},
        {"an integer", [](auto& s) { s.prefs().setInt(kWrittenKey, 1); }, [](auto& s) { s.prefs().setInt(kWrittenKey, 2); }},
        {"a number", [](auto& s) { s.prefs().setDouble(kWrittenKey, 1.5); }, [](auto& s) { s.prefs().setDouble(kWrittenKey, 2.5); }},
        {"a flag", [](auto& s) { s.prefs().setBool(kWrittenKey, true); }, [](auto& s) { s.prefs().setBool(kWrittenKey, false); }},
        {"a text over a list", [&](auto& s) { s.prefs().setStringList(kWrittenKey, abc); },
         [](auto& s) { s.prefs().setString(kWrittenKey, QStringLiteral("new")); }},
        {"a new list", [](auto&) {}, [&](auto& s) { s.prefs().setStringList(kWrittenKey, abc); }},
        {"a list over a list", [&](auto& s) { s.prefs().setStringList(kWrittenKey, abc); },
         [](auto& s) { s.prefs().setStringList(kWrittenKey, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("c")}); }},
        {"elements appended", [&](auto& s) { s.prefs().setStringList(kWrittenKey, abc); },
         [](auto& s) { s.prefs().changeStringList(kWrittenKey, {{}, {}, {QStringLiteral("d"), QStringLiteral("e")}}); }},
        {"elements removed and replaced", [&](auto& s) { s.prefs().setStringList(kWrittenKey, abc); },
         [](auto& s) { s.prefs().changeStringList(kWrittenKey, {{0, 2}, {{1, QStringLiteral("y")}}, {QStringLiteral("z")}}); }},
        {"a removed text", [](auto& s) { s.prefs().setString(kWrittenKey, QStringLiteral("old")); },
         [](auto& s) { s.prefs().remove(kWrittenKey); }},
        {"a removed list", [&](auto& s) { s.prefs().setStringList(kWrittenKey, abc); }, [](auto& s) { s.prefs().remove(kWrittenKey); }},
        {"a record upserted", [](auto& s) { s.saveEntity(kWrittenKey, storedRecord("1", "old")); },
         [](auto& s) { s.saveEntity(kWrittenKey, storedRecord("1", "new")); }},
        {"a record deleted", [](auto& s) { s.saveEntity(kWrittenKey, storedRecord("1", "old")); },
         [](auto& s) { s.deleteEntity(kWrittenKey, QStringLiteral("1")); }},
        {"a JSON object", [](auto& s) { s.saveGenericJson(kWrittenKey, Json{{"v", 1}}); },
         [](auto& s) { s.saveGenericJson(kWrittenKey, Json{{"v", 2}}); }},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one key, so what the previous case's last write left is cleared first.
        // Without this, "a new list" would start from an existing value instead of an absent one.
        prefs().remove(kWrittenKey);
        c.before(store());
        reopenStore(); // texts are then read on first use, as after a start
        const std::optional<Preferences::Value> before = onDisk(kWrittenKey);
        const JsonList listBefore = store().getEntityList(kWrittenKey);
        // Attached after the setup writes, so that only a signal from the refused write can be
        // counted.
        QSignalSpy changed(&prefs(), &Preferences::changed);
        {
            // The fault lasts as long as this block; the checks below and the repeated write run
            // with the store writable again.
            StoreFault fault(prefs(), StoreFault::Kind::ReadOnly);
            EXPECT_THROW(c.write(store()), StoreError);
        }
        // For "an integer" the file holds 1 and the write of 2 throws, so this handle must still
        // give 1. A value changed in memory ahead of the failed write would show here, and a
        // half-finished write in the file would show in the next check.
        EXPECT_EQ(prefs().get(kWrittenKey), before);
        EXPECT_EQ(onDisk(kWrittenKey), before);
        EXPECT_EQ(store().getEntityList(kWrittenKey), listBefore);
        EXPECT_EQ(changed.count(), 0) << "a change that was not written was announced";
        // The next write of the same key, once the store can write, is whole.
        c.write(store());
        // Leftovers of the failed attempt would make the two views differ. Had "elements appended"
        // kept d and e in memory, the repeat would add them a second time there but only once in
        // the file.
        EXPECT_EQ(onDisk(kWrittenKey), prefs().get(kWrittenKey));
    }
}

TEST_F(StoreWriteFailureTest, TheOutboxKeepsItsQueueWhenItCannotBeWritten) {
    store().enqueueAction(queuedTodo("a1"));
    store().enqueueAction(queuedTodo("a2"));
    // A new id, an id already queued, a removal and an update: the four ways this test tries to
    // change the queue.
    const std::function<void()> writes[] = {
        [&] { store().enqueueAction(queuedTodo("a3")); },
        [&] { store().enqueueAction(queuedTodo("a1")); },
        [&] { store().removeAction(QStringLiteral("a2")); },
        [&] {
            SyncAction changed = queuedTodo("a1");
            // A count other than 0 makes a leaked update visible, as a1:3 in place of a1:0.
            changed.attempts = 3;
            store().updateAction(changed);
        },
    };
    // The writes follow one another on the same handle without a reopen, so a trace left by one
    // refused write would also upset the checks of the next.
    for (size_t i = 0; i < std::size(writes); ++i) {
        SCOPED_TRACE(i);
        {
            StoreFault fault(prefs(), StoreFault::Kind::ReadOnly);
            EXPECT_THROW(writes[i](), StoreError);
        }
        QStringList ids;
        // One text per action covers membership, order and attempts together: a leaked a3 would
        // add a3:0, and a lost a2 would shorten the list.
        for (const SyncAction& a : store().getOutbox()) ids << a.id + u':' + QString::number(a.attempts);
        EXPECT_EQ(ids, (QStringList{"a1:0", "a2:0"}));
        EXPECT_EQ(onDisk(StoreKeys::syncOutbox), prefs().get(StoreKeys::syncOutbox));
    }
    // Writable again: the queue changes element by element as before.
    store().enqueueAction(queuedTodo("a3"));
    // Exactly three, a1, a2 and the a3 just queued, shows that the earlier refused a3 did not stay
    // behind.
    EXPECT_EQ(store().getOutbox().size(), 3u);
    EXPECT_EQ(onDisk(StoreKeys::syncOutbox), prefs().get(StoreKeys::syncOutbox));
}

TEST_F(StoreWriteFailureTest, AFullDiskSaysSoKeepsTheFileSoundAndSavesOnceThereIsRoom) {
    prefs().setString(kWrittenKey, QStringLiteral("old"));
    const QString large(20000, u'x'); // more than the pages the file has
    {
        StoreFault fault(prefs(), StoreFault::Kind::Full);
        // Caught by hand rather than with EXPECT_THROW because the message is checked too: it has
        // to end with the store's file path and SQLite's own text for a full disk.
        try {
            prefs().setString(kWrittenKey, large);
            ADD_FAILURE() << "a full disk took the write";
        } catch (const StoreError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(prefs().filePath() + QStringLiteral(": database or disk is full.")))
                << e.what();
        }
        EXPECT_EQ(prefs().getString(kWrittenKey), u"old");
        // Checked while the disk still counts as full, so the file has to be sound straight after
        // the failure and not just after a later successful write.
        EXPECT_EQ(StoreFault::integrityCheck(prefs()), u"ok");
    }
    prefs().setString(kWrittenKey, large);
    // Reopening makes the next read come from the file, not from the value the handle was just
    // given.
    reopenStore();
    EXPECT_EQ(prefs().getString(kWrittenKey), large);
    EXPECT_EQ(StoreFault::integrityCheck(prefs()), u"ok");
}
