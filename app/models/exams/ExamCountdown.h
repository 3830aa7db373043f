#pragma once
// One target exam of the user: its date, colour text, subjects and syllabus percentage.
#include "core/Json.h"

#include <QDateTime>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <optional>

struct ExamCountdown {
    QString id;
    QString title;
    // UTC when the text carried a zone, local otherwise; kept as read.
    QDateTime examDate;
    bool isPrimary = false;
    QStringList subjects;
    // The colour text as read; none when the record had no "color".
    std::optional<QString> color;
    QString notes;
    int syllabusProgress = 0;

    // A wrong type in "isPrimary", "subjects" or "syllabusProgress" throws json::ReadError; a missing or
    // unreadable "examDate" reads as the time of reading.
    static ExamCountdown fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;

    // syllabusProgress / 100 within 0..1.
    [[nodiscard]] double progress() const;
    // The colour text as an opaque colour; none when there is none or it cannot be read (the screens choose
    // how such an exam is painted).
    [[nodiscard]] std::optional<QRgb> colorValue() const;
};
