#pragma once
// The inside of Preferences, shared by the units that make it up and included by them alone:
//   Preferences.cpp     the key-value core: the copy in memory, its reads and writes, changes and their rollback,
//                       reload, and the statements every unit writes through;
//   StoreForm.cpp       the file and its form: opening it, its permissions, the form's mark and each step that
//                       brings an earlier form over;
//   StoreListRows.cpp   string lists kept as rows: reading them, the diff that writes only what changed, sequence
//                       numbers, replacing one row;
//   StorePhotoRows.cpp  the photos' rows.
// The state lives here once; each unit defines the members that belong to it.
//
// Layout of the file: one row per key in "entries" (its type and, for scalars, its value), and the elements
// of string lists as rows of "list_items" ordered by a sparse sequence number. Keeping list elements as rows
// lets a list write touch only the elements that changed (the outbox appends and removes one action at a
// time), so the cost of a write does not grow with the length of the list.
#include "store/Preferences.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct Preferences::Impl {
    enum class Type : int { String = 1, Int = 2, Double = 3, Bool = 4, StringList = 5 };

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
    // The open change's keys, each with the value it had before the change first wrote it (none: absent).
    std::optional<std::vector<std::pair<QString, std::optional<Value>>>> change;
    QSet<QString> changeUnread;

    ~Impl();

    static QString sqlErrorText(const QSqlError& error) {
        const QString db = error.databaseText().trimmed();
        return db.isEmpty() ? error.text().trimmed() : db;
    }

    // A null QString binds as SQL NULL; the store keeps it as the empty text it means.
    static QString nonNull(const QString& s) {
        return s.isNull() ? QStringLiteral("") : s;
    }

    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }

    // --- the key-value core (Preferences.cpp) ---

    // Changes whenever another connection commits to the file; nullopt when it cannot be read.
    std::optional<qint64> dataVersion() const;

    // The value in memory, reading a text left in the file first. A text another writer removed in the
    // meantime is gone; one that cannot be read now is absent for this call and tried again on the next (its
    // key stays in unreadTexts, and readError, when given, says why).
    const Value* find(const QString& key, QString* readError = nullptr);
    // A value the file holds that could not be read now, for find(): logged, told through readError, absent.
    const Value* unreadable(const QString& key, const QString& reason, QString* readError) const;

    // A value the file holds that could not be read now: nothing is written in its place on the strength of a
    // read that saw nothing (a list rewritten from what it seemed to hold would lose the rest).
    [[noreturn]] void refuseUnread(const QString& key, const QString& reason, bool writing = true) const;

    [[noreturn]] void fail(const QString& what, const QSqlError& error) const;

    void note(const QString& key);

    // Back to what the file holds after the change's rollback; answers the keys to announce.
    QStringList restoreChange();

    // What memory held for one key before a write, to put back when the write does not reach the file. The
    // stored rows of a list are not remembered: the next write of it rewrites them all.
    struct Before {
        std::optional<Value> value;
        bool unread = false;
    };
    Before remember(const QString& key) const;
    void restore(const QString& key, Before&& before);

    std::unique_ptr<QSqlQuery> prepare(const QString& sql);
    void exec(QSqlQuery& q, const QString& what);
    void execSql(const QString& sql, const QString& what);

    // Runs body as one commit: all of its writes are kept, or none. what names the work in the error.
    template <typename F> void inOneCommit(const QString& what, F&& body) {
        QSqlDatabase database = db();
        if (!database.transaction()) fail(what, database.lastError());
        try {
            body();
        } catch (...) {
            database.rollback();
            throw;
        }
        if (!database.commit()) {
            const QSqlError error = database.lastError();
            database.rollback();
            fail(what, error);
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
        inOneCommit(QStringLiteral("save \"%1\"").arg(key), body);
    }

    void writeEntry(const QString& key, Type type, const QVariant& value);

    struct Snapshot {
        QHash<QString, Value> values;
        QHash<QString, std::vector<qint64>> seqs;
        QSet<QString> unreadTexts;
    };

    // With deferTexts, texts stay in the file (an empty placeholder and a key in unreadTexts); typeof() does not
    // read a value's content.
    Snapshot readAll(bool deferTexts) const;

    QString damaged(const QString& why) const;

    // --- string lists as rows (StoreListRows.cpp) ---

    const Value* readItems(const QString& key, QHash<QString, Value>::iterator it, QString* readError);
    void removeItems(const QString& key);
    void insertItems(const QString& key, const QStringList& list, qsizetype from, const std::vector<qint64>& itemSeqs,
                     qsizetype seqFrom, qsizetype count);

    // --- the photos' rows (StorePhotoRows.cpp) ---

    // One photo's row asked for by name; a read the file cannot give now throws.
    QSqlQuery photoQuery(const QString& sql, const QString& name) const;
};
