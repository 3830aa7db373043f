/*
 * Asks for the name of a new subject and passes it to a callback that decides whether to accept
 * it. The button and the Return key both end in submit, which closes the dialog with the name only
 * after the callback has said yes. Cancel closes it without a value.
 */
#include "screens/timer/AddSubjectDialog.h"

#include "widgets/navigation/FrameStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AddSubjectDialog::AddSubjectDialog(std::function<bool(const QString&)> onAdd, QWidget* parent)
    : OverlayCard(Shape::Card, parent), _onAdd(std::move(onAdd)) {
    setObjectName(QStringLiteral("addSubjectDialog"));
    setAccessibleName(QStringLiteral("Add Subject / Tag"));
    frame::setAccessibleRole(this, QAccessible::Dialog);
    setCardWidthLimit(400);
    auto* col = body();
    col->setContentsMargins(22, 20, 22, 20);
    col->setSpacing(14);
    auto* title = frame::label(QStringLiteral("Add Subject / Tag"), 18, 800, QStringLiteral("primary"), this);
    title->setObjectName(QStringLiteral("addSubjectTitle"));
    col->addWidget(title);
    // The field is a member because submit reads it later; the other widgets are needed only while
    // the dialog is built.
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("addSubjectField"));
    _field->setPlaceholderText(QStringLiteral("e.g. History, Geometry, Mock 4..."));
    _field->setAccessibleName(QStringLiteral("Subject name"));
    _field->setMinimumHeight(40);
    col->addWidget(_field);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("addSubjectCancel"));
    cancel->setProperty("frameButton", QStringLiteral("text"));
    cancel->setAccessibleName(cancel->text());
    auto* add = new QPushButton(QStringLiteral("Add Subject"), this);
    add->setObjectName(QStringLiteral("addSubjectConfirm"));
    add->setProperty("frameButton", QStringLiteral("accent"));
    add->setAccessibleName(add->text());
    row->addWidget(cancel);
    row->addWidget(add);
    col->addLayout(row);
    connect(cancel, &QPushButton::clicked, this, [this] { close(); });
    connect(add, &QPushButton::clicked, this, &AddSubjectDialog::submit);
    // Return in the field takes the same path as the button, so both get the same check.
    connect(_field, &QLineEdit::returnPressed, this, &AddSubjectDialog::submit);
    setInitialFocus(_field);
    setClosesWithFrame(true); // the signed-in frame's data: it goes when the session ends
}

// The callback gets the text as typed and has to do its own trimming and blank check; the value
// passed to close is trimmed here. A refusal, or a missing callback, leaves the dialog open with
// the text still in the field.
void AddSubjectDialog::submit() {
    if (_onAdd && _onAdd(_field->text())) close(_field->text().trimmed());
}
