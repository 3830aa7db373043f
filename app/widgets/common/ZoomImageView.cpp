/*
 * Shows a pixmap fitted into the widget, with a scale and an offset applied on top of the fit.
 * Wheel and keys change the scale within fixed limits, dragging changes the offset, and
 * paintEvent() works out the target from both.
 */
#include "widgets/common/ZoomImageView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr double kZoomMin = 0.5;
constexpr double kZoomMax = 4.0;
constexpr double kZoomStep = 1.15;
} // namespace

ZoomImageView::ZoomImageView(QWidget* parent, int margin) : QWidget(parent), _margin(margin) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::OpenHandCursor);
}

// A new picture starts fitted and centred again.
void ZoomImageView::setPixmap(const QPixmap& pixmap) {
    _pixmap = pixmap;
    _scale = 1;
    _offset = {};
    update();
}

void ZoomImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (_pixmap.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF area = QRectF(rect()).adjusted(_margin, _margin, -_margin, -_margin);
    QSizeF fitted = _pixmap.size();
    fitted.scale(area.size(), Qt::KeepAspectRatio);
    fitted *= _scale;
    // In an 840 x 640 widget with margin 20, a 1600 x 800 picture fits as 800 x 400; at scale 1.15
    // it is 920 x 460, still centred until dragged.
    const QRectF target(area.center() - QPointF(fitted.width() / 2, fitted.height() / 2) + _offset, fitted);
    p.drawPixmap(target, _pixmap, QRectF(_pixmap.rect()));
}

void ZoomImageView::wheelEvent(QWheelEvent* e) {
    const double factor = e->angleDelta().y() > 0 ? kZoomStep : 1 / kZoomStep;
    // Steps multiply, so from 1 the tenth step up would give 4.05 and is held at 4.
    _scale = std::clamp(_scale * factor, kZoomMin, kZoomMax);
    update();
}

void ZoomImageView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Plus || e->key() == Qt::Key_Equal)
        _scale = std::min(kZoomMax, _scale * kZoomStep);
    else if (e->key() == Qt::Key_Minus)
        _scale = std::max(kZoomMin, _scale / kZoomStep);
    else
        return QWidget::keyPressEvent(e);
    update();
}

void ZoomImageView::mousePressEvent(QMouseEvent* e) {
    _drag = e->position();
}

void ZoomImageView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    _offset += e->position() - _drag;
    // Moves the reference along, so the next event adds only the new distance.
    _drag = e->position();
    update();
}
