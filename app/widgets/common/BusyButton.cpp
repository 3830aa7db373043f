#include "widgets/common/BusyButton.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <utility>

namespace {
constexpr qreal kRadius = 14; // GradientButton's corner radius
constexpr int kSpinner = 20;
} // namespace

BusyButton::BusyButton(const QString& label, QWidget* parent) : GradientButton(label, parent) {
    _spin = new QTimer(this);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        _angle = (_angle + 10) % 360;
        update();
    });
}

void BusyButton::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    if (busy) {
        // Disabled, it cannot keep the focus: the toolkit hands it to the next control. Remember where it went, so
        // that a keyboard user who pressed it finds it focused again once it is idle, unless they moved on.
        const bool focused = hasFocus();
        setEnabled(false);
        _focusHandedTo = focused ? QApplication::focusWidget() : nullptr;
        _hadFocus = focused;
    } else {
        setEnabled(true);
        const bool giveBack = std::exchange(_hadFocus, false) && QApplication::focusWidget() == _focusHandedTo.data() &&
                              isVisible() && window()->isActiveWindow();
        _focusHandedTo = nullptr;
        if (giveBack) setFocus(Qt::OtherFocusReason);
    }
    setProperty("busy", busy);
    if (busy)
        _spin->start();
    else
        _spin->stop();
    update();
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!_busy) {
        GradientButton::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(0.75);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    if (fillColor().isValid()) p.fillPath(path, fillColor());
    QPen pen(textColor(), 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF ring(width() / 2.0 - kSpinner / 2.0, height() / 2.0 - kSpinner / 2.0, kSpinner, kSpinner);
    p.drawArc(ring, -_angle * 16, 270 * 16);
}
