// Every control of the profile screen and its sheets carries a name for the accessibility bus (its visible
// label, or a name for an icon-only control), an objectName, and the role of what it is.
#include "ProfileScreenFixture.h"

#include "screens/profile/AddExamSheet.h"
#include "screens/profile/ProfileScreen.h"
#include "screens/profile/VerifyWhatsAppPhoneModal.h"

#include <QAccessible>
#include <QPlainTextEdit>

namespace profile_test {
namespace {

// Works on the live widget tree through Qt's accessibility interfaces, so it sees the name and
// role an assistive tool would be given, not just the properties set on a widget.
class ProfileAccessibilityTest : public ProfileScreenFixture {
protected:
    // Returns the class and object name of each offender instead of stopping at the first. Tests
    // compare the result with an empty list, so a failure prints all of them.
    static QStringList unnamedControls(const QWidget* root) {
        QStringList missing;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QPlainTextEdit*>(w);
            // Visibility is judged relative to root, so a control in a hidden section is passed
            // over. A test has to call this again once it has revealed more, as it does after the
            // edit toggle.
            if (!control || !w->isVisibleTo(root)) continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
            // A widget without an accessibility interface counts as unnamed and is reported too.
            const QString name = face ? face->text(QAccessible::Name) : QString();
            if (name.isEmpty() || w->objectName().isEmpty())
                missing << QStringLiteral("%1 '%2'").arg(QString::fromLatin1(w->metaObject()->className()),
                                                         w->objectName());
        }
        return missing;
    }
    static QAccessible::Role roleOf(QWidget* w) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        return face ? face->role() : QAccessible::NoRole;
    }
};

TEST_F(ProfileAccessibilityTest, EveryControlIsNamedAndHasItsRole) {
    Json user = riya();
    user["phone"] = "+919876543210";
    // With the flag set, signIn leaves the profile route alone and the session's profile fetch
    // gets the answer scripted on the next line. It has to be set before signIn.
    routedProfile = true;
    server->route("GET", "/user/profile", ScriptedResponse::json(200, {{"user", user}}));
    signIn(user);
    auto* screen = showPage(new ProfileScreen());
    settle();
    EXPECT_EQ(unnamedControls(screen), QStringList());
    click("profileEditToggle");
    EXPECT_EQ(unnamedControls(screen), QStringList());

    // Inputs are named by the label above them; the theme pills are radio buttons, the chips' crosses say
    // what they remove.
    const std::pair<const char*, const char*> labelled[] = {
        {"profileNameInput", "Full Name"},       {"profileTargetExamInput", "Target Exam"},
        {"profileCityInput", "Location / City"}, {"profileBioInput", "Bio"},
        {"profileReportsCard", "My Reports"},    {"profileLogout", "Log Out of Strivora"},
    };
    // These inputs belong to edit mode, so the loop relies on the toggle clicked above.
    for (const auto& [name, label] : labelled)
        EXPECT_EQ(find(QString::fromLatin1(name))->accessibleName(), QString::fromUtf8(label)) << name;
    EXPECT_EQ(roleOf(find("themePillDARK")), QAccessible::RadioButton);
    EXPECT_EQ(find("profileExamRemove")->accessibleName(), "Remove SSC CGL 2026");
    EXPECT_EQ(roleOf(find("profileExamRemove")), QAccessible::Button);

    // Opened through the screen's own method, so the sheet is checked with the exams of the
    // signed-in user.
    screen->_showAddExamSheet();
    QApplication::processEvents();
    EXPECT_EQ(unnamedControls(find("addExamSheet")), QStringList());

    // An empty callback is enough, as no number is verified here. The user has a phone, which is
    // why the sheet is called "Update Mobile Number" below; for an account without one its title
    // is "Link WhatsApp Number".
    auto* sheet = VerifyWhatsAppPhoneModal::open(screen, {});
    QApplication::processEvents();
    EXPECT_EQ(unnamedControls(sheet), QStringList());
    EXPECT_EQ(sheet->accessibleName(), "Update Mobile Number");
    EXPECT_EQ(find("verifyPhoneNumber")->accessibleName(), "Mobile / WhatsApp Number");
    EXPECT_EQ(find("verifyPhoneClose")->accessibleName(), "Close");
}

} // namespace
} // namespace profile_test
