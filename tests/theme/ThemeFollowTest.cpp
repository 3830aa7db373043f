// Colours given once in a theme's name keep up with the theme in force: through a switch, the style sheet set
// again when the blend ends, a later repolish of the widget (which puts back the palette it had when polished
// before) and a switch back. A fixed colour stays as given.
#include "FakeClock.h"
#include "ThemeFixture.h"
#include "theme/StyleProperty.h"
#include "theme/ThemeApplier.h"
#include "theme/ThemeFollow.h"
#include "widgets/common/Icon.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The colour of the most opaque pixels of an icon's picture.
QColor followInk(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRgb best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > qAlpha(best)) best = image.pixel(x, y);
    return QColor(best | 0xFF000000u);
}

struct FollowCase {
    const char* what;
    // Builds the widget in the host, given the colour, and returns it with a reader of the colour it shows.
    std::function<std::pair<QWidget*, std::function<QColor()>>(QWidget* host, const ThemeColor& color)> build;
};

const FollowCase kFollowCases[] = {
    {"label text",
     [](QWidget* host, const ThemeColor& color) {
         auto* label = new QLabel(QStringLiteral("Title"), host);
         ThemeFollow::setColor(label, color);
         return std::pair<QWidget*, std::function<QColor()>>{
             label, [label] { return label->palette().color(QPalette::WindowText); }};
     }},
    {"button icon",
     [](QWidget* host, const ThemeColor& color) {
         auto* button = new QToolButton(host);
         button->setIcon(Icon::icon(QStringLiteral("search"), 20, color));
         return std::pair<QWidget*, std::function<QColor()>>{
             button, [button] { return followInk(button->icon().pixmap(QSize(20, 20)).toImage()); }};
     }},
    {"icon picture",
     [](QWidget* host, const ThemeColor& color) {
         auto* label = new QLabel(host);
         ThemeFollow::setIconPicture(label, QStringLiteral("search"), 20, color);
         return std::pair<QWidget*, std::function<QColor()>>{
             label, [label] { return followInk(label->pixmap().toImage()); }};
     }},
};

class ThemeFollowTest : public ThemeFixture {
protected:
    void SetUp() override {
        ThemeFixture::SetUp();
        auto fake = std::make_unique<testing_support::FakeClock>();
        clock = fake.get();
        ServiceRegistry::instance().setClock(std::move(fake));
    }
    void switchTo(ThemeMode mode) {
        setMode(mode);
        clock->advance(ThemeApplier::transitionMs + 16); // the blend ends and the style sheet goes on again
        ASSERT_FALSE(ThemeApplier::instance().isTransitioning());
    }
    testing_support::FakeClock* clock = nullptr;
};

TEST_F(ThemeFollowTest, NamedColoursFollowEachSwitchAndRepolishWhileFixedOnesStay) {
    ThemeApplier::instance().applyToApplication();
    const QColor sky(0x38, 0xBD, 0xF8);
    const auto hex = [](const QColor& c) { return c.name().toStdString(); };
    for (const FollowCase& c : kFollowCases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        auto [named, namedShown] = c.build(&host, ThemeColor::TextPrimary);
        auto [fixed, fixedShown] = c.build(&host, sky);
        column->addWidget(named);
        column->addWidget(fixed);
        host.show();
        QApplication::processEvents();
        EXPECT_EQ(hex(namedShown()), hex(ThemeColor::TextPrimary.resolve(false)));

        switchTo(ThemeMode::Dark);
        EXPECT_EQ(hex(namedShown()), hex(ThemeColor::TextPrimary.resolve(true)));
        StyleProperty::set(named, "tone", QStringLiteral("muted"));
        StyleProperty::set(named, "tone", QVariant());
        EXPECT_EQ(hex(namedShown()), hex(ThemeColor::TextPrimary.resolve(true))) << "after a repolish";
        EXPECT_EQ(hex(fixedShown()), hex(sky));

        switchTo(ThemeMode::Light);
        EXPECT_EQ(hex(namedShown()), hex(ThemeColor::TextPrimary.resolve(false)));
        EXPECT_EQ(hex(fixedShown()), hex(sky));
    }
}

} // namespace
