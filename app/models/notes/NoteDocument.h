#pragma once
// The note editor's document without any widget: the ordered blocks (text, drawing, raw markdown), how a stored
// note becomes blocks and blocks become the saved note, and every structural edit (insertions, moves,
// deletion, templates, the raw-markdown rebuild), each ending in consolidation. The screen keeps one view per
// block, matched by EditorBlock::key, copies typed text and cursors in through setBlockText and re-reads the
// blocks after a structural edit. Results tell the screen whether the note changed (and so becomes dirty).
#include "models/notes/NoteCommands.h"
#include "models/notes/StudyNote.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

enum class NoteBlockType { text, drawing, rawMarkdown };

struct EditorBlock {
    // Stable for the block's life and unique within its document, unlike `id` (text ids may repeat within one
    // millisecond, drawing ids come from stored markers): views are matched to blocks by it.
    quint64 key = 0;
    QString id;
    NoteBlockType type = NoteBlockType::text;
    // A text block's or raw-markdown block's text, as typed.
    QString text;
    // A text block's selection (start <= end), -1 when there is no cursor; consolidation clears it on a merge.
    int selectionStart = -1;
    int selectionEnd = -1;
    // A drawing block's strokes JSON as loaded or last reported by its pad; "" once the pad was cleared.
    std::optional<QString> strokesJson;
    // A drawing block's pen mode.
    bool isEditing = false;
    // Starting height of the block's view in logical pixels: 320 for text and drawing blocks, 180 for raw
    // markdown. Never saved.
    double height = 320;

    [[nodiscard]] bool isText() const { return type == NoteBlockType::text; }
    [[nodiscard]] bool isDrawing() const { return type == NoteBlockType::drawing; }
    [[nodiscard]] bool isRawMarkdown() const { return type == NoteBlockType::rawMarkdown; }
};

// What a save sends, built from the blocks.
struct NoteSaveBody {
    QString content;                    // body, then the drawing-data tail when there are drawings
    QString plainText;                  // the body: drawing markers kept, no tail
    std::optional<QString> drawingData; // none without a drawing that has strokes
};

class NoteDocument {
public:
    using NowMs = std::function<qint64()>;
    // A drawing block's live pad strokes (getStrokesJson) when its pad exists and holds at least one stroke;
    // none otherwise. Without it, every drawing counts by its stored strokesJson.
    using LiveStrokes = std::function<std::optional<QString>(const EditorBlock&)>;

    // The four lines of the table a raw-markdown block starts with when it is given no text.
    static const QString kSampleTable;

    // nowMs gives the epoch milliseconds for new ids; the registry's clock when not given.
    explicit NoteDocument(NowMs nowMs = {});

    [[nodiscard]] const std::vector<EditorBlock>& blocks() const { return _blocks; }
    [[nodiscard]] int size() const { return int(_blocks.size()); }
    [[nodiscard]] const EditorBlock& at(int index) const { return _blocks.at(size_t(index)); }
    // -1 when no block has the key.
    [[nodiscard]] int indexOfKey(quint64 key) const;

    [[nodiscard]] int activeBlockIndex() const { return _activeBlockIndex; }
    // The block that gained focus, or the one an operation placed. Kept as given; consolidation clamps it.
    void setActiveBlockIndex(int index) { _activeBlockIndex = index; }
    // The block a command acts on: the focused block (index of the text or raw-markdown block holding focus,
    // -1 for none), else activeBlockIndex when in range, else the last text block, else 0.
    [[nodiscard]] int resolveActiveBlock(int focusedIndex = -1) const;

    // Replaces every block by those of the note (none: one empty "text_0"), then consolidates. Never a change.
    void load(const std::optional<StudyNote>& note);

    // Restores the invariants: not empty, no two adjacent text blocks (merged), a text block last, the
    // active index clamped. True when a block's text changed through a merge (the note becomes dirty).
    bool consolidate();

    // The typed text and cursor of a text or raw-markdown block. True when the text or selection differs.
    bool setBlockText(int index, const QString& text, int selectionStart = -1, int selectionEnd = -1);
    // A drawing block's strokes as its pad reported them.
    void setStrokes(int index, const std::optional<QString>& strokesJson);
    void setEditing(int index, bool editing);
    // Turns pen mode off on every drawing block; true when one was on.
    bool stopAllEditing();

    // Runs a formatting command on the text block at index with its text and selection, replacing both. False
    // (nothing changed, not dirty) when the index is out of range or the block is not a text block.
    bool applyTextCommand(int index, const std::function<NoteCommands::TextEdit(const NoteCommands::TextEdit&)>& command);

    // "Draw Here": a new drawing in pen mode at target's cursor (replacing a blank text block, splitting a
    // text block at its cursor, or after a drawing or raw-markdown block; appended when target is out of
    // range). Returns the drawing's index, which becomes the active block. Always a change.
    int insertDrawingAtCursor(int target);
    // "Raw MD": a raw-markdown block holding text (the sample table when empty) in place of a blank text
    // block, else after target (appended when out of range). Returns its index. Always a change.
    int insertRawMarkdown(int target, const QString& text = {});
    // One place up or down; false (and not dirty) at the ends.
    bool moveBlockUp(int index);
    bool moveBlockDown(int index);
    // Removes the block and consolidates; none when the index is out of range, else the removed block (so the
    // screen can drop its view and the attachments named "drawing_" + its id).
    std::optional<EditorBlock> deleteBlock(int index);

    // A template's body as a new text block at the end, not merged with the block before it. Returns its index.
    int appendText(const QString& markdown);
    // Every block replaced by one text block "text_0" holding the body; the active index is kept.
    void replaceWithText(const QString& markdown);

    // The whole note as markdown: every drawing as its marker whether or not it has strokes, no tail.
    [[nodiscard]] QString compileFullMarkdown() const;
    // Every block replaced by the blocks of the markdown; each drawing comes back with its current strokes
    // (live pad strokes first) through the drawing data, drawings without a marker at the end.
    void reparseFromMarkdown(const QString& markdown, const QString& noteId, const QString& title,
                             const LiveStrokes& live = {});

    // The save body; live pad strokes replace the stored strokesJson of their blocks.
    NoteSaveBody saveBody(const LiveStrokes& live = {});

    // A text or raw-markdown block with non-blank text, or a drawing with stored or live strokes.
    [[nodiscard]] bool hasContent(const LiveStrokes& live = {}) const;
    // Words of the text and raw-markdown blocks (split at white space runs); drawings count nothing.
    [[nodiscard]] int wordCount() const;
    // Words / 200 rounded up, within 1..999.
    [[nodiscard]] static int readingTime(int words);

private:
    EditorBlock makeText(const QString& id, const QString& text);
    EditorBlock makeDrawing(const QString& id, bool isEditing, const std::optional<QString>& strokesJson);
    EditorBlock makeRawMarkdown(const QString& id, const QString& text);
    QString stampedId(const char* prefix) const;
    [[nodiscard]] bool validIndex(int index) const { return index >= 0 && index < size(); }

    std::vector<EditorBlock> _blocks;
    int _activeBlockIndex = 0;
    quint64 _nextKey = 1;
    NowMs _nowMs;
};
