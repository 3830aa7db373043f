#pragma once
// Who draws on a drawing pad, and the page's scroll freeze while someone does.
//
// HandwritingGestureRecognizer tracks every pointer on the paint area but lets one draw: the first one down,
// except that a stylus takes the pen from a finger (a palm or finger touching first is common). The
// interaction lasts from the first tracked pointer until none is left; its end may be reported twice, so
// receivers treat the flag as a level.
// ResizeHandleGestureRecognizer turns a one-pointer drag on the pad's handle into vertical deltas.
// DynamicCanvasScrollPhysics keeps a scroll area still while a shared flag says a pad is being drawn on.
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>
#include <optional>
#include <set>

class QAbstractScrollArea;

enum class HandwritingPointerKind { touch, mouse, stylus, invertedStylus };

class HandwritingGestureRecognizer {
public:
    std::function<void(QPointF local, QPointF global, HandwritingPointerKind kind)> onStrokeStart;
    std::function<void(QPointF local, QPointF global)> onStrokeUpdate;
    std::function<void(QPointF local, QPointF global)> onStrokeEnd;
    std::function<void()> onStrokeCancel;
    std::function<void(bool active)> onInteractionChanged;

    void pointerDown(qint64 pointer, HandwritingPointerKind kind, QPointF local, QPointF global);
    void pointerMove(qint64 pointer, QPointF local, QPointF global);
    void pointerUp(qint64 pointer, QPointF local, QPointF global);
    void pointerCancel(qint64 pointer);
    // The input system stopped delivering this sequence (a grab was lost, the widget hid).
    void stopTrackingAll();

    [[nodiscard]] std::optional<qint64> activePointer() const { return _activePointer; }
    [[nodiscard]] bool isTracking(qint64 pointer) const { return _trackedPointers.count(pointer) > 0; }
    [[nodiscard]] bool isIdle() const { return _trackedPointers.empty(); }

private:
    void release(qint64 pointer, bool cancelled, QPointF local, QPointF global);

    std::optional<qint64> _activePointer;
    std::optional<HandwritingPointerKind> _activeKind;
    std::set<qint64> _trackedPointers;
};

class ResizeHandleGestureRecognizer {
public:
    std::function<void()> onDragStart;
    std::function<void(double dy)> onDragUpdate;
    std::function<void()> onDragEnd;

    void pointerDown(qint64 pointer, QPointF global);
    void pointerMove(qint64 pointer, QPointF global);
    void pointerUp(qint64 pointer);
    void stopTrackingAll();

    [[nodiscard]] bool isDragging() const { return _activePointer.has_value(); }

private:
    std::optional<qint64> _activePointer;
    std::optional<QPointF> _lastPosition;
};

// Attached to the editor page's scroll area. At every wheel event and every scroll-position change it reads
// drawingActive: while true, wheels are swallowed and any scroll (a drag, a kinetic fling, a scroll to the
// focused field) is put back where the page stood, so the pad keeps its pointer.
class DynamicCanvasScrollPhysics : public QObject {
    Q_OBJECT
public:
    DynamicCanvasScrollPhysics(QAbstractScrollArea* area, std::function<bool()> drawingActive);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void guardValue(int axis, int value);

    QPointer<QAbstractScrollArea> _area;
    std::function<bool()> _drawingActive;
    int _pinned[2] = {0, 0};
    bool _restoring = false;
};
