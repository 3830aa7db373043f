/*
 * Turns touch, stylus and mouse input on a note's drawing pad into strokes, taps and page
 * scrolling, and paints the result. The paint area sends drawing gestures to the pad's recognizer,
 * whose callbacks change the shared drawing state and ask the paint area to repaint; a separate
 * handle feeds the pad's resize recognizer, which changes the canvas height. While the pad is not
 * drawing, a press on the paint area becomes either a request to edit or a scroll of the page
 * around it. Finished strokes come from a cached layer brought up to date at paint time, and the
 * moving parts are painted over it. A gesture still running when editing or drawing is switched
 * off, or when the pad is hidden, is stopped through the recognizer so that it does not stay open.
 */
#include "widgets/notes/HandwritingCanvas.h"

#include "core/ServiceRegistry.h"
#include "theme/AppColors.h"
#include "widgets/notes/DrawingPainter.h"

#include <QAbstractScrollArea>
#include <QHideEvent>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>

namespace {
constexpr quint32 kCanvasAmber = AppColors::Shade::yellow500;
// Negative, so the mouse cannot share an id with a touch point or a stylus.
constexpr qint64 kCanvasMousePointer = -1;
// Stylus pointers are numbered apart from touch points, which count up from 0.
constexpr qint64 kCanvasStylusPointerBase = qint64(1) << 40;
// Distance in logical pixels a pointer may stray from its press and still count as a tap; exactly
// 10 is still a tap.
constexpr double kCanvasTapSlop = 10.0;
constexpr int kCanvasRippleFrameMs = 16;

// The mask keeps the low 32 bits of the device's id, so the result stays at or above the base and
// never turns negative. A numeric id of 0x100000005 becomes base + 5, and an event without a
// device gets the base itself.
qint64 canvasStylusPointer(const QTabletEvent* event) {
    const QPointingDevice* device = event->pointingDevice();
    const qint64 id = device ? device->uniqueId().numericId() : 0;
    return kCanvasStylusPointerBase + (id & 0xFFFFFFFF);
}

HandwritingPointerKind canvasStylusKind(const QTabletEvent* event) {
    return event->pointerType() == QPointingDevice::PointerType::Eraser ? HandwritingPointerKind::invertedStylus
                                                                         : HandwritingPointerKind::stylus;
}
} // namespace

DrawingPaintArea::DrawingPaintArea(HandwritingCanvas* pad) : QWidget(pad), _pad(pad) {
    setObjectName(QStringLiteral("drawingPaintArea"));
    setAccessibleName(QStringLiteral("Drawing area"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Qt does not clear the background for this widget, so paintEvent must cover its whole region
    // with opaque pixels or old content would show through.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DrawingPaintArea::sizeHint() const { return {320, int(_pad->state().canvasHeight)}; }

// The one test that decides both where input goes (recognizer, or tap and scroll) and whether
// paintEvent shows the stroke being drawn and the eraser cursor. Both conditions can change in the
// middle of a gesture, so the handlers ask again at each event.
bool DrawingPaintArea::takesDrawing() const { return _pad->isEditing() && _pad->state().drawActive; }

bool DrawingPaintArea::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return handleTouch(static_cast<QTouchEvent*>(event));
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return handleTablet(static_cast<QTabletEvent*>(event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        return handleMouse(static_cast<QMouseEvent*>(event));
    default:
        return QWidget::event(event);
    }
}

bool DrawingPaintArea::handleTouch(QTouchEvent* event) {
    auto& recognizer = _pad->_recognizer;
    // Only the begin is tested: refusing it makes Qt keep the rest of that touch sequence away
    // from this widget, while a sequence that began as drawing still delivers its releases here
    // after drawing is switched off.
    if (event->type() == QEvent::TouchBegin && !takesDrawing()) {
        // Not drawing: left to the page (a drag scrolls) and to the synthesised mouse (a tap asks for pen mode).
        event->ignore();
        return false;
    }
    event->accept();
    // A cancel ends the whole gesture at once instead of point by point, since no release will
    // follow for the fingers still down.
    if (event->type() == QEvent::TouchCancel) {
        if (!recognizer.isIdle()) recognizer.stopTrackingAll();
        return true;
    }
    for (const QEventPoint& point : event->points()) {
        const qint64 id = point.id();
        switch (point.state()) {
        case QEventPoint::State::Pressed:
            recognizer.pointerDown(id, HandwritingPointerKind::touch, point.position(), point.globalPosition());
            break;
        case QEventPoint::State::Updated:
            recognizer.pointerMove(id, point.position(), point.globalPosition());
            break;
        case QEventPoint::State::Released:
            recognizer.pointerUp(id, point.position(), point.globalPosition());
            break;
        default:
            break;
        }
    }
    return true;
}

bool DrawingPaintArea::handleTablet(QTabletEvent* event) {
    // Accepted in every case, so the stylus never reaches the page as a synthesised mouse drag.
    event->accept();
    auto& recognizer = _pad->_recognizer;
    const qint64 id = canvasStylusPointer(event);
    switch (event->type()) {
    case QEvent::TabletPress:
        if (!takesDrawing()) {
            if (event->button() == Qt::LeftButton) pressNotDrawing(event->position(), event->globalPosition());
            return true;
        }
        // Only the tip alone draws: a side button held means something else.
        if (event->buttons() != Qt::LeftButton) return true;
        recognizer.pointerDown(id, canvasStylusKind(event), event->position(), event->globalPosition());
        return true;
    case QEvent::TabletMove:
        // _tapStart is set only by a press taken while not drawing, and moveNotDrawing and
        // releaseNotDrawing dereference it, so it has to be tested before either is called.
        if (_tapStart && !takesDrawing()) {
            moveNotDrawing(event->position(), event->globalPosition());
            return true;
        }
        recognizer.pointerMove(id, event->position(), event->globalPosition());
        return true;
    default:
        if (_tapStart && !takesDrawing()) {
            if (releaseNotDrawing(event->position())) _pad->requestEdit();
            return true;
        }
        recognizer.pointerUp(id, event->position(), event->globalPosition());
        return true;
    }
}

bool DrawingPaintArea::handleMouse(QMouseEvent* event) {
    auto& recognizer = _pad->_recognizer;
    if (!takesDrawing()) {
        if (event->type() == QEvent::MouseButtonPress && event->button() == Qt::LeftButton) {
            pressNotDrawing(event->position(), event->globalPosition());
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseMove && _tapStart && (event->buttons() & Qt::LeftButton)) {
            moveNotDrawing(event->position(), event->globalPosition());
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton && _tapStart) {
            if (releaseNotDrawing(event->position())) _pad->requestEdit();
            event->accept();
            return true;
        }
        // Ignored events travel on to the parent widgets, so other buttons and stray moves still
        // reach the page.
        event->ignore();
        return false;
    }
    event->accept();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click instead of a press, so without
    // this case the second of two fast strokes would never start.
    case QEvent::MouseButtonDblClick:
        // button() is the one that just went down and buttons() are those held now: a left press
        // while the right button is held starts nothing, and neither does a right press during a
        // left drag.
        if (event->buttons() == Qt::LeftButton && event->button() == Qt::LeftButton)
            recognizer.pointerDown(kCanvasMousePointer, HandwritingPointerKind::mouse, event->position(),
                                   event->globalPosition());
        break;
    case QEvent::MouseMove:
        recognizer.pointerMove(kCanvasMousePointer, event->position(), event->globalPosition());
        break;
    default:
        if (event->button() == Qt::LeftButton)
            recognizer.pointerUp(kCanvasMousePointer, event->position(), event->globalPosition());
        break;
    }
    return true;
}

void DrawingPaintArea::pressNotDrawing(QPointF local, QPointF global) {
    _tapStart = local;
    _dragLastGlobal = global;
    _dragging = false;
}

// Needs a press first, as it reads _tapStart. Once the slop is passed the gesture stays a drag,
// even if the pointer comes back to where it started. _dragLastGlobal is left alone inside the
// slop, so the first scroll step includes that distance: pressed at y 100, a move to 106 does
// nothing, and a move to 115 scrolls by the full 15.
void DrawingPaintArea::moveNotDrawing(QPointF local, QPointF global) {
    if (!_dragging && QLineF(*_tapStart, local).length() <= kCanvasTapSlop) return;
    _dragging = true;
    // Screen positions: the pad itself moves as the page scrolls under the pointer.
    const QPointF delta = global - _dragLastGlobal;
    _dragLastGlobal = global;
    // The page is the nearest scroll area around the pad that has room to scroll that way.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        auto* page = qobject_cast<QAbstractScrollArea*>(w);
        if (!page) continue;
        QScrollBar* bar = page->verticalScrollBar();
        if (bar->maximum() <= bar->minimum()) continue;
        // Subtracted so the content follows the pointer: dragging down by 15 lowers the bar's
        // value by 15 and shows what lies above. QScrollBar clamps the value to its range.
        bar->setValue(bar->value() - qRound(delta.y()));
        return;
    }
}

bool DrawingPaintArea::releaseNotDrawing(QPointF local) {
    // The distance is measured again because the release can land further away than the last move
    // reported.
    const bool tap = !_dragging && QLineF(*_tapStart, local).length() <= kCanvasTapSlop;
    // Clearing the start closes the gesture, so later moves are not taken for part of it.
    _tapStart.reset();
    _dragging = false;
    return tap;
}

void DrawingPaintArea::paintEvent(QPaintEvent* event) {
    const DrawingPadState& state = _pad->state();
    DrawingPainter::StrokeLayer::Look look;
    look.paper = state.paperStyle;
    look.isDark = AppColors::isDark(this);
    // The card's colour under the paper makes the layer opaque, as this widget promises.
    look.surface = AppColors::getCardSurface(_pad);
    const QRegion changed = _layer.sync(state.strokes, size(), devicePixelRatioF(), look);
    // Strokes changed without a repaint asked where they did: that part follows.
    if (!(changed - event->region()).isEmpty()) update(changed - event->region());

    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _layer.image());
    painter.setRenderHint(QPainter::Antialiasing);
    DrawingPainter::Frame frame;
    frame.state = &state;
    frame.drawing = takesDrawing();
    frame.isDark = look.isDark;
    // The same clock that the pad gives its state, so a ripple's age is measured on the time scale
    // it was created with.
    frame.nowMs = ServiceRegistry::instance().clock().nowMs();
    DrawingPainter::paintLive(painter, frame);
}

void DrawingPaintArea::updateStrokeEnd() {
    const auto& stroke = _pad->state().currentStroke;
    // With fewer than two points there is no segment to narrow the repaint to, so the whole area
    // is repainted.
    if (!stroke || stroke->points.size() < 2) {
        update();
        return;
    }
    // A new point bends the curve from the midpoint before the last point on: only there does the stroke change.
    DrawingStroke tail = *stroke;
    // The last three points enclose the part of the curve that moved. With 5 points, mid(2) keeps
    // points 2, 3 and 4; with 2 points the start is held at 0 and both stay. The copy keeps the
    // stroke's other properties, which strokeInkBounds needs for the width.
    tail.points = stroke->points.mid(std::max<qsizetype>(0, stroke->points.size() - 3));
    const QRectF reach = DrawingPainter::strokeInkBounds(tail).intersected(QRectF(rect()));
    if (!reach.isEmpty()) update(reach.toAlignedRect());
}

DrawingResizeHandle::DrawingResizeHandle(HandwritingCanvas* pad) : QWidget(pad), _pad(pad) {
    setObjectName(QStringLiteral("drawingResizeHandle"));
    setAccessibleName(QStringLiteral("Drag to expand canvas"));
    setToolTip(QStringLiteral("Drag to expand canvas"));
    setAttribute(Qt::WA_AcceptTouchEvents);
    setCursor(Qt::SizeVerCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DrawingResizeHandle::sizeHint() const { return {200, 26}; }

// Positions are passed on as global ones because the handle itself moves while the canvas grows;
// in local coordinates the pointer would seem to stand still under a handle that follows it.
bool DrawingResizeHandle::event(QEvent* event) {
    auto& resize = _pad->_resize;
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        touch->accept();
        if (event->type() == QEvent::TouchCancel) {
            if (resize.isDragging()) resize.stopTrackingAll();
            return true;
        }
        for (const QEventPoint& point : touch->points()) {
            if (point.state() == QEventPoint::State::Pressed) resize.pointerDown(point.id(), point.globalPosition());
            else if (point.state() == QEventPoint::State::Updated) resize.pointerMove(point.id(), point.globalPosition());
            else if (point.state() == QEventPoint::State::Released) resize.pointerUp(point.id());
        }
        return true;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        auto* tablet = static_cast<QTabletEvent*>(event);
        tablet->accept();
        const qint64 id = canvasStylusPointer(tablet);
        if (event->type() == QEvent::TabletPress) resize.pointerDown(id, tablet->globalPosition());
        else if (event->type() == QEvent::TabletMove) resize.pointerMove(id, tablet->globalPosition());
        else resize.pointerUp(id);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        mouse->accept();
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            resize.pointerDown(kCanvasMousePointer, mouse->globalPosition());
        else if (event->type() == QEvent::MouseMove)
            resize.pointerMove(kCanvasMousePointer, mouse->globalPosition());
        else if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
            resize.pointerUp(kCanvasMousePointer);
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void DrawingResizeHandle::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = AppColors::getTextMuted(this);
    // A bar 36 wide and 4 high, centred: in a handle 200 wide it runs from 82 to 118. The label
    // takes the space below it, from y 10 down.
    const QRectF grip(width() / 2.0 - 18, 5, 36, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(muted);
    painter.drawRoundedRect(grip, 2, 2);
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    painter.setPen(muted);
    painter.drawText(QRectF(0, 10, width(), height() - 10), Qt::AlignCenter, QStringLiteral("Drag to expand canvas"));
}

HandwritingCanvas::HandwritingCanvas(const QString& initialStrokesJson, double initialHeight, QWidget* parent)
    : QWidget(parent), _initialStrokesJson(initialStrokesJson) {
    setObjectName(QStringLiteral("handwritingCanvas"));
    // Clamped before the paint area is created, since its first height is taken from this value.
    _state.canvasHeight = std::clamp(initialHeight, kMinHeight, kMaxHeight);
    _state.nowMs = [] { return ServiceRegistry::instance().clock().nowMs(); };
    _state.onChanged = [this] { strokesChanged(); };
    _state.loadInitialStrokes(initialStrokesJson);

    _rippleTicker = new QTimer(this);
    _rippleTicker->setInterval(kCanvasRippleFrameMs);
    connect(_rippleTicker, &QTimer::timeout, this, [this] {
        // The timer stops itself once no ripple is left. The repaint still follows on that last
        // tick, so the final ripple is wiped from the screen.
        if (!_state.retireRipples(_state.nowMs())) _rippleTicker->stop();
        _paintArea->update();
    });

    _layout = new QVBoxLayout(this);
    // Child widgets paint over their parent, so this margin leaves room for the card's border,
    // which is up to 2 pixels wide.
    _layout->setContentsMargins(2, 2, 2, 2);
    _layout->setSpacing(0);
    _paintArea = new DrawingPaintArea(this);
    _paintArea->setFixedHeight(int(_state.canvasHeight));
    _handle = new DrawingResizeHandle(this);
    buildControls();
    _layout->addWidget(_paintArea);
    _layout->addWidget(_handle);
    wireRecognizers();
    refresh();
}

void HandwritingCanvas::wireRecognizers() {
    // Only the global position counts: it is mapped into the paint area, which may have moved under the pointer.
    const auto areaPoint = [this](QPointF global) -> std::optional<QPointF> {
        // Without a visible area of some size there is nothing to map into, so the stroke
        // callbacks drop the point.
        if (!_paintArea->isVisible() || _paintArea->width() <= 0 || _paintArea->height() <= 0) return std::nullopt;
        return _paintArea->mapFromGlobal(global);
    };
    _recognizer.onStrokeStart = [this, areaPoint](QPointF, QPointF global, HandwritingPointerKind) {
        if (!_state.drawActive) return;
        const auto p = areaPoint(global);
        if (!p) return;
        _state.strokeStart(*p);
        startRippleTicker();
        _paintArea->update();
        refresh();
    };
    _recognizer.onStrokeUpdate = [this, areaPoint](QPointF, QPointF global) {
        if (!_state.drawActive) return;
        const auto p = areaPoint(global);
        if (!p) return;
        _state.strokeUpdate(*p);
        startRippleTicker();
        // The eraser moves its cursor and can change strokes and ripples away from its last point,
        // so the whole area is repainted; a pen changes only the end of its stroke.
        if (_state.tool == DrawingTool::eraser) _paintArea->update();
        else _paintArea->updateStrokeEnd();
    };
    // Unlike start and update, end and cancel do not test drawActive or visibility: a stroke
    // already begun has to be closed even if the pad was switched off or hidden meanwhile.
    _recognizer.onStrokeEnd = [this](QPointF, QPointF) {
        _state.strokeEnd();
        _paintArea->update();
    };
    _recognizer.onStrokeCancel = [this] {
        _state.strokeCancel();
        _paintArea->update();
    };
    _recognizer.onInteractionChanged = [this](bool active) { interactionChanged(active); };
    _resize.onDragStart = [this] { interactionChanged(true); };
    // The step is added to the height as already clamped, so movement beyond a limit is not stored
    // up.
    _resize.onDragUpdate = [this](double dy) { setCanvasHeight(_state.canvasHeight + dy); };
    _resize.onDragEnd = [this] { interactionChanged(false); };
}

void HandwritingCanvas::interactionChanged(bool active) {
    if (onInteractionChanged) onInteractionChanged(active);
}

void HandwritingCanvas::strokesChanged() {
    // The listener is told before the shortcut below, so it also hears of changes that leave the
    // buttons as they are.
    if (onStrokesChanged) onStrokesChanged();
    // Restyling every control takes longer than an eraser step may: between the steps of one gesture only the
    // history buttons can change, and mostly they do not.
    if (historyLook() == _shownHistory) return;
    refresh();
}

HandwritingCanvas::HistoryLook HandwritingCanvas::historyLook() const {
    // Only emptiness counts, not length. The first stroke on an empty pad flips the last flag and
    // leads to a refresh, while a further stroke that leaves the three flags as they were does
    // not.
    return {!_state.undoStack.empty(), !_state.redoStack.empty(), !_state.strokes.empty()};
}

void HandwritingCanvas::requestEdit() {
    if (onRequestEdit) onRequestEdit();
}

void HandwritingCanvas::startRippleTicker() {
    // Starting a running QTimer would restart its interval, so a fast run of stroke updates could
    // keep putting off the next tick.
    if (!_state.ripples.empty() && !_rippleTicker->isActive()) _rippleTicker->start();
}

void HandwritingCanvas::setEditing(bool editing) {
    if (_editing == editing) return;
    // Set before the gesture is stopped and the controls are rebuilt, so both already see the new
    // mode.
    _editing = editing;
    // Leaving pen mode mid-stroke keeps what was drawn, as a cancel does.
    if (!editing && !_recognizer.isIdle()) _recognizer.stopTrackingAll();
    rebuildControls();
    _paintArea->update();
}

void HandwritingCanvas::setInitialStrokesJson(const QString& json) {
    const QString previous = _initialStrokesJson;
    _initialStrokesJson = json;
    // Compared with the value last passed in, whether or not that one was loaded. Empty JSON
    // leaves the strokes in place, and nothing is loaded while a stroke is being drawn, as that
    // would replace the strokes under the pointer.
    if (json == previous || json.isEmpty() || _state.currentStroke.has_value()) return;
    // A host handing back the pad's own current strokes changes nothing, so they are not loaded
    // again.
    if (json == _state.getStrokesJson()) return;
    _state.loadInitialStrokes(json);
    refresh();
}

void HandwritingCanvas::setDrawActive(bool active) {
    if (_state.drawActive == active) return;
    // The gesture is stopped while drawActive is still true, so its closing callbacks run in the
    // state the stroke was drawn in.
    if (!active && !_recognizer.isIdle()) _recognizer.stopTrackingAll();
    _state.drawActive = active;
    update(); // the card's border follows drawActive
    rebuildControls();
    _paintArea->update();
}

void HandwritingCanvas::setCanvasHeight(double height) {
    _state.canvasHeight = std::clamp(height, kMinHeight, kMaxHeight);
    // Only the widget's height is rounded; the state keeps the fraction so that small drag steps
    // add up. From 300, two steps of 0.4 give 300.4, shown as 300, then 300.8, shown as 301.
    _paintArea->setFixedHeight(int(std::lround(_state.canvasHeight)));
    _paintArea->update();
}

void HandwritingCanvas::hideEvent(QHideEvent* event) {
    // A hidden pad gets no release: its gesture ends here, so the page does not stay frozen.
    if (!_recognizer.isIdle()) _recognizer.stopTrackingAll();
    if (_resize.isDragging()) _resize.stopTrackingAll();
    QWidget::hideEvent(event);
}

void HandwritingCanvas::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the 2 pixel border reaches 1 pixel outwards; the inset of 1
    // keeps it from being cut off at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(box, 16, 16);
    painter.fillPath(path, AppColors::getCardSurface(this));
    QColor border = AppColors::getCardBorder(this);
    double width = 1.0;
    if (_state.drawActive) {
        border = QColor::fromRgba(kCanvasAmber);
        border.setAlphaF(0.6f);
        width = 2.0;
    }
    painter.setPen(QPen(border, width));
    painter.drawPath(path);
}
