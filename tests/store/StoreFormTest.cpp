// The store file records the form it was written in; a build meets a newer form by leaving the file alone.
#include "StoreFixture.h"

#include "store/LocalStorageService.h"
#include "store/Preferences.h"
#include "core/ServiceRegistry.h"
#include "TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Every file of the folder with its bytes.
QMap<QString, QByteArray> folderBytes(const QString& folder) {
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        files.insert(name, f.readAll());
    }
    return files;
}

// Runs sql on a connection of its own to the store file in folder, which it closes.
int formRecorded(const QString& folder, const QString& sql = {}) {
    static int counter = 0;
    const QString name = QStringLiteral("store-form-%1").arg(++counter);
    int form = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(folder + QStringLiteral("/strivora.db"));
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        if (!sql.isEmpty()) {
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        }
        if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next()) form = q.value(0).toInt();
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return form;
}

QString newerFormError(const QString& folder) {
    try {
        (void)Preferences::open(folder);
    } catch (const NewerStoreFormError& e) {
        return QString::fromUtf8(e.what());
    } catch (const StoreError& e) {
        return QStringLiteral("another error: ") + QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

TEST(StoreForm, ANewStoreAndOneOfTheEarlierFormRecordThisBuildsForm) {
    QTemporaryDir dir;
    {
        auto prefs = Preferences::open(dir.path());
        prefs->setStringList(QStringLiteral("svo_list"), {QStringLiteral("a")});
    }
    EXPECT_EQ(formRecorded(dir.path()), Preferences::formVersion);
    // A file from before forms were counted is marked once this build opens it, and reads the same.
    EXPECT_EQ(formRecorded(dir.path(), QStringLiteral("PRAGMA user_version = 0")), 0);
    {
        auto prefs = Preferences::open(dir.path());
        EXPECT_EQ(prefs->getStringList(QStringLiteral("svo_list")), QStringList{QStringLiteral("a")});
    }
    EXPECT_EQ(formRecorded(dir.path()), Preferences::formVersion);
}

TEST(StoreForm, AStoreOfANewerFormIsLeftByteForByteAsItWas) {
    QTemporaryDir dir;
    const QString folder = dir.path();
    {
        auto prefs = Preferences::open(folder);
        prefs->setStringList(QStringLiteral("svo_list"), {QStringLiteral("a"), QStringLiteral("b")});
        prefs->setString(QStringLiteral("svo_text"), QStringLiteral("kept"));
    }
    const int newer = Preferences::formVersion + 1;
    ASSERT_EQ(formRecorded(folder, QStringLiteral("PRAGMA user_version = %1").arg(newer)), newer);
    const QMap<QString, QByteArray> before = folderBytes(folder);
    ASSERT_EQ(before.keys(), QStringList{QStringLiteral("strivora.db")});

    const QString message = QStringLiteral("The data in ") + QDir(folder).absolutePath() +
                            QStringLiteral(" was saved by a newer version of Strivora and needs that version or a "
                                           "later one; nothing in the folder was changed.");
    EXPECT_EQ(newerFormError(folder), message);
    EXPECT_THROW(Preferences::checkForm(folder), NewerStoreFormError);
    ServiceRegistry::instance().reset();
    EXPECT_THROW(testing_support::runTask(LocalStorageService::instance().init(folder)), NewerStoreFormError);
    ServiceRegistry::instance().reset();
    EXPECT_EQ(folderBytes(folder), before);
}

TEST(StoreForm, ANewerFormStillInTheLogOfAKilledWriterIsRefusedToo) {
    QTemporaryDir dir;
    QTemporaryDir copy;
    const QString folder = dir.path();
    {
        auto prefs = Preferences::open(folder);
        prefs->setString(QStringLiteral("svo_text"), QStringLiteral("kept"));
        // A newer build's last commit, not yet folded into the file when it was killed: the files as they were
        // then are copied while the connection is open.
        formRecorded(folder, QStringLiteral("PRAGMA user_version = %1").arg(Preferences::formVersion + 1));
        for (const QString& name : QDir(folder).entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(QDir(folder).filePath(name), QDir(copy.path()).filePath(name)));
    }
    ASSERT_TRUE(QFile::exists(copy.path() + QStringLiteral("/strivora.db-wal")));
    EXPECT_NO_THROW(Preferences::checkForm(copy.path())) << "the file's own header is older than its log";
    EXPECT_TRUE(newerFormError(copy.path()).startsWith(QStringLiteral("The data in "))) << newerFormError(copy.path()).toStdString();
}
