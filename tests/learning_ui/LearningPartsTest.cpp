// The learning pages' labels: a wrapped label's remembered heights follow its text and its font.
#include "screens/learning/LearningParts.h"

#include <QFont>
#include <gtest/gtest.h>

TEST(LearningPartsTest, AWrappedLabelsHeightsFollowItsTextAndFont) {
    learning_ui::TextLabel label;
    label.setWordWrap(true);
    label.setText(QStringLiteral("short"));
    const int oneLine = label.heightForWidth(120);
    EXPECT_GT(oneLine, 0);
    EXPECT_EQ(label.heightForWidth(120), oneLine);

    // A longer text at the same width wraps onto more lines: not the height remembered for the short one.
    label.setText(QStringLiteral("a much longer text that cannot fit on one line of a narrow card at all"));
    const int wrapped = label.heightForWidth(120);
    EXPECT_GT(wrapped, oneLine);
    EXPECT_LT(label.heightForWidth(2000), wrapped);

    // A bigger font makes it taller again.
    QFont big = label.font();
    big.setPixelSize(big.pixelSize() > 0 ? big.pixelSize() * 3 : 48);
    label.setFont(big);
    EXPECT_GT(label.heightForWidth(120), wrapped);
}
