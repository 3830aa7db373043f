#include "DeepJson.h"
#include "core/Json.h"
#include "core/JsonKeyIndex.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <bit>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

TEST(Json, IdAsTextComparesNumbersAndText) {
    EXPECT_EQ(json::idText(Json(5)), "5");
    EXPECT_EQ(json::idText(Json("5")), "5");
    EXPECT_EQ(json::idText(Json(5.0)), "5");
    EXPECT_EQ(json::idText(Json()), "");
    EXPECT_TRUE(json::idEquals(Json(42), "42"));
    EXPECT_FALSE(json::idEquals(Json(), ""));
}

TEST(Json, ReadsAlternativeKeysWithDefaults) {
    const Json o = {{"fullName", "Asha"}, {"count", "12"}, {"ok", "true"}, {"nothing", nullptr}};
    EXPECT_EQ(json::str(o, {"name", "fullName"}), "Asha");
    EXPECT_EQ(json::str(o, {"nothing", "missing"}, "dflt"), "dflt");
    EXPECT_EQ(json::integer(o, {"count"}), 12);
    EXPECT_EQ(json::str(Json{{"n", 7}}, {"n"}), "7");
    EXPECT_TRUE(json::boolean(o, {"ok"}));
    EXPECT_DOUBLE_EQ(json::num(o, {"absent"}, 2.5), 2.5);
}

TEST(Json, ParseNeverThrowsAndKeepsMemberOrder) {
    EXPECT_FALSE(json::parse(QByteArray("{bad")).has_value());
    auto v = json::parse(QByteArray(R"({"z":1,"a":3.0})"));
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(json::dump(*v), R"({"z":1,"a":3.0})");
}

// Building, copying and destroying a value recurse once per level: a text nested deeper than the limit is refused
// before anything is built, as malformed text is, and only brackets outside strings count.
TEST(Json, ParseRefusesATextNestedDeeperThanTheLimit) {
    using testing_support::nestedArrays;
    using testing_support::nestedObjects;
    const int limit = json::kMaxDepth;
    std::string siblings = "[";
    for (int i = 0; i < 10000; ++i) siblings += i ? ",[[1]]" : "[[1]]";
    siblings += "]";
    const struct {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"arrays a million deep", nestedArrays(1'000'000), false},
        {"objects a million deep", nestedObjects(1'000'000), false},
        {"unclosed arrays a million deep", std::string(1'000'000, '['), false},
        {"arrays one past the limit", nestedArrays(limit + 1), false},
        {"objects one past the limit", nestedObjects(limit + 1), false},
        {"arrays at the limit", nestedArrays(limit), true},
        {"objects at the limit", nestedObjects(limit), true},
        {"objects in arrays at the limit", nestedArrays(limit / 2, nestedObjects(limit / 2)), true},
        {"many siblings, each shallow", siblings, true},
        {"brackets in a string", nestedArrays(limit, R"("[[[{{{)" + std::string(5000, '[') + R"(")"), true},
        {"brackets after an escaped quote", nestedArrays(limit, R"("\"[[[{{")"), true},
        {"brackets after an escaped backslash and quote", nestedArrays(limit, R"("\\\"[{")"), true},
        // The string ends at the quote after the escaped backslash: the array that follows is one level more.
        {"an array after a string ending in a backslash", nestedArrays(limit, R"("\\",[1])"), false},
        // Closing brackets in a string close nothing.
        {"closing brackets in a string", R"(["]]]]]]",)" + nestedArrays(limit) + "]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> value = json::parse(std::string_view(c.text));
        ASSERT_EQ(value.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(json::dump(*value), c.text);
        }
    }
    // Every entry point takes the same path.
    EXPECT_FALSE(json::parse(QByteArray::fromStdString(nestedArrays(limit + 1))).has_value());
    EXPECT_FALSE(json::parse(QString::fromStdString(nestedObjects(limit + 1))).has_value());
}

namespace {
// Bytes the allocator holds for this thread's arena and its large blocks.
qint64 heldBytes() {
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
}
// "[item,item,...]" of count items.
std::string arrayOf(const std::string& item, qint64 count) {
    std::string text;
    text.reserve(size_t(count) * (item.size() + 1) + 2);
    text += '[';
    for (qint64 i = 0; i < count; ++i) {
        if (i) text += ',';
        text += item;
    }
    text += ']';
    return text;
}
} // namespace

// A text of countless tiny values costs many times its size once built: it is refused before anything is built,
// while a text of the app's largest real answers is read, and what a read builds stays within a few times the
// bound of an ordinary answer.
TEST(Json, ParseRefusesMoreValuesThanAnyAnswerHoldsAndCostsAFewTimesTheBoundAtMost) {
    constexpr qint64 kBound = 16 * 1024 * 1024; // an ordinary answer's bound
    const qint64 cap = json::kMaxValues;
    // Three hundred photographed notes as the notes list carries them; the photos are short here, since the
    // count of values, not their length, is what is measured.
    std::string notes = "{\"notes\":[";
    for (int i = 0; i < 300; ++i) {
        if (i) notes += ',';
        notes += R"({"id":"n)" + std::to_string(i) +
                 R"(","title":"Pages","content":"Photographed.","plainText":"Photographed.","wordCount":1,)"
                 R"("readingTime":1,"isPinned":false,"isArchived":false,"tags":["photos","chapter"],"attachments":[)";
        for (int a = 0; a < 4; ++a)
            notes += std::string(a ? "," : "") + R"({"id":"a","name":"Page","url":"data:image/jpeg;base64,AAAA",)"
                                                 R"("type":"image","size":3,"mimeType":"image/jpeg"})";
        notes += R"(],"createdAt":"2026-03-01T10:00:00.000Z","updatedAt":"2026-03-01T10:00:00.000Z"})";
    }
    notes += "]}";
    const struct {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"16 MiB of empty objects", arrayOf("{}", kBound / 3), false},
        {"16 MiB of zeros", arrayOf("0", kBound / 2), false},
        {"16 MiB of empty arrays in arrays", arrayOf("[[]]", kBound / 5), false},
        {"16 MiB of empty strings", arrayOf("\"\"", kBound / 3), false},
        {"empty strings, one past the cap", arrayOf("\"\"", cap), false},
        {"empty strings, at the cap", arrayOf("\"\"", cap - 1), true},
        // An element that is an array or object counts as one and again as what it is.
        {"empty objects, at the cap", arrayOf("{}", (cap - 1) / 2), true},
        {"empty objects, one past the cap", arrayOf("{}", cap / 2), false},
        {"numbers, at the cap", arrayOf("12345", cap - 1), true},
        {"a drawing's points, at the cap", arrayOf("[120.25,88.5]", (cap - 1) / 4), true},
        {"commas and brackets in strings count nothing", arrayOf("\",,,[[{{,\"", cap - 1), true},
        {"three hundred photographed notes", notes, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 before = heldBytes();
        std::optional<Json> value = json::parse(std::string_view(c.text));
        const qint64 held = heldBytes() - before;
        EXPECT_EQ(value.has_value(), c.read);
        if (c.read) EXPECT_LT(held, 5 * kBound);
        else EXPECT_LT(held, kBound); // refused before anything was built
    }
}

// One object of distinct keys, as large as an ordinary answer may be and with as many members as the value cap
// lets through, is read in time in proportion to its size (the bound here only guards against a hang).
TEST(Json, ParseReadsAnObjectOfCountlessDistinctKeysInOrder) {
    constexpr qint64 kBound = 16 * 1024 * 1024; // an ordinary answer's bound
    const qint64 members = json::kMaxValues - 1; // the object counts as one value, each member as one more
    // `"<key>":0,` for each member: keys as long as fit the bound, each one distinct.
    const int keyLength = int((kBound - 2) / members) - 5;
    ASSERT_GE(keyLength, 8);
    std::string text;
    text.reserve(size_t(kBound));
    text += '{';
    for (qint64 i = 0; i < members; ++i) {
        if (i) text += ',';
        std::string key = std::to_string(i);
        key.insert(0, size_t(keyLength) - key.size(), 'k');
        text += '"' + key + "\":0";
    }
    text += '}';
    ASSERT_LE(qint64(text.size()), kBound);

    QElapsedTimer clock;
    clock.start();
    const std::optional<Json> value = json::parse(std::string_view(text));
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(qint64(value->size()), members);
    EXPECT_EQ(json::dump(*value), text);
}

namespace {
// `count` distinct keys whose hashes under `hash` agree in their lowest 12 bits but for the last three: in any
// table of up to 4,096 buckets (the most an index of 1,024 keys uses) they all start their search in the same
// eight buckets, as keys chosen offline against a hash known in advance would.
std::vector<std::string> keysOfOneBucketRun(int count, const std::function<std::uint64_t(std::string_view)>& hash) {
    std::vector<std::string> keys;
    for (std::uint64_t n = 0; int(keys.size()) < count; ++n) {
        std::string key = "key" + std::to_string(n);
        if ((hash(key) & 0xFFF) < 8) keys.push_back(std::move(key));
    }
    return keys;
}
} // namespace

// A key given twice keeps the place of its first member and the value of its last, in an object of a few members
// as in one large enough that its keys are looked up by index, and in one whose keys were chosen against the
// index's own seed (as if it were known), so that its index leaves the table for the tree.
TEST(Json, ParseKeepsTheFirstPlaceAndTheLastValueOfADuplicateKey) {
    std::string many = "{";
    std::string manyRead = "{";
    for (int i = 0; i < 40; ++i) {
        const std::string member = "\"k" + std::to_string(i) + "\":" + std::to_string(i);
        many += (i ? "," : "") + member;
        manyRead += (i ? "," : "") + (i == 3 ? std::string("\"k3\":\"again\"") : member);
    }
    many += R"(,"k3":"again"})";
    manyRead += '}';
    const std::vector<std::string> chosen = keysOfOneBucketRun(300, [](std::string_view key) {
        return JsonKeyIndex::hash(key, JsonKeyIndex::processSeed());
    });
    std::string aimed = "{";
    std::string aimedRead = "{";
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const std::string member = '"' + chosen[i] + "\":" + std::to_string(i);
        aimed += (i ? "," : "") + member;
        aimedRead += (i ? "," : "") + (i == 3     ? '"' + chosen[i] + "\":\"again\""
                                       : i == 250 ? '"' + chosen[i] + "\":\"last\""
                                                  : member);
    }
    aimed += ",\"" + chosen[3] + "\":\"again\",\"" + chosen[250] + "\":\"last\"}";
    aimedRead += '}';
    const struct {
        const char* name;
        std::string text;
        std::string read;
    } cases[] = {
        {"twice in a row", R"({"a":1,"a":2})", R"({"a":2})"},
        {"apart", R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
        {"three times", R"({"a":1,"b":2,"a":3,"c":4,"a":5})", R"({"a":5,"b":2,"c":4})"},
        {"an object given over by a number", R"({"a":{"x":[1,2]},"a":2})", R"({"a":2})"},
        {"a number given over by an array", R"({"a":1,"a":[{"b":1,"b":2}]})", R"({"a":[{"b":2}]})"},
        {"in a nested object", R"([{"o":{"p":1,"p":null}},{"p":3}])", R"([{"o":{"p":null}},{"p":3}])"},
        {"the empty key", R"({"":1,"x":2,"":3})", R"({"":3,"x":2})"},
        {"in an object of many keys", many, manyRead},
        {"in an object of keys chosen against the index's seed", aimed, aimedRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Json> value = json::parse(std::string_view(c.text));
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(json::dump(*value), c.read);
    }
}

// Keys chosen so that they share their buckets under a hash cost an index of them about what ordinary keys
// cost: every key added after a search that does not find it, then each found at its place and an absent one
// not found, with a count of keys looked at near one per search rather than growing with the number of keys.
// The index's hash is keyed by a seed of the process's own, so keys chosen against any hash known in advance
// are ordinary keys to it; and keys chosen against its very seed cost what a tree's searches cost.
TEST(Json, KeysChosenAgainstAHashCostTheIndexWhatOrdinaryKeysCost) {
    constexpr int kKeys = 1024;
    const JsonKeyIndex::Seed kProcess = JsonKeyIndex::processSeed();
    const JsonKeyIndex::Seed kOne = {1, 2};
    const JsonKeyIndex::Seed kOther = {3, 4};
    const auto hashUnder = [](const JsonKeyIndex::Seed& seed) {
        return [seed](std::string_view key) { return JsonKeyIndex::hash(key, seed); };
    };
    const std::vector<std::string> againstOne = keysOfOneBucketRun(kKeys, hashUnder(kOne));
    std::vector<std::string> ordinary;
    for (int i = 0; i < kKeys; ++i) ordinary.push_back("key" + std::to_string(i));
    const struct {
        const char* name;
        std::vector<std::string> keys;
        JsonKeyIndex::Seed seed;
        qint64 probesPerKey;
        bool ordered; // whether the index leaves its table for the tree
    } cases[] = {
        {"ordinary keys", ordinary, kProcess, 4, false},
        {"keys chosen against the standard library's string hash, the same in every process",
         keysOfOneBucketRun(kKeys, [](std::string_view key) { return std::hash<std::string_view>{}(key); }), kProcess,
         4, false},
        {"keys chosen against one seed, in an index of another", againstOne, kOther, 4, false},
        // As if the seed were known: the table's searches cost more with each key, and the tree takes over.
        {"keys chosen against the index's own seed", againstOne, kOne,
         8 * std::bit_width(unsigned(kKeys)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::object_t members;
        JsonKeyIndex index(members, c.seed);
        for (const std::string& key : c.keys) {
            ASSERT_FALSE(index.find(key).has_value());
            members.emplace_back(key, int(members.size()));
            index.addLast();
        }
        for (std::size_t i = 0; i < c.keys.size(); ++i) ASSERT_EQ(index.find(c.keys[i]), i);
        EXPECT_FALSE(index.find("absent").has_value());
        EXPECT_LT(index.probes(), c.probesPerKey * kKeys);
        EXPECT_EQ(index.ordered(), c.ordered);
    }
}

TEST(Json, UnwrapsDataAndResourceKeys) {
    const Json reply = {{"data", {{"session", {{"id", "s1"}}}}}};
    EXPECT_EQ(json::str(json::unwrap(reply, {"session"}), {"id"}), "s1");
    EXPECT_EQ(json::list(Json{{"items", {1, 2}}}, {"items", "list"}).size(), 2u);
}

