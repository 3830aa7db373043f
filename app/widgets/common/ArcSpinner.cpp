#include "widgets/common/ArcSpinner.h"

#include <QPainter>
#include <QVariantAnimation>

ArcSpinner::ArcSpinner(int diameter, const QColor& color, qreal penWidth, qreal inset, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _color(color), _penWidth(penWidth), _inset(inset),
      _spin(new QVariantAnimation(this)) {
    setAccessibleName(QStringLiteral("Loading"));
    setFixedSize(diameter, diameter);
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(900);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = v.toReal();
        update();
    });
}

bool ArcSpinner::isSpinning() const { return _spin->state() == QAbstractAnimation::Running; }

void ArcSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _spin->start();
}

void ArcSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _spin->stop();
}

void ArcSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color, _penWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // A square of the given diameter in the middle of the widget (a caller may make the widget wider).
    const qreal side = _diameter - 2 * _inset;
    const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    // Qt counts angles in 1/16 degree, counter-clockwise; negated, the arc turns clockwise.
    p.drawArc(ring, int(-_angle * 16) + 90 * 16, -270 * 16);
}
