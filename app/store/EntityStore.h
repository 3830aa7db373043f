#pragma once
// A typed view of one entity list of the local store (a JSON array of objects under one key), so a feature
// reads and writes its records without a get/save pair of its own in LocalStorageService:
//
//   EntityStore<Todo> todos(LocalStorageService::instance(), StoreKeys::todos);
//   todos.save(todo);                   // replaces the record with the same id, else puts it first
//   std::vector<Todo> all = todos.all();
//
// T provides `static T fromJson(const Json&)` (which may throw for an unreadable record) and
// `Json toJson() const`; records are matched by their "id" read as text. An entry that T cannot read is
// skipped when reading and kept as it is when writing one record, so one bad entry never costs the others.
#include "core/Json.h"
#include "store/LocalStorageService.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

template <typename T>
class EntityStore {
public:
    EntityStore(LocalStorageService& store, QString key) : _store(store), _key(std::move(key)) {}

    [[nodiscard]] const QString& key() const { return _key; }

    // Every readable record, in stored order.
    [[nodiscard]] std::vector<T> all() const {
        // Read in place: a copy of a year of records first would cost as much again as reading them.
        std::vector<T> out;
        _store.forEachEntity(_key, [&out](const Json& item) {
            if (auto record = read(item)) out.push_back(std::move(*record));
        });
        return out;
    }

    [[nodiscard]] std::optional<T> find(const QString& id) const {
        for (const Json& item : _store.getEntityList(_key))
            if (item.is_object() && json::idEquals(idOf(item), id)) return read(item);
        return std::nullopt;
    }

    // Replaces the whole list.
    void saveAll(const std::vector<T>& records) {
        JsonList list;
        list.reserve(records.size());
        for (const T& record : records) list.push_back(record.toJson());
        _store.saveEntityList(_key, std::move(list));
    }

    // Replaces the record with the same id, or puts it first when there is none.
    void save(const T& record) { _store.saveEntity(_key, record.toJson()); }

    void remove(const QString& id) { _store.deleteEntity(_key, id); }

private:
    static const Json& idOf(const Json& item) {
        static const Json none;
        const auto it = item.find("id");
        return it == item.end() ? none : *it;
    }

    static std::optional<T> read(const Json& item) {
        if (!item.is_object()) return std::nullopt;
        try {
            return T::fromJson(item);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    LocalStorageService& _store;
    QString _key;
};
