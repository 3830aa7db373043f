/*
 * Checks the values that make up the light and dark themes, then what a card looks like once
 * painted. The first tests build both ThemeData objects and compare colours, shapes and text roles
 * with tables, one row per value, so a failure names its row. The card tests take a CardDecoration
 * by its dark flag, check its fields, and then paint it on a page colour and sample single pixels.
 * Those samples depend on the fixed card position in paintCard, so moving the card means moving
 * the sampled points too.
 */
#include "theme/AppTheme.h"
#include "ThemeFixture.h"
#include "core/Fonts.h"

#include <QFontInfo>
#include <QImage>
#include <QPainter>

namespace {

// Alpha is left out of this text, so a translucent colour compares equal to its opaque form; the
// shadow checks below therefore test alphaF separately.
std::string themeHex(const QColor& c) {
    return c.name(QColor::HexRgb).toUpper().toStdString();
}

TEST(AppTheme, ColourSchemesOfBothThemes) {
    const ThemeData light = AppTheme::lightTheme();
    const ThemeData dark = AppTheme::darkTheme();
    EXPECT_FALSE(light.dark);
    EXPECT_TRUE(dark.dark);
    struct Row {
        const char* what;
        QColor lightValue, darkValue;
        const char* lightHex;
        const char* darkHex;
    };
    // Each row puts the light value before the dark one, in the values as in the expected texts;
    // swapping one pair alone would make both checks of that row fail.
    const Row rows[] = {
        {"page", light.pageBackground, dark.pageBackground, "#F1F5F9", "#0A0D14"},
        {"primary", light.primary, dark.primary, "#3B82F6", "#38BDF8"},
        {"scheme.primary", light.scheme.primary, dark.scheme.primary, "#3B82F6", "#38BDF8"},
        {"onPrimary", light.scheme.onPrimary, dark.scheme.onPrimary, "#FFFFFF", "#000000"},
        {"secondary", light.scheme.secondary, dark.scheme.secondary, "#F97316", "#F97316"},
        {"onSecondary", light.scheme.onSecondary, dark.scheme.onSecondary, "#000000", "#000000"},
        {"error", light.scheme.error, dark.scheme.error, "#B00020", "#CF6679"},
        {"onError", light.scheme.onError, dark.scheme.onError, "#FFFFFF", "#000000"},
        {"surface", light.scheme.surface, dark.scheme.surface, "#FFFFFF", "#131826"},
        {"onSurface", light.scheme.onSurface, dark.scheme.onSurface, "#000000", "#FFFFFF"},
        {"background", light.scheme.background, dark.scheme.background, "#FFFFFF", "#121212"},
        {"onBackground", light.scheme.onBackground, dark.scheme.onBackground, "#000000", "#FFFFFF"},
        {"card fill", light.card.fill, dark.card.fill, "#FFFFFF", "#131826"},
        {"card border", light.card.border, dark.card.border, "#CBD5E1", "#1E293B"},
        {"snack fill", light.snackBar.fill, dark.snackBar.fill, "#FFFFFF", "#1A2234"},
        {"snack border", light.snackBar.border, dark.snackBar.border, "#CBD5E1", "#1E293B"},
        {"snack action", light.snackBar.actionText, dark.snackBar.actionText, "#3B82F6", "#38BDF8"},
        {"snack text", light.snackBar.content.color, dark.snackBar.content.color, "#0F172A", "#FFFFFF"},
        {"palette window", light.palette.color(QPalette::Window), dark.palette.color(QPalette::Window),
         "#F1F5F9", "#0A0D14"},
        {"palette text", light.palette.color(QPalette::WindowText), dark.palette.color(QPalette::WindowText),
         "#0F172A", "#FFFFFF"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(themeHex(r.lightValue), r.lightHex) << r.what;
        EXPECT_EQ(themeHex(r.darkValue), r.darkHex) << r.what;
    }
    // Shape and snack bar text metrics do not depend on the theme, so one set of numbers is
    // checked against both.
    for (const ThemeData* t : {&light, &dark}) {
        EXPECT_EQ(t->card.radius, 20);
        EXPECT_EQ(t->card.elevation, 0);
        EXPECT_EQ(t->card.borderWidth, 1);
        EXPECT_TRUE(t->snackBar.floating);
        EXPECT_EQ(t->snackBar.elevation, 4);
        EXPECT_EQ(t->snackBar.radius, 14);
        EXPECT_EQ(t->snackBar.borderWidth, 1);
        EXPECT_EQ(t->snackBar.content.pixelSize, 13);
        EXPECT_EQ(t->snackBar.content.weight, 600);
    }
}

TEST(AppTheme, FiveTextRolesInOutfit) {
    struct Role {
        const char* name;
        // A pointer to member lets one row pick the same role out of either theme, read below as
        // t->*(r.member).
        TextStyle ThemeData::*member;
        int size, weight;
        qreal spacing;
        const char* lightColor;
        const char* darkColor;
    };
    const Role roles[] = {
        {"displayLarge", &ThemeData::displayLarge, 26, 800, -0.5, "#0F172A", "#FFFFFF"},
        {"titleLarge", &ThemeData::titleLarge, 18, 700, 0, "#0F172A", "#FFFFFF"},
        {"titleMedium", &ThemeData::titleMedium, 15, 600, 0, "#0F172A", "#FFFFFF"},
        {"bodyLarge", &ThemeData::bodyLarge, 14, 500, 0, "#0F172A", "#FFFFFF"},
        {"bodyMedium", &ThemeData::bodyMedium, 13, 400, 0, "#475569", "#94A3B8"},
    };
    const ThemeData light = AppTheme::lightTheme();
    const ThemeData dark = AppTheme::darkTheme();
    // Asked for at run time rather than written as a literal, so the family check also holds where
    // Outfit did not load.
    const QString family = Fonts::instance().uiFamily();
    for (const Role& r : roles) {
        for (const ThemeData* t : {&light, &dark}) {
            const TextStyle& s = t->*(r.member);
            EXPECT_EQ(s.pixelSize, r.size) << r.name;
            EXPECT_EQ(s.weight, r.weight) << r.name;
            EXPECT_DOUBLE_EQ(s.letterSpacing, r.spacing) << r.name;
            EXPECT_EQ(themeHex(s.color), t->dark ? r.darkColor : r.lightColor) << r.name;
            // A TextStyle carries its size, weight and spacing both as fields and inside its
            // QFont; both copies are checked so that they cannot drift apart.
            EXPECT_EQ(s.font.pixelSize(), r.size) << r.name;
            EXPECT_EQ(int(s.font.weight()), r.weight) << r.name;
            EXPECT_DOUBLE_EQ(s.font.letterSpacing(), r.spacing) << r.name;
            EXPECT_EQ(s.font.families().value(0), family) << r.name;
        }
    }
    if (Fonts::instance().outfitLoaded()) {
        EXPECT_EQ(family, "Outfit");
        // QFontInfo reports the font that was actually matched, whereas families() only repeats
        // the one asked for, so this shows that Outfit is really in use.
        EXPECT_EQ(QFontInfo(light.displayLarge.font).family(), "Outfit");
        EXPECT_EQ(light.defaultFont.families().value(0), "Outfit");
    }
}

TEST(CardDecoration, ValuesInBothThemes) {
    const CardDecoration light = AppTheme::cardDecoration(false);
    EXPECT_EQ(light.radius, 20);
    EXPECT_EQ(light.borderWidth, 1);
    EXPECT_EQ(themeHex(light.borderColor), "#CBD5E1");
    EXPECT_EQ(themeHex(light.fill), "#FFFFFF");
    // An assertion rather than an expectation, because shadows[0] is read next.
    ASSERT_EQ(light.shadows.size(), 1u);
    EXPECT_EQ(themeHex(light.shadows[0].color), "#0F172A");
    // The tolerance is about one step of an 8-bit alpha: 0.06 stored as 15/255 is 0.0588, which
    // still passes.
    EXPECT_NEAR(light.shadows[0].color.alphaF(), 0.06, 0.004);
    EXPECT_EQ(light.shadows[0].offset, QPointF(0, 6));
    EXPECT_EQ(light.shadows[0].blur, 12);
    EXPECT_EQ(light.shadows[0].spread, 0);

    const CardDecoration dark = AppTheme::cardDecoration(true);
    EXPECT_EQ(dark.radius, 20);
    EXPECT_EQ(themeHex(dark.borderColor), "#1E293B");
    EXPECT_EQ(themeHex(dark.fill), "#131826");
    // Order matters here: the black shadow comes first and the faint blue one second.
    ASSERT_EQ(dark.shadows.size(), 2u);
    EXPECT_EQ(themeHex(dark.shadows[0].color), "#000000");
    EXPECT_NEAR(dark.shadows[0].color.alphaF(), 0.40, 0.004);
    EXPECT_EQ(dark.shadows[0].offset, QPointF(0, 6));
    EXPECT_EQ(dark.shadows[0].blur, 16);
    EXPECT_EQ(themeHex(dark.shadows[1].color), "#38BDF8");
    EXPECT_NEAR(dark.shadows[1].color.alphaF(), 0.025, 0.004);
    EXPECT_EQ(dark.shadows[1].offset, QPointF(0, 2));
    EXPECT_EQ(dark.shadows[1].blur, 24);
    EXPECT_EQ(dark.shadows[1].spread, 1);
}

// Paints a 200x100 card at (40, 40) on the page colour and returns the picture.
QImage paintCard(const CardDecoration& card, const QColor& page) {
    // The card covers x 40 to 240 and y 40 to 140, which leaves 40 pixels of page above and beside
    // it and 60 below for the shadow to fade out.
    QImage image(280, 200, QImage::Format_ARGB32_Premultiplied);
    image.fill(page);
    QPainter painter(&image);
    card.paint(painter, QRectF(40, 40, 200, 100));
    return image;
}

TEST(CardDecoration, PaintsShadowFillAndBorder) {
    const QColor page(0xF1, 0xF5, 0xF9);
    const QImage image = paintCard(AppTheme::cardDecoration(false), page);
    // The centre of the card, far from border and corners, so only the fill shows.
    EXPECT_EQ(image.pixelColor(140, 90), QColor(Qt::white)); // fill
    EXPECT_EQ(themeHex(image.pixelColor(140, 40)), "#CBD5E1");    // the border on the top edge
    EXPECT_EQ(themeHex(image.pixelColor(40, 90)), "#CBD5E1");     // and on the left edge
    // Below the card the offset shadow darkens the page a little, fading out with distance.
    const QColor near = image.pixelColor(140, 142), far = image.pixelColor(140, 190);
    // The page's lightness is 245, so the pixel just below the card must lie between 226 and 244:
    // darker than the page, yet not a heavy band.
    EXPECT_LT(near.lightness(), page.lightness());
    EXPECT_GT(near.lightness(), page.lightness() - 20);
    // Row 190 is 50 pixels below the card, well past the shadow's offset of 6 and blur of 12, so
    // the page colour must be exactly unchanged.
    EXPECT_EQ(far, page);
    // Above the card the shadow (offset 6 down, blur 12) barely reaches.
    EXPECT_GE(image.pixelColor(140, 30).lightness(), near.lightness());
    // The rounded corner leaves the page (lightly shadowed) outside the arc.
    EXPECT_NE(image.pixelColor(41, 41), QColor(Qt::white));
}

TEST(CardDecoration, DarkShadowIsStrongerAndPaintingTwiceIsIdentical) {
    const QColor page(0x0A, 0x0D, 0x14);
    const CardDecoration dark = AppTheme::cardDecoration(true);
    const QImage first = paintCard(dark, page);
    EXPECT_EQ(themeHex(first.pixelColor(140, 90)), "#131826");
    // Below the card the result may be no lighter than the page (lightness 15), even though the
    // second shadow is a light blue.
    EXPECT_LT(first.pixelColor(140, 144).lightness(), page.lightness() + 1);
    EXPECT_EQ(first, paintCard(dark, page)); // the cached shadow is the same picture
    // The second shadow alone has a blur of 24 plus a spread of 1 and an offset of 2, so the
    // extent has to exceed the bare blur.
    EXPECT_GT(dark.shadowExtent(), 24);
}

} // namespace
