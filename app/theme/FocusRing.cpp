#include "theme/FocusRing.h"

#include "theme/AppColors.h"
#include "theme/StyleProperty.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>
#include <QWidget>

namespace FocusRing {

QColor color(bool dark) {
    return QColor::fromRgba(dark ? AppColors::Shade::sky400 : AppColors::Shade::sky600);
}

QColor color(const QWidget* widget) { return color(AppColors::isDark(widget)); }

bool shown(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

namespace {

// Keys that only change what another key or a click means: holding one is no use of the keyboard yet.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_unknown: return true;
    default: return false;
    }
}

// Tells the style sheet whether the focused `widget` shows its ring, and repaints it for the controls that paint
// their own.
void mark(QWidget* widget) {
    if (!widget) return;
    const bool on = shown(widget);
    if (widget->property(kProperty).toBool() != on) StyleProperty::set(widget, kProperty, on);
    else widget->update();
}

// Whether the last input came from the keyboard rather than a pointer; nothing is ringed until a key is used.
bool g_keyboard = false;

// Gives `window` the last input's kind, as Qt's styles and shown() read it from the window.
bool takeInputKind(QWidget* window) {
    if (!window || window->testAttribute(Qt::WA_KeyboardFocusChange) == g_keyboard) return false;
    window->setAttribute(Qt::WA_KeyboardFocusChange, g_keyboard);
    return true;
}

// The last input came from the keyboard (`keyboard`) or a pointer. Every key and every click comes here, twice
// for a key (its shortcut override and the press) and once more for each parent a click propagates to, so an
// unchanged kind costs two comparisons: the kind, and the active window's mark, which code other than ours may
// have set. A change reaches the windows the input can be in (the active one, an open popup, the one `watched` is
// in) at once; any other window takes it when it shows or is activated, so a popup's keys and clicks count for the
// window it closes into.
void setKeyboard(bool keyboard, QObject* watched) {
    const QWidget* active = QApplication::activeWindow();
    if (keyboard == g_keyboard && (!active || active->testAttribute(Qt::WA_KeyboardFocusChange) == keyboard)) return;
    g_keyboard = keyboard;
    takeInputKind(QApplication::activeWindow());
    takeInputKind(QApplication::activePopupWidget());
    if (watched && watched->isWidgetType()) takeInputKind(static_cast<QWidget*>(watched)->window());
    QWidget* focused = QApplication::focusWidget();
    if (focused) takeInputKind(focused->window());
    mark(focused);
}

// Strokes the ring inside `box` when `widget` shows it; `draw` gets the box taken in by half the pen.
template <typename Draw> void strokeRing(QPainter& p, const QWidget* widget, const QRectF& box, Draw draw) {
    if (!shown(widget)) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(widget), kWidth));
    p.setBrush(Qt::NoBrush);
    const qreal inset = kWidth / 2;
    draw(box.adjusted(inset, inset, -inset, -inset), inset);
    p.restore();
}

} // namespace

void observe(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: // a key a shortcut takes reaches no control: only its override is seen
        if (!isModifierKey(static_cast<QKeyEvent*>(event)->key())) setKeyboard(true, watched);
        break;
    case QEvent::Shortcut: setKeyboard(true, watched); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: setKeyboard(false, watched); break;
    case QEvent::Show:
    case QEvent::WindowActivate:
        if (watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && takeInputKind(widget)) mark(QApplication::focusWidget());
        }
        break;
    case QEvent::FocusIn:
        if (watched->isWidgetType()) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason: setKeyboard(true, watched); break;
            case Qt::MouseFocusReason: setKeyboard(false, watched); break;
            default: break; // given by the program: as the last input was
            }
            mark(static_cast<QWidget*>(watched));
        }
        break;
    default: break;
    }
}

void paint(QPainter& p, const QWidget* widget, const QRectF& box, qreal radius) {
    strokeRing(p, widget, box, [&](const QRectF& inner, qreal inset) {
        const qreal r = qMax<qreal>(0, radius - inset);
        p.drawRoundedRect(inner, r, r);
    });
}

void paint(QPainter& p, const QWidget* widget, qreal radius) {
    if (widget) paint(p, widget, QRectF(widget->rect()), radius);
}

void paintRound(QPainter& p, const QWidget* widget, const QRectF& box) {
    strokeRing(p, widget, box, [&](const QRectF& inner, qreal) { p.drawEllipse(inner); });
}

} // namespace FocusRing
