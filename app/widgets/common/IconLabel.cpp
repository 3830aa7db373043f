/*
 * Setters store the name, size or colour and request a repaint; painting works out the colour
 * afresh and hands a centred square to Icon::paint.
 */
#include "widgets/common/IconLabel.h"

#include "widgets/common/Icon.h"

#include <QPainter>

IconLabel::IconLabel(const QString& name, int size, QWidget* parent)
    : QWidget(parent), _name(name), _size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void IconLabel::setIconName(const QString& name) {
    if (name == _name) return;
    _name = name;
    update();
}

void IconLabel::setIconSize(int size) {
    if (size == _size) return;
    _size = size;
    // The fixed size policy makes sizeHint the widget's size, so the layout must hear that it
    // changed.
    updateGeometry();
    update();
}

void IconLabel::setColor(const ThemeColor& color) {
    _color = color;
    update();
}

QColor IconLabel::color() const {
    if (_color) {
        const QColor given = _color->resolve();
        if (given.isValid()) return given;
    }
    return palette().color(QPalette::WindowText);
}

QSize IconLabel::sizeHint() const {
    return {_size, _size};
}

void IconLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF area(rect());
    // Shrinks to fit but never exceeds _size: 24 in a 40 by 18 widget gives 18.
    const qreal side = qMin<qreal>(_size, qMin(area.width(), area.height()));
    QRectF box(0, 0, side, side);
    box.moveCenter(area.center());
    Icon::paint(painter, box, _name, color());
}
