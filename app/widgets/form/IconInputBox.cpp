/*
 * Builds a form field from a label and a painted box that takes in an editor made by the caller.
 * The inner Box draws its outline from the editor's focus and passes presses on to it. Since a
 * focus change is delivered to the editor and not to the box, the outer class filters the editor's
 * events and repaints the box.
 */
#include "widgets/form/IconInputBox.h"

#include "theme/AppColors.h"
#include "theme/AppTheme.h"
#include "widgets/common/IconLabel.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// The rounded box: a raised-surface fill whose outline turns sky blue while the editor has the focus.
class IconInputBox::Box final : public QWidget {
public:
    Box(const QString& icon, QWidget* editor, QWidget* parent) : QWidget(parent), _editor(editor) {
        setFixedHeight(boxHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        row = new QHBoxLayout(this);
        row->setContentsMargins(14, 0, 8, 0);
        row->setSpacing(10);
        auto* iconLabel = new IconLabel(icon, 20, this);
        iconLabel->setProperty("tone", QStringLiteral("muted"));
        iconLabel->setColor(ThemeColor::TextMuted);
        row->addWidget(iconLabel, 0, Qt::AlignVCenter);
        // The editor becomes a child of the box, so it is destroyed together with the field.
        editor->setParent(this);
        row->addWidget(editor, 1);
    }
    // Public so that addSuffix() of the outer class can append to it.
    QHBoxLayout* row = nullptr;

protected:
    // A press on the box around a drop-down list (its icon, its chevron) opens the list too.
    void mousePressEvent(QMouseEvent* event) override {
        // A drop-down list needs its popup opened as well as the focus; for other editors the
        // focus is enough.
        if (auto* list = qobject_cast<QComboBox*>(_editor)) {
            list->setFocus(Qt::MouseFocusReason);
            list->showPopup();
            return;
        }
        _editor->setFocus(Qt::MouseFocusReason);
        QWidget::mousePressEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool focused = _editor->hasFocus();
        const qreal line = focused ? 1.6 : 1;
        // Inset by half the line width, because a pen is centred on its path: the 1.6 px focus
        // line needs 0.8 px on each side to stay inside the widget.
        const QRectF box = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        p.setPen(QPen(focused ? AppColors::skyBlue() : AppColors::getCardBorder(this), line));
        p.setBrush(AppColors::getCardSurfaceLight(this));
        p.drawRoundedRect(box, 14, 14);
    }

private:
    QWidget* _editor;
};

IconInputBox::IconInputBox(const QString& objectName, const QString& label, const QString& icon, QWidget* editor,
                           QWidget* parent)
    : QWidget(parent), _editor(editor) {
    setObjectName(objectName);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    _label = new QLabel(label, this);
    _label->setObjectName(objectName + QStringLiteral("Label"));
    _label->setTextFormat(Qt::PlainText);
    _label->setFont(AppTheme::font(13, 600));
    _label->setProperty("tone", QStringLiteral("secondary"));
    _label->setBuddy(editor);
    column->addWidget(_label);
    editor->setProperty("bare", true);
    // A name the caller has already given the editor is kept.
    if (editor->accessibleName().isEmpty()) editor->setAccessibleName(label);
    _box = new Box(icon, editor, this);
    column->addWidget(_box);
    editor->installEventFilter(this);
}

void IconInputBox::addSuffix(QWidget* suffix) {
    suffix->setParent(_box);
    // No stretch here, while the editor has 1: the control keeps its own width and the editor
    // takes the rest.
    _box->row->addWidget(suffix, 0, Qt::AlignVCenter);
}

bool IconInputBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _editor && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        _box->update();
    // The event is only observed; the base class's answer lets it go on to the editor, which needs
    // it for its cursor.
    return QWidget::eventFilter(watched, event);
}
