#include "widgets/notes/DrawingPainter.h"

#include "theme/AppColors.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <numbers>

namespace DrawingPainter {

namespace {

QColor argb(quint32 value) { return QColor::fromRgba(value); }

QColor withOpacity(QColor c, double alpha) {
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return c;
}

// The ease-out cubic of the ripples: the timing curve through (0.215, 0.61) and (0.355, 1.0).
const QEasingCurve& rippleCurve() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    return curve;
}

} // namespace

void paintPaper(QPainter& painter, const QSizeF& size, PaperStyle style, bool isDark) {
    const double w = size.width(), h = size.height();
    painter.save();
    if (style == PaperStyle::ruled) {
        painter.setPen(QPen(withOpacity(AppColors::shade(isDark ? AppColors::Shade::darkRule : AppColors::Shade::slate200), 0.7), 1.0));
        for (double y = 28; y < h; y += 28) painter.drawLine(QPointF(0, y), QPointF(w, y));
    } else if (style == PaperStyle::grid) {
        painter.setPen(QPen(withOpacity(AppColors::shade(isDark ? AppColors::Shade::darkRule : AppColors::Shade::slate200), 0.5), 0.8));
        for (double x = 24; x < w; x += 24) painter.drawLine(QPointF(x, 0), QPointF(x, h));
        for (double y = 24; y < h; y += 24) painter.drawLine(QPointF(0, y), QPointF(w, y));
    } else if (style == PaperStyle::dots) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(AppColors::shade(isDark ? AppColors::Shade::slate700 : AppColors::Shade::slate300), 0.6));
        for (double x = 24; x < w; x += 24)
            for (double y = 24; y < h; y += 24) painter.drawEllipse(QPointF(x, y), 0.8, 0.8);
    }
    painter.restore();
}

void paintStroke(QPainter& painter, const DrawingStroke& stroke) {
    if (stroke.points.isEmpty()) return;
    painter.save();
    const QColor colour = argb(stroke.color.value_or(AppColors::Unset::stroke));
    if (stroke.points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(stroke.points[0], stroke.strokeWidth / 2, stroke.strokeWidth / 2);
        painter.restore();
        return;
    }
    QPainterPath path(stroke.points[0]);
    for (qsizetype i = 1; i < stroke.points.size(); ++i) {
        const QPointF prev = stroke.points[i - 1];
        path.quadTo(prev, (prev + stroke.points[i]) / 2);
    }
    path.lineTo(stroke.points.last());
    painter.setPen(QPen(colour, stroke.strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void paintRipple(QPainter& painter, const DrawingPadState::Ripple& ripple, qint64 nowMs) {
    const double t = std::clamp(double(nowMs - ripple.startMs) / double(DrawingPadState::kRippleMs), 0.0, 1.0);
    if (t >= 1.0) return;
    const double e = rippleCurve().valueForProgress(t);
    const double f = 1.0 - t;
    const double ring = ripple.radius * (0.3 + 0.7 * e);
    const QColor colour = argb(ripple.color);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(colour, 0.6 * f), 2.0 * (1.0 - 0.5 * t)));
    painter.drawEllipse(ripple.center, ring, ring);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(colour, 0.8 * f));
    for (int k = 0; k < 4; ++k) {
        const double angle = 0.39 + k * std::numbers::pi / 2;
        const QPointF at = ripple.center + QPointF(std::cos(angle), std::sin(angle)) * (ring * 1.15);
        painter.drawEllipse(at, 1.8 * f, 1.8 * f);
    }
    painter.restore();
}

void paintEraserCursor(QPainter& painter, QPointF at, double r, EraserType type) {
    const QColor c = argb(DrawingPadState::accentOf(type));
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(c, 0.12));
    painter.drawEllipse(at, r, r);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(c, 0.85), 1.5));
    const QRectF box(at.x() - r, at.y() - r, 2 * r, 2 * r);
    if (type == EraserType::stroke) {
        // Seven dashes: QPainter's angles are sixteenths of a degree, counter-clockwise with y up.
        const double step = 360.0 / 7.0;
        for (int i = 0; i < 7; ++i) painter.drawArc(box, int(std::lround(-i * step * 16)), int(std::lround(-0.4 * step * 16)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawEllipse(at, 2.5, 2.5);
    } else {
        painter.drawEllipse(at, r, r);
        if (type == EraserType::precision) {
            painter.setPen(QPen(c, 1.2));
            painter.drawLine(QPointF(at.x() - r / 2, at.y()), QPointF(at.x() + r / 2, at.y()));
            painter.drawLine(QPointF(at.x(), at.y() - r / 2), QPointF(at.x(), at.y() + r / 2));
        }
    }
    painter.restore();
}

void paint(QPainter& painter, const QSizeF& size, const Frame& frame) {
    painter.setRenderHint(QPainter::Antialiasing);
    const DrawingPadState& s = *frame.state;
    paintPaper(painter, size, s.paperStyle, frame.isDark);
    for (const DrawingStroke& stroke : s.strokes) paintStroke(painter, stroke);
    if (frame.drawing && s.currentStroke) paintStroke(painter, *s.currentStroke);
    for (const auto& ripple : s.ripples) paintRipple(painter, ripple, frame.nowMs);
    if (frame.drawing && s.eraserPosition)
        paintEraserCursor(painter, *s.eraserPosition, s.effectiveEraserRadius(), s.eraserType);
}

} // namespace DrawingPainter
