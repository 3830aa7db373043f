/*
 * Tests LocalStorageService through its public calls and through the raw values it leaves in the
 * preferences, so that both the behaviour and the stored form are fixed. Most tests plant a value
 * with putRaw or prefs(), run a store call, then compare raw() for what is stored and listText()
 * for what is read. The start-up tests build their own keyring and folder instead, and reset the
 * shared ServiceRegistry at both ends so that no service carries over to another test. Where a
 * value must outlast a restart, reopenStore() comes between the write and the read.
 */
#include "DeepJson.h"
#include "FakeClock.h"
#include "LogCapture.h"
#include "QtPrinters.h"
#include "StoreFixture.h"
#include "TaskRunner.h"
#include "constants/StoreKeys.h"
#include "core/ServiceRegistry.h"
#include "store/SecretBackend.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>
#include <functional>

using testing_support::LogCapture;

namespace {

Json parse(const char* text) {
    return Json::parse(text);
}

// The creation time is fixed and the payload repeats the id, so two calls with the same arguments
// give equal JSON texts.
SyncAction action(const QString& id, const QString& endpoint = QStringLiteral("/todos")) {
    SyncAction a;
    a.id = id;
    a.endpoint = endpoint;
    a.method = QStringLiteral("POST");
    a.payload = Json{{"title", json::toStd(id)}};
    a.createdAt = QDateTime(QDate(2025, 12, 6), QTime(10, 0));
    return a;
}

QStringList ids(const std::vector<SyncAction>& actions) {
    QStringList out;
    for (const auto& a : actions)
        out << a.id;
    return out;
}

class LocalStore : public StoreFixture {
protected:
    // The stored form: a text as it is, a list kept as rows read as the array of its rows' texts.
    QString raw(const QString& key) {
        // Rows are tried first. Two rows {"id":1} and {"id":2} give [{"id":1},{"id":2}], and an
        // empty row list gives [], so an emptied list can be told from a missing key, which gives
        // <absent>.
        if (const auto rows = prefs().getStringList(key)) return u'[' + rows->join(u',') + u']';
        return prefs().getString(key).value_or(QStringLiteral("<absent>"));
    }
    // Goes past the service, so broken JSON can be planted too. The value is stored as one text,
    // even under a key the service would write in rows.
    void putRaw(const QString& key, const char* text) { prefs().setString(key, QString::fromUtf8(text)); }
    // Shows only what the service can read. Compared with raw(), it reveals elements that are
    // stored but skipped.
    std::string listText(const QString& key) { return json::dump(Json(store().getEntityList(key))); }
};

} // namespace

TEST(LocalStoreBeforeInit, EveryOperationThrowsTheStateErrorFirst) {
    // The reset comes before instance(), so a store started by an earlier test cannot count as
    // initialised here.
    ServiceRegistry::instance().reset();
    LocalStorageService& s = LocalStorageService::instance();
    // Reads, writes and calls that do both are mixed, since each has to check the state before it
    // touches anything else. The lambdas hold the service by reference, so they are run before the
    // closing reset.
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"prefs", [&] { (void)s.prefs(); }},
        {"getEntityList", [&] { (void)s.getEntityList(StoreKeys::todos); }},
        {"getMocks", [&] { (void)s.getMocks(); }},
        {"getMock", [&] { (void)s.getMock(QStringLiteral("1")); }},
        {"saveEntity",
         [&] {
             s.saveEntity(StoreKeys::todos, Json{{"id", 1}});
         }},
        {"deleteEntity", [&] { s.deleteEntity(StoreKeys::todos, QStringLiteral("1")); }},
        {"getGenericJson", [&] { (void)s.getGenericJson(StoreKeys::wallet); }},
        {"getUserData", [&] { (void)s.getUserData(); }},
        {"getAccessToken", [&] { (void)s.getAccessToken(); }},
        {"setRefreshToken", [&] { s.setRefreshToken(QStringLiteral("r")); }},
        {"clearAuth", [&] { s.clearAuth(); }},
        {"getOutbox", [&] { (void)s.getOutbox(); }},
        {"enqueueAction", [&] { s.enqueueAction(action(QStringLiteral("a"))); }},
        {"removeAction", [&] { s.removeAction(QStringLiteral("a")); }},
        {"getLastSyncTime", [&] { (void)s.getLastSyncTime(); }},
        {"saveFeatureFlags", [&] { s.saveFeatureFlags(Json::object()); }},
        {"migrateMockAnalysis", [&] { s.migrateMockAnalysis(QStringLiteral("a"), QStringLiteral("b")); }},
        {"setCustomAvatarData", [&] { s.setCustomAvatarData(QStringLiteral("data:image/png;base64,AA")); }},
    };
    for (const auto& [name, run] : operations) {
        try {
            run();
            // ADD_FAILURE does not end the test, so one run reports every operation that misses
            // the check.
            ADD_FAILURE() << name << " did not throw";
        } catch (const std::logic_error& e) {
            // The whole text is compared because other errors, such as std::out_of_range, also
            // derive from std::logic_error and would be caught here.
            EXPECT_STREQ(e.what(), "LocalStorageService must be initialized via init()") << name;
        } catch (...) {
            ADD_FAILURE() << name << " threw something else";
        }
    }
    EXPECT_FALSE(s.isInitialized());
    ServiceRegistry::instance().reset();
}

TEST_F(LocalStore, InitTwiceIsHarmless) {
    store().saveEntity(StoreKeys::todos, Json{{"id", "t1"}});
    Preferences* first = &prefs();
    testing_support::runTask(store().init(storeFolder()));
    // This folder does not exist, so a second init that used its argument would fail or open
    // something else. The unchanged address of prefs() and the record saved earlier show that the
    // first store stays in use.
    testing_support::runTask(store().init(QStringLiteral("/nonexistent/elsewhere")));
    EXPECT_EQ(&prefs(), first);
    EXPECT_EQ(store().getEntityList(StoreKeys::todos).size(), 1u);
}

TEST(LocalStoreInit, TwoInitsStartedTogetherOpenOneStore) {
    ServiceRegistry::instance().reset();
    QTemporaryDir dir;
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Answering));
    LocalStorageService& s = LocalStorageService::instance();
    bool firstDone = false;
    // The lambda captures nothing and takes all it needs as parameters: the closure is gone after
    // this statement, while the coroutine is still suspended and keeps only its parameters. The
    // folder is passed by value for the same reason.
    [](LocalStorageService& s, QString folder, bool& done) -> QCoro::Task<> {
        co_await s.init(folder);
        done = true;
    }(s, dir.path(), firstDone);
    // The coroutine runs at once up to its first real wait, so the first init is already under way
    // when the second one begins below.
    EXPECT_FALSE(s.isInitialized()); // waiting for the keyring's answer
    testing_support::runTask(s.init(dir.path()));
    EXPECT_TRUE(s.isInitialized());
    // The first caller may be resumed after the second, so its flag is waited for. It also writes
    // to a local of this test and must be finished before the test returns.
    EXPECT_TRUE(testing_support::waitUntil([&] { return firstDone; }));
    ServiceRegistry::instance().reset();
}

TEST(LocalStoreInit, AStoreThatCannotBeOpenedFailsInit) {
    ServiceRegistry::instance().reset();
    QTemporaryDir dir;
    // The garbage has to lie under the file name the store opens; under another name, init would
    // find no database and simply create one.
    QFile f(dir.path() + QStringLiteral("/strivora.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("garbage that is not a database");
    // Closing flushes the buffered bytes, so the store meets the garbage and not an empty file.
    f.close();
    ServiceRegistry::instance().set<SecretBackend>(
        std::make_unique<testing_support::FakeKeyring>(testing_support::FakeKeyring::Mode::Unavailable));
    EXPECT_THROW(testing_support::runTask(LocalStorageService::instance().init(dir.path())), StoreError);
    // A failed init must leave the service uninitialised, so that later calls still meet the state
    // error.
    EXPECT_FALSE(LocalStorageService::instance().isInitialized());
    ServiceRegistry::instance().reset();
}

namespace {
// A keyring whose answers come on the next turn of the event loop (holding a start there) and whose read of the
// refresh token breaks the start, as a failing keyring library would, while `breaks` lasts.
class BreakingKeyring final : public QObject, public SecretBackend {
public:
    // Counts the refresh token reads that are still to throw; each throw uses one up. With 1 the
    // first start fails and the next works, with 2 both fail.
    int breaks = 0;
    int starts = 0; // reads of the access token: each start of the store asks for it first
    // A start asks for the access token first and has to wait for the answer, which gives other
    // callers time to queue up. Only then does the refresh token read throw, in the middle of the
    // start.
    void read(const QString& name, Callback done) override {
        if (name == StoreKeys::accessToken) ++starts;
        if (name == StoreKeys::refreshToken && breaks > 0) {
            --breaks;
            throw std::runtime_error("the keyring library failed");
        }
        // The callback is moved into the timer's lambda because it must live until the event loop
        // turns. Passing this as the context drops a pending answer if the keyring is destroyed
        // before then.
        QTimer::singleShot(0, this, [done = std::move(done)] { done({Status::NotFound, {}, {}}); });
    }
    void write(const QString&, const QString&, Callback done) override { done({Status::Ok, {}, {}}); }
    void remove(const QString&, Callback done) override { done({Status::NotFound, {}, {}}); }
};

// An empty error alone could mean success or a start still waiting; done tells the two apart.
struct InitOutcome {
    bool done = false;
    QString error;
};

// Starts an init without blocking the caller and puts its result into out, so that a failure is
// not lost with the discarded task. Both s and out must outlive the coroutine; the folder is
// copied because callers pass a temporary.
QCoro::Task<> awaitInit(LocalStorageService& s, QString folder, InitOutcome& out) {
    try {
        co_await s.init(folder);
    } catch (const std::exception& e) {
        out.error = QString::fromUtf8(e.what());
    }
    out.done = true;
}
} // namespace

// Two callers wait on a start that fails: they do not start the store twice over each other, but share one
// start and its outcome.
TEST(LocalStoreInit, TwoWaitersOnAFailedStartShareOneStart) {
    // In both cases the first start fails and uses up one break. With breaks at 1 the waiters'
    // start finds 0 left and succeeds; with 2 it uses up the last one and both waiters get that
    // error.
    struct Case {
        const char* what;
        int breaks;        // starts that fail
        bool waitersStart; // the waiters' shared start succeeds
    } cases[] = {{"the second start works", 1, true}, {"the second start fails too", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceRegistry::instance().reset();
        QTemporaryDir dir;
        auto keyring = std::make_unique<BreakingKeyring>();
        // The registry takes ownership below, so this plain pointer is kept to read the counter.
        // It is valid only until the reset at the end of the round.
        BreakingKeyring* k = keyring.get();
        k->breaks = c.breaks;
        ServiceRegistry::instance().set<SecretBackend>(std::move(keyring));
        LocalStorageService& s = LocalStorageService::instance();
        InitOutcome first, second, third;
        awaitInit(s, dir.path(), first);
        ASSERT_FALSE(first.done); // waiting for the keyring's first answer
        // Both calls are made while the first start is still waiting, so they join it instead of
        // beginning their own.
        awaitInit(s, dir.path(), second);
        awaitInit(s, dir.path(), third);
        ASSERT_TRUE(testing_support::waitUntil([&] { return first.done && second.done && third.done; }));
        EXPECT_EQ(first.error, QStringLiteral("the keyring library failed"));
        // One start belongs to the first caller and one is shared by the two waiters. A count of 3
        // would mean that each waiter had started the store for itself.
        EXPECT_EQ(k->starts, 2);
        EXPECT_EQ(s.isInitialized(), c.waitersStart);
        const QString expected = c.waitersStart ? QString() : QStringLiteral("the keyring library failed");
        EXPECT_EQ(second.error, expected);
        EXPECT_EQ(third.error, expected);
        if (c.waitersStart) {
            // Checks that the store opened by the second start can be used, not just that it calls
            // itself initialised.
            s.saveEntity(StoreKeys::todos, Json{{"id", "t1"}});
            EXPECT_EQ(s.getEntityList(StoreKeys::todos).size(), 1u);
        }
        ServiceRegistry::instance().reset();
    }
}

TEST_F(LocalStore, SaveEntityReplacesByIdAsTextOrInsertsAtTheFront) {
    // Two records share the id "42" and one has the number 7 as its id, so the steps can show
    // which match is taken and that the type of the id does not matter.
    putRaw(StoreKeys::todos, R"([{"id":"42","title":"old"},{"id":7},{"id":"42","title":"second"}])");
    // The steps build on each other: the list expected from one is the input of the next. Changing
    // a step therefore means changing every expected text after it.
    const struct {
        const char* map;
        const char* expected;
    } steps[] = {
        // A number id matches the text id; only the first match is replaced, in place.
        {R"({"id":42,"title":"new"})", R"([{"id":42,"title":"new"},{"id":7},{"id":"42","title":"second"}])"},
        // Text matches a number id.
        {R"({"id":"7","x":1})", R"([{"id":42,"title":"new"},{"id":"7","x":1},{"id":"42","title":"second"}])"},
        // No match: new records come first.
        {R"({"id":"9"})",
         R"([{"id":"9"},{"id":42,"title":"new"},{"id":"7","x":1},{"id":"42","title":"second"}])"},
        // No id (absent or null): inserted at the front every time.
        {R"({"title":"a"})",
         R"([{"title":"a"},{"id":"9"},{"id":42,"title":"new"},{"id":"7","x":1},{"id":"42","title":"second"}])"},
        {R"({"id":null})",
         R"([{"id":null},{"title":"a"},{"id":"9"},{"id":42,"title":"new"},{"id":"7","x":1},{"id":"42","title":"second"}])"},
    };
    for (const auto& step : steps) {
        store().saveEntity(StoreKeys::todos, parse(step.map));
        // The stored form and the read form are both checked. They are equal here because each
        // element is an object, so nothing is skipped on reading.
        EXPECT_EQ(raw(StoreKeys::todos).toStdString(), step.expected) << step.map;
        EXPECT_EQ(listText(StoreKeys::todos), step.expected) << step.map;
    }
}

TEST_F(LocalStore, DeleteEntityRemovesEveryMatchAndAlwaysWrites) {
    // The text "5" and the number 5.0 both match the id 5, so both go. The record without an id
    // matches nothing and stays, as does the one with id 1.
    putRaw(StoreKeys::goals, R"([{"id":"5"},{"id":1},{"id":5.0},{"title":"no id"}])");
    store().deleteEntity(StoreKeys::goals, QStringLiteral("5"));
    EXPECT_EQ(raw(StoreKeys::goals), QStringLiteral(R"([{"id":1},{"title":"no id"}])"));
    // This key has never been written. The delete finds nothing to remove, yet the key goes from
    // absent to an empty list.
    store().deleteEntity(StoreKeys::notes, QStringLiteral("missing"));
    EXPECT_EQ(raw(StoreKeys::notes), QStringLiteral("[]"));
}

TEST_F(LocalStore, GetEntityListReadsOnlyArraysOfObjects) {
    // The array around the nested objects adds a level of its own, which takes the text past the
    // depth that can be read.
    const std::string tooDeep = "[" + testing_support::nestedObjects(json::kMaxDepth) + "]";
    // Valid JSON that is not an array counts as an empty list and is not worth a log line. Only
    // text that cannot be parsed, or an array with an element that is not an object, is logged.
    const struct {
        const char* stored; // nullptr: key absent
        const char* expected;
        bool logged;
    } cases[] = {
        {nullptr, "[]", false},
        {"", "[]", false},
        {R"({"id":1})", "[]", false},
        {"42", "[]", false},
        {R"("text")", "[]", false},
        {"[]", "[]", false},
        {R"([{"id":1},{"n":[1,2]}])", R"([{"id":1},{"n":[1,2]}])", false},
        {"[{\"id\":1}", "[]", true},
        {R"([{"id":1},7])", R"([{"id":1}])", true},
        {tooDeep.c_str(), "[]", true},
    };
    for (const auto& c : cases) {
        // The absent case has to remove the key, or it would read a value left there earlier.
        if (c.stored)
            putRaw(StoreKeys::syllabus, c.stored);
        else
            prefs().remove(StoreKeys::syllabus);
        // A new capture for each case keeps the line logged for one value from counting for the
        // next.
        LogCapture log;
        EXPECT_EQ(listText(StoreKeys::syllabus), c.expected) << (c.stored ? c.stored : "(absent)");
        EXPECT_EQ(log.containsPart(QStringLiteral("Error reading store svo_store_syllabus: ")), c.logged)
            << (c.stored ? c.stored : "(absent)");
    }
}

TEST_F(LocalStore, AValueOfAnotherTypeReadsAsAnEmptyListWithALogLine) {
    // The key holds an integer, so there is no text to parse at all. The list read reports this,
    // and the generic read simply gives nothing.
    prefs().setInt(StoreKeys::todos, 5);
    LogCapture log;
    EXPECT_TRUE(store().getEntityList(StoreKeys::todos).empty());
    EXPECT_TRUE(
        log.contains(QStringLiteral("Error reading store svo_store_todos: the stored value is not text")));
    EXPECT_FALSE(store().getGenericJson(StoreKeys::todos).has_value());
}

// One element that is not an object: the others are still read, and writes keep the unreadable element in
// place.
TEST_F(LocalStore, AnUnreadableElementIsSkippedNotDropped) {
    putRaw(StoreKeys::todos, R"([{"id":1,"t":"a"},7,{"id":2,"t":"b"}])");
    {
        LogCapture log;
        EXPECT_EQ(listText(StoreKeys::todos), R"([{"id":1,"t":"a"},{"id":2,"t":"b"}])");
        // Elements are counted from 0 over the whole stored array, so the 7 between the two
        // objects is element 1.
        EXPECT_TRUE(log.contains(
            QStringLiteral("Error reading store svo_store_todos: element 1 is number, not an object")));
    }
    EXPECT_EQ(raw(StoreKeys::todos),
              QStringLiteral(R"([{"id":1,"t":"a"},7,{"id":2,"t":"b"}])")); // reading wrote nothing

    // The new record goes to the front of the full stored list, which moves the 7 from position 1
    // to position 2.
    store().saveEntity(StoreKeys::todos, parse(R"({"id":3,"t":"c"})"));
    EXPECT_EQ(raw(StoreKeys::todos),
              QStringLiteral(R"([{"id":3,"t":"c"},{"id":1,"t":"a"},7,{"id":2,"t":"b"}])"));
    // The match has to be placed by its position in the stored list. There, id 2 is at position 3,
    // but among the readable records it is at position 2, and writing to that position would
    // overwrite the 7.
    store().saveEntity(StoreKeys::todos, parse(R"({"id":"2","t":"B"})"));
    EXPECT_EQ(raw(StoreKeys::todos),
              QStringLiteral(R"([{"id":3,"t":"c"},{"id":1,"t":"a"},7,{"id":"2","t":"B"}])"));
    store().deleteEntity(StoreKeys::todos, QStringLiteral("1"));
    EXPECT_EQ(raw(StoreKeys::todos), QStringLiteral(R"([{"id":3,"t":"c"},7,{"id":"2","t":"B"}])"));
    // The typed forwards behave the same.
    putRaw(StoreKeys::mocks, R"([null,{"id":"m1"}])");
    // The null in front of the record must not stop the search.
    EXPECT_EQ(store().getMock(QStringLiteral("m1")), parse(R"({"id":"m1"})"));
    store().saveMock(parse(R"({"id":"m2"})"));
    EXPECT_EQ(raw(StoreKeys::mocks), QStringLiteral(R"([{"id":"m2"},null,{"id":"m1"}])"));
}

TEST_F(LocalStore, ReadsAreCopiesAndFollowEveryWritePath) {
    store().saveEntityList(StoreKeys::notes, JsonList{parse(R"({"id":1,"tags":["a"]})")});
    JsonList copy = store().getEntityList(StoreKeys::notes);
    // Changes an array inside the copy as well as the copy itself, so a list that shared its
    // nested values with the store would show up in the next read.
    copy[0]["tags"].push_back("changed");
    copy.push_back(parse(R"({"id":2})"));
    EXPECT_EQ(listText(StoreKeys::notes), R"([{"id":1,"tags":["a"]}])");

    // Direct writes through prefs(), removals and another process's writes are all seen by the next read.
    putRaw(StoreKeys::notes, R"([{"id":"direct"}])");
    EXPECT_EQ(listText(StoreKeys::notes), R"([{"id":"direct"}])");
    prefs().remove(StoreKeys::notes);
    EXPECT_EQ(listText(StoreKeys::notes), "[]");
    {
        // A second Preferences on the same folder plays the other process. The block ends its life
        // before the first one reloads.
        auto other = Preferences::open(storeFolder());
        other->setString(StoreKeys::notes, QStringLiteral(R"([{"id":"other"}])"));
    }
    prefs().reload();
    EXPECT_EQ(listText(StoreKeys::notes), R"([{"id":"other"}])");
}

TEST_F(LocalStore, ARevisionHoldsWhileTheValueDoesAndMovesOnEveryWritePath) {
    store().saveEntityList(StoreKeys::notes, JsonList{parse(R"({"id":1})")});
    // The number itself has no meaning to the test; it is only compared for being the same or
    // different.
    quint64 seen = store().revision(StoreKeys::notes);
    EXPECT_EQ(store().revision(StoreKeys::notes), seen);
    (void)store().getEntityList(StoreKeys::notes);
    store().saveEntityList(StoreKeys::todos, JsonList{parse(R"({"id":2})")});
    EXPECT_EQ(store().revision(StoreKeys::notes), seen) << "reads and other keys leave it";

    // The writes run in order on one key. The first saves the very list that is already stored,
    // and the revision must move even so; the delete then removes the record 3 that the save
    // before it added.
    const std::vector<std::pair<const char*, std::function<void()>>> writes = {
        {"saveEntityList", [&] { store().saveEntityList(StoreKeys::notes, JsonList{parse(R"({"id":1})")}); }},
        {"saveEntity", [&] { store().saveEntity(StoreKeys::notes, parse(R"({"id":3})")); }},
        {"deleteEntity", [&] { store().deleteEntity(StoreKeys::notes, QStringLiteral("3")); }},
        {"direct write", [&] { putRaw(StoreKeys::notes, R"([{"id":"direct"}])"); }},
        {"removal", [&] { prefs().remove(StoreKeys::notes); }},
        {"another process", [&] {
             {
                 auto other = Preferences::open(storeFolder());
                 other->setString(StoreKeys::notes, QStringLiteral(R"([{"id":"other"}])"));
             }
             // The other instance wrote behind this one's back, so the revision is expected to
             // move once the preferences are reloaded.
             prefs().reload();
         }},
        {"restart", [&] { reopenStore(); }},
    };
    for (const auto& [what, write] : writes) {
        write();
        const quint64 now = store().revision(StoreKeys::notes);
        EXPECT_NE(now, seen) << what;
        // Each write is compared with the state just before it, so every one has to move the
        // revision by itself.
        seen = now;
    }
}

TEST_F(LocalStore, EntityListsSurviveARestart) {
    store().saveEntity(StoreKeys::todos, parse(R"({"id":"t1","n":3.0})"));
    // An object is passed where a list is usual. It is stored as it is and comes back through
    // getGenericJson, not as a list with one element.
    store().saveEntityList(StoreKeys::cachedMocksDashboardData, parse(R"({"total":2})"));
    reopenStore();
    // The number must come back as 3.0 and not as 3, so the stored text keeps the difference
    // between the two.
    EXPECT_EQ(listText(StoreKeys::todos), R"([{"id":"t1","n":3.0}])");
    EXPECT_EQ(store().getGenericJson(StoreKeys::cachedMocksDashboardData), parse(R"({"total":2})"));
}

TEST_F(LocalStore, GetGenericJsonGivesObjectsOnlyAndNeverLogs) {
    LogCapture log;
    const struct {
        const char* stored;
        bool isObject;
    } cases[] = {
        {R"({"a":{"b":1}})", true}, {"[1]", false}, {"{broken", false}, {"", false}, {"null", false}};
    for (const auto& c : cases) {
        // The value is written under the key the helper builds and read under the same key spelled
        // out, so a change in the helper's format fails here too.
        putRaw(StoreKeys::leaderboard(QStringLiteral("THIS_WEEK")), c.stored);
        const auto value = store().getGenericJson(QStringLiteral("svo_cached_leaderboard_THIS_WEEK_ALL"));
        EXPECT_EQ(value.has_value(), c.isObject) << c.stored;
        putRaw(StoreKeys::userData, c.stored);
        EXPECT_EQ(store().getUserData().has_value(), c.isObject) << c.stored;
    }
    EXPECT_FALSE(store().getGenericJson(QStringLiteral("absent")).has_value());
    // One capture covers all the cases above, the broken text included: a cache that cannot be
    // read is treated like one that is absent, without a log line.
    EXPECT_EQ(log.count(QStringLiteral("Error reading store")), 0);
}

TEST_F(LocalStore, TokensLiveInTheOwnerOnlyFileWithoutAKeyring) {
    EXPECT_FALSE(store().getAccessToken().has_value());
    store().setAccessToken(QStringLiteral("acc-1"));
    store().setRefreshToken(QStringLiteral("ref-1"));
    EXPECT_EQ(store().getAccessToken(), QStringLiteral("acc-1"));
    EXPECT_EQ(store().getRefreshToken(), QStringLiteral("ref-1"));
    EXPECT_EQ(prefs().getString(StoreKeys::accessToken), QStringLiteral("acc-1"));
    // With no keyring to use, the tokens go to the preferences alone and no write to the keyring
    // is even tried.
    EXPECT_EQ(keyring().writes, 0);
    reopenStore();
    EXPECT_EQ(store().getAccessToken(), QStringLiteral("acc-1"));
    EXPECT_EQ(store().getRefreshToken(), QStringLiteral("ref-1"));
}

TEST_F(LocalStore, ClearAuthRemovesTheSixSessionKeysInOrderAndNothingElse) {
    store().setAccessToken(QStringLiteral("a"));
    store().setRefreshToken(QStringLiteral("r"));
    store().setUserData(parse(R"({"id":"u1","name":"Asha"})"));
    // This one call fills three of the six session keys: the picture, the time it was cached and
    // its source.
    store().setCustomAvatarData(QStringLiteral("data:image/png;base64,AAAA"),
                                QStringLiteral("https://cdn.example/a.png"));
    store().enqueueAction(action(QStringLiteral("q1")));
    store().saveEntity(StoreKeys::todos, parse(R"({"id":1})"));
    store().saveFeatureFlags(parse(R"({"notes":true})"));
    prefs().setString(StoreKeys::themeMode, QStringLiteral("dark"));
    prefs().setInt(StoreKeys::lastSyncTimestamp, 5);
    const QStringList before = prefs().keys();

    // The spy is attached after the setup, so it records only the changes made by clearAuth.
    QSignalSpy spy(&prefs(), &Preferences::changed);
    store().clearAuth();
    QStringList removed;
    for (const auto& args : spy)
        removed << args.at(0).toString();
    const QStringList sessionKeys{StoreKeys::accessToken,    StoreKeys::refreshToken,
                                  StoreKeys::userData,       StoreKeys::customAvatarBase64,
                                  StoreKeys::avatarCachedAt, StoreKeys::avatarSourceUrl};
    // Each removal sends one changed signal with its key. Comparing the lists as they are checks
    // the order too, and would also show a key that was removed twice.
    EXPECT_EQ(removed, sessionKeys);
    QStringList expectedLeft = before;
    for (const auto& k : sessionKeys)
        expectedLeft.removeAll(k);
    // Taking the six keys out of the earlier list must give exactly the keys now present, so
    // neither an extra removal nor a new key goes unseen.
    EXPECT_EQ(prefs().keys(), expectedLeft);
    EXPECT_FALSE(store().getAccessToken().has_value());
    EXPECT_FALSE(store().getUserData().has_value());
    // Actions still waiting to be sent outlast the end of the session.
    EXPECT_EQ(store().getOutbox().size(), 1u);
}

TEST_F(LocalStore, CustomAvatarDataFollowsItsRules) {
    // The registry takes ownership of the clock. Its fixed time makes the default timestamp exact,
    // so it can be compared to the millisecond.
    auto* clock = new testing_support::FakeClock(1'765'000'000'000);
    ServiceRegistry::instance().setClock(std::unique_ptr<Clock>(clock));
    const QString pic1 = QStringLiteral("data:image/png;base64,AAAA");
    const QString pic2 = QStringLiteral("data:image/jpeg;base64,BBBB");

    store().setCustomAvatarData(pic1, QStringLiteral("https://cdn.example/1.png"));
    EXPECT_EQ(store().getCustomAvatarData(), pic1);
    // No timestamp was passed, so the time comes from the clock.
    EXPECT_EQ(store().getAvatarLastSyncTime()->toMSecsSinceEpoch(), 1'765'000'000'000);
    EXPECT_EQ(store().getAvatarSourceUrl(), QStringLiteral("https://cdn.example/1.png"));

    // A new picture without a source keeps the earlier source; an explicit timestamp is stored as given.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // A null string as the source counts as no source, just as std::nullopt does in the later
    // call.
    store().setCustomAvatarData(pic2, QString(), at);
    EXPECT_EQ(store().getCustomAvatarData(), pic2);
    EXPECT_EQ(prefs().getInt(StoreKeys::avatarCachedAt), 1'700'000'000'000);
    EXPECT_EQ(store().getAvatarSourceUrl(), QStringLiteral("https://cdn.example/1.png"));
    store().setCustomAvatarData(pic1, std::nullopt);
    EXPECT_EQ(store().getAvatarSourceUrl(), QStringLiteral("https://cdn.example/1.png"));

    // A null picture and an absent one both mean removal. Each round stores a picture first,
    // because the round before has cleared all three values; the source passed along with the
    // removal must not be stored.
    for (const std::optional<QString>& cleared :
         {std::optional<QString>(QString()), std::optional<QString>()}) {
        store().setCustomAvatarData(pic1, QStringLiteral("https://cdn.example/2.png"));
        store().setCustomAvatarData(cleared, QStringLiteral("https://ignored.example"));
        EXPECT_FALSE(store().getCustomAvatarData().has_value());
        EXPECT_FALSE(store().getAvatarLastSyncTime().has_value());
        EXPECT_FALSE(store().getAvatarSourceUrl().has_value());
    }
}

TEST_F(LocalStore, EnqueueReplacesTheSameIdAndMovesItToTheEnd) {
    for (const char* id : {"a", "b", "c"})
        store().enqueueAction(action(QString::fromLatin1(id)));
    SyncAction newer = action(QStringLiteral("a"), QStringLiteral("/user/profile"));
    newer.method = QStringLiteral("PATCH");
    // The queue goes from a, b, c to b, c, a: the old entry is taken out and the new one is added
    // behind the rest, with its own endpoint and method.
    store().enqueueAction(newer);
    const auto outbox = store().getOutbox();
    EXPECT_EQ(ids(outbox), (QStringList{"b", "c", "a"}));
    EXPECT_EQ(outbox.back().endpoint, QStringLiteral("/user/profile"));
    EXPECT_EQ(outbox.back().method, QStringLiteral("PATCH"));

    // Stored as one string list of the actions' JSON texts, in queue order.
    const QStringList stored = prefs().getStringList(StoreKeys::syncOutbox).value();
    ASSERT_EQ(stored.size(), 3);
    EXPECT_EQ(stored[2].toStdString(), json::dump(newer.toJson()));
}

TEST_F(LocalStore, UpdateActionReplacesInPlaceOrWritesNothing) {
    for (const char* id : {"a", "b", "c"})
        store().enqueueAction(action(QString::fromLatin1(id)));
    SyncAction b = action(QStringLiteral("b"));
    b.attempts = 3;
    b.lastError = QStringLiteral("Server error");
    // Unlike an enqueue, an update leaves the action at its place: b stays second and only its
    // attempts and error change.
    store().updateAction(b);
    auto outbox = store().getOutbox();
    EXPECT_EQ(ids(outbox), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(outbox[1].attempts, 3);
    EXPECT_EQ(outbox[1].lastError, QStringLiteral("Server error"));

    // The spy starts after the real update, so a count of 0 means that the unknown id caused no
    // write at all. It is not added to the queue either.
    QSignalSpy spy(&prefs(), &Preferences::changed);
    store().updateAction(action(QStringLiteral("unknown")));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(LocalStore, RemoveActionRemovesEveryCopyAndWrites) {
    // Two elements with one id can only come from outside; both go.
    prefs().setStringList(StoreKeys::syncOutbox,
                          {QString::fromStdString(json::dump(action(QStringLiteral("x")).toJson())),
                           QString::fromStdString(json::dump(action(QStringLiteral("y")).toJson())),
                           QString::fromStdString(json::dump(action(QStringLiteral("x")).toJson()))});
    store().removeAction(QStringLiteral("x"));
    EXPECT_EQ(ids(store().getOutbox()), QStringList{QStringLiteral("y")});
    EXPECT_EQ(prefs().getStringList(StoreKeys::syncOutbox)->size(), 1);
    store().removeAction(QStringLiteral("y"));
    // Removing the last action leaves an empty list under the key; the key itself does not go
    // away.
    EXPECT_EQ(prefs().getStringList(StoreKeys::syncOutbox), QStringList());
}

TEST_F(LocalStore, UnreadableOutboxElementsAreLoggedSkippedAndGoneAfterTheNextWrite) {
    // Only the first of the four elements can be read. The others fail in different ways: text
    // that is not JSON, a date that cannot be parsed, and a payload nested too deeply.
    prefs().setStringList(
        StoreKeys::syncOutbox,
        {QString::fromStdString(json::dump(action(QStringLiteral("ok")).toJson())),
         QStringLiteral("{not json"),
         QStringLiteral(R"({"id":"n","endpoint":"/e","method":"POST","createdAt":"never"})"),
         // Readable but for its depth.
         QString::fromStdString(R"({"id":"deep","endpoint":"/e","method":"POST","createdAt":"2025-12-06T10:00:00Z",)"
                                R"("payload":)" + testing_support::nestedObjects(json::kMaxDepth) + "}")});
    {
        LogCapture log;
        EXPECT_EQ(ids(store().getOutbox()), QStringList{QStringLiteral("ok")});
        // One line for each unreadable element, so a bad one does not stop the reading of those
        // after it.
        EXPECT_EQ(log.count(QStringLiteral("Failed to parse outbox action: ")), 3);
        EXPECT_TRUE(log.containsPart(
            QStringLiteral("Failed to parse outbox action: outbox action \"createdAt\" is not an ISO-8601")));
    }
    EXPECT_EQ(prefs().getStringList(StoreKeys::syncOutbox)->size(), 4); // reading wrote nothing
    store().enqueueAction(action(QStringLiteral("new")));
    // The write starts from the one action that could be read and adds the new one, which makes 2.
    // Entity lists differ here: they keep their unreadable elements when written.
    EXPECT_EQ(prefs().getStringList(StoreKeys::syncOutbox)->size(), 2);
    LogCapture log;
    EXPECT_EQ(ids(store().getOutbox()), (QStringList{"ok", "new"}));
    EXPECT_EQ(log.count(QStringLiteral("Failed to parse outbox action: ")), 0);
}

TEST_F(LocalStore, AnOutboxValueThatIsNotAListReadsAsEmptyWithALogLine) {
    // This text looks like an empty JSON list, but the outbox has to be stored as a list of texts,
    // so its type is already wrong.
    prefs().setString(StoreKeys::syncOutbox, QStringLiteral("[]"));
    LogCapture log;
    EXPECT_TRUE(store().getOutbox().empty());
    EXPECT_TRUE(log.contains(
        QStringLiteral("Failed to parse outbox action: the stored outbox is not a list of texts")));
    // The next enqueue replaces the value of the wrong type with a proper list, so the queue
    // recovers by itself.
    store().enqueueAction(action(QStringLiteral("a")));
    EXPECT_EQ(prefs().getStringList(StoreKeys::syncOutbox)->size(), 1);
}

TEST_F(LocalStore, TheOutboxSurvivesARestartAndKeepsEachUsersId) {
    SyncAction mine = action(QStringLiteral("a"));
    mine.userId = QStringLiteral("u1");
    mine.localId = QStringLiteral("td_1");
    store().enqueueAction(mine);
    store().enqueueAction(action(QStringLiteral("b")));
    reopenStore();
    const auto outbox = store().getOutbox();
    ASSERT_EQ(ids(outbox), (QStringList{"a", "b"}));
    EXPECT_EQ(outbox[0].userId, QStringLiteral("u1"));
    EXPECT_EQ(outbox[0].localId, QStringLiteral("td_1"));
    // A user id that was never set must come back as absent, not as an empty text.
    EXPECT_FALSE(outbox[1].userId.has_value());
    // QDateTime compares the moment in time, so the stored text may express it in another zone
    // than the original.
    EXPECT_EQ(outbox[0].createdAt, mine.createdAt);
}

TEST_F(LocalStore, RepeatedReadModifyWritesNeverLoseEachOther) {
    // Started back to back without waiting, as the outbox purge does.
    for (int i = 0; i < 20; ++i)
        store().enqueueAction(action(QStringLiteral("a%1").arg(i)));
    // Removes the even numbers, a0 to a18, which leaves the ten odd ones in the order they were
    // queued. A write based on an outdated read would bring back a removed action or drop a kept
    // one.
    for (int i = 0; i < 20; i += 2)
        store().removeAction(QStringLiteral("a%1").arg(i));
    for (int i = 0; i < 5; ++i)
        store().saveEntity(StoreKeys::todos, Json{{"id", i}});
    EXPECT_EQ(store().getOutbox().size(), 10u);
    EXPECT_EQ(store().getEntityList(StoreKeys::todos).size(), 5u);
    // The same queue must also be found after a restart, so the last state was saved and not only
    // held in memory.
    reopenStore();
    EXPECT_EQ(ids(store().getOutbox()),
              (QStringList{"a1", "a3", "a5", "a7", "a9", "a11", "a13", "a15", "a17", "a19"}));
}

TEST_F(LocalStore, LastSyncTimeAndFeatureFlags) {
    auto* clock = new testing_support::FakeClock(1'765'000'000'000);
    ServiceRegistry::instance().setClock(std::unique_ptr<Clock>(clock));
    EXPECT_FALSE(store().getLastSyncTime().has_value());
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'765'000'123'456);
    store().setLastSyncTime(t);
    // The time is stored as whole milliseconds since the epoch, so the 456 at the end is kept.
    EXPECT_EQ(prefs().getInt(StoreKeys::lastSyncTimestamp), 1'765'000'123'456);
    EXPECT_EQ(store().getLastSyncTime(), t);
    // Equality ignores the time zone, so the local form of the result needs a check of its own.
    EXPECT_EQ(store().getLastSyncTime()->timeSpec(), Qt::LocalTime);

    EXPECT_FALSE(store().getFeatureFlags().has_value());
    store().saveFeatureFlags(parse(R"({"flags":{"notes":false},"beta":["ai"]})"));
    // The flags are stored in the order given, with "flags" before "beta", and not sorted by name.
    EXPECT_EQ(raw(StoreKeys::featureFlags), QStringLiteral(R"({"flags":{"notes":false},"beta":["ai"]})"));
    EXPECT_EQ(store().getFeatureFlags(), parse(R"({"flags":{"notes":false},"beta":["ai"]})"));
    // Saving the flags also notes when it happened, taken from the clock and written as local time
    // with milliseconds and no zone.
    EXPECT_EQ(raw(StoreKeys::flagsUpdatedAt), QDateTime::fromMSecsSinceEpoch(1'765'000'000'000)
                                                  .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

TEST_F(LocalStore, MockAnalysisMovesToTheNewId) {
    store().saveMockAnalysis(QStringLiteral("mock_1"), parse(R"({"score":71})"));
    EXPECT_EQ(raw(QStringLiteral("svo_store_mock_analysis_mock_1")), QStringLiteral(R"({"score":71})"));
    // The analysis is written under the new id and its old key is removed, so only one copy is
    // left.
    store().migrateMockAnalysis(QStringLiteral("mock_1"), QStringLiteral("srv9"));
    EXPECT_EQ(store().getMockAnalysis(QStringLiteral("srv9")), parse(R"({"score":71})"));
    EXPECT_FALSE(prefs().containsKey(QStringLiteral("svo_store_mock_analysis_mock_1")));

    const QStringList before = prefs().keys();
    store().migrateMockAnalysis(QStringLiteral("absent"), QStringLiteral("x"));
    putRaw(StoreKeys::mockAnalysis(QStringLiteral("arr")), "[1]");
    store().migrateMockAnalysis(QStringLiteral("arr"), QStringLiteral("y")); // not an object: nothing happens
    EXPECT_FALSE(prefs().containsKey(StoreKeys::mockAnalysis(QStringLiteral("y"))));
    // The one additional key is the "arr" value planted above. Neither of the two migrations may
    // add or remove a key.
    EXPECT_EQ(prefs().keys().size(), before.size() + 1);

    // Migrating onto the same id must not delete the analysis it just wrote.
    store().migrateMockAnalysis(QStringLiteral("srv9"), QStringLiteral("srv9"));
    EXPECT_EQ(store().getMockAnalysis(QStringLiteral("srv9")), parse(R"({"score":71})"));
}

TEST_F(LocalStore, TypedAccessorsUseTheirFixedKeys) {
    using Getter = JsonList (LocalStorageService::*)();
    using Saver = void (LocalStorageService::*)(const JsonList&);
    // Each row ties a getter and a saver to a key spelled out in full, because a changed key would
    // leave values that are already stored out of reach.
    const struct {
        Getter get;
        Saver save;
        QString key;
    } stores[] = {
        {&LocalStorageService::getMocks, &LocalStorageService::saveMocks, QStringLiteral("svo_store_mocks")},
        {&LocalStorageService::getMockPresets, &LocalStorageService::saveMockPresets,
         QStringLiteral("svo_store_mock_presets")},
        {&LocalStorageService::getErrorAnalysis, &LocalStorageService::saveErrorAnalysis,
         QStringLiteral("svo_store_error_analysis")},
        {&LocalStorageService::getWeakTopics, &LocalStorageService::saveWeakTopics,
         QStringLiteral("svo_store_weak_topics")},
        {&LocalStorageService::getExamNotifications, &LocalStorageService::saveExamNotifications,
         QStringLiteral("svo_store_exam_notifications")},
        {&LocalStorageService::getFlashcards, &LocalStorageService::saveFlashcards,
         QStringLiteral("svo_store_flashcards")},
        {&LocalStorageService::getFormulaSheets, &LocalStorageService::saveFormulaSheets,
         QStringLiteral("svo_store_formula_sheets")},
        {&LocalStorageService::getCurrentAffairs, &LocalStorageService::saveCurrentAffairs,
         QStringLiteral("svo_store_current_affairs")},
        {&LocalStorageService::getDoubts, &LocalStorageService::saveDoubts,
         QStringLiteral("svo_store_doubts")},
        {&LocalStorageService::getRevisions, &LocalStorageService::saveRevisions,
         QStringLiteral("svo_store_revision")},
        {&LocalStorageService::getMyReports, &LocalStorageService::saveMyReports,
         QStringLiteral("svo_cached_my_reports")},
    };
    for (const auto& s : stores) {
        // The record carries the key's own name as its id, so every store holds different content
        // and a getter that read another row's key would not match.
        const JsonList list{Json{{"id", json::toStd(s.key)}}};
        (store().*s.save)(list);
        EXPECT_EQ(raw(s.key).toStdString(), json::dump(Json(list))) << s.key.toStdString();
        EXPECT_EQ((store().*s.get)(), list) << s.key.toStdString();
    }
    store().saveDoubt(parse(R"({"id":"d2"})"));
    // The list already holds the record from the loop above, so finding d2 at the front shows that
    // a single save inserts and does not replace the list.
    EXPECT_EQ(store().getDoubts().front(), parse(R"({"id":"d2"})"));
    store().saveMock(parse(R"({"id":5,"title":"Full test"})"));
    // The record was saved with the number 5 and is found, and later deleted, by the text "5".
    EXPECT_EQ(store().getMock(QStringLiteral("5")), parse(R"({"id":5,"title":"Full test"})"));
    EXPECT_FALSE(store().getMock(QStringLiteral("6")).has_value());
    store().deleteMock(QStringLiteral("5"));
    EXPECT_FALSE(store().getMock(QStringLiteral("5")).has_value());
    store().saveWallet(parse(R"({"balance":120})"));
    EXPECT_EQ(raw(QStringLiteral("svo_cached_wallet")), QStringLiteral(R"({"balance":120})"));
    EXPECT_EQ(store().getWallet(), parse(R"({"balance":120})"));
}

TEST(StoreKeysTest, PrefixHelpersBuildTheTableKeys) {
    // The month is not padded with a zero: 3 gives _3 and not _03.
    EXPECT_EQ(StoreKeys::habitsMonth(2025, 3), QStringLiteral("svo_cached_habits_2025_3"));
    // The helper adds _ALL after the period, which callers do not pass.
    EXPECT_EQ(StoreKeys::leaderboard(QStringLiteral("THIS_WEEK")),
              QStringLiteral("svo_cached_leaderboard_THIS_WEEK_ALL"));
    EXPECT_EQ(StoreKeys::trend(QStringLiteral("hours"), QStringLiteral("week")),
              QStringLiteral("svo_cached_trend_hours_week"));
    // The exam name is trimmed and put in lower case, so different spellings of one name share a
    // checklist. The space inside the name stays.
    EXPECT_EQ(StoreKeys::examChecklist(QStringLiteral("  JEE Main ")),
              QStringLiteral("svo_exam_checklist_jee main"));
    EXPECT_EQ(StoreKeys::mockAnalysis(QStringLiteral("m1")), QStringLiteral("svo_store_mock_analysis_m1"));
}
