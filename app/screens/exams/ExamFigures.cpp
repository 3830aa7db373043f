/*
 * Turns an exam into a card's row, and the time left into days and hours, an urgency colour and
 * texts. Nothing here keeps state or reads the clock: the caller passes now.
 */
#include "screens/exams/ExamFigures.h"

#include "core/Formatting.h"

#include <algorithm>
#include <cmath>

ExamRow ExamRow::fromExam(const ExamCountdown& exam) {
    ExamRow row;
    row.id = exam.id;
    row.title = exam.title;
    row.isPrimary = exam.isPrimary;
    row.date = exam.examDate;
    row.subjects = exam.subjects;
    row.progress = exam.progress();
    row.color = exam.colorValue().value_or(AppColors::Unset::exam);
    return row;
}

namespace examfigures {

namespace {
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 24 * kHourMs;
} // namespace

// With 50.5 hours left, 50 whole hours give 2 days and 50 % 24 = 2 hours.
Countdown countdown(const QDateTime& date, const QDateTime& now) {
    const qint64 left = now.msecsTo(date);
    if (left < 0) return {};
    return Countdown{left / kDayMs, (left / kHourMs) % 24};
}

// Division truncates toward zero, so an exam twelve hours past still gives 0.
qint64 daysUntil(const QDateTime& date, const QDateTime& now) { return now.msecsTo(date) / kDayMs; }

QRgb urgencyColor(qint64 days) {
    if (days < 15) return kUrgent;
    if (days <= 60) return kSoon;
    return kLater;
}

QString dateText(const QDateTime& date) {
    return formatting::formatDate(date.toLocalTime(), QStringLiteral("EEEE, MMMM d, y"));
}

QString hoursLine(const Countdown& c) { return QStringLiteral("days %1h left").arg(c.hours); }

QString percentText(double progress) {
    // The 1e-9 offsets rounding: 0.29 * 100 is 28.999999999999996 yet shows 29%.
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    return QString::number(int(std::trunc(clamped * 100 + 1e-9))) + u'%';
}

} // namespace examfigures
