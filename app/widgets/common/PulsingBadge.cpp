/*
 * Draws a text pill whose size and glow follow one eased phase. A looping animation feeds the
 * phase and runs from showEvent to hideEvent, so a hidden badge asks for no repaints. paintEvent
 * and sizeHint measure the text with the same font settings, and these have to change together or
 * the pill no longer fits the space asked for.
 */
#include "widgets/common/PulsingBadge.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

PulsingBadge::PulsingBadge(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent), _text(text), _color(color) {
    setObjectName(QStringLiteral("pulsingBadge"));
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _animation = new QVariantAnimation(this);
    // One animation value runs 0 -> 2 over two cycles; the first half grows, the second shrinks.
    _animation->setStartValue(0.0);
    _animation->setEndValue(2.0);
    _animation->setDuration(2 * kCycleMs);
    _animation->setLoopCount(-1);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double v = value.toDouble();
        // Folds 0..2 into there and back: 0.5 stays 0.5 and 1.5 becomes 0.5 again, so the loop
        // restarts without a jump.
        const double t = v <= 1.0 ? v : 2.0 - v;
        _phase = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(t);
        update();
    });
}

bool PulsingBadge::isAnimating() const { return _animation->state() == QAbstractAnimation::Running; }

void PulsingBadge::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!isAnimating()) _animation->start();
}

void PulsingBadge::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _animation->stop();
}

QSize PulsingBadge::sizeHint() const {
    QFont f = font();
    f.setPixelSize(9);
    f.setWeight(QFont::Black);
    const int textWidth = QFontMetrics(f).horizontalAdvance(_text);
    // Leaves 4 pixels around the pill for its glow and growth: at full size the glow is (16 + 6) *
    // 1.06 = 23.3 high, within 24.
    return QSize(textWidth + 26, 24);
}

void PulsingBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = font();
    f.setPixelSize(9);
    f.setWeight(QFont::Black);
    const int textWidth = QFontMetrics(f).horizontalAdvance(_text);
    const QSizeF pill(textWidth + 18, 16);
    const QPointF c = QRectF(rect()).center();
    // With the origin at the centre, scaling grows the pill evenly to all sides.
    p.translate(c);
    p.scale(scale(), scale());
    const QRectF r(-pill.width() / 2, -pill.height() / 2, pill.width(), pill.height());
    QColor glowColor = _color;
    glowColor.setAlphaF(glow() * 0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(glowColor);
    p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 11, 11);
    p.setBrush(_color);
    p.drawRoundedRect(r, 8, 8);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.left() + 7, 0), 2.2, 2.2);
    p.setPen(Qt::white);
    p.setFont(f);
    p.drawText(r.adjusted(11, 0, -4, 0), Qt::AlignCenter, _text);
}
