// The formatting commands over (text, selection), and a command aimed at a block that is not text.
#include "models/notes/NoteCommands.h"
#include "models/notes/NoteDocument.h"

#include <gtest/gtest.h>

namespace {

using NoteCommands::TextEdit;

// Lets a table row name its command as a plain constant; commandRun turns it into the call.
enum class CommandKind { bold, italic, code, h1, h2, h3, bullet, numbered, quote, checklist, divider };

// The eleven kinds come down to four functions. The line prefixes include their trailing space,
// which is part of what gets inserted and removed.
TextEdit commandRun(CommandKind kind, const TextEdit& in) {
    switch (kind) {
    case CommandKind::bold: return NoteCommands::applyInlineFormatting(in, QStringLiteral("**"), QStringLiteral("**"));
    case CommandKind::italic: return NoteCommands::applyInlineFormatting(in, QStringLiteral("*"), QStringLiteral("*"));
    case CommandKind::code: return NoteCommands::applyInlineFormatting(in, QStringLiteral("`"), QStringLiteral("`"));
    case CommandKind::h1: return NoteCommands::toggleLinePrefix(in, QStringLiteral("# "));
    case CommandKind::h2: return NoteCommands::toggleLinePrefix(in, QStringLiteral("## "));
    case CommandKind::h3: return NoteCommands::toggleLinePrefix(in, QStringLiteral("### "));
    case CommandKind::bullet: return NoteCommands::toggleLinePrefix(in, QStringLiteral("- "));
    case CommandKind::numbered: return NoteCommands::toggleLinePrefix(in, QStringLiteral("1. "));
    case CommandKind::quote: return NoteCommands::toggleLinePrefix(in, QStringLiteral("> "));
    case CommandKind::checklist: return NoteCommands::toggleChecklist(in);
    case CommandKind::divider: return NoteCommands::insertDivider(in);
    }
    // Reached only with a value outside the enumerators. Without a default branch, a compiler can
    // warn about a kind that has no case.
    return in;
}

// One call and its full result. Positions are offsets into the text, and -1 for both start and end
// means the block has no cursor.
struct CommandCase {
    const char* name;
    CommandKind kind;
    const char* text;
    int start, end;
    const char* expected;
    int expectedStart, expectedEnd;
};

const CommandCase kCommandCases[] = {
    {"bold in an empty block leaves the cursor between the pairs", CommandKind::bold, "", -1, -1, "****", 2, 2},
    {"bold at a collapsed cursor", CommandKind::bold, "abc def", 3, 3, "abc**** def", 5, 5},
    {"italic without a cursor goes to the end", CommandKind::italic, "ab", -1, -1, "ab**", 3, 3},
    {"bold wraps a selected word, which stays selected", CommandKind::bold, "a word b", 2, 6, "a **word** b", 4, 8},
    {"bold again unwraps from outside", CommandKind::bold, "a **word** b", 4, 8, "a word b", 2, 6},
    {"bold over the whole marked span unwraps inside", CommandKind::bold, "a **word** b", 2, 10, "a word b", 2, 6},
    {"three stars are too short to unwrap and get wrapped", CommandKind::bold, "***", 0, 3, "*******", 2, 5},
    {"italic inside bold markers takes one star off each side", CommandKind::italic, "**w**", 2, 3, "*w*", 1, 2},
    {"a selection over two lines is wrapped as one piece", CommandKind::bold, "a\nb", 0, 3, "**a\nb**", 2, 5},
    {"inline code wraps with backticks", CommandKind::code, "x*y", 0, 3, "`x*y`", 1, 4},
    {"H1 on a heading 1 line removes it and moves the cursor back", CommandKind::h1, "# Title", 7, 7, "Title", 5, 5},
    {"H2 replaces a heading 3 marker", CommandKind::h2, "### x", 5, 5, "## x", 4, 4},
    {"H3 replaces a quote marker and the spaces after it", CommandKind::h3, ">   quote", 2, 2, "### quote", 9, 9},
    {"a bullet replaces a number", CommandKind::bullet, "1. item", 0, 0, "- item", 6, 6},
    {"numbered always writes 1.", CommandKind::numbered, "3. item", 3, 3, "1. item", 7, 7},
    {"quote on a plain line", CommandKind::quote, "text", 1, 1, "> text", 6, 6},
    {"a line marker without a cursor acts on the last line", CommandKind::h1, "a\nb", -1, -1, "a\n# b", 5, 5},
    {"a line marker acts on the line of the selection's start", CommandKind::bullet, "a\nb\nc", 2, 5, "a\n- b\nc", 5, 5},
    {"checklist on an empty block", CommandKind::checklist, "", -1, -1, "- [ ] ", 6, 6},
    {"checklist ticks an open item in place", CommandKind::checklist, "- [ ] ", 6, 6, "- [x] ", 6, 6},
    {"checklist turns a done item plain", CommandKind::checklist, "- [x] task", 8, 8, "task", 2, 2},
    {"checklist without a cursor acts on the first line", CommandKind::checklist, "a\nb", -1, -1, "- [ ] a\nb", 6, 6},
    {"a capital X counts as a plain line", CommandKind::checklist, "- [X] a", 7, 7, "- [ ] - [X] a", 13, 13},
    {"a bullet stays after the inserted item", CommandKind::checklist, "x\n- a", 5, 5, "x\n- [ ] - a", 11, 11},
    {"divider in the middle of a line", CommandKind::divider, "abc", 1, 1, "a\n\n---\n\nbc", 8, 8},
    {"divider at the start of the text", CommandKind::divider, "abc", 0, 0, "---\n\nabc", 5, 5},
    {"divider at the start of a line", CommandKind::divider, "a\nb", 2, 2, "a\n---\n\nb", 7, 7},
    {"divider without a cursor goes to the end", CommandKind::divider, "ab", -1, -1, "ab\n\n---\n\n", 9, 9},
    {"divider keeps the selected text and inserts at its start", CommandKind::divider, "abc", 1, 2, "a\n\n---\n\nbc", 8, 8},
};

TEST(NoteCommandsTest, CommandTable) {
    for (const CommandCase& c : kCommandCases) {
        SCOPED_TRACE(c.name);
        // The selection goes in with the text and comes back with it, so both are checked for each
        // row.
        const TextEdit out = commandRun(c.kind, {QString::fromUtf8(c.text), c.start, c.end});
        EXPECT_EQ(out.text, QString::fromUtf8(c.expected));
        EXPECT_EQ(out.selectionStart, c.expectedStart);
        EXPECT_EQ(out.selectionEnd, c.expectedEnd);
    }
}

// Each result is fed back whole, so a step starts from the cursor the step before it left, not
// from a fresh one. The fourth call shows that the cycle begins again from the emptied text.
TEST(NoteCommandsTest, ChecklistCyclesOpenDonePlain) {
    TextEdit value{QString(), -1, -1};
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        value = NoteCommands::toggleChecklist(value);
        seen << value.text;
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("- [ ] "), QStringLiteral("- [x] "), QString(), QStringLiteral("- [ ] ")}));
}

TEST(NoteCommandsTest, CommandOnDrawingOrRawBlockChangesNothing) {
    // The document asks this function for the time; a fixed answer keeps the test independent of
    // the clock.
    NoteDocument doc([] { return qint64(9); });
    StudyNote note;
    note.content = QStringLiteral("<!--drawing:d1-->\n\nText");
    note.drawingData = QStringLiteral(R"({"type":"multi_block","drawings":{"d1":"[]"}})");
    doc.load(note);
    // The returned index is kept because the insertion decides where the raw block lands.
    const int raw = doc.insertRawMarkdown(0, QStringLiteral("| a |"));
    // Taken after the insertion, so the later comparison covers only what the refused commands
    // might have changed.
    const QString before = doc.compileFullMarkdown();
    const auto bold = [](const TextEdit& v) {
        return NoteCommands::applyInlineFormatting(v, QStringLiteral("**"), QStringLiteral("**"));
    };
    // Makes sure that block 0 really is a drawing; otherwise the refusal below would prove nothing
    // about drawings.
    ASSERT_TRUE(doc.at(0).isDrawing());
    EXPECT_FALSE(doc.applyTextCommand(0, bold));
    EXPECT_FALSE(doc.applyTextCommand(raw, bold));
    // An index past the last block is refused with false as well, not treated as an error.
    EXPECT_FALSE(doc.applyTextCommand(99, bold));
    EXPECT_EQ(doc.compileFullMarkdown(), before);

    // The same command succeeds on the closing text block, so the refusals above come from the
    // target and not from the command. With no cursor set, the empty pair of markers goes to the
    // end of "Text".
    const int text = doc.size() - 1;
    ASSERT_TRUE(doc.at(text).isText());
    EXPECT_TRUE(doc.applyTextCommand(text, bold));
    EXPECT_EQ(doc.at(text).text, QStringLiteral("Text****"));
}

} // namespace
