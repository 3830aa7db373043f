#pragma once
// The exam countdown screen's rules, apart from its widgets: the view rows, the time left, the urgency colour
// and the texts of a card.
#include "models/exams/ExamCountdown.h"
#include "theme/AppColors.h"

#include <QDateTime>
#include <QRgb>
#include <QString>
#include <QStringList>

// One card's data: the screen's own copy, changed in memory by the dialogs and the checklist.
struct ExamRow {
    QString id;
    QString title;
    bool isPrimary = false;
    QDateTime date;
    QStringList subjects;
    double progress = 0; // 0..1
    QRgb color = AppColors::Unset::exam;

    static ExamRow fromExam(const ExamCountdown& exam);
};

namespace examfigures {

inline constexpr QRgb kUrgent = AppColors::Shade::red500;  // fewer than 15 days
inline constexpr QRgb kSoon = AppColors::Shade::orange500; // 15 to 60 days
inline constexpr QRgb kLater = AppColors::Shade::sky400;   // more than 60 days
inline constexpr int kWideLayout = 820;

struct Countdown {
    qint64 days = 0;
    qint64 hours = 0;
};
// Whole days and the remaining whole hours until date; 0 and 0 once it has passed.
[[nodiscard]] Countdown countdown(const QDateTime& date, const QDateTime& now);
[[nodiscard]] QRgb urgencyColor(qint64 days);
// The whole days until date, truncated and negative once past (the new exam's colour).
[[nodiscard]] qint64 daysUntil(const QDateTime& date, const QDateTime& now);
// "Tuesday, March 10, 2026" on the user's calendar: a UTC date is shown as the local day it falls on.
[[nodiscard]] QString dateText(const QDateTime& date);
// "days 15h left".
[[nodiscard]] QString hoursLine(const Countdown& c);
// The progress as a whole percentage, truncated: "45%".
[[nodiscard]] QString percentText(double progress);

} // namespace examfigures
