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

// The last input came from the keyboard (`keyboard`) or a pointer. Every window takes it, so a popup's keys and
// clicks count for the window it closes into; the focused control shows or hides its ring at once.
void setKeyboard(bool keyboard) {
    bool changed = false;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->testAttribute(Qt::WA_KeyboardFocusChange) != keyboard) {
            top->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
            changed = true;
        }
    if (changed) mark(QApplication::focusWidget());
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
        if (!isModifierKey(static_cast<QKeyEvent*>(event)->key())) setKeyboard(true);
        break;
    case QEvent::Shortcut: setKeyboard(true); break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress: setKeyboard(false); break;
    case QEvent::FocusIn:
        if (watched->isWidgetType()) {
            switch (static_cast<QFocusEvent*>(event)->reason()) {
            case Qt::TabFocusReason:
            case Qt::BacktabFocusReason:
            case Qt::ShortcutFocusReason: setKeyboard(true); break;
            case Qt::MouseFocusReason: setKeyboard(false); break;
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
