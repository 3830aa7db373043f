// The live styling on a real text field: formats only, the text untouched, bullets painted over their markers.
#include "widgets/notes/MarkdownTextEditingController.h"

#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The overlay format covering position column of the block, or none.
std::optional<QTextCharFormat> highlightFormatAt(const QTextBlock& block, int column) {
    for (const QTextLayout::FormatRange& range : block.layout()->formats())
        if (column >= range.start && column < range.start + range.length) return range.format;
    return std::nullopt;
}

TEST(MarkdownHighlighterTest, StylesWithoutChangingTheText) {
    QPlainTextEdit edit;
    edit.resize(400, 300);
    auto* controller = new MarkdownTextEditingController(edit.document(), &edit);
    const QString text = QStringLiteral("# Head\n- item **b**\nplain");
    edit.setPlainText(text);
    controller->rehighlight();
    EXPECT_EQ(edit.toPlainText(), text);

    const QTextBlock heading = edit.document()->firstBlock();
    const auto marker = highlightFormatAt(heading, 0);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->foreground().color().alpha(), 0);
    const auto title = highlightFormatAt(heading, 3);
    ASSERT_TRUE(title);
    EXPECT_EQ(title->fontWeight(), 900);

    const QTextBlock bullet = heading.next();
    const auto dash = highlightFormatAt(bullet, 0);
    ASSERT_TRUE(dash);
    EXPECT_EQ(dash->foreground().color().alpha(), 0);
    const auto bold = highlightFormatAt(bullet, 9);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->fontWeight(), 800);
    EXPECT_FALSE(highlightFormatAt(bullet.next(), 0));

    // Editing one line restyles it; the others keep their formats.
    QTextCursor cursor(edit.document()->lastBlock());
    cursor.insertText(QStringLiteral("## "));
    EXPECT_TRUE(highlightFormatAt(edit.document()->lastBlock(), 0));
    EXPECT_EQ(highlightFormatAt(edit.document()->firstBlock(), 0)->foreground().color().alpha(), 0);

    // The bullet glyph goes where the marker is: the viewport shows a bullet-coloured pixel there.
    edit.show();
    QPixmap canvas(edit.viewport()->size());
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    MarkdownTextEditingController::paintBullets(edit, painter);
    painter.end();
    QTextCursor at(edit.document()->firstBlock().next());
    const QRect rect = edit.cursorRect(at);
    const QImage image = canvas.toImage();
    bool painted = false;
    for (int y = rect.top(); y <= rect.bottom() && !painted; ++y)
        for (int x = std::max(rect.left(), 0); x < rect.left() + 20 && !painted; ++x)
            painted = image.pixelColor(x, y) != QColor(Qt::white);
    EXPECT_TRUE(painted);
}

} // namespace
