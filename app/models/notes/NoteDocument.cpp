/*
 * Turns a stored note into an ordered vector of blocks, edits that vector and writes it back out
 * as note content. load splits the text at drawing markers and pairs each marker with strokes,
 * while saveBody hands the blocks to NoteContent::render. Insertions and moves change the vector
 * first and then call consolidate, which can merge or append blocks, so they find their block
 * again by key instead of trusting an index taken earlier. appendText and replaceWithText leave
 * the vector exactly as they made it. saveBody and reparseFromMarkdown take live pad strokes
 * through a callback and prefer them to stored ones when they are not empty.
 */
#include "models/notes/NoteDocument.h"

#include "core/Clock.h"
#include "core/Json.h"
#include "models/notes/NoteContent.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// The id under which readDrawings files a single old drawing; load looks it up by this exact text.
const QString kDocLegacyDrawing = QStringLiteral("legacy_drawing");

bool docIsBlank(const QString& text) { return text.trimmed().isEmpty(); }

// Cuts only the end, so indentation at the start of the text before a split survives, which
// trimmed() would remove.
QString docTrimEnd(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) --end;
    return text.left(end);
}

QString docTrimStart(const QString& text) {
    qsizetype start = 0;
    while (start < text.size() && text[start].isSpace()) ++start;
    return text.mid(start);
}

} // namespace

const QString NoteDocument::kSampleTable = QStringLiteral("| Subject | Status | Score |\n"
                                                          "| :--- | :--- | :--- |\n"
                                                          "| Math | Complete | 96% |\n"
                                                          "| Physics | Review | 88% |");

NoteDocument::NoteDocument(NowMs nowMs) : _nowMs(std::move(nowMs)) {
    // The clock is looked up on every call, not captured here, so ids follow whatever
    // Clock::current() is at that moment.
    if (!_nowMs) _nowMs = [] { return Clock::current().nowMs(); };
    _blocks.push_back(makeText(QStringLiteral("text_0"), QString()));
}

EditorBlock NoteDocument::makeText(const QString& id, const QString& text) {
    EditorBlock block;
    // The counter is not reset when the blocks are replaced, so a key from before a load can never
    // match a block made after it.
    block.key = _nextKey++;
    block.id = id;
    block.type = NoteBlockType::text;
    block.text = text;
    return block;
}

EditorBlock NoteDocument::makeDrawing(const QString& id, bool isEditing, const std::optional<QString>& strokesJson) {
    EditorBlock block;
    block.key = _nextKey++;
    block.id = id;
    block.type = NoteBlockType::drawing;
    block.strokesJson = strokesJson;
    block.isEditing = isEditing;
    return block;
}

EditorBlock NoteDocument::makeRawMarkdown(const QString& id, const QString& text) {
    EditorBlock block;
    block.key = _nextKey++;
    block.id = id;
    block.type = NoteBlockType::rawMarkdown;
    block.text = text;
    block.height = 180;
    return block;
}

// Two calls within one millisecond give the same id, so code in this class that must find a block
// again uses its key.
QString NoteDocument::stampedId(const char* prefix) const {
    return QLatin1String(prefix) + QString::number(_nowMs());
}

// Gives -1 for a block that consolidate merged into the one above it; the move methods rely on
// that to notice the merge.
int NoteDocument::indexOfKey(quint64 key) const {
    for (int i = 0; i < size(); ++i)
        if (_blocks[size_t(i)].key == key) return i;
    return -1;
}

int NoteDocument::resolveActiveBlock(int focusedIndex) const {
    // A focused drawing is passed over here, but the stored active index on the next line may
    // still name a drawing.
    if (validIndex(focusedIndex) && !at(focusedIndex).isDrawing()) return focusedIndex;
    if (validIndex(_activeBlockIndex)) return _activeBlockIndex;
    for (int i = size() - 1; i >= 0; --i)
        if (at(i).isText()) return i;
    return 0;
}

void NoteDocument::load(const std::optional<StudyNote>& note) {
    _blocks.clear();
    NoteContent::DrawingMap drawings;
    if (note) {
        std::optional<QString> data;
        // The note's own drawing data wins; the tail inside the content is read only when that
        // field is absent or blank.
        if (note->drawingData && !docIsBlank(*note->drawingData)) data = note->drawingData;
        else data = NoteContent::extractDrawingDataFromContent(note->content);
        if (data && !docIsBlank(*data)) drawings = NoteContent::readDrawings(*data);
    }
    // Empty content alone is not enough to stop here: a note made only of drawings still has to
    // get them back.
    if (!note || (note->content.isEmpty() && drawings.empty())) {
        _blocks.push_back(makeText(QStringLiteral("text_0"), QString()));
        return;
    }

    static const QRegularExpression tail(QStringLiteral("<!--drawing_data:[^>]*-->"));
    // The colon directly after "drawing" keeps this pattern from matching a drawing_data tail.
    static const QRegularExpression marker(QStringLiteral("<!--drawing:([^>]+)-->"));
    QString body = NoteContent::formatRawContent(note->content);
    body.remove(tail);
    body = body.trimmed();

    int textCounter = 0;
    const auto addText = [&](const QString& text) {
        _blocks.push_back(makeText(QStringLiteral("text_") + QString::number(textCounter++), text));
    };
    QRegularExpressionMatchIterator it = marker.globalMatch(body);
    if (!it.hasNext()) {
        // Added even when the body is empty, so the drawings then follow an empty text_0.
        addText(body);
        for (const auto& [id, strokes] : drawings) _blocks.push_back(makeDrawing(id, false, strokes));
    } else {
        QSet<QString> named;
        // First entry per id, so a note with many drawings loads in time linear in its markers.
        QHash<QString, qsizetype> byId;
        byId.reserve(qsizetype(drawings.size()));
        // Walks backwards so that the earliest entry is written last and wins: for ids a, b, a the
        // index of a is first 2 and ends as 0.
        for (qsizetype i = qsizetype(drawings.size()) - 1; i >= 0; --i) byId[drawings[size_t(i)].first] = i;
        qsizetype p = 0;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (m.capturedStart() > p) {
                // Trimming drops the blank lines that joined the blocks on saving, so "A", a
                // marker and "B" come back as three blocks and not with blank text between them.
                const QString between = body.mid(p, m.capturedStart() - p).trimmed();
                if (!between.isEmpty()) addText(between);
            }
            const QString id = m.captured(1).trimmed();
            named.insert(id);
            // A marker whose own drawing is missing takes the old single drawing or the first one; that
            // drawing is then named too, or it would come back once more at the end and be saved twice.
            QString strokes;
            if (const auto own = byId.constFind(id); own != byId.constEnd()) {
                strokes = drawings[size_t(*own)].second;
            } else if (!drawings.empty()) {
                const auto legacy = byId.constFind(kDocLegacyDrawing);
                const auto& taken = legacy != byId.constEnd() ? drawings[size_t(*legacy)] : drawings.front();
                strokes = taken.second;
                named.insert(taken.first);
            }
            _blocks.push_back(makeDrawing(id, false, strokes));
            p = m.capturedEnd();
        }
        const QString rest = body.mid(p).trimmed();
        if (!rest.isEmpty()) addText(rest);
        // Drawings that no marker claimed go to the end so their strokes are not lost. Blank ones
        // are dropped here, unlike in the branch without markers, which keeps them all.
        for (const auto& [id, strokes] : drawings)
            if (!named.contains(id) && !docIsBlank(strokes)) _blocks.push_back(makeDrawing(id, false, strokes));
    }
    if (_blocks.empty()) addText(QString());
    consolidate();
}

// The upper block of a merge survives with its key and id, and the lower one disappears. Dropping
// a blank text block or appending the final empty one does not count as a change. The active index
// is only clamped, not shifted along with its block, so callers that care set it afterwards.
bool NoteDocument::consolidate() {
    if (_blocks.empty()) {
        _blocks.push_back(makeText(stampedId("text_"), QString()));
        return false;
    }
    bool changed = false;
    size_t i = 0;
    while (i + 1 < _blocks.size()) {
        // Both references are taken anew each round, because the erase below moves the elements
        // behind them.
        EditorBlock& first = _blocks[i];
        const EditorBlock& second = _blocks[i + 1];
        if (!first.isText() || !second.isText()) {
            ++i;
            continue;
        }
        const bool firstBlank = docIsBlank(first.text);
        if (!docIsBlank(second.text)) {
            first.text = firstBlank ? second.text : first.text + QStringLiteral("\n\n") + second.text;
            // Old offsets would point into a different text after the merge; the lower block's
            // selection is not carried over either.
            first.selectionStart = first.selectionEnd = -1;
            changed = true;
        }
        // i stays where it is after the erase, so a whole run folds into its first block: "A", "",
        // "B" becomes "A", "B" and then one block with a blank line between the two.
        _blocks.erase(_blocks.begin() + qsizetype(i) + 1);
    }
    if (!_blocks.back().isText()) _blocks.push_back(makeText(stampedId("text_"), QString()));
    if (_activeBlockIndex >= size()) _activeBlockIndex = size() - 1;
    if (_activeBlockIndex < 0) _activeBlockIndex = 0;
    return changed;
}

// Does not consolidate, so typing or emptying a block never changes the block structure.
bool NoteDocument::setBlockText(int index, const QString& text, int selectionStart, int selectionEnd) {
    if (!validIndex(index) || at(index).isDrawing()) return false;
    EditorBlock& block = _blocks[size_t(index)];
    if (block.text == text && block.selectionStart == selectionStart && block.selectionEnd == selectionEnd)
        return false;
    block.text = text;
    block.selectionStart = selectionStart;
    block.selectionEnd = selectionEnd;
    return true;
}

void NoteDocument::setStrokes(int index, const std::optional<QString>& strokesJson) {
    if (validIndex(index) && at(index).isDrawing()) _blocks[size_t(index)].strokesJson = strokesJson;
}

void NoteDocument::setEditing(int index, bool editing) {
    if (validIndex(index) && at(index).isDrawing()) _blocks[size_t(index)].isEditing = editing;
}

bool NoteDocument::stopAllEditing() {
    bool any = false;
    for (EditorBlock& block : _blocks) {
        // The flag has to be read before the next line clears it.
        any = any || block.isEditing;
        block.isEditing = false;
    }
    return any;
}

// Unlike setBlockText this refuses raw markdown. It returns true even when the command hands back
// the same text.
bool NoteDocument::applyTextCommand(int index,
                                    const std::function<NoteCommands::TextEdit(const NoteCommands::TextEdit&)>& command) {
    if (!validIndex(index) || !at(index).isText()) return false;
    EditorBlock& block = _blocks[size_t(index)];
    const NoteCommands::TextEdit result = command({block.text, block.selectionStart, block.selectionEnd});
    block.text = result.text;
    block.selectionStart = result.selectionStart;
    block.selectionEnd = result.selectionEnd;
    return true;
}

int NoteDocument::insertDrawingAtCursor(int target) {
    EditorBlock drawing = makeDrawing(stampedId("drawing_"), true, std::nullopt);
    // Read before the drawing is moved into the vector; it is the means of finding the drawing
    // after consolidate.
    const quint64 key = drawing.key;
    if (validIndex(target) && at(target).isText()) {
        EditorBlock& block = _blocks[size_t(target)];
        // A copy, because block.text is overwritten with the first half before the second half is
        // cut from this.
        const QString text = block.text;
        const int c = block.selectionStart;
        if (docIsBlank(text)) {
            block = std::move(drawing);
        } else if (c > 0 && c < text.size()) {
            // With "Hello world" and the cursor at 5 this leaves "Hello", then the drawing, then a
            // new block "world". The block is finished before the insert, which may reallocate the
            // vector and invalidate the reference.
            block.text = docTrimEnd(text.left(c));
            block.selectionStart = block.selectionEnd = -1;
            const QString rest = docTrimStart(text.mid(c));
            _blocks.insert(_blocks.begin() + target + 1, std::move(drawing));
            if (!rest.isEmpty()) _blocks.insert(_blocks.begin() + target + 2, makeText(stampedId("text_"), rest));
        } else {
            // A cursor at 0 or none at all (-1) puts the drawing before the text, a cursor at or
            // past the end puts it after.
            _blocks.insert(_blocks.begin() + (c <= 0 ? target : target + 1), std::move(drawing));
        }
    } else if (validIndex(target)) {
        _blocks.insert(_blocks.begin() + target + 1, std::move(drawing));
    } else {
        _blocks.push_back(std::move(drawing));
    }
    consolidate();
    // A drawing is never merged, so its key is always found here.
    _activeBlockIndex = indexOfKey(key);
    return _activeBlockIndex;
}

// Never splits the target's text, whatever its cursor. The sample table replaces only a truly
// empty text; one made of spaces is kept as given.
int NoteDocument::insertRawMarkdown(int target, const QString& text) {
    EditorBlock raw = makeRawMarkdown(stampedId("rawmd_"), text.isEmpty() ? kSampleTable : text);
    const quint64 key = raw.key;
    if (validIndex(target) && at(target).isText() && docIsBlank(at(target).text))
        _blocks[size_t(target)] = std::move(raw);
    else if (validIndex(target))
        _blocks.insert(_blocks.begin() + target + 1, std::move(raw));
    else
        _blocks.push_back(std::move(raw));
    consolidate();
    _activeBlockIndex = indexOfKey(key);
    return _activeBlockIndex;
}

bool NoteDocument::moveBlockUp(int index) {
    if (index <= 0 || index >= size()) return false;
    std::swap(_blocks[size_t(index)], _blocks[size_t(index) - 1]);
    const quint64 key = at(index - 1).key;
    consolidate();
    _activeBlockIndex = indexOfKey(key);
    // The moved text was absorbed by the text above. With text A, drawing D, text B, moving index
    // 2 up gives A, B, D; B merges into A and the active index becomes 2 - 2 = 0.
    if (_activeBlockIndex < 0) _activeBlockIndex = std::clamp(index - 2, 0, size() - 1);
    return true;
}

bool NoteDocument::moveBlockDown(int index) {
    if (index < 0 || index >= size() - 1) return false;
    std::swap(_blocks[size_t(index)], _blocks[size_t(index) + 1]);
    const quint64 key = at(index + 1).key;
    consolidate();
    // The position can differ from index + 1: with text A, drawing D, text B, moving D down gives
    // A, B, D, the texts merge, and D ends at 1, followed by a new empty text block.
    _activeBlockIndex = indexOfKey(key);
    // A text block moved down may have merged into the one above it: its text now lives there.
    if (_activeBlockIndex < 0) _activeBlockIndex = std::clamp(index, 0, size() - 1);
    return true;
}

// The block is moved out before the erase so it can be returned whole. Text blocks on either side
// of it then merge, and deleting the sole block leaves one new empty text block.
std::optional<EditorBlock> NoteDocument::deleteBlock(int index) {
    if (!validIndex(index)) return std::nullopt;
    EditorBlock removed = std::move(_blocks[size_t(index)]);
    _blocks.erase(_blocks.begin() + index);
    consolidate();
    return removed;
}

// The new block stays separate only until the next consolidate, for example from a move, which
// joins it to a text block directly above.
int NoteDocument::appendText(const QString& markdown) {
    _blocks.push_back(makeText(stampedId("text_"), markdown));
    return size() - 1;
}

void NoteDocument::replaceWithText(const QString& markdown) {
    _blocks.clear();
    _blocks.push_back(makeText(QStringLiteral("text_0"), markdown));
}

// The markers carry only ids, so strokes have to travel separately, as reparseFromMarkdown does.
// Empty blocks add nothing, which keeps the final empty text block from leaving blank lines at the
// end.
QString NoteDocument::compileFullMarkdown() const {
    QString out;
    const auto add = [&](const QString& piece) {
        if (!out.isEmpty()) out += QStringLiteral("\n\n");
        out += piece;
    };
    for (const EditorBlock& block : _blocks) {
        if (block.isDrawing()) add(QStringLiteral("<!--drawing:") + block.id + QStringLiteral("-->"));
        else if (!block.text.isEmpty()) add(block.text);
    }
    return out;
}

// Collects the strokes of the current blocks into drawing data and sends them with the markdown
// through load, so parsing follows the same path as for a stored note. The strokes must be
// gathered first, since load clears the blocks.
void NoteDocument::reparseFromMarkdown(const QString& markdown, const QString& noteId, const QString& title,
                                       const LiveStrokes& live) {
    Json map = Json::object();
    for (const EditorBlock& block : _blocks) {
        if (!block.isDrawing()) continue;
        std::optional<QString> strokes = live ? live(block) : std::nullopt;
        if (!strokes || strokes->isEmpty()) strokes = block.strokesJson;
        // A drawing without strokes is entered as "" too, because load gives a marker whose id is
        // missing from the data the strokes of another drawing.
        map[json::toStd(block.id)] = json::toStd(strokes.value_or(QString()));
    }
    Json data = Json::object();
    data["type"] = "multi_block";
    data["drawings"] = std::move(map);

    StudyNote note;
    note.id = noteId;
    note.title = title;
    note.content = markdown;
    // This text is never blank, so load does not go looking for a tail inside the markdown.
    note.drawingData = json::fromStd(json::dump(data));
    load(note);
}

// Not const, because non-empty pad strokes are also stored in their block. An empty live result
// leaves the stored strokes in force, so clearing a pad must reach the block through setStrokes.
NoteSaveBody NoteDocument::saveBody(const LiveStrokes& live) {
    std::vector<NoteContent::Block> pieces;
    pieces.reserve(_blocks.size());
    for (EditorBlock& block : _blocks) {
        if (!block.isDrawing()) {
            pieces.push_back({block.isText() ? NoteContent::BlockKind::text : NoteContent::BlockKind::rawMarkdown,
                              block.id, block.text});
            continue;
        }
        QString strokes;
        if (std::optional<QString> fromPad = live ? live(block) : std::nullopt; fromPad && !fromPad->isEmpty()) {
            block.strokesJson = *fromPad;
            strokes = *fromPad;
        } else if (block.strokesJson && !block.strokesJson->isEmpty()) {
            strokes = *block.strokesJson;
        }
        pieces.push_back({NoteContent::BlockKind::drawing, block.id, strokes});
    }
    NoteContent::Rendered rendered = NoteContent::render(pieces);
    return {std::move(rendered.content), std::move(rendered.plainText), std::move(rendered.drawingData)};
}

bool NoteDocument::hasContent(const LiveStrokes& live) const {
    for (const EditorBlock& block : _blocks) {
        if (block.isDrawing()) {
            // Stored strokes are checked first, so the pad is asked only when they cannot settle
            // the answer.
            if (block.strokesJson && !block.strokesJson->isEmpty()) return true;
            if (live) {
                const std::optional<QString> strokes = live(block);
                if (strokes && !strokes->isEmpty()) return true;
            }
        } else if (!docIsBlank(block.text)) {
            return true;
        }
    }
    return false;
}

int NoteDocument::wordCount() const {
    int words = 0;
    for (const EditorBlock& block : _blocks)
        if (!block.isDrawing()) words += NoteContent::countWords(block.text);
    return words;
}

int NoteDocument::readingTime(int words) { return NoteContent::readingTime(words); }
