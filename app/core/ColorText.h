#pragma once
// The one text form of a colour the services store and send: "#" and six upper-case hexadecimal digits.
#include <QRgb>
#include <QString>
#include <optional>

namespace colorText {
// "#RRGGBB"; the alpha channel is dropped.
[[nodiscard]] QString toHex(QRgb rgb);
// The opaque colour of "#rrggbb" or "rrggbb" in either case (surrounding space ignored); nullopt for
// anything else, so each reader chooses its own default.
[[nodiscard]] std::optional<QRgb> parse(const QString& text);
} // namespace colorText
