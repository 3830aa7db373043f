#pragma once
// JSON texts nested to a chosen depth, written as text: a value that deep could not be built or dumped to make
// them, which is the point of the texts.
#include <string>

namespace testing_support {

// `depth` arrays around `inner`: depth 2 gives [[1]].
inline std::string nestedArrays(int depth, const std::string& inner = "1") {
    std::string text;
    text.reserve(size_t(depth) * 2 + inner.size());
    text.append(size_t(depth), '[').append(inner).append(size_t(depth), ']');
    return text;
}

// `depth` objects, each the member "a" of the one around it: depth 2 gives {"a":{"a":1}}.
inline std::string nestedObjects(int depth, const std::string& inner = "1") {
    std::string text;
    text.reserve(size_t(depth) * 6 + inner.size());
    for (int i = 0; i < depth; ++i) text += R"({"a":)";
    text += inner;
    text.append(size_t(depth), '}');
    return text;
}

} // namespace testing_support
