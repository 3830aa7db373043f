// A list of records is kept one row per record: a write touches the rows of the records it adds, changes or
// removes and no other, a list of the earlier form (one JSON text) is read as it is and converted on its first
// write, and a write that cannot be finished leaves the list as it was.
#include "LogCapture.h"
#include "StoreFault.h"
#include "StoreFixture.h"
#include "WrittenBytes.h"

#include "constants/StoreKeys.h"
#include "store/LocalSave.h"
#include "store/Preferences.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>

using testing_support::LogCapture;
using testing_support::StoreFault;
using testing_support::WrittenBytes;

namespace {

constexpr int kRowsListSize = 40;
const QString kRowsKey = StoreKeys::notes;

// Each record carries a body long enough that rewriting a neighbour would show in the bytes written, and a count,
// which a record made in memory holds as a signed number and one read back from the file as an unsigned one.
Json rowsRecord(int i, const char* title = "page") {
    return Json{{"id", "n" + std::to_string(i)},
                {"title", title},
                {"position", i},
                {"content", std::string(2000, char('a' + i % 26))}};
}

JsonList rowsList() {
    JsonList list;
    for (int i = 0; i < kRowsListSize; ++i)
        list.push_back(rowsRecord(i));
    return list;
}

class EntityRowsTest : public StoreFixture {
protected:
    // What a fresh handle on the same file reads under key.
    std::optional<Preferences::Value> onDisk(const QString& key) { return Preferences::open(storeFolder())->get(key); }

    // The list as the earlier version wrote it: one JSON text under its key.
    void writeEarlierForm(const QString& key, const JsonList& list) {
        Preferences::open(storeFolder())->setString(key, QString::fromStdString(json::dump(Json(list))));
        reopenStore();
    }
};

struct ListOperation {
    const char* name;
    std::function<void(LocalStorageService&)> write;
    std::function<void(JsonList&)> expect; // the same change made to the list in memory
    int records = 1;                         // how many records' rows the write may touch
};

} // namespace

TEST_F(EntityRowsTest, EachWriteTouchesOnlyTheRecordsItChangesAndReadsBackAfterAReopen) {
    const qint64 recordBytes = qint64(json::dump(rowsRecord(0)).size());
    const ListOperation operations[] = {
        {"a new record goes first", [](auto& s) { s.saveEntity(kRowsKey, rowsRecord(99, "new")); },
         [](JsonList& l) { l.insert(l.begin(), rowsRecord(99, "new")); }},
        {"a record replaced in place", [](auto& s) { s.saveEntity(kRowsKey, rowsRecord(7, "edited")); },
         [](JsonList& l) { l[7] = rowsRecord(7, "edited"); }},
        {"a record upserted at the end",
         [](auto& s) { s.upsertEntity(kRowsKey, QStringLiteral("n99"), rowsRecord(99, "new")); },
         [](JsonList& l) { l.push_back(rowsRecord(99, "new")); }},
        {"a temporary record takes the server's id",
         [](auto& s) { s.upsertEntity(kRowsKey, QStringLiteral("n3"), rowsRecord(77, "from server")); },
         [](JsonList& l) { l[3] = rowsRecord(77, "from server"); }},
        {"a record deleted", [](auto& s) { s.deleteEntity(kRowsKey, QStringLiteral("n20")); },
         [](JsonList& l) { l.erase(l.begin() + 20); }},
        {"the list saved whole with one record changed",
         [](auto& s) {
             JsonList l = rowsList();
             l[12]["title"] = "fetched again";
             s.saveEntityList(kRowsKey, l);
         },
         [](JsonList& l) { l[12]["title"] = "fetched again"; }},
        // A fetch that changed two records far apart: the ones between are the same texts made again.
        {"the list saved whole with two records changed far apart",
         [](auto& s) {
             JsonList l = rowsList();
             l[2]["title"] = "fetched again";
             l[35]["title"] = "fetched again";
             s.saveEntityList(kRowsKey, l);
         },
         [](JsonList& l) {
             l[2]["title"] = "fetched again";
             l[35]["title"] = "fetched again";
         },
         2},
        {"the list saved whole with one record gone and one come",
         [](auto& s) {
             JsonList l = rowsList();
             l.erase(l.begin() + 30);
             l.insert(l.begin() + 5, rowsRecord(50, "inserted"));
             s.saveEntityList(kRowsKey, l);
         },
         [](JsonList& l) {
             l.erase(l.begin() + 30);
             l.insert(l.begin() + 5, rowsRecord(50, "inserted"));
         }},
    };
    for (const ListOperation& op : operations) {
        SCOPED_TRACE(op.name);
        store().saveEntityList(kRowsKey, rowsList());
        reopenStore();
        const quint64 revision = store().revision(kRowsKey);
        WrittenBytes written(prefs());
        op.write(store());
        EXPECT_LE(written.bytes(), op.records * recordBytes + 64) << "rows of records the write did not change were written";
        EXPECT_NE(store().revision(kRowsKey), revision);

        JsonList expected = rowsList();
        op.expect(expected);
        EXPECT_EQ(store().getEntityList(kRowsKey), expected);
        reopenStore();
        EXPECT_EQ(store().getEntityList(kRowsKey), expected);
    }
}

TEST_F(EntityRowsTest, AnUnreadableRowIsSkippedWhenReadAndKeptWhenAnotherIsWritten) {
    const QString good1 = QString::fromStdString(json::dump(rowsRecord(1)));
    const QString good2 = QString::fromStdString(json::dump(rowsRecord(2)));
    const QStringList stored{good1, QStringLiteral("{\"id\":\"n5\""), QStringLiteral("7"), good2};
    Preferences::open(storeFolder())->setStringList(kRowsKey, stored);
    reopenStore();
    {
        LogCapture log;
        EXPECT_EQ(store().getEntityList(kRowsKey), (JsonList{rowsRecord(1), rowsRecord(2)}));
        EXPECT_TRUE(log.contains(QStringLiteral("Error reading store svo_store_notes: element 1 is not JSON, or is "
                                                "nested too deep")));
        EXPECT_TRUE(log.contains(QStringLiteral("Error reading store svo_store_notes: element 2 is number, not an object")));
    }
    store().saveEntity(kRowsKey, rowsRecord(2, "edited"));
    store().saveEntity(kRowsKey, rowsRecord(3));
    store().deleteEntity(kRowsKey, QStringLiteral("n1"));
    reopenStore();
    const QString edited = QString::fromStdString(json::dump(rowsRecord(2, "edited")));
    const QString added = QString::fromStdString(json::dump(rowsRecord(3)));
    EXPECT_EQ(prefs().getStringList(kRowsKey), (QStringList{added, stored[1], stored[2], edited}));
    EXPECT_EQ(store().getEntityList(kRowsKey), (JsonList{rowsRecord(3), rowsRecord(2, "edited")}));
}

TEST_F(EntityRowsTest, AListOfTheEarlierFormIsReadAsItIsAndKeptAsRowsFromItsFirstWrite) {
    JsonList earlier = rowsList();
    earlier.insert(earlier.begin() + 2, Json(7)); // an element the app cannot read, kept all the same
    writeEarlierForm(kRowsKey, earlier);
    const JsonList readable = rowsList();
    EXPECT_EQ(store().getEntityList(kRowsKey), readable);
    EXPECT_TRUE(std::holds_alternative<QString>(*onDisk(kRowsKey))) << "reading converted the list";

    store().saveEntity(kRowsKey, rowsRecord(4, "edited"));
    reopenStore();
    const std::optional<QStringList> rows = prefs().getStringList(kRowsKey);
    ASSERT_TRUE(rows.has_value()) << "the first write did not keep the list as rows";
    EXPECT_EQ(rows->size(), qsizetype(earlier.size()));
    EXPECT_EQ(rows->at(2), u"7");
    JsonList expected = readable;
    expected[4] = rowsRecord(4, "edited");
    EXPECT_EQ(store().getEntityList(kRowsKey), expected);
}

// A conversion that does not reach its end (its commit rolled back, as a killed process's is) leaves the
// earlier form whole, in the file and in what the app reads.
TEST_F(EntityRowsTest, AConversionTakenBackLeavesTheEarlierFormReadable) {
    writeEarlierForm(kRowsKey, rowsList());
    const std::optional<Preferences::Value> before = onDisk(kRowsKey);
    prefs().beginChange();
    store().saveEntity(kRowsKey, rowsRecord(4, "edited"));
    ASSERT_TRUE(prefs().getStringList(kRowsKey).has_value());
    prefs().rollbackChange();
    EXPECT_EQ(onDisk(kRowsKey), before);
    EXPECT_EQ(prefs().get(kRowsKey), before);
    EXPECT_EQ(store().getEntityList(kRowsKey), rowsList());
    reopenStore();
    EXPECT_EQ(store().getEntityList(kRowsKey), rowsList());
}

// A record kept without its queued request would show as saved and never be sent: when the request cannot be
// written, the record goes back too, whichever form the list had.
TEST_F(EntityRowsTest, ARecordWhoseQueuedRequestCannotBeWrittenIsTakenBack) {
    const std::function<void()> prepare[] = {
        [&] {
            store().saveEntityList(kRowsKey, rowsList());
            reopenStore();
        },
        [&] { writeEarlierForm(kRowsKey, rowsList()); },
    };
    for (size_t i = 0; i < std::size(prepare); ++i) {
        SCOPED_TRACE(i);
        prepare[i]();
        const std::optional<Preferences::Value> listBefore = onDisk(kRowsKey);
        const std::optional<Preferences::Value> outboxBefore = onDisk(StoreKeys::syncOutbox);
        std::optional<StoreFault> fault;
        LocalSave::Muted muted;
        LocalSave::runThenQueue(store(), [&] { store().saveEntity(kRowsKey, rowsRecord(9, "typed")); });
        EXPECT_THROW(LocalSave::queue(store(),
                                      [&] {
                                          fault.emplace(prefs(), StoreFault::Kind::ReadOnly);
                                          SyncAction a;
                                          a.id = QStringLiteral("n9");
                                          a.method = QStringLiteral("PATCH");
                                          a.endpoint = QStringLiteral("/notes/n9");
                                          a.createdAt = QDateTime::currentDateTime();
                                          store().enqueueAction(a);
                                      }),
                     LocalSaveError);
        fault.reset();
        EXPECT_EQ(onDisk(kRowsKey), listBefore);
        EXPECT_EQ(onDisk(StoreKeys::syncOutbox), outboxBefore);
        EXPECT_EQ(store().getEntityList(kRowsKey), rowsList());
        EXPECT_TRUE(store().getOutbox().empty());
        reopenStore();
        EXPECT_EQ(store().getEntityList(kRowsKey), rowsList());
    }
}

// A file whose list elements sit in the table layout of an earlier build opens with every element, and its
// lists are written element by element from then on.
TEST(EntityRowsEarlierLayout, AStoreFileOfTheEarlierTableLayoutKeepsEveryListElement) {
    QTemporaryDir dir;
    const QString connection = QStringLiteral("earlier-layout");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(dir.path() + QStringLiteral("/strivora.db"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        for (const char* sql : {
                 "CREATE TABLE entries (key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value)",
                 "CREATE TABLE list_items (key TEXT NOT NULL, seq INTEGER NOT NULL, value TEXT NOT NULL, "
                 "PRIMARY KEY (key, seq)) WITHOUT ROWID",
                 "INSERT INTO entries VALUES ('queue', 5, NULL), ('name', 1, 'kept')",
                 "INSERT INTO list_items VALUES ('queue', 0, 'a'), ('queue', 1048576, 'b'), ('queue', 2097152, 'c')",
             })
            ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);

    {
        auto prefs = Preferences::open(dir.path());
        EXPECT_EQ(prefs->getStringList(QStringLiteral("queue")), (QStringList{"a", "b", "c"}));
        EXPECT_EQ(prefs->getString(QStringLiteral("name")), u"kept");
        prefs->changeStringList(QStringLiteral("queue"), {{0}, {{2, QStringLiteral("C")}}, {QStringLiteral("d")}});
        prefs->setStringList(QStringLiteral("queue"), {QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("C"),
                                                       QStringLiteral("d")});
    }
    auto reopened = Preferences::open(dir.path());
    EXPECT_EQ(reopened->getStringList(QStringLiteral("queue")), (QStringList{"x", "b", "C", "d"}));
}

// Lists stay in the file until first used, so a start does not read the large ones before its first frame; a
// list used only after a change was taken back, or after another writer changed it, still reads whole.
TEST_F(EntityRowsTest, AListLeftInTheFileAtTheOpenReadsWholeWhenFirstUsed) {
    const QStringList abc{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    prefs().setStringList(QStringLiteral("first"), abc);
    prefs().setStringList(QStringLiteral("second"), abc);
    reopenStore();

    prefs().beginChange();
    prefs().changeStringList(QStringLiteral("first"), {{0}, {}, {QStringLiteral("d")}});
    EXPECT_EQ(prefs().getStringList(QStringLiteral("first")), (QStringList{"b", "c", "d"}));
    prefs().rollbackChange();
    EXPECT_EQ(prefs().getStringList(QStringLiteral("first")), abc);

    Preferences::open(storeFolder())->setStringList(QStringLiteral("second"), {QStringLiteral("x")});
    prefs().reload();
    EXPECT_EQ(prefs().getStringList(QStringLiteral("second")), QStringList{QStringLiteral("x")});
    prefs().changeStringList(QStringLiteral("second"), {{}, {}, {QStringLiteral("y")}});
    reopenStore();
    EXPECT_EQ(prefs().getStringList(QStringLiteral("first")), abc);
    EXPECT_EQ(prefs().getStringList(QStringLiteral("second")), (QStringList{"x", "y"}));
}

// Two whole numbers are one value only when they are the same number: an unsigned value read back from the file
// is never taken for a signed one of the same bits, so such an edit is written.
TEST_F(EntityRowsTest, AWholeNumberEditIsWrittenWhateverTheSignAndKindOfTheStoredValue) {
    struct Case {
        const char* name;
        Json stored;
        Json edited;
    };
    const Case cases[] = {
        {"the largest unsigned value edited to -1", Json(std::numeric_limits<std::uint64_t>::max()), Json(-1)},
        {"2^63 edited to the lowest signed value", Json(std::uint64_t(1) << 63),
         Json(std::numeric_limits<std::int64_t>::min())},
        {"-1 edited to the largest unsigned value", Json(-1), Json(std::numeric_limits<std::uint64_t>::max())},
        {"the lowest signed value edited to 2^63", Json(std::numeric_limits<std::int64_t>::min()),
         Json(std::uint64_t(1) << 63)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JsonList list = rowsList();
        list[4]["position"] = c.stored;
        store().saveEntityList(kRowsKey, list);
        reopenStore();
        list[4]["position"] = c.edited;
        store().saveEntityList(kRowsKey, list);
        reopenStore();
        const JsonList back = store().getEntityList(kRowsKey);
        ASSERT_EQ(back.size(), list.size());
        EXPECT_EQ(json::dump(back[4]["position"]), json::dump(c.edited));
    }
}
