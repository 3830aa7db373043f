// The note editor's blocks: one view per block, built as they come into reach, and the commands that
// insert, move and delete blocks or edit the text of the one in use.
#include "screens/notes/editor/NoteEditorScreen.h"

#include "core/Async.h"
#include "models/notes/DrawingPadState.h"
#include "screens/notes/editor/NoteBlockViews.h"
#include "screens/notes/editor/NoteSaveChain.h"
#include "theme/AppTheme.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/Navigator.h"
#include "widgets/navigation/ScrollPage.h"
#include "widgets/notes/HandwritingCanvas.h"
#include "widgets/notes/MarkdownTextEditingController.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Room the opening views cover before the page has a size (a tall window), and the estimates that stand in
// for the heights of views not built yet.
constexpr int kEditorOpeningReach = 1400;
// These figures only size the placeholder under the built views and decide how many views open
// with the page. A raw block of three lines counts 3 * 17 + 60 = 111 pixels until its real view
// replaces the estimate.
constexpr int kEditorDrawingChrome = 110;
constexpr int kEditorRawLine = 17;
constexpr int kEditorRawChrome = 60;

// The widgets at and under root that Tab stops at, in the order of the window's focus chain.
QList<QWidget*> editorTabStops(QWidget* root) {
    // Hidden widgets are listed too, which matters because _buildPendingViews asks for a new
    // view's stops before it shows the view.
    QList<QWidget*> stops;
    QWidget* start = root->window();
    QWidget* w = start;
    // The focus chain is a ring through the whole window, so the walk ends when it is back at its
    // start, and each widget is met once.
    do {
        // The policy is a set of flags: a field with StrongFocus contains the TabFocus bit and is
        // kept, one with ClickFocus alone is not.
        if ((w == root || root->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus)) stops << w;
        w = w->nextInFocusChain();
    } while (w && w != start);
    return stops;
}

// A text block with its live styling and the bullets painted over their hidden markers.
class StyledTextBlockView : public NoteTextBlockView {
public:
    StyledTextBlockView(quint64 key, QWidget* parent) : NoteTextBlockView(key, parent) {
        _highlighter = new MarkdownTextEditingController(document(), this);
    }

protected:
    // The base class goes first because it lays out the lines about to be painted, and the bullets
    // have to lie over finished text. The painter opens on the viewport, where a scroll area's
    // content is drawn.
    void paintEvent(QPaintEvent* event) override {
        NoteTextBlockView::paintEvent(event);
        QPainter p(viewport());
        MarkdownTextEditingController::paintBullets(*this, p, event->rect());
    }

private:
    MarkdownTextEditingController* _highlighter = nullptr;
};
} // namespace

// Reuses the block's view from old or makes one, then brings it in line with the block. The view
// is taken out of old, so after a pass over the whole document old holds just the views whose
// blocks are gone; _syncViews relies on that. The caller puts the view in the layout and in
// _views.
QWidget* NoteEditorScreen::_viewForBlock(int index, QHash<quint64, QPointer<QWidget>>& old) {
    const EditorBlock& b = _document.at(index);
    const int count = _document.size();
    // An unknown key and a view that has since been destroyed both give null here, and both lead
    // to a new view.
    QWidget* view = old.take(b.key);
    if (!view) {
        if (b.isText()) view = _makeTextView(b);
        else if (b.isRawMarkdown()) view = _makeRawView(b);
        else view = _makeDrawingView(b);
    }
    // StyledTextBlockView has no Q_OBJECT of its own, so the cast goes to its base
    // NoteTextBlockView, which has.
    if (auto* text = qobject_cast<NoteTextBlockView*>(view)) {
        text->setFirst(index == 0);
        // A field that already holds the block's text is left alone, so its cursor and selection
        // stay where the user has them. The stored selection is applied only together with new
        // text.
        if (text->toPlainText() != b.text) text->setTextAndSelection(b.text, b.selectionStart, b.selectionEnd);
    } else if (auto* raw = qobject_cast<NoteRawBlockView*>(view)) {
        raw->setPosition(index, count);
        if (raw->edit()->toPlainText() != b.text)
            raw->edit()->setTextAndSelection(b.text, b.selectionStart, b.selectionEnd);
    } else if (auto* drawing = qobject_cast<NoteDrawingBlockView*>(view)) {
        drawing->setPosition(index, count);
        drawing->setEditing(b.isEditing);
        drawing->canvas()->setInitialStrokesJson(b.strokesJson.value_or(QString()));
    }
    return view;
}

// Rebuilds the column in document order after blocks were inserted, moved or deleted. Views are
// matched by key, so a moved block keeps its widget, and afterwards every block has a view and
// nothing is pending.
void NoteEditorScreen::_syncViews() {
    QHash<quint64, QPointer<QWidget>> old = _views;
    // Emptying the layout deletes the layout items and not the widgets, which remain children of
    // the column and can be added again in their new order.
    _views.clear();
    while (QLayoutItem* item = _blocksLayout->takeAt(0)) delete item;
    const int count = _document.size();
    for (int i = 0; i < count; ++i) {
        QWidget* view = _viewForBlock(i, old);
        _blocksLayout->addWidget(view);
        view->show();
        _views.insert(_document.at(i).key, view);
    }
    // Set before the spacer is updated, because the spacer's height is summed from _builtCount
    // onward.
    _builtCount = count;
    _updatePendingSpacer();
    for (const QPointer<QWidget>& gone : std::as_const(old))
        if (gone) {
            // Hidden at once, but deleted from the event loop, so a handler of this view that is
            // still running does not lose its object.
            gone->hide();
            gone->deleteLater();
        }
    _refreshMeta();
    _refreshHeader();
}

// Builds views from the top until their estimated heights pass the reach; the first block is
// always built, since the sum starts at 0. On a screen with 1440 usable pixels the reach is 1440,
// on one with 1000 it stays 1400. Views are appended with addWidget, so this has to run before the
// spacer is in the layout.
void NoteEditorScreen::_buildOpeningViews() {
    // The page has no size yet: enough for the tallest window the screen holds.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int reach = std::max(kEditorOpeningReach, screen ? screen->availableGeometry().height() : 0);
    QHash<quint64, QPointer<QWidget>> none;
    const int count = _document.size();
    int bottom = 0;
    while (_builtCount < count && bottom <= reach) {
        const int i = _builtCount;
        bottom += _estimatedBlockHeight(_document.at(i)) + _blocksLayout->spacing();
        QWidget* view = _viewForBlock(i, none);
        _blocksLayout->addWidget(view);
        view->show();
        _views.insert(_document.at(i).key, view);
        ++_builtCount;
    }
    _updatePendingSpacer();
}

// Builds every missing view up to and including lastIndex. Built views always form an unbroken run
// from block 0, which is what lets _builtCount alone tell where to go on. An index past the end is
// cut to the last block, and -1 builds nothing.
void NoteEditorScreen::_buildPendingViews(int lastIndex) {
    lastIndex = std::min(lastIndex, _document.size() - 1);
    if (_builtCount > lastIndex) return;
    QHash<quint64, QPointer<QWidget>> none;
    while (_builtCount <= lastIndex) {
        const int i = _builtCount;
        QWidget* view = _viewForBlock(i, none);
        // The spacer stands right after the built views, so inserting at i puts the view before
        // it; appending would put the view below the empty room.
        _blocksLayout->insertWidget(i, view);
        _views.insert(_document.at(i).key, view);
        ++_builtCount;
        // A widget made now joins the end of the window's Tab chain: its stops go where they would have been
        // had it been built with the page, after those of the block before it.
        QWidget* anchor = nullptr;
        // Looks backwards for the nearest block that has a Tab stop and takes its last one. If no
        // earlier block has any, the line found as noteMetaLine is the anchor.
        for (int k = i - 1; k >= 0 && !anchor; --k)
            if (QWidget* before = _views.value(_document.at(k).key).data()) {
                const QList<QWidget*> stops = editorTabStops(before);
                if (!stops.isEmpty()) anchor = stops.back();
            }
        if (!anchor) anchor = _page->column()->findChild<QPushButton*>(QStringLiteral("noteMetaLine"));
        // The anchor moves along with each stop: stops a and b after anchor x give x, a, b, while
        // a fixed anchor would give x, b, a. The list is taken once, before setTabOrder starts to
        // change the chain it was read from.
        for (QWidget* stop : editorTabStops(view)) {
            if (anchor) QWidget::setTabOrder(anchor, stop);
            anchor = stop;
        }
        // Shown at the column's width, so its text is laid out once, at the width it keeps.
        view->resize(_blocksColumn->width(), view->height());
        view->show();
    }
    _updatePendingSpacer();
}

void NoteEditorScreen::_buildPendingViewsInReach() {
    // With the page scrolled to 500 and a viewport 800 high, the reach is 500 + 2 * 800 = 2100.
    if (!_hasPendingViews() || !_pendingSpacer || !_page->widget()) return;
    // The part in view and one more view's height below it.
    const int reach = _page->verticalScrollBar()->value() + 2 * _page->viewport()->height();
    // The spacer's top in page coordinates is where the next view will stand, and is on the same
    // scale as the scroll bar's value.
    int bottom = _pendingSpacer->mapTo(_page->widget(), QPoint(0, 0)).y();
    while (_hasPendingViews() && bottom <= reach) {
        const int index = _builtCount;
        _buildPendingViews(index);
        // The new view's height is added from its size hint, because the layout may not have
        // placed it yet and the spacer's position would still be the old one.
        if (QWidget* view = _views.value(_document.at(index).key).data())
            bottom += view->sizeHint().height() + _blocksLayout->spacing();
    }
}

// Builds the remaining views one per turn of the event loop, so input and painting get their
// chance in between. The flag keeps a single timer queued however often this is called.
void NoteEditorScreen::_schedulePendingBuild() {
    if (_pendingBuildQueued || !_hasPendingViews()) return;
    _pendingBuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call at the end, which would otherwise return at the guard and stop
        // the chain after one view. The check that follows is needed because another path may have
        // built the rest meanwhile.
        _pendingBuildQueued = false;
        if (!_hasPendingViews()) return;
        _buildPendingViews(_builtCount);
        _schedulePendingBuild();
    });
}

// Counts line breaks, not wrapped lines, so a long paragraph is estimated as one line. With a line
// spacing of 18, a text with four breaks counts 5 * 18 + 10 = 100. A drawing's height is first
// brought into the range the canvas allows.
int NoteEditorScreen::_estimatedBlockHeight(const EditorBlock& block) const {
    if (block.isDrawing())
        return int(std::clamp(block.height, HandwritingCanvas::kMinHeight, HandwritingCanvas::kMaxHeight)) +
               kEditorDrawingChrome;
    static const int textLine = QFontMetrics(AppTheme::font(15, 400)).lineSpacing();
    const int lines = int(block.text.count(u'\n')) + 1;
    return block.isText() ? lines * textLine + 10 : lines * kEditorRawLine + kEditorRawChrome;
}

// Keeps one empty widget below the built views, as tall as the missing ones are estimated to be,
// so the page's scroll range is roughly right from the start. Two pending blocks of 100 and 111
// with a spacing of 8 give 227.
void NoteEditorScreen::_updatePendingSpacer() {
    if (!_hasPendingViews()) {
        if (_pendingSpacer) {
            // When _syncViews leads here the layout is already empty, and removeWidget simply
            // finds nothing to take out.
            _blocksLayout->removeWidget(_pendingSpacer);
            delete _pendingSpacer;
            _pendingSpacer = nullptr;
        }
        return;
    }
    if (!_pendingSpacer) {
        _pendingSpacer = new QWidget(_blocksColumn);
        _pendingSpacer->setObjectName(QStringLiteral("noteBlocksPending"));
        _blocksLayout->addWidget(_pendingSpacer);
        _pendingSpacer->show();
    }
    int height = 0;
    for (int i = _builtCount; i < _document.size(); ++i)
        height += _estimatedBlockHeight(_document.at(i)) + _blocksLayout->spacing();
    _pendingSpacer->setFixedHeight(height);
}

// The text goes in before the signals are connected, so filling a new view never counts as an
// edit. The handlers hold the key and not the index, which changes when blocks are moved. Cursor
// and selection signals are connected too, so the document knows where a text command applies.
NoteTextBlockView* NoteEditorScreen::_makeTextView(const EditorBlock& block) {
    auto* view = new StyledTextBlockView(block.key, _blocksColumn);
    view->setTextAndSelection(block.text, block.selectionStart, block.selectionEnd);
    const quint64 key = block.key;
    connect(view, &QPlainTextEdit::textChanged, this, [this, key] { _onTextEdited(key); });
    connect(view, &QPlainTextEdit::cursorPositionChanged, this, [this, key] { _onTextEdited(key); });
    connect(view, &QPlainTextEdit::selectionChanged, this, [this, key] { _onTextEdited(key); });
    return view;
}

NoteRawBlockView* NoteEditorScreen::_makeRawView(const EditorBlock& block) {
    auto* view = new NoteRawBlockView(block.key, _blocksColumn);
    view->edit()->setTextAndSelection(block.text, block.selectionStart, block.selectionEnd);
    const quint64 key = block.key;
    // Only text changes are connected here; the selection is stored along with them, not on each
    // cursor move.
    connect(view->edit(), &QPlainTextEdit::textChanged, this, [this, key] { _onTextEdited(key); });
    connect(view->moves.up, &QToolButton::clicked, this, [this, key] { _moveBlockUp(_document.indexOfKey(key)); });
    connect(view->moves.down, &QToolButton::clicked, this,
            [this, key] { _moveBlockDown(_document.indexOfKey(key)); });
    connect(view->copy, &QToolButton::clicked, this, [this, key] {
        const int index = _document.indexOfKey(key);
        // Takes the block's whole text from the document, whatever is selected in the field.
        const QString text = index >= 0 ? _document.at(index).text : QString();
        QGuiApplication::clipboard()->setText(text);
        _snack(QStringLiteral("Raw markdown copied to clipboard"), int(SnackKind::Neutral), 1000);
    });
    connect(view->remove, &QToolButton::clicked, this, [this, key] {
        async::startDetached(_confirmDeleteBlock(_document.indexOfKey(key)), QStringLiteral("note block delete"));
    });
    return view;
}

// Wires the pad to the document. Each callback finds its block again by key when it runs, so it
// still hits the right one after moves and does nothing to strokes or pen mode once the block is
// gone.
NoteDrawingBlockView* NoteEditorScreen::_makeDrawingView(const EditorBlock& block) {
    auto* view = new NoteDrawingBlockView(block.key, block.strokesJson.value_or(QString()), block.height, _blocksColumn);
    const quint64 key = block.key;
    QPointer<NoteDrawingBlockView> weak(view);
    HandwritingCanvas* canvas = view->canvas();
    canvas->onStrokesChanged = [this, key, weak] {
        const int index = _document.indexOfKey(key);
        if (index < 0) return;
        _document.setStrokes(index, weak ? std::optional<QString>(weak->canvas()->getStrokesJson()) : std::nullopt);
        _markDirty();
    };
    // Pen mode changes reach the pad after its own handler has returned.
    const auto setEditing = [this, key](bool editing) {
        QTimer::singleShot(0, this, [this, key, editing] {
            // Looked up when the timer fires, since the block may have moved or been deleted after
            // the pad asked.
            const int index = _document.indexOfKey(key);
            if (index < 0) return;
            // The document is changed first, because _refreshHeader reads pen mode from its blocks
            // to decide whether Done shows.
            _document.setEditing(index, editing);
            if (auto* v = qobject_cast<NoteDrawingBlockView*>(_views.value(key).data())) v->setEditing(editing);
            _refreshHeader();
        });
    };
    canvas->onDone = [setEditing] { setEditing(false); };
    canvas->onRequestEdit = [setEditing] { setEditing(true); };
    canvas->onDelete = [this, key] {
        async::startDetached(_confirmDeleteBlock(_document.indexOfKey(key)), QStringLiteral("note sketch delete"));
    };
    canvas->onInteractionChanged = [this](bool active) { _drawingActive = active; };
    connect(view->penLink, &QToolButton::clicked, this, [this, key, setEditing] {
        const int index = _document.indexOfKey(key);
        if (index >= 0) setEditing(!_document.at(index).isEditing);
    });
    connect(view->remove, &QToolButton::clicked, this, [this, key] {
        async::startDetached(_confirmDeleteBlock(_document.indexOfKey(key)), QStringLiteral("note sketch delete"));
    });
    connect(view->moves.up, &QToolButton::clicked, this, [this, key] { _moveBlockUp(_document.indexOfKey(key)); });
    connect(view->moves.down, &QToolButton::clicked, this,
            [this, key] { _moveBlockDown(_document.indexOfKey(key)); });
    return view;
}

// Carries a user's edit from the view to the document. _runTextCommand goes the other way, and the
// isSyncing check keeps that from coming back here as an edit.
void NoteEditorScreen::_onTextEdited(quint64 key) {
    QWidget* view = _views.value(key).data();
    NoteGrowingEdit* edit = qobject_cast<NoteTextBlockView*>(view);
    if (!edit)
        if (auto* raw = qobject_cast<NoteRawBlockView*>(view)) edit = raw->edit();
    if (!edit || edit->isSyncing()) return;
    const int index = _document.indexOfKey(key);
    if (index < 0) return;
    const QTextCursor cursor = edit->textCursor();
    // Kept to tell a changed text from a changed selection, as only the former needs the meta line
    // refreshed.
    const QString before = _document.at(index).text;
    if (!_document.setBlockText(index, edit->toPlainText(), cursor.selectionStart(), cursor.selectionEnd())) return;
    if (before != _document.at(index).text) _refreshMeta();
    _markDirty();
}

void NoteEditorScreen::_onBlockFocused(quint64 key) {
    const int index = _document.indexOfKey(key);
    if (index >= 0) _document.setActiveBlockIndex(index);
}

// Gives the text or raw block that holds the keyboard focus, or -1. In a raw block the focus sits
// on a child, hence the ancestor test. Drawings are passed over, so focus in a pad also gives -1,
// as does focus in the title.
int NoteEditorScreen::_focusedBlockIndex() const {
    // The window's focus widget, so a window that is not active still tells where its keyboard focus stands.
    const QWidget* focused = window()->focusWidget();
    if (!focused) return -1;
    for (auto it = _views.cbegin(); it != _views.cend(); ++it) {
        const QWidget* view = it.value().data();
        if (!view || qobject_cast<const NoteDrawingBlockView*>(view)) continue;
        if (view == focused || view->isAncestorOf(focused)) return _document.indexOfKey(it.key());
    }
    return -1;
}

int NoteEditorScreen::_getActiveBlockIndex() const {
    return _document.resolveActiveBlock(_focusedBlockIndex());
}

// Moves the focus to the screen itself, but only from the title or the blocks; focus elsewhere,
// such as on a toolbar button, stays.
void NoteEditorScreen::_dismissInput() {
    const QWidget* focused = window()->focusWidget();
    if (focused && (focused == _title || _blocksColumn->isAncestorOf(focused))) setFocus(Qt::OtherFocusReason);
}

bool NoteEditorScreen::_isKeyboardActive() const {
    const QWidget* focused = window()->focusWidget();
    return focused && (focused == _title || (_focusedBlockIndex() >= 0));
}

// Applies the command to the document and then copies the result into the view. Since
// setTextAndSelection is ignored by _onTextEdited, the meta line and the dirty state have to be
// updated here.
void NoteEditorScreen::_runTextCommand(
    const std::function<NoteCommands::TextEdit(const NoteCommands::TextEdit&)>& command) {
    const int index = _getActiveBlockIndex();
    // The active block may lie below the built ones; its view has to exist before the result can
    // be shown in it.
    _buildPendingViews(index);
    if (!_document.applyTextCommand(index, command)) return;
    const EditorBlock& b = _document.at(index);
    if (auto* view = qobject_cast<NoteTextBlockView*>(_views.value(b.key).data()))
        view->setTextAndSelection(b.text, b.selectionStart, b.selectionEnd);
    _refreshMeta();
    _markDirty();
}

void NoteEditorScreen::_insertDrawingAtCursor() {
    _buildAllPendingViews();
    // Read before _dismissInput, which takes the focus out of the block; afterwards
    // _focusedBlockIndex would give -1 and the place of insertion would be lost.
    const int target = _getActiveBlockIndex();
    _dismissInput();
    _document.insertDrawingAtCursor(target);
    _syncViews();
    _markDirty();
}

void NoteEditorScreen::_insertRawMarkdownBlock(const QString& markdown) {
    _buildAllPendingViews();
    const int target = _getActiveBlockIndex();
    _dismissInput();
    _document.insertRawMarkdown(target, markdown);
    _syncViews();
    _markDirty();
}

void NoteEditorScreen::_moveBlockUp(int index) {
    _buildAllPendingViews();
    // When the document refuses the move, the views and the dirty state stay untouched.
    if (!_document.moveBlockUp(index)) return;
    _syncViews();
    _markDirty();
}

void NoteEditorScreen::_moveBlockDown(int index) {
    _buildAllPendingViews();
    if (!_document.moveBlockDown(index)) return;
    _syncViews();
    _markDirty();
}

QCoro::Task<> NoteEditorScreen::_confirmDeleteBlock(int index) {
    // Covers the -1 that indexOfKey gives the callers when the block is already gone.
    if (index < 0 || index >= _document.size()) co_return;
    // The screen can be closed while the dialog is open. After the await no member may be touched
    // until this pointer has been checked.
    QPointer<NoteEditorScreen> self(this);
    const bool drawing = _document.at(index).isDrawing();
    QCoro::Task<bool> asking =
        drawing ? showConfirmDeleteDialog(this, QStringLiteral("Handwritten Sketch"),
                                          QStringLiteral("This sketch block will be removed from this note."))
                : showConfirmDeleteDialog(this, QStringLiteral("Block"),
                                          QStringLiteral("This block will be removed from the document."));
    const bool yes = co_await std::move(asking);
    if (!yes || !self) co_return;
    _deleteBlock(index);
}

void NoteEditorScreen::_deleteBlock(int index) {
    _buildAllPendingViews();
    // The removed block is handed back because its kind and id are still needed once the document
    // no longer has it.
    const std::optional<EditorBlock> removed = _document.deleteBlock(index);
    if (!removed) return;
    if (removed->isDrawing()) {
        // A drawing's attachment is found by name: the block with id "a1" has the attachment
        // "drawing_a1".
        const QString named = QStringLiteral("drawing_") + removed->id;
        _attachments.removeIf([&](const NoteAttachment& a) { return a.id == named; });
        _refreshAttachments();
    }
    _syncViews();
    _markDirty();
}

// Gives the document a way to read strokes straight from the pads. The function captures this, so
// it is valid only while the screen lives. An empty pad gives nullopt, not an empty list.
NoteDocument::LiveStrokes NoteEditorScreen::_liveStrokes() const {
    return [this](const EditorBlock& block) -> std::optional<QString> {
        auto* view = qobject_cast<NoteDrawingBlockView*>(_views.value(block.key).data());
        // Tells a block not reached yet from one without a view for another reason: with four
        // views built, block 6 is read from its stored strokes. An unknown key has index -1 and
        // never passes this test.
        if (!view && block.isDrawing() && _document.indexOfKey(block.key) >= _builtCount) {
            // Not built yet: what its pad will hold once it is, read from the same stored strokes.
            DrawingPadState pad;
            pad.loadInitialStrokes(block.strokesJson.value_or(QString()));
            if (pad.strokes.empty()) return std::nullopt;
            return pad.getStrokesJson();
        }
        if (!view || view->canvas()->state().strokes.empty()) return std::nullopt;
        return view->canvas()->getStrokesJson();
    };
}

void NoteEditorScreen::_reparseDocumentFromMarkdown(const QString& markdown) {
    _buildAllPendingViews();
    _dismissInput();
    // The strokes are read from the pads during this call, so it has to come before _syncViews,
    // which retires the views of blocks that are gone. A note without an id yet passes an empty
    // one.
    _document.reparseFromMarkdown(markdown, _chain->noteId().value_or(QString()), _title->text(), _liveStrokes());
    _syncViews();
    _markDirty();
}
