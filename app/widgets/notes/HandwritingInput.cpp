/*
 * Decides which pointer may draw on a pad or drag its handle, and pins a page's scroll position
 * while a shared test says drawing is on. A pointer id first joins the tracked set and may then
 * become the one active pointer, whose events alone reach the stroke callbacks. Ups and cancels
 * meet in release(), which ends the stroke before it reports the interaction over. The scroll
 * guard knows neither recognizer: it asks its callback at each wheel event and scroll change, and
 * _pinned holds the last position seen while the answer was no.
 */
#include "widgets/notes/HandwritingInput.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QScroller>

void HandwritingGestureRecognizer::pointerDown(qint64 pointer, HandwritingPointerKind kind, QPointF local,
                                               QPointF global) {
    if (_trackedPointers.count(pointer) > 0) return; // a repeated press of a pointer already down
    _trackedPointers.insert(pointer);
    if (_trackedPointers.size() == 1 && onInteractionChanged) onInteractionChanged(true);
    // Finger 1 down, then stylus 2: stroke 1 is cancelled, stroke 2 starts, and finger 1 stays
    // tracked but its moves are ignored. A second finger, or a stylus arriving while a mouse
    // draws, is tracked without drawing.
    if (_activePointer) {
        const bool stylus = kind == HandwritingPointerKind::stylus || kind == HandwritingPointerKind::invertedStylus;
        if (!(stylus && _activeKind == HandwritingPointerKind::touch)) return;
        if (onStrokeCancel) onStrokeCancel();
    }
    _activePointer = pointer;
    _activeKind = kind;
    if (onStrokeStart) onStrokeStart(local, global, kind);
}

void HandwritingGestureRecognizer::pointerMove(qint64 pointer, QPointF local, QPointF global) {
    if (_activePointer != pointer) return;
    if (onStrokeUpdate) onStrokeUpdate(local, global);
}

void HandwritingGestureRecognizer::pointerUp(qint64 pointer, QPointF local, QPointF global) {
    release(pointer, false, local, global);
}

void HandwritingGestureRecognizer::pointerCancel(qint64 pointer) { release(pointer, true, {}, {}); }

void HandwritingGestureRecognizer::release(qint64 pointer, bool cancelled, QPointF local, QPointF global) {
    if (_trackedPointers.erase(pointer) == 0) return;
    if (_activePointer == pointer) {
        // Cleared before the callbacks run, so activePointer() is already empty inside them and
        // stopTrackingAll() below reports no second cancel.
        _activePointer.reset();
        _activeKind.reset();
        if (cancelled) {
            if (onStrokeCancel) onStrokeCancel();
        } else if (onStrokeEnd) {
            onStrokeEnd(local, global);
        }
    }
    if (_trackedPointers.empty()) {
        if (onInteractionChanged) onInteractionChanged(false);
        // The input system then reports the end of its tracking as well.
        stopTrackingAll();
    }
}

void HandwritingGestureRecognizer::stopTrackingAll() {
    const bool hadActive = _activePointer.has_value();
    _trackedPointers.clear();
    _activePointer.reset();
    _activeKind.reset();
    // A stroke whose sequence vanished is kept, as a cancel keeps it.
    if (hadActive && onStrokeCancel) onStrokeCancel();
    if (onInteractionChanged) onInteractionChanged(false);
}

void ResizeHandleGestureRecognizer::pointerDown(qint64 pointer, QPointF global) {
    if (_activePointer) return;
    _activePointer = pointer;
    _lastPosition = global;
    if (onDragStart) onDragStart();
}

void ResizeHandleGestureRecognizer::pointerMove(qint64 pointer, QPointF global) {
    if (_activePointer != pointer) return;
    // Measured in global coordinates because the handle itself moves as the height changes, which
    // would distort local ones.
    const double dy = _lastPosition ? global.y() - _lastPosition->y() : 0.0;
    _lastPosition = global;
    if (onDragUpdate) onDragUpdate(dy);
}

void ResizeHandleGestureRecognizer::pointerUp(qint64 pointer) {
    if (_activePointer != pointer) return;
    stopTrackingAll();
    // The input system then reports the end of its tracking as well.
    if (onDragEnd) onDragEnd();
}

void ResizeHandleGestureRecognizer::stopTrackingAll() {
    _activePointer.reset();
    _lastPosition.reset();
    if (onDragEnd) onDragEnd();
}

DynamicCanvasScrollPhysics::DynamicCanvasScrollPhysics(QAbstractScrollArea* area, std::function<bool()> drawingActive)
    : QObject(area), _area(area), _drawingActive(std::move(drawingActive)) {
    area->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    QScrollBar* bars[2] = {area->horizontalScrollBar(), area->verticalScrollBar()};
    for (int axis = 0; axis < 2; ++axis) {
        _pinned[axis] = bars[axis]->value();
        connect(bars[axis], &QScrollBar::valueChanged, this, [this, axis](int value) { guardValue(axis, value); });
        // A range change can move the value; the pin follows it only while nobody draws.
        connect(bars[axis], &QScrollBar::rangeChanged, this, [this, axis] {
            if (!_area) return;
            const QScrollBar* bar = axis == 0 ? _area->horizontalScrollBar() : _area->verticalScrollBar();
            if (!_drawingActive()) _pinned[axis] = bar->value();
        });
    }
}

bool DynamicCanvasScrollPhysics::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && _drawingActive()) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void DynamicCanvasScrollPhysics::guardValue(int axis, int value) {
    if (!_area || _restoring) return;
    if (!_drawingActive()) {
        _pinned[axis] = value;
        return;
    }
    if (value == _pinned[axis]) return;
    // A running fling would keep writing new positions, so it is stopped first. hasScroller() is
    // asked because scroller() would create one.
    if (QScroller::hasScroller(_area->viewport())) QScroller::scroller(_area->viewport())->stop();
    // setValue() emits valueChanged at once and re-enters this method; the flag makes that inner
    // call return.
    _restoring = true;
    (axis == 0 ? _area->horizontalScrollBar() : _area->verticalScrollBar())->setValue(_pinned[axis]);
    _restoring = false;
}
