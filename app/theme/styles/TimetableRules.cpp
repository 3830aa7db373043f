/*
 * Builds the rules for the selected week day and the overnight badge from fixed accents, so the
 * theme argument is ignored.
 */
#include "theme/styles/TimetableRules.h"

#include "theme/AppColors.h"
#include "theme/ColorUtil.h"

namespace styles {

QString timetableRules(bool) {
    const QColor sky = AppColors::skyBlue();
    // Both strings fill their own %1 before they are joined; 40 / 255.0 is about 0.157.
    return QStringLiteral("QPushButton#timetableWeekDay[timetableDay=\"selected\"] { border: 1.5px solid %1; background: %2;"
                          " border-radius: 10px; }")
               .arg(sky.name(QColor::HexRgb), ColorUtil::rgba(sky, 40 / 255.0)) +
           QStringLiteral(" QLabel#timetableOvernightBadge { color: %1; }").arg(QColor(AppColors::Shade::violet500).name(QColor::HexRgb));
}

} // namespace styles
