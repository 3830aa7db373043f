/*
 * Works the three prompt dialogs by keyboard. The fixture puts the focus in a page field; a test
 * then opens a dialog, walks its tab stops in both directions, presses Escape and expects the
 * focus back in the field once the dialog is gone. The last test goes through the update service
 * instead and compares the version on the dialog with the one in the request.
 */
#include "PromptFixture.h"

#include "screens/prompts/AnnouncementPopupDialog.h"
#include "screens/prompts/ForceUpdateDialog.h"
#include "screens/prompts/OptionalUpdateDialog.h"
#include "services/prompts/AppUpdateService.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace prompts_test {
namespace {

// The prompt dialogs over a page whose field has the focus, in an active window, as a keyboard user meets
// them.
class DialogKeyboardTest : public PromptFixture {
protected:
    void SetUp() override {
        PromptFixture::SetUp();
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("pageField"));
        column->addWidget(field);
        navigator->setRoot(page);
        navigator->activateWindow();
        // Qt reports no focus widget for an inactive window, so activation has to come before the
        // focus is set. A failed assertion here also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    }

    // The names of the focused controls after pressing key count times.
    static QStringList walk(int count, bool forward) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            QWidget* w = QApplication::focusWidget();
            // With no focus there is no widget to send the key to; the walk ends early, and
            // "(none)" as its last name fails the caller's comparison.
            if (!w) return names << QStringLiteral("(none)");
            if (forward)
                QTest::keyClick(w, Qt::Key_Tab);
            else
                QTest::keyClick(w, Qt::Key_Backtab, Qt::ShiftModifier);
            // Names are noted after each key press, so the starting control appears last, when the
            // walk has come round.
            names << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("(none)"));
        }
        return names;
    }

    // Tab and Shift+Tab each visit every stop once and come back round without leaving the dialog; every stop
    // is a named control.
    static void expectCycleInside(const QWidget* dialog) {
        const QList<QWidget*> stops = Navigator::tabStopsOf(dialog);
        // An empty list would mean a walk of no steps, and constLast needs at least one name.
        ASSERT_FALSE(stops.isEmpty());
        for (QWidget* stop : stops) {
            EXPECT_NE(qobject_cast<QAbstractButton*>(stop), nullptr) << stop->metaObject()->className();
            EXPECT_FALSE(stop->accessibleName().isEmpty()) << stop->objectName().toStdString();
        }
        // This also fails when nothing has the focus, so the name below is not read through a null
        // pointer.
        ASSERT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        const QString start = QApplication::focusWidget()->objectName();
        for (bool forward : {true, false}) {
            // As many presses as stops: from A among A, B and C, Tab gives B, C, A. The last name
            // must be the start, and the set size shows that none was visited twice. This needs a
            // distinct object name for each stop.
            const QStringList names = walk(int(stops.size()), forward);
            EXPECT_EQ(names.constLast(), start) << (forward ? "Tab" : "Shift+Tab");
            EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), stops.size());
            EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
        }
    }

    QLineEdit* field = nullptr;
};

AppUpdateInfo infoOf(const Json& j) {
    return AppUpdateInfo::fromJson(j);
}

TEST_F(DialogKeyboardTest, OptionalUpdate) {
    int later = 0;
    auto* dialog = new OptionalUpdateDialog(infoOf(Json{{"releaseNotes", "a\nb\nc\nd"}}), {}, [&later] { ++later; });
    // The outer optional tells whether the dialog closed at all, the QVariant inside whether it
    // closed with a result.
    std::optional<QVariant> result;
    QObject::connect(dialog, &OverlayCard::closed, [&result](const QVariant& r) { result = r; });
    dialog->openOn(*navigator);
    EXPECT_EQ(QApplication::focusWidget(), child(dialog, "updateNowButton"));
    expectCycleInside(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->isValid()); // as a tap outside: no result, no callback
    EXPECT_EQ(later, 0);
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(DialogKeyboardTest, ForcedUpdateStaysOpenOnEscape) {
    auto* dialog = new ForceUpdateDialog(infoOf(Json{{"releaseNotes", "a\nb\nc\nd"}}), {});
    dialog->openOn(*navigator);
    EXPECT_EQ(QApplication::focusWidget(), child(dialog, "updateNowButton"));
    expectCycleInside(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigator->overlayCount(), 1);
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    // Escape has no effect here, so the dialog is removed from outside; the focus must return to
    // the field this way too.
    navigator->closeAllOverlays();
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(DialogKeyboardTest, Announcement) {
    // Each call adds an entry, even one without a number of days, so an empty vector means the
    // callback never ran.
    std::vector<std::optional<int>> dismissals;
    auto* dialog = new AnnouncementPopupDialog(
        AnnouncementPopup::fromJson(Json{{"id", "a"}, {"title", "T"}, {"pollQuestion", "Q"},
                                         {"pollOptions", {"One", "Two"}}, {"ctaLabel", "Go"}, {"ctaUrl", "/x"}}),
        [&dismissals](std::optional<int> days) { dismissals.push_back(days); },
        [](int) -> QCoro::Task<std::optional<PollStats>> { co_return std::nullopt; });
    dialog->openOn(*navigator);
    EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()));
    expectCycleInside(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // A tap outside reports nothing to the server; so does Escape.
    EXPECT_TRUE(dismissals.empty());
    EXPECT_EQ(navigator->overlayCount(), 0);
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// The dialog names the installed version exactly as the version check sent it, from the one setting.
TEST_F(DialogKeyboardTest, TheVersionShownIsTheVersionSent) {
    // The empty version covers the fallback: 1.0.2 must then appear both in the request and on the
    // label.
    for (const char* installed : {"2.3.4", ""}) {
        AppVersion::instance().setForTesting(AppVersion::Info{QString::fromLatin1(installed), QStringLiteral("17")});
        // Drops the previous round's request, so that the first one recorded belongs to this
        // round.
        server->clearRequests();
        server->route("GET", "/app-version/version-check",
                     ScriptedResponse::json(200, Json{{"updateAvailable", true}, {"forceUpdate", true}}));
        // Without this the second round would reuse the first answer and send no request.
        clock->advance(AppUpdateService::reuseWindowMs);
        auto task = [](QObject* context) -> QCoro::Task<> {
            co_await AppUpdateService::instance().checkAndPrompt(context);
        }(navigator.get());
        ASSERT_TRUE(waitUntil([&] { return topDialog<ForceUpdateDialog>() != nullptr; }));
        const QString sent = server->requestsTo("/app-version/version-check").at(0).queryItem("version");
        EXPECT_EQ(sent, QString::fromLatin1(*installed ? installed : "1.0.2"));
        EXPECT_EQ(child<QLabel>(topDialog<ForceUpdateDialog>(), "currentVersion")->text(), QStringLiteral("v") + sent);
        navigator->closeAllOverlays();
        // A check that starts while the service is still prompting ends at once, so the next round
        // has to wait for this one to finish.
        ASSERT_TRUE(waitUntil([&] { return !AppUpdateService::instance().isPrompting(); }));
    }
}

} // namespace
} // namespace prompts_test
