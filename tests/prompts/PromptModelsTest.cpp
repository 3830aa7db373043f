/*
 * Checks how JSON becomes announcement and update records and how those records are written back.
 * Input goes through fromJson, and the tests read single fields, so a change of default, of number
 * handling or of letter case shows up here. Where a value has the wrong type, some fields fall
 * back and others throw std::invalid_argument; the tests fix which does which. The toJson tests
 * compare the keys in order, which pins the written form too. Nothing here needs a server, a clock
 * or a store, so the tests do not depend on each other's order.
 */
#include "models/prompts/AnnouncementPopup.h"
#include "QtPrinters.h"
#include "models/prompts/AppUpdateInfo.h"
#include "models/prompts/PollStats.h"

#include <gtest/gtest.h>
#include <stdexcept>


namespace {

// The parse result is dereferenced unchecked, so the literals given here must be valid JSON; the
// tests are about wrong types, not broken text.
Json parsed(const char* text) { return *json::parse(std::string_view(text)); }

TEST(AnnouncementPopupTest, ReadsDefaultsAndTextForms) {
    const AnnouncementPopup empty = AnnouncementPopup::fromJson(Json::object());
    EXPECT_EQ(empty.id, "");
    EXPECT_EQ(empty.kind, "ANNOUNCEMENT");
    EXPECT_FALSE(empty.ctaLabel.has_value());
    EXPECT_TRUE(empty.pollOptions.isEmpty());
    EXPECT_FALSE(empty.userVotedOption.has_value());
    EXPECT_FALSE(empty.pollResults.has_value());
    EXPECT_FALSE(empty.showEveryTime);

    // Text fields accept numbers here: id 7 reads as "7" and ctaLabel 5 as "5". A null body
    // becomes empty text, while a null imageUrl stays without a value because that field is
    // optional.
    const AnnouncementPopup p = AnnouncementPopup::fromJson(parsed(R"({
        "id": 7, "title": "Hi", "body": null, "kind": "success", "ctaLabel": 5, "imageUrl": null,
        "pollQuestion": "Q?", "pollOptions": [null, "A", 3], "userVotedOption": 1.9,
        "pollResults": {"totalVotes": 3, "results": [{"index": 1, "text": "A", "count": 2, "percentage": 66.7}, 4, "x"]},
        "showEveryTime": true, "pollHideAfterVote": true})"));
    EXPECT_EQ(p.id, "7");
    EXPECT_EQ(p.body, "");
    EXPECT_EQ(p.kind, "SUCCESS");
    EXPECT_EQ(p.ctaLabel, QStringLiteral("5"));
    EXPECT_FALSE(p.imageUrl.has_value());
    // The null entry is dropped and 3 becomes text, so three entries leave two options.
    EXPECT_EQ(p.pollOptions, (QStringList{"A", "3"}));
    // Fractions are cut off, not rounded: 1.9 gives 1 here, and the percentage 66.7 below gives 66
    // instead of 67.
    EXPECT_EQ(p.userVotedOption, 1);
    ASSERT_TRUE(p.pollResults.has_value());
    // Entries of results that are not objects are skipped without failing the record: 4 and "x"
    // go, the object stays.
    ASSERT_EQ(p.pollResults->results.size(), 1u);
    EXPECT_EQ(p.pollResults->results[0].percentage, 66);
    EXPECT_TRUE(p.showEveryTime);
    EXPECT_TRUE(p.pollHideAfterVote);
}

// Flags must be real booleans and counts real numbers; text such as "3" is not converted. A wrong
// type deep inside pollResults still makes the whole announcement throw, so no half-read record
// comes back.
TEST(AnnouncementPopupTest, WrongTypesMakeTheRecordUnreadable) {
    const char* cases[] = {
        R"({"showEveryTime": "true"})",
        R"({"pollHideAfterVote": 1})",
        R"({"userVotedOption": "1"})",
        R"({"pollResults": {"totalVotes": "3"}})",
        R"({"pollResults": {"results": {"index": 0}}})",
        R"({"pollResults": {"results": [{"percentage": "50"}]}})",
    };
    for (const char* text : cases) EXPECT_THROW(AnnouncementPopup::fromJson(parsed(text)), std::invalid_argument) << text;
}

TEST(AnnouncementPopupTest, OddButReadableValues) {
    // A poll option list that is a single text gives no options; pollResults that is not an object gives none.
    const AnnouncementPopup p = AnnouncementPopup::fromJson(
        parsed(R"({"pollQuestion": "Q", "pollOptions": "A", "pollResults": [1, 2]})"));
    EXPECT_TRUE(p.pollOptions.isEmpty());
    EXPECT_FALSE(p.hasPoll());
    EXPECT_FALSE(p.pollResults.has_value());
}

// A button needs a label that is not blank and an address. A poll needs a question that is not
// blank and at least one option; poll results alone do not make one, as the fifth case shows.
TEST(AnnouncementPopupTest, DerivedFlags) {
    struct Case {
        const char* json;
        bool hasCta;
        bool hasPoll;
    } cases[] = {
        {R"({"ctaLabel": "Go", "ctaUrl": "/x"})", true, false},
        {R"({"ctaLabel": "  ", "ctaUrl": "/x"})", false, false},
        {R"({"ctaLabel": "Go"})", false, false},
        {R"({"pollQuestion": "Q", "pollOptions": ["a"]})", false, true},
        {R"({"pollQuestion": " ", "pollOptions": ["a"], "pollResults": {"totalVotes": 1}})", false, false},
        {R"({"pollQuestion": "Q", "pollOptions": []})", false, false},
    };
    for (const auto& c : cases) {
        const AnnouncementPopup p = AnnouncementPopup::fromJson(parsed(c.json));
        EXPECT_EQ(p.hasCta(), c.hasCta) << c.json;
        EXPECT_EQ(p.hasPoll(), c.hasPoll) << c.json;
    }
}

// The expected order is not alphabetical, so the comparison holds only while Json keeps keys in
// the order they were inserted.
TEST(AnnouncementPopupTest, WritesThirteenKeysInOrderAndRoundTrips) {
    const AnnouncementPopup p = AnnouncementPopup::fromJson(parsed(
        R"({"id": "a", "kind": "info", "pollOptions": ["x"], "pollResults": {"totalVotes": 2, "results": [{"index": 0, "text": "x", "count": 2, "percentage": 100}]}})"));
    const Json out = p.toJson();
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "body", "kind", "ctaLabel", "ctaUrl", "imageUrl",
                                              "pollQuestion", "pollOptions", "pollHideAfterVote", "userVotedOption",
                                              "pollResults", "showEveryTime"}));
    EXPECT_EQ(out["kind"], "INFO");
    // An unset optional is written as null instead of being left out, which keeps the number of
    // keys the same for any record.
    EXPECT_TRUE(out["ctaLabel"].is_null());
    EXPECT_EQ(json::dump(out["pollResults"]),
              R"({"totalVotes":2,"results":[{"index":0,"text":"x","count":2,"percentage":100}]})");
    // Reading the written form gives an equal record, as "info" was already stored as "INFO" and
    // upper-casing it again changes nothing.
    EXPECT_EQ(AnnouncementPopup::fromJson(out), p);
}

TEST(AppUpdateInfoTest, ReadsDefaultsFlagsAndPlatform) {
    const AppUpdateInfo d = AppUpdateInfo::fromJson(Json::object());
    EXPECT_FALSE(d.updateAvailable);
    EXPECT_EQ(d.platform, "ios");
    EXPECT_EQ(d.clientVersion, "0.0.0");
    EXPECT_EQ(d.latestBuildNumber, 1);
    EXPECT_EQ(d.title, "Update Available");
    EXPECT_EQ(d.releaseNotes, "This update includes important performance improvements and bug fixes.");
    EXPECT_EQ(d.storeUrl, "");
    EXPECT_FALSE(d.fallbackUrl.has_value());

    // The text "true" does not throw here but reads as false, unlike showEveryTime of an
    // announcement. The platform is lower-cased, and build number 12.8 is cut to 12.
    const AppUpdateInfo i = AppUpdateInfo::fromJson(parsed(
        R"({"updateAvailable": "true", "forceUpdate": true, "platform": "MacOS", "latestBuildNumber": 12.8, "fallbackUrl": "https://f"})"));
    EXPECT_FALSE(i.updateAvailable); // only the boolean true counts
    EXPECT_TRUE(i.forceUpdate);
    EXPECT_EQ(i.platform, "macos");
    EXPECT_EQ(i.latestBuildNumber, 12);
    EXPECT_EQ(i.fallbackUrl, QStringLiteral("https://f"));
}

// Text fields are stricter here than in an announcement: latestVersion 105 throws, where a numeric
// ctaLabel was turned into text.
TEST(AppUpdateInfoTest, WrongTypesMakeTheAnswerUnreadable) {
    for (const char* text : {R"({"latestVersion": 105})", R"({"title": true})", R"({"minBuildNumber": "3"})",
                             R"({"fallbackUrl": 1})", R"({"storeUrl": {}})"})
        EXPECT_THROW(AppUpdateInfo::fromJson(parsed(text)), std::invalid_argument) << text;
}

TEST(AppUpdateInfoTest, WritesThirteenKeysInOrder) {
    const Json out = AppUpdateInfo().toJson();
    std::vector<std::string> keys;
    for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"updateAvailable", "forceUpdate", "platform", "clientVersion",
                                              "clientBuildNumber", "latestVersion", "latestBuildNumber", "minVersion",
                                              "minBuildNumber", "title", "releaseNotes", "storeUrl", "fallbackUrl"}));
    EXPECT_TRUE(out["fallbackUrl"].is_null());
}

// Notes are split into lines, blank lines are dropped, and one leading marker is removed along
// with the spaces around the text. Only one marker goes, so "- - word" keeps its second dash. A
// line holding just "-" is not blank before the marker is removed, so it stays as an empty entry.
TEST(AppUpdateInfoTest, BulletPoints) {
    struct Case {
        QString notes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"  \n \n", {}},
        {"- Faster sync\r\n\r\n- Dark mode\r\n", {"Faster sync", "Dark mode"}},
        {QString::fromUtf8("\u2022 One\n* Two\n  -  Three  "), {"One", "Two", "Three"}},
        {"- - word", {"- word"}},
        {"-\nnext", {"", "next"}},
        {"plain line", {"plain line"}},
    };
    for (const auto& c : cases) {
        AppUpdateInfo info;
        info.releaseNotes = c.notes;
        EXPECT_EQ(info.formattedBulletPoints(), c.lines) << c.notes.toStdString();
    }
    // Without notes from the server, the default sentence is one line.
    EXPECT_EQ(AppUpdateInfo::fromJson(Json::object()).formattedBulletPoints().size(), 1);
}

} // namespace
