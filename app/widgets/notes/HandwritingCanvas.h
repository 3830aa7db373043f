#pragma once
// A drawing pad as the note editor embeds it in a drawing block: a card with a header, the paint area and a
// handle that changes the area's height. The pad owns its strokes while it lives and reports each change
// through onStrokesChanged; the editor stores getStrokesJson() and hands the stored text back through
// setInitialStrokesJson. A drawing or resize gesture is reported through onInteractionChanged, which the editor
// turns into the flag its page's DynamicCanvasScrollPhysics reads.
#include "models/notes/DrawingPadState.h"
#include "widgets/notes/DrawingPainter.h"
#include "widgets/notes/HandwritingInput.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QMouseEvent;
class QTabletEvent;
class QTimer;
class QTouchEvent;
class QVBoxLayout;
class HandwritingCanvas;

// The paint area: only it repaints while drawing. It turns stylus, touch and mouse events into the pad's
// recognizer calls, accepting each so that no mouse event is synthesised from a touch or a stylus.
class DrawingPaintArea : public QWidget {
    Q_OBJECT
public:
    explicit DrawingPaintArea(HandwritingCanvas* pad);
    [[nodiscard]] QSize sizeHint() const override;
    // Pointers are handled as drawing input (pen mode with drawing active); otherwise a tap asks for pen mode.
    [[nodiscard]] bool takesDrawing() const;
    // Asks for a repaint of where the stroke being drawn last changed.
    void updateStrokeEnd();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool handleTouch(QTouchEvent* event);
    bool handleTablet(QTabletEvent* event);
    bool handleMouse(QMouseEvent* event);
    // Not drawing: a press may be a tap (pen mode) or the start of a drag, which scrolls the page under the pad.
    void pressNotDrawing(QPointF local, QPointF global);
    void moveNotDrawing(QPointF local, QPointF global);
    // True when the press ended as a tap.
    bool releaseNotDrawing(QPointF local);

    HandwritingCanvas* _pad;
    std::optional<QPointF> _tapStart;
    QPointF _dragLastGlobal;
    bool _dragging = false;
    DrawingPainter::StrokeLayer _layer;
};

// The bar under the paint area; a drag on it changes the area's height.
class DrawingResizeHandle : public QWidget {
    Q_OBJECT
public:
    explicit DrawingResizeHandle(HandwritingCanvas* pad);
    [[nodiscard]] QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    HandwritingCanvas* _pad;
};

class HandwritingCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinHeight = 180;
    static constexpr double kMaxHeight = 950;

    explicit HandwritingCanvas(const QString& initialStrokesJson = {}, double initialHeight = 320,
                               QWidget* parent = nullptr);
    ~HandwritingCanvas() override;

    std::function<void()> onStrokesChanged;
    std::function<void()> onDone;
    std::function<void()> onDelete;
    std::function<void()> onRequestEdit;
    std::function<void(bool active)> onInteractionChanged;

    // Pen mode: the drawing block is being edited.
    void setEditing(bool editing);
    [[nodiscard]] bool isEditing() const { return _editing; }
    // The editor's stored strokes after a rebuild: reloaded only when they are new, not empty, not the pad's
    // own and no stroke is being drawn.
    void setInitialStrokesJson(const QString& json);

    [[nodiscard]] DrawingPadState& state() { return _state; }
    [[nodiscard]] const DrawingPadState& state() const { return _state; }
    [[nodiscard]] QString getStrokesJson() const { return _state.getStrokesJson(); }
    [[nodiscard]] HandwritingGestureRecognizer& recognizer() { return _recognizer; }
    [[nodiscard]] ResizeHandleGestureRecognizer& resizeRecognizer() { return _resize; }
    [[nodiscard]] DrawingPaintArea* paintArea() const { return _paintArea; }

    void setDrawActive(bool active);
    void setCanvasHeight(double height);
    // The controls and the state changed: the header, rows and paint area show it again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class DrawingPaintArea;
    friend class DrawingResizeHandle;
    void wireRecognizers();
    void interactionChanged(bool active);
    void strokesChanged();
    // What the undo, redo and clear buttons show.
    struct HistoryLook {
        bool undo = false;
        bool redo = false;
        bool clear = false;
        bool operator==(const HistoryLook&) const = default;
    };
    [[nodiscard]] HistoryLook historyLook() const;
    void requestEdit();
    void buildControls();
    void rebuildControls() { refresh(); }
    void startRippleTicker();
    void clearCanvas();
    void showEraserSizePicker();
    void setEraserType(EraserType type);
    void setEraserSize(double size);

    DrawingPadState _state;
    HandwritingGestureRecognizer _recognizer;
    ResizeHandleGestureRecognizer _resize;
    QString _initialStrokesJson;
    bool _editing = false;
    QVBoxLayout* _layout = nullptr;
    struct Controls;
    struct ControlsDeleter {
        void operator()(Controls* controls) const;
    };
    std::unique_ptr<Controls, ControlsDeleter> _controls;
    DrawingPaintArea* _paintArea = nullptr;
    DrawingResizeHandle* _handle = nullptr;
    QTimer* _rippleTicker = nullptr;
    std::optional<HistoryLook> _shownHistory;
};
