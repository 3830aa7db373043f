/*
 * Keeps the button's look in plain fields and draws all of it in paintEvent. The setters store a
 * value and then request a repaint, a new layout or both. Theme colours are resolved during
 * painting, so a repaint is enough to pick up another theme. sizeHint and paintEvent each add up
 * label, icons and gaps from the same constants, so a change to one sum has to be made in the
 * other too.
 */
#include "theme/FocusRing.h"
#include "widgets/common/GradientButton.h"
#include "theme/AppColors.h"

#include "theme/AppTheme.h"
#include "widgets/common/Icon.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;
constexpr int kPadding = 18;
} // namespace

GradientButton::GradientButton(const QString& label, QWidget* parent) : QAbstractButton(parent) {
    setLabel(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFont(AppTheme::font(14, 700));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::pressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, this, qOverload<>(&QWidget::update));
}

void GradientButton::setLabel(const QString& label) {
    _label = label;
    setAccessibleName(label);
    updateGeometry();
    update();
}

void GradientButton::setFill(const ThemeColor& color) {
    _from = color;
    // An invalid end colour is what marks a flat fill, so a gradient set earlier must be cleared
    // here.
    _to = QColor();
    update();
}

void GradientButton::setGradient(const QColor& from, const QColor& to) {
    _from = from;
    _to = to;
    update();
}

void GradientButton::setBorder(const QColor& color, qreal width) {
    _border = color;
    _borderWidth = width;
    update();
}

void GradientButton::setTextColor(const ThemeColor& color) {
    _text = color;
    update();
}

void GradientButton::setLeadingIcon(const QString& name) {
    _leading = name;
    updateGeometry();
    update();
}

void GradientButton::setTrailingIcon(const QString& name) {
    _trailing = name;
    updateGeometry();
    update();
}

void GradientButton::setRadius(qreal radius) {
    _radius = radius;
    update();
}

void GradientButton::setButtonHeight(int height) {
    _height = height;
    updateGeometry();
}

QSize GradientButton::sizeHint() const {
    const QFontMetrics fm(font());
    // A label 100 wide with one icon asks for 100 + 36 + 26 = 162.
    int width = fm.horizontalAdvance(_label) + 2 * kPadding;
    if (!_leading.isEmpty()) width += kIconSize + kIconGap;
    if (!_trailing.isEmpty()) width += kIconSize + kIconGap;
    return {width, _height};
}

// Leaves the label out, so a layout may squeeze the button below its text, which paintEvent then
// elides.
QSize GradientButton::minimumSizeHint() const { return {2 * kPadding, _height}; }

void GradientButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GradientButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GradientButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before any drawing, so fill, border, text and icons fade together.
    if (!isEnabled()) p.setOpacity(0.5);
    // A pen is centred on its path, so insetting by half its width keeps the whole border inside
    // the widget.
    const QRectF box = QRectF(rect()).adjusted(_borderWidth / 2, _borderWidth / 2, -_borderWidth / 2, -_borderWidth / 2);
    QPainterPath path;
    path.addRoundedRect(box, _radius, _radius);

    const QColor from = _from.resolve();
    const QColor text = _text.resolve();
    // Without a valid fill colour nothing is drawn behind the label, and the parent shows through.
    if (from.isValid()) {
        if (_to.isValid()) {
            QLinearGradient gradient(box.topLeft(), box.topRight());
            gradient.setColorAt(0, from);
            gradient.setColorAt(1, _to);
            p.fillPath(path, gradient);
        } else {
            p.fillPath(path, from);
        }
    }
    // A white veil lightens whatever fill there is; being pressed wins over hovering.
    if (isDown() || _hovered) p.fillPath(path, QColor(255, 255, 255, isDown() ? 40 : 18));
    if (_border.isValid() && _borderWidth > 0) {
        p.setPen(QPen(_border, _borderWidth));
        p.drawPath(path);
    }
    if (FocusRing::shown(this)) {
        p.setPen(QPen(AppColors::shade(AppColors::Shade::sky400, 160), 2));
        // The radius shrinks with the 1 px inset, so the ring's corners run parallel to the
        // button's.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), _radius - 1, _radius - 1);
    }

    const QFontMetrics fm(font());
    const int textWidth = fm.horizontalAdvance(_label);
    int total = textWidth;
    if (!_leading.isEmpty()) total += kIconSize + kIconGap;
    if (!_trailing.isEmpty()) total += kIconSize + kIconGap;
    const int available = width() - 2 * kPadding;
    // Centres icons and label as one group. With width 200, a label of 100 and a leading icon, 164
    // is available and 126 needed, so x is 18 + 19 = 37. A group that is too wide starts at the
    // padding.
    qreal x = kPadding + qMax(0, (available - total) / 2);
    const qreal cy = height() / 2.0;
    if (!_leading.isEmpty()) {
        Icon::paint(p, QRectF(x, cy - kIconSize / 2.0, kIconSize, kIconSize), _leading, text);
        x += kIconSize + kIconGap;
    }
    int reserved = _trailing.isEmpty() ? 0 : kIconSize + kIconGap;
    // The trailing icon's room is set aside first, so a long label is cut before it and never
    // pushes it out.
    const int textSpace = qMax(0, int(width() - kPadding - reserved - x));
    p.setPen(text);
    p.setFont(font());
    const QString shown = fm.elidedText(_label, Qt::ElideRight, textSpace);
    p.drawText(QRectF(x, 0, qMin(textWidth, textSpace), height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    // Advances by the label's full width, or by the space it was limited to, which is where the
    // trailing icon's gap begins.
    x += qMin(textWidth, textSpace);
    if (!_trailing.isEmpty()) Icon::paint(p, QRectF(x + kIconGap, cy - kIconSize / 2.0, kIconSize, kIconSize), _trailing, text);
}
