#pragma once
// The index of one object's keys that the JSON reader keeps while it builds the object, so that a key given again
// (a duplicate) is found among the members already read: an object of a few members is searched member by
// member, a larger one through a hash table of its keys.
//
// An answer's keys are chosen by whoever sends it, so the table must not be open to keys chosen to share their
// buckets (a search through a run of n such keys compares n of them, and a text of n of them costs n² / 2).
// The hash is keyed by a seed drawn once per process from the system's random source, which never leaves the
// process, so no sender can know which keys share a bucket; and should a table's searches still compare more
// keys than a few per search, the index leaves the table for an ordered tree of its keys, whose searches compare
// no more than about log2(n) whatever the keys are.
#include "core/Json.h"

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

class JsonKeyIndex {
public:
    // The key of the hash (128 bits).
    using Seed = std::array<std::uint64_t, 2>;
    // This process's seed, drawn from the system's random source on first use.
    static const Seed& processSeed();
    // The hash of `key` under `seed` (SipHash-1-3, a keyed hash made for tables whose keys come from outside).
    static std::uint64_t hash(std::string_view key, const Seed& seed);

    // The index of `members`, an object's list of members as it grows; the list must outlive the index.
    explicit JsonKeyIndex(const Json::object_t& members, const Seed& seed = processSeed());

    // The position among the members of the one whose key is `key`; nullopt when none has it.
    std::optional<std::size_t> find(std::string_view key);
    // Takes in the member last added to the list (its key not found before).
    void addLast();

    // Keys looked at so far, by every search and every insertion into the table: what the index's work costs.
    qint64 probes() const;
    // Whether the index has left its hash table for the ordered tree.
    bool ordered() const { return _ordered != nullptr; }

private:
    static constexpr std::size_t kIndexFrom = 16; // members an object holds before its keys are hashed
    // Keys the table's searches and insertions may look at on average, and in all beyond that, before the index
    // leaves the table. A table at most half full looks at one or two keys a search; keys sharing their buckets
    // at more with each one added.
    static constexpr qint64 kProbesPerSearch = 8;
    static constexpr qint64 kProbesSpare = 1024;

    // Member positions ordered by their keys, each comparison counted.
    struct ByKey {
        using is_transparent = void;
        const Json::object_t* members;
        qint64* compared;
        std::string_view at(std::uint32_t i) const;
        bool operator()(std::uint32_t a, std::uint32_t b) const { return ++*compared, at(a) < at(b); }
        bool operator()(std::uint32_t a, std::string_view b) const { return ++*compared, at(a) < b; }
        bool operator()(std::string_view a, std::uint32_t b) const { return ++*compared, a < at(b); }
    };
    struct Ordered {
        explicit Ordered(const Json::object_t* members) : positions(ByKey{members, &compared}) {}
        qint64 compared = 0;
        std::set<std::uint32_t, ByKey> positions;
    };

    std::string_view keyAt(std::size_t at) const;
    void insert(std::size_t at);
    // Counts a search or insertion of the table that passed `passed` keys, and leaves the table for the tree
    // when they cost too much.
    void searched(qint64 passed);

    const Json::object_t* _members;
    Seed _seed;
    // Buckets of the hash table (a member's position plus one, which fits: a text holds at most kMaxValues
    // values; 0 is free), a power of two in size once in use.
    std::vector<std::uint32_t> _buckets;
    std::size_t _indexed = 0;
    qint64 _probes = 0;        // by every search but the tree's
    qint64 _tableSearches = 0; // searches and insertions of the hash table
    qint64 _tableProbes = 0;   // and the keys they looked at
    std::unique_ptr<Ordered> _ordered;
};
