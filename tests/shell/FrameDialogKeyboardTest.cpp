/*
 * Opens six dialogs and sheets one after another over the same signed-in page and drives them with
 * simulated key presses. The setup gives the page's line edit the focus, and each case borrows
 * that focus and has to hand it back, so a case that fails to close or restore it would spoil the
 * next. Within a case the order is open, wait for the focus to enter, tab around, then Escape.
 * What the dialogs decided is checked once, after the last case.
 */
#include "ShellFixture.h"

#include "screens/notifications/NotificationDialogs.h"
#include "screens/notifications/NotificationModal.h"
#include "widgets/common/AvatarActions.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/AppDrawer.h"
#include "widgets/navigation/OverlayCard.h"

#include "core/Async.h"

#include <QLineEdit>
#include <QTest>

using namespace shell_test;

namespace {

// The frame's dialogs and sheets keep the keyboard inside while open: the focus moves in, Tab and Shift+Tab
// wrap among their controls, and Escape does what a tap outside does.
class FrameDialogKeyboardTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        signIn();
        auto* page = new QWidget;
        field = new QLineEdit(page);
        field->setObjectName(QStringLiteral("pageField"));
        navigator->resize(800, 700);
        navigator->setRoot(page);
        navigator->show();
        navigator->activateWindow();
        // Qt reports no focus widget while the application has no active window, so the window
        // must be active before the field's focus can be checked.
        ASSERT_TRUE(QTest::qWaitForWindowActive(navigator.get()));
        field->setFocus();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; }));
    }

    // Sends the key to whatever holds the focus now, so successive calls continue from where the
    // last one landed. A failed assertion here leaves only this helper, not the calling test.
    static void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, Qt::Key(k), modifiers);
        QApplication::processEvents();
    }

    QLineEdit* field = nullptr;
};

TEST_F(FrameDialogKeyboardTest, FocusStaysInsideAndEscapeDismisses) {
    NotificationItem item;
    item.id = QStringLiteral("n1");
    item.title = QStringLiteral("Title");
    item.message = QStringLiteral("Message");
    item.actionLabel = QStringLiteral("Open");
    item.color = QColor(0x38, 0xBD, 0xF8);
    AppNotification notification;
    notification.id = QStringLiteral("n1");
    notification.title = QStringLiteral("Title");
    // Stays empty until the detached task finishes, which tells "no answer yet" from an answer of
    // false.
    std::optional<bool> deleteAnswer;
    struct Case {
        const char* name;
        std::function<void()> open;
    } cases[] = {
        {"logoutDialog", [] { AppDrawer::showLogoutDialog(); }},
        {"confirmDeleteDialog",
         [&] {
             async::startDetached(
                 [](std::optional<bool>* answer) -> QCoro::Task<> {
                     *answer = co_await showConfirmDeleteDialog(nullptr, QStringLiteral("Note"), QStringLiteral("Sure?"));
                 }(&deleteAnswer),
                 QStringLiteral("confirm"));
         }},
        {"avatarOptionsSheet", [this] { avatar_actions::showAvatarOptionsSheet(field); }},
        {"notificationModal", [] { NotificationModal::show([](int) {}); }},
        {"notificationDetailDialog", [&] { (new NotificationDetailDialog(item))->openOn(*navigator); }},
        {"notificationDialog", [&] { (new NotificationDialog(notification))->openOn(*navigator); }},
    };
    for (const auto& c : cases) {
        c.open();
        ASSERT_EQ(navigator->overlayCount(), 1) << c.name;
        QWidget* dialog = navigator->topOverlay()->content();
        EXPECT_EQ(dialog->objectName(), QString::fromLatin1(c.name));
        EXPECT_NE(qobject_cast<OverlayCard*>(dialog), nullptr) << c.name;
        ASSERT_TRUE(waitUntil([&] { return dialog->isAncestorOf(QApplication::focusWidget()); })) << c.name;
        const QList<QWidget*> stops = Navigator::tabStopsOf(dialog);
        ASSERT_FALSE(stops.isEmpty()) << c.name;
        // One press more than there are stops: with 3 stops, 4 Tabs go past the end from any
        // starting stop.
        for (int i = 0; i < stops.size() + 1; ++i) {
            key(Qt::Key_Tab);
            EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << c.name << " tab " << i;
        }
        key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget())) << c.name;
        key(Qt::Key_Escape);
        EXPECT_EQ(navigator->overlayCount(), 0) << c.name;
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == field; })) << c.name;
        // Deletes queued with deleteLater are not run by processEvents here, so they are flushed
        // before the next case opens; `dialog` must not be used afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Escape is no answer: still signed in, nothing deleted.
    EXPECT_TRUE(AuthService::instance().isAuthenticated());
    // The task may resume only after the dialog has closed, and reading an empty optional would be
    // undefined.
    ASSERT_TRUE(waitUntil([&] { return deleteAnswer.has_value(); }));
    EXPECT_FALSE(*deleteAnswer);
}

} // namespace
