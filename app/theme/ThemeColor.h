#pragma once
// A colour as a widget is given it: fixed, or one of the theme's named colours (AppColors::Palette), looked up in
// the theme in force each time it is used. A label, icon or picture given a named colour once keeps showing that
// name's colour in whichever theme is chosen later (see ThemeFollow for colours that are applied, not painted).
#include <QColor>

class ThemeColor {
public:
    enum class Role { Fixed, TextPrimary, TextSecondary, TextMuted, CardSurface, CardSurfaceLight, CardBorder, Bg,
                      ProgressTrack, DialogMutedText };

    // A fixed colour: the same in both themes (implicit, so a plain colour goes wherever a theme colour may).
    ThemeColor(const QColor& fixed) : _fixed(fixed) {}
    ThemeColor(Qt::GlobalColor fixed) : _fixed(fixed) {}
    constexpr explicit ThemeColor(Role role, qreal opacity = 1.0) : _role(role), _opacity(opacity) {}

    // The named colours, in the theme in force when used.
    static const ThemeColor TextPrimary;
    static const ThemeColor TextSecondary;
    static const ThemeColor TextMuted;
    static const ThemeColor CardSurface;
    static const ThemeColor CardSurfaceLight;
    static const ThemeColor CardBorder;
    static const ThemeColor Bg;
    static const ThemeColor ProgressTrack;
    static const ThemeColor DialogMutedText;

    // The same colour at the given opacity (0..1), still following the theme when it is a named one.
    [[nodiscard]] ThemeColor withOpacity(qreal opacity) const;

    [[nodiscard]] bool followsTheme() const { return _role != Role::Fixed; }
    [[nodiscard]] Role role() const { return _role; }
    // The colour in the theme in force now.
    [[nodiscard]] QColor resolve() const;
    // The colour in the light or the dark look.
    [[nodiscard]] QColor resolve(bool dark) const;

    friend bool operator==(const ThemeColor& a, const ThemeColor& b) {
        return a._role == b._role && (a._role == Role::Fixed ? a._fixed == b._fixed : a._opacity == b._opacity);
    }

private:
    Role _role = Role::Fixed;
    QColor _fixed;
    qreal _opacity = 1.0;
};

inline const ThemeColor ThemeColor::TextPrimary{Role::TextPrimary};
inline const ThemeColor ThemeColor::TextSecondary{Role::TextSecondary};
inline const ThemeColor ThemeColor::TextMuted{Role::TextMuted};
inline const ThemeColor ThemeColor::CardSurface{Role::CardSurface};
inline const ThemeColor ThemeColor::CardSurfaceLight{Role::CardSurfaceLight};
inline const ThemeColor ThemeColor::CardBorder{Role::CardBorder};
inline const ThemeColor ThemeColor::Bg{Role::Bg};
inline const ThemeColor ThemeColor::ProgressTrack{Role::ProgressTrack};
inline const ThemeColor ThemeColor::DialogMutedText{Role::DialogMutedText};
