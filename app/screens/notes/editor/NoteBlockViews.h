#pragma once
// The views of the note editor's blocks. Text is plain text only: a paste takes the clipboard's text and a copy
// gives text, never markup; the styling comes from a highlighter and never changes the text. Each view keeps
// the key of the block it shows; the editor wires its controls.
#include <QFrame>
#include <QPlainTextEdit>

class HandwritingCanvas;
class NoteLazyTextLayout;
class QElapsedTimer;
class QLabel;
class QToolButton;

// A borderless plain-text field that is as tall as its text (at least minLines lines) and never scrolls.
//
// A long text is not laid out all at once: until it is, lines not laid out yet count at one line's height,
// the lines painted are laid out first (with every line above them, so they stand where they will stay), and
// the rest follows a slice at a time between frames, the field growing to its real height as it goes.
class NoteGrowingEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NoteGrowingEdit(int minLines, QWidget* parent = nullptr);
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
    // Replaces the text and puts the cursor as given (start < 0: at the start), without the caller's
    // listeners hearing it when they check isSyncing().
    void setTextAndSelection(const QString& text, int start, int end);
    [[nodiscard]] bool isSyncing() const { return _syncing; }
    [[nodiscard]] int contentHeight() const;
    // What a copy or a drag carries: the selected text only.
    QMimeData* createMimeDataFromSelection() const override;
    // True once every line is laid out.
    [[nodiscard]] bool isLaidOut() const;
    // Lays out lines not laid out yet until clock passes budgetMs; true when none is left.
    bool layOutSlice(const QElapsedTimer& clock, qint64 budgetMs);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();
    void queueLayout();
    NoteLazyTextLayout* _layout = nullptr;
    int _minLines;
    int _lastHeight = -1;
    bool _syncing = false;
};

class NoteTextBlockView : public NoteGrowingEdit {
    Q_OBJECT
public:
    NoteTextBlockView(quint64 key, QWidget* parent = nullptr);
    [[nodiscard]] quint64 key() const { return _key; }
    // The long hint on the first block, "Continue writing..." on the others.
    void setFirst(bool first);

private:
    quint64 _key;
};

// The up and down buttons of a drawing or raw-markdown block's header.
struct NoteBlockMoveButtons {
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    void show(int index, int count) const;
};

class NoteRawBlockView : public QFrame {
    Q_OBJECT
public:
    NoteRawBlockView(quint64 key, QWidget* parent = nullptr);
    [[nodiscard]] quint64 key() const { return _key; }
    [[nodiscard]] NoteGrowingEdit* edit() const { return _edit; }
    void setPosition(int index, int count) { moves.show(index, count); }

    NoteBlockMoveButtons moves;
    QToolButton* copy = nullptr;
    QToolButton* remove = nullptr;

private:
    quint64 _key;
    NoteGrowingEdit* _edit = nullptr;
};

class NoteDrawingBlockView : public QFrame {
    Q_OBJECT
public:
    NoteDrawingBlockView(quint64 key, const QString& strokesJson, double height, QWidget* parent = nullptr);
    [[nodiscard]] quint64 key() const { return _key; }
    [[nodiscard]] HandwritingCanvas* canvas() const { return _canvas; }
    void setPosition(int index, int count) { moves.show(index, count); }
    // Pen mode: the link reads "Done Drawing", else "Edit with Pencil"; the pad follows.
    void setEditing(bool editing);

    NoteBlockMoveButtons moves;
    QToolButton* penLink = nullptr;
    QToolButton* remove = nullptr;

private:
    quint64 _key;
    HandwritingCanvas* _canvas = nullptr;
};
