#pragma once
// The frame the in-window date and time pickers share: a plain-text title line and the Cancel / OK row.
#include <QString>

class QPushButton;
class QVBoxLayout;
class QWidget;

namespace picker_card {

// The title line of card, added to column.
void addTitle(QVBoxLayout* column, const QString& title, QWidget* card);

struct Buttons {
    QPushButton* cancel;
    QPushButton* ok;
};
// The Cancel and OK buttons at the right of a row added to column.
Buttons addButtons(QVBoxLayout* column, QWidget* card);

} // namespace picker_card
