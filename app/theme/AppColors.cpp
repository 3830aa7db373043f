/*
 * Turns the theme in force into concrete colours. The theme getters ask ThemeApplier which look
 * applies, have palette() build that look's full table and return one field of it. Because nothing
 * is cached here, a getter called after a theme switch gives the new look's colour, while a QColor
 * a caller has kept stays as it was. Badge and report status colours take another path: they are
 * looked up by word and are the same in both looks.
 */
#include "theme/AppColors.h"

#include "services/shell/FeatureFlagService.h"
#include "theme/ThemeApplier.h"

#include <QHash>

AppColors::Palette AppColors::palette(bool dark) {
    // The dark value comes first, the light one second: c(0x94A3B8, 0x475569) gives #94A3B8 when
    // dark is true. fromRgb ignores the alpha byte and makes the colour opaque, so the six-digit
    // values suffice.
    auto c = [dark](QRgb d, QRgb l) { return QColor::fromRgb(dark ? d : l); };
    Palette p;
    p.textPrimary = c(0xFFFFFF, 0x0F172A);
    p.textSecondary = c(0x94A3B8, 0x475569);
    p.textMuted = c(0x64748B, 0x64748B);
    p.cardSurface = c(0x131826, 0xFFFFFF);
    p.cardSurfaceLight = c(0x1A2234, 0xF8FAFC);
    p.cardBorder = c(0x1E293B, 0xCBD5E1);
    p.bg = c(0x0A0D14, 0xF1F5F9);
    p.progressTrack = c(0x1E263B, 0xE2E8F0);
    p.timedBorder = c(0x2E2252, 0xE9D5FF);
    p.timedBg = c(0x1B1530, 0xFAF5FF);
    p.stopwatchBorder = c(0x193454, 0xBAE6FD);
    p.stopwatchBg = c(0x0F2035, 0xF0F9FF);
    p.pomodoroBorder = c(0x3B1D33, 0xFECACA);
    p.pomodoroBg = c(0x22141F, 0xFEF2F2);
    p.dialogMutedText = c(0x94A3B8, 0x64748B);
    p.versionPillFill = c(0x1E2538, 0xF1F5F9);
    p.notesFill = c(0x0F1422, 0xF8FAFC);
    p.notesBorder = c(0x1E293B, 0xE2E8F0);
    return p;
}

// The widget is never read, so a null one gives the same answer.
bool AppColors::isDark(const QWidget*) {
    return ThemeApplier::instance().isDark();
}

// Like the getters below, this builds a whole Palette for one field; code that needs several
// colours can call palette() once.
QColor AppColors::getTextPrimary(const QWidget* c) {
    return palette(isDark(c)).textPrimary;
}
QColor AppColors::getTextSecondary(const QWidget* c) {
    return palette(isDark(c)).textSecondary;
}
QColor AppColors::getTextMuted(const QWidget* c) {
    return palette(isDark(c)).textMuted;
}
QColor AppColors::getCardSurface(const QWidget* c) {
    return palette(isDark(c)).cardSurface;
}
QColor AppColors::getCardSurfaceLight(const QWidget* c) {
    return palette(isDark(c)).cardSurfaceLight;
}
QColor AppColors::getCardBorder(const QWidget* c) {
    return palette(isDark(c)).cardBorder;
}
QColor AppColors::getBg(const QWidget* c) {
    return palette(isDark(c)).bg;
}
QColor AppColors::getProgressTrack(const QWidget* c) {
    return palette(isDark(c)).progressTrack;
}
QColor AppColors::getTimedBorder(const QWidget* c) {
    return palette(isDark(c)).timedBorder;
}
QColor AppColors::getTimedBg(const QWidget* c) {
    return palette(isDark(c)).timedBg;
}
QColor AppColors::getStopwatchBorder(const QWidget* c) {
    return palette(isDark(c)).stopwatchBorder;
}
QColor AppColors::getStopwatchBg(const QWidget* c) {
    return palette(isDark(c)).stopwatchBg;
}
QColor AppColors::getPomodoroBorder(const QWidget* c) {
    return palette(isDark(c)).pomodoroBorder;
}
QColor AppColors::getPomodoroBg(const QWidget* c) {
    return palette(isDark(c)).pomodoroBg;
}

QColor AppColors::badgeStyleColor(const QString& style) {
    static const QHash<QString, QRgb> styles = {
        {QStringLiteral("emerald"), 0xFF10B981}, {QStringLiteral("purple"), 0xFF8B5CF6},
        {QStringLiteral("rose"), 0xFFEF4444},    {QStringLiteral("cyan"), 0xFF06B6D4},
        {QStringLiteral("blue"), 0xFF3B82F6},    {QStringLiteral("rainbow"), 0xFFEC4899},
    };
    // fromRgba, unlike fromRgb, takes the alpha from the top byte, so the table's values and the
    // fallback need their leading FF; 0x10B981 alone would be fully transparent.
    return QColor::fromRgba(styles.value(style, 0xFFF59E0B));
}

QColor AppColors::getBadgeColor(const QString& featureName) {
    return badgeStyleColor(FeatureFlagService::instance().getBadgeStyle(featureName));
}

QColor AppColors::reportStatusColor(const QString& status) {
    // Only case is evened out: "in_progress" matches, but " OPEN" with a space falls through to
    // the last grey.
    const QString s = status.toUpper();
    if (s == u"OPEN") return QColor(0x64, 0x74, 0x8B);
    if (s == u"IN_PROGRESS") return QColor(0x25, 0x63, 0xEB);
    if (s == u"ACCEPTED") return QColor(0xD9, 0x77, 0x06);
    if (s == u"RESOLVED") return QColor(0x16, 0xA3, 0x4A);
    if (s == u"REJECTED") return QColor(0xDC, 0x26, 0x26);
    return QColor(0x94, 0xA3, 0xB8);
}
