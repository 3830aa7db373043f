#pragma once
// Stands in for a screen reader on the accessibility bus. Offscreen the toolkit sends no accessibility events (no
// bridge is active), so the reader listens where the bridge's events come from: a widget shown, renamed or given a
// property is read at once (its interface, id, role, name, state and children), as the bridge does when it hears
// of it (a property set on a widget stands for a change of its name or state), and every id handed out is kept. check() then asks for each kept id again, as a reader walking the tree
// does later: while its widget lives, an id must lead to an interface of that widget. A dropped id is what a reader
// holding it trips over (the bridge answers for an object the toolkit no longer knows).
#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace testing_support {

class ScreenReader : public QObject {
public:
    ScreenReader() { qApp->installEventFilter(this); }
    ~ScreenReader() override { qApp->removeEventFilter(this); }

    // Every id read so far still leads to its widget, or its widget is gone.
    void check() {
        for (auto it = _held.begin(); it != _held.end();) {
            if (!it.value()) {
                it = _held.erase(it);
                continue;
            }
            QAccessibleInterface* held = QAccessible::accessibleInterface(it.key());
            if (!held || held->object() != it.value()) {
                _faults << QStringLiteral("the id of a %1 (%2) was dropped while it lives")
                               .arg(QString::fromLatin1(it.value()->metaObject()->className()), it.value()->objectName());
                it = _held.erase(it);
                continue;
            }
            (void)held->role();
            (void)held->text(QAccessible::Name);
            ++it;
        }
    }

    [[nodiscard]] const QStringList& faults() const { return _faults; }
    [[nodiscard]] int read() const { return _read; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::DynamicPropertyChange:
        case QEvent::FocusIn:
            if (watched->isWidgetType()) readWidget(static_cast<QWidget*>(watched));
            break;
        default:
            break;
        }
        return false;
    }

private:
    void readWidget(QWidget* widget) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        if (!iface || !iface->isValid()) return;
        ++_read;
        const QAccessible::Id id = QAccessible::uniqueId(iface);
        if (QAccessible::accessibleInterface(id) != iface)
            _faults << QStringLiteral("the id of a %1 does not lead back to it")
                           .arg(QString::fromLatin1(widget->metaObject()->className()));
        _held.insert(id, widget);
        (void)iface->role();
        (void)iface->text(QAccessible::Name);
        (void)iface->state();
        if (QAccessibleInterface* parent = iface->parent(); parent && parent->isValid())
            _held.insert(QAccessible::uniqueId(parent), parent->object());
    }

    QStringList _faults;
    QHash<QAccessible::Id, QPointer<QObject>> _held;
    int _read = 0;
};

} // namespace testing_support
