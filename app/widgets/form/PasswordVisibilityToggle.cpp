/*
 * Switches a line edit between hidden and plain text. The field's echo mode is the only state:
 * isHidingText() reads it, setHidingText() writes it, and refresh() then renews the names and
 * repaints. The field is held by a plain pointer, so it must live as long as the button is in use.
 */
#include "theme/FocusRing.h"
#include "widgets/form/PasswordVisibilityToggle.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"

#include <QLineEdit>
#include <QPainter>

PasswordVisibilityToggle::PasswordVisibilityToggle(QLineEdit* field, const QString& what, QWidget* parent)
    : QToolButton(parent), _field(field), _what(what) {
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    setFixedSize(28, 28);
    setProperty("buttonStyle", QStringLiteral("icon"));
    _field->setEchoMode(QLineEdit::Password);
    connect(this, &QToolButton::clicked, this, [this] { setHidingText(!isHidingText()); });
    refresh();
}

bool PasswordVisibilityToggle::isHidingText() const {
    return _field->echoMode() == QLineEdit::Password;
}

void PasswordVisibilityToggle::setHidingText(bool hidden) {
    _field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    refresh();
}

void PasswordVisibilityToggle::refresh() {
    // The name tells what a press will do, while the icon in paintEvent() shows the present state:
    // a hidden field has the "visibility_off" icon and a name starting with "Show".
    const QString name = (isHidingText() ? QStringLiteral("Show ") : QStringLiteral("Hide ")) + _what;
    setAccessibleName(name);
    setToolTip(name);
    update();
}

void PasswordVisibilityToggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (FocusRing::shown(this)) {
        p.setPen(QPen(AppColors::skyBlue(), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    // Centres the 20 px icon, 4 px from each edge of the 28 px button.
    const QRectF glyph(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0), QSizeF(20, 20));
    Icon::paint(p, glyph, isHidingText() ? QStringLiteral("visibility_off") : QStringLiteral("visibility"),
                AppColors::getTextMuted(this));
}
