/*
 * Checks how a user profile is read from JSON, written back and copied, and how initials and a
 * first name come from its name. The reading cases pass a literal through the read helper and
 * compare single fields, while the writing and naming cases fill in a default-built profile by
 * hand. Table-driven cases stream the row's input into the failure message, so a broken row can be
 * told apart. The tests share no state and may run in any order.
 */
#include "models/auth/UserProfile.h"

#include <gtest/gtest.h>

namespace {

UserProfile read(const char* text) { return UserProfile::fromJson(Json::parse(text)); }

TEST(UserProfileTest, ReadsAliasKeysAndDefaults) {
    const UserProfile minimal = read(R"({"id": 42})");
    // A numeric id is accepted and kept as text.
    EXPECT_EQ(minimal.id, "42");
    EXPECT_EQ(minimal.name, "Aspirant");
    EXPECT_EQ(minimal.role, "STUDENT");
    EXPECT_TRUE(minimal.email.isEmpty());
    EXPECT_TRUE(minimal.preparingExams.isEmpty());
    EXPECT_TRUE(minimal.targetExam.isEmpty());

    // The null name is passed over, then fullName is preferred to username. The single exam key
    // fills both targetExam and a one-item list.
    const UserProfile aliased = read(R"({"id":"u1","fullName":"Asha Rao","username":"asha","exam":"UPSC",
        "avatar":"https://cdn.example.test/a.png","avatarUrl":"https://cdn.example.test/old.png","name":null})");
    EXPECT_EQ(aliased.name, "Asha Rao");
    EXPECT_EQ(aliased.targetExam, "UPSC");
    EXPECT_EQ(aliased.preparingExams, QStringList{"UPSC"});
    EXPECT_EQ(aliased.avatarUrl, "https://cdn.example.test/a.png"); // "avatar" wins

    EXPECT_EQ(read(R"({"username":"asha"})").name, "asha");
    EXPECT_EQ(read(R"({"avatar":null,"avatarUrl":"/uploads/file?key=k"})").avatarUrl, "/uploads/file?key=k");
}

TEST(UserProfileTest, ExamListDropsBlankItemsAndGivesTheTargetExam) {
    struct Case {
        const char* json;
        QStringList exams;
        QString target;
    };
    // Blank items are dropped but kept ones are not trimmed, so " SSC CGL " keeps its spaces and,
    // as first item, beats the targetExam "IBPS". An empty list stays empty, and the target then
    // comes from targetExam before exam. A list that is not an array counts as absent. An empty
    // targetExam still counts as given, so exam is not consulted.
    const Case cases[] = {
        {R"({"preparingExams":["", "  ", " SSC CGL "],"targetExam":"IBPS"})", {" SSC CGL "}, " SSC CGL "},
        {R"({"preparingExams":[null, "UPSC", 7]})", {"UPSC", "7"}, "UPSC"},
        {R"({"preparingExams":[],"targetExam":"IBPS","exam":"UPSC"})", {}, "IBPS"},
        {R"({"preparingExams":"SSC","exam":"UPSC"})", {"UPSC"}, "UPSC"},
        {R"({"targetExam":"","exam":"UPSC"})", {}, ""},
        {R"({})", {}, ""},
    };
    for (const auto& c : cases) {
        const UserProfile p = read(c.json);
        EXPECT_EQ(p.preparingExams, c.exams) << c.json;
        EXPECT_EQ(p.targetExam, c.target) << c.json;
    }
}

TEST(UserProfileTest, AFieldOfTheWrongKindFailsTheWholeRead) {
    // Each literal is well-formed JSON, so the throw comes from the value's kind. A malformed one
    // would throw in parsing and pass for the wrong reason.
    for (const char* text : {R"({"name": 5})", R"({"email": true})", R"({"avatar": {"url":"x"}})",
                             R"({"targetExam": 3})", R"({"city": ["x"]})"})
        EXPECT_THROW(read(text), std::exception) << text;
    EXPECT_THROW(UserProfile::fromJson(Json::array()), std::exception);
}

TEST(UserProfileTest, WritesAllTenKeysInOrderAndAnEmptyExamListAsTheTarget) {
    UserProfile p;
    p.id = "u1";
    p.name = "Asha";
    p.targetExam = "UPSC";
    const Json out = p.toJson();
    // The whole text is compared, so key order matters as well as the values.
    EXPECT_EQ(out.dump(), R"({"id":"u1","name":"Asha","email":"","targetExam":"UPSC","preparingExams":["UPSC"],)"
                          R"("avatarUrl":"","role":"STUDENT","phone":"","bio":"","city":""})");
    p.targetExam.clear();
    EXPECT_EQ(p.toJson()["preparingExams"], Json::array());
    p.preparingExams = {"A", "B"};
    EXPECT_EQ(p.toJson()["preparingExams"], Json::array({"A", "B"}));
    // A written record reads back as itself.
    p.targetExam = "A";
    p.avatarUrl = "data:image/png;base64,AAAA";
    // Reading takes the first exam as the target, so the two must agree here: with a target of "B"
    // the list A, B would read back with "A".
    EXPECT_EQ(UserProfile::fromJson(p.toJson()), p);
}

TEST(UserProfileTest, InitialsAndFirstName) {
    struct Case {
        QString name;
        QString initials;
        QString first;
    };
    // Initials are the upper-cased first letters of at most two words, so "rao" adds nothing. A
    // blank name falls back to "Aspirant", hence "A".
    const Case cases[] = {
        {"  asha    kumari rao ", "AK", "asha"},
        {"   ", "A", "Aspirant"},
        {"", "A", "Aspirant"},
        {"vikram", "V", "vikram"},
        {"Ravi Shankar", "RS", "Ravi"},
    };
    for (const auto& c : cases) {
        UserProfile p;
        p.name = c.name;
        EXPECT_EQ(p.initials(), c.initials) << c.name.toStdString();
        EXPECT_EQ(p.firstName(), c.first) << c.name.toStdString();
    }
}

TEST(UserProfileTest, CopyWithChangesOnlyWhatItIsGiven) {
    UserProfile p = read(R"({"id":"u1","name":"Asha","email":"a@x.test","phone":"+911234567890","role":"ADMIN"})");
    // Arguments go by position, and std::nullopt keeps the old value.
    const UserProfile q = p.copyWith(QStringLiteral("Asha R"), std::nullopt, QStringList{"UPSC"}, std::nullopt,
                                     QStringLiteral("bio"), QStringLiteral("Pune"));
    EXPECT_EQ(q.name, "Asha R");
    EXPECT_EQ(q.preparingExams, QStringList{"UPSC"});
    EXPECT_EQ(q.bio, "bio");
    EXPECT_EQ(q.city, "Pune");
    EXPECT_EQ(q.id, p.id);
    EXPECT_EQ(q.email, p.email);
    EXPECT_EQ(q.phone, p.phone);
    EXPECT_EQ(q.role, "ADMIN");
    EXPECT_EQ(p.copyWith(), p);
}

} // namespace
