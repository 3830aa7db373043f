#include "core/JsonKeyIndex.h"

#include <algorithm>
#include <bit>
#include <functional>

JsonKeyIndex::JsonKeyIndex(const Json::object_t& members) : _members(&members) {}

std::string_view JsonKeyIndex::keyAt(std::size_t at) const {
    return (_members->begin() + std::ptrdiff_t(at))->first;
}

std::optional<std::size_t> JsonKeyIndex::find(std::string_view key) {
    if (_buckets.empty()) {
        for (std::size_t i = 0; i < _members->size(); ++i) {
            ++_comparisons;
            if (keyAt(i) == key) return i;
        }
        return std::nullopt;
    }
    const std::size_t mask = _buckets.size() - 1;
    for (std::size_t s = std::hash<std::string_view>{}(key) & mask;; s = (s + 1) & mask) {
        if (_buckets[s] == 0) return std::nullopt;
        ++_comparisons;
        if (keyAt(_buckets[s] - 1) == key) return _buckets[s] - 1;
    }
}

void JsonKeyIndex::addLast() {
    const std::size_t at = _members->size() - 1;
    if (_buckets.empty() && _members->size() < kIndexFrom) return;
    // Kept at most half full, so that a search meets a free slot soon.
    if (2 * (_indexed + 1) > _buckets.size()) {
        std::vector<std::uint32_t>(std::bit_ceil(std::max<std::size_t>(64, 4 * _members->size()))).swap(_buckets);
        _indexed = 0;
        for (std::size_t i = 0; i < at; ++i) insert(i);
    }
    insert(at);
}

void JsonKeyIndex::insert(std::size_t at) {
    const std::size_t mask = _buckets.size() - 1;
    std::size_t s = std::hash<std::string_view>{}(keyAt(at)) & mask;
    while (_buckets[s] != 0) s = (s + 1) & mask;
    _buckets[s] = std::uint32_t(at + 1);
    ++_indexed;
}
