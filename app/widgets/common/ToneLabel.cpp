/*
 * Builds a label and hands it back, owned by the parent if one is given, otherwise by the caller.
 */
#include "widgets/common/ToneLabel.h"

#include <QLabel>

QLabel* toneLabel(const QString& objectName, const QString& text, const QFont& font, const QString& tone,
                  QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setProperty("tone", tone);
    return label;
}
