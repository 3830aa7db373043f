#pragma once
// A short text in a colour on a rounded tint of that colour (status, count and duration pills). The colour is
// the item's own (often the user's), so it is painted rather than written into a style sheet. It carries no
// style sheet text role on purpose: a role's rule sets a colour and a transparent back, which win over the palette.
#include "widgets/common/CachedHintLabel.h"

#include "theme/ThemeColor.h"

#include <QColor>

#include <optional>

class TintedPill : public CachedHintLabel {
    Q_OBJECT
public:
    // tintAlpha is the background's opacity, 0-255.
    TintedPill(const QString& text, const ThemeColor& color, QWidget* parent = nullptr, int tintAlpha = 38);
    // A solid back in its own colour in place of the tint (a podium tag: dark text on gold).
    void setFill(const ThemeColor& fill);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeColor _color;
    std::optional<ThemeColor> _fill;
    int _tintAlpha;
};
