#pragma once
// The formatting bar's commands as pure functions of a text block's text and selection. Each returns the new
// text and a collapsed or forward selection; the caller replaces the block's value with it in one step.
// Positions are UTF-16 indexes; a selection start of -1 means there is no cursor.
#include <QString>

namespace NoteCommands {

struct TextEdit {
    QString text;
    int selectionStart = -1;
    int selectionEnd = -1;
    friend bool operator==(const TextEdit&, const TextEdit&) = default;
};

// Bold ("**"), italic ("*"), strikethrough ("~~"), highlight ("==") and inline code ("`"): inserted as a pair
// at the cursor (the end without one), unwrapped when the selection holds or is surrounded by the pair,
// otherwise wrapped around the selection.
TextEdit applyInlineFormatting(const TextEdit& value, const QString& prefix, const QString& suffix);
// Headings ("# ", "## ", "### "), bullet ("- "), numbered item ("1. ") and quote ("> ") on the line of the
// selection's start (the last line without a cursor): removed when the line has it, else replacing any one
// leading marker.
TextEdit toggleLinePrefix(const TextEdit& value, const QString& prefix);
// Open item, done item, plain line, open item again, on the line of the selection's start (the first line
// without a cursor). Only a lower-case "x" counts as done.
TextEdit toggleChecklist(const TextEdit& value);
// "---\n\n" at the start of a line, else "\n\n---\n\n", at the selection's start (the end without a cursor).
TextEdit insertDivider(const TextEdit& value);

} // namespace NoteCommands
