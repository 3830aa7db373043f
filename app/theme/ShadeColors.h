#pragma once
// The shades screens paint with most often, as ready colours, so each screen does not keep its own copy.
#include "theme/AppColors.h"

#include <QColor>

inline const QColor kSky{AppColors::Shade::sky400};
inline const QColor kAccent{AppColors::Shade::sky400};
inline const QColor kEtaBlue{AppColors::Shade::sky600};
inline const QColor kBlue{AppColors::Shade::blue500};
inline const QColor kIndigo{AppColors::Shade::indigo500};
inline const QColor kViolet{AppColors::Shade::violet500};
inline const QColor kGreen{AppColors::Shade::emerald500};
inline const QColor kEmerald{AppColors::Shade::emerald500};
inline const QColor kMiddle{AppColors::Shade::emerald600};
inline const QColor kLow{AppColors::Shade::emerald800};
inline const QColor kAmber{AppColors::Shade::amber500};
inline const QColor kOrange{AppColors::Shade::orange500};
inline const QColor kRed{AppColors::Shade::red500};
inline const QColor kSlate{AppColors::Shade::slate500};
inline const QColor kMuted{AppColors::Shade::slate500};
