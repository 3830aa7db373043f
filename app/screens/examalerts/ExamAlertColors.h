#pragma once
// The accent of an exam alert's type pill, from the named shades.
#include "theme/AppColors.h"

#include <QRgb>
#include <QString>

namespace exam_alert_colors {
[[nodiscard]] inline QRgb typeColor(const QString& type) {
    if (type.contains(u"ADMIT")) return AppColors::Shade::emerald500;
    if (type.contains(u"RESULT")) return AppColors::Shade::amber500;
    if (type.contains(u"ANSWER")) return AppColors::Shade::violet500;
    if (type.contains(u"CLOSING")) return AppColors::Shade::red500;
    return AppColors::Shade::sky400;
}
} // namespace exam_alert_colors
