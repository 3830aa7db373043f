#include "theme/styles/JournalRules.h"

#include "theme/AppColors.h"

#include <QStringList>

namespace styles {

QString journalRules(bool /*dark*/) {
    auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    const QColor green = AppColors::shade(AppColors::Shade::emerald500);
    QStringList s;
    // The circles up to the chosen energy are filled green; the digit stays dark enough to read on the green.
    s << QStringLiteral("QPushButton[pill=\"true\"][energyFilled=\"true\"] { background: %1; border: 1px solid %1;"
                        " color: %2; font-weight: 800; }")
             .arg(hex(green), hex(AppColors::shade(AppColors::Shade::ink)));
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
