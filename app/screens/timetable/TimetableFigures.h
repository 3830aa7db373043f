#pragma once
// What the timetable screen shows, worked out without widgets: the dated class entries around the selected
// date, the hour matrix's scroll offset, the week's figures and the screen's time and date texts.
#include "models/timetable/TimetableSlot.h"
#include "theme/AppColors.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QRgb>
#include <QString>
#include <QTime>

// One dated occurrence of a slot; an overnight slot also gives a continuation on the next day.
struct TimetableClassEntry {
    QString id;         // the slot's id, + "_next" for a continuation
    QString originalId; // the slot's id
    QString subject;
    QString topic;      // notes, or "Class Session"
    QDate date;
    QString startTime;  // 12-hour text; "12:00 AM" for a continuation
    QString originalStartTime;
    QString endTime;
    QString duration;
    QString room;       // location, or "Study Session"
    QRgb color = AppColors::Unset::timetableSlot;
    QString status;     // "Upcoming", "In Progress", "Completed"
    bool isOvernight = false;
    bool isContinuation = false;
    QDateTime startDateTime;
    QDateTime endDateTime;

    [[nodiscard]] bool inProgress() const { return status == QStringLiteral("In Progress"); }
};

struct TimetableWeekFigures {
    QString plannedHours; // "7.5h"
    int totalClasses = 0;
    int subjects = 0;
};

class TimetableFigures {
public:
    static constexpr int kWindowDays = 42;
    static constexpr int kEmptyRowHeight = 40;
    static constexpr int kEntryHeight = 56;
    static constexpr int kRowSpacing = 8;

    static const QStringList& weekdayLabels();
    static const QStringList& monthNames();

    // The 42 days from seven days before selected, each slot that occurs on a day in start order.
    [[nodiscard]] static QList<TimetableClassEntry> rebuildClassSlots(const QList<TimetableSlot>& slotList,
                                                                     const QDate& selected, const QDateTime& now);
    [[nodiscard]] static QList<TimetableClassEntry> entriesOn(const QList<TimetableClassEntry>& entries,
                                                             const QDate& day, bool sortedByStart);
    // The matrix row of each entry: the whole hour of its start text.
    [[nodiscard]] static QList<TimetableClassEntry> entriesInRow(const QList<TimetableClassEntry>& dayEntries, int hour);
    [[nodiscard]] static int rowHeight(int entryCount);
    // Where the hour matrix opens: the current hour today, else 8 o'clock, a little below the top edge.
    [[nodiscard]] static int scrollOffset(const QList<TimetableClassEntry>& entries, const QDate& selected,
                                          const QDateTime& now, int maximum);
    // Monday to Sunday of the selected week, continuations left out.
    [[nodiscard]] static TimetableWeekFigures weekFigures(const QList<TimetableClassEntry>& entries,
                                                          const QDate& selected);

    [[nodiscard]] static QRgb colorOf(const QString& text);
    [[nodiscard]] static int parseTimeToMinutes(const QString& text);
    [[nodiscard]] static QString formatMatrixHour(int hour);
    [[nodiscard]] static QString formatDateShort(const QDate& date);
    [[nodiscard]] static QString formatDateFull(const QDate& date);
    [[nodiscard]] static QString formatTimeOfDay(const QTime& time);
    [[nodiscard]] static QString calculateDuration(const QTime& start, const QTime& end);
    [[nodiscard]] static QString weekLabel(const QDate& date);
    [[nodiscard]] static QDate mondayOf(const QDate& date);
    // A 12-hour text as a time of day (an unreadable one gives midnight, as it sorts).
    [[nodiscard]] static QTime timeOf12Hour(const QString& text);
    // Whole days from now to the exam, truncated toward zero.
    [[nodiscard]] static int daysLeft(const QDateTime& now, const QDateTime& examDate);
};

struct ExamCountdown;

// One row of the exam countdown card.
struct TimetableExamEntry {
    QString id;
    QString title;
    QString date; // short date
    int daysLeft = 0;
    double progress = 0;
    QRgb color = AppColors::Unset::exam;

    [[nodiscard]] static TimetableExamEntry from(const ExamCountdown& exam, const QDateTime& now);
};
