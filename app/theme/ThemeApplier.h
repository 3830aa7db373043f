#pragma once
// Puts the theme in force on the application: the light or dark palette and the default font in "Outfit".
// The theme in force follows ThemeController::themeMode and, in system mode, the desktop's brightness, live.
// The style sheet (AppStyleSheet) goes with it and is rendered again on every change.
// isDark() is what AppColors and the card box read; it switches at once on a change, while the palette on the
// application blends from the old theme to the new one over 200 ms (timed by the registry's Clock).
#include "theme/ThemeController.h"
#include "theme/ThemeData.h"

#include <QObject>
#include <QPalette>
#include <QPointer>

#include "core/Clock.h"

class ThemeApplier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    static constexpr int transitionMs = 200;

    ThemeApplier();
    ~ThemeApplier() override;
    static ThemeApplier& instance();

    [[nodiscard]] bool isDark() const { return _dark; }
    [[nodiscard]] ThemeData theme() const;

    // From now on the application carries the theme in force. The first time it is set without a transition.
    void applyToApplication();
    // As applyToApplication, but the style sheet waits for applyPendingStyleSheet(): its parsing and the polish
    // it brings cost more than a first frame whose widgets carry their own colours can afford.
    void applyToApplicationWithoutStyleSheet();
    // Sets the style sheet that applyToApplicationWithoutStyleSheet() left out (nothing when it is already set).
    void applyPendingStyleSheet();
    [[nodiscard]] bool isApplying() const { return _applying; }
    [[nodiscard]] bool isTransitioning() const { return _timer != nullptr; }
    // The palette on the application (a blend while a transition runs).
    [[nodiscard]] QPalette currentPalette() const { return _current; }
    // The style sheet of the theme in force (on the application once applyToApplication ran; it switches
    // at once on a change, while the palette blends).
    [[nodiscard]] QString styleSheet() const;

    [[nodiscard]] static bool resolveDark(ThemeMode mode, bool systemDark);
    // Each colour of each role and group moved the fraction t (0..1) of the way from `from` to `to`.
    [[nodiscard]] static QPalette blend(const QPalette& from, const QPalette& to, qreal t);

Q_SIGNALS:
    // The theme in force changed brightness (emitted as the transition starts).
    void darkChanged(bool dark);
    // The application's palette reached the new theme.
    void transitionFinished();

private:
    void recompute();
    void startTransition();
    void onTick();
    void stopTimer();
    void setApplicationPalette(const QPalette& palette);
    void applyFontAndPalette();
    void applyStyleSheet();

    bool _dark = false;
    bool _applying = false;
    bool _styleSheetApplied = false;
    QPalette _from;
    QPalette _to;
    QPalette _current;
    qint64 _startMs = 0;
    QPointer<ClockTimer> _timer;
};
