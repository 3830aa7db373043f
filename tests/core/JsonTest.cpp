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

TEST(Json, UnwrapsDataAndResourceKeys) {
    const Json reply = {{"data", {{"session", {{"id", "s1"}}}}}};
    EXPECT_EQ(json::str(json::unwrap(reply, {"session"}), {"id"}), "s1");
    EXPECT_EQ(json::list(Json{{"items", {1, 2}}}, {"items", "list"}).size(), 2u);
}
