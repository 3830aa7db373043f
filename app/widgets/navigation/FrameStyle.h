#pragma once
// The main frame's look in one place: the style sheet for its objectNames and "textRole" properties (to be merged
// into the theme's style sheet), small label and panel helpers that leave colours to it or to paint time, and the
// accessibility roles of the frame's tabs, buttons and panels.
#include "theme/ThemeColor.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <QAccessible>

class QPainter;

class QAbstractButton;
class QToolButton;

namespace frame {


// A plain-text label whose colour comes from the style sheet by role: "primary", "secondary", "muted", "accent",
// "danger", "onAccent".
QLabel* label(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent = nullptr);
// Gives a label of any kind frame::label's look: plain text, pixel size, weight and text role.
void dressLabel(QLabel* label, const QString& text, int pixelSize, int weight, const QString& role);

// A flat icon-only button: the icon in the given colour (a named one follows the theme), the name as its accessible
// name and tool tip.
QToolButton* iconButton(const QString& icon, const QString& name, const ThemeColor& color, QWidget* parent,
                        int size = 20);

// Puts the app's accessibility interfaces in place (roles given below; check boxes and radio buttons whose
// toggle action clicks them). Called once at start-up; the first role given also calls it.
void installAccessibility();
// Exposes the widget on the accessibility bus with this role (a page tab, a radio button, a panel); buttons with
// a role keep their press action, and it clicks them.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
// A selected tab reports itself selected (and checked).
void setAccessibleSelected(QWidget* widget, bool selected);
// A control that opens and closes a section (a widget given a role) reports itself expandable, and expanded
// or collapsed.
void setAccessibleExpanded(QWidget* widget, bool expanded);

[[nodiscard]] inline QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(opacity);
    return color;
}

// The rounded box of a panel (a one-pixel border, or none when invalid, over the fill) at the painter's origin,
// copied from a picture drawn once per look where the painter allows it.
void paintBox(QPainter& p, const QSize& size, const QColor& fill, const QColor& border, qreal radius);

// A rounded panel painted at paint time from the theme (card surface and card border by default) or from the
// colours given.
class Panel : public QWidget {
    Q_OBJECT
public:
    enum class Fill { Card, CardLight, Background, Custom };
    explicit Panel(QWidget* parent = nullptr) : QWidget(parent) {}
    void setFill(Fill fill, ThemeColor custom = QColor()) {
        _fill = fill;
        _custom = custom;
        update();
    }
    void setBorder(ThemeColor border) { _border = border; _themeBorder = false; update(); }
    void setThemeBorder(bool on) { _themeBorder = on; update(); }
    void setNoBorder() { _border = QColor(); _themeBorder = false; update(); }
    void setRadius(qreal radius) { _radius = radius; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Fill _fill = Fill::Card;
    ThemeColor _custom = QColor();
    ThemeColor _border = QColor();
    bool _themeBorder = true;
    qreal _radius = 16;
};

} // namespace frame
