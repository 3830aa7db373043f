#include "screens/habits/HabitDialogs.h"

#include "core/Async.h"
#include "theme/AppColors.h"
#include "theme/FocusRing.h"
#include "widgets/common/FormDialogParts.h"
#include "widgets/common/Icon.h"
#include "widgets/common/SharedViews.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/ScrollPage.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

constexpr int kHabitDialogWidth = 420;

QHBoxLayout* habitDialogTitle(const QString& icon, const QString& text, QWidget* parent) {
    return form_dialog::titleRow(icon, text, parent);
}

QLineEdit* habitDialogField(const QString& label, const QString& hint, const QString& text, QVBoxLayout* column,
                            QWidget* parent) {
    return form_dialog::captionedField(label, hint, text, QStringLiteral("habitNameField"), column, parent);
}

// "Cancel" and, twice as wide, the confirming button.
QPushButton* habitDialogButtons(const QString& confirmText, const char* confirmName, QVBoxLayout* column,
                                OverlayCard* dialog, QWidget* parent) {
    return form_dialog::cancelConfirmRow(confirmText, confirmName, "habitDialogCancel", column, dialog, parent).confirm;
}

void prepareHabitDialog(OverlayCard* dialog, const QString& title) { form_dialog::prepare(dialog, title, kHabitDialogWidth); }

} // namespace

HabitColorSwatch::HabitColorSwatch(QRgb color, const QString& name, QWidget* parent)
    : QAbstractButton(parent), _color(color) {
    setObjectName(QStringLiteral("habitColorSwatch"));
    setCheckable(true);
    setAutoExclusive(true);
    setAccessibleName(name);
    setToolTip(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(36, 36);
    frame::setAccessibleRole(this, QAccessible::RadioButton);
}

void HabitColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    form_dialog::paintSwatchDisc(p, bounds, bounds.adjusted(3, 3, -3, -3), QColor(_color), isChecked(),
                                 FocusRing::shown(this));
}

const QList<QPair<QRgb, QString>>& AddHabitDialog::accentColors() {
    static const QList<QPair<QRgb, QString>> kColors{
        {AppColors::Shade::sky400, QStringLiteral("Sky blue")},  {AppColors::Shade::emerald500, QStringLiteral("Green")},
        {AppColors::Shade::amber500, QStringLiteral("Amber")},   {AppColors::Shade::violet500, QStringLiteral("Violet")},
        {AppColors::Shade::pink500, QStringLiteral("Pink")},     {AppColors::Shade::cyan500, QStringLiteral("Cyan")},
    };
    return kColors;
}

AddHabitDialog::AddHabitDialog(QWidget* parent)
    : OverlayCard(Shape::Card, parent), _color(accentColors().front().first) {
    setObjectName(QStringLiteral("addHabitDialog"));
    prepareHabitDialog(this, QStringLiteral("Add New Habit"));
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    column->addLayout(habitDialogTitle(QStringLiteral("task_alt"), QStringLiteral("Add New Habit"), content));
    _name = habitDialogField(QStringLiteral("Habit Name"), QStringLiteral("e.g. Read 20 pages, Math Mock, Gym..."),
                             QString(), column, content);
    column->addWidget(frame::label(QStringLiteral("Habit Accent Color"), 12, 700, QStringLiteral("secondary"), content));
    auto* swatches = new QWidget(content);
    swatches->setObjectName(QStringLiteral("habitSwatchRow"));
    swatches->setAccessibleName(QStringLiteral("Habit Accent Color"));
    auto* row = new QHBoxLayout(swatches);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (const auto& [rgb, name] : accentColors()) {
        auto* swatch = new HabitColorSwatch(rgb, name, swatches);
        swatch->setChecked(rgb == _color);
        connect(swatch, &QAbstractButton::toggled, this, [this, swatch, rgb = rgb](bool on) {
            if (on) _color = rgb;
            swatch->update();
        });
        row->addWidget(swatch);
    }
    row->addStretch(1);
    column->addWidget(swatches);
    auto* add = habitDialogButtons(QStringLiteral("Add Habit"), "addHabitButton", column, this, content);
    add->setProperty("habitButton", QStringLiteral("green"));
    connect(add, &QPushButton::clicked, this, &AddHabitDialog::_submit);
    connect(_name, &QLineEdit::returnPressed, this, &AddHabitDialog::_submit);
    setInitialFocus(_name);
}

void AddHabitDialog::_submit() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) return;
    close(QVariantList{name, uint(_color)});
}

EditHabitDialog::EditHabitDialog(const QString& habitName, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _habitName(habitName) {
    setObjectName(QStringLiteral("editHabitDialog"));
    prepareHabitDialog(this, QStringLiteral("Edit Habit"));
    QWidget* content = scrollPage()->column();
    QVBoxLayout* column = body();
    QHBoxLayout* title = habitDialogTitle(QStringLiteral("edit_note"), QStringLiteral("Edit Habit"), content);
    QToolButton* remove = frame::iconButton(QStringLiteral("delete_outline"), QStringLiteral("Delete habit"),
                                            AppColors::error(), content);
    remove->setObjectName(QStringLiteral("deleteHabitButton"));
    title->addWidget(remove);
    column->addLayout(title);
    _name = habitDialogField(QStringLiteral("Habit Title"), QString(), habitName, column, content);
    auto* save = habitDialogButtons(QStringLiteral("Save Changes"), "saveHabitButton", column, this, content);
    save->setProperty("frameButton", QStringLiteral("accent"));
    connect(save, &QPushButton::clicked, this, &EditHabitDialog::_submit);
    connect(_name, &QLineEdit::returnPressed, this, &EditHabitDialog::_submit);
    connect(remove, &QToolButton::clicked, this,
            [this] { async::startDetached(_confirmDelete(), QStringLiteral("habit delete confirmation")); });
    setInitialFocus(_name);
}

void EditHabitDialog::_submit() {
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) return;
    close(QVariantMap{{QStringLiteral("action"), QStringLiteral("save")}, {QStringLiteral("name"), name}});
}

QCoro::Task<> EditHabitDialog::_confirmDelete() {
    QPointer<EditHabitDialog> self(this);
    const QString label = QStringLiteral("Habit \"") + _habitName + u'"';
    const QString message = QStringLiteral("Are you sure you want to delete this habit?");
    const bool confirmed = co_await showConfirmDeleteDialog(this, label, message);
    if (!self || !confirmed || isClosed()) co_return;
    close(QVariantMap{{QStringLiteral("action"), QStringLiteral("delete")}});
}
