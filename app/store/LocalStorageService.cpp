#include "store/LocalStorageService.h"

#include "constants/StoreKeys.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "store/SecretBackend.h"
#include "store/SecretStore.h"
#include "core/ServiceRegistry.h"

#include "core/NextSignal.h"
#include <QHash>
#include <deque>
#include <exception>
#include <limits>
#include <stdexcept>
#include <unordered_map>

namespace {

const QString isoLocalFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Lets a second init() that arrives while the first is still waiting for the keyring wait for its end.
class InitGate : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    void finished();
};

// Compares ids as text (5 equals "5") without building a QString for every stored text id.
class IdMatcher {
public:
    explicit IdMatcher(const QString& id) : _id(id), _utf8(json::toStd(id)) {}
    [[nodiscard]] bool matches(const Json& record) const {
        if (!record.is_object()) return false;
        const auto it = record.find("id");
        if (it == record.end() || it->is_null()) return false;
        if (it->is_string()) return it->get_ref<const std::string&>() == _utf8;
        return json::idText(*it) == _id;
    }

private:
    QString _id;
    std::string _utf8;
};

// Equal and written alike: the same kinds of values (1 and 1.0 differ) with members in the same order, so a
// record found identical may keep the text it was stored as.
bool identicalJson(const Json& a, const Json& b) {
    // A whole number read back from the file is unsigned where the record made in memory holds it signed; both
    // are written as the same text when they are the same number. The library's own == casts the unsigned one to
    // signed, so 2^64 - 1 would equal -1: a negative value never equals an unsigned one.
    if (a.is_number_integer() && b.is_number_integer()) {
        if (a.is_number_unsigned() == b.is_number_unsigned()) return a == b;
        const Json& u = a.is_number_unsigned() ? a : b;
        const Json& s = a.is_number_unsigned() ? b : a;
        const auto signedValue = s.get<Json::number_integer_t>();
        return signedValue >= 0 && u.get<Json::number_unsigned_t>() == Json::number_unsigned_t(signedValue);
    }
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Json::value_t::object: {
        if (a.size() != b.size()) return false;
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
            if (i.key() != j.key() || !identicalJson(i.value(), j.value())) return false;
        return true;
    }
    case Json::value_t::array: {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!identicalJson(a[i], b[i])) return false;
        return true;
    }
    default:
        return a == b;
    }
}

QString elementError(size_t index, const Json& element) {
    return QStringLiteral("element %1 is %2, not an object")
        .arg(index)
        .arg(QString::fromLatin1(element.type_name()));
}

} // namespace

struct LocalStorageService::Impl {
    // The decoded text under one key: value is absent when the key is missing or empty, or when the text does
    // not decode (error then says why).
    //
    // A list of records is kept as rows of its own, one text per record; rows holds each with its decoded
    // form. A list of the earlier form (one JSON text) is read as that text until its first write.
    struct Row {
        QString text;              // as stored; null for a record not written yet
        std::optional<Json> value; // absent when the stored text does not decode
    };
    struct Parsed {
        std::optional<Json> value;
        QString error;
        quint64 revision = nextRevision(); // new with every decoding or write, never reused in this run
        std::optional<std::vector<Row>> rows;
        bool readFailed = false; // the file could not be read: nothing is known of the value
    };
    static quint64 nextRevision() {
        static quint64 last = 0;
        return ++last;
    }
    // The decoded outbox, in queue order, aligned with the stored list element by element while every element
    // is readable; a write then touches only the elements it changes.
    struct Outbox {
        std::deque<SyncAction> actions; // a replay removes from the front
        QHash<QString, int> idCounts;
        QStringList errors; // elements that could not be read; gone from the store after the next write
        QStringList texts;  // the stored texts of `actions`, kept only while some element is unreadable
    };

    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecretStore> secrets;
    bool initialized = false;
    bool initializing = false;
    std::exception_ptr lastInitError; // why the latest start failed, for the callers that shared it
    InitGate gate;
    // Keyed by store key; dropped whenever the store reports a change of that key (writes, removals,
    // reloads).
    std::unordered_map<QString, Parsed> cache;
    // Per key, bumped with every change the store reports (entityMark).
    QHash<QString, quint64> marks;
    // Added to every mark, and new with each opening of a store: a mark taken of one file is never one of another
    // (a key no write touched yet has a mark too).
    quint64 markBase = 0;
    [[nodiscard]] quint64 mark(const QString& key) const { return markBase + marks.value(key); }
    // What a list write being committed will have decoded: the store's change signal puts it in the cache
    // instead of dropping the key, so whoever reads the list on that signal does not decode it all again.
    std::optional<std::pair<QString, Parsed>> pending;
    std::optional<Outbox> outbox;
    // Keys whose latest read failed, each with the store's reason. What was read of them is nothing, and a write
    // made from it would erase what the file holds: the next write of each is refused. That refusal reads the
    // key again, so the write after it goes through once the file reads.
    QHash<QString, QString> unread;
    // What a read that failed gives: never cached, and under a revision of its own each time.
    Parsed failedRead;

    void ensureInitialized() const {
        if (!initialized) throw std::logic_error("LocalStorageService must be initialized via init()");
    }

    void forget(const QString& key) {
        ++marks[key];
        if (pending && pending->first == key) {
            cache.insert_or_assign(key, std::move(pending->second));
            pending.reset();
            return;
        }
        cache.erase(key);
        if (key == StoreKeys::syncOutbox) outbox.reset();
    }

    const Parsed& parsed(const QString& key) {
        if (auto it = cache.find(key); it != cache.end()) return it->second;
        std::optional<Preferences::Value> stored;
        try {
            stored = prefs->read(key);
        } catch (const StoreError& e) {
            unread.insert(key, e.reason());
            failedRead = Parsed{};
            failedRead.error = e.reason();
            failedRead.readFailed = true;
            return failedRead;
        }
        unread.remove(key);
        Parsed p;
        if (stored) {
            if (const auto* text = std::get_if<QString>(&*stored)) {
                if (!text->isEmpty()) {
                    if (std::optional<Json> value = json::parse(*text))
                        p.value = std::move(*value);
                    else
                        p.error = QStringLiteral("the stored text is not JSON, or is nested too deep");
                }
            } else if (const auto* texts = std::get_if<QStringList>(&*stored)) {
                std::vector<Row> rows;
                rows.reserve(size_t(texts->size()));
                for (const QString& t : *texts)
                    rows.push_back(Row{t, json::parse(t)});
                p.rows = std::move(rows);
            } else {
                p.error = QStringLiteral("the stored value is not text");
            }
        }
        return cache.emplace(key, std::move(p)).first->second;
    }

    static QString rowError(size_t index, const Row& row) {
        if (!row.value) return QStringLiteral("element %1 is not JSON, or is nested too deep").arg(index);
        return elementError(index, *row.value);
    }

    void logReadError(const QString& key, const QString& error) const {
        logx::line(lcStore(), QStringLiteral("Error reading store ") + key + QStringLiteral(": ") + error);
    }

    // Hands each readable record of the list under key to visit until it answers false; what cannot be read is
    // logged and passed over.
    template <typename Visit> void visitRecords(const QString& key, Visit&& visit) {
        const Parsed& p = parsed(key);
        if (!p.error.isEmpty()) {
            logReadError(key, p.error);
            return;
        }
        size_t index = 0;
        if (p.rows) {
            for (const Row& row : *p.rows) {
                if (row.value && row.value->is_object()) {
                    if (!visit(*row.value)) return;
                } else {
                    logReadError(key, rowError(index, row));
                }
                ++index;
            }
            return;
        }
        if (!p.value || !p.value->is_array()) return;
        for (const Json& element : *p.value) {
            if (element.is_object()) {
                if (!visit(element)) return;
            } else {
                logReadError(key, elementError(index, element));
            }
            ++index;
        }
    }

    // The stored records for a read-modify-write, taken out of the cache (no copy); a list of the earlier form
    // comes as records not written yet. Unreadable elements stay in place, so that writing the list back keeps
    // them; with logErrors each is logged as a read would.
    std::vector<Row> takeRows(const QString& key, bool logErrors) {
        refuseIfUnread(key);
        auto it = cache.find(key);
        if (it == cache.end()) {
            if (parsed(key).readFailed) refuse(key, unread.value(key));
            it = cache.find(key);
        }
        Parsed& p = it->second;
        std::vector<Row> rows;
        if (!p.error.isEmpty()) {
            if (logErrors) logReadError(key, p.error);
        } else if (p.rows) {
            rows = std::move(*p.rows);
            if (logErrors)
                for (size_t i = 0; i < rows.size(); ++i)
                    if (!rows[i].value || !rows[i].value->is_object()) logReadError(key, rowError(i, rows[i]));
        } else if (p.value && p.value->is_array()) {
            rows.reserve(p.value->size());
            for (size_t i = 0; i < p.value->size(); ++i) {
                Json& element = (*p.value)[i];
                if (logErrors && !element.is_object()) logReadError(key, elementError(i, element));
                rows.push_back(Row{QString(), std::move(element)});
            }
        }
        cache.erase(it);
        return rows;
    }

    // Writes the list as rows: records with their stored text keep their rows untouched, only the others are
    // encoded and written. The first write of a list of the earlier form converts it in one commit.
    void writeRows(const QString& key, std::vector<Row> rows) {
        QStringList texts;
        texts.reserve(qsizetype(rows.size()));
        for (Row& row : rows) {
            if (row.text.isNull()) row.text = QString::fromStdString(json::dump(*row.value));
            texts.append(row.text);
        }
        cache.erase(key);
        pending.emplace(key, Parsed{{}, {}, nextRevision(), std::move(rows)});
        try {
            prefs->setStringList(key, texts);
        } catch (...) {
            pending.reset();
            throw;
        }
        pending.reset();
    }

    [[noreturn]] static void refuse(const QString& key, const QString& reason) {
        throw StoreError(QStringLiteral("Could not read \"%1\" from the store, so it was not written: %2")
                             .arg(key, reason)
                             .toStdString(),
                         reason);
    }

    // A write of a key whose latest read failed is refused (see unread); the key is read again for the next.
    void refuseIfUnread(const QString& key) {
        const auto it = unread.constFind(key);
        if (it == unread.constEnd()) return;
        const QString reason = *it;
        try {
            if (key == StoreKeys::syncOutbox)
                putBack(takeOutbox());
            else
                parsed(key);
        } catch (const StoreError&) {
            // Still unreadable: the next write is refused too.
        }
        refuse(key, reason);
    }

    void writeJson(const QString& key, Json value) {
        refuseIfUnread(key);
        const QString text = QString::fromStdString(json::dump(value));
        cache.erase(key);
        prefs->setString(key, text);
        cache[key] = Parsed{std::move(value), {}, nextRevision()};
    }

    void remove(const QString& key) { prefs->remove(key); }

    // The decoded outbox, taken out to be changed or put back. Throws StoreError when the file cannot be read
    // now: an outbox that was not read is never written over.
    Outbox takeOutbox() {
        if (!outbox) {
            Outbox ob;
            std::optional<Preferences::Value> stored;
            try {
                stored = prefs->read(StoreKeys::syncOutbox);
            } catch (const StoreError& e) {
                unread.insert(StoreKeys::syncOutbox, e.reason());
                throw;
            }
            unread.remove(StoreKeys::syncOutbox);
            const QStringList* list = stored ? std::get_if<QStringList>(&*stored) : nullptr;
            if (stored && !list) ob.errors.append(QStringLiteral("the stored outbox is not a list of texts"));
            const QStringList texts = list ? *list : QStringList();
            for (const QString& text : texts) {
                try {
                    const std::optional<Json> value = json::parse(text);
                    if (!value) throw json::ReadError("the stored action is not JSON, or is nested too deep");
                    ob.actions.push_back(SyncAction::fromJson(*value));
                    ob.texts.append(text);
                    ++ob.idCounts[ob.actions.back().id];
                } catch (const std::exception& e) {
                    ob.errors.append(QString::fromUtf8(e.what()));
                }
            }
            if (ob.errors.isEmpty()) ob.texts.clear();
            outbox = std::move(ob);
        }
        for (const QString& error : outbox->errors)
            logx::line(lcStore(), QStringLiteral("Failed to parse outbox action: ") + error);
        Outbox taken = std::move(*outbox);
        outbox.reset();
        return taken;
    }

    void putBack(Outbox&& ob) { outbox = std::move(ob); }

    // Positions of the queued actions with this id (the first only when firstOnly), found without scanning
    // the whole queue once all of them are seen.
    // of this account only when one is given.
    static std::vector<qsizetype> indexesOf(const Outbox& ob, const QString& id, bool firstOnly = false,
                                            const std::optional<QString>& account = std::nullopt) {
        std::vector<qsizetype> found;
        const int count = ob.idCounts.value(id);
        int seen = 0;
        for (qsizetype i = 0; i < qsizetype(ob.actions.size()) && seen < count; ++i) {
            const SyncAction& action = ob.actions[size_t(i)];
            if (action.id != id) continue;
            ++seen;
            if (account && action.userId.value_or(QString()) != *account) continue;
            found.push_back(i);
            if (firstOnly) break;
        }
        return found;
    }

    // Removes the actions at `removals` (ascending), replaces one, appends one; in memory and in the store.
    void changeOutbox(Outbox&& ob, const std::vector<qsizetype>& removals, const SyncAction* replacement,
                      qsizetype replaceAt, const SyncAction* appended) {
        Preferences::ListChange change;
        change.remove = removals;
        if (replacement) {
            const QString text = QString::fromStdString(json::dump(replacement->toJson()));
            change.replace.emplace_back(replaceAt, text);
            --ob.idCounts[ob.actions[size_t(replaceAt)].id];
            ob.actions[size_t(replaceAt)] = *replacement;
            ++ob.idCounts[replacement->id];
            if (!ob.errors.isEmpty()) ob.texts[replaceAt] = text;
        }
        for (auto i = removals.rbegin(); i != removals.rend(); ++i) {
            const auto at = ob.actions.begin() + *i;
            if (--ob.idCounts[at->id] <= 0) ob.idCounts.remove(at->id);
            ob.actions.erase(at);
            if (!ob.errors.isEmpty()) ob.texts.removeAt(*i);
        }
        if (appended) {
            change.append.append(QString::fromStdString(json::dump(appended->toJson())));
            ob.actions.push_back(*appended);
            ++ob.idCounts[appended->id];
            if (!ob.errors.isEmpty()) ob.texts.append(change.append.constFirst());
        }
        outbox.reset();
        if (ob.errors.isEmpty()) {
            prefs->changeStringList(StoreKeys::syncOutbox, change);
        } else {
            // The stored list still holds unreadable elements: write the readable ones only (indexes differ).
            prefs->setStringList(StoreKeys::syncOutbox, ob.texts);
            ob.errors.clear();
            ob.texts.clear();
        }
        outbox = std::move(ob);
    }
};

LocalStorageService::LocalStorageService() : d(std::make_unique<Impl>()) {}

LocalStorageService::~LocalStorageService() = default;

LocalStorageService& LocalStorageService::instance() {
    return ServiceRegistry::instance().get<LocalStorageService>();
}

QCoro::Task<> LocalStorageService::init(const QString& folder) {
    if (d->initialized) co_return;
    if (d->initializing) {
        co_await async::nextSignal(&d->gate, &InitGate::finished);
        if (d->initialized) co_return;
        // The start waited on failed and another of its waiters has already begun the next one: this caller
        // shares that start and its outcome, so two starts never open the store over each other.
        if (d->initializing) {
            co_await async::nextSignal(&d->gate, &InitGate::finished);
            if (d->initialized) co_return;
            std::rethrow_exception(d->lastInitError);
        }
    }
    d->initializing = true;
    try {
        std::unique_ptr<Preferences> prefs =
            Preferences::open(folder.isEmpty() ? Preferences::defaultFolder() : folder);
        connect(prefs.get(), &Preferences::changed, this, [this](const QString& key) { d->forget(key); });
        std::unique_ptr<SecretStore> secrets =
            co_await SecretStore::open(*prefs, ServiceRegistry::instance().get<SecretBackend>());
        d->cache.clear();
        d->outbox.reset();
        d->prefs = std::move(prefs);
        d->secrets = std::move(secrets);
        d->markBase = Impl::nextRevision() << 32;
        d->initialized = true;
    } catch (...) {
        d->initializing = false;
        d->lastInitError = std::current_exception();
        Q_EMIT d->gate.finished();
        throw;
    }
    d->initializing = false;
    Q_EMIT d->gate.finished();
}

bool LocalStorageService::isInitialized() const {
    return d->initialized;
}

Preferences& LocalStorageService::prefs() {
    d->ensureInitialized();
    return *d->prefs;
}

// ---- Generic entity lists ----

JsonList LocalStorageService::getEntityList(const QString& key) {
    JsonList out;
    forEachEntity(key, [&out](const Json& element) { out.push_back(element); });
    return out;
}

quint64 LocalStorageService::revision(const QString& key) {
    d->ensureInitialized();
    return d->parsed(key).revision;
}

void LocalStorageService::forEachEntity(const QString& key, const std::function<void(const Json&)>& visit) {
    d->ensureInitialized();
    d->visitRecords(key, [&visit](const Json& record) {
        visit(record);
        return true;
    });
}

std::optional<Json> LocalStorageService::findEntity(const QString& key, const QString& id) {
    d->ensureInitialized();
    const IdMatcher matcher(id);
    std::optional<Json> found;
    d->visitRecords(key, [&](const Json& record) {
        if (!matcher.matches(record)) return true;
        found = record;
        return false;
    });
    return found;
}

void LocalStorageService::saveEntityList(const QString& key, const Json& value) {
    d->ensureInitialized();
    if (!value.is_array()) {
        d->writeJson(key, value);
        return;
    }
    saveEntityList(key, value.get_ref<const Json::array_t&>());
}

void LocalStorageService::saveEntityList(const QString& key, JsonList value) {
    d->ensureInitialized();
    std::vector<Impl::Row> old = d->takeRows(key, false);
    // A stored record equal to the one given (found by its id, else at the same place) keeps its row and its
    // decoded form, so a list fetched again writes only what changed.
    QHash<QString, size_t> byId;
    for (size_t i = old.size(); i-- > 0;) // from the end, so that the first of a repeated id wins
        if (old[i].value && old[i].value->is_object())
            if (const auto id = old[i].value->find("id"); id != old[i].value->end() && !id->is_null())
                byId.insert(json::idText(*id), i);
    std::vector<bool> used(old.size(), false);
    std::vector<Impl::Row> rows;
    rows.reserve(value.size());
    for (size_t j = 0; j < value.size(); ++j) {
        Json& record = value[j];
        std::optional<size_t> candidate;
        if (record.is_object())
            if (const auto id = record.find("id"); id != record.end() && !id->is_null())
                if (const auto at = byId.constFind(json::idText(*id)); at != byId.constEnd() && !used[*at])
                    candidate = *at;
        if (!candidate && j < old.size() && !used[j]) candidate = j;
        if (candidate) {
            Impl::Row& stored = old[*candidate];
            if (!stored.text.isNull() && stored.value && identicalJson(*stored.value, record)) {
                used[*candidate] = true;
                rows.push_back(std::move(stored));
                continue;
            }
        }
        rows.push_back(Impl::Row{QString(), std::move(record)});
    }
    value = JsonList();
    d->writeRows(key, std::move(rows));
}
std::optional<LocalStorageService::StoredTexts> LocalStorageService::entityTexts(const QString& key) {
    d->ensureInitialized();
    StoredTexts out;
    out.mark = d->mark(key);
    if (auto it = d->cache.find(key); it != d->cache.end()) {
        const Impl::Parsed& p = it->second;
        if (!p.rows) return std::nullopt;
        out.texts.reserve(qsizetype(p.rows->size()));
        for (const Impl::Row& row : *p.rows) {
            if (row.text.isNull()) return std::nullopt;
            out.texts.append(row.text);
        }
        return out;
    }
    std::optional<Preferences::Value> stored = d->prefs->read(key);
    if (!stored) return std::nullopt;
    auto* texts = std::get_if<QStringList>(&*stored);
    if (!texts) return std::nullopt;
    out.texts = std::move(*texts);
    return out;
}

std::optional<JsonList> LocalStorageService::entityHead(const QString& key, int count) {
    d->ensureInitialized();
    JsonList out;
    if (count <= 0) return out;
    if (auto it = d->cache.find(key); it != d->cache.end()) {
        const Impl::Parsed& p = it->second;
        if (!p.rows) return std::nullopt;
        for (const Impl::Row& row : *p.rows) {
            if (int(out.size()) == count) break;
            if (row.value && row.value->is_object()) out.push_back(*row.value);
        }
        return out;
    }
    const std::optional<QStringList> head = d->prefs->listHead(key, count);
    if (!head) {
        if (d->prefs->containsKey(key)) return std::nullopt;
        return out;
    }
    for (const QString& text : *head) {
        std::optional<Json> value = json::parse(text);
        if (value && value->is_object()) out.push_back(std::move(*value));
    }
    return out;
}

quint64 LocalStorageService::entityMark(const QString& key) const { return d->mark(key); }

bool LocalStorageService::saveEntityRows(const QString& key, QStringList texts, std::vector<Json> records,
                                         quint64 from) {
    d->ensureInitialized();
    if (d->mark(key) != from) return false;
    if (size_t(texts.size()) != records.size()) throw std::invalid_argument("saveEntityRows needs a text per record");
    d->refuseIfUnread(key);
    std::vector<Impl::Row> rows;
    rows.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        rows.push_back(Impl::Row{std::move(texts[qsizetype(i)]), std::move(records[i])});
    d->writeRows(key, std::move(rows));
    return true;
}

std::optional<Json> LocalStorageService::getGenericJson(const QString& key) {
    d->ensureInitialized();
    const Impl::Parsed& p = d->parsed(key);
    if (p.value && p.value->is_object()) return *p.value;
    return std::nullopt;
}

void LocalStorageService::saveGenericJson(const QString& key, const Json& map) {
    d->ensureInitialized();
    if (!map.is_object()) throw std::invalid_argument("saveGenericJson needs a JSON object");
    d->writeJson(key, map);
}

void LocalStorageService::saveEntity(const QString& key, const Json& map) {
    d->ensureInitialized();
    if (!map.is_object()) throw std::invalid_argument("saveEntity needs a JSON object");
    std::vector<Impl::Row> rows = d->takeRows(key, true);
    const auto idIt = map.find("id");
    bool replaced = false;
    if (idIt != map.end() && !idIt->is_null()) {
        const IdMatcher matcher(json::idText(*idIt));
        for (Impl::Row& row : rows) {
            if (row.value && matcher.matches(*row.value)) {
                row = Impl::Row{QString(), map};
                replaced = true;
                break;
            }
        }
    }
    if (!replaced) rows.insert(rows.begin(), Impl::Row{QString(), map});
    d->writeRows(key, std::move(rows));
}

bool LocalStorageService::upsertEntity(const QString& key, const QString& id, const Json& record,
                                       entity_upsert::NewAt newAt) {
    d->ensureInitialized();
    if (!record.is_object()) throw std::invalid_argument("upsertEntity needs a JSON object");
    std::vector<Impl::Row> rows = d->takeRows(key, true);
    const auto named = [](const Impl::Row& row, const QString& wanted) {
        if (!row.value || !row.value->is_object()) return false;
        const auto it = row.value->find("id");
        return json::idEquals(it == row.value->end() ? Json() : *it, wanted);
    };
    const auto own = record.find("id");
    const QString ownId = own != record.end() && !own->is_null() ? json::idText(*own) : QString();
    const bool renamed = !ownId.isEmpty() && ownId != id;
    bool replaced = false;
    for (size_t i = 0; i < rows.size() && !replaced; ++i) {
        if (!named(rows[i], id)) continue;
        rows[i] = Impl::Row{QString(), record};
        replaced = true;
        // The server's record taking a temporary one's place is held once.
        for (size_t j = 0; renamed && j < rows.size();) {
            if (j != i && named(rows[j], ownId)) {
                rows.erase(rows.begin() + std::ptrdiff_t(j));
                if (j < i) --i;
            } else {
                ++j;
            }
        }
    }
    if (!replaced && renamed)
        for (Impl::Row& row : rows)
            if (named(row, ownId)) {
                row = Impl::Row{QString(), record};
                replaced = true;
                break;
            }
    if (!replaced) {
        if (newAt == entity_upsert::NewAt::Front)
            rows.insert(rows.begin(), Impl::Row{QString(), record});
        else
            rows.push_back(Impl::Row{QString(), record});
    }
    d->writeRows(key, std::move(rows));
    return replaced;
}

void LocalStorageService::deleteEntity(const QString& key, const QString& id) {
    d->ensureInitialized();
    std::vector<Impl::Row> rows = d->takeRows(key, true);
    const IdMatcher matcher(id);
    std::erase_if(rows, [&matcher](const Impl::Row& row) { return row.value && matcher.matches(*row.value); });
    d->writeRows(key, std::move(rows));
}

// ---- Session ----

void LocalStorageService::setAccessToken(const QString& token) {
    d->ensureInitialized();
    d->secrets->set(StoreKeys::accessToken, token);
}

std::optional<QString> LocalStorageService::getAccessToken() {
    d->ensureInitialized();
    return d->secrets->get(StoreKeys::accessToken);
}

void LocalStorageService::setRefreshToken(const QString& token) {
    d->ensureInitialized();
    d->secrets->set(StoreKeys::refreshToken, token);
}

std::optional<QString> LocalStorageService::getRefreshToken() {
    d->ensureInitialized();
    return d->secrets->get(StoreKeys::refreshToken);
}

void LocalStorageService::setUserData(const Json& map) {
    d->ensureInitialized();
    d->writeJson(StoreKeys::userData, map);
}

std::optional<Json> LocalStorageService::getUserData() {
    return getGenericJson(StoreKeys::userData);
}

void LocalStorageService::setCustomAvatarData(const std::optional<QString>& dataUri,
                                              const std::optional<QString>& sourceUrl,
                                              const std::optional<QDateTime>& timestamp) {
    d->ensureInitialized();
    if (!dataUri || dataUri->isEmpty()) {
        d->remove(StoreKeys::customAvatarBase64);
        d->remove(StoreKeys::avatarCachedAt);
        d->remove(StoreKeys::avatarSourceUrl);
        return;
    }
    d->prefs->setString(StoreKeys::customAvatarBase64, *dataUri);
    const QDateTime at = timestamp && timestamp->isValid() ? *timestamp : Clock::current().now();
    d->prefs->setInt(StoreKeys::avatarCachedAt, at.toMSecsSinceEpoch());
    if (sourceUrl && !sourceUrl->isEmpty()) d->prefs->setString(StoreKeys::avatarSourceUrl, *sourceUrl);
}

std::optional<QString> LocalStorageService::getCustomAvatarData() {
    d->ensureInitialized();
    return d->prefs->getString(StoreKeys::customAvatarBase64);
}

std::optional<QDateTime> LocalStorageService::getAvatarLastSyncTime() {
    d->ensureInitialized();
    if (const auto ms = d->prefs->getInt(StoreKeys::avatarCachedAt))
        return QDateTime::fromMSecsSinceEpoch(*ms);
    return std::nullopt;
}

std::optional<QString> LocalStorageService::getAvatarSourceUrl() {
    d->ensureInitialized();
    return d->prefs->getString(StoreKeys::avatarSourceUrl);
}

void LocalStorageService::clearAuth() {
    d->ensureInitialized();
    d->secrets->remove(StoreKeys::accessToken);
    d->secrets->remove(StoreKeys::refreshToken);
    d->remove(StoreKeys::userData);
    d->remove(StoreKeys::customAvatarBase64);
    d->remove(StoreKeys::avatarCachedAt);
    d->remove(StoreKeys::avatarSourceUrl);
    // Written with a session since this version only: a store without it has nothing more to clear.
    if (d->prefs->containsKey(StoreKeys::sessionIdMadeUp)) d->remove(StoreKeys::sessionIdMadeUp);
}

// ---- Outbox ----

std::vector<SyncAction> LocalStorageService::getOutbox() {
    d->ensureInitialized();
    try {
        return readOutbox();
    } catch (const StoreError& e) {
        d->logReadError(StoreKeys::syncOutbox, e.reason());
        return {};
    }
}

std::vector<SyncAction> LocalStorageService::readOutbox() {
    d->ensureInitialized();
    Impl::Outbox ob = d->takeOutbox();
    std::vector<SyncAction> copy(ob.actions.begin(), ob.actions.end());
    d->putBack(std::move(ob));
    return copy;
}

void LocalStorageService::enqueueAction(const SyncAction& action) {
    d->ensureInitialized();
    d->refuseIfUnread(StoreKeys::syncOutbox);
    Impl::Outbox ob = d->takeOutbox();
    const std::vector<qsizetype> same = Impl::indexesOf(ob, action.id, false, action.userId.value_or(QString()));
    d->changeOutbox(std::move(ob), same, nullptr, 0, &action);
}

void LocalStorageService::updateAction(const SyncAction& action, const std::optional<QString>& storedAccount) {
    d->ensureInitialized();
    d->refuseIfUnread(StoreKeys::syncOutbox);
    Impl::Outbox ob = d->takeOutbox();
    const std::vector<qsizetype> first =
        Impl::indexesOf(ob, action.id, true, storedAccount.value_or(action.userId.value_or(QString())));
    if (first.empty()) {
        d->putBack(std::move(ob));
        return;
    }
    d->changeOutbox(std::move(ob), {}, &action, first.front(), nullptr);
}

void LocalStorageService::removeAction(const QString& id) {
    d->ensureInitialized();
    d->refuseIfUnread(StoreKeys::syncOutbox);
    Impl::Outbox ob = d->takeOutbox();
    const std::vector<qsizetype> same = Impl::indexesOf(ob, id);
    d->changeOutbox(std::move(ob), same, nullptr, 0, nullptr);
}

void LocalStorageService::removeAction(const QString& id, const QString& account) {
    d->ensureInitialized();
    d->refuseIfUnread(StoreKeys::syncOutbox);
    Impl::Outbox ob = d->takeOutbox();
    const std::vector<qsizetype> same = Impl::indexesOf(ob, id, false, account);
    if (same.empty()) {
        d->putBack(std::move(ob));
        return;
    }
    d->changeOutbox(std::move(ob), same, nullptr, 0, nullptr);
}

bool LocalStorageService::hasAction(const QString& id, const std::optional<QString>& account) {
    d->ensureInitialized();
    Impl::Outbox ob = d->takeOutbox();
    const bool queued = account ? !Impl::indexesOf(ob, id, true, *account).empty() : ob.idCounts.value(id) > 0;
    d->putBack(std::move(ob));
    return queued;
}

void LocalStorageService::setLastSyncTime(const QDateTime& time) {
    d->ensureInitialized();
    d->prefs->setInt(StoreKeys::lastSyncTimestamp, time.toMSecsSinceEpoch());
}

std::optional<QDateTime> LocalStorageService::getLastSyncTime() {
    d->ensureInitialized();
    if (const auto ms = d->prefs->getInt(StoreKeys::lastSyncTimestamp))
        return QDateTime::fromMSecsSinceEpoch(*ms);
    return std::nullopt;
}

// ---- Feature flags ----

void LocalStorageService::saveFeatureFlags(const Json& map) {
    d->ensureInitialized();
    d->writeJson(StoreKeys::featureFlags, map);
    d->prefs->setString(StoreKeys::flagsUpdatedAt, Clock::current().now().toString(isoLocalFormat));
}

std::optional<Json> LocalStorageService::getFeatureFlags() {
    return getGenericJson(StoreKeys::featureFlags);
}

// ---- Typed feature stores ----

JsonList LocalStorageService::getMocks() {
    return getEntityList(StoreKeys::mocks);
}
void LocalStorageService::saveMocks(const JsonList& list) {
    saveEntityList(StoreKeys::mocks, list);
}
void LocalStorageService::saveMock(const Json& map) {
    saveEntity(StoreKeys::mocks, map);
}

std::optional<Json> LocalStorageService::getMock(const QString& id) {
    return findEntity(StoreKeys::mocks, id);
}

void LocalStorageService::deleteMock(const QString& id) {
    deleteEntity(StoreKeys::mocks, id);
}
JsonList LocalStorageService::getMockPresets() {
    return getEntityList(StoreKeys::mockPresets);
}
void LocalStorageService::saveMockPresets(const JsonList& list) {
    saveEntityList(StoreKeys::mockPresets, list);
}
std::optional<Json> LocalStorageService::getMockAnalysis(const QString& mockId) {
    return getGenericJson(StoreKeys::mockAnalysis(mockId));
}
void LocalStorageService::saveMockAnalysis(const QString& mockId, const Json& map) {
    saveEntityList(StoreKeys::mockAnalysis(mockId), map);
}

void LocalStorageService::migrateMockAnalysis(const QString& oldId, const QString& newId) {
    d->ensureInitialized();
    const std::optional<Json> analysis = getGenericJson(StoreKeys::mockAnalysis(oldId));
    if (!analysis) return;
    d->writeJson(StoreKeys::mockAnalysis(newId), *analysis);
    if (oldId != newId) d->remove(StoreKeys::mockAnalysis(oldId));
}

JsonList LocalStorageService::getErrorAnalysis() {
    return getEntityList(StoreKeys::errorAnalysis);
}
void LocalStorageService::saveErrorAnalysis(const JsonList& list) {
    saveEntityList(StoreKeys::errorAnalysis, list);
}
JsonList LocalStorageService::getWeakTopics() {
    return getEntityList(StoreKeys::weakTopics);
}
void LocalStorageService::saveWeakTopics(const JsonList& list) {
    saveEntityList(StoreKeys::weakTopics, list);
}
JsonList LocalStorageService::getExamNotifications() {
    return getEntityList(StoreKeys::examNotifications);
}
void LocalStorageService::saveExamNotifications(const JsonList& list) {
    saveEntityList(StoreKeys::examNotifications, list);
}
JsonList LocalStorageService::getFlashcards() {
    return getEntityList(StoreKeys::flashcards);
}
void LocalStorageService::saveFlashcards(const JsonList& list) {
    saveEntityList(StoreKeys::flashcards, list);
}
JsonList LocalStorageService::getFormulaSheets() {
    return getEntityList(StoreKeys::formulaSheets);
}
void LocalStorageService::saveFormulaSheets(const JsonList& list) {
    saveEntityList(StoreKeys::formulaSheets, list);
}
JsonList LocalStorageService::getCurrentAffairs() {
    return getEntityList(StoreKeys::currentAffairs);
}
void LocalStorageService::saveCurrentAffairs(const JsonList& list) {
    saveEntityList(StoreKeys::currentAffairs, list);
}
JsonList LocalStorageService::getDoubts() {
    return getEntityList(StoreKeys::doubts);
}
void LocalStorageService::saveDoubts(const JsonList& list) {
    saveEntityList(StoreKeys::doubts, list);
}
void LocalStorageService::saveDoubt(const Json& map) {
    saveEntity(StoreKeys::doubts, map);
}
JsonList LocalStorageService::getRevisions() {
    return getEntityList(StoreKeys::revision);
}
void LocalStorageService::saveRevisions(const JsonList& list) {
    saveEntityList(StoreKeys::revision, list);
}
JsonList LocalStorageService::getMyReports() {
    return getEntityList(StoreKeys::myReports);
}
void LocalStorageService::saveMyReports(const JsonList& list) {
    saveEntityList(StoreKeys::myReports, list);
}
std::optional<Json> LocalStorageService::getWallet() {
    return getGenericJson(StoreKeys::wallet);
}
void LocalStorageService::saveWallet(const Json& map) {
    saveEntityList(StoreKeys::wallet, map);
}

#include "LocalStorageService.moc"
