/*
 * Converts between packed colours and their six-digit text, dropping alpha on the way out and
 * setting it to opaque on the way in.
 */
#include "core/ColorText.h"

namespace colorText {

QString toHex(QRgb rgb) {
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

std::optional<QRgb> parse(const QString& text) {
    QStringView digits = QStringView(text).trimmed();
    if (digits.startsWith(QLatin1Char('#'))) {
        digits = digits.mid(1);
    }
    if (digits.size() != 6) {
        return std::nullopt;
    }
    // Each character is checked first because toUInt would also accept a sign or a "0x" prefix
    // within the six.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool hex = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex) {
            return std::nullopt;
        }
    }
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    return 0xFF000000u | value;
}

} // namespace colorText
