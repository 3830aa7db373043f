// A note longer than a screen: the editor shows its first screen before the rest of the blocks are built and
// laid out. What it paints there, where Tab goes and what it saves must not tell the difference.
#include "ScreenFixture.h"

#include "models/notes/StudyNote.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteEditorScreen.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"

#include <QImage>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <algorithm>

using testing_support::ScriptedResponse;
using testing_support::waitUntil;

namespace {

constexpr int kLongNoteDrawings = 2;

Json longNoteServerJson() {
    return Json{{"id", "long1"}, {"title", "Saved"}, {"content", "body"}, {"updatedAt", "2025-03-05T21:07:00.000"}};
}

// Ninety days of styled lines with a sketch after the thirtieth and the sixtieth. The strokes are stored with
// spaces and whole numbers, so a pad that reads and writes them back gives other text than was stored.
StudyNote longEditorNote() {
    QString body;
    QString drawings = QStringLiteral(R"({"type":"multi_block","drawings":{)");
    int drawn = 0;
    for (int day = 1; day <= 90; ++day) {
        body += QStringLiteral("## Day %1\n").arg(day);
        body += QStringLiteral("- Read **chapter** %1 and ==mark== the `key` terms\n").arg(day);
        body += QStringLiteral("- [x] Solved the *practice* set\n1. Summary of the day\n> A quote to keep\n---\n\n");
        if (day % 30 == 0 && drawn < kLongNoteDrawings) {
            const QString id = QStringLiteral("sketch%1").arg(drawn);
            body += QStringLiteral("<!--drawing:%1-->\n\n").arg(id);
            QString strokes = QStringLiteral("[");
            for (int s = 0; s < 20; ++s)
                strokes += QStringLiteral(R"(%1{"points": [{"x": %2, "y": 10}, {"x": %3, "y": 40}], "color": 4293571336, "strokeWidth": 3})")
                               .arg(s ? QStringLiteral(", ") : QString())
                               .arg(10 + s * 5)
                               .arg(20 + s * 5);
            strokes += u']';
            if (drawn) drawings += u',';
            drawings += u'"' + id + QStringLiteral("\":") + QString::fromStdString(Json(strokes.toStdString()).dump());
            ++drawn;
        }
    }
    StudyNote note = StudyNote::fromJson(longNoteServerJson());
    note.title = QStringLiteral("Long");
    note.content = body;
    note.drawingData = drawings + QStringLiteral("}}");
    note.attachments << NoteAttachment::fromJson(
        Json{{"id", "att_1"}, {"name", "Board"}, {"url", "data:image/jpeg;base64,AAAA"}, {"type", "image"},
             {"createdAt", "2025-03-05T21:07:00.000"}});
    return note;
}

class NoteEditorLongNoteTest : public ScreenFixture<NoteEditorScreen> {
protected:
    void SetUp() override {
        ScreenFixture::SetUp();
        server->route("GET", "/sync/pull", ScriptedResponse::json(200, Json::object()));
        server->route("PATCH", "/notes/*", ScriptedResponse::json(200, longNoteServerJson()));
        ApiClient::instance().setTokens(QStringLiteral("token-u1"));
        SyncService::instance().setCurrentUserId(QStringLiteral("u1"));
    }

    NoteEditorScreen& openLong() {
        return show([] { return new NoteEditorScreen(longEditorNote()); }, QSize(900, 700));
    }

    // Every block has its view and every text is laid out.
    static bool everythingBuilt(NoteEditorScreen& editor) {
        if (editor.findChildren<NoteDrawingBlockView*>().size() != kLongNoteDrawings) return false;
        if (editor.findChild<QWidget*>(QStringLiteral("noteBlocksPending"))) return false;
        for (NoteGrowingEdit* edit : editor.findChildren<NoteGrowingEdit*>())
            if (!edit->isLaidOut()) return false;
        return true;
    }

    // The document index of the block whose view holds w, -1 for none.
    static int blockIndexOf(NoteEditorScreen& editor, QWidget* w) {
        for (QWidget* p = w; p; p = p->parentWidget()) {
            if (auto* text = qobject_cast<NoteTextBlockView*>(p)) return editor.document().indexOfKey(text->key());
            if (auto* drawing = qobject_cast<NoteDrawingBlockView*>(p))
                return editor.document().indexOfKey(drawing->key());
            if (auto* raw = qobject_cast<NoteRawBlockView*>(p)) return editor.document().indexOfKey(raw->key());
        }
        return -1;
    }

    [[nodiscard]] QList<testing_support::RecordedRequest> patches() const {
        QList<testing_support::RecordedRequest> out;
        for (const auto& r : server->requests())
            if (r.apiPath.startsWith(QStringLiteral("/notes")) && r.method == "PATCH") out << r;
        return out;
    }
};

TEST_F(NoteEditorLongNoteTest, TheFirstScreenIsPaintedAsItWillStayAndTabFollowsTheBlocksOnceAllAreBuilt) {
    NoteEditorScreen& editor = openLong();
    const int blocks = editor.document().size();
    ASSERT_EQ(blocks, 2 * kLongNoteDrawings + 1);
    auto* first = editor.findChild<NoteTextBlockView*>();
    ASSERT_NE(first, nullptr);
    ASSERT_FALSE(everythingBuilt(editor)); // the rest is still to come
    ASSERT_FALSE(first->isLaidOut());
    const QRect top(0, 0, first->width(), 400);
    const QImage before = first->grab(top).toImage();

    ASSERT_TRUE(waitUntil([&] { return everythingBuilt(editor); }, 20000));
    EXPECT_EQ(first->grab(top).toImage(), before);

    // Tab reaches the blocks in their order, then the attachments.
    QList<int> order;
    int lastBlockStop = -1, firstAttachmentStop = -1, position = 0;
    QWidget* start = editor.window();
    for (QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain(), ++position) {
        if (!(w->focusPolicy() & Qt::TabFocus)) continue;
        if (const int index = blockIndexOf(editor, w); index >= 0) {
            order << index;
            lastBlockStop = position;
        } else if (auto* strip = editor.findChild<QWidget*>(QStringLiteral("noteAttachments"));
                   strip && strip->isAncestorOf(w) && firstAttachmentStop < 0) {
            firstAttachmentStop = position;
        }
    }
    ASSERT_FALSE(order.isEmpty());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << order.size();
    EXPECT_EQ(QSet<int>(order.begin(), order.end()).size(), blocks);
    ASSERT_GE(firstAttachmentStop, 0);
    EXPECT_GT(firstAttachmentStop, lastBlockStop);
}

TEST_F(NoteEditorLongNoteTest, WhatIsSavedBeforeTheRestIsBuiltIsWhatIsSavedAfter) {
    // Never shown: only the views of the first screen exist.
    auto early = std::make_unique<NoteEditorScreen>(longEditorNote());
    ASSERT_LT(early->findChildren<NoteDrawingBlockView*>().size(), kLongNoteDrawings);
    testing_support::runTask(early->_handleSave(false));
    early.reset();

    NoteEditorScreen& editor = openLong();
    ASSERT_TRUE(waitUntil([&] { return everythingBuilt(editor); }, 20000));
    testing_support::runTask(editor._handleSave(false));

    const auto sent = patches();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].body, sent[1].body);
    const Json body = sent[1].json();
    ASSERT_TRUE(body.contains("drawingData"));
    EXPECT_NE(body["drawingData"].get<std::string>().find("sketch1"), std::string::npos);
}

TEST_F(NoteEditorLongNoteTest, ScrollingToTheEndBuildsWhatComesIntoView) {
    NoteEditorScreen& editor = openLong();
    auto* page = editor.findChild<QScrollArea*>(QStringLiteral("noteEditorPage"));
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(everythingBuilt(editor));
    page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
    // The blocks the scroll reached are there at once, before any later event.
    EXPECT_EQ(editor.findChildren<NoteDrawingBlockView*>().size(), kLongNoteDrawings);
    ASSERT_TRUE(waitUntil([&] { return everythingBuilt(editor); }, 20000));
}

} // namespace
