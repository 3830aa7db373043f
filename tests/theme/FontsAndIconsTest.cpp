/*
 * Checks that fonts load with a fallback and that icons paint as real glyphs, mostly by counting
 * non-transparent pixels in rendered images rather than comparing with stored pictures. The
 * service registry is reset around each fixture test, because some tests put a Fonts object of
 * their own in it. Tests of real glyphs or faces skip, or stop early, where the font files are not
 * installed, while the fallback tests create the missing-font case themselves from an empty
 * temporary folder.
 */
#include "LogCapture.h"
#include "core/Fonts.h"
#include "core/ServiceRegistry.h"
#include "widgets/common/Icon.h"
#include "widgets/common/IconLabel.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using testing_support::LogCapture;

namespace {

class FontsTest : public ::testing::Test {
protected:
    void SetUp() override { ServiceRegistry::instance().reset(); }
    void TearDown() override { ServiceRegistry::instance().reset(); }
};

// Any alpha above zero counts, so a faint antialiased edge weighs as much as a solid pixel. The
// picture needs an alpha channel: in an opaque format every pixel would count.
int countInk(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

// What the widget itself paints, on a transparent picture (no window background).
QImage paintedBy(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; without this fill, stray bytes could count as ink.
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out DrawWindowBackground, which render() includes by default and
    // which could cover the whole picture.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(FontsTest, LoadsOutfitWithItsRealWeightsFromTheInstalledFolder) {
    const QStringList folders = Fonts::defaultOutfitFolders();
    bool installed = false;
    for (const QString& f : folders)
        installed |= !QDir(f).entryList({"*.ttf", "*.otf", "*.woff"}).isEmpty();
    if (!installed) GTEST_SKIP() << "the Outfit font is not installed (scripts/install-deps.sh installs it)";

    LogCapture log;
    Fonts& fonts = Fonts::instance();
    fonts.ensureLoaded();
    EXPECT_TRUE(fonts.outfitLoaded());
    EXPECT_EQ(fonts.uiFamily(), "Outfit");
    EXPECT_EQ(log.count("Outfit font files not found"), 0);
    // Each weight the theme uses comes from its own face, not a synthesised bold.
    for (auto [weight, style] :
         {std::pair{400, "Regular"}, {500, "Medium"}, {600, "SemiBold"}, {700, "Bold"}, {800, "ExtraBold"}}) {
        QFont font(QStringLiteral("Outfit"));
        font.setPixelSize(20);
        font.setWeight(QFont::Weight(weight));
        // QFontInfo describes the font that was matched, not the one requested, so a missing face
        // shows up here as another family or style name.
        const QFontInfo info(font);
        EXPECT_EQ(info.family(), "Outfit") << weight;
        EXPECT_EQ(info.styleName(), style) << weight;
    }
}

TEST_F(FontsTest, MissingOutfitFallsBackToTheSystemSansWithOneWarning) {
    QTemporaryDir empty;
    LogCapture log;
    // Only the text font is missing here; the icon file keeps its usual path, so the warnings
    // counted below concern the text font alone.
    Fonts& fonts = ServiceRegistry::instance().set<Fonts>(
        std::make_unique<Fonts>(empty.path(), Fonts::defaultIconFile()));
    fonts.ensureLoaded();
    // The second call checks that the warning is not repeated.
    fonts.ensureLoaded();
    EXPECT_FALSE(fonts.outfitLoaded());
    EXPECT_EQ(fonts.uiFamily(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_FALSE(fonts.uiFamily().isEmpty());
    EXPECT_EQ(log.count("Outfit font files not found in " + empty.path()), 1)
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.count("font"), 1);
}

TEST_F(FontsTest, IconsDrawByLigatureName) {
    Fonts::instance().ensureLoaded();
    if (!Fonts::instance().iconsLoaded())
        GTEST_SKIP() << "fonts-material-design-icons-iconfont is not installed";
    EXPECT_TRUE(Icon::exists("cloud_off"));
    EXPECT_TRUE(Icon::exists("schedule"));
    EXPECT_FALSE(Icon::exists("no_such_icon_here"));
    EXPECT_FALSE(Icon::exists(""));

    const QImage icon = Icon::pixmap("cloud_off", 24, QColor(0x38, 0xBD, 0xF8)).toImage();
    EXPECT_EQ(icon.size(), QSize(24, 24));
    // The picture has 24 * 24 = 576 pixels, so the two limits accept an ink count from 61 to 515.
    const int ink = countInk(icon);
    EXPECT_GT(ink, 60);           // a real glyph...
    EXPECT_LT(ink, 24 * 24 - 60); // ...not a filled box
    // Fully covered pixels carry the colour asked for.
    bool sawColour = false;
    // Partly covered edge pixels are passed over, since their stored colour can be rounded by
    // premultiplied alpha. The break leaves only the inner loop; the outer condition ends the
    // search.
    for (int y = 0; y < 24 && !sawColour; ++y)
        for (int x = 0; x < 24; ++x)
            if (icon.pixelColor(x, y).alpha() == 255) {
                EXPECT_EQ(icon.pixelColor(x, y).rgb(), QColor(0x38, 0xBD, 0xF8).rgb());
                sawColour = true;
                break;
            }
    EXPECT_TRUE(sawColour);
    // A high-density pixmap has twice the pixels for the same logical size.
    const QPixmap sharp = Icon::pixmap("schedule", 24, Qt::white, 2.0);
    EXPECT_EQ(sharp.size(), QSize(48, 48));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(24, 24));
    // An unknown name is left blank rather than spelled out.
    EXPECT_EQ(countInk(Icon::pixmap("no_such_icon_here", 24, Qt::black).toImage()), 0);
}

TEST_F(FontsTest, AMissingIconFontDrawsNothing) {
    QTemporaryDir empty;
    LogCapture log;
    // The icon path names a file that was never created in the empty folder, so both fonts are
    // missing.
    ServiceRegistry::instance().set<Fonts>(
        std::make_unique<Fonts>(empty.path(), empty.filePath(QStringLiteral("MaterialIcons-Regular.ttf"))));
    EXPECT_FALSE(Icon::exists("cloud_off"));
    EXPECT_EQ(countInk(Icon::pixmap("cloud_off", 24, Qt::black).toImage()), 0);
    IconLabel label(QStringLiteral("cloud_off"), 18);
    // The label is never shown or laid out, and paintedBy takes the picture size from the widget,
    // so the size is set by hand.
    label.resize(label.sizeHint());
    EXPECT_EQ(countInk(paintedBy(label)), 0);
    EXPECT_EQ(log.count("Material Icons font not found"), 1);
}

TEST_F(FontsTest, IconLabelSizesToItsIconAndUsesThePaletteText) {
    Fonts::instance().ensureLoaded();
    IconLabel label(QStringLiteral("schedule"), 18);
    label.setObjectName("clock");
    EXPECT_EQ(label.sizeHint(), QSize(18, 18));
    EXPECT_EQ(label.color(), label.palette().color(QPalette::WindowText));
    label.setColor(Qt::red);
    EXPECT_EQ(label.color(), QColor(Qt::red));
    label.setIconSize(30);
    EXPECT_EQ(label.sizeHint(), QSize(30, 30));
    // The size and colour checks above need no glyphs. Returning instead of skipping keeps their
    // result as a pass.
    if (!Fonts::instance().iconsLoaded()) return;
    label.resize(label.sizeHint());
    EXPECT_GT(countInk(paintedBy(label)), 20);
}

} // namespace
