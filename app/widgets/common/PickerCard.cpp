/*
 * Builds the title and button row for a picker's card, adding them to the column the caller
 * passes. The buttons come back unconnected, so the caller wires them up.
 */
#include "widgets/common/PickerCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace picker_card {

namespace {
QPushButton* pickerButton(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAccessibleName(text);
    return b;
}
} // namespace

void addTitle(QVBoxLayout* column, const QString& title, QWidget* card) {
    auto* label = new QLabel(card);
    label->setObjectName(QStringLiteral("dialogTitle"));
    // Set before the text, so a title containing tags is shown literally.
    label->setTextFormat(Qt::PlainText);
    label->setText(title);
    column->addWidget(label);
}

Buttons addButtons(QVBoxLayout* column, QWidget* card) {
    auto* row = new QHBoxLayout;
    Buttons buttons{pickerButton(QStringLiteral("Cancel"), "cancelButton", card),
                    pickerButton(QStringLiteral("OK"), "primaryButton", card)};
    // The stretch takes the spare width, pushing both buttons to the right.
    row->addStretch();
    row->addWidget(buttons.cancel);
    row->addWidget(buttons.ok);
    column->addLayout(row);
    return buttons;
}

} // namespace picker_card
