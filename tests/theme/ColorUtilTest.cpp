/*
 * Checks the conversion between colours and #RRGGBB text in both directions, including which texts
 * are refused.
 */
#include "theme/ColorUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorUtil, ColourTextDropsAlphaAndReadsOpaque) {
    EXPECT_EQ(ColorUtil::colorToText(QColor(0x38, 0xBD, 0xF8)), "#38BDF8");
    EXPECT_EQ(ColorUtil::colorToText(QColor(0x0a, 0x0b, 0x0c, 0x40)), "#0A0B0C");
    EXPECT_EQ(ColorUtil::colorToText(QColor::fromHsv(0, 0, 0)), "#000000");

    // Six hex digits are read in either case, with no, one or two leading # signs; three or eight
    // digits, a leading space or a 0x prefix give no colour.
    const struct {
        const char* text;
        std::optional<QRgb> expected;
    } cases[] = {
        {"#38BDF8", 0xFF38BDF8},      {"38bdf8", 0xFF38BDF8},      {"##ef4444", 0xFFEF4444},
        {"#FFFFFF", 0xFFFFFFFF},      {"#80EF4444", std::nullopt}, {"#FFF", std::nullopt},
        {"", std::nullopt},           {"#GG0000", std::nullopt},   {" #EF4444", std::nullopt},
        {"0xFF3B82F6", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto colour = ColorUtil::colorFromText(QString::fromLatin1(c.text));
        ASSERT_EQ(colour.has_value(), c.expected.has_value()) << c.text;
        // Both sides are empty here, so there is no value to compare.
        if (!colour) continue;
        EXPECT_EQ(colour->rgba(), *c.expected) << c.text;
        EXPECT_EQ(colour->alpha(), 255);
    }
    // Written and read back: the same opaque colour.
    const QColor translucent(0x12, 0x34, 0x56, 0x10);
    EXPECT_EQ(ColorUtil::colorFromText(ColorUtil::colorToText(translucent))->rgba(), 0xFF123456u);
}

} // namespace
