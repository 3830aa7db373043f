#include "widgets/navigation/FrameStyle.h"

#include "theme/AppColors.h"
#include "theme/ThemeApplier.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace frame {

QString frameStyleSheet(bool dark) {
    const QString primary = dark ? QStringLiteral("#F1F5F9") : QStringLiteral("#0F172A");
    const QString secondary = dark ? QStringLiteral("#94A3B8") : QStringLiteral("#475569");
    const QString card = dark ? QStringLiteral("#131826") : QStringLiteral("#FFFFFF");
    const QString border = dark ? QStringLiteral("#1E293B") : QStringLiteral("#CBD5E1");
    const QString inner = dark ? QStringLiteral("#1A2234") : QStringLiteral("#F1F5F9");
    QString css;
    css += QStringLiteral("QLabel[textRole=\"primary\"] { color: %1; background: transparent; }").arg(primary);
    css += QStringLiteral("QLabel[textRole=\"secondary\"] { color: %1; background: transparent; }").arg(secondary);
    css += QStringLiteral("QLabel[textRole=\"muted\"] { color: #64748B; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"accent\"] { color: #38BDF8; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"danger\"] { color: #EF4444; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"streak\"] { color: #F97316; background: transparent; }");
    css += QStringLiteral("QLabel[textRole=\"onAccent\"] { color: #FFFFFF; background: transparent; }");
    css += QStringLiteral("QScrollArea[frameScroll=\"true\"] { background: transparent; border: none; }"
                          "QScrollArea[frameScroll=\"true\"] > QWidget > QWidget { background: transparent; }");
    css += QStringLiteral("QPushButton[frameButton=\"text\"] { background: transparent; border: none; color: #38BDF8;"
                          " font-weight: 700; padding: 6px 10px; }");
    css += QStringLiteral("QPushButton[frameButton=\"outlined\"] { background: transparent; border: 1px solid %1;"
                          " border-radius: 12px; color: %2; font-weight: 700; padding: 10px 16px; }")
               .arg(border, primary);
    css += QStringLiteral("QPushButton[frameButton=\"danger\"] { background: #EF4444; border: none; border-radius: 12px;"
                          " color: #FFFFFF; font-weight: 800; padding: 10px 16px; }"
                          "QPushButton[frameButton=\"danger\"]:hover { background: #DC2626; }");
    css += QStringLiteral("QPushButton[frameButton=\"accent\"] { background: #38BDF8; border: none; border-radius: 12px;"
                          " color: #FFFFFF; font-weight: 800; padding: 10px 16px; }");
    css += QStringLiteral("QPushButton[frameChip=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px;"
                          " color: %3; font-weight: 600; padding: 6px 14px; }"
                          "QPushButton[frameChip=\"true\"][selected=\"true\"] { background: rgba(56,189,248,0.14);"
                          " border: 1px solid #38BDF8; color: #38BDF8; font-weight: 800; }")
               .arg(inner, border, secondary);
    css += QStringLiteral("QPushButton[pill=\"true\"] { background: %1; border: 1px solid %2; border-radius: 16px;"
                          " color: %3; font-weight: 600; padding: 6px 14px; }"
                          "QPushButton[pill=\"true\"][selected=\"true\"] { background: #38BDF8; border: 1px solid #38BDF8;"
                          " color: #FFFFFF; font-weight: 800; }")
               .arg(card, border, secondary);
    css += QStringLiteral("QLabel#notificationNewBadge { background: #EF4444; color: #FFFFFF; border-radius: 9px;"
                          " padding: 2px 8px; }");
    css += QStringLiteral("QFrame#drawerDivider, QFrame#notificationDivider { background: %1; border: none;"
                          " max-height: 1px; }").arg(border);
    css += QStringLiteral("QWidget#notAvailablePage, QWidget#notificationsScreen { background: transparent; }");
    return css;
}

void applyFrameStyle(QWidget* root) {
    if (!root) return;
    root->setStyleSheet(frameStyleSheet(ThemeApplier::instance().isDark()));
    QPointer<QWidget> guard(root);
    QObject::connect(&ThemeApplier::instance(), &ThemeApplier::darkChanged, root, [guard] {
        if (guard) guard->setStyleSheet(frameStyleSheet(ThemeApplier::instance().isDark()));
    });
}

QLabel* label(const QString& text, int pixelSize, int weight, const QString& role, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    l->setProperty("textRole", role);
    return l;
}

namespace {
const char* kRoleProperty = "frameAccessibleRole";

class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            QString name = widget()->accessibleName();
            if (name.isEmpty())
                if (auto* button = qobject_cast<QAbstractButton*>(widget())) name = button->text();
            return name;
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (role() == QAccessible::PageTab || role() == QAccessible::RadioButton) {
            s.selectable = true;
            s.checkable = true;
            const bool selected = widget()->property("selected").toBool();
            s.selected = selected;
            s.checked = selected;
        }
        return s;
    }

    QStringList actionNames() const override {
        if (qobject_cast<QAbstractButton*>(widget())) return {pressAction()};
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

QAccessibleInterface* roleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    const QVariant role = widget->property(kRoleProperty);
    if (!role.isValid()) return nullptr;
    return new RoleAccessible(widget, QAccessible::Role(role.toInt()));
}
} // namespace

void setAccessibleRole(QWidget* widget, QAccessible::Role role) {
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    if (widget->property(kRoleProperty).toInt() == int(role)) return;
    widget->setProperty(kRoleProperty, int(role));
    // An interface made before the role was known (a name change creates one) would keep the old role.
    if (QAccessibleInterface* cached = QAccessible::queryAccessibleInterface(widget);
        cached && cached->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(cached));
}

void setAccessibleSelected(QWidget* widget, bool selected) {
    const bool was = widget->property("selected").toBool();
    widget->setProperty("selected", selected);
    if (was != selected && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(widget, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void Panel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill;
    switch (_fill) {
    case Fill::Card: fill = AppColors::getCardSurface(this); break;
    case Fill::CardLight: fill = AppColors::getCardSurfaceLight(this); break;
    case Fill::Background: fill = AppColors::getBg(this); break;
    case Fill::Custom: fill = _custom; break;
    }
    const QColor border = _themeBorder ? AppColors::getCardBorder(this) : _border;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(border.isValid() ? QPen(border, 1) : Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, _radius, _radius);
}

} // namespace frame
