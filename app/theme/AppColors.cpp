#include "theme/AppColors.h"

#include "theme/ThemeApplier.h"

namespace {
QColor pick(const QWidget* context, QRgb dark, QRgb light) {
    return QColor::fromRgb(AppColors::isDark(context) ? dark : light);
}
} // namespace

bool AppColors::isDark(const QWidget*) {
    return ThemeApplier::instance().isDark();
}

QColor AppColors::getTextPrimary(const QWidget* c) {
    return pick(c, 0xFFFFFF, 0x0F172A);
}
QColor AppColors::getTextSecondary(const QWidget* c) {
    return pick(c, 0x94A3B8, 0x475569);
}
QColor AppColors::getTextMuted(const QWidget* c) {
    return pick(c, 0x64748B, 0x64748B);
}
QColor AppColors::getCardSurface(const QWidget* c) {
    return pick(c, 0x131826, 0xFFFFFF);
}
QColor AppColors::getCardSurfaceLight(const QWidget* c) {
    return pick(c, 0x1A2234, 0xF8FAFC);
}
QColor AppColors::getCardBorder(const QWidget* c) {
    return pick(c, 0x1E293B, 0xCBD5E1);
}
QColor AppColors::getBg(const QWidget* c) {
    return pick(c, 0x0A0D14, 0xF1F5F9);
}
QColor AppColors::getProgressTrack(const QWidget* c) {
    return pick(c, 0x1E263B, 0xE2E8F0);
}
QColor AppColors::getTimedBorder(const QWidget* c) {
    return pick(c, 0x2E2252, 0xE9D5FF);
}
QColor AppColors::getTimedBg(const QWidget* c) {
    return pick(c, 0x1B1530, 0xFAF5FF);
}
QColor AppColors::getStopwatchBorder(const QWidget* c) {
    return pick(c, 0x193454, 0xBAE6FD);
}
QColor AppColors::getStopwatchBg(const QWidget* c) {
    return pick(c, 0x0F2035, 0xF0F9FF);
}
QColor AppColors::getPomodoroBorder(const QWidget* c) {
    return pick(c, 0x3B1D33, 0xFECACA);
}
QColor AppColors::getPomodoroBg(const QWidget* c) {
    return pick(c, 0x22141F, 0xFEF2F2);
}
