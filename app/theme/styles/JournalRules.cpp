#include "theme/styles/JournalRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

#include <QStringList>

namespace styles {

QString journalRules(bool /*dark*/) {
    using ColorUtil::rgba;
    auto hex = [](const QColor& c) { return c.name(QColor::HexRgb); };
    const QColor green = AppColors::shade(AppColors::Shade::emerald500);
    QStringList s;
    // The circles up to the chosen energy are filled green; the digit stays dark enough to read on the green.
    s << QStringLiteral("QPushButton[pill=\"true\"][energyFilled=\"true\"] { background: %1; border: 1px solid %1;"
                        " color: %2; font-weight: 800; }")
             .arg(hex(green), hex(AppColors::shade(AppColors::Shade::ink)));
    // The journal's chips are violet: the chosen mood filter, and the chip that jumps back to today.
    const QColor violet = AppColors::shade(AppColors::Shade::violet500);
    s << QStringLiteral("QPushButton[pill=\"true\"][chipLook=\"violet\"][selected=\"true\"] { background: %1;"
                        " border: 1px solid %2; color: %2; font-weight: 800; }"
                        " QPushButton#journalJumpToday { background: %1; border: 1px solid %3; color: %2;"
                        " font-weight: 700; }")
             .arg(rgba(violet, 0.14), hex(violet), rgba(violet, 0.5));
    return s.join(QLatin1Char('\n'));
}

} // namespace styles
