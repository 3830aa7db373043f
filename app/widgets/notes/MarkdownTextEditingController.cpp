/*
 * Gives each Markdown line its look by turning spans from MarkdownSpans into character formats,
 * and draws bullets over the finished text. On a restyle, highlightBlock reads the theme once and
 * takes each span's format from a table that formatFor fills on demand. The table has separate
 * slots for dark and light, so a theme change needs a rehighlight but no reset. paintBullets is
 * static and uses none of that state; it relies on Mark::bullet having reserved room at the size
 * it draws with.
 */
#include "widgets/notes/MarkdownTextEditingController.h"

#include "theme/AppColors.h"
#include "theme/ThemeFollow.h"

#include <QGuiApplication>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>

namespace {

using MarkdownSpans::LineStyle;
using MarkdownSpans::Mark;

// Both counts take the enums as running from 0, with openItem and code last. A mark added after
// code would land in the next line style's slots, and a line style added after openItem in the
// dark half or past the table.
constexpr int kStyleLineCount = int(LineStyle::openItem) + 1;
constexpr int kStyleMarkCount = int(Mark::code) + 1;

using StyleShade = AppColors::Shade;

// Sizes are given in logical pixels; character formats take points.
qreal styleFontPoints(qreal pixels) {
    // A point is 1/72 inch, so 16 pixels make 12 points at 96 dpi. Without a screen, or with a dpi
    // of zero, 96 is used and the division stays defined.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QColor styleBoldText(bool dark) {
    return dark ? QColor(Qt::white) : AppColors::shade(QColor(Qt::black).rgb(), 0xDD);
}

void styleMonospace(QTextCharFormat& format, qreal pixels, int weight) {
    format.setFontFamilies({QStringLiteral("monospace")});
    format.setFontStyleHint(QFont::Monospace);
    format.setFontPointSize(styleFontPoints(pixels));
    format.setFontWeight(weight);
}

void styleSpacing(QTextCharFormat& format, qreal pixels) {
    format.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    format.setFontLetterSpacing(pixels);
}

void styleLine(QTextCharFormat& f, LineStyle line, bool dark) {
    switch (line) {
    case LineStyle::base:
        break;
    case LineStyle::heading1:
        f.setFontPointSize(styleFontPoints(22));
        f.setFontWeight(900);
        styleSpacing(f, -0.3);
        f.setForeground(QColor(StyleShade::sky400));
        break;
    case LineStyle::heading2:
        f.setFontPointSize(styleFontPoints(18));
        f.setFontWeight(800);
        styleSpacing(f, -0.2);
        f.setForeground(QColor(dark ? StyleShade::violet400 : StyleShade::violet600));
        break;
    case LineStyle::heading3:
        f.setFontPointSize(styleFontPoints(16.5));
        f.setFontWeight(700);
        f.setForeground(QColor(dark ? StyleShade::teal400 : StyleShade::teal600));
        break;
    case LineStyle::quote:
        f.setFontItalic(true);
        f.setBackground(dark ? AppColors::shade(StyleShade::slate800, 115) : QColor(StyleShade::slate100));
        f.setForeground(QColor(dark ? StyleShade::slate300 : StyleShade::slate700));
        break;
    case LineStyle::divider:
        // The strike line takes the text's colour: a character format has no colour of its own for it.
        f.setFontWeight(900);
        // Spacing lengthens the run that the strike-out crosses: three marker characters gain 66
        // pixels and read as a rule.
        styleSpacing(f, 22);
        f.setFontStrikeOut(true);
        f.setForeground(QColor(dark ? StyleShade::slate600 : StyleShade::slate400));
        break;
    case LineStyle::checkedItem:
        f.setFontStrikeOut(true);
        f.setForeground(QColor(StyleShade::slate500));
        break;
    case LineStyle::openItem:
        f.setForeground(dark ? QColor(Qt::white) : QColor(StyleShade::slate900));
        break;
    }
}

// Works on the format styleLine has already filled: what a mark sets wins, and the rest stays.
// Bold inside a heading1 goes from weight 900 to 800 and changes colour, but keeps the 22-pixel
// size and tight spacing.
void styleMark(QTextCharFormat& f, LineStyle line, Mark mark, bool dark) {
    switch (mark) {
    case Mark::none:
        break;
    case Mark::hidden:
        f.setForeground(QColor(Qt::transparent));
        f.setBackground(QColor(Qt::transparent));
        // One point, not less: below that the font engine falls back to scaled bitmap glyphs (colour emoji
        // among them) for every hidden marker, which made a long note take seconds to style.
        f.setFontPointSize(1);
        styleSpacing(f, -0.5);
        break;
    case Mark::checkMarker:
        // Starting from an empty format drops the checked line's strike-out, which would otherwise
        // run through the marker.
        f = QTextCharFormat();
        styleMonospace(f, 13, 700);
        f.setForeground(QColor(line == LineStyle::checkedItem ? StyleShade::sky400 : StyleShade::slate500));
        break;
    case Mark::bullet:
        // The marker character is painted over with the bullet glyph (paintBullets); it only keeps its room.
        f.setFontPointSize(styleFontPoints(16));
        f.setFontWeight(700);
        f.setForeground(QColor(Qt::transparent));
        break;
    case Mark::number:
        f.setFontWeight(700);
        f.setForeground(QColor(StyleShade::sky400));
        break;
    case Mark::boldItalic:
        f.setFontWeight(900);
        f.setFontItalic(true);
        f.setForeground(styleBoldText(dark));
        break;
    case Mark::bold:
        f.setFontWeight(800);
        f.setForeground(styleBoldText(dark));
        break;
    case Mark::italic:
        f.setFontItalic(true);
        f.setForeground(QColor(dark ? StyleShade::slate200 : StyleShade::slate700));
        break;
    case Mark::strike:
        f.setFontStrikeOut(true);
        f.setForeground(QColor(dark ? StyleShade::slate400 : StyleShade::slate500));
        break;
    case Mark::highlight:
        f.setFontWeight(600);
        f.setBackground(AppColors::shade(StyleShade::amber500, 89));
        f.setForeground(QColor(dark ? StyleShade::yellow300 : StyleShade::amber800));
        break;
    case Mark::code:
        styleMonospace(f, 13.5, 600);
        f.setBackground(QColor(dark ? StyleShade::slate800 : StyleShade::slate200));
        f.setForeground(QColor(StyleShade::sky400));
        break;
    }
}

} // namespace

MarkdownTextEditingController::MarkdownTextEditingController(QTextDocument* document, const QWidget* themeContext)
    : QSyntaxHighlighter(document), _themeContext(themeContext),
      _formats(size_t(2 * kStyleLineCount * kStyleMarkCount)) {
    // The marks' colours are the theme's: a theme chosen while a note is open colours its text again.
    ThemeFollow::bind(this, QStringLiteral("formats"), [this] { rehighlight(); }, false);
}

QTextCharFormat MarkdownTextEditingController::formatFor(LineStyle line, Mark mark, bool dark) {
    QTextCharFormat format;
    // The line must come first. The other way round, a heading's size and colour would overwrite
    // those of a hidden mark and bring its markers back into view.
    styleLine(format, line, dark);
    styleMark(format, line, mark, dark);
    return format;
}

QColor MarkdownTextEditingController::bulletColor() { return QColor(StyleShade::sky400); }

const QTextCharFormat& MarkdownTextEditingController::cachedFormat(LineStyle line, Mark mark, bool dark) {
    // Theme, line and mark act as digits of one index, the mark changing fastest. The table keeps
    // its size after construction, so returned references stay valid while other slots are filled.
    const size_t slot = size_t((dark ? kStyleLineCount * kStyleMarkCount : 0) + int(line) * kStyleMarkCount + int(mark));
    std::optional<QTextCharFormat>& cached = _formats[slot];
    if (!cached) cached = formatFor(line, mark, dark);
    return *cached;
}

void MarkdownTextEditingController::highlightBlock(const QString& text) {
    const bool dark = AppColors::isDark(_themeContext);
    // setFormat replaces a range's format instead of merging into it, which is why line and mark
    // are combined beforehand. Plain spans are skipped because the highlighter starts each block
    // with its formats cleared.
    for (const MarkdownSpans::Span& span : MarkdownSpans::lineSpans(text))
        if (span.line != LineStyle::base || span.mark != Mark::none)
            setFormat(span.start, span.length, cachedFormat(span.line, span.mark, dark));
}

void MarkdownTextEditingController::paintBullets(const QPlainTextEdit& edit, QPainter& painter, const QRect& exposed) {
    const QRect area = exposed.isNull() ? edit.viewport()->rect() : exposed & edit.viewport()->rect();
    if (area.isEmpty()) return;
    QFont font = edit.font();
    font.setPointSizeF(styleFontPoints(16));
    font.setWeight(QFont::Bold);
    painter.save();
    painter.setFont(font);
    painter.setPen(bulletColor());
    // Blocks follow one another at their layout's heights: walking down by them finds the exposed lines
    // without asking where each block is, which costs a walk from the first block every time.
    const QAbstractTextDocumentLayout* layout = edit.document()->documentLayout();
    QTextBlock block = edit.cursorForPosition(QPoint(0, 0)).block();
    // The caret rectangle gives the first text line's top in viewport coordinates; taking off that
    // line's offset gives the block's own top. It is negative when the block begins above the
    // viewport, as with two 18-pixel lines scrolled away: -36.
    qreal top = block.isValid() ? edit.cursorRect(QTextCursor(block)).top() : 0;
    if (block.isValid() && block.layout()->lineCount() > 0) top -= block.layout()->lineAt(0).y();
    for (; block.isValid(); block = block.next()) {
        if (!block.isVisible()) continue;
        const qreal height = layout->blockBoundingRect(block).height();
        const qreal blockTop = top;
        top += height;
        // By now top is this block's bottom. For an area from 100 to 139 and 20-pixel blocks
        // starting at 0, those ending by 80 are skipped, the one ending at 100 is still looked at,
        // and the walk stops at the block starting at 140.
        if (blockTop > area.bottom()) break;
        if (top < area.top()) continue;
        const int column = MarkdownSpans::bulletColumn(block.text());
        if (column < 0) continue;
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + column);
        const QRect at = edit.cursorRect(cursor);
        cursor.setPosition(block.position() + column + 1);
        const QRect after = edit.cursorRect(cursor);
        // The marker's width is the distance between the carets on either side of it. If the
        // second caret has wrapped to another line, that distance means nothing, so half the line
        // height is used.
        const int width = after.top() == at.top() ? std::max(after.left() - at.left(), 1) : at.height() / 2;
        painter.drawText(QRect(at.left(), at.top(), width, at.height()), Qt::AlignCenter,
                         QString(QChar(MarkdownSpans::kBulletGlyph)));
    }
    painter.restore();
}
