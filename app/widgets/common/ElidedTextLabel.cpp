#include "widgets/common/ElidedTextLabel.h"

#include "theme/AppTheme.h"

#include <QHash>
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
    // Cutting a text lays it out; the same few texts come back at the same widths on every visit of a page.
    static QHash<QString, QString> cut;
    const QString key = _full + QChar(0) + fontKey(font()) + u',' + QString::number(width()) + u',' +
                        QString::number(logicalDpiY()) + u',' + QString::number(fontGeneration());
    auto found = cut.constFind(key);
    if (found == cut.cend()) {
        if (cut.size() > 4000) cut.clear();
        found = cut.insert(key, fontMetrics().elidedText(_full, Qt::ElideRight, width()));
    }
    QLabel::setText(*found);
}
