#pragma once
// The index of one object's keys that the JSON reader keeps while it builds the object, so that a key given again
// (a duplicate) is found among the members already read: an object of a few members is searched member by
// member, a larger one through a hash table of its keys.
#include "core/Json.h"

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

class JsonKeyIndex {
public:
    // The index of `members`, an object's list of members as it grows; the list must outlive the index.
    explicit JsonKeyIndex(const Json::object_t& members);

    // The position among the members of the one whose key is `key`; nullopt when none has it.
    std::optional<std::size_t> find(std::string_view key);
    // Takes in the member last added to the list (its key not found before).
    void addLast();

    // Keys compared with another so far, by every search of the index: what its searches cost.
    qint64 comparisons() const { return _comparisons; }

private:
    static constexpr std::size_t kIndexFrom = 16; // members an object holds before its keys are hashed

    std::string_view keyAt(std::size_t at) const;
    void insert(std::size_t at);

    const Json::object_t* _members;
    // Buckets of the hash table (a member's position plus one, which fits: a text holds at most kMaxValues
    // values; 0 is free), a power of two in size once in use.
    std::vector<std::uint32_t> _buckets;
    std::size_t _indexed = 0;
    qint64 _comparisons = 0;
};
