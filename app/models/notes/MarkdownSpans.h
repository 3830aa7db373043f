#pragma once
// How a text block's markdown-like text is drawn, as plain data: each line is classified by its leading
// marker and cut into spans that cover it exactly, every span naming the style of its line and the mark it
// adds (hidden markers, bullets, numbers, inline marks). Markers stay in the text; a bullet's "-" or "*" is
// drawn as "•" by whoever paints it. Lines are independent, so an edit restyles only its own line, and each
// line is styled in time linear in its length.
#include <QString>
#include <QStringView>
#include <vector>

namespace MarkdownSpans {

enum class LineForm : quint8 { plain, heading1, heading2, heading3, quote, divider, checkedItem, openItem, bullet, numbered };

// The style a span builds on: the line's.
enum class LineStyle : quint8 { base, heading1, heading2, heading3, quote, divider, checkedItem, openItem };

// What a span adds to its line's style.
enum class Mark : quint8 {
    none,
    hidden,       // a marker drawn invisibly (transparent, tiny, negative spacing)
    checkMarker,  // a checklist's "- [ ]" or "- [x]", visible in its own fixed style
    bullet,       // a bullet's marker character (drawn as "•") and the white space after it
    number,       // a numbered item's prefix
    boldItalic,
    bold,
    italic,
    strike,
    highlight,
    code,
};

struct Span {
    int start = 0;
    int length = 0;
    LineStyle line = LineStyle::base;
    Mark mark = Mark::none;
    friend bool operator==(const Span&, const Span&) = default;
};

// The bullet glyph drawn over a bullet's marker character.
inline constexpr char16_t kBulletGlyph = u'\u2022';

[[nodiscard]] LineForm classify(QStringView line);
// The spans of one line (without its line break), positions from offset. An empty line gives none.
void appendLineSpans(QStringView line, int offset, std::vector<Span>& out);
[[nodiscard]] std::vector<Span> lineSpans(QStringView line);
// Position of the bullet marker character in the line, -1 when the line is no bullet item.
[[nodiscard]] int bulletColumn(QStringView line);

// The spans of a whole text: lines split at "\n", each line's break a one-character span in the style of
// the rest of its line. Their lengths add up to the text's length; an empty text gives one empty span.
[[nodiscard]] std::vector<Span> textSpans(const QString& text);
// The text as drawn: every bullet marker character replaced by "•".
[[nodiscard]] QString displayText(const QString& text);

} // namespace MarkdownSpans
