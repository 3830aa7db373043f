#pragma once
// The parts of the small form dialogs (habits, timetable slots and targets): the dialog's frame, a title row with
// its icon, a captioned text field and the Cancel / confirm row.
#include <QString>

class OverlayCard;
class QColor;
class QPainter;
class QRectF;
class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace form_dialog {

// Named by title as a dialog, closed with the frame, at most widthLimit wide.
void prepare(OverlayCard* dialog, const QString& title, int widthLimit);

// The sky-blue icon and the title beside it.
QHBoxLayout* titleRow(const QString& icon, const QString& text, QWidget* parent);

// A caption over a one-line field (at most 200 characters) named by the caption, both added to into.
QLineEdit* captionedField(const QString& label, const QString& hint, const QString& text, const QString& name,
                          QBoxLayout* into, QWidget* parent);

struct Buttons {
    QPushButton* cancel;
    QPushButton* confirm;
};
// "Cancel", which closes dialog, and, twice as wide, the default confirming button, in a row below a small gap.
Buttons cancelConfirmRow(const QString& confirmText, const char* confirmName, const char* cancelName,
                         QVBoxLayout* column, OverlayCard* dialog, QWidget* parent);

// A colour swatch's disc: white-ringed when checked, and a dotted ring around bounds while it has the focus.
void paintSwatchDisc(QPainter& p, const QRectF& bounds, const QRectF& disc, const QColor& color, bool checked,
                     bool focused);

} // namespace form_dialog
