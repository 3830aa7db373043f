#include "LogCapture.h"
#include "ShellFixture.h"

#include "theme/ThemeApplier.h"
#include "theme/ThemeController.h"
#include "widgets/common/SharedViews.h"
#include "widgets/common/Skeleton.h"

#include <QImage>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

using namespace shell_test;

namespace {
class SharedViewsTest : public ShellFixture {};

TEST_F(SharedViewsTest, ShimmerStopsAreClamped) {
    using S = ShimmerGraphicsEffect;
    EXPECT_EQ(S::stopsFor(0.0), (std::array<double, 3>{0.0, 0.0, 0.3}));
    EXPECT_EQ(S::stopsFor(1.0), (std::array<double, 3>{0.7, 1.0, 1.0}));
    const auto mid = S::stopsFor(0.5);
    EXPECT_DOUBLE_EQ(mid[0], 0.2);
    EXPECT_DOUBLE_EQ(mid[2], 0.8);
}

TEST_F(SharedViewsTest, LoaderFadesOnlyWhenTheFlagChanges) {
    int built = 0;
    auto* content = new QWidget();
    SkeletonLoader loader(true, [&] { ++built; return GenericListSkeleton(0, QStringLiteral("Loading...")); }, content);
    loader.resize(300, 400);
    loader.show();
    EXPECT_EQ(loader.currentKey(), QStringLiteral("skeleton_view"));
    EXPECT_EQ(built, 1);
    loader.setLoading(true); // unchanged: nothing happens
    EXPECT_FALSE(loader.isFading());
    loader.setLoading(false);
    EXPECT_EQ(loader.currentKey(), QStringLiteral("loaded_content"));
    EXPECT_TRUE(loader.isFading());
    ASSERT_TRUE(waitUntil([&] { return !loader.isFading(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loader.skeleton(), nullptr); // the placeholder left with its animation
    EXPECT_TRUE(content->isVisible());
    loader.setLoading(true); // back to a fresh placeholder
    EXPECT_EQ(built, 2);
}

TEST_F(SharedViewsTest, LoaderFinishesItsFadeAtOnceWhenAsked) {
    auto* content = new QWidget();
    SkeletonLoader loader(true, [] { return GenericListSkeleton(2, QStringLiteral("Loading...")); }, content);
    loader.resize(300, 400);
    loader.show();
    loader.finishFade(); // nothing fading: nothing happens
    EXPECT_NE(loader.skeleton(), nullptr);
    loader.setLoading(false);
    ASSERT_TRUE(loader.isFading());
    loader.finishFade();
    EXPECT_FALSE(loader.isFading());
    EXPECT_EQ(content->graphicsEffect(), nullptr); // drawn directly again, as after a fade that played out
    EXPECT_TRUE(content->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(loader.skeleton(), nullptr);
}

// Qt cannot draw a widget's effect inside another widget's effect: it warns ("QPainter::begin: A paint device can
// only be painted by one painter at a time.") and leaves that part of the page undrawn. The placeholder's shimmer
// is such an effect, so a cross-fade either way must draw the whole page in every frame: at its start it looks as
// the page did just before, and no frame brings a painter warning.
TEST_F(SharedViewsTest, CrossFadeDrawsTheWholePageWithoutPainterWarnings) {
    const struct {
        const char* direction;
        bool loadingBefore;
    } cases[] = {{"placeholder to content", true}, {"content to a fresh placeholder", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        auto* content = new QLabel(QStringLiteral("Loaded"));
        SkeletonLoader loader(c.loadingBefore, [] { return TimetableSkeleton(); }, content);
        loader.resize(420, 520);
        loader.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&loader));
        testing_support::LogCapture log;
        const QImage before = loader.grab().toImage();
        loader.setLoading(!c.loadingBefore);
        ASSERT_TRUE(loader.isFading());
        // No tick has passed: the incoming layer is still clear, the outgoing one whole, the shimmer where it was.
        EXPECT_TRUE(loader.grab().toImage() == before) << "part of the page went undrawn";
        int frames = 0;
        ASSERT_TRUE(waitUntil([&] {
            loader.grab();
            ++frames;
            return !loader.isFading();
        }));
        EXPECT_GT(frames, 1);
        EXPECT_EQ(log.count(QStringLiteral("QPainter")), 0) << log.lines().join(u'\n').toStdString();
    }
}

// Every page of the table in both themes, against a server slow enough that the placeholders show: no page holds
// a widget drawn through an effect inside another's, so no frame of its fade to the content brings a painter
// warning.
TEST_F(SharedViewsTest, EveryPageFadesToItsContentWithoutPainterWarnings) {
    signIn();
    ThemeApplier::instance().applyToApplication();
    server.setAnswerWrapper([](const RecordedRequest&, const std::function<ScriptedResponse()>& next) {
        ScriptedResponse answer = next();
        if (!answer.stream) answer.delayMs = 150;
        return answer;
    });
    testing_support::LogCapture log;
    int fadingFrames = 0;
    for (const auto mode : {ThemeController::ThemeMode::Light, ThemeController::ThemeMode::Dark}) {
        runTask(ThemeController::instance().setThemeMode(mode));
        clock->advance(ThemeApplier::transitionMs + 50); // the blend runs on the test's clock
        openMain(QSize(1280, 800));
        for (int slot = 0; slot < MainNavigationApp::kSlotCount; ++slot) {
            main->_setScreenIndex(slot);
            settle();
            // The page's answers are in: its fade runs now. A picture of the whole window each turn it fades.
            ASSERT_TRUE(waitUntil([&] {
                const QList<SkeletonLoader*> loaders = navigator->findChildren<SkeletonLoader*>();
                const bool fading = std::any_of(loaders.begin(), loaders.end(), [](const SkeletonLoader* l) { return l->isFading(); });
                if (fading) {
                    navigator->grab();
                    ++fadingFrames;
                }
                return !fading;
            })) << slot;
        }
    }
    EXPECT_GT(fadingFrames, 0);
    EXPECT_EQ(log.count(QStringLiteral("QPainter")), 0) << log.lines().join(u'\n').toStdString();
    runTask(ThemeController::instance().setThemeMode(ThemeController::ThemeMode::System));
}

TEST_F(SharedViewsTest, ShimmerDrawsTheSamePixelsFromItsBufferAsFromTheSourcePixmap) {
    std::unique_ptr<QWidget> buffered(TutorialsSkeleton());
    std::unique_ptr<QWidget> plain(TutorialsSkeleton());
    qobject_cast<ShimmerEffect*>(plain.get())->effect()->setTarget(nullptr); // Qt's source pixmap
    for (QWidget* skeleton : {buffered.get(), plain.get()}) {
        skeleton->resize(420, 520);
        qobject_cast<ShimmerEffect*>(skeleton)->effect()->setProgress(0.4);
    }
    const QImage expected = plain->grab().toImage();
    EXPECT_EQ(buffered->grab().toImage(), expected);
    EXPECT_EQ(buffered->grab().toImage(), expected); // the kept buffer, drawn into again
}

TEST_F(SharedViewsTest, GenericListSkeletonDrawsItsItemCount) {
    std::unique_ptr<QWidget> none(GenericListSkeleton(0, QStringLiteral("x")));
    std::unique_ptr<QWidget> four(GenericListSkeleton(4, QStringLiteral("x")));
    EXPECT_EQ(none->findChildren<QWidget*>(QStringLiteral("genericListSkeletonItem")).size(), 0);
    EXPECT_EQ(four->findChildren<QWidget*>(QStringLiteral("genericListSkeletonItem")).size(), 4);
    for (auto* make : {DashboardSkeleton, TimerSkeleton, TimetableSkeleton, StatisticsSkeleton, HabitsSkeleton,
                       TutorialsSkeleton, AIChatSkeleton, ProfileSkeleton}) {
        std::unique_ptr<QWidget> skeleton(make());
        EXPECT_NE(qobject_cast<ShimmerEffect*>(skeleton.get()), nullptr);
    }
}

TEST_F(SharedViewsTest, PillsShowCountsAndReportTaps) {
    QString picked;
    CategoryPillBar bar({QStringLiteral("All Playlists"), QStringLiteral("Maths"), QStringLiteral("GK")},
                        QStringLiteral("Maths"), [&](const QString& c) { picked = c; },
                        {{QStringLiteral("All Playlists"), 3}, {QStringLiteral("GK"), 0}});
    EXPECT_EQ(bar.pillTexts(), (QStringList{QStringLiteral("All Playlists (3)"), QStringLiteral("Maths"),
                                            QStringLiteral("GK (0)")}));
    bar.show();
    auto pills = bar.findChildren<QPushButton*>(QStringLiteral("categoryPill"));
    ASSERT_EQ(pills.size(), 3);
    EXPECT_TRUE(pills[1]->property("selected").toBool());
    QTest::mouseClick(pills[2], Qt::LeftButton);
    EXPECT_EQ(picked, QStringLiteral("GK"));
}

TEST_F(SharedViewsTest, AnAmpersandInACategoryIsShownAndNamed) {
    CategoryPillBar bar({QStringLiteral("Sign In & Create Account")}, {}, {}, {{QStringLiteral("Sign In & Create Account"), 1}});
    auto* pill = bar.findChild<QPushButton*>(QStringLiteral("categoryPill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->accessibleName(), u"Sign In & Create Account (1)");
    EXPECT_EQ(bar.pillTexts(), QStringList{QStringLiteral("Sign In & Create Account (1)")});
    // No shortcut mark: the pill is as wide as its text with the "&" drawn.
    EXPECT_EQ(pill->text(), u"Sign In && Create Account (1)");
}

TEST_F(SharedViewsTest, PillsMarkAnotherChoiceInPlace) {
    CategoryPillBar bar({QStringLiteral("All"), QStringLiteral("Maths"), QStringLiteral("GK")}, QStringLiteral("All"),
                        {}, {{QStringLiteral("GK"), 2}});
    bar.show();
    const auto pills = bar.findChildren<QPushButton*>(QStringLiteral("categoryPill"));
    ASSERT_EQ(pills.size(), 3);
    const struct {
        const char* chosen;
        bool all, maths, gk;
    } cases[] = {{"GK", false, false, true}, {"Maths", false, true, false}, {"Nothing", false, false, false},
                 {"All", true, false, false}};
    for (const auto& c : cases) {
        bar.setSelectedCategory(QString::fromUtf8(c.chosen));
        EXPECT_EQ(bar.selectedCategory(), QString::fromUtf8(c.chosen));
        EXPECT_EQ(pills[0]->property("selected").toBool(), c.all) << c.chosen;
        EXPECT_EQ(pills[1]->property("selected").toBool(), c.maths) << c.chosen;
        EXPECT_EQ(pills[2]->property("selected").toBool(), c.gk) << c.chosen;
    }
    EXPECT_EQ(bar.findChildren<QPushButton*>(QStringLiteral("categoryPill")), pills);
}

// The journal's mood filters and the habit tracker's week tabs: more chips than the width holds.
TEST_F(SharedViewsTest, ChipsThatOverflowScrollByWheelAndDragWithoutAPlatformBar) {
    QStringList categories;
    for (int i = 0; i < 9; ++i) categories << QStringLiteral("Reflection mood %1").arg(i);
    QStringList picked;
    CategoryPillBar bar(categories, categories.first(), [&](const QString& c) { picked << c; });
    bar.resize(320, 60);
    bar.show();
    auto* scroll = bar.findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    QScrollBar* sideways = scroll->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return sideways->maximum() > 0; }));
    EXPECT_FALSE(sideways->isVisible()) << "no platform bar across the chips";
    const QList<QPushButton*> pills = bar.findChildren<QPushButton*>(QStringLiteral("categoryPill"));
    ASSERT_EQ(pills.size(), 9);
    for (QPushButton* pill : pills)
        EXPECT_LE(pill->geometry().bottom(), scroll->viewport()->height()) << pill->text().toStdString() << " is cut";

    // The wheel, turned as for a page, moves the row.
    const QPoint at = pills[1]->rect().center();
    QWheelEvent wheel(at, pills[1]->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(pills[1], &wheel);
    EXPECT_GT(sideways->value(), 0);

    // A drag that starts on a chip moves the row the other way and does not pick the chip.
    const int before = sideways->value();
    QWidget* chip = pills[2];
    const QPoint start = chip->rect().center();
    QTest::mousePress(chip, Qt::LeftButton, Qt::NoModifier, start);
    for (int dx = 10; dx <= 80; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, start + QPoint(dx, 0), chip->mapToGlobal(start + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chip, &move);
    }
    QTest::mouseRelease(chip, Qt::LeftButton, Qt::NoModifier, start + QPoint(80, 0));
    EXPECT_LT(sideways->value(), before);
    EXPECT_TRUE(picked.isEmpty()) << picked.join(u',').toStdString();

    // A plain click still picks.
    QTest::mouseClick(pills[3], Qt::LeftButton);
    EXPECT_EQ(picked, QStringList{categories[3]});
}

TEST_F(SharedViewsTest, DeleteConfirmationAnswers) {
    navigator->resize(600, 800);
    navigator->show();
    struct Case {
        const char* button; // empty: dismissed
        bool result;
    } cases[] = {{"confirmDeleteButton", true}, {"confirmDeleteCancel", false}, {"", false}};
    for (const auto& c : cases) {
        std::optional<bool> answer;
        auto task = [&]() -> QCoro::Task<> {
            answer = co_await showConfirmDeleteDialog(navigator.get(), QStringLiteral("Habit \"Read\""),
                                                      QStringLiteral("Are you sure you want to delete this habit?"));
        };
        auto running = task();
        ASSERT_EQ(navigator->overlayCount(), 1);
        EXPECT_EQ(find<QLabel>(QStringLiteral("confirmDeleteTitle"))->text(), QStringLiteral("Delete Habit \"Read\"?"));
        if (*c.button) click(QString::fromLatin1(c.button));
        else navigator->topOverlay()->close();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.result) << c.button;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
} // namespace
