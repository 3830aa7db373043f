// The store file and its form: where the file lives, making its folder and the file owner-only and checking
// them before SQLite touches them, opening the connection, the form's mark (SQLite's user version) and, in the
// order they run, each step that brings a file of an earlier form to this one. Kept apart from the reads and
// writes of values because a new form adds its step here and nowhere else, and because a newer form must be
// refused before anything is written to its folder.
#include "store/PreferencesImpl.h"

#include "core/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtEndian>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> connectionCounter{0};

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

// The folder and the file, owner-only and writable, before SQLite sees them.
void prepareFolderAndFile(const QString& folder, const QString& file) {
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
}

} // namespace

NewerStoreFormError::NewerStoreFormError(const QString& folder, int form)
    : StoreError(QStringLiteral("The data in %1 was saved by a newer version of Strivora and needs that version or "
                                "a later one; nothing in the folder was changed.")
                     .arg(folder)
                     .toStdString()),
      _form(form) {}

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
    prepareFolderAndFile(folder, file);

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
                                 .arg(file, Impl::sqlErrorText(db.lastError()))
                                 .toStdString());
    }
    // A damaged file fails here, on its first read, before anything is written.
    {
        QSqlQuery probe(d.db());
        if (!probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !probe.next())
            throw StoreError(d.damaged(Impl::sqlErrorText(probe.lastError())).toStdString());
    }
    // The header read by checkForm() may be older than the file: the last commits of a writer that was killed
    // wait in its -wal file, which SQLite reads. Nothing has been written yet.
    int storedForm = 0;
    {
        QSqlQuery form(d.db());
        if (!form.exec(QStringLiteral("PRAGMA user_version")) || !form.next())
            throw StoreError(d.damaged(Impl::sqlErrorText(form.lastError())).toStdString());
        storedForm = form.value(0).toInt();
        if (storedForm > formVersion) throw NewerStoreFormError(folder, storedForm);
    }
    {
        // WAL: a writer never rewrites pages in place, so a killed process leaves the last commit intact;
        // synchronous=NORMAL keeps every commit across a process kill (only a power cut may lose the newest).
        QSqlQuery wal(d.db());
        if (!wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            throw StoreError(d.damaged(Impl::sqlErrorText(wal.lastError())).toStdString());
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
            throw StoreError(d.damaged(Impl::sqlErrorText(layout.lastError())).toStdString());
        const bool withoutRowid =
            layout.next() && layout.value(0).toString().contains(QStringLiteral("WITHOUT ROWID"), Qt::CaseInsensitive);
        layout.finish();
        const QString create = QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT NOT NULL, seq INTEGER NOT NULL, "
                                              "value TEXT NOT NULL, PRIMARY KEY (key, seq))");
        if (withoutRowid) {
            d.inOneCommit(QStringLiteral("set up the store"), [&] {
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
        d.inOneCommit(QStringLiteral("set up the store"), [&] {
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
