// The editor's document: loading a stored note into blocks, consolidation, insertions, moves, deletion, the
// raw-markdown round trip and the save body.
#include "models/notes/NoteContent.h"
#include "models/notes/NoteDocument.h"

#include <gtest/gtest.h>

namespace {

// The two stroke lists differ only in their points, so a drawing that received the other one's
// strokes shows up as the wrong letter in docRender.
const QString kDocStrokesA = QStringLiteral(R"([{"points":[[1.0,2.0]],"color":4293571336,"strokeWidth":3.0}])");
const QString kDocStrokesB = QStringLiteral(R"([{"points":[[5.0,6.0]],"color":4293571336,"strokeWidth":3.0}])");

// The fixed clock makes generated ids predictable: a block created while editing ends in _777. Two
// blocks of one kind made this way share an id, so the tests tell them apart by position.
NoteDocument docMake() { return NoteDocument([] { return qint64(777); }); }

// "T:id:text", "D:id:strokes" (strokes as A, B, "" or "-" for none, "*" when editing), "R:id:text".
QString docRender(const NoteDocument& doc) {
    QStringList parts;
    // Draws the whole block list as one line, so a single comparison checks kinds, order, ids,
    // strokes and the editing state together.
    for (const EditorBlock& b : doc.blocks()) {
        if (b.isDrawing()) {
            // Missing strokes and an empty stroke string are different states and print
            // differently: "-" for a drawing just inserted, nothing for a pad that was loaded or
            // cleared without strokes. Strokes that match neither constant are printed as they
            // are.
            QString strokes = !b.strokesJson ? QStringLiteral("-")
                              : *b.strokesJson == kDocStrokesA ? QStringLiteral("A")
                              : *b.strokesJson == kDocStrokesB ? QStringLiteral("B")
                                                               : *b.strokesJson;
            parts << QStringLiteral("D:") + b.id + u':' + strokes + (b.isEditing ? QStringLiteral("*") : QString());
        } else {
            QString text = b.text;
            // Line breaks are written as a backslash and an n, so the expected strings in the
            // tables need a doubled backslash.
            text.replace(u'\n', QStringLiteral("\\n"));
            parts << (b.isText() ? QStringLiteral("T:") : QStringLiteral("R:")) + b.id + u':' + text;
        }
    }
    return parts.join(QStringLiteral(" | "));
}

// Builds drawing data in the form that maps ids to stroke strings. The strokes are stored as a
// string inside the JSON, not as a nested array. Saved data is compared with this output as text,
// so key order and spacing count too.
QString docData(const std::vector<std::pair<QString, QString>>& drawings) {
    Json map = Json::object();
    for (const auto& [id, strokes] : drawings) map[json::toStd(id)] = json::toStd(strokes);
    Json data = Json::object();
    data["type"] = "multi_block";
    data["drawings"] = map;
    return json::fromStd(json::dump(data));
}

// An absent drawingData is a case of its own, apart from data that is present but unreadable.
struct DocLoadCase {
    const char* name;
    QString content;
    std::optional<QString> drawingData;
    const char* expected;
};

TEST(NoteDocumentTest, LoadingTable) {
    // Loaded text blocks are numbered by their count among text blocks, so "Intro, drawing, Outro"
    // gives text_0 and text_1. In each row the list ends with a text block; where the content does
    // not supply one, an empty block with a clock-based id is added. A marker whose id has no
    // entry takes the first drawing: "y" gets the strokes of "a", and then only "b" is appended.
    const DocLoadCase cases[] = {
        {"text, drawing, text", QStringLiteral("Intro\n\n<!--drawing:d1-->\n\nOutro"), docData({{"d1", kDocStrokesA}}),
         "T:text_0:Intro | D:d1:A | T:text_1:Outro"},
        {"a marker last gets an empty text block after it", QStringLiteral("Intro<!--drawing:d1-->"),
         docData({{"d1", kDocStrokesA}}), "T:text_0:Intro | D:d1:A | T:text_777:"},
        {"a marker first gets no text block before it", QStringLiteral("<!--drawing:d1-->\n\nOutro"),
         docData({{"d1", kDocStrokesA}}), "D:d1:A | T:text_0:Outro"},
        {"adjacent markers stay adjacent", QStringLiteral("<!--drawing:a-->\n\n  \n<!--drawing:b-->"),
         docData({{"a", kDocStrokesA}, {"b", kDocStrokesB}}), "D:a:A | D:b:B | T:text_777:"},
        {"an unnamed drawing is appended, a blank one dropped", QStringLiteral("X\n\n<!--drawing:a-->\n\nY"),
         docData({{"a", kDocStrokesA}, {"blank", QStringLiteral("  ")}, {"u", kDocStrokesB}}),
         "T:text_0:X | D:a:A | T:text_1:Y | D:u:B | T:text_777:"},
        {"no marker: the text, then every drawing", QStringLiteral("Just text"),
         docData({{"a", kDocStrokesA}, {"b", kDocStrokesB}}), "T:text_0:Just text | D:a:A | D:b:B | T:text_777:"},
        {"empty content with drawings", QString(), docData({{"a", kDocStrokesA}}), "T:text_0: | D:a:A | T:text_777:"},
        {"empty content, no drawings", QString(), std::nullopt, "T:text_0:"},
        {"a marker takes the old single drawing, which is not appended again", QStringLiteral("<!--drawing:x-->"),
         kDocStrokesA, "D:x:A | T:text_777:"},
        {"a marker takes the first drawing, which is not appended again", QStringLiteral("<!--drawing:y-->\n\nZ"),
         docData({{"a", kDocStrokesA}, {"b", kDocStrokesB}}), "D:y:A | T:text_0:Z | D:b:B | T:text_777:"},
        {"a marker without any drawing data gets an empty pad", QStringLiteral("A<!--drawing:m-->B"), std::nullopt,
         "T:text_0:A | D:m: | T:text_1:B"},
        {"unreadable drawing data is the old single drawing", QStringLiteral("<!--drawing:k-->"),
         QStringLiteral("not json"), "D:k:not json | T:text_777:"},
        {"HTML is turned to markdown first", QStringLiteral("<p>x &amp; y<br>z</p>"), std::nullopt,
         "T:text_0:x & y\\nz"},
    };
    for (const DocLoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        StudyNote note;
        note.content = c.content;
        note.drawingData = c.drawingData;
        // A new document for each row, so no ids or blocks carry over from the row before.
        NoteDocument doc = docMake();
        doc.load(note);
        EXPECT_EQ(docRender(doc), QString::fromUtf8(c.expected));
    }
    NoteDocument none = docMake();
    // No note at all gives the same result as an empty one: a single empty text block, which is
    // also the active one.
    none.load(std::nullopt);
    EXPECT_EQ(docRender(none), QStringLiteral("T:text_0:"));
    EXPECT_EQ(none.activeBlockIndex(), 0);
}

TEST(NoteDocumentTest, LoadReadsTheTailWhenTheFieldIsBlankAndSavesEachDrawingOnce) {
    // A note stored by an older editor: a bare stroke array as its drawing data, under a marker.
    StudyNote note;
    // The strokes are packed as URL-safe base64 into a comment at the end of the content. Loading
    // must take that comment out, or it would show up as text.
    note.content = QStringLiteral("Intro\n\n<!--drawing:old-->\n\n<!--drawing_data:") +
                   QString::fromLatin1(kDocStrokesA.toUtf8().toBase64(QByteArray::Base64UrlEncoding)) + QStringLiteral("-->");
    // A field of nothing but spaces counts as absent, which is what makes the loader turn to the
    // comment in the content.
    note.drawingData = QStringLiteral("   ");
    NoteDocument doc = docMake();
    doc.load(note);
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:Intro | D:old:A | T:text_777:"));
    // Saving moves the old form to the current one: the plain text keeps the marker without the
    // packed comment, and the bare stroke array is stored under the marker's id.
    const NoteSaveBody body = doc.saveBody();
    EXPECT_EQ(body.plainText, QStringLiteral("Intro\n\n<!--drawing:old-->"));
    EXPECT_EQ(body.drawingData, docData({{"old", kDocStrokesA}}));
}

TEST(NoteDocumentTest, ConsolidationMergesNeighbouringTextBlocks) {
    // The changed flag tells whether the first block's text became different, not whether blocks
    // were joined. For "A" and " \n" the blank second block is dropped, yet the result is false
    // because "A" stays as it was.
    struct {
        const char* first;
        const char* second;
        const char* merged;
        bool changed;
    } const cases[] = {{"A", "B", "A\\n\\nB", true}, {"  ", "B", "B", true}, {"A", " \n", "A", false}, {"", "", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.merged);
        NoteDocument doc = docMake();
        doc.replaceWithText(QString::fromUtf8(c.first));
        // Sets a cursor at 1 so that the end of the loop can tell a kept selection from a reset
        // one.
        doc.setBlockText(0, QString::fromUtf8(c.first), 1, 1);
        doc.appendText(QString::fromUtf8(c.second));
        EXPECT_EQ(doc.consolidate(), c.changed);
        EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:") + QString::fromUtf8(c.merged));
        // Offsets into the old text mean nothing once the text has changed, so the selection goes
        // back to -1. An unchanged text keeps its cursor.
        EXPECT_EQ(doc.at(0).selectionStart, c.changed ? -1 : 1);
    }
    NoteDocument doc = docMake();
    StudyNote note;
    note.content = QStringLiteral("A<!--drawing:d-->B");
    doc.load(note);
    // The index 5 lies past the three blocks; consolidate pulls it back to the last one, 2.
    doc.setActiveBlockIndex(5);
    doc.consolidate();
    EXPECT_EQ(doc.activeBlockIndex(), 2);
}

// The active value is checked twice: as the index returned for the new drawing and as the
// document's active block.
struct DocInsertCase {
    const char* name;
    const char* text;
    int cursor;
    const char* expected;
    int active;
};

TEST(NoteDocumentTest, DrawHereSplitsAtTheCursor) {
    // A cursor strictly inside the text splits it, and the white space around the cut is dropped:
    // "alpha   beta" at 7 is cut into "alpha  " and " beta", which become "alpha" and "beta". A
    // cursor at 0 or -1 leaves the block whole, with its id, after the drawing. A blank block does
    // not survive at all, so the text after the drawing has a new id.
    const DocInsertCase cases[] = {
        {"between two words", "alpha beta", 5, "T:text_0:alpha | D:drawing_777:-* | T:text_777:beta", 1},
        {"white space on both sides is dropped", "alpha   beta", 7, "T:text_0:alpha | D:drawing_777:-* | T:text_777:beta", 1},
        {"a blank rest makes no second block", "alpha   ", 5, "T:text_0:alpha | D:drawing_777:-* | T:text_777:", 1},
        {"cursor at the start: before the block", "alpha", 0, "D:drawing_777:-* | T:text_0:alpha", 0},
        {"no cursor: before the block", "alpha", -1, "D:drawing_777:-* | T:text_0:alpha", 0},
        {"cursor at the end: after the block", "alpha", 5, "T:text_0:alpha | D:drawing_777:-* | T:text_777:", 1},
        {"a blank block is replaced", "  ", 1, "D:drawing_777:-* | T:text_777:", 0},
    };
    for (const DocInsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        NoteDocument doc = docMake();
        doc.setBlockText(0, QString::fromUtf8(c.text), c.cursor, c.cursor);
        EXPECT_EQ(doc.insertDrawingAtCursor(0), c.active);
        EXPECT_EQ(docRender(doc), QString::fromUtf8(c.expected));
        EXPECT_EQ(doc.activeBlockIndex(), c.active);
    }

    // After a drawing, and with no usable target, the new drawing follows or goes last.
    NoteDocument doc = docMake();
    StudyNote note;
    note.content = QStringLiteral("<!--drawing:d-->\n\nB");
    doc.load(note);
    // Block 0 is a drawing and has no cursor to split at, so the new one goes straight after it,
    // at 1.
    EXPECT_EQ(doc.insertDrawingAtCursor(0), 1);
    // There is no block 42, so the drawing goes last, at 3, and an empty text block is added to
    // close the list.
    EXPECT_EQ(doc.insertDrawingAtCursor(42), 3);
    EXPECT_EQ(docRender(doc), QStringLiteral("D:d: | D:drawing_777:-* | T:text_0:B | D:drawing_777:-* | T:text_777:"));

    // An appended template left two text blocks side by side: their merge moves the new drawing up by one, and
    // the active block follows the drawing.
    NoteDocument appended = docMake();
    appended.replaceWithText(QStringLiteral("A"));
    // appendText returns the new block's index, 1, and the cursor at 1 splits "B C" into "B" and
    // "C". For a moment the list is A, B, drawing, C with the drawing at 2; joining A and B brings
    // it to 1, so the returned index must be worked out after the merge.
    appended.setBlockText(appended.appendText(QStringLiteral("B C")), QStringLiteral("B C"), 1, 1);
    EXPECT_EQ(appended.insertDrawingAtCursor(1), 1);
    EXPECT_EQ(appended.activeBlockIndex(), 1);
    EXPECT_EQ(docRender(appended), QStringLiteral("T:text_0:A\\n\\nB | D:drawing_777:-* | T:text_777:C"));
}

TEST(NoteDocumentTest, RawMarkdownGoesAfterTheWholeBlockWithTheSampleTable) {
    NoteDocument doc = docMake();
    // The cursor at 3 lies inside a word to show that a raw block, unlike a drawing, does not
    // split the text.
    doc.setBlockText(0, QStringLiteral("alpha beta"), 3, 3);
    // Without a second argument the block is filled with the sample table.
    EXPECT_EQ(doc.insertRawMarkdown(0), 1);
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:alpha beta | R:rawmd_777:") +
                                  QString(NoteDocument::kSampleTable).replace(u'\n', QStringLiteral("\\n")) +
                                  QStringLiteral(" | T:text_777:"));
    EXPECT_EQ(NoteDocument::kSampleTable, QStringLiteral("| Subject | Status | Score |\n| :--- | :--- | :--- |\n"
                                                         "| Math | Complete | 96% |\n| Physics | Review | 88% |"));
    // A new raw block starts with this height without the caller setting one.
    EXPECT_DOUBLE_EQ(doc.at(1).height, 180.0);

    NoteDocument blank = docMake();
    // A blank text block is replaced, so the raw block takes index 0 and a new empty text block
    // follows it.
    EXPECT_EQ(blank.insertRawMarkdown(0, QStringLiteral("$x$")), 0);
    EXPECT_EQ(docRender(blank), QStringLiteral("R:rawmd_777:$x$ | T:text_777:"));
}

TEST(NoteDocumentTest, MovesMergeTextAndStopAtTheEnds) {
    StudyNote note;
    note.content = QStringLiteral("A\n\n<!--drawing:d-->\n\nB");
    note.drawingData = docData({{"d", kDocStrokesA}});
    NoteDocument doc = docMake();
    doc.load(note);
    // Kept to show that a refused move leaves the list as it was, with no merging as a side
    // effect.
    const QString before = docRender(doc);
    EXPECT_FALSE(doc.moveBlockUp(0));
    EXPECT_FALSE(doc.moveBlockDown(doc.size() - 1));
    // The index one past the end is refused, although a block stands above that position.
    EXPECT_FALSE(doc.moveBlockUp(doc.size()));
    EXPECT_EQ(docRender(doc), before);

    // Moving the drawing up makes A and B neighbours, and they merge at once into one block that
    // keeps the id text_0.
    EXPECT_TRUE(doc.moveBlockUp(1));
    EXPECT_EQ(docRender(doc), QStringLiteral("D:d:A | T:text_0:A\\n\\nB"));
    // The active block follows the moved drawing, here to 0 and after the move down to 1.
    EXPECT_EQ(doc.activeBlockIndex(), 0);
    // The move does not bring back the old split: the merged text stays one block. The drawing is
    // now last, so an empty text block is added after it.
    EXPECT_TRUE(doc.moveBlockDown(0));
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:A\\n\\nB | D:d:A | T:text_777:"));
    EXPECT_EQ(doc.activeBlockIndex(), 1);
}

TEST(NoteDocumentTest, DeletingASketchJoinsItsNeighbours) {
    StudyNote note;
    note.content = QStringLiteral("A\n\n<!--drawing:d-->\n\nB");
    note.drawingData = docData({{"d", kDocStrokesA}});
    NoteDocument doc = docMake();
    doc.load(note);
    // Indexes outside the list, below and above, give an empty result and delete nothing.
    EXPECT_FALSE(doc.deleteBlock(-1));
    EXPECT_FALSE(doc.deleteBlock(3));
    // The removed block is handed back, so a caller can still read its id after it has left the
    // list.
    const std::optional<EditorBlock> removed = doc.deleteBlock(1);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id, QStringLiteral("d"));
    // With the sketch gone, the texts on both sides are neighbours and merge with a blank line
    // between them.
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:A\\n\\nB"));

    note.content = QStringLiteral("<!--drawing:d-->\n\nB");
    // Loading again replaces the earlier blocks completely, so the same document can serve for the
    // second case.
    doc.load(note);
    doc.deleteBlock(0);
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:B"));
}

TEST(NoteDocumentTest, RawMarkdownRoundTrip) {
    StudyNote note;
    note.content = QStringLiteral("A\n\n<!--drawing:d1-->\n\nB\n\n<!--drawing:d2-->");
    // The empty strokes of d2 let the later steps show that a marker survives without any strokes.
    note.drawingData = docData({{"d1", kDocStrokesA}, {"d2", QString()}});
    NoteDocument doc = docMake();
    doc.load(note);
    // The last block is the blank text that loading put after d2; the raw block replaces it and
    // leaves no gap in the compiled markdown.
    doc.insertRawMarkdown(doc.size() - 1, QStringLiteral("| raw |"));
    const QString markdown = doc.compileFullMarkdown();
    EXPECT_EQ(markdown, QStringLiteral("A\n\n<!--drawing:d1-->\n\nB\n\n<!--drawing:d2-->\n\n| raw |"));

    // Applied unchanged: every drawing keeps its strokes (live ones first); the raw block comes back as text.
    const NoteDocument::LiveStrokes live = [](const EditorBlock& b) -> std::optional<QString> {
        // An answer overrides the stored strokes, while an empty result falls back to them. So d2
        // takes B from here and d1 keeps its stored A.
        if (b.id == QLatin1String("d2")) return kDocStrokesB;
        return std::nullopt;
    };
    doc.reparseFromMarkdown(markdown, QStringLiteral("n1"), QStringLiteral("T"), live);
    // Compiled markdown does not record that a piece was raw, so "| raw |" returns as an ordinary
    // text block, numbered text_2.
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:A | D:d1:A | T:text_1:B | D:d2:B | T:text_2:| raw |"));

    // Without d1's marker, d1 comes back at the end.
    doc.setStrokes(3, QString());
    // Here d2 has just been cleared and no live source is passed. Its marker keeps it as an empty
    // pad, whereas d1 is recovered from the document's own blocks, strokes included, so removing a
    // marker from the markdown does not lose a drawing.
    doc.reparseFromMarkdown(QStringLiteral("A\n\nB\n\n<!--drawing:d2-->"), QString(), QString());
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:A\\n\\nB | D:d2: | D:d1:A | T:text_777:"));
    // With no marker left at all, every drawing follows the text, strokes or not.
    doc.reparseFromMarkdown(QStringLiteral("only text"), QString(), QString());
    // The recovered drawings keep the order they had in the document, d2 before d1, not the order
    // of their ids.
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:only text | D:d2: | D:d1:A | T:text_777:"));
}

TEST(NoteDocumentTest, SaveBodyUsesLiveStrokesAndSkipsEmptyDrawings) {
    StudyNote note;
    // Three drawings and a blank closing text, for three outcomes: d1 will be cleared, d2 gets
    // live strokes, and d3 had none from the start.
    note.content = QStringLiteral("A\n\n<!--drawing:d1-->\n\n<!--drawing:d2-->\n\n<!--drawing:d3-->\n\n  ");
    note.drawingData = docData({{"d1", kDocStrokesA}, {"d2", kDocStrokesA}, {"d3", QString()}});
    NoteDocument doc = docMake();
    doc.load(note);
    doc.insertRawMarkdown(doc.size() - 1, QStringLiteral("raw"));
    // The pad of d2 was redrawn; the pad of d1 was cleared.
    doc.setStrokes(1, QString());
    const NoteDocument::LiveStrokes live = [](const EditorBlock& b) -> std::optional<QString> {
        // For d1 this gives no answer, so the empty string just stored in the block decides, not
        // the strokes it was loaded with.
        if (b.id == QLatin1String("d2")) return kDocStrokesB;
        return std::nullopt;
    };
    EXPECT_TRUE(doc.hasContent(live));
    const NoteSaveBody body = doc.saveBody(live);
    // Drawings without strokes lose their marker as well as their data, so no marker is saved that
    // points at nothing.
    EXPECT_EQ(body.plainText, QStringLiteral("A\n\n<!--drawing:d2-->\n\nraw"));
    EXPECT_EQ(body.drawingData, docData({{"d2", kDocStrokesB}}));
    // The rendered content has to come from the same three remaining blocks, with the live strokes
    // of d2, as the plain text does.
    const NoteContent::Rendered expected = NoteContent::render({{NoteContent::BlockKind::text, QString(), QStringLiteral("A")},
                                                                {NoteContent::BlockKind::drawing, QStringLiteral("d2"), kDocStrokesB},
                                                                {NoteContent::BlockKind::rawMarkdown, QString(), QStringLiteral("raw")}});
    EXPECT_EQ(body.content, expected.content);
    // The live strokes are now held in the block too. It is still at index 2, so the skipped d1
    // was left out of the save but not taken out of the document.
    EXPECT_EQ(doc.at(2).strokesJson, kDocStrokesB);

    NoteDocument empty = docMake();
    // White space alone is not content, yet the save body returns it untrimmed, and the drawing
    // data is absent rather than an empty map.
    empty.setBlockText(0, QStringLiteral(" \n "));
    EXPECT_FALSE(empty.hasContent());
    const NoteSaveBody blank = empty.saveBody();
    EXPECT_EQ(blank.plainText, QStringLiteral(" \n "));
    EXPECT_FALSE(blank.drawingData);
}

TEST(NoteDocumentTest, CountsTemplatesAndTheActiveBlock) {
    StudyNote note;
    note.content = QStringLiteral("one two\n three\n\n<!--drawing:d-->");
    note.drawingData = docData({{"d", kDocStrokesA}});
    NoteDocument doc = docMake();
    doc.load(note);
    doc.insertRawMarkdown(0, QStringLiteral("x  y"));
    // Three words from the text and two from the raw block. The line break and the double space
    // add no empty words, and the drawing counts for nothing.
    EXPECT_EQ(doc.wordCount(), 5);
    // The result has a floor of 1, even for an empty note, and the largest input here stops at
    // 999.
    EXPECT_EQ(NoteDocument::readingTime(0), 1);
    EXPECT_EQ(NoteDocument::readingTime(201), 2);
    EXPECT_EQ(NoteDocument::readingTime(250000), 999);

    // The focused block wins, then the remembered one, then the last text block.
    EXPECT_EQ(doc.resolveActiveBlock(1), 1);
    doc.setActiveBlockIndex(2);
    EXPECT_EQ(doc.resolveActiveBlock(), 2);
    EXPECT_EQ(doc.resolveActiveBlock(2), 2);
    // The index 9 does not exist, so the remembered block is passed over and the closing text
    // block is chosen.
    doc.setActiveBlockIndex(9);
    EXPECT_EQ(doc.resolveActiveBlock(), doc.size() - 1);

    // A template appended stays its own block; a template in place of the note is one "text_0".
    const int appended = doc.appendText(QStringLiteral("# T\n"));
    // The new block stands beside another text block without being merged. A later consolidation,
    // such as the one in insertDrawingAtCursor, would join them and shift the indexes.
    EXPECT_EQ(appended, doc.size() - 1);
    EXPECT_TRUE(doc.at(appended - 1).isText());
    // The text is taken over as given, including its trailing line break, and all earlier blocks
    // are dropped, drawings too.
    doc.replaceWithText(QStringLiteral("# T\n"));
    EXPECT_EQ(docRender(doc), QStringLiteral("T:text_0:# T\\n"));
}

} // namespace
