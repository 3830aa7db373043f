// An overlay whose result is a change to keep: the result steps it aside at once (the page behind is usable and
// nothing waits on the keeper for the user), it closes with the result once the change is kept, and comes back
// as it was when it is not; a second result meanwhile is not kept twice, and a close without a result meanwhile
// waits for the outcome.
#include "TaskRunner.h"
#include "widgets/navigation/NavigationService.h"
#include "widgets/navigation/Navigator.h"

#include <QApplication>
#include "core/NextSignal.h"
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// Kept or not as the test types it.
QCoro::Task<bool> keptAsAnswered(QLineEdit* answer) {
    const std::optional<QString> text = co_await async::nextSignal(answer, &QLineEdit::textChanged);
    co_return text == QStringLiteral("kept");
}

TEST(OverlayKeeperTest, AResultStepsAsideAtOnceAndClosesOnceKeptOrComesBackAsTyped) {
    Navigator navigator;
    navigator.resize(600, 500);
    auto* pageField = new QLineEdit();
    auto* page = new QWidget();
    (new QVBoxLayout(page))->addWidget(pageField);
    navigator.setRoot(page);
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    const struct {
        const char* name;
        bool kept;
        bool dismissedMeanwhile;
        bool comesBack;
        QVariant closedWith;
    } cases[] = {
        {"kept", true, false, false, 1},
        {"not kept", false, false, true, {}},
        {"kept, dismissed meanwhile", true, true, false, 1},
        {"not kept, dismissed meanwhile", false, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pageField->setFocus();
        QLineEdit answer;
        auto* content = new QWidget();
        auto* typed = new QLineEdit(content);
        auto* other = new QLineEdit(content);
        (new QVBoxLayout(content))->addWidget(typed);
        content->layout()->addWidget(other);
        OverlayHandle* handle = navigator.openOverlay(content);
        typed->setText(QStringLiteral("What was typed"));
        other->setFocus();
        int runs = 0;
        std::optional<QVariant> closedWith;
        QObject::connect(handle, &OverlayHandle::closed, [&](const QVariant& result) { closedWith = result; });
        handle->setKeeper([&](const QVariant&) {
            ++runs;
            return keptAsAnswered(&answer);
        });

        handle->close(1);
        // Gone from view at once: no longer the top overlay, Escape reaches nothing, the focus is back on the page.
        EXPECT_TRUE(handle->isKeeping());
        EXPECT_EQ(navigator.overlayCount(), 0);
        EXPECT_EQ(navigator.topOverlay(), nullptr);
        EXPECT_FALSE(content->isVisible());
        EXPECT_EQ(navigator.keepingContents(), QList<QWidget*>{content});
        EXPECT_EQ(QApplication::focusWidget(), pageField);
        EXPECT_FALSE(navigator.dismissTopOverlay());
        handle->close(2); // a second click while the first is being kept
        EXPECT_EQ(runs, 1);
        if (c.dismissedMeanwhile) navigator.closeAllOverlays(); // the frame going
        EXPECT_FALSE(closedWith.has_value());

        answer.setText(c.kept ? QStringLiteral("kept") : QStringLiteral("no room"));
        ASSERT_TRUE(waitUntil([&] { return !handle->isKeeping(); }));
        EXPECT_TRUE(navigator.keepingContents().isEmpty());
        if (c.comesBack) {
            // The same overlay, on top again, with what was typed and the focus where it was.
            EXPECT_FALSE(closedWith.has_value());
            EXPECT_EQ(navigator.overlayCount(), 1);
            EXPECT_EQ(navigator.topOverlay(), handle);
            EXPECT_TRUE(content->isVisible());
            EXPECT_EQ(typed->text(), u"What was typed");
            EXPECT_EQ(QApplication::focusWidget(), other);
            EXPECT_TRUE(navigator.dismissTopOverlay()); // Escape: nothing to keep
            EXPECT_EQ(QApplication::focusWidget(), pageField);
        }
        ASSERT_TRUE(closedWith.has_value());
        EXPECT_EQ(*closedWith, c.comesBack ? QVariant() : c.closedWith);
        EXPECT_EQ(navigator.overlayCount(), 0);
        EXPECT_EQ(runs, 1);
    }
}

// Another overlay can open while one is being kept; the one that comes back goes on top of it and, once closed,
// hands the focus back to it.
TEST(OverlayKeeperTest, AnOverlayThatComesBackGoesOnTopOfOneOpenedMeanwhile) {
    Navigator navigator;
    navigator.resize(600, 500);
    navigator.setRoot(new QWidget());
    navigator.show();
    QApplication::setActiveWindow(&navigator);
    QLineEdit answer;
    auto* first = new QLineEdit();
    OverlayHandle* firstHandle = navigator.openOverlay(first);
    firstHandle->setKeeper([&](const QVariant&) { return keptAsAnswered(&answer); });
    firstHandle->close(QStringLiteral("A"));
    auto* second = new QLineEdit();
    OverlayHandle* secondHandle = navigator.openOverlay(second);
    EXPECT_EQ(navigator.topOverlay(), secondHandle);
    EXPECT_EQ(QApplication::focusWidget(), second);

    answer.setText(QStringLiteral("no room"));
    ASSERT_TRUE(waitUntil([&] { return navigator.overlayCount() == 2; }));
    EXPECT_EQ(navigator.topOverlay(), firstHandle);
    EXPECT_EQ(QApplication::focusWidget(), first);
    firstHandle->close();
    EXPECT_EQ(navigator.topOverlay(), secondHandle);
    EXPECT_EQ(QApplication::focusWidget(), second);
    secondHandle->close();
    EXPECT_EQ(navigator.overlayCount(), 0);
}

// A change not kept brings its overlay back only over the page and the screen it was opened on, and only when the
// user has not left that page meanwhile; anywhere else it ends with no result instead of showing over a page it
// does not belong to (what was typed goes with it).
TEST(OverlayKeeperTest, AnOverlayNotKeptComesBackOnlyOverThePageAndScreenItWasOpenedOn) {
    struct Frame {
        QWidget* screen;      // the frame's screen on view
        QWidget* otherScreen; // another of its screens, not on view
    };
    const struct {
        const char* name;
        bool openedOnPushedPage;
        std::function<void(Navigator&, const Frame&)> meanwhile;
        bool comesBack;
    } cases[] = {
        {"nothing changed", false, [](Navigator&, const Frame&) {}, true},
        {"a page pushed", false, [](Navigator& n, const Frame&) { n.push(new QLabel(QStringLiteral("pushed"))); }, false},
        {"a page pushed and popped", false,
         [](Navigator& n, const Frame&) {
             n.push(new QLabel(QStringLiteral("pushed")));
             n.pop();
         },
         false},
        {"opened on a pushed page, nothing changed", true, [](Navigator&, const Frame&) {}, true},
        {"opened on a pushed page, which was popped", true, [](Navigator& n, const Frame&) { n.pop(); }, false},
        {"another screen shown", false,
         [](Navigator&, const Frame& f) {
             f.screen->hide();
             f.otherScreen->show();
             NavigationService::instance().setShownScreen(f.otherScreen);
         },
         false},
        {"its screen out of view", false, [](Navigator&, const Frame& f) { f.screen->hide(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Navigator navigator;
        navigator.resize(600, 500);
        auto* page = new QWidget();
        const Frame frame{new QWidget(page), new QWidget(page)};
        frame.otherScreen->hide();
        navigator.setRoot(page);
        NavigationService::instance().setShownScreen(frame.screen);
        navigator.show();
        if (c.openedOnPushedPage) navigator.push(new QLabel(QStringLiteral("detail")));
        QWidget* const openedOver = navigator.currentPage();

        QLineEdit answer;
        QPointer<QLineEdit> typed = new QLineEdit();
        QPointer<OverlayHandle> handle = navigator.openOverlay(typed);
        typed->setText(QStringLiteral("What was typed"));
        std::optional<QVariant> closedWith;
        QObject::connect(handle, &OverlayHandle::closed, [&](const QVariant& result) { closedWith = result; });
        handle->setKeeper([&](const QVariant&) { return keptAsAnswered(&answer); });
        handle->close(1);
        c.meanwhile(navigator, frame);
        QWidget* const shownMeanwhile = navigator.currentPage();

        answer.setText(QStringLiteral("no room"));
        ASSERT_TRUE(waitUntil([&] { return !handle || !handle->isKeeping(); }));
        EXPECT_TRUE(navigator.keepingContents().isEmpty());
        EXPECT_EQ(navigator.currentPage(), shownMeanwhile);
        if (c.comesBack) {
            EXPECT_EQ(navigator.currentPage(), openedOver);
            EXPECT_FALSE(closedWith.has_value());
            EXPECT_EQ(navigator.topOverlay(), handle.data());
            ASSERT_TRUE(typed);
            EXPECT_TRUE(typed->isVisible());
            EXPECT_EQ(typed->text(), u"What was typed");
        } else {
            if (!closedWith) {
                ADD_FAILURE() << "it did not end";
                continue;
            }
            EXPECT_FALSE(closedWith->isValid());
            EXPECT_EQ(navigator.overlayCount(), 0);
            EXPECT_TRUE(!typed || !typed->isVisible());
        }
    }
    NavigationService::instance().setShownScreen(nullptr);
}

// A navigator that goes while a result is being kept resumes its waiter with no result rather than never.
TEST(OverlayKeeperTest, ANavigatorGoingWhileKeepingEndsTheWaitWithNoResult) {
    QLineEdit answer;
    std::optional<QVariant> closedWith;
    {
        Navigator navigator;
        navigator.resize(600, 500);
        navigator.show();
        OverlayHandle* handle = navigator.openOverlay(new QWidget());
        QObject::connect(handle, &OverlayHandle::closed, [&](const QVariant& result) { closedWith = result; });
        handle->setKeeper([&](const QVariant&) { return keptAsAnswered(&answer); });
        handle->close(1);
        EXPECT_TRUE(handle->isKeeping());
    }
    ASSERT_TRUE(closedWith.has_value());
    EXPECT_FALSE(closedWith->isValid());
    answer.setText(QStringLiteral("kept")); // the keeper ends after its navigator: nothing is touched
    QApplication::processEvents();
}

} // namespace
