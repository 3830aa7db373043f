/*
 * Exercises a preference store that keeps values in memory and in a SQLite file, through its
 * public calls and through the file itself. Tests typically write with one instance, let it go,
 * then open another on the same folder, so that what is read back comes from disk. Others keep two
 * instances open, or change the file over a plain SQL connection, to see what reload picks up and
 * which change signals it sends. The rest damage the file, narrow permissions or kill a writing
 * process, then check the error text, the untouched bytes or the surviving data. The fixture gives
 * each test its own temporary folder.
 */
#include "store/Preferences.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Masks off the file type bits, so the result compares directly with values such as 0600. If stat
// fails, the zeroed struct makes this return 0 besides recording the failure.
mode_t modeOf(const QString& path) {
    struct stat st {};
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so only compiles in
    // void functions.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// A failed ASSERT in a void helper like this leaves only the helper; the calling test carries on
// with the failure recorded.
void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Returns the message of the StoreError that opening the folder throws, or an empty string if it
// opens. Callers search the message for a phrase, so an unexpected success fails their check too.
// Exceptions of another type pass through to the test framework.
std::string openError(const QString& folder) {
    try {
        auto prefs = Preferences::open(folder);
    } catch (const StoreError& e) {
        return e.what();
    }
    return {};
}

// The folder is a member, so it outlives the stores a test body holds as locals: they close before
// the folder is deleted.
class PreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/strivora.db"); }
};

} // namespace

TEST_F(PreferencesTest, KeepsEveryTypeInMemoryAndAcrossReopen) {
    // Covers an empty element in the middle, characters outside ASCII, and quotes, which would
    // break a list stored as naively joined text.
    const QStringList list{QStringLiteral("a"), QString(), QStringLiteral("ü ✓ \"quoted\"")};
    {
        auto prefs = Preferences::open(dir.path());
        prefs->setString(QStringLiteral("s"), QStringLiteral("text"));
        prefs->setString(QStringLiteral("empty"), QString());
        // Too large for 32 bits, so a narrowing anywhere on the way to the file or back would
        // show.
        prefs->setInt(QStringLiteral("i"), Q_INT64_C(1765000000123));
        prefs->setDouble(QStringLiteral("d"), 3.0);
        prefs->setBool(QStringLiteral("b"), false);
        prefs->setStringList(QStringLiteral("l"), list);
        prefs->setStringList(QStringLiteral("emptyList"), {});
        EXPECT_EQ(prefs->getString(QStringLiteral("s")), QStringLiteral("text"));
    }
    // The first instance is gone by now, so these values can only come from the file.
    auto prefs = Preferences::open(dir.path());
    EXPECT_EQ(prefs->getString(QStringLiteral("s")), QStringLiteral("text"));
    EXPECT_EQ(prefs->getString(QStringLiteral("empty")), QString());
    EXPECT_EQ(prefs->getInt(QStringLiteral("i")), Q_INT64_C(1765000000123));
    const auto d = prefs->get(QStringLiteral("d"));
    // The next line dereferences the optional, so the test has to stop here if it is empty.
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(std::holds_alternative<double>(*d)); // 3.0 stays a double
    EXPECT_EQ(prefs->getDouble(QStringLiteral("d")), 3.0);
    // An empty optional does not equal false, so this passes only if the key was stored, not if it
    // is merely missing.
    EXPECT_EQ(prefs->getBool(QStringLiteral("b")), false);
    EXPECT_EQ(prefs->getStringList(QStringLiteral("l")), list);
    // An empty list has no elements to store, yet the key must survive as an empty list and not
    // turn into a missing key.
    EXPECT_EQ(prefs->getStringList(QStringLiteral("emptyList")), QStringList());
    // The keys come back sorted, not in the order they were written.
    EXPECT_EQ(prefs->keys(), (QStringList{"b", "d", "empty", "emptyList", "i", "l", "s"}));

    // Typed reads of another type give nothing rather than a converted value.
    EXPECT_FALSE(prefs->getInt(QStringLiteral("s")).has_value());
    EXPECT_FALSE(prefs->getString(QStringLiteral("i")).has_value());
    EXPECT_FALSE(prefs->getBool(QStringLiteral("i")).has_value());
    EXPECT_FALSE(prefs->getStringList(QStringLiteral("s")).has_value());
    EXPECT_FALSE(prefs->getString(QStringLiteral("missing")).has_value());
}

TEST_F(PreferencesTest, ChangingTypeAndRemovingPersist) {
    {
        auto prefs = Preferences::open(dir.path());
        prefs->setStringList(QStringLiteral("k"), {QStringLiteral("x"), QStringLiteral("y")});
        prefs->setInt(QStringLiteral("k"), 7); // a list becomes an integer
        prefs->setString(QStringLiteral("gone"), QStringLiteral("v"));
        // A list as well as a plain string is removed, since list elements are kept in rows of
        // their own that must go with the key.
        prefs->setStringList(QStringLiteral("goneList"), {QStringLiteral("v")});
        prefs->remove(QStringLiteral("gone"));
        prefs->remove(QStringLiteral("goneList"));
        // Removing a key that does not exist must pass without an exception.
        prefs->remove(QStringLiteral("neverThere"));
        EXPECT_FALSE(prefs->containsKey(QStringLiteral("gone")));
    }
    auto prefs = Preferences::open(dir.path());
    EXPECT_EQ(prefs->getInt(QStringLiteral("k")), 7);
    EXPECT_EQ(prefs->keys(), QStringList{QStringLiteral("k")});
    prefs->setStringList(QStringLiteral("k"),
                         {QStringLiteral("z")}); // and back to a list, without the old rows
    // Opened while the first instance is still open, so the list must have been committed when
    // setStringList returned, not when the store closes.
    auto again = Preferences::open(dir.path());
    EXPECT_EQ(again->getStringList(QStringLiteral("k")), QStringList{QStringLiteral("z")});
}

// List writes touch only the changed rows; whatever the sequence of edits, a reopen must read the same list.
TEST_F(PreferencesTest, ListEditsOfEveryShapeSurviveReopen) {
    auto prefs = Preferences::open(dir.path());
    const QString key = QStringLiteral("outbox");
    QStringList list;
    int counter = 0;
    // Every generated element is unique (e0, e1, e2 and so on), so a lost, repeated or misplaced
    // one shows up in the comparison.
    const auto next = [&] { return QStringLiteral("e%1").arg(counter++); };
    // The fixed seed gives the same edits on every run, so a failing step number can be
    // reproduced.
    QRandomGenerator rng(42);
    // Four of the seven operations add an element and one removes one, so the list grows by about
    // 3/7 per step, to roughly 170 elements after 400 steps.
    for (int step = 0; step < 400; ++step) {
        const int op = int(rng.bounded(7));
        // bounded() needs an upper limit above zero, hence the 0 for an empty list; the cases that
        // use the position check for emptiness themselves.
        const qsizetype pos = list.isEmpty() ? 0 : qsizetype(rng.bounded(int(list.size())));
        switch (op) {
        case 0:
        case 1:
            list.append(next());
            break; // enqueue
        case 2:
            if (!list.isEmpty()) list.removeAt(pos);
            break; // remove anywhere
        case 3:
            list.prepend(next());
            break; // new records in front
        case 4:
            if (!list.isEmpty()) list[pos] = next();
            break; // update in place
        case 5:
            if (list.size() > 1) list.insert(1, next());
            break; // keeps splitting one gap
        case 6:
            if (!list.isEmpty()) list.move(pos, list.size() - 1);
            break; // moved to the end
        }
        prefs->setStringList(key, list);
        // Compares at steps 0, 50 and so on up to 350 through a second instance, because the
        // writer's own memory would hide a wrong row in the file.
        if (step % 50 == 0) {
            auto reader = Preferences::open(dir.path());
            ASSERT_EQ(reader->getStringList(key), list) << "step " << step;
        }
    }
    // Fifty insertions into the same gap exhaust the spacing and force a renumbering.
    for (int i = 0; i < 50; ++i) {
        // Each new element lands between the first one and the one inserted just before, so the
        // room between those two shrinks every time.
        list.insert(1, next());
        prefs->setStringList(key, list);
    }
    list.append(list.first()); // duplicates are elements like any other
    prefs->setStringList(key, list);
    prefs.reset();
    auto reopened = Preferences::open(dir.path());
    EXPECT_EQ(reopened->getStringList(key), list);
}

TEST_F(PreferencesTest, ReloadReadsWhatAnotherInstanceWrote) {
    auto first = Preferences::open(dir.path());
    auto second = Preferences::open(dir.path());
    first->setString(QStringLiteral("keep"), QStringLiteral("same"));
    first->setString(QStringLiteral("old"), QStringLiteral("v"));
    // Both instances opened before anything was written, so the second needs this to learn of the
    // two keys before it changes them.
    second->reload();

    second->setString(QStringLiteral("new"), QStringLiteral("from the other process"));
    second->setStringList(QStringLiteral("list"), {QStringLiteral("1"), QStringLiteral("2")});
    second->remove(QStringLiteral("old"));
    EXPECT_FALSE(first->containsKey(QStringLiteral("new"))); // memory copy until reload

    // Attached after the first instance's own writes, so it records only the signals that come
    // from the reload.
    QSignalSpy spy(first.get(), &Preferences::changed);
    first->reload();
    EXPECT_EQ(first->getString(QStringLiteral("new")), QStringLiteral("from the other process"));
    EXPECT_EQ(first->getStringList(QStringLiteral("list")), (QStringList{"1", "2"}));
    EXPECT_FALSE(first->containsKey(QStringLiteral("old")));
    QStringList changedKeys;
    for (const auto& args : spy)
        changedKeys << args.at(0).toString();
    // Sorted because the order of the signals does not matter. The comparison still fails if a key
    // is signalled twice.
    changedKeys.sort();
    EXPECT_EQ(changedKeys, (QStringList{"list", "new", "old"})); // "keep" did not change

    // The other instance keeps writing its lists incrementally after a reload.
    first->setStringList(QStringLiteral("list"),
                         {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    // The second instance wrote 1 and 2, the first learned them by reloading and added 3. Reading
    // all three shows that an incremental write can build on rows another instance created.
    second->reload();
    EXPECT_EQ(second->getStringList(QStringLiteral("list")), (QStringList{"1", "2", "3"}));
}

// A program other than this store (here a plain connection) changes the file; each statement is one commit.
void rawExec(const QString& file, const QStringList& statements) {
    {
        // The named connection keeps this apart from other connections. The inner scope matters:
        // Qt requires all handles and queries of a connection to be gone before removeDatabase is
        // called.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw-exec"));
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw-exec"));
}

TEST_F(PreferencesTest, ReloadFollowsEveryOutsideCommitAndUndoesAFailedWrite) {
    auto prefs = Preferences::open(dir.path());
    prefs->setString(QStringLiteral("k"), QStringLiteral("mine"));

    // Reloads in a row, with and without outside commits between them.
    rawExec(file(), {QStringLiteral("UPDATE entries SET value = 'outside 1' WHERE key = 'k'")});
    // The store holds 'mine' in memory, so only an actual read of the file can give the outside
    // value.
    prefs->reload();
    EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("outside 1"));
    QSignalSpy quiet(prefs.get(), &Preferences::changed);
    prefs->reload();
    // Nothing was committed between the two reloads, so the second must not signal any change.
    EXPECT_EQ(quiet.count(), 0);
    // Comes after a reload that found nothing new, which must not cause this later commit to be
    // missed.
    rawExec(file(), {QStringLiteral("UPDATE entries SET value = 'outside 2' WHERE key = 'k'")});
    prefs->reload();
    EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("outside 2"));

    // A write the file refuses leaves memory as the file has it, and the next reload reads the file even when
    // nobody else has committed since.
    rawExec(file(), {QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON entries WHEN NEW.value = 'refused' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")});
    // Creating the trigger is itself an outside commit. Taking it in now leaves no outside commit
    // pending, so the reload after the refused write cannot owe its result to one.
    prefs->reload();
    // The trigger aborts only updates that set this exact value. The key already exists, so the
    // write reaches it as an update and the SQLite error surfaces as a StoreError.
    EXPECT_THROW(prefs->setString(QStringLiteral("k"), QStringLiteral("refused")), StoreError);
    EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("outside 2"));
    prefs->reload();
    EXPECT_EQ(prefs->getString(QStringLiteral("k")), QStringLiteral("outside 2"));
}

// Texts are read from the file when first asked for; until then they count as keys like any other.
TEST_F(PreferencesTest, TextsReadOnFirstUseKeepEveryWriteAndRemoval) {
    const QString big(300'000, QLatin1Char('x'));
    {
        auto prefs = Preferences::open(dir.path());
        for (const char* key : {"big", "overwritten", "removed", "gone", "renamed"})
            prefs->setString(QLatin1String(key), big);
        prefs->setInt(QStringLiteral("n"), 7);
    }
    auto prefs = Preferences::open(dir.path());
    // All six keys are listed although no text has been asked for yet.
    EXPECT_EQ(prefs->keys(), (QStringList{"big", "gone", "n", "overwritten", "removed", "renamed"}));
    EXPECT_EQ(prefs->getInt(QStringLiteral("n")), 7);
    // Overwrites a text this instance never read. The old one in the file must not replace it on a
    // later first read.
    prefs->setString(QStringLiteral("overwritten"), QStringLiteral("mine"));
    prefs->remove(QStringLiteral("removed"));
    // Another writer removes one text and turns one into a number; nobody here had read either.
    rawExec(file(), {QStringLiteral("DELETE FROM entries WHERE key = 'gone'"),
                     QStringLiteral("UPDATE entries SET type = 2, value = 5 WHERE key = 'renamed'")});

    EXPECT_EQ(prefs->getString(QStringLiteral("big")), big);
    EXPECT_EQ(prefs->get(QStringLiteral("overwritten")), Preferences::Value(QStringLiteral("mine")));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("removed")));
    // The key was still known here, but its row has been deleted from the file. This first read
    // finds that out and drops the key, which is why containsKey is checked only afterwards.
    EXPECT_EQ(prefs->getString(QStringLiteral("gone")), std::nullopt);
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("gone")));

    // The reload reports the text that stopped being one; the unread text that went is already gone here.
    QSignalSpy spy(prefs.get(), &Preferences::changed);
    prefs->reload();
    QStringList changedKeys;
    for (const auto& args : spy)
        changedKeys << args.at(0).toString();
    // The writes to "overwritten" and "removed" were made by this instance before the spy was
    // attached, so they do not appear.
    EXPECT_EQ(changedKeys, QStringList{QStringLiteral("renamed")});
    EXPECT_EQ(prefs->getInt(QStringLiteral("renamed")), 5);
    EXPECT_EQ(prefs->getString(QStringLiteral("big")), big);

    prefs.reset();
    auto reopened = Preferences::open(dir.path());
    EXPECT_EQ(reopened->getString(QStringLiteral("overwritten")), QStringLiteral("mine"));
    // Of the six keys, one was removed here and one by the other writer, which leaves four.
    EXPECT_EQ(reopened->keys(), (QStringList{"big", "n", "overwritten", "renamed"}));
}

TEST_F(PreferencesTest, WriteUpdatesMemoryAndNotifiesBeforeReturning) {
    auto prefs = Preferences::open(dir.path());
    QString seen;
    // No event loop runs in this test, so the lambda is reached only if the signal is emitted
    // inside setString. It reads the value back through the store, so memory must be updated
    // before the signal goes out.
    QObject::connect(prefs.get(), &Preferences::changed,
                     [&](const QString& key) { seen = *prefs->getString(key); });
    prefs->setString(QStringLiteral("k"), QStringLiteral("v1"));
    EXPECT_EQ(seen, QStringLiteral("v1"));
}

TEST_F(PreferencesTest, CreatesFolderAndFileForTheOwnerOnly) {
    // Neither level exists yet, so opening has to create the whole path.
    const QString folder = dir.path() + QStringLiteral("/nested/data");
    auto prefs = Preferences::open(folder);
    prefs->setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(prefs->filePath(), folder + QStringLiteral("/strivora.db"));
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(prefs->filePath()), mode_t(0600));
    for (const char* side : {"-wal", "-shm"}) {
        const QString path = prefs->filePath() + QLatin1String(side);
        ASSERT_TRUE(QFile::exists(path)) << side; // WAL keeps both beside the file while it is open
        EXPECT_EQ(modeOf(path), mode_t(0600)) << side;
    }
}

TEST_F(PreferencesTest, TightensAnExistingFolderAndFileWithoutWideningThem) {
    { auto prefs = Preferences::open(dir.path()); }
    // Stands in for a folder and file that others can read. Reopening must take away the group and
    // other bits: 0755 becomes 0700 and 0644 becomes 0600.
    setMode(dir.path(), 0755);
    setMode(file(), 0644);
    auto prefs = Preferences::open(dir.path());
    EXPECT_EQ(modeOf(dir.path()), mode_t(0700));
    EXPECT_EQ(modeOf(file()), mode_t(0600));
}

TEST_F(PreferencesTest, AFileThatIsNotADatabaseIsReportedAndLeftUntouched) {
    const QByteArray notes = "These are my notes, not a database.\n";
    writeFile(file(), notes);
    const std::string error = openError(dir.path());
    EXPECT_NE(error.find(file().toStdString()), std::string::npos) << error;
    EXPECT_NE(error.find("not a SQLite database"), std::string::npos) << error;
    EXPECT_EQ(readAll(file()), notes);
    // The file must be rejected before SQLite starts a write-ahead log beside it.
    EXPECT_FALSE(QFile::exists(file() + QStringLiteral("-wal")));
}

TEST_F(PreferencesTest, ADamagedDatabaseIsReportedAndLeftUntouched) {
    {
        auto prefs = Preferences::open(dir.path());
        // 50 values of 200 characters are about 10,000 bytes, which makes the file larger than the
        // 4096 bytes overwritten below.
        for (int i = 0; i < 50; ++i)
            prefs->setString(QStringLiteral("k%1").arg(i), QString(200, QLatin1Char('x')));
    }
    // Read after the store has closed, because SQLite moves the write-ahead log into the main file
    // when the last connection closes.
    QByteArray bytes = readAll(file());
    ASSERT_GT(bytes.size(), 4096);
    // The SQLite header takes the first 100 bytes, so the file still looks like a database and the
    // damage is found only when its content is read.
    for (int i = 100; i < 4096; ++i)
        bytes[i] = char(0xA5); // a valid header over garbage pages
    writeFile(file(), bytes);
    const std::string error = openError(dir.path());
    EXPECT_NE(error.find(file().toStdString()), std::string::npos) << error;
    EXPECT_NE(error.find("left untouched"), std::string::npos) << error;
    // Compared with the damaged bytes, so an attempt at repair would fail the test as well.
    EXPECT_EQ(readAll(file()), bytes);
}

TEST_F(PreferencesTest, AReadOnlyFolderOrFileIsReportedAndLeftUntouched) {
    {
        auto prefs = Preferences::open(dir.path());
        prefs->setString(QStringLiteral("k"), QStringLiteral("v"));
    }
    const QByteArray before = readAll(file());

    setMode(file(), 0400);
    std::string error = openError(dir.path());
    EXPECT_NE(error.find("is read-only"), std::string::npos) << error;
    EXPECT_NE(error.find(file().toStdString()), std::string::npos) << error;
    // The mode is still 0400: opening may take permissions away but must not add the missing write
    // bit to get further.
    EXPECT_EQ(modeOf(file()), mode_t(0400));
    setMode(file(), 0600);

    const QString folder = dir.path() + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The owner can enter and list the folder but cannot create a file in it.
    setMode(folder, 0500);
    error = openError(folder);
    EXPECT_NE(error.find("is read-only"), std::string::npos) << error;
    EXPECT_NE(error.find(folder.toStdString()), std::string::npos) << error;
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/strivora.db")));
    EXPECT_EQ(modeOf(folder), mode_t(0500));
    setMode(folder, 0700);
    EXPECT_EQ(readAll(file()), before);
}

TEST_F(PreferencesTest, AFolderThatCannotBeCreatedIsReported) {
    writeFile(dir.path() + QStringLiteral("/plain"), "x");
    // A regular file stands where a parent folder is needed, so the path cannot be created
    // whatever the permissions are.
    const std::string error = openError(dir.path() + QStringLiteral("/plain/sub"));
    EXPECT_NE(error.find("Cannot create the store folder"), std::string::npos) << error;
}

TEST_F(PreferencesTest, AnUnreadableValueIsSkippedAndKeptInTheFile) {
    {
        auto prefs = Preferences::open(dir.path());
        prefs->setString(QStringLiteral("good"), QStringLiteral("v"));
    }
    {
        // Another program wrote rows this version cannot read.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw-writer"));
        db.setDatabaseName(file());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The first row claims to be an integer but holds text; the second has a type number the
        // store does not know.
        ASSERT_TRUE(q.exec(QStringLiteral(
            "INSERT INTO entries (key, type, value) VALUES ('bad', 2, 'not a number'), ('odd', 99, 1)")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("raw-writer"));
    auto prefs = Preferences::open(dir.path());
    // Opening succeeds and the good key is listed, so one bad row does not make the other values
    // unavailable.
    EXPECT_EQ(prefs->keys(), QStringList{QStringLiteral("good")});
    // Closed before the rows are counted, so the check also covers anything the store writes on
    // closing.
    prefs.reset();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw-reader"));
    db.setDatabaseName(file());
    ASSERT_TRUE(db.open());
    {
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM entries WHERE key IN ('bad', 'odd')")) &&
                    q.next());
        EXPECT_EQ(q.value(0).toInt(), 2);
    }
    db.close();
    // This handle lives in the test's own scope, so it is replaced by an empty one to release the
    // connection before removeDatabase.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("raw-reader"));
}

// A child process writes as fast as it can and reports each write that returned; it is killed at an arbitrary
// moment. Every reported write must be in the file, and the file must open.
TEST_F(PreferencesTest, AKilledWriterLosesNoCommittedWrite) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Forks before this process opens the store, because a SQLite connection must not be carried
    // across a fork. The parent opens its own only after the child has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The child must leave through _exit on every path. Returning or throwing out of this
        // block would run the rest of the test in a second process and delete the shared folder.
        try {
            auto prefs = Preferences::open(dir.path());
            QStringList list;
            for (qint32 i = 0;; ++i) {
                prefs->setString(QStringLiteral("key%1").arg(i), QString::number(i));
                list.append(QString::number(i));
                // Keeps the last 20 numbers, so every later write adds at the end and removes at
                // the front. At i = 20 the list drops 0 and holds 1 to 20.
                if (list.size() > 20) list.removeFirst();
                prefs->setStringList(QStringLiteral("window"), list);
                // Sent only after both writes have returned, so a number in the pipe means that
                // its key and its window are committed.
                if (::write(pipeFds[1], &i, sizeof i) != sizeof i) ::_exit(3);
            }
        } catch (...) {
            ::_exit(2);
        }
    }
    ::close(pipeFds[1]);
    qint32 last = -1;
    qint32 value = 0;
    // Stops at 300, or earlier if the child ends by itself and the pipe reaches its end.
    while (last < 300 && ::read(pipeFds[0], &value, sizeof value) == sizeof value)
        last = value;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Numbers sent before the kill may still be in the pipe, and they count as promised too. The
    // loop ends because no process holds the write end any more.
    while (::read(pipeFds[0], &value, sizeof value) == sizeof value)
        last = value;
    ::close(pipeFds[0]);
    // Exit code 2 means that the store threw, 3 that reporting through the pipe failed.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
    ASSERT_GE(last, 300);

    auto prefs = Preferences::open(dir.path());
    for (qint32 i = 0; i <= last; ++i)
        ASSERT_EQ(prefs->getString(QStringLiteral("key%1").arg(i)), QString::number(i)) << i;
    const QStringList window = prefs->getStringList(QStringLiteral("window")).value_or(QStringList());
    ASSERT_FALSE(window.isEmpty());
    // The window may be ahead of the last report: if the child is killed after writing the list
    // for 306 but before sending 306, the last report is 305 and the window ends in 306.
    EXPECT_GE(window.last().toInt(), last);
    // A list write applied only in part would leave a gap or a repeated number here.
    for (qsizetype i = 1; i < window.size(); ++i)
        EXPECT_EQ(window[i].toInt(), window[i - 1].toInt() + 1);
}
