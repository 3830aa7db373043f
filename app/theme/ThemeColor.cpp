/*
 * Turns a ThemeColor into a QColor: a fixed colour comes back as stored, a named one is looked up
 * in the light or dark palette, by default the one ThemeApplier reports at that moment.
 */
#include "theme/ThemeColor.h"

#include "theme/AppColors.h"
#include "theme/ThemeApplier.h"

ThemeColor ThemeColor::withOpacity(qreal opacity) const {
    if (!followsTheme()) {
        QColor c = _fixed;
        c.setAlphaF(float(opacity));
        return c;
    }
    // Replaces an earlier opacity rather than multiplying: 0.5 and then 0.4 gives 0.4.
    return ThemeColor(_role, opacity);
}

QColor ThemeColor::resolve() const {
    return followsTheme() ? resolve(ThemeApplier::instance().isDark()) : _fixed;
}

QColor ThemeColor::resolve(bool dark) const {
    if (!followsTheme()) return _fixed;
    const AppColors::Palette p = AppColors::palette(dark);
    QColor c;
    switch (_role) {
    case Role::TextPrimary: c = p.textPrimary; break;
    case Role::TextSecondary: c = p.textSecondary; break;
    case Role::TextMuted: c = p.textMuted; break;
    case Role::CardSurface: c = p.cardSurface; break;
    case Role::CardSurfaceLight: c = p.cardSurfaceLight; break;
    case Role::CardBorder: c = p.cardBorder; break;
    case Role::Bg: c = p.bg; break;
    case Role::ProgressTrack: c = p.progressTrack; break;
    case Role::DialogMutedText: c = p.dialogMutedText; break;
    case Role::Fixed: break;
    }
    // At 1.0 the palette colour keeps its own alpha; a lower opacity replaces it.
    if (_opacity < 1.0) c.setAlphaF(float(_opacity));
    return c;
}
