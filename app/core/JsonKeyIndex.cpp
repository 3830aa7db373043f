/*
 * Looks up keys in a growing object by a scan while members are few, then through a hash table
 * with linear probing, then through an ordered tree if the table's searches cost too much. A
 * member must be in the list before addLast is called, which takes the list's last position. The
 * move to the tree can happen inside a find or an insertion and is never undone, so _ordered is
 * tested before _buckets is used.
 */
#include "core/JsonKeyIndex.h"

#include <QRandomGenerator>
#include <algorithm>
#include <bit>
#include <cstring>

const JsonKeyIndex::Seed& JsonKeyIndex::processSeed() {
    static const Seed seed = [] {
        QRandomGenerator* random = QRandomGenerator::system();
        return Seed{random->generate64(), random->generate64()};
    }();
    return seed;
}

std::uint64_t JsonKeyIndex::hash(std::string_view key, const Seed& seed) {
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ seed[0];
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ seed[1];
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ seed[0];
    std::uint64_t v3 = 0x7465646279746573ULL ^ seed[1];
    const auto round = [&] {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    const auto absorb = [&](std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    };
    const char* p = key.data();
    std::size_t left = key.size();
    for (; left >= 8; p += 8, left -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        absorb(word);
    }
    // The last word holds the key's length in its top byte and the up to seven bytes left over
    // below it: "abc" gives 0x0300000000636261.
    std::uint64_t last = std::uint64_t(key.size()) << 56;
    for (std::size_t i = 0; i < left; ++i) last |= std::uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    absorb(last);
    v2 ^= 0xff;
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

JsonKeyIndex::JsonKeyIndex(const Json::object_t& members, const Seed& seed) : _members(&members), _seed(seed) {}

std::string_view JsonKeyIndex::ByKey::at(std::uint32_t i) const {
    return (members->begin() + std::ptrdiff_t(i))->first;
}

// Reads through the list at each call: its storage may move as members are added, so positions are
// kept rather than views.
std::string_view JsonKeyIndex::keyAt(std::size_t at) const {
    return (_members->begin() + std::ptrdiff_t(at))->first;
}

qint64 JsonKeyIndex::probes() const { return _probes + (_ordered ? _ordered->compared : 0); }

std::optional<std::size_t> JsonKeyIndex::find(std::string_view key) {
    if (_ordered) {
        const auto it = _ordered->positions.find(key);
        if (it == _ordered->positions.end()) return std::nullopt;
        return *it;
    }
    if (_buckets.empty()) {
        for (std::size_t i = 0; i < _members->size(); ++i) {
            ++_probes;
            if (keyAt(i) == key) return i;
        }
        return std::nullopt;
    }
    const std::size_t mask = _buckets.size() - 1;
    qint64 compared = 0;
    std::optional<std::size_t> found;
    // A free slot ends the run of candidates, and a table at most half full always has one, so the
    // loop ends.
    for (std::size_t s = hash(key, _seed) & mask; _buckets[s] != 0; s = (s + 1) & mask) {
        ++compared;
        if (keyAt(_buckets[s] - 1) == key) {
            found = _buckets[s] - 1;
            break;
        }
    }
    // May empty _buckets, so it runs only after the loop; the position found stays valid.
    searched(compared);
    return found;
}

void JsonKeyIndex::addLast() {
    const std::size_t at = _members->size() - 1;
    if (_ordered) {
        _ordered->positions.insert(std::uint32_t(at));
        return;
    }
    if (_buckets.empty() && _members->size() < kIndexFrom) return;
    // Kept at most half full, so that a search meets a free slot soon.
    if (2 * (_indexed + 1) > _buckets.size()) {
        // The 16th member makes 64 buckets; the 33rd would pass half of them, so 4 * 33 = 132 is
        // rounded up to 256.
        std::vector<std::uint32_t>(std::bit_ceil(std::max<std::size_t>(64, 4 * _members->size()))).swap(_buckets);
        _indexed = 0;
        // An insertion may move all members to the tree and empty _buckets; going on would index
        // an empty table.
        for (std::size_t i = 0; i < at && !_ordered; ++i) insert(i);
    }
    if (_ordered) _ordered->positions.insert(std::uint32_t(at));
    else insert(at);
}

void JsonKeyIndex::insert(std::size_t at) {
    const std::size_t mask = _buckets.size() - 1;
    std::size_t s = hash(keyAt(at), _seed) & mask;
    qint64 passed = 0;
    for (; _buckets[s] != 0; s = (s + 1) & mask) ++passed;
    _buckets[s] = std::uint32_t(at + 1);
    ++_indexed;
    searched(passed);
}

void JsonKeyIndex::searched(qint64 passed) {
    _probes += passed;
    ++_tableSearches;
    _tableProbes += passed;
    // After 100 searches and insertions the limit is 8 * 100 + 1024 = 1824 keys; a total of 1825
    // moves to the tree.
    if (_tableProbes <= kProbesPerSearch * _tableSearches + kProbesSpare) return;
    // Every member goes to the tree, the one being added too (adding it again there finds it in place).
    _ordered = std::make_unique<Ordered>(_members);
    for (std::size_t i = 0; i < _members->size(); ++i) _ordered->positions.insert(std::uint32_t(i));
    std::vector<std::uint32_t>().swap(_buckets);
}
