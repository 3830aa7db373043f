// An overlay whose result is a change to keep: it closes with the result only once the change is kept, a second
// result meanwhile is not kept twice, and a close without a result meanwhile waits for the outcome.
#include "TaskRunner.h"
#include "widgets/navigation/Navigator.h"

#include <QCoro/QCoroSignal>
#include <QLineEdit>
#include <optional>
#include <gtest/gtest.h>

using testing_support::waitUntil;

namespace {

// Kept or not as the test types it.
QCoro::Task<bool> keptAsAnswered(QLineEdit* answer) {
    const QString text = co_await qCoro(answer, &QLineEdit::textChanged);
    co_return text == u"kept";
}

TEST(OverlayKeeperTest, AResultClosesOnlyOnceKeptAndACloseMeanwhileWaits) {
    Navigator navigator;
    navigator.resize(600, 500);
    navigator.show();
    const struct {
        const char* name;
        bool kept;
        bool dismissedMeanwhile;
        bool staysOpen;
        QVariant closedWith;
    } cases[] = {
        {"kept", true, false, false, 1},
        {"not kept", false, false, true, {}},
        {"kept, dismissed meanwhile", true, true, false, 1},
        {"not kept, dismissed meanwhile", false, true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit answer;
        OverlayHandle* handle = navigator.openOverlay(new QWidget());
        int runs = 0;
        std::optional<QVariant> closedWith;
        QObject::connect(handle, &OverlayHandle::closed, [&](const QVariant& result) { closedWith = result; });
        handle->setKeeper([&](const QVariant&) {
            ++runs;
            return keptAsAnswered(&answer);
        });

        handle->close(1);
        handle->close(2); // a second click while the first is being kept
        EXPECT_TRUE(handle->isKeeping());
        EXPECT_EQ(runs, 1);
        if (c.dismissedMeanwhile) handle->close();
        EXPECT_FALSE(closedWith.has_value());
        EXPECT_EQ(navigator.overlayCount(), 1);

        answer.setText(c.kept ? QStringLiteral("kept") : QStringLiteral("no room"));
        ASSERT_TRUE(waitUntil([&] { return !handle->isKeeping(); }));
        if (c.staysOpen) {
            EXPECT_FALSE(closedWith.has_value());
            EXPECT_EQ(navigator.overlayCount(), 1);
            handle->close(); // Cancel: nothing to keep
        }
        ASSERT_TRUE(closedWith.has_value());
        EXPECT_EQ(*closedWith, c.staysOpen ? QVariant() : c.closedWith);
        EXPECT_EQ(navigator.overlayCount(), 0);
        EXPECT_EQ(runs, 1);
    }
}

} // namespace
