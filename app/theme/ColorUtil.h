#pragma once
// Small colour helpers the widgets and the style sheet share.
#include <QColor>
#include <QString>
#include <optional>

namespace ColorUtil {
// The colour with its opacity set to opacity (0..1).
[[nodiscard]] QColor withAlpha(QColor color, double opacity);
// "rgba(r,g,b,a)" with a as 0..255, as style sheets read it.
[[nodiscard]] QString rgba(const QColor& color);
// rgba() with the opacity replaced by opacity (0..1).
[[nodiscard]] QString rgba(const QColor& color, double opacity);
// a moved the fraction t (0..1) of the way to b, channel by channel, opacity included.
[[nodiscard]] QColor mix(const QColor& a, const QColor& b, double t);

// "#" and six upper-case hexadecimal digits; alpha is dropped.
[[nodiscard]] QString colorToText(const QColor& color);
// Every "#" is removed; exactly six hexadecimal digits (either case) give the opaque colour, anything else
// nullopt.
[[nodiscard]] std::optional<QColor> colorFromText(const QString& text);
} // namespace ColorUtil
