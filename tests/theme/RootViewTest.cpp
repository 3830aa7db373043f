#include "widgets/navigation/NavigationService.h"
#include "FakeClock.h"
#include "ThemeFixture.h"
#include "MainNavigationApp.h"
#include "theme/ThemeApplier.h"
#include "widgets/common/Wordmark.h"

#include <QImage>
#include <memory>

namespace {

// How many pixels of the picture are (nearly) the colour.
int pixelsNear(const QImage& image, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                  qAbs(c.blue() - colour.blue())) < 12;
        }
    return n;
}

class RootViewTest : public ThemeFixture {
protected:
    void SetUp() override {
        ThemeFixture::SetUp();
        auto fake = std::make_unique<testing_support::FakeClock>();
        clock = fake.get();
        ServiceRegistry::instance().setClock(std::move(fake));
    }
    testing_support::FakeClock* clock = nullptr;
};

TEST_F(RootViewTest, ShowsTheWordmarkInTwoColoursOnThePage) {
    ThemeApplier::instance().applyToApplication();
    // The table's unused slot, a plain page, so that the page background fills the frame around the top bar.
    NavigationService::instance().setCurrentTab(25);
    std::unique_ptr<QWidget> root(new MainNavigationApp());
    root->setAutoFillBackground(true); // as the root view does for every page under it
    root->resize(800, 600);
    auto* mark = root->findChild<Wordmark*>("wordmark");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->accessibleName(), "Strivora");
    EXPECT_EQ(Wordmark::firstPart() + Wordmark::secondPart(), "Strivora");

    const QImage light = root->grab().toImage();
    EXPECT_GT(pixelsNear(light, QColor(0xF1, 0xF5, 0xF9)), 800 * 600 / 2); // page background
    EXPECT_GT(pixelsNear(light, QColor(0x0F, 0x17, 0x2A)), 50);            // "Strivo"
    EXPECT_GT(pixelsNear(light, QColor(0x38, 0xBD, 0xF8)), 30);            // "ra"
    EXPECT_EQ(mark->firstPartColor(), QColor(0x0F, 0x17, 0x2A));

    setMode(ThemeMode::Dark);
    // The colours of the theme in force switch at once; the page blends over the transition.
    EXPECT_EQ(mark->firstPartColor(), QColor(Qt::white));
    clock->advance(ThemeApplier::transitionMs);
    ASSERT_FALSE(ThemeApplier::instance().isTransitioning());
    const QImage dark = root->grab().toImage();
    EXPECT_GT(pixelsNear(dark, QColor(0x0A, 0x0D, 0x14)), 800 * 600 / 2);
    EXPECT_GT(pixelsNear(dark, QColor(0xFF, 0xFF, 0xFF)), 50);
    EXPECT_GT(pixelsNear(dark, QColor(0x38, 0xBD, 0xF8)), 30);
}

TEST_F(RootViewTest, AGivenFirstColourWinsOverTheTheme) {
    Wordmark mark(30);
    mark.setFirstPartColor(Qt::white);
    EXPECT_EQ(mark.firstPartColor(), QColor(Qt::white));
    EXPECT_EQ(Wordmark::secondPartColor(), QColor(0x38, 0xBD, 0xF8));
    EXPECT_GT(mark.sizeHint().width(), mark.sizeHint().height());
}

} // namespace
