/*
 * Builds, blends and converts QColor values; functions that read channels convert to RGB first, so
 * a colour held as HSV or another spec gives the right numbers.
 */
#include "theme/ColorUtil.h"

#include <QtGlobal>

namespace {

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

namespace ColorUtil {

QColor withAlpha(QColor color, double opacity) {
    // Clamped, so an opacity of 1.5 becomes 1.
    color.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return color;
}

QString rgba(const QColor& color) {
    const QColor c = color.toRgb();
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString rgba(const QColor& color, double opacity) {
    return rgba(withAlpha(color, opacity));
}

QColor mix(const QColor& a, const QColor& b, double t) {
    const QColor x = a.toRgb(), y = b.toRgb();
    // Rounded to whole channel steps: 100 to 200 at t = 0.25 gives 125. t is not clamped here, so
    // callers keep it in 0..1.
    auto lerp = [t](int p, int q) { return qRound(p + (q - p) * t); };
    return QColor(lerp(x.red(), y.red()), lerp(x.green(), y.green()), lerp(x.blue(), y.blue()),
                  lerp(x.alpha(), y.alpha()));
}

QString colorToText(const QColor& color) {
    const QColor rgb = color.toRgb();
    return QStringLiteral("#%1%2%3")
        .arg(rgb.red(), 2, 16, QLatin1Char('0'))
        .arg(rgb.green(), 2, 16, QLatin1Char('0'))
        .arg(rgb.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

std::optional<QColor> colorFromText(const QString& text) {
    QString digits = text;
    digits.remove(u'#');
    if (digits.size() != 6) return std::nullopt;
    // Tested character by character, since toUInt in base 16 would also take a 0x prefix.
    for (QChar c : digits)
        if (!isHex(c)) return std::nullopt;
    const uint rgb = digits.toUInt(nullptr, 16);
    return QColor::fromRgb(0xFF000000u | rgb);
}

} // namespace ColorUtil
