#pragma once
// The persistent key-value preferences store: strings, integers, doubles, booleans and string lists.
// Reads come from an in-memory copy that every write updates at once; each write is then committed to one
// SQLite file (WAL), so a killed process never loses a committed write nor corrupts the file. Texts join the
// copy when first read (the open reads keys, types and numbers), so a large cached text or list costs nothing
// until it is used.
// The file and its folder are readable and writable by the user alone.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

// A store that cannot be opened or written. what() is one clear sentence for the user and the log; reason() is
// the bare cause a failed write gives ("database or disk is full"), or that sentence when there is no other.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    StoreError(const std::string& sentence, QString reason) : std::runtime_error(sentence), _reason(std::move(reason)) {}
    [[nodiscard]] QString reason() const { return _reason.isEmpty() ? QString::fromUtf8(what()) : _reason; }

private:
    QString _reason;
};

// A store written in a form newer than this build knows (by a later version of the app). It is not opened, and
// nothing is written to its folder: an earlier version would read its new parts as empty and save over them.
class NewerStoreFormError : public StoreError {
public:
    NewerStoreFormError(const QString& folder, int form);
    [[nodiscard]] int form() const { return _form; }

private:
    int _form;
};

class Preferences : public QObject {
    Q_OBJECT
public:
    using Value = std::variant<QString, qint64, double, bool, QStringList>;

    // The form of the store file this build writes and reads, recorded in the file (SQLite's user version).
    // 0 is a file from before forms were counted. A change of form that an earlier build would misread (it
    // sees a list kept as rows as empty, and its next save of one element drops the others) raises this
    // number and adds its conversion step to open().
    //   1: lists of records kept one row per element.
    //   2: notes name their photos, whose bytes are rows of "photos" (an earlier build would show them broken
    //      and send them so).
    static constexpr int formVersion = 2;
    // Throws NewerStoreFormError when the store file in folder was written in a newer form; reads the file's
    // header only, writing nothing (a missing or unreadable file is left for open() to judge).
    static void checkForm(const QString& folder);

    // Opens (creating when missing) the store file "<folder>/strivora.db". Throws StoreError when the folder
    // cannot be made, the file is not a usable database, or it is read-only; NewerStoreFormError, before
    // anything is written, when the file is of a newer form. A file of an earlier form is converted.
    static std::unique_ptr<Preferences> open(const QString& folder);
    // STRIVORA_DATA_DIR when set, else the user's application data folder.
    static QString defaultFolder();

    ~Preferences() override;

    [[nodiscard]] std::optional<QString> getString(const QString& key) const;
    [[nodiscard]] std::optional<qint64> getInt(const QString& key) const;
    [[nodiscard]] std::optional<double> getDouble(const QString& key) const;
    [[nodiscard]] std::optional<bool> getBool(const QString& key) const;
    [[nodiscard]] std::optional<QStringList> getStringList(const QString& key) const;
    [[nodiscard]] std::optional<Value> get(const QString& key) const;
    // As get(), but a value the file holds that cannot be read now (the file busy under another program, an I/O
    // error, a damaged page) throws StoreError instead of reading as absent. Nothing of the failed read is kept:
    // the next call reads the file again.
    [[nodiscard]] std::optional<Value> read(const QString& key) const;
    [[nodiscard]] bool containsKey(const QString& key) const;
    [[nodiscard]] QStringList keys() const;

    // Each write updates the in-memory copy first, then commits, then tells `changed`. Throws StoreError when the
    // commit fails: the in-memory copy is then back to what the file holds, so nothing shows a value that was
    // never written.
    void setString(const QString& key, const QString& value);
    void setInt(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setBool(const QString& key, bool value);
    // A list the file holds but that cannot be read now is not written over (StoreError): the list given may
    // have been made from a read that saw nothing of it.
    void setStringList(const QString& key, const QStringList& value);
    void remove(const QString& key);

    // A change to one string list in place, for long lists edited one element at a time (the outbox): the
    // elements at `remove` and `replace` (indexes into the list as it is, ascending, distinct) are removed or
    // replaced, then `append` is added at the end. Only those elements are written, in one commit, and the
    // list in memory is not copied. Same result as setStringList with the changed list; a missing key is an
    // empty list. Throws std::out_of_range for a bad index, StoreError (memory unchanged) when the commit fails
    // or when the list cannot be read.
    struct ListChange {
        std::vector<qsizetype> remove;
        std::vector<std::pair<qsizetype, QString>> replace;
        QStringList append;
    };
    void changeStringList(const QString& key, const ListChange& change);

    // The rows of a string list after the one numbered afterSeq, in order, at most limit of them, read from the file
    // without taking the list into memory (a list of large elements read a few at a time). Throws StoreError.
    struct ListRow {
        qint64 seq = 0;
        QString text;
    };
    [[nodiscard]] std::vector<ListRow> readListRows(const QString& key, qint64 afterSeq, int limit) const;
    // The first `count` elements of a string list: from memory when the list was read, else from the file without
    // taking the rest of the list into memory. Absent when key holds no string list. Throws StoreError.
    [[nodiscard]] std::optional<QStringList> listHead(const QString& key, int count) const;
    // Replaces the row numbered seq of a string list with text when it still holds expected, whether or not the
    // list is in memory; answers whether it did. Refused (false) inside a change. Throws StoreError when the
    // write fails (memory unchanged).
    bool replaceListRow(const QString& key, qint64 seq, const QString& expected, const QString& text);

    // One change made of several writes (a record and the request queued for it), kept together or not at all:
    // the writes between beginChange() and commitChange() go to the file in one commit. A write that fails
    // inside throws as usual; rollbackChange() then takes back the change's earlier writes too, in the file and
    // in memory (each key written is told through `changed`). commitChange() throws StoreError when the commit
    // fails, after the same rollback. A change still open when the store closes is committed.
    void beginChange();
    void commitChange();
    void rollbackChange();
    [[nodiscard]] bool inChange() const;

    // Photos kept apart from the records that name them, one row each by name: read and written one at a time,
    // never held in memory here. A write inside a change belongs to it. Reads throw StoreError when the file
    // cannot give them now; a photo that is not there reads as none.
    struct StoredPhoto {
        QByteArray head;
        QByteArray bytes;
    };
    void putPhoto(const QString& name, const QByteArray& head, const QByteArray& bytes);
    [[nodiscard]] std::optional<StoredPhoto> photo(const QString& name) const;
    [[nodiscard]] bool hasPhoto(const QString& name) const;
    // The lengths of a kept photo's head and bytes, read without its bytes.
    [[nodiscard]] std::optional<std::pair<qint64, qint64>> photoSizes(const QString& name) const;
    void removePhotos(const QStringList& names);
    [[nodiscard]] QStringList photoNames() const;

    // Re-reads every value from the file (values written by another process).
    void reload();

    [[nodiscard]] QString filePath() const;

Q_SIGNALS:
    void changed(const QString& key);

private:
    Preferences();
    void writeScalar(const QString& key, Value value, int type, const QVariant& stored);
    struct Impl;
    std::unique_ptr<Impl> d;
};
