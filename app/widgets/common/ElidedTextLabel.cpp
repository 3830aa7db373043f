#include "widgets/common/ElidedTextLabel.h"

#include "theme/AppTheme.h"

#include <QResizeEvent>

ElidedTextLabel::ElidedTextLabel(const QString& text, int pixelSize, int weight, QWidget* parent)
    : CachedHintLabel(parent), _full(text) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(text);
    setAccessibleName(text);
    setFont(AppTheme::font(pixelSize, weight));
    QLabel::setText(text);
}

void ElidedTextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    QLabel::setText(fontMetrics().elidedText(_full, Qt::ElideRight, width()));
}
