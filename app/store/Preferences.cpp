// The key-value core of the store: the copy in memory that every read comes from, the writes of single values
// that update it first and then commit, the changes made of several writes with their rollback, and reload from
// the file. Also the plumbing every unit of the store writes through (statements, one commit, the errors). The
// file and its form, the rows of string lists and the photos' rows live in units of their own (PreferencesImpl.h
// lists them).
#include "store/Preferences.h"
#include "store/PreferencesImpl.h"

#include "core/Log.h"

#include <QHash>
#include <QSet>
#include <exception>
#include <type_traits>

// Commits made through this connection do not move the number, so the store's own writes never
// make reload() read the file again; only another connection's commits do.
std::optional<qint64> Preferences::Impl::dataVersion() const {
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA data_version")) || !q.next()) return std::nullopt;
    bool ok = false;
    const qint64 version = q.value(0).toLongLong(&ok);
    return ok ? std::optional<qint64>(version) : std::nullopt;
}

// The pointer leads into `values` and holds only until that hash next changes, so callers copy
// what they need at once. A null result means absent or unreadable; the two are told apart by
// whether the key is still in unreadTexts afterwards.
const Preferences::Value* Preferences::Impl::find(const QString& key, QString* readError) {
    auto it = values.find(key);
    if (it == values.end()) return nullptr;
    if (unreadTexts.isEmpty() || !unreadTexts.contains(key)) return &*it;
    if (std::holds_alternative<QStringList>(*it)) return readItems(key, it, readError);
    selectText->bindValue(0, key);
    if (!selectText->exec()) {
        // The reason is taken before finish(), which resets the query and its error with it.
        const QString reason = sqlErrorText(selectText->lastError());
        selectText->finish();
        return unreadable(key, reason, readError);
    }
    const bool found = selectText->next();
    const QVariant v = found ? selectText->value(0) : QVariant();
    selectText->finish();
    // The key leaves unreadTexts once the query has run, even when the row turned out to be gone:
    // memory is then the answer, and the file is not asked again for it.
    unreadTexts.remove(key);
    // Another connection may have deleted the row or given it another type since the keys were
    // read. The placeholder is dropped then, or it would pass for a real empty text.
    if (!found || v.isNull() || v.typeId() != QMetaType::QString) {
        values.erase(it);
        return nullptr;
    }
    *it = v.toString();
    return &*it;
}

// It leaves `values` and unreadTexts as they are, which is what makes the next find() try the file
// again. The result is null in each case, so find() can return it directly.
const Preferences::Value* Preferences::Impl::unreadable(const QString& key, const QString& reason,
                                                        QString* readError) const {
    logx::warn(lcStore(),
               QStringLiteral("Could not read \"%1\" from the store file %2: %3.").arg(key, filePath, reason));
    if (readError) *readError = reason;
    return nullptr;
}

// The error carries two texts: the full sentence with key and path, and the bare cause closed with
// a full stop when it has none. A cause "disk I/O error" gives the reason "disk I/O error."; an
// empty cause is replaced by a general one first.
void Preferences::Impl::refuseUnread(const QString& key, const QString& reason, bool writing) const {
    const QString why = reason.isEmpty() ? QStringLiteral("the stored value could not be read") : reason;
    const QString sentence = writing ? QStringLiteral("Could not read \"%1\" from the store file %2, so it was not "
                                                      "written: %3.")
                                     : QStringLiteral("Could not read \"%1\" from the store file %2: %3.");
    throw StoreError(sentence.arg(key, filePath, why).toStdString(), why.endsWith(u'.') ? why : why + u'.');
}

void Preferences::Impl::fail(const QString& what, const QSqlError& error) const {
    // The data version does not move for this connection's own work, so without this mark reload()
    // could take the file as unchanged and keep a doubtful copy.
    memoryMayDiffer = true;
    const QString reason = sqlErrorText(error);
    throw StoreError(
        QStringLiteral("Could not %1 in the store file %2: %3.").arg(what, filePath, reason).toStdString(),
        reason.endsWith(u'.') ? reason : reason + u'.');
}

// Must run before the write touches `values`. Only the first write of a key in a change is
// recorded: with "a" at 1, setting 2 and then 3 keeps just 1, which is what a rollback has to
// bring back.
void Preferences::Impl::note(const QString& key) {
    if (!change) return;
    for (const auto& entry : *change)
        if (entry.first == key) return;
    const Value* v = find(key); // a text still in the file is read: the rollback puts it back in memory
    // Still unread after find() means that the read failed, not that the key is absent. Recording
    // it as absent would make a rollback drop a value the file still holds.
    if (unreadTexts.contains(key)) {
        changeUnread.insert(key); // unreadable now: read again from the file after a rollback
        change->emplace_back(key, values.value(key)); // its placeholder

        return;
    }
    change->emplace_back(key, v ? std::optional<Value>(*v) : std::nullopt);
}

// Call it only after the file's own rollback. It emits nothing itself; the keys it returns, last
// noted first, are for the caller to announce once memory is whole again.
QStringList Preferences::Impl::restoreChange() {
    QStringList keys;
    if (!change) return keys;
    for (auto entry = change->rbegin(); entry != change->rend(); ++entry) {
        if (entry->second)
            values.insert(entry->first, std::move(*entry->second));
        else
            values.remove(entry->first);
        // The write took the key out of unreadTexts; it goes back in only if it could not be read
        // when the change first touched it, so that its placeholder is not shown as the value.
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

// Looks at `values` directly instead of through find(), so it reads nothing from the file: a text
// not read yet is remembered as its placeholder together with the unread mark.
Preferences::Impl::Before Preferences::Impl::remember(const QString& key) const {
    Before before;
    if (auto it = values.constFind(key); it != values.constEnd()) before.value = *it;
    before.unread = unreadTexts.contains(key);
    return before;
}

// Expects that the write has already taken the key out of unreadTexts, as writeScalar() and
// remove() do; it only puts the mark back and never clears it.
void Preferences::Impl::restore(const QString& key, Before&& before) {
    if (before.value)
        values.insert(key, std::move(*before.value));
    else
        values.remove(key);
    if (before.unread) unreadTexts.insert(key);
    seqs.remove(key);
}

std::unique_ptr<QSqlQuery> Preferences::Impl::prepare(const QString& sql) {
    auto q = std::make_unique<QSqlQuery>(db());
    if (!q->prepare(sql)) fail(QStringLiteral("prepare a statement"), q->lastError());
    return q;
}

// For the prepared statements, which are used again and again: finish() runs on success and on
// failure, so none stays active between writes. The error is copied first because finish() resets
// it.
void Preferences::Impl::exec(QSqlQuery& q, const QString& what) {
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        fail(what, error);
    }
    q.finish();
}

void Preferences::Impl::execSql(const QString& sql, const QString& what) {
    QSqlQuery q(db());
    if (!q.exec(sql)) fail(what, q.lastError());
}

// The type's number goes into the file and readAll() chooses by it, so the values of Type must
// stay as they are for existing files to be read.
void Preferences::Impl::writeEntry(const QString& key, Type type, const QVariant& value) {
    upsert->bindValue(0, key);
    upsert->bindValue(1, int(type));
    upsert->bindValue(2, value);
    exec(*upsert, QStringLiteral("save \"%1\"").arg(key));
}

// Builds a separate snapshot and leaves the live copy alone, so when it throws, memory is as it
// was. Scalars and the keys of lists come from the first query, the elements of lists from a
// second one.
Preferences::Impl::Snapshot Preferences::Impl::readAll(bool deferTexts) const {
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
        // A deferred text arrives as NULL, so its type is set by hand here. A row marked Int that
        // holds a text is thus refused in both modes.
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
            // A whole number may come back as an integer, so integers are accepted for a double as
            // well.
            if (id == QMetaType::Double || id == QMetaType::LongLong || id == QMetaType::Int)
                value = v.toDouble();
            break;
        case Type::Bool:
            if (id == QMetaType::LongLong || id == QMetaType::Int) value = v.toLongLong() != 0;
            break;
        case Type::StringList:
            // The elements are not in this row. On a full read the list starts empty with an empty
            // set of sequence numbers, so a list without any rows still counts as known.
            value = QStringList();
            if (deferTexts) {
                snap.unreadTexts.insert(key);
            } else {
                listKeys.insert(key, true);
                snap.seqs.insert(key, {});
            }
            break;
        }
        // Reached for an unknown type number or a value that does not fit its type, such as type 2
        // with a text. The key is left out of memory while its row stays in the file; one bad row
        // does not stop the others from loading.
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
    // next() answers false at the end and on an error alike. Without this check a read broken off
    // halfway would pass for the whole store, and reload() would drop the keys after it.
    if (entries.lastError().isValid())
        throw StoreError(damaged(sqlErrorText(entries.lastError())).toStdString());

    if (deferTexts) return snap;
    QSqlQuery items(db());
    items.setForwardOnly(true);
    // Sorting by key keeps the rows of one list together, so its list is looked up once per key;
    // sorting by seq gives the elements their order.
    if (!items.exec(QStringLiteral("SELECT key, seq, value FROM list_items ORDER BY key, seq")))
        throw StoreError(damaged(sqlErrorText(items.lastError())).toStdString());
    QString currentKey;
    QStringList* currentList = nullptr;
    std::vector<qint64>* currentSeqs = nullptr;
    while (items.next()) {
        const QString key = items.value(0).toString();
        if (!listKeys.contains(key)) continue; // rows of a key that is no longer a list
        // The null test matters for a first row whose key is the empty text: it equals the initial
        // currentKey, yet no list has been chosen.
        if (key != currentKey || !currentList) {
            currentKey = key;
            // Both entries were made in the first pass, so this loop inserts nothing into either
            // hash and the pointers stay good until the next key.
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

QString Preferences::Impl::damaged(const QString& why) const {
    return QStringLiteral("The store file %1 cannot be read (%2); it was left untouched.")
        .arg(filePath, why);
}

// The statements go first: Qt expects no query to be alive on a connection when removeDatabase()
// is called.
Preferences::Impl::~Impl() {
    upsert.reset();
    deleteEntry.reset();
    deleteItems.reset();
    deleteItemRange.reset();
    insertItem.reset();
    updateItem.reset();
    selectText.reset();
    selectItems.reset();
    // The inner block ends the life of the local QSqlDatabase handle before removeDatabase(),
    // which would otherwise find the connection still in use.
    if (!connection.isEmpty() && QSqlDatabase::contains(connection)) {
        {
            QSqlDatabase database = QSqlDatabase::database(connection, false);
            if (database.isOpen()) database.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
}

Preferences::Preferences() : d(std::make_unique<Impl>()) {}

Preferences::~Preferences() {
    // A change still open (its queued request never followed) is kept, as each of its writes would have been.
    if (d && d->change) {
        QSqlDatabase database = d->db();
        // A destructor cannot report a failure by throwing, so a commit that fails is simply
        // rolled back.
        if (!database.commit()) database.rollback();
        d->change.reset();
    }
}

QString Preferences::filePath() const {
    return d->filePath;
}

// A value that cannot be read now looks absent here, with only a line in the log. Code that would
// write on the strength of the answer needs read().
std::optional<Preferences::Value> Preferences::get(const QString& key) const {
    if (const Value* v = d->find(key)) return *v;
    return std::nullopt;
}

std::optional<Preferences::Value> Preferences::read(const QString& key) const {
    QString readError;
    if (const Value* v = d->find(key, &readError)) return *v;
    // find() leaves the key in unreadTexts only when the read failed, so this separates "cannot be
    // read" from "not there".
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
    // Only this direction converts: a stored 5 reads as 5.0, but getInt() on a stored 5.0 gives
    // nothing.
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

// Placeholders count, so this answers without reading the file, even for a text that has not been
// read yet.
bool Preferences::containsKey(const QString& key) const {
    return d->values.contains(key);
}

QStringList Preferences::keys() const {
    QStringList list = d->values.keys();
    list.sort();
    return list;
}

void Preferences::writeScalar(const QString& key, Value value, int type, const QVariant& stored) {
    // Comes before the lookup below, since inside a change it may read the text and alter
    // `values`, which could spoil an iterator taken earlier.
    d->note(key);
    auto it = d->values.find(key);
    // A list not read yet has a list as placeholder, so its rows are noticed and removed without
    // loading them.
    const bool wasList = it != d->values.end() && std::holds_alternative<QStringList>(*it);
    Impl::Before before = d->remember(key);
    d->values.insert(key, std::move(value));
    d->unreadTexts.remove(key);
    d->seqs.remove(key);
    try {
        // Replacing a list takes two statements, which must stand or fall together, or the key
        // could keep its old type with no elements. A scalar is one statement and needs no
        // transaction of its own.
        if (wasList)
            d->inTransaction(key, [&] {
                d->removeItems(key);
                d->writeEntry(key, Impl::Type(type), stored);
            });
        else
            d->writeEntry(key, Impl::Type(type), stored);
    } catch (const StoreError&) {
        d->restore(key, std::move(before));
        throw;
    }
    // Inside an open change this comes before the commit; if the change is taken back,
    // rollbackChange() announces the key again.
    Q_EMIT changed(key);
}

void Preferences::setString(const QString& key, const QString& value) {
    // A NULL in the file would be ignored by readAll() as unreadable, so the empty text would be
    // gone at the next start.
    writeScalar(key, value, int(Impl::Type::String), QVariant(Impl::nonNull(value)));
}

void Preferences::setInt(const QString& key, qint64 value) {
    writeScalar(key, value, int(Impl::Type::Int), QVariant(value));
}

void Preferences::setDouble(const QString& key, double value) {
    writeScalar(key, value, int(Impl::Type::Double), QVariant(value));
}

void Preferences::setBool(const QString& key, bool value) {
    writeScalar(key, value, int(Impl::Type::Bool), QVariant(qint64(value ? 1 : 0)));
}

void Preferences::remove(const QString& key) {
    d->note(key);
    // Rows of a list are removed too when memory does not know the key (an unreadable value left in the
    // file).
    auto it = d->values.constFind(key);
    // A placeholder counts by its type, so lists not read yet are covered too.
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
    // Also sent when the key was absent to begin with.
    Q_EMIT changed(key);
}

// Changes do not nest or count: a second call joins the open one, and the first commitChange() or
// rollbackChange() ends it for both.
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
    // Copied before the rollback, which runs on the same connection and may replace its last
    // error.
    const QSqlError error = database.lastError();
    rollbackChange();
    d->fail(QStringLiteral("save a change"), error);
}

void Preferences::rollbackChange() {
    if (!d->change) return;
    d->db().rollback();
    // restoreChange() has finished before the first signal, so a listener sees all keys restored,
    // and the change is closed, so a write it makes is a commit of its own.
    for (const QString& key : d->restoreChange())
        Q_EMIT changed(key);
}

void Preferences::reload() {
    // Taken before the read: a commit landing between the two leaves an older number here, so the
    // next reload() reads once more instead of missing it.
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
        // The type counts as well: an integer 5 that became a double 5.0 is announced.
        if (old == d->values.constEnd() || !(*old == *it)) touched.append(it.key());
    }
    for (auto it = d->values.cbegin(); it != d->values.cend(); ++it)
        if (!snap.values.contains(it.key())) touched.append(it.key());
    // The new copy is in place before any signal goes out, so listeners that read a key get its
    // new value.
    d->values = std::move(snap.values);
    d->seqs = std::move(snap.seqs);
    d->unreadTexts.clear();
    for (const QString& key : touched)
        Q_EMIT changed(key);
}
