#include "widgets/common/ButtonKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

namespace ButtonKeys {

namespace {

// One filter on the application sees a key before the focused widget does, so a button drawn by hand, a tool
// button and a push button all get the same answer without each being told. Enter is handed on as Space (its
// press and its release), so whatever Space does there (a click on release, a toggle, a menu that opens on
// the press) Enter does too.
class EnterActsAsSpace : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier))
            return false;
        // Only the focused widget itself: an Enter a field left alone travels on to its parents, and a row
        // button holding that field must not take it.
        if (watched != QApplication::focusWidget()) return false;
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        // A dialog box's push buttons already answer Enter themselves.
        if (auto* push = qobject_cast<QPushButton*>(button); push && (push->isDefault() || push->autoDefault()))
            return false;
        QKeyEvent space(key->type(), Qt::Key_Space, key->modifiers(), QStringLiteral(" "), key->isAutoRepeat(),
                        ushort(key->count()));
        QCoreApplication::sendEvent(button, &space);
        return true;
    }
};

} // namespace

void install() {
    auto* app = QCoreApplication::instance();
    const QString name = QStringLiteral("enterActsAsSpace");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* filter = new EnterActsAsSpace(app);
    filter->setObjectName(name);
    app->installEventFilter(filter);
}

} // namespace ButtonKeys
