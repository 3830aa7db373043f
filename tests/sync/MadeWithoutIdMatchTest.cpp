// Which record of its list a record made without its id is: only the one it can be. Its request id or its texts
// exactly as sent before a match without letter case; never a record this device held, nor one found for another
// record; where more than one remains, none.
#include "services/sync/MadeWithoutId.h"

#include <gtest/gtest.h>

namespace {

MadeWithoutId::Made madeTrackerOf(const char* subject, QStringList held = {}) {
    MadeWithoutId::Made made;
    made.localId = QStringLiteral("local_rev_1");
    made.list = QStringLiteral("/revision-tracker");
    made.texts = {{QStringLiteral("exam"), QStringLiteral("UPSC")},
                  {QStringLiteral("parentSubject"), QString()},
                  {QStringLiteral("subject"), QString::fromUtf8(subject)}};
    made.held = std::move(held);
    return made;
}

Json listedTracker(const char* id, const char* subject) {
    return Json{{"id", id}, {"exam", "UPSC"}, {"parentSubject", ""}, {"subject", subject}};
}

struct MadeMatchCase {
    const char* name;
    MadeWithoutId::Made made;
    Json list;
    QSet<QString> taken;
    const char* found; // the id taken, "" for none
    bool several;
};

TEST(MadeWithoutIdMatch, OnlyTheOneRecordItCanBe) {
    const Json both = Json::array({listedTracker("srv_1", "Polity"), listedTracker("srv_2", "polity")});
    MadeWithoutId::Made byRequest;
    byRequest.localId = QStringLiteral("td_1");
    byRequest.list = QStringLiteral("/todos");
    byRequest.requestId = QStringLiteral("req-read");
    const MadeMatchCase cases[] = {
        {"ExactBeforeCaseBlind", madeTrackerOf("polity"), both, {}, "srv_2", false},
        {"ExactBeforeCaseBlindInAnObject", madeTrackerOf("polity"), Json{{"trackers", both}}, {}, "srv_2", false},
        {"CaseBlindWhenAlone", madeTrackerOf("POLITY"), Json::array({listedTracker("srv_1", "Polity")}), {}, "srv_1", false},
        {"CaseBlindTwiceIsNone", madeTrackerOf("POLITY"), both, {}, "", true},
        {"ExactTwiceIsNone", madeTrackerOf("Polity"),
         Json::array({listedTracker("srv_1", "Polity"), listedTracker("srv_3", "Polity")}), {}, "", true},
        {"HeldIsNeverIt", madeTrackerOf("polity", {QStringLiteral("srv_1")}), Json::array({listedTracker("srv_1", "Polity")}),
         {}, "", false},
        {"HeldLeavesTheOther", madeTrackerOf("POLITY", {QStringLiteral("srv_1")}), both, {}, "srv_2", false},
        {"SwappedForAnotherIsNeverIt", madeTrackerOf("polity"), both, {QStringLiteral("srv_2")}, "srv_1", false},
        {"OtherTextsAreNone", madeTrackerOf("Economy"), both, {}, "", false},
        {"ByRequestId", byRequest,
         Json::array({Json{{"id", "t7"}, {"clientRequestId", "req-walk"}}, Json{{"id", "t9"}, {"clientRequestId", "req-read"}}}),
         {}, "t9", false},
        {"NoRequestIdNoTexts", MadeWithoutId::Made{}, Json::array({Json{{"id", "t9"}}}), {}, "", false},
        {"WithoutAnIdIsNone", madeTrackerOf("polity"), Json::array({Json{{"exam", "UPSC"}, {"subject", "polity"}}}), {}, "",
         false},
    };
    for (const MadeMatchCase& c : cases) {
        const MadeWithoutId::Match match = MadeWithoutId::matchIn(c.list, c.made, c.taken);
        const QString id = match.record ? MadeWithoutId::idOf(*match.record).value_or(QString()) : QString();
        EXPECT_EQ(id, QString::fromUtf8(c.found)) << c.name;
        EXPECT_EQ(match.several, c.several) << c.name;
    }
}

// A record the account was told of is looked for again only by a periodic run once its wait is over, or after a page
// of its list asked; the wait doubles with each look that does not find it, up to a day.
TEST(MadeWithoutIdMatch, AToldRecordIsDueLessAndLessOften) {
    MadeWithoutId::Made made;
    EXPECT_TRUE(MadeWithoutId::due(made, false, false, 0));
    made.told = true;
    made.nextLookMs = 1000;
    EXPECT_FALSE(MadeWithoutId::due(made, false, false, 5000));
    EXPECT_FALSE(MadeWithoutId::due(made, true, false, 999));
    EXPECT_TRUE(MadeWithoutId::due(made, true, false, 1000));
    EXPECT_TRUE(MadeWithoutId::due(made, false, true, 0));
    EXPECT_EQ(MadeWithoutId::waitAfter(1), 2 * MadeWithoutId::waitAfter(0));
    EXPECT_EQ(MadeWithoutId::waitAfter(40), 24LL * 3600 * 1000);
}

} // namespace
