/*
 * Checks the conversion between packed colours and hex text: writing drops the top byte and
 * reading sets it to 0xFF, so a translucent colour comes back opaque.
 */
#include "core/ColorText.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorText, WritesHashAndSixUpperCaseDigitsWithoutAlpha) {
    EXPECT_EQ(colorText::toHex(0xFF38BDF8u), "#38BDF8");
    EXPECT_EQ(colorText::toHex(0x00000A0Bu), "#000A0B");
    EXPECT_EQ(colorText::toHex(0x80FFFFFFu), "#FFFFFF");
}

TEST(ColorText, ReadsEitherCaseWithOptionalHashElseNothing) {
    // Surrounding spaces are accepted. "0x38BD" and "#FFF" fail for different reasons: the first
    // has six characters but not six hex digits, the second too few.
    const struct {
        const char* text;
        std::optional<QRgb> expected;
    } colorTextCases[] = {
        {"#38BDF8", 0xFF38BDF8u},
        {"38bdf8", 0xFF38BDF8u},
        {" #aBcDeF ", 0xFFABCDEFu},
        {"#000000", 0xFF000000u},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#FFF", std::nullopt},
        {"#FF38BDF8", std::nullopt},
        {"##38BDF8", std::nullopt},
        {"#38BDFG", std::nullopt},
        {"+38BDF8", std::nullopt},
        {"0x38BD", std::nullopt},
    };
    for (const auto& c : colorTextCases)
        EXPECT_EQ(colorText::parse(QString::fromLatin1(c.text)), c.expected) << c.text;
    // Full-width digits are not hexadecimal digits.
    EXPECT_EQ(colorText::parse(QStringLiteral("#３８BDF8")), std::nullopt);
}

} // namespace
