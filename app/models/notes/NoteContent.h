#pragma once
// The note content format: a note's blocks rendered in order and joined by "\n\n" (text as typed, raw markdown
// verbatim, a drawing with strokes as "<!--drawing:ID-->"), then, when a drawing was rendered, the tail
// "\n\n<!--drawing_data:" + padded base64url of the drawing data + "-->". The drawing data is the compact
// object {"type":"multi_block","drawings":{ID: "<strokes JSON as a string>", ...}} in block order.
#include "core/Json.h"

#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace NoteContent {

enum class BlockKind { text, drawing, rawMarkdown };

struct Block {
    BlockKind kind = BlockKind::text;
    QString id;
    QString text; // a text or raw-markdown block's text; a drawing block's strokes JSON ("" for none)
};

struct Rendered {
    QString content;                    // blocks, markers and tail
    QString plainText;                  // the content up to the tail
    std::optional<QString> drawingData; // none without a rendered drawing
};

Rendered render(const std::vector<Block>& blocks);

// Drawings by id, in the order the drawing data lists them.
using DrawingMap = std::vector<std::pair<QString, QString>>;

// The drawing data that the content's first tail carries, or none (logged when the tail cannot be decoded).
std::optional<QString> extractDrawingDataFromContent(const QString& content);
// The drawings of a drawing data text: the "drawings" object, an old bare array or unreadable text (both one
// drawing under "legacy_drawing"), else none.
DrawingMap readDrawings(const QString& drawingData);
// The strokes a marker takes: its own id, else "legacy_drawing", else the first drawing; none otherwise.
std::optional<QString> drawingForMarker(const DrawingMap& drawings, const QString& id);

// Tails removed, entities decoded and, where the text is HTML, tags turned into markdown-like markers.
QString formatRawContent(const QString& content);

// The drawing markers' ids in content order.
std::vector<QString> markerIds(const QString& content);
// The content without any tail.
QString withoutTails(const QString& content);

// The given plain text trimmed, else the content with tags and entities blanked, trimmed.
QString derivePlainText(const std::optional<QString>& given, const QString& content);
int countWords(const QString& plainText);
// Words / 200 rounded up, within 1..999.
int readingTime(int words);

// JSON text parsed with a nesting limit: deeper text counts as unreadable (nullopt), as broken text does.
inline constexpr int kMaxJsonDepth = 64;
std::optional<Json> parseLimited(const QString& text, int maxDepth = kMaxJsonDepth);

} // namespace NoteContent
