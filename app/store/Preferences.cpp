#include "store/Preferences.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <type_traits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Layout of the file: one row per key in "entries" (its type and, for scalars, its value), and the elements
// of string lists as rows of "list_items" ordered by a sparse sequence number. Keeping list elements as rows
// lets a list write touch only the elements that changed (the outbox appends and removes one action at a
// time), so the cost of a write does not grow with the length of the list.
namespace {

enum class Type : int { String = 1, Int = 2, Double = 3, Bool = 4, StringList = 5 };

constexpr qint64 seqGap = qint64(1) << 20;
constexpr qint64 seqLimit = qint64(1) << 61;

std::atomic<int> connectionCounter{0};

QString sqlErrorText(const QSqlError& error) {
    const QString db = error.databaseText().trimmed();
    return db.isEmpty() ? error.text().trimmed() : db;
}

// A null QString binds as SQL NULL; the store keeps it as the empty text it means.
QString nonNull(const QString& s) {
    return s.isNull() ? QStringLiteral("") : s;
}

// Unchanged elements usually share their data with the stored copy; comparing pointers first keeps the
// comparison of a long list cheap.
bool sameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

QString posixError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The owner's write bit counts even for a user (root) whom the system lets write anyway: a store the owner
// marked read-only is treated as read-only.
bool isWritable(const QString& path, const struct stat& st) {
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), W_OK) != 0) return false;
    if (st.st_uid == ::geteuid() && !(st.st_mode & S_IWUSR)) return false;
    return true;
}

// Takes away group and other permissions without ever adding any.
void restrictToOwner(const QString& path, const struct stat& st, mode_t ownerMask) {
    const mode_t wanted = st.st_mode & ownerMask;
    if ((st.st_mode & 07777) == wanted || st.st_uid != ::geteuid()) return;
    if (::chmod(QFile::encodeName(path).constData(), wanted) != 0)
        logx::warn(lcStore(),
                   QStringLiteral("Could not restrict %1 to its owner: %2").arg(path, posixError()));
}

QString storeFileOf(const QString& folder) {
    return folder + QStringLiteral("/strivora.db");
}

} // namespace

NewerStoreFormError::NewerStoreFormError(const QString& folder, int form)
    : StoreError(QStringLiteral("The data in %1 was saved by a newer version of Strivora and needs that version or "
                                "a later one; nothing in the folder was changed.")
                     .arg(folder)
                     .toStdString()),
      _form(form) {}

struct Preferences::Impl {
    QString folder;
    QString filePath;
    QString connection;
    QHash<QString, Value> values;
    // Sequence numbers of the stored elements of each string list, parallel to the list; absent when the rows
    // on disk may differ from memory (after a failed write), which makes the next write rewrite the list.
    QHash<QString, std::vector<qint64>> seqs;
    std::unique_ptr<QSqlQuery> upsert;
    std::unique_ptr<QSqlQuery> deleteEntry;
    std::unique_ptr<QSqlQuery> deleteItems;
    std::unique_ptr<QSqlQuery> deleteItemRange;
    std::unique_ptr<QSqlQuery> insertItem;
    std::unique_ptr<QSqlQuery> updateItem;
    std::unique_ptr<QSqlQuery> selectText;
    std::unique_ptr<QSqlQuery> selectItems;
    // Texts and lists that the open left in the file (their entry in `values` is an empty placeholder of their
    // type, a list without sequence numbers): each is read on first use, so that opening the store does not pay
    // for the large cached lists before the first frame.
    QSet<QString> unreadTexts;
    // What the file's data version read at the last full read; a reload skips the read while another
    // connection has committed nothing since (a start-up reload would otherwise read the whole store twice).
    std::optional<qint64> readVersion;
    // Set by a failed write: memory may then differ from the file, and the next reload reads it whatever the
    // data version says.
    mutable bool memoryMayDiffer = false;

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    // Changes whenever another connection commits to the file; nullopt when it cannot be read.
    std::optional<qint64> dataVersion() const {
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) return std::nullopt;
        bool ok = false;
        const qint64 version = q.value(0).toLongLong(&ok);
        return ok ? std::optional<qint64>(version) : std::nullopt;
    }

    // The value in memory, reading a text left in the file first. A text another writer removed in the
    // meantime is gone; one that cannot be read now is absent for this call and tried again on the next (its
    // key stays in unreadTexts, and readError, when given, says why).
    const Value* find(const QString& key, QString* readError = nullptr) {
        auto it = values.find(key);
        if (it == values.end()) return nullptr;
        if (unreadTexts.isEmpty() || !unreadTexts.contains(key)) return &*it;
        if (std::holds_alternative<QStringList>(*it)) return readItems(key, it, readError);
        selectText->bindValue(0, key);
        if (!selectText->exec()) {
            const QString reason = sqlErrorText(selectText->lastError());
            logx::warn(lcStore(), QStringLiteral("Could not read \"%1\" from the store file %2: %3.")
                                      .arg(key, filePath, reason));
            selectText->finish();
            if (readError) *readError = reason;
            return nullptr;
        }
        const bool found = selectText->next();
        const QVariant v = found ? selectText->value(0) : QVariant();
        selectText->finish();
        unreadTexts.remove(key);
        if (!found || v.isNull() || v.typeId() != QMetaType::QString) {
            values.erase(it);
            return nullptr;
        }
        *it = v.toString();
        return &*it;
    }

    const Value* readItems(const QString& key, QHash<QString, Value>::iterator it, QString* readError) {
        selectItems->bindValue(0, key);
        if (!selectItems->exec()) {
            const QString reason = sqlErrorText(selectItems->lastError());
            logx::warn(lcStore(), QStringLiteral("Could not read \"%1\" from the store file %2: %3.")
                                      .arg(key, filePath, reason));
            selectItems->finish();
            if (readError) *readError = reason;
            return nullptr;
        }
        QStringList list;
        std::vector<qint64> itemSeqs;
        while (selectItems->next()) {
            itemSeqs.push_back(selectItems->value(0).toLongLong());
            list.append(selectItems->value(1).toString());
        }
        const QSqlError itemsError = selectItems->lastError();
        selectItems->finish();
        if (itemsError.isValid()) {
            const QString reason = sqlErrorText(itemsError);
            logx::warn(lcStore(), QStringLiteral("Could not read \"%1\" from the store file %2: %3.")
                                      .arg(key, filePath, reason));
            if (readError) *readError = reason;
            return nullptr;
        }
        unreadTexts.remove(key);
        *it = std::move(list);
        seqs.insert(key, std::move(itemSeqs));
        return &*it;
    }

    // A value the file holds that could not be read now: nothing is written in its place on the strength of a
    // read that saw nothing (a list rewritten from what it seemed to hold would lose the rest).
    [[noreturn]] void refuseUnread(const QString& key, const QString& reason, bool writing = true) const {
        const QString why = reason.isEmpty() ? QStringLiteral("the stored value could not be read") : reason;
        const QString sentence = writing ? QStringLiteral("Could not read \"%1\" from the store file %2, so it was not "
                                                          "written: %3.")
                                         : QStringLiteral("Could not read \"%1\" from the store file %2: %3.");
        throw StoreError(sentence.arg(key, filePath, why).toStdString(), why.endsWith(u'.') ? why : why + u'.');
    }

    [[noreturn]] void fail(const QString& what, const QSqlError& error) const {
        memoryMayDiffer = true;
        const QString reason = sqlErrorText(error);
        throw StoreError(
            QStringLiteral("Could not %1 in the store file %2: %3.").arg(what, filePath, reason).toStdString(),
            reason.endsWith(u'.') ? reason : reason + u'.');
    }

    // The open change's keys, each with the value it had before the change first wrote it (none: absent).
    std::optional<std::vector<std::pair<QString, std::optional<Value>>>> change;
    QSet<QString> changeUnread;
    void note(const QString& key) {
        if (!change) return;
        for (const auto& entry : *change)
            if (entry.first == key) return;
        const Value* v = find(key); // a text still in the file is read: the rollback puts it back in memory
        if (unreadTexts.contains(key)) {
            changeUnread.insert(key); // unreadable now: read again from the file after a rollback
            change->emplace_back(key, values.value(key)); // its placeholder

            return;
        }
        change->emplace_back(key, v ? std::optional<Value>(*v) : std::nullopt);
    }

    // Back to what the file holds after the change's rollback; answers the keys to announce.
    QStringList restoreChange() {
        QStringList keys;
        if (!change) return keys;
        for (auto entry = change->rbegin(); entry != change->rend(); ++entry) {
            if (entry->second)
                values.insert(entry->first, std::move(*entry->second));
            else
                values.remove(entry->first);
            unreadTexts.remove(entry->first);
            if (changeUnread.contains(entry->first)) unreadTexts.insert(entry->first);
            seqs.remove(entry->first);
            keys.append(entry->first);
        }
        change.reset();
        changeUnread.clear();
        memoryMayDiffer = true;
        return keys;
    }

    // What memory held for one key before a write, to put back when the write does not reach the file. The
    // stored rows of a list are not remembered: the next write of it rewrites them all.
    struct Before {
        std::optional<Value> value;
        bool unread = false;
    };
    Before remember(const QString& key) const {
        Before before;
        if (auto it = values.constFind(key); it != values.constEnd()) before.value = *it;
        before.unread = unreadTexts.contains(key);
        return before;
    }
    void restore(const QString& key, Before&& before) {
        if (before.value)
            values.insert(key, std::move(*before.value));
        else
            values.remove(key);
        if (before.unread) unreadTexts.insert(key);
        seqs.remove(key);
    }

    std::unique_ptr<QSqlQuery> prepare(const QString& sql) {
        auto q = std::make_unique<QSqlQuery>(db());
        if (!q->prepare(sql)) fail(QStringLiteral("prepare a statement"), q->lastError());
        return q;
    }

    void exec(QSqlQuery& q, const QString& what) {
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            fail(what, error);
        }
        q.finish();
    }

    // Runs steps of the store's set-up as one commit: all of them are kept, or none.
    template <typename Steps>
    void setUpInOneCommit(Steps&& steps) {
        QSqlDatabase database = db();
        if (!database.transaction()) fail(QStringLiteral("set up the store"), database.lastError());
        try {
            steps();
        } catch (...) {
            database.rollback();
            throw;
        }
        if (!database.commit()) {
            const QSqlError error = database.lastError();
            database.rollback();
            fail(QStringLiteral("set up the store"), error);
        }
    }

    void execSql(const QString& sql, const QString& what) {
        QSqlQuery q(db());
        if (!q.exec(sql)) fail(what, q.lastError());
    }

    void writeEntry(const QString& key, Type type, const QVariant& value) {
        upsert->bindValue(0, key);
        upsert->bindValue(1, int(type));
        upsert->bindValue(2, value);
        exec(*upsert, QStringLiteral("save \"%1\"").arg(key));
    }

    void removeItems(const QString& key) {
        deleteItems->bindValue(0, key);
        exec(*deleteItems, QStringLiteral("save \"%1\"").arg(key));
    }

    void insertItems(const QString& key, const QStringList& list, qsizetype from,
                     const std::vector<qint64>& itemSeqs, qsizetype seqFrom, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i) {
            insertItem->bindValue(0, key);
            insertItem->bindValue(1, itemSeqs[size_t(seqFrom + i)]);
            insertItem->bindValue(2, nonNull(list[from + i]));
            exec(*insertItem, QStringLiteral("save \"%1\"").arg(key));
        }
    }

    // Runs body inside one transaction; rolls back and rethrows on failure.
    template <typename F> void inTransaction(const QString& key, F&& body) {
        if (change) {
            // Part of the open change, whose commit or rollback covers it; a write that fails halfway takes back
            // its own statements at once, in case the change is kept all the same.
            execSql(QStringLiteral("SAVEPOINT one_write"), QStringLiteral("save \"%1\"").arg(key));
            try {
                body();
            } catch (...) {
                QSqlQuery undo(db());
                undo.exec(QStringLiteral("ROLLBACK TO one_write"));
                undo.exec(QStringLiteral("RELEASE one_write"));
                throw;
            }
            execSql(QStringLiteral("RELEASE one_write"), QStringLiteral("save \"%1\"").arg(key));
            return;
        }
        QSqlDatabase database = db();
        if (!database.transaction()) fail(QStringLiteral("save \"%1\"").arg(key), database.lastError());
        try {
            body();
        } catch (...) {
            database.rollback();
            throw;
        }
        if (!database.commit()) {
            const QSqlError error = database.lastError();
            database.rollback();
            fail(QStringLiteral("save \"%1\"").arg(key), error);
        }
    }

    struct Snapshot {
        QHash<QString, Value> values;
        QHash<QString, std::vector<qint64>> seqs;
        QSet<QString> unreadTexts;
    };

    // With deferTexts, texts stay in the file (an empty placeholder and a key in unreadTexts); typeof() does not
    // read a value's content.
    Snapshot readAll(bool deferTexts) const {
        Snapshot snap;
        QSqlQuery entries(db());
        entries.setForwardOnly(true);
        if (!entries.exec(deferTexts ? QStringLiteral("SELECT key, type, CASE WHEN typeof(value) = 'text' THEN NULL "
                                                      "ELSE value END, typeof(value) = 'text' FROM entries")
                                     : QStringLiteral("SELECT key, type, value, 0 FROM entries")))
            throw StoreError(damaged(sqlErrorText(entries.lastError())).toStdString());
        QHash<QString, bool> listKeys;
        while (entries.next()) {
            const QString key = entries.value(0).toString();
            const int type = entries.value(1).toInt();
            const QVariant v = entries.value(2);
            const bool unreadText = entries.value(3).toInt() != 0;
            const int id = unreadText ? QMetaType::QString : v.isNull() ? QMetaType::UnknownType : v.typeId();
            std::optional<Value> value;
            switch (Type(type)) {
            case Type::String:
                if (unreadText) {
                    value = QString();
                    snap.unreadTexts.insert(key);
                } else if (id == QMetaType::QString) {
                    value = v.toString();
                }
                break;
            case Type::Int:
                if (id == QMetaType::LongLong || id == QMetaType::Int) value = v.toLongLong();
                break;
            case Type::Double:
                if (id == QMetaType::Double || id == QMetaType::LongLong || id == QMetaType::Int)
                    value = v.toDouble();
                break;
            case Type::Bool:
                if (id == QMetaType::LongLong || id == QMetaType::Int) value = v.toLongLong() != 0;
                break;
            case Type::StringList:
                value = QStringList();
                if (deferTexts) {
                    snap.unreadTexts.insert(key);
                } else {
                    listKeys.insert(key, true);
                    snap.seqs.insert(key, {});
                }
                break;
            }
            if (!value) {
                logx::warn(lcStore(), QStringLiteral("Ignoring the unreadable value of \"%1\" in the store "
                                                     "file %2 (type %3, stored as %4).")
                                          .arg(key, filePath, QString::number(type),
                                               QString::fromLatin1(unreadText   ? "QString"
                                                                   : v.isNull() ? "null"
                                                                                : v.typeName())));
                continue;
            }
            snap.values.insert(key, std::move(*value));
        }
        if (entries.lastError().isValid())
            throw StoreError(damaged(sqlErrorText(entries.lastError())).toStdString());

        if (deferTexts) return snap;
        QSqlQuery items(db());
        items.setForwardOnly(true);
        if (!items.exec(QStringLiteral("SELECT key, seq, value FROM list_items ORDER BY key, seq")))
            throw StoreError(damaged(sqlErrorText(items.lastError())).toStdString());
        QString currentKey;
        QStringList* currentList = nullptr;
        std::vector<qint64>* currentSeqs = nullptr;
        while (items.next()) {
            const QString key = items.value(0).toString();
            if (!listKeys.contains(key)) continue; // rows of a key that is no longer a list
            if (key != currentKey || !currentList) {
                currentKey = key;
                currentList = &std::get<QStringList>(snap.values[key]);
                currentSeqs = &snap.seqs[key];
            }
            currentList->append(items.value(2).toString());
            currentSeqs->push_back(items.value(1).toLongLong());
        }
        if (items.lastError().isValid())
            throw StoreError(damaged(sqlErrorText(items.lastError())).toStdString());
        return snap;
    }

    QString damaged(const QString& why) const {
        return QStringLiteral("The store file %1 cannot be read (%2); it was left untouched.")
            .arg(filePath, why);
    }

    ~Impl() {
        upsert.reset();
        deleteEntry.reset();
        deleteItems.reset();
        deleteItemRange.reset();
        insertItem.reset();
        updateItem.reset();
        selectText.reset();
        selectItems.reset();
        if (!connection.isEmpty() && QSqlDatabase::contains(connection)) {
            {
                QSqlDatabase database = QSqlDatabase::database(connection, false);
                if (database.isOpen()) database.close();
            }
            QSqlDatabase::removeDatabase(connection);
        }
    }
};

Preferences::Preferences() : d(std::make_unique<Impl>()) {}

Preferences::~Preferences() {
    // A change still open (its queued request never followed) is kept, as each of its writes would have been.
    if (d && d->change) {
        QSqlDatabase database = d->db();
        if (!database.commit()) database.rollback();
        d->change.reset();
    }
}

QString Preferences::defaultFolder() {
    const QString fromEnv = qEnvironmentVariable("STRIVORA_DATA_DIR");
    if (!fromEnv.isEmpty()) return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Strivora");
}

void Preferences::checkForm(const QString& folderPath) {
    if (folderPath.isEmpty()) return;
    const QString folder = QDir(folderPath).absolutePath();
    const QFileInfo info(storeFileOf(folder));
    if (!info.isFile()) return;
    QFile f(info.filePath());
    if (!f.open(QIODevice::ReadOnly)) return;
    // SQLite's header is 100 bytes; its user version, which holds the form, is the big-endian number at 60.
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArray("SQLite format 3\0", 16))) return;
    const qint32 form = qFromBigEndian<qint32>(header.constData() + 60);
    if (form > formVersion) throw NewerStoreFormError(folder, form);
}

std::unique_ptr<Preferences> Preferences::open(const QString& folderPath) {
    if (folderPath.isEmpty()) throw StoreError("No folder was given for the store file.");
    const QString folder = QDir(folderPath).absolutePath();
    const QString file = storeFileOf(folder);
    // Before anything here touches the folder: a newer build's store is left exactly as it is.
    checkForm(folder);
    const QByteArray nativeFolder = QFile::encodeName(folder);
    const QByteArray nativeFile = QFile::encodeName(file);

    // The folder: made owner-only when we create it; an existing one loses group and other access.
    struct stat st {};
    if (::stat(nativeFolder.constData(), &st) != 0) {
        if (!QDir().mkpath(folder))
            throw StoreError(QStringLiteral("Cannot create the store folder %1: %2.")
                                 .arg(folder, posixError())
                                 .toStdString());
        if (::chmod(nativeFolder.constData(), 0700) != 0 || ::stat(nativeFolder.constData(), &st) != 0)
            throw StoreError(QStringLiteral("Cannot set the permissions of the store folder %1: %2.")
                                 .arg(folder, posixError())
                                 .toStdString());
    } else {
        if (!S_ISDIR(st.st_mode))
            throw StoreError(
                QStringLiteral("The store folder %1 is not a folder.").arg(folder).toStdString());
        restrictToOwner(folder, st, 0700);
    }
    if (!isWritable(folder, st))
        throw StoreError(
            QStringLiteral("The store folder %1 is read-only, so the store file %2 cannot be written.")
                .arg(folder, file)
                .toStdString());

    // The file: created empty with mode 0600 before SQLite sees it (SQLite gives its -wal and -shm files the
    // same mode); an existing one is checked to be a SQLite file before SQLite may write anything into it.
    if (::stat(nativeFile.constData(), &st) != 0) {
        const int fd = ::open(nativeFile.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw StoreError(
                QStringLiteral("Cannot create the store file %1: %2.").arg(file, posixError()).toStdString());
        const bool modeSet = ::fchmod(fd, 0600) == 0;
        ::close(fd);
        if (!modeSet)
            throw StoreError(QStringLiteral("Cannot set the permissions of the store file %1: %2.")
                                 .arg(file, posixError())
                                 .toStdString());
    } else {
        if (!S_ISREG(st.st_mode))
            throw StoreError(
                QStringLiteral("The store file %1 is not a regular file.").arg(file).toStdString());
        if (!isWritable(file, st))
            throw StoreError(QStringLiteral("The store file %1 is read-only.").arg(file).toStdString());
        restrictToOwner(file, st, 0600);
        if (st.st_size > 0) {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw StoreError(QStringLiteral("Cannot read the store file %1: %2.")
                                     .arg(file, f.errorString())
                                     .toStdString());
            const QByteArray header = f.read(16);
            if (header != QByteArray("SQLite format 3\0", 16))
                throw StoreError(
                    QStringLiteral("The store file %1 is not a SQLite database; it was left untouched.")
                        .arg(file)
                        .toStdString());
        }
    }
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = file + QLatin1String(suffix);
        if (::stat(QFile::encodeName(side).constData(), &st) == 0) restrictToOwner(side, st, 0600);
    }

    std::unique_ptr<Preferences> prefs(new Preferences());
    Impl& d = *prefs->d;
    d.folder = folder;
    d.filePath = file;
    d.connection = QStringLiteral("strivora-preferences-%1").arg(++connectionCounter);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d.connection);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw StoreError(QStringLiteral("Cannot open the store file %1: %2.")
                                 .arg(file, sqlErrorText(db.lastError()))
                                 .toStdString());
    }
    // A damaged file fails here, on its first read, before anything is written.
    {
        QSqlQuery probe(d.db());
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next())
            throw StoreError(d.damaged(sqlErrorText(probe.lastError())).toStdString());
    }
    // The header read by checkForm() may be older than the file: the last commits of a writer that was killed
    // wait in its -wal file, which SQLite reads. Nothing has been written yet.
    int storedForm = 0;
    {
        QSqlQuery form(d.db());
        if (!form.exec(QStringLiteral("PRAGMA user_version")) || !form.next())
            throw StoreError(d.damaged(sqlErrorText(form.lastError())).toStdString());
        storedForm = form.value(0).toInt();
        if (storedForm > formVersion) throw NewerStoreFormError(folder, storedForm);
    }
    {
        // WAL: a writer never rewrites pages in place, so a killed process leaves the last commit intact;
        // synchronous=NORMAL keeps every commit across a process kill (only a power cut may lose the newest).
        QSqlQuery wal(d.db());
        if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            throw StoreError(d.damaged(sqlErrorText(wal.lastError())).toStdString());
        if (wal.next() && wal.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0)
            logx::warn(
                lcStore(),
                QStringLiteral("The store file %1 could not switch to write-ahead logging (journal mode %2).")
                    .arg(file, wal.value(0).toString()));
    }
    d.execSql(QStringLiteral("PRAGMA synchronous=NORMAL"), QStringLiteral("set up the store"));
    d.execSql(QStringLiteral("CREATE TABLE IF NOT EXISTS entries (key TEXT PRIMARY KEY NOT NULL, type "
                             "INTEGER NOT NULL, value)"),
              QStringLiteral("set up the store"));
    // List elements live in a table with rowids, their key in an index of its own: in a table without rowids
    // every seek reads whole rows, so a list of large elements (records with photographed pages) made each
    // write of one small element read megabytes. A file of that earlier layout is moved over in one commit.
    {
        QSqlQuery layout(d.db());
        if (!layout.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'list_items'")))
            throw StoreError(d.damaged(sqlErrorText(layout.lastError())).toStdString());
        const bool withoutRowid =
            layout.next() && layout.value(0).toString().contains(QStringLiteral("WITHOUT ROWID"), Qt::CaseInsensitive);
        layout.finish();
        const QString create = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT NOT NULL, seq INTEGER NOT NULL, "
                                              "value TEXT NOT NULL, PRIMARY KEY (key, seq))");
        if (withoutRowid) {
            d.setUpInOneCommit([&] {
                d.execSql(create.arg(QStringLiteral("list_items_by_rowid")), QStringLiteral("set up the store"));
                d.execSql(QStringLiteral("INSERT INTO list_items_by_rowid (key, seq, value) "
                                         "SELECT key, seq, value FROM list_items"),
                          QStringLiteral("set up the store"));
                d.execSql(QStringLiteral("DROP TABLE list_items"), QStringLiteral("set up the store"));
                d.execSql(QStringLiteral("ALTER TABLE list_items_by_rowid RENAME TO list_items"),
                          QStringLiteral("set up the store"));
            });
        } else {
            d.execSql(create.arg(QStringLiteral("list_items")), QStringLiteral("set up the store"));
        }
    }

    d.execSql(QStringLiteral("CREATE TABLE IF NOT EXISTS photos (name TEXT PRIMARY KEY NOT NULL, head BLOB NOT NULL, "
                             "bytes BLOB NOT NULL)"),
              QStringLiteral("set up the store"));

    // A store of an earlier form is brought to this one a step at a time, each step committed with the form it
    // reaches, so that a build that cannot read the result refuses it instead of saving over it.
    for (int form = storedForm; form < formVersion; ++form) {
        d.setUpInOneCommit([&] {
            // Each step's conversion goes here, before the mark of the form it reaches. 0 to 1 has none: the
            // tables above hold lists as rows, and a list of records saved as one text is read as it is until
            // its first write keeps it as rows. 1 to 2 has none either: the photos table is made above, and a
            // note that still holds its photos inline reads as it is until the app takes them out.
            d.execSql(QStringLiteral("PRAGMA user_version = %1").arg(form + 1), QStringLiteral("set up the store"));
        });
    }

    d.upsert = d.prepare(
        QStringLiteral("INSERT INTO entries (key, type, value) VALUES (?, ?, ?) "
                       "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value"));
    d.deleteEntry = d.prepare(QStringLiteral("DELETE FROM entries WHERE key = ?"));
    d.deleteItems = d.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ?"));
    d.deleteItemRange =
        d.prepare(QStringLiteral("DELETE FROM list_items WHERE key = ? AND seq BETWEEN ? AND ?"));
    d.insertItem = d.prepare(QStringLiteral("INSERT INTO list_items (key, seq, value) VALUES (?, ?, ?)"));
    d.updateItem = d.prepare(QStringLiteral("UPDATE list_items SET value = ? WHERE key = ? AND seq = ?"));
    d.selectText = d.prepare(QStringLiteral("SELECT value FROM entries WHERE key = ?"));
    d.selectText->setForwardOnly(true);
    d.selectItems = d.prepare(QStringLiteral("SELECT seq, value FROM list_items WHERE key = ? ORDER BY seq"));
    d.selectItems->setForwardOnly(true);

    const std::optional<qint64> version = d.dataVersion();
    Impl::Snapshot snap = d.readAll(true);
    d.values = std::move(snap.values);
    d.seqs = std::move(snap.seqs);
    d.unreadTexts = std::move(snap.unreadTexts);
    d.readVersion = version;
    return prefs;
}

QString Preferences::filePath() const {
    return d->filePath;
}

std::optional<Preferences::Value> Preferences::get(const QString& key) const {
    if (const Value* v = d->find(key)) return *v;
    return std::nullopt;
}

std::optional<Preferences::Value> Preferences::read(const QString& key) const {
    QString readError;
    if (const Value* v = d->find(key, &readError)) return *v;
    if (d->unreadTexts.contains(key)) d->refuseUnread(key, readError, false);
    return std::nullopt;
}

std::optional<QString> Preferences::getString(const QString& key) const {
    const Value* it = d->find(key);
    if (!it) return std::nullopt;
    if (const auto* v = std::get_if<QString>(it)) return *v;
    return std::nullopt;
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    const Value* it = d->find(key);
    if (!it) return std::nullopt;
    if (const auto* v = std::get_if<qint64>(it)) return *v;
    return std::nullopt;
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    const Value* it = d->find(key);
    if (!it) return std::nullopt;
    if (const auto* v = std::get_if<double>(it)) return *v;
    if (const auto* v = std::get_if<qint64>(it)) return double(*v);
    return std::nullopt;
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const Value* it = d->find(key);
    if (!it) return std::nullopt;
    if (const auto* v = std::get_if<bool>(it)) return *v;
    return std::nullopt;
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    const Value* it = d->find(key);
    if (!it) return std::nullopt;
    if (const auto* v = std::get_if<QStringList>(it)) return *v;
    return std::nullopt;
}

bool Preferences::containsKey(const QString& key) const {
    return d->values.contains(key);
}

QStringList Preferences::keys() const {
    QStringList list = d->values.keys();
    list.sort();
    return list;
}

void Preferences::writeScalar(const QString& key, Value value, int type, const QVariant& stored) {
    d->note(key);
    auto it = d->values.find(key);
    const bool wasList = it != d->values.end() && std::holds_alternative<QStringList>(*it);
    Impl::Before before = d->remember(key);
    d->values.insert(key, std::move(value));
    d->unreadTexts.remove(key);
    d->seqs.remove(key);
    try {
        if (wasList)
            d->inTransaction(key, [&] {
                d->removeItems(key);
                d->writeEntry(key, Type(type), stored);
            });
        else
            d->writeEntry(key, Type(type), stored);
    } catch (const StoreError&) {
        d->restore(key, std::move(before));
        throw;
    }
    Q_EMIT changed(key);
}

void Preferences::setString(const QString& key, const QString& value) {
    writeScalar(key, value, int(Type::String), QVariant(nonNull(value)));
}

void Preferences::setInt(const QString& key, qint64 value) {
    writeScalar(key, value, int(Type::Int), QVariant(value));
}

void Preferences::setDouble(const QString& key, double value) {
    writeScalar(key, value, int(Type::Double), QVariant(value));
}

void Preferences::setBool(const QString& key, bool value) {
    writeScalar(key, value, int(Type::Bool), QVariant(qint64(value ? 1 : 0)));
}

void Preferences::setStringList(const QString& key, const QStringList& list) {
    QString readError;
    d->find(key, &readError); // a list still in the file: its rows are known, and only what changes is written
    if (d->unreadTexts.contains(key)) d->refuseUnread(key, readError);
    d->note(key);
    std::optional<QStringList> old;
    std::vector<qint64> oldSeqs;
    if (auto it = d->values.find(key); it != d->values.end()) {
        if (const auto* stored = std::get_if<QStringList>(&*it); stored && d->seqs.contains(key)) {
            old = *stored;
            oldSeqs = d->seqs.take(key);
        }
    }
    Impl::Before before = d->remember(key);
    d->values.insert(key, list);
    d->unreadTexts.remove(key);
    d->seqs.remove(key); // until the rows on disk match again

    std::vector<qint64> newSeqs;
    const auto fullRewrite = [&] {
        newSeqs.clear();
        newSeqs.reserve(size_t(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i)
            newSeqs.push_back(qint64(i) * seqGap);
        d->removeItems(key);
        d->insertItems(key, list, 0, newSeqs, 0, list.size());
    };

    try {
    d->inTransaction(key, [&] {
        d->writeEntry(key, Type::StringList, QVariant());
        if (!old) {
            fullRewrite();
            return;
        }
        // The unchanged head and tail are passed over; in the part between, an element that is the very text
        // stored (shared, as when a caller rebuilds a list of records from the stored texts) keeps its row, so
        // only elements added, changed or gone are written.
        const qsizetype n = old->size();
        const qsizetype m = list.size();
        qsizetype p = 0;
        while (p < n && p < m && sameText((*old)[p], list[p]))
            ++p;
        qsizetype s = 0;
        while (s < n - p && s < m - p && sameText((*old)[n - 1 - s], list[m - 1 - s]))
            ++s;

        // Old index kept by each new element of the middle (-1: written anew), found in order.
        std::vector<qsizetype> keptFrom(size_t(m - p - s), -1);
        if (n - s > p && m - s > p) {
            QHash<const QChar*, std::vector<qsizetype>> stored;
            for (qsizetype i = p; i < n - s; ++i)
                if (!(*old)[i].isEmpty()) stored[(*old)[i].constData()].push_back(i);
            qsizetype next = p;
            for (qsizetype j = p; j < m - s; ++j) {
                if (list[j].isEmpty()) continue;
                const auto found = stored.constFind(list[j].constData());
                if (found == stored.constEnd()) continue;
                const auto at = std::lower_bound(found->begin(), found->end(), next);
                if (at == found->end() || (*old)[*at].size() != list[j].size()) continue;
                keptFrom[size_t(j - p)] = *at;
                next = *at + 1;
            }
        }

        // Sequence numbers of the middle: kept ones as stored, new ones spread between their kept neighbours.
        std::vector<qint64> middle(keptFrom.size());
        bool room = true;
        for (size_t j = 0; room && j < keptFrom.size();) {
            if (keptFrom[j] >= 0) {
                middle[j] = oldSeqs[size_t(keptFrom[j])];
                ++j;
                continue;
            }
            size_t end = j;
            while (end < keptFrom.size() && keptFrom[end] < 0)
                ++end;
            const qint64 k = qint64(end - j);
            const bool hasLeft = j > 0 || p > 0;
            const bool hasRight = end < keptFrom.size() || s > 0;
            const qint64 left = j > 0 ? middle[j - 1] : p > 0 ? oldSeqs[size_t(p - 1)] : 0;
            const qint64 right = end < keptFrom.size() ? oldSeqs[size_t(keptFrom[end])]
                                 : s > 0               ? oldSeqs[size_t(n - s)]
                                                       : 0;
            if (hasLeft && hasRight) {
                room = right - left - 1 >= k;
                const qint64 step = room ? (right - left) / (k + 1) : 0;
                for (qint64 i = 0; room && i < k; ++i)
                    middle[j + size_t(i)] = left + (i + 1) * step;
            } else if (hasLeft) {
                room = left + k * seqGap < seqLimit;
                for (qint64 i = 0; room && i < k; ++i)
                    middle[j + size_t(i)] = left + (i + 1) * seqGap;
            } else if (hasRight) {
                room = right - k * seqGap > -seqLimit;
                for (qint64 i = 0; room && i < k; ++i)
                    middle[j + size_t(i)] = right - (k - i) * seqGap;
            } else {
                for (qint64 i = 0; i < k; ++i)
                    middle[j + size_t(i)] = i * seqGap;
            }
            j = end;
        }
        if (!room) {
            fullRewrite();
            return;
        }

        // Rows of the old middle that no element keeps go, a run of them at a time.
        std::vector<bool> kept(size_t(std::max<qsizetype>(n - s - p, 0)), false);
        for (const qsizetype from : keptFrom)
            if (from >= 0) kept[size_t(from - p)] = true;
        const QString what = QStringLiteral("save \"%1\"").arg(key);
        for (qsizetype i = p; i < n - s;) {
            if (kept[size_t(i - p)]) {
                ++i;
                continue;
            }
            qsizetype last = i;
            while (last + 1 < n - s && !kept[size_t(last + 1 - p)])
                ++last;
            d->deleteItemRange->bindValue(0, key);
            d->deleteItemRange->bindValue(1, oldSeqs[size_t(i)]);
            d->deleteItemRange->bindValue(2, oldSeqs[size_t(last)]);
            d->exec(*d->deleteItemRange, what);
            i = last + 1;
        }
        for (size_t j = 0; j < keptFrom.size(); ++j)
            if (keptFrom[j] < 0) d->insertItems(key, list, p + qsizetype(j), middle, qsizetype(j), 1);
        newSeqs.reserve(size_t(m));
        newSeqs.insert(newSeqs.end(), oldSeqs.begin(), oldSeqs.begin() + p);
        newSeqs.insert(newSeqs.end(), middle.begin(), middle.end());
        newSeqs.insert(newSeqs.end(), oldSeqs.begin() + (n - s), oldSeqs.end());
    });
    } catch (const StoreError&) {
        d->restore(key, std::move(before));
        throw;
    }
    d->seqs.insert(key, std::move(newSeqs));
    Q_EMIT changed(key);
}

void Preferences::changeStringList(const QString& key, const ListChange& change) {
    QString readError;
    d->find(key, &readError);
    if (d->unreadTexts.contains(key)) d->refuseUnread(key, readError);
    d->note(key);
    auto it = d->values.find(key);
    const bool isList = it != d->values.end() && std::holds_alternative<QStringList>(*it);
    const qsizetype size = isList ? std::get<QStringList>(*it).size() : 0;
    const auto checkIndexes = [size](const auto& indexes, auto indexOf) {
        qsizetype previous = -1;
        for (const auto& entry : indexes) {
            const qsizetype index = indexOf(entry);
            if (index <= previous || index >= size)
                throw std::out_of_range("string list index out of range or out of order");
            previous = index;
        }
    };
    checkIndexes(change.remove, [](qsizetype i) { return i; });
    checkIndexes(change.replace, [](const std::pair<qsizetype, QString>& r) { return r.first; });
    for (const auto& r : change.replace)
        if (std::binary_search(change.remove.begin(), change.remove.end(), r.first))
            throw std::out_of_range("string list element both removed and replaced");

    // Rows on disk of unknown layout (a failed write, or not a list yet): write the whole changed list.
    std::vector<qint64>* knownSeqs = isList && d->seqs.contains(key) ? &d->seqs[key] : nullptr;
    const qint64 lastSeq = knownSeqs && !knownSeqs->empty() ? knownSeqs->back() : -seqGap;
    if (!knownSeqs || lastSeq + qint64(change.append.size() + 1) * seqGap >= seqLimit) {
        QStringList list = isList ? std::get<QStringList>(*it) : QStringList();
        for (const auto& r : change.replace)
            list[r.first] = r.second;
        for (auto i = change.remove.rbegin(); i != change.remove.rend(); ++i)
            list.removeAt(*i);
        list.append(change.append);
        setStringList(key, list);
        return;
    }

    // Memory first, in place; what the change overwrites is kept until the commit is known to have succeeded.
    std::vector<qint64> seqs = std::move(*knownSeqs);
    d->seqs.remove(key); // until the commit succeeds
    QStringList& list = std::get<QStringList>(*it);
    std::vector<qint64> removedSeqs;
    removedSeqs.reserve(change.remove.size());
    std::vector<qint64> replacedSeqs;
    replacedSeqs.reserve(change.replace.size());
    QStringList replacedTexts;
    replacedTexts.reserve(qsizetype(change.replace.size()));
    QStringList removedTexts;
    removedTexts.reserve(qsizetype(change.remove.size()));
    for (const auto& r : change.replace) {
        replacedTexts.append(list[r.first]);
        list[r.first] = r.second;
        replacedSeqs.push_back(seqs[size_t(r.first)]);
    }
    for (auto i = change.remove.rbegin(); i != change.remove.rend(); ++i) {
        removedTexts.prepend(list.takeAt(*i));
        removedSeqs.push_back(seqs[size_t(*i)]);
        seqs.erase(seqs.begin() + *i);
    }
    const qint64 base = seqs.empty() ? -seqGap : seqs.back();
    for (qsizetype i = 0; i < change.append.size(); ++i) {
        list.append(change.append[i]);
        seqs.push_back(base + (i + 1) * seqGap);
    }
    const auto undo = [&] {
        list.remove(list.size() - change.append.size(), change.append.size());
        for (size_t i = 0; i < change.remove.size(); ++i)
            list.insert(change.remove[i], removedTexts[qsizetype(i)]);
        for (size_t i = 0; i < change.replace.size(); ++i)
            list[change.replace[i].first] = replacedTexts[qsizetype(i)];
    };

    try {
    d->inTransaction(key, [&] {
        const QString what = QStringLiteral("save \"%1\"").arg(key);
        for (size_t i = 0; i < change.replace.size(); ++i) {
            d->updateItem->bindValue(0, nonNull(change.replace[i].second));
            d->updateItem->bindValue(1, key);
            d->updateItem->bindValue(2, replacedSeqs[i]);
            d->exec(*d->updateItem, what);
        }
        for (const qint64 seq : removedSeqs) {
            d->deleteItemRange->bindValue(0, key);
            d->deleteItemRange->bindValue(1, seq);
            d->deleteItemRange->bindValue(2, seq);
            d->exec(*d->deleteItemRange, what);
        }
        const std::vector<qint64> appendedSeqs(seqs.end() - change.append.size(), seqs.end());
        d->insertItems(key, change.append, 0, appendedSeqs, 0, change.append.size());
    });
    } catch (const StoreError&) {
        undo();
        throw;
    }
    d->seqs.insert(key, std::move(seqs));
    Q_EMIT changed(key);
}

void Preferences::remove(const QString& key) {
    d->note(key);
    // Rows of a list are removed too when memory does not know the key (an unreadable value left in the
    // file).
    auto it = d->values.constFind(key);
    const bool mayHaveItems = it == d->values.constEnd() || std::holds_alternative<QStringList>(*it);
    Impl::Before before = d->remember(key);
    d->values.remove(key);
    d->unreadTexts.remove(key);
    d->seqs.remove(key);
    const auto removeEntry = [&] {
        d->deleteEntry->bindValue(0, key);
        d->exec(*d->deleteEntry, QStringLiteral("remove \"%1\"").arg(key));
    };
    try {
        if (!mayHaveItems)
            removeEntry();
        else
            d->inTransaction(key, [&] {
                removeEntry();
                d->removeItems(key);
            });
    } catch (const StoreError&) {
        d->restore(key, std::move(before));
        throw;
    }
    Q_EMIT changed(key);
}

void Preferences::beginChange() {
    if (d->change) return;
    QSqlDatabase database = d->db();
    if (!database.transaction()) d->fail(QStringLiteral("start a change"), database.lastError());
    d->change.emplace();
}

bool Preferences::inChange() const {
    return d->change.has_value();
}

void Preferences::commitChange() {
    if (!d->change) return;
    QSqlDatabase database = d->db();
    if (database.commit()) {
        d->change.reset();
        d->changeUnread.clear();
        return;
    }
    const QSqlError error = database.lastError();
    rollbackChange();
    d->fail(QStringLiteral("save a change"), error);
}

void Preferences::rollbackChange() {
    if (!d->change) return;
    d->db().rollback();
    for (const QString& key : d->restoreChange())
        Q_EMIT changed(key);
}

std::vector<Preferences::ListRow> Preferences::readListRows(const QString& key, qint64 afterSeq, int limit) const {
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT seq, value FROM list_items WHERE key = ? AND seq > ? ORDER BY seq LIMIT ?"));
    q.bindValue(0, key);
    q.bindValue(1, afterSeq);
    q.bindValue(2, limit);
    if (!q.exec())
        throw StoreError(QStringLiteral("Could not read \"%1\" from the store file %2: %3.")
                             .arg(key, d->filePath, sqlErrorText(q.lastError()))
                             .toStdString());
    std::vector<ListRow> rows;
    while (q.next()) rows.push_back(ListRow{q.value(0).toLongLong(), q.value(1).toString()});
    return rows;
}

bool Preferences::replaceListRow(const QString& key, qint64 seq, const QString& expected, const QString& text) {
    // Inside a change its rollback would not know this row.
    if (d->change) return false;
    auto it = d->values.find(key);
    if (it == d->values.end() || !std::holds_alternative<QStringList>(*it)) return false;
    const bool inMemory = !d->unreadTexts.contains(key);
    qsizetype index = -1;
    if (inMemory) {
        const auto seqs = d->seqs.constFind(key);
        if (seqs == d->seqs.constEnd()) return false; // memory may differ from the file: the row is left alone
        const auto at = std::find(seqs->begin(), seqs->end(), seq);
        if (at == seqs->end()) return false;
        index = qsizetype(at - seqs->begin());
        if (std::get<QStringList>(*it).at(index) != expected) return false;
    }
    bool replaced = false;
    d->inTransaction(key, [&] {
        QSqlQuery q(d->db());
        q.prepare(QStringLiteral("UPDATE list_items SET value = ? WHERE key = ? AND seq = ? AND value = ?"));
        q.bindValue(0, nonNull(text));
        q.bindValue(1, key);
        q.bindValue(2, seq);
        q.bindValue(3, nonNull(expected));
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            q.finish();
            d->fail(QStringLiteral("save \"%1\"").arg(key), error);
        }
        replaced = q.numRowsAffected() == 1;
        q.finish();
    });
    if (!replaced) return false;
    if (inMemory) {
        auto now = d->values.find(key);
        if (now != d->values.end() && std::holds_alternative<QStringList>(*now))
            std::get<QStringList>(*now)[index] = text;
    }
    Q_EMIT changed(key);
    return true;
}

void Preferences::putPhoto(const QString& name, const QByteArray& head, const QByteArray& bytes) {
    d->inTransaction(QStringLiteral("photos"), [&] {
        QSqlQuery q(d->db());
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO photos (name, head, bytes) VALUES (?, ?, ?)"));
        q.bindValue(0, name);
        q.bindValue(1, head);
        q.bindValue(2, bytes);
        d->exec(q, QStringLiteral("save a photo"));
    });
}

namespace {

// One photo's row asked for by name; a read the file cannot give now throws.
QSqlQuery photoQuery(const QSqlDatabase& db, const QString& filePath, const QString& sql,
                     const QString& name) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    q.bindValue(0, name);
    if (!q.exec())
        throw StoreError(QStringLiteral("Could not read a photo from the store file %1: %2.")
                             .arg(filePath, sqlErrorText(q.lastError()))
                             .toStdString());
    return q;
}

} // namespace

std::optional<Preferences::StoredPhoto> Preferences::photo(const QString& name) const {
    QSqlQuery q = photoQuery(d->db(), d->filePath,
                             QStringLiteral("SELECT head, bytes FROM photos WHERE name = ?"), name);
    if (!q.next()) return std::nullopt;
    return StoredPhoto{q.value(0).toByteArray(), q.value(1).toByteArray()};
}

bool Preferences::hasPhoto(const QString& name) const {
    QSqlQuery q =
        photoQuery(d->db(), d->filePath, QStringLiteral("SELECT 1 FROM photos WHERE name = ?"), name);
    return q.next();
}

std::optional<std::pair<qint64, qint64>> Preferences::photoSizes(const QString& name) const {
    QSqlQuery q =
        photoQuery(d->db(), d->filePath,
                   QStringLiteral("SELECT length(head), length(bytes) FROM photos WHERE name = ?"), name);
    if (!q.next()) return std::nullopt;
    return std::pair<qint64, qint64>(q.value(0).toLongLong(), q.value(1).toLongLong());
}

void Preferences::removePhotos(const QStringList& names) {
    if (names.isEmpty()) return;
    d->inTransaction(QStringLiteral("photos"), [&] {
        QSqlQuery q(d->db());
        q.prepare(QStringLiteral("DELETE FROM photos WHERE name = ?"));
        for (const QString& name : names) {
            q.bindValue(0, name);
            d->exec(q, QStringLiteral("remove a photo"));
        }
    });
}

QStringList Preferences::photoNames() const {
    QSqlQuery q(d->db());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name FROM photos")))
        throw StoreError(QStringLiteral("Could not read the photos of the store file %1: %2.")
                             .arg(d->filePath, sqlErrorText(q.lastError()))
                             .toStdString());
    QStringList names;
    while (q.next()) names.append(q.value(0).toString());
    return names;
}

void Preferences::reload() {
    const std::optional<qint64> version = d->dataVersion();
    if (version && version == d->readVersion && !d->memoryMayDiffer) return;
    Impl::Snapshot snap = d->readAll(false);
    d->readVersion = version;
    d->memoryMayDiffer = false;
    QStringList touched;
    for (auto it = snap.values.cbegin(); it != snap.values.cend(); ++it) {
        auto old = d->values.constFind(it.key());
        // A text nobody has read yet changes no one's view unless it stopped being a text.
        if (d->unreadTexts.contains(it.key()) && old != d->values.constEnd() && old->index() == it->index())
            continue;
        if (old == d->values.constEnd() || !(*old == *it)) touched.append(it.key());
    }
    for (auto it = d->values.cbegin(); it != d->values.cend(); ++it)
        if (!snap.values.contains(it.key())) touched.append(it.key());
    d->values = std::move(snap.values);
    d->seqs = std::move(snap.seqs);
    d->unreadTexts.clear();
    for (const QString& key : touched)
        Q_EMIT changed(key);
}
