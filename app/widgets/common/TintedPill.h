#pragma once
// A short text in a colour on a rounded tint of that colour (status, count and duration pills). The colour is
// the item's own (often the user's), so it is painted rather than written into a style sheet.
#include "widgets/common/CachedHintLabel.h"

#include <QColor>

class TintedPill : public CachedHintLabel {
    Q_OBJECT
public:
    // tintAlpha is the background's opacity, 0-255.
    TintedPill(const QString& text, const QColor& color, QWidget* parent = nullptr, int tintAlpha = 38);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
    int _tintAlpha;
};
