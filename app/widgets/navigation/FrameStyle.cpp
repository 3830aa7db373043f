#include "widgets/navigation/FrameStyle.h"

#include "theme/AppColors.h"
#include "theme/ThemeApplier.h"
#include "widgets/common/Icon.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QApplication>
#include <QCoreApplication>
#include <QPixmapCache>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <vector>
#include <optional>

namespace frame {

QToolButton* iconButton(const QString& icon, const QString& name, const ThemeColor& color, QWidget* parent, int size) {
    auto* b = new QToolButton(parent);
    b->setAccessibleName(name);
    b->setToolTip(name);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(Icon::icon(icon, size, color));
    b->setIconSize(QSize(size, size));
    return b;
}

void dressLabel(QLabel* l, const QString& text, int pixelSize, int weight, const QString& role) {
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setProperty("textRole", role);
}

QLabel* label(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent) {
    auto* l = new QLabel(parent);
    dressLabel(l, text, pixelSize, weight, role);
    return l;
}

namespace {
const char* kRoleProperty = "frameAccessibleRole";
const char* kExpandedProperty = "frameAccessibleExpanded";

// The role a widget was given, read each time it is asked for: a role set after the widget's interface was made
// (a name change makes one) changes that interface in place, so the ids a reader holds keep leading to the widget.
std::optional<QAccessible::Role> frameRole(const QWidget* widget) {
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid()) return std::nullopt;
    return QAccessible::Role(role.toInt());
}

void addFrameStates(const QWidget* widget, QAccessible::Role role, QAccessible::State& s) {
    if (role == QAccessible::PageTab || role == QAccessible::RadioButton) {
        s.selectable = true;
        s.checkable = true;
        const bool selected = widget->property("selected").toBool();
        s.selected = selected;
        s.checked = selected;
    }
    if (const QVariant expanded = widget->property(kExpandedProperty); expanded.isValid()) {
        s.expandable = true;
        s.expanded = expanded.toBool();
        s.collapsed = !expanded.toBool();
    }
}

QString frameName(const QWidget* widget) {
    QString name = widget->accessibleName();
    if (name.isEmpty())
        if (auto* button = qobject_cast<const QAbstractButton*>(widget)) name = button->text();
    return name;
}

// A widget of the app's own drawing: its role comes from setAccessibleRole, or is the toolkit's for what it is
// built on (a plain widget is a client area, a frame a border).
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QAccessible::Role role() const override { return frameRole(widget()).value_or(QAccessibleWidget::role()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && frameRole(widget())) return frameName(widget());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        addFrameStates(widget(), role(), s);
        return s;
    }

    QStringList actionNames() const override {
        if (qobject_cast<QAbstractButton*>(widget())) return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        return QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        auto* button = qobject_cast<QAbstractButton*>(widget());
        if (button && (action == pressAction() || action == toggleAction())) {
            button->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// The toolkit's role for a widget of the app's own drawing, or nothing for a widget the toolkit has an interface
// of its own for (a label, a field, a list): those keep it.
std::optional<QAccessible::Role> plainBase(const QWidget* widget) {
    for (const QMetaObject* mo = widget->metaObject(); mo; mo = mo->superClass()) {
        const char* name = mo->className();
        if (qstrcmp(name, "QWidget") == 0) return QAccessible::Client;
        if (qstrcmp(name, "QFrame") == 0) return QAccessible::Border;
        if (name[0] == 'Q' && name[1] >= 'A' && name[1] <= 'Z') return std::nullopt;
    }
    return std::nullopt;
}

// Every button's action is a click. The toolkit's toggle action on a checkable button (a check box, a stage
// pill, a chip) flips the state without a click, so the handlers every control here listens to (clicked) never
// heard it: ticking a box from a screen reader changed nothing but the box. Role, states and actions follow the
// button as it is now (a button can be made checkable after it was first seen).
class ClickButtonAccessible : public QAccessibleWidget {
public:
    explicit ClickButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::Role role() const override {
        if (const auto given = frameRole(widget())) return *given;
        if (!button()->isCheckable()) return QAccessible::Button;
        return qobject_cast<QRadioButton*>(widget()) || button()->autoExclusive() ? QAccessible::RadioButton
                                                                                   : QAccessible::CheckBox;
    }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        if (frameRole(widget())) return frameName(widget());
        QString name = widget()->accessibleName();
        if (name.isEmpty()) {
            // The shown text without its shortcut marks ("&&" is a drawn "&").
            const QString shown = button()->text();
            for (qsizetype i = 0; i < shown.size(); ++i) {
                if (shown[i] == u'&' && i + 1 < shown.size()) ++i;
                name += shown[i];
            }
        }
        if (name.isEmpty()) name = widget()->toolTip();
        return name;
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto given = frameRole(widget())) {
            addFrameStates(widget(), *given, s);
            return s;
        }
        if (button()->isDown()) s.pressed = true;
        if (auto* push = qobject_cast<QPushButton*>(widget()); push && (push->isDefault() || push->autoDefault()))
            s.defaultButton = push->isDefault();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
            if (auto* box = qobject_cast<QCheckBox*>(widget()); box && box->checkState() == Qt::PartiallyChecked)
                s.checkStateMixed = true;
        }
        return s;
    }

    QStringList actionNames() const override {
        if (frameRole(widget())) return QStringList{pressAction()} + QAccessibleWidget::actionNames();
        QStringList names;
        if (widget()->isEnabled()) names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names + QAccessibleWidget::actionNames(); // the focus action of a focusable control
    }

    void doAction(const QString& action) override {
        if (frameRole(widget()) && (action == toggleAction() || action == pressAction())) {
            button()->click();
            return;
        }
        if (action == toggleAction() || action == pressAction()) {
            if (widget()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    [[nodiscard]] QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// A scroll area's parts as a screen reader sees them: the viewport, the bars' containers while the bars show, and
// the corner. The toolkit's own interface for a scroll area hands out a part by index without checking the index,
// and a reader asks by an index it learnt a moment earlier: a bar that hid in between (a reply arrived, the list
// shrank) made it read past the end of the list and hand the toolkit a wild pointer. Here an index that no longer
// names a part names nothing.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return int(parts().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = parts();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType()) return -1;
        return int(parts().indexOf(static_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        const QWidgetList shown = parts();
        for (QWidget* part : shown) {
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(part);
            if (iface && iface->rect().contains(x, y)) return iface;
        }
        return nullptr;
    }

private:
    [[nodiscard]] QWidgetList parts() const {
        QWidgetList out;
        auto* area = qobject_cast<QAbstractScrollArea*>(widget());
        if (!area) return out;
        if (QWidget* viewport = area->viewport()) out.append(viewport);
        for (QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()})
            if (bar && bar->isVisible() && bar->parentWidget()) out.append(bar->parentWidget());
        if (QWidget* corner = area->cornerWidget(); corner && corner->isVisible()) out.append(corner);
        return out;
    }
};

QAccessibleInterface* roleFactory(const QString& className, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (const auto role = frameRole(widget)) return new RoleAccessible(widget, *role);
    // Asked class by class from the most derived: text boxes and item views were answered by the toolkit before
    // the search reached these two names, so only plain scroll areas get here.
    if (className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea"))
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) return new ScrollAreaAccessible(area);
    // A swipe-to-delete row's content has an interface of its own (with its delete action), and so has a widget
    // that draws parts a reader sees as children of their own.
    if (widget->property("swipeToDeleteContent").toBool() || widget->property("ownAccessibleInterface").toBool())
        return nullptr;
    // Buttons with a menu keep the toolkit's interface (their actions open the menu).
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        auto* push = qobject_cast<QPushButton*>(widget);
        auto* tool = qobject_cast<QToolButton*>(widget);
        if ((!push || !push->menu()) && (!tool || !tool->menu())) return new ClickButtonAccessible(button);
    }
    if (const auto base = plainBase(widget)) return new RoleAccessible(widget, *base);
    return nullptr;
}
} // namespace

void installAccessibility() {
    // The newest factory is asked first: ours goes after the toolkit's own, which is installed as the widget
    // application is made (after the start-up call below), or the toolkit's would answer for our buttons.
    static bool afterToolkit = false;
    if (afterToolkit || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    QAccessible::removeFactory(roleFactory);
    QAccessible::installFactory(roleFactory);
    afterToolkit = true;
}


void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    installAccessibility();
    if (widget->property(kRoleProperty).toInt() == int(role)) return;
    // An interface already made for the widget (a name change makes one) reads the role from here: it is never
    // deleted and made again, as a screen reader may hold its id, and the toolkit drops what it knew of the widget
    // with it.
    widget->setProperty(kRoleProperty, int(role));
}

void setAccessibleSelected(QWidget* widget, bool selected) {
    const bool was = widget->property("selected").toBool();
    widget->setProperty("selected", selected);
    // The style sheet's [selected="true"] rules are matched when a widget is polished: polish it again, or a tab
    // chosen after the first paint keeps the look of the one chosen before.
    if (was != selected && widget->style()) {
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
    }
    if (was != selected && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setAccessibleExpanded(QWidget* widget, bool expanded) {
    const QVariant was = widget->property(kExpandedProperty);
    widget->setProperty(kExpandedProperty, expanded);
    if (was.isValid() && was.toBool() != expanded && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// A large antialiased rounded rect costs far more through the span filler (which hands a big shape's spans to a
// helper thread and waits for it) than copying a picture of it: a panel's box is drawn once per look, small (its
// corners and a run of straight edge), and copied to each panel's corners and along its edges; the middle is one
// flat colour and is filled. A fractional pixel ratio or a scaled painter would blur the copies: those, and panels
// too small for two corners, paint directly.
void paintBox(QPainter& p, const QSize& boxSize, const QColor& fill, const QColor& border, qreal radius) {
    const auto drawBox = [&](QPainter& q, const QSizeF& size) {
        q.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
        q.setBrush(fill);
        q.drawRoundedRect(QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    };
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    const QTransform t = p.deviceTransform();
    const bool copies = dpr == std::floor(dpr) &&
                        (t.type() <= QTransform::TxTranslate ||
                         (t.type() == QTransform::TxScale && qFuzzyCompare(t.m11(), dpr) && qFuzzyCompare(t.m22(), dpr)));
    const int corner = int(std::ceil(std::max<qreal>(radius, 0))) + 2;
    static constexpr int run = 64;
    const int w = boxSize.width(), h = boxSize.height();
    if (!copies || !fill.isValid() || w < 2 * corner + 1 || h < 2 * corner + 1) {
        drawBox(p, QSizeF(boxSize));
        return;
    }
    const int side = 2 * corner + run;
    const QString key = QStringLiteral("strivora-panel:%1:%2:%3@%4")
                            .arg(QString::number(fill.rgba(), 16),
                                 border.isValid() ? QString::number(border.rgba(), 16) : QStringLiteral("none"),
                                 QString::number(radius), QString::number(dpr));
    QPixmap box;
    if (!QPixmapCache::find(key, &box)) {
        box = QPixmap(int(side * dpr), int(side * dpr));
        box.setDevicePixelRatio(dpr);
        box.fill(Qt::transparent);
        {
            QPainter q(&box);
            q.setRenderHint(QPainter::Antialiasing);
            drawBox(q, QSizeF(side, side));
        }
        QPixmapCache::insert(key, box);
    }
    struct Span {
        int at, length, from;
    };
    const auto spans = [corner, side](int length) {
        std::vector<Span> out{{0, corner, 0}};
        for (int at = corner; at < length - corner; at += run) out.push_back({at, std::min(run, length - corner - at), corner});
        out.push_back({length - corner, corner, side - corner});
        return out;
    };
    const int d = int(dpr);
    const std::vector<Span> xs = spans(w), ys = spans(h);
    for (std::size_t yi = 0; yi < ys.size(); ++yi)
        for (std::size_t xi = 0; xi < xs.size(); ++xi) {
            const bool middleX = xi > 0 && xi + 1 < xs.size(), middleY = yi > 0 && yi + 1 < ys.size();
            if (middleX && middleY) continue;
            const Span& x = xs[xi];
            const Span& y = ys[yi];
            p.drawPixmap(QRect(x.at, y.at, x.length, y.length), box, QRect(x.from * d, y.from * d, x.length * d, y.length * d));
        }
    p.fillRect(QRect(corner, corner, w - 2 * corner, h - 2 * corner), fill);
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    switch (_fill) {
    case Fill::Card: fill = AppColors::getCardSurface(this); break;
    case Fill::CardLight: fill = AppColors::getCardSurfaceLight(this); break;
    case Fill::Background: fill = AppColors::getBg(this); break;
    case Fill::Custom: fill = _custom.resolve(); break;
    }
    const QColor border = _themeBorder ? AppColors::getCardBorder(this) : _border.resolve();
    paintBox(p, size(), fill, border, _radius);
}

} // namespace frame

// Installed as the application starts, before any widget exists: a widget's interface can be made as soon as it is
// named, and one made by the toolkit's factory would never follow the role given to it afterwards.
// installAccessibility() moves it after the toolkit's once the widget application is up.
static void frameInstallAccessibilityAtStart() { QAccessible::installFactory(frame::roleFactory); }
Q_COREAPP_STARTUP_FUNCTION(frameInstallAccessibilityAtStart)
