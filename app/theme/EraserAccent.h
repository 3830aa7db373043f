#pragma once
// The accent of each eraser of the drawing pad: its chips, its cursor ring and the ripple an erase leaves.
#include "models/notes/DrawingStroke.h"
#include "theme/AppColors.h"

inline QRgb eraserAccent(EraserType type) {
    switch (type) {
    case EraserType::precision: return AppColors::Shade::cyan500;
    case EraserType::stroke: return AppColors::Shade::amber500;
    case EraserType::standard: break;
    }
    return AppColors::Shade::rose500;
}
