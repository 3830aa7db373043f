#include "theme/ThemeApplier.h"

#include "core/Clock.h"
#include "core/Fonts.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "platform/SystemAppearance.h"
#include "theme/AppTheme.h"
#include "theme/ColorUtil.h"
#include "theme/styles/AppStyleSheet.h"

#include <QApplication>

namespace {
constexpr int kTickMs = 16;
} // namespace

ThemeApplier::ThemeApplier() {
    ThemeController& controller = ThemeController::instance();
    SystemAppearance& system = SystemAppearance::instance();
    _dark = resolveDark(controller.themeMode(), system.isDark());
    connect(&controller, &ThemeController::themeModeChanged, this, &ThemeApplier::recompute);
    connect(&system, &SystemAppearance::darkChanged, this, &ThemeApplier::recompute);
}

ThemeApplier::~ThemeApplier() {
    stopTimer();
}

ThemeApplier& ThemeApplier::instance() {
    return ServiceRegistry::instance().get<ThemeApplier>();
}

ThemeData ThemeApplier::theme() const {
    return AppTheme::theme(_dark);
}

bool ThemeApplier::resolveDark(ThemeMode mode, bool systemDark) {
    switch (mode) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        break;
    }
    return systemDark;
}

QPalette ThemeApplier::blend(const QPalette& from, const QPalette& to, qreal t) {
    if (t <= 0) return from;
    if (t >= 1) return to;
    QPalette out = to;
    for (int g = 0; g < int(QPalette::NColorGroups); ++g) {
        const auto group = QPalette::ColorGroup(g);
        for (int r = 0; r < int(QPalette::NColorRoles); ++r) {
            const auto role = QPalette::ColorRole(r);
            if (role == QPalette::NoRole) continue;
            out.setColor(group, role, ColorUtil::mix(from.color(group, role), to.color(group, role), t));
        }
    }
    return out;
}

void ThemeApplier::applyToApplication() {
    applyFontAndPalette();
    applyPendingStyleSheet();
}

void ThemeApplier::applyToApplicationWithoutStyleSheet() { applyFontAndPalette(); }

void ThemeApplier::applyPendingStyleSheet() {
    if (_applying && !_styleSheetApplied) applyStyleSheet();
}

void ThemeApplier::applyFontAndPalette() {
    if (_applying) return;
    _applying = true;
    Fonts::instance().ensureLoaded();
    const ThemeData data = theme();
    QApplication::setFont(data.defaultFont);
    _from = _to = _current = data.palette;
    setApplicationPalette(_current);
    logx::line(lcTheme(), QStringLiteral("[ThemeApplier] applied the %1 theme")
                              .arg(_dark ? QStringLiteral("dark") : QStringLiteral("light")));
}

void ThemeApplier::recompute() {
    const bool dark =
        resolveDark(ThemeController::instance().themeMode(), SystemAppearance::instance().isDark());
    if (dark == _dark) return;
    _dark = dark;
    if (_applying) {
        startTransition();
        applyStyleSheet();
    }
    Q_EMIT darkChanged(dark);
}

void ThemeApplier::startTransition() {
    // A change in the middle of a transition starts from the blend shown now, so nothing jumps.
    stopTimer();
    _from = _current;
    _to = theme().palette;
    Clock& clock = Clock::current();
    _startMs = clock.nowMs();
    _timer = clock.createTimer(this);
    _timer->setSingleShot(true);
    connect(_timer.data(), &ClockTimer::timeout, this, &ThemeApplier::onTick);
    _timer->start(kTickMs);
}

void ThemeApplier::onTick() {
    const qint64 elapsed = Clock::current().nowMs() - _startMs;
    const qreal t = qBound<qreal>(0, qreal(elapsed) / transitionMs, 1);
    _current = blend(_from, _to, t);
    setApplicationPalette(_current);
    if (t >= 1) {
        stopTimer();
        // Widgets the style sheet dresses keep the palette they were dressed under, and the sheet went on while
        // the old palette was still the application's: dress them again now that the new one is in place, or a
        // page that paints no background of its own shows the old theme's window colour around it.
        if (_styleSheetApplied) applyStyleSheet();
        Q_EMIT transitionFinished();
        return;
    }
    // The last step lands exactly on the end of the transition.
    _timer->start(int(qMin<qint64>(kTickMs, transitionMs - elapsed)));
}

void ThemeApplier::stopTimer() {
    if (!_timer) return;
    _timer->stop();
    _timer->deleteLater();
    _timer.clear();
}

QString ThemeApplier::styleSheet() const {
    return AppStyleSheet::render(_dark);
}

void ThemeApplier::applyStyleSheet() {
    // The one place the application's style sheet is set: widgets only name themselves or set a property.
    _styleSheetApplied = true;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) app->setStyleSheet(styleSheet());
}

void ThemeApplier::setApplicationPalette(const QPalette& palette) {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setPalette(palette);
}
