// The profile's plain rules: phone numbers, error texts, exam presets and the add-exam search, the Target
// Exam merge, the beta status readings and the password change checks.
#include "models/profile/BetaStatus.h"
#include "models/profile/ExamChoices.h"
#include "models/profile/PasswordChangeRules.h"
#include "models/profile/PhoneNumberRules.h"

#include <gtest/gtest.h>

namespace {

// Both functions get the text as typed, so the validity check has to cope with blanks and brackets
// by itself and callers need not clean the number first.
TEST(PhoneNumberRulesTest, CleaningAndValidity) {
    struct Case {
        const char* typed;
        const char* cleaned;
        bool valid;
    } cases[] = {
        // One subscriber number, typed four ways, gives one international form.
        {"9876543210", "+919876543210", true},
        {" 98765 43210 ", "+919876543210", true},
        {"(987) 654-3210", "+919876543210", true},
        {"919876543210", "+919876543210", true},
        {"09876543210", "+919876543210", true},
        // Another country's code is kept as typed, less blanks, dashes and brackets.
        {"+44 (20) 7946-0958", "+442079460958", true},
        {"+1 415 555 0100", "+14155550100", true},
        // Too short, letters, the bare prefix of a user without a phone.
        {"987654321", "+987654321", false},
        {"98765x3210", "+98765x3210", false},
        {"+91 ", "+91", false},
        {"", "+", false},
        // 15 digits pass, 16 do not.
        {"+123456789012345", "+123456789012345", true},
        {"+1234567890123456", "+1234567890123456", false},
        // Tabs and other blanks count as blanks.
        {"98765\t43210", "+919876543210", true},
    };
    // Ten digits gain +91, twelve that begin with 91 gain just the plus, and eleven with a leading
    // 0 lose the 0: 09876543210 becomes +919876543210. Nine digits get a plus but no country code
    // and fail. Cleaning never refuses: a letter stays in and an empty text becomes "+", so a
    // cleaned number still needs the validity check.
    for (const Case& c : cases) {
        EXPECT_EQ(PhoneNumberRules::cleanPhoneNumber(QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.cleaned))
            << c.typed;
        EXPECT_EQ(PhoneNumberRules::isValidPhone(QString::fromUtf8(c.typed)), c.valid) << c.typed;
    }
}

// The second row holds only "prisma" and the third only "invocation", in other letter cases, so
// either word alone triggers the replacement whatever its case. "Invalid" by itself does not,
// which keeps the wrong-code message readable.
TEST(PhoneNumberRulesTest, DatabaseLayerTextsBecomeTheUpdatingMessage) {
    const QString updating = QStringLiteral("Server is currently updating. Please try again in 1-2 minutes.");
    struct Case {
        const char* message;
        bool replaced;
    } cases[] = {
        {"Invalid `prisma.otp.create()` invocation: connection lost", true},
        {"PRISMA client not ready", true},
        {"Failed Invocation of handler", true},
        {"Invalid or expired code.", false},
        {"Too many requests", false},
    };
    for (const Case& c : cases) {
        const QString message = QString::fromUtf8(c.message);
        EXPECT_EQ(PhoneNumberRules::userFacingError(message), c.replaced ? updating : message) << c.message;
    }
}

TEST(ExamChoicesTest, PresetAnswers) {
    struct Case {
        const char* answer;
        // No value means that the answer holds no readable list, while an empty list means that
        // the server offers no presets. Callers can tell the two apart.
        std::optional<QStringList> names;
    } cases[] = {
        {R"({"exams":[" SSC CGL ","IBPS PO","SSC CGL",null,""]})", QStringList{"SSC CGL", "IBPS PO"}},
        {R"({"presets":[{"name":"  CAT 2026 "},"CAT 2026",null,"",{"title":"x"},{"name":null}]})",
         QStringList{"CAT 2026"}},
        {R"({"presets":[7,"GATE"]})", QStringList{"7", "GATE"}},
        // "exams" wins when it is a list; an empty list is an answer too.
        {R"({"exams":[],"presets":["A"]})", QStringList{}},
        {R"({"exams":"A","presets":["B"]})", QStringList{"B"}},
        {R"({"data":{"exams":["A"]}})", std::nullopt},
        {R"(["A","B"])", std::nullopt},
        {R"("A")", std::nullopt},
    };
    // Names are trimmed before they are compared, so " SSC CGL " and "SSC CGL" give one entry, in
    // order of first appearance. Nulls, empty texts and objects without a usable name are skipped,
    // an object counts by its "name", and the number 7 becomes "7". A list nested under "data" or
    // standing at the top level is not looked for.
    for (const Case& c : cases)
        EXPECT_EQ(ExamChoices::presetsFromAnswer(Json::parse(c.answer)), c.names) << c.answer;
}

TEST(ExamChoicesTest, TheAddExamSearch) {
    const QStringList presets{"SSC CGL 2026", "SSC CHSL 2026", "IBPS PO 2026", "CAT 2026"};
    // One chosen exam is a preset and the other is not, so the table covers both ways in which a
    // searched name can be taken already.
    const QStringList chosen{"IBPS PO 2026", "My State Exam"};
    // The offered presets and the custom row are decided separately. "cat 2026" has a preset and
    // no row, " ssc" a row and no preset, and a search may also have both or neither.
    struct Case {
        const char* search;
        QStringList offered;
        std::optional<QString> customRow;
    } cases[] = {
        {"", {"SSC CGL 2026", "SSC CHSL 2026", "CAT 2026"}, std::nullopt},
        {"ssc", {"SSC CGL 2026", "SSC CHSL 2026"}, QStringLiteral("Add custom: \"ssc\"")},
        // Presets match the search as typed, blanks included; "taken" compares the trimmed search.
        {"ssc ", {"SSC CGL 2026", "SSC CHSL 2026"}, QStringLiteral("Add custom: \"ssc\"")},
        {" ssc", {}, QStringLiteral("Add custom: \"ssc\"")},
        {"cat 2026", {"CAT 2026"}, std::nullopt},
        {"  cat 2026  ", {}, std::nullopt},
        {"ibps po 2026", {}, std::nullopt},  // a chosen preset: offered no more, and taken
        {"MY STATE EXAM", {}, std::nullopt}, // a chosen custom exam, other letter case
        {"   ", {}, std::nullopt},
        {"Railway Group D", {}, QStringLiteral("Add custom: \"Railway Group D\"")},
    };
    // "ssc " still finds two presets because a blank follows SSC in their names; " ssc" finds none
    // because no name has a blank before it. For "  cat 2026  " no preset matches as typed, but
    // the trimmed text equals an existing preset, so no custom row appears either. Blanks alone
    // trim to nothing and give no row.
    for (const Case& c : cases) {
        const QString search = QString::fromUtf8(c.search);
        EXPECT_EQ(ExamChoices::offeredPresets(presets, chosen, search), c.offered) << c.search;
        EXPECT_EQ(ExamChoices::customRowText(presets, chosen, search), c.customRow) << c.search;
    }
    EXPECT_EQ(ExamChoices::emptyListText(QStringLiteral("zz")),
              QStringLiteral("No matching presets found.\nTap above to add as custom exam."));
    // A single blank counts as a search here. Only an empty text gets the message that all presets
    // are selected already.
    EXPECT_EQ(ExamChoices::emptyListText(QStringLiteral(" ")),
              QStringLiteral("No matching presets found.\nTap above to add as custom exam."));
    EXPECT_EQ(ExamChoices::emptyListText(QString()),
              QStringLiteral("All available presets are already selected."));
}

// The merge keeps the target exam and the exam list in step: it changes the list in place and
// returns the text the field should then hold.
TEST(ExamChoicesTest, TheTargetExamJoinsTheList) {
    struct Case {
        QStringList list;
        const char* field;
        QStringList after;
        const char* fieldAfter;
    } cases[] = {
        {{"A", "B"}, "", {"A", "B"}, "A"},
        {{"A", "B"}, "  C ", {"C", "A", "B"}, "  C "},
        {{"A", "B"}, "B", {"A", "B"}, "B"},
        {{}, "", {}, ""},
        {{}, "A", {"A"}, "A"},
    };
    for (Case& c : cases) {
        // The merge writes to its list argument, so it gets a copy. An empty field takes the first
        // entry, "A". A new name goes to the front trimmed, while the field keeps its blanks: "  C
        // " gives C, A, B. A name already listed leaves the order alone, and with both empty
        // nothing is added.
        QStringList list = c.list;
        EXPECT_EQ(ExamChoices::mergeTargetExam(list, QString::fromUtf8(c.field)),
                  QString::fromUtf8(c.fieldAfter))
            << c.field;
        EXPECT_EQ(list, c.after) << c.field;
    }
}

// Reading has three outcomes: a status, no value for an answer that is not an object, and a
// ReadError for a field of the wrong type. An empty object is readable and means neither active
// nor pending.
TEST(BetaStatusTest, Readings) {
    struct Case {
        const char* answer;
        bool readable;
        bool active;
        bool pending;
    } cases[] = {
        {R"({"status":"APPROVED","isBetaTester":false})", true, true, false},
        {R"({"status":"PENDING"})", true, false, true},
        {R"({"data":{"status":"PENDING"}})", true, false, true},
        {R"({"status":null,"data":{"status":"APPROVED"}})", true, true, false},
        {R"({"isBeta":true})", true, true, false},
        {R"({"isBetaTester":true,"status":"PENDING"})", true, true, true},
        {R"({"status":"REJECTED","isBetaTester":false})", true, false, false},
        {R"({})", true, false, false},
        {R"({"status":5})", false, false, false},
        {R"({"status":"APPROVED","isBetaTester":"yes"})", false, false, false},
    };
    for (const Case& c : cases) {
        if (!c.readable) {
            // A wrong type in one field spoils the whole reading: "isBetaTester":"yes" throws even
            // though the status beside it is a valid APPROVED.
            EXPECT_THROW(BetaStatus::fromAnswer(Json::parse(c.answer)), json::ReadError) << c.answer;
            continue;
        }
        const std::optional<BetaStatus> status = BetaStatus::fromAnswer(Json::parse(c.answer));
        ASSERT_TRUE(status.has_value()) << c.answer;
        // An APPROVED status or a true flag makes the user active, so APPROVED outweighs a false
        // isBetaTester. Pending comes from the status alone, so a tester whose status is PENDING
        // is both. A null status at the top gives way to the one under "data".
        EXPECT_EQ(status->isActive(), c.active) << c.answer;
        EXPECT_EQ(status->isPending(), c.pending) << c.answer;
    }
    EXPECT_FALSE(BetaStatus::fromAnswer(Json::parse(R"(["APPROVED"])")).has_value());
}

// The first row breaks all three rules at once, with a blank current password, a short new one and
// a different confirmation, and gets only the first message. This fixes the order of the checks.
TEST(PasswordChangeRulesTest, ChecksInOrder) {
    struct Case {
        const char* current;
        const char* fresh;
        const char* confirmation;
        const char* message; // null: accepted
    } cases[] = {
        {"   ", "short", "other", "Please enter your current password."},
        {"old", "  Abc#123  ", "  Abc#123  ", "New password must be at least 8 characters long."},
        {"old", "Abcdefg#1", "Abcdefg#2", "New password and confirm password do not match."},
        {"old", "Abcdefg#1", "  Abcdefg#1 ", nullptr},
        // Only the length is checked on the device, whatever the note says.
        {"old", "alllowercase", "alllowercase", nullptr},
    };
    // The new password is measured trimmed: "  Abc#123  " has 11 characters but 7 without its
    // blanks, one too few. The confirmation is compared trimmed as well, so blanks around
    // "Abcdefg#1" do not count as a mismatch.
    for (const Case& c : cases) {
        const auto message = PasswordChangeRules::check(
            QString::fromUtf8(c.current), QString::fromUtf8(c.fresh), QString::fromUtf8(c.confirmation));
        if (c.message)
            EXPECT_EQ(message, QString::fromUtf8(c.message)) << c.fresh;
        else
            EXPECT_FALSE(message.has_value()) << c.fresh;
    }
}

} // namespace
