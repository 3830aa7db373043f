#include "DeepJson.h"
#include "core/Json.h"

#include <gtest/gtest.h>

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

TEST(Json, UnwrapsDataAndResourceKeys) {
    const Json reply = {{"data", {{"session", {{"id", "s1"}}}}}};
    EXPECT_EQ(json::str(json::unwrap(reply, {"session"}), {"id"}), "s1");
    EXPECT_EQ(json::list(Json{{"items", {1, 2}}}, {"items", "list"}).size(), 2u);
}
