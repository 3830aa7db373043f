/*
 * Free functions that set up an OverlayCard and fill it with matching rows. The widgets they
 * create are children of the parent passed in, and the ones a caller has to read or connect are
 * returned. Nothing is kept between calls, so the order of the rows is the order in which the
 * caller adds them.
 */
#include "widgets/common/FormDialogParts.h"

#include "theme/AppColors.h"
#include "widgets/common/Icon.h"
#include "widgets/navigation/FrameStyle.h"
#include "widgets/navigation/OverlayCard.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace form_dialog {

void prepare(OverlayCard* dialog, const QString& title, int widthLimit) {
    dialog->setAccessibleName(title);
    frame::setAccessibleRole(dialog, QAccessible::Dialog);
    dialog->setClosesWithFrame(true);
    dialog->setCardWidthLimit(widthLimit);
    dialog->body()->setContentsMargins(22, 22, 22, 20);
    dialog->body()->setSpacing(10);
}

// The row comes back without an owner: the caller has to add it to a layout, which then takes it
// over.
QHBoxLayout* titleRow(const QString& icon, const QString& text, QWidget* parent) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* glyph = new QLabel(parent);
    // Rendered once for the parent's present pixel ratio and colour; the label keeps this pixmap
    // afterwards.
    glyph->setPixmap(Icon::pixmap(icon, 22, AppColors::skyBlue(), parent->devicePixelRatioF()));
    row->addWidget(glyph);
    auto* title = frame::label(text, 18, 800, QStringLiteral("primary"), parent);
    title->setObjectName(QStringLiteral("dialogTitle"));
    row->addWidget(title, 1);
    return row;
}

QLineEdit* captionedField(const QString& label, const QString& hint, const QString& text, const QString& name,
                          QBoxLayout* into, QWidget* parent) {
    auto* caption = frame::label(label, 12, 700, QStringLiteral("secondary"), parent);
    into->addWidget(caption);
    auto* field = new QLineEdit(text, parent);
    field->setObjectName(name);
    field->setPlaceholderText(hint);
    field->setAccessibleName(label);
    field->setMaxLength(200);
    // The buddy ties the caption to its field for keyboard mnemonics and accessibility.
    caption->setBuddy(field);
    into->addWidget(field);
    return field;
}

Buttons cancelConfirmRow(const QString& confirmText, const char* confirmName, const char* cancelName,
                         QVBoxLayout* column, OverlayCard* dialog, QWidget* parent) {
    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), parent);
    cancel->setObjectName(QString::fromLatin1(cancelName));
    cancel->setProperty("frameButton", QStringLiteral("outlined"));
    auto* confirm = new QPushButton(confirmText, parent);
    confirm->setObjectName(QString::fromLatin1(confirmName));
    confirm->setDefault(true);
    row->addWidget(cancel, 1);
    // Stretches 1 and 2 share what the spacing leaves: in a row 310 wide, 300 remain, giving 100
    // to Cancel and 200 to the confirming button.
    row->addWidget(confirm, 2);
    column->addSpacing(6);
    column->addLayout(row);
    // Only Cancel is wired here; the caller connects the confirming button through the returned
    // pair.
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] { dialog->close(); });
    return {cancel, confirm};
}

void paintSwatchDisc(QPainter& p, const QRectF& bounds, const QRectF& disc, const QColor& color, bool checked,
                     bool focused) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(disc);
    if (checked) {
        p.setPen(QPen(Qt::white, 3));
        p.setBrush(Qt::NoBrush);
        // Half the 3 px pen is taken off each side, so the ring stays inside the disc: on a disc
        // 28 wide the path is 25 wide and the stroke covers 22 to 28.
        p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    if (focused) {
        p.setPen(QPen(AppColors::skyBlue(), 1.5, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The inset is again half the pen width, which keeps the dotted line within bounds.
        p.drawEllipse(bounds.adjusted(0.75, 0.75, -0.75, -0.75));
    }
}

} // namespace form_dialog
