/*
 * Checks how an AppNotification is read from JSON and written back: defaults and alternative keys,
 * the strict type of isRead, the parsing of createdAt, and the exact keys of the output. Each test
 * hands a JSON value to fromJson and compares the fields, and the last one also sends the result
 * of toJson through fromJson again. The fixture puts a clock standing at kNow into the shared
 * ServiceRegistry before each test, so a createdAt that fell back to the current time can be
 * recognised exactly.
 */
#include "FakeClock.h"

#include "core/ServiceRegistry.h"
#include "models/notifications/AppNotification.h"

#include <gtest/gtest.h>

namespace {

class AppNotificationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        ServiceRegistry::instance().setClock(std::make_unique<testing_support::FakeClock>(kNow));
    }
    void TearDown() override { ServiceRegistry::instance().reset(); }
    // Milliseconds since the epoch, a moment in December 2025. The dates in the test inputs lie in
    // March 2025, so a parsed time cannot be mistaken for the fallback.
    static constexpr qint64 kNow = 1'765'000'000'000;
};

TEST_F(AppNotificationTest, ReadsNumbersAsTextTakesMessageForBodyAndFillsDefaults) {
    const auto n = AppNotification::fromJson(Json::parse(R"({"id":7,"message":"Keep going"})"));
    EXPECT_EQ(n.id, "7");
    EXPECT_EQ(n.body, "Keep going");
    EXPECT_EQ(n.title, "");
    EXPECT_EQ(n.type, "GENERAL");
    EXPECT_FALSE(n.isRead);
    EXPECT_EQ(n.createdAt.toMSecsSinceEpoch(), kNow);
    EXPECT_FALSE(n.link.has_value());
}

// The second input turns the first round: a null body lets the message through, so null acts like
// a missing key and not like empty text.
TEST_F(AppNotificationTest, BodyWinsOverMessageAndNullsCountAsAbsent) {
    auto n = AppNotification::fromJson(Json::parse(R"({"body":"B","message":"M","type":null,"link":null})"));
    EXPECT_EQ(n.body, "B");
    EXPECT_EQ(n.type, "GENERAL");
    EXPECT_FALSE(n.link.has_value());
    n = AppNotification::fromJson(Json::parse(R"({"body":null,"message":"M","link":"/exam-alerts"})"));
    EXPECT_EQ(n.body, "M");
    EXPECT_EQ(n.link, QStringLiteral("/exam-alerts"));
}

// There is no coercion here, unlike for id, where the number 7 becomes text: the string "true" and
// the number 1 both throw ReadError. In the throwing rows the isRead column is not looked at.
TEST_F(AppNotificationTest, IsReadMustBeBooleanOrNull) {
    struct Case {
        const char* json;
        bool throws;
        bool isRead;
    };
    const Case cases[] = {
        {R"({"isRead":true})", false, true},   {R"({"isRead":false})", false, false},
        {R"({"isRead":null})", false, false},  {R"({})", false, false},
        {R"({"isRead":"true"})", true, false}, {R"({"isRead":1})", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.throws) {
            EXPECT_THROW(AppNotification::fromJson(Json::parse(c.json)), json::ReadError);
        } else {
            EXPECT_EQ(AppNotification::fromJson(Json::parse(c.json)).isRead, c.isRead);
        }
    }
}

TEST_F(AppNotificationTest, CreatedAtParsesIsoTextElseNow) {
    struct Case {
        const char* text;
        bool parsed;
        Qt::TimeSpec spec;
    };
    const Case cases[] = {
        {"2025-03-05T21:07:00.000Z", true, Qt::UTC},
        {"2025-03-05T21:07:00+05:30", true, Qt::UTC}, // an offset is turned into UTC
        {"2025-03-05T21:07:00", true, Qt::LocalTime},
        {"yesterday", false, Qt::LocalTime},
        {"", false, Qt::LocalTime},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Json j = Json::object();
        j["createdAt"] = c.text;
        const auto n = AppNotification::fromJson(j);
        if (c.parsed) {
            // This only shows that the fallback was not taken. The exact instant is checked once,
            // after the loop.
            EXPECT_NE(n.createdAt.toMSecsSinceEpoch(), kNow);
            EXPECT_EQ(n.createdAt.timeSpec(), c.spec);
        } else {
            EXPECT_EQ(n.createdAt.toMSecsSinceEpoch(), kNow);
        }
    }
    const auto offset =
        AppNotification::fromJson(Json::parse(R"({"createdAt":"2025-03-05T21:07:00+05:30"})"));
    // 21:07 at five and a half hours ahead of UTC is 15:37 UTC.
    EXPECT_EQ(offset.createdAt, QDateTime(QDate(2025, 3, 5), QTime(15, 37), Qt::UTC));
}

TEST_F(AppNotificationTest, WritesExactlyTheStoredFormAndReadsItBack) {
    const auto n = AppNotification::fromJson(Json::parse(
        R"({"id":"n1","title":"T","message":"M","type":"STREAK","isRead":true,"createdAt":"2025-03-05T21:07:00.000Z","link":"https://x"})"));
    const Json out = n.toJson();
    // The keys are collected by iterating, so the comparison fixes their order as well as their
    // names. A Json type that sorted its keys would fail here.
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "body", "type", "isRead", "createdAt", "link"}));
    EXPECT_EQ(out["body"], "M");
    EXPECT_EQ(out["createdAt"], "2025-03-05T21:07:00.000Z");
    EXPECT_EQ(AppNotification::fromJson(out), n);

    // A time without a zone is written back without one, and its 250 milliseconds are kept.
    auto local = AppNotification::fromJson(Json::parse(R"({"createdAt":"2025-03-05T21:07:00.250"})"));
    EXPECT_EQ(local.toJson()["createdAt"], "2025-03-05T21:07:00.250");
    // A missing link is written as an explicit null and the key stays in the output.
    EXPECT_TRUE(local.toJson()["link"].is_null());
    EXPECT_TRUE(local.copyWith(true).isRead);
    EXPECT_FALSE(local.isRead);
}

} // namespace
