/*
 * Pins down the JSON form of a queued sync action in both directions. Writing is compared as exact
 * text, so member order, nulls and the date format are part of what is fixed. Reading is lenient
 * about absent optional members and about the ISO form of the date, but throws a
 * std::runtime_error naming the member when a required one is missing or one has the wrong type.
 * The tests share no state; several start from the same filled-in action and change one thing.
 */
#include "models/sync/SyncAction.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// userId is left unset on purpose of the test that counts members with and without it. The 89
// milliseconds need a leading zero when written (.089), and the weight of 3.0 shows whether a
// decimal number stays one.
SyncAction sample() {
    SyncAction a;
    a.id = QStringLiteral("1765000000000_42");
    a.endpoint = QStringLiteral("/todos");
    a.method = QStringLiteral("POST");
    a.payload = Json{{"title", "Revise optics"}, {"done", false}, {"weight", 3.0}};
    a.createdAt = QDateTime(QDate(2025, 12, 6), QTime(9, 5, 7, 89));
    a.localId = QStringLiteral("td_1");
    a.attempts = 2;
    a.lastError = QStringLiteral("Server error");
    return a;
}

Json parseAction(const char* text) {
    return Json::parse(text);
}

} // namespace

TEST(SyncActionJson, WritesAllEightMembersInOrderWithNulls) {
    SyncAction a;
    a.id = QStringLiteral("x");
    a.endpoint = QStringLiteral("/journal");
    a.method = QStringLiteral("PUT");
    a.createdAt = QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5));
    // The optional payload, localId and lastError are written as null, not left out, and a time
    // without milliseconds still gets .000.
    EXPECT_EQ(
        json::dump(a.toJson()),
        R"({"id":"x","endpoint":"/journal","method":"PUT","payload":null,"createdAt":"2025-01-02T03:04:05.000",)"
        R"("localId":null,"attempts":0,"lastError":null})");
}

TEST(SyncActionJson, WritesTheUserIdOnlyWhenKnownAndAfterTheEight) {
    SyncAction a = sample();
    EXPECT_FALSE(a.toJson().contains("userId"));
    a.userId = QStringLiteral("u7");
    const Json j = a.toJson();
    // Eight fixed members plus userId make nine. Stopping here on a mismatch keeps the look at the
    // last member below from running on an unexpected object.
    ASSERT_EQ(j.size(), 9u);
    EXPECT_EQ(std::prev(j.end()).key(), "userId");
    EXPECT_EQ(j["userId"], "u7");
    EXPECT_EQ(SyncAction::fromJson(j).userId, QStringLiteral("u7"));
    EXPECT_FALSE(SyncAction::fromJson(sample().toJson()).userId.has_value());
}

TEST(SyncActionJson, RoundTripsEveryField) {
    SyncAction a = sample();
    a.userId = QStringLiteral("42");
    const Json j = a.toJson();
    EXPECT_EQ(j["createdAt"], "2025-12-06T09:05:07.089");
    // Goes through text and back, so anything lost in dumping or parsing shows up too.
    const SyncAction b = SyncAction::fromJson(Json::parse(json::dump(j)));
    EXPECT_EQ(b.id, a.id);
    EXPECT_EQ(b.endpoint, a.endpoint);
    EXPECT_EQ(b.method, a.method);
    // Compared as text because a numeric comparison could treat 3 and 3.0 as equal.
    EXPECT_EQ(json::dump(b.payload), R"({"title":"Revise optics","done":false,"weight":3.0})");
    EXPECT_EQ(b.createdAt, a.createdAt);
    EXPECT_EQ(b.localId, a.localId);
    EXPECT_EQ(b.attempts, 2);
    EXPECT_EQ(b.lastError, a.lastError);
    EXPECT_EQ(b.userId, a.userId);
}

TEST(SyncActionJson, ReadsAnyIsoDateTime) {
    // The instant behind both zoned cases: 14:35:07.123 at +05:30 is 09:05:07.123 in UTC. Texts
    // without a zone are expected as local time, digits past the milliseconds are dropped, .5
    // means 500 ms, and a bare date means midnight.
    const QDateTime utcInstant(QDate(2025, 12, 6), QTime(9, 5, 7, 123), QTimeZone::utc());
    const struct {
        const char* text;
        QDateTime expected;
    } cases[] = {
        {"2025-12-06T09:05:07.123", QDateTime(QDate(2025, 12, 6), QTime(9, 5, 7, 123))},
        {"2025-12-06T09:05:07.123456", QDateTime(QDate(2025, 12, 6), QTime(9, 5, 7, 123))},
        {"2025-12-06T09:05:07", QDateTime(QDate(2025, 12, 6), QTime(9, 5, 7))},
        {"2025-12-06 09:05:07.5", QDateTime(QDate(2025, 12, 6), QTime(9, 5, 7, 500))},
        {"2025-12-06T09:05:07.123Z", utcInstant},
        {"2025-12-06T14:35:07.123+05:30", utcInstant},
        {"2025-12-06", QDateTime(QDate(2025, 12, 6), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        Json j = sample().toJson();
        j["createdAt"] = c.text;
        const SyncAction a = SyncAction::fromJson(j);
        // Comparing milliseconds since the epoch checks the instant itself, whatever zone the
        // machine is in; the next check requires local time even for texts that carried a zone.
        EXPECT_EQ(a.createdAt.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch()) << c.text;
        EXPECT_EQ(a.createdAt.timeSpec(), Qt::LocalTime) << c.text;
    }
}

TEST(SyncActionJson, ReadsOptionalMembersLeniently) {
    const SyncAction a = SyncAction::fromJson(parseAction(
        R"({"id":"a","endpoint":"/e","method":"DELETE","createdAt":"2025-01-01T00:00:00.000","attempts":2.9})"));
    EXPECT_TRUE(a.payload.is_null());
    EXPECT_FALSE(a.localId.has_value());
    EXPECT_FALSE(a.lastError.has_value());
    // 2.9 is cut to 2; rounding would give 3.
    EXPECT_EQ(a.attempts, 2);
    EXPECT_EQ(
        SyncAction::fromJson(
            parseAction(
                R"({"id":"a","endpoint":"/e","method":"x","createdAt":"2025-01-01","attempts":null,"payload":null})"))
            .attempts,
        0);
}

// The texts each have one defect, and the expected reason is the member's name in quotes, so the
// message must point at the member at fault. Wrong types are refused rather than converted:
// attempts given as "3" fails, although the number 2.9 is accepted above.
TEST(SyncActionJson, RejectsUnreadableElementsWithAReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {R"([1,2])", "not an object"},
        {R"({"endpoint":"/e","method":"POST","createdAt":"2025-01-01T00:00:00"})", "\"id\""},
        {R"({"id":5,"endpoint":"/e","method":"POST","createdAt":"2025-01-01T00:00:00"})", "\"id\""},
        {R"({"id":"a","method":"POST","createdAt":"2025-01-01T00:00:00"})", "\"endpoint\""},
        {R"({"id":"a","endpoint":"/e","createdAt":"2025-01-01T00:00:00"})", "\"method\""},
        {R"({"id":"a","endpoint":"/e","method":"POST"})", "\"createdAt\""},
        {R"({"id":"a","endpoint":"/e","method":"POST","createdAt":"yesterday"})", "\"createdAt\""},
        {R"({"id":"a","endpoint":"/e","method":"POST","createdAt":"2025-01-01T00:00:00","payload":[1]})",
         "\"payload\""},
        {R"({"id":"a","endpoint":"/e","method":"POST","createdAt":"2025-01-01T00:00:00","payload":"{}"})",
         "\"payload\""},
        {R"({"id":"a","endpoint":"/e","method":"POST","createdAt":"2025-01-01T00:00:00","attempts":"3"})",
         "\"attempts\""},
        {R"({"id":"a","endpoint":"/e","method":"POST","createdAt":"2025-01-01T00:00:00","localId":7})",
         "\"localId\""},
    };
    for (const auto& c : cases) {
        try {
            (void)SyncAction::fromJson(parseAction(c.text));
            // Reached only if fromJson returned instead of throwing.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}
