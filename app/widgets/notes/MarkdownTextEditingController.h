#pragma once
// Live styling of a text block: a syntax highlighter over the block's document, fed line by line by
// MarkdownSpans. It only sets character formats, never the text, so cursor positions, selections, commands
// and the saved note all see the raw markers. Hidden markers are transparent, tiny and tightly spaced so the
// caret can still stand between them. A highlighter cannot swap glyphs: a bullet's marker character is drawn
// transparent at the bullet's size, and the block view calls paintBullets after its own painting to draw
// "•" in its place.
#include "models/notes/MarkdownSpans.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <optional>
#include <vector>

class QPainter;
class QPlainTextEdit;
class QWidget;

class MarkdownTextEditingController : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // themeContext decides dark or light (AppColors::isDark) at each restyle; call rehighlight() after a
    // theme change.
    MarkdownTextEditingController(QTextDocument* document, const QWidget* themeContext);

    // The format laid over the field's own font and colour for a span: the line's changes, then the mark's.
    [[nodiscard]] static QTextCharFormat formatFor(MarkdownSpans::LineStyle line, MarkdownSpans::Mark mark, bool dark);
    [[nodiscard]] static QColor bulletColor();
    // Draws "•" over each bullet marker of the edit's visible lines; painter paints on edit's viewport. Only
    // the lines crossing exposed (the viewport's part being painted; a null rect: all of it) are looked at.
    static void paintBullets(const QPlainTextEdit& edit, QPainter& painter, const QRect& exposed = QRect());

protected:
    void highlightBlock(const QString& text) override;

private:
    const QTextCharFormat& cachedFormat(MarkdownSpans::LineStyle line, MarkdownSpans::Mark mark, bool dark);

    const QWidget* _themeContext = nullptr;
    // Formats by (dark, line style, mark), built on first use: a restyled line only looks them up.
    std::vector<std::optional<QTextCharFormat>> _formats;
};
