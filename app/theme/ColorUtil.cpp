#include "theme/ColorUtil.h"

#include <QtGlobal>

namespace ColorUtil {

QColor withAlpha(QColor color, double opacity) {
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
    auto lerp = [t](int p, int q) { return qRound(p + (q - p) * t); };
    return QColor(lerp(x.red(), y.red()), lerp(x.green(), y.green()), lerp(x.blue(), y.blue()),
                  lerp(x.alpha(), y.alpha()));
}

} // namespace ColorUtil
